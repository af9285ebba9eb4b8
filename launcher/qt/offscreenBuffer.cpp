#include "launcher/qt/offscreenBuffer.h"

namespace App {

OffscreenBuffer::OffscreenBuffer(QPainter& target, int width, int height)
    : target_(target), buffer_(width, height, QImage::Format_ARGB32_Premultiplied) {
    // Unlike a fresh bitmap on Windows, a new QImage holds whatever memory held; every paint
    // starts from a known state.
    buffer_.fill(Qt::transparent);
    painter_.begin(&buffer_);
}

OffscreenBuffer::~OffscreenBuffer() {
    end();
}

void OffscreenBuffer::end() {
    if (ended_)
        return;
    ended_ = true;
    painter_.end();
    const QPainter::CompositionMode previous = target_.compositionMode();
    target_.setCompositionMode(QPainter::CompositionMode_Source);
    target_.drawImage(QPoint(0, 0), buffer_);
    target_.setCompositionMode(previous);
}

}  // namespace App
