/*
 * Prepares banner pictures on the calling thread and posts the changes to the window's event loop.
 */
#include "launcher/qt/bannerButtons.h"

#include "launcher/qt/mainWindow.h"

#include <memory>

namespace App {

bool WindowBannerButtons::setPicture(int buttonId, std::span<const std::uint8_t> bytes) {
    SkinButton* button = window_ != nullptr ? window_->button(buttonId) : nullptr;
    auto picture = std::make_shared<DecodedPicture>();
    if (button == nullptr || !button->preparePicture(bytes, *picture))
        return false;
    // The lambda shares ownership of the picture because it runs after this function may have
    // returned.
    QMetaObject::invokeMethod(
        window_, [button, picture] { button->replacePicture(*picture); }, Qt::QueuedConnection);
    // True means decoded and queued, not yet shown.
    return true;
}

void WindowBannerButtons::enable(int buttonId) {
    SkinButton* button = window_ != nullptr ? window_->button(buttonId) : nullptr;
    if (button == nullptr)
        return;
    QMetaObject::invokeMethod(
        window_, [button] { button->setEnabled(true); }, Qt::QueuedConnection);
}

}  // namespace App
