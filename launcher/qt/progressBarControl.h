#pragma once
// The skinned progress bar of the main window: caps and a stretched middle up to the filled
// length (never less than 9 pixels), a mask that restores the window face around the bar, and
// the percentage in bold red to its right.
#include "launcher/qt/image.h"
#include "launcher/qt/skinFonts.h"

#include <QWidget>

namespace App {

class ProgressBarControl final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kX = 74;
    static constexpr int kY = 561;
    static constexpr int kWidth = 631;
    static constexpr int kBarLength = 571;
    static constexpr int kMinimumFill = 9;

    // `background` and `fonts` belong to the main window and outlive the bar.
    ProgressBarControl(const Image& background, const SkinFonts& fonts, QWidget* parent);

    // Values outside 0..1 are drawn as the nearest end (a negative one as an empty bar).
    void setFraction(float fraction);
    [[nodiscard]] float fraction() const { return fraction_; }

    // The filled length in pixels for `fraction`.
    [[nodiscard]] static int filledLength(float fraction);
    // The whole paint, as paintEvent copies it to the screen.
    [[nodiscard]] QImage render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paint(QPainter& target) const;

    const Image& background_;
    const SkinFonts& fonts_;
    Image leftCap_;
    Image middle_;
    Image rightCap_;
    // The mask with the window face's colours under its alpha, premultiplied.
    QImage faceCut_;
    float fraction_ = 0.0f;
};

}  // namespace App
