#pragma once
// The monitors of the desktop with the display modes each one offers, for the client's
// resolution choices.
#include <vector>

namespace App {

struct DisplayMode {
    int width;
    int height;
};

struct DisplayMonitor {
    int x, y, width, height;         // the monitor's place on the desktop, in pixels
    std::vector<DisplayMode> modes;  // in the display server's order; may repeat a size
};

// The outputs of the X display named by DISPLAY that show a picture, with their places and
// modes (XRandR). Empty without an X display or without RandR 1.2.
[[nodiscard]] std::vector<DisplayMonitor> x11Monitors();

}  // namespace App
