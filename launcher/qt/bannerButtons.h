#pragma once
// The main window's banner buttons as the banner loader fills them: a picture is decoded and
// checked on the loader's thread; the copy into the button and the enabling are queued to the
// GUI thread, in that order. Nothing waits for the GUI thread, which may be joining the loader.
#include "launcher/app/bannerLoader.h"

namespace App {

class MainWindow;

class WindowBannerButtons final : public launcher::BannerButtons {
public:
    // Set before the loader starts, cleared only after it ended.
    void setWindow(MainWindow* window) { window_ = window; }

    [[nodiscard]] bool setPicture(int buttonId, std::span<const std::uint8_t> bytes) override;
    void enable(int buttonId) override;

private:
    MainWindow* window_ = nullptr;
};

}  // namespace App
