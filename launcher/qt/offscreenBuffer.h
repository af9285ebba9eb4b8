#pragma once
// A paint composed off-screen and copied to its target in one piece, so nothing flickers and
// tests can look at exactly what reaches the screen.
#include <QImage>
#include <QPainter>

namespace App {

class OffscreenBuffer {
public:
    OffscreenBuffer(QPainter& target, int width, int height);
    ~OffscreenBuffer();
    OffscreenBuffer(const OffscreenBuffer&) = delete;
    OffscreenBuffer& operator=(const OffscreenBuffer&) = delete;

    [[nodiscard]] QPainter& painter() { return painter_; }
    [[nodiscard]] const QImage& image() const { return buffer_; }

    // Copies the whole buffer to the target at (0, 0); later calls do nothing.
    void end();

private:
    QPainter& target_;
    QImage buffer_;
    QPainter painter_;
    bool ended_ = false;
};

}  // namespace App
