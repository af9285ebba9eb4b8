#pragma once
// One skinned button of the main window: five state pictures (normal, hover, pressed, selected,
// disabled), a caption or a tooltip from its text key, painted over the window face beneath it.
#include "launcher/qt/controlLayout.h"
#include "launcher/qt/image.h"
#include "launcher/qt/skinFonts.h"

#include <QAbstractButton>

#include <array>
#include <cstdint>
#include <span>

namespace App {

class SkinButton final : public QAbstractButton {
    Q_OBJECT
public:
    enum State { normal = 0, hovered = 1, pressed = 2, selectedState = 3, disabledState = 4 };

    // `background` and `fonts` belong to the main window and outlive the button.
    SkinButton(const ControlLayout& layout, const Image& background, const SkinFonts& fonts, QWidget* parent);

    [[nodiscard]] const ControlLayout& layout() const { return layout_; }
    [[nodiscard]] bool hasHoverImage() const { return !images_[hovered].absent(); }
    [[nodiscard]] bool selected() const { return selected_; }
    // Answers whether the flag changed.
    bool setSelected(bool selected);
    [[nodiscard]] bool hover() const { return hover_; }
    // The state whose picture is painted now.
    [[nodiscard]] State paintState() const;
    // The caption as drawn (empty for tooltip-only and caption-less buttons).
    [[nodiscard]] const QString& caption() const { return caption_; }

    // The whole paint, composed off-screen; what paintEvent copies to the screen.
    [[nodiscard]] QImage render() const;

    // A new normal picture (a banner's): decoded and checked on any thread, then put in place
    // on the GUI thread.
    [[nodiscard]] bool preparePicture(std::span<const uint8_t> bytes, DecodedPicture& picture) const {
        return images_[normal].prepareUpdate(bytes, picture);
    }
    void replacePicture(const DecodedPicture& picture);

signals:
    // A right click on the enabled button, at a global position.
    void rightClicked(QPoint globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void paint(QPainter& target) const;
    // The composed picture of `state`, made on its first paint and again after a new picture.
    const QImage& composed(State state) const;

    const ControlLayout& layout_;
    const Image& background_;
    const SkinFonts& fonts_;
    std::array<Image, 5> images_;
    QString caption_;
    mutable std::array<QImage, 5> composed_;
    bool hover_ = false;
    bool selected_ = false;
};

}  // namespace App
