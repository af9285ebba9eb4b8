/*
 * Lists the desktop's monitors with position, current size and supported modes, as the X server's
 * RandR extension reports them. The screen resources are fetched once; each output is then joined
 * to its CRTC and its modes. A failure before the loop gives an empty list, while an unusable
 * output is only skipped.
 */
#include "launcher/qt/displayMonitors.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

namespace App {

namespace {

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ResourcesFree {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputFree {
    void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
};
struct CrtcFree {
    void operator()(XRRCrtcInfo* crtc) const { XRRFreeCrtcInfo(crtc); }
};

// Outputs name their modes by id alone; the sizes stand in the screen's shared table. For an id
// missing there the result is null and the caller leaves that mode out.
const XRRModeInfo* findMode(const XRRScreenResources& resources, RRMode id) {
    for (int i = 0; i < resources.nmode; ++i)
        if (resources.modes[i].id == id)
            return &resources.modes[i];
    return nullptr;
}

}  // namespace

std::vector<DisplayMonitor> x11Monitors() {
    std::vector<DisplayMonitor> monitors;
    // A connection of our own: the toolkit's may not be Xlib's, or may not exist at all.
    const std::unique_ptr<Display, DisplayCloser> display(XOpenDisplay(nullptr));
    if (!display)
        return monitors;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XRRQueryExtension(display.get(), &eventBase, &errorBase) ||
        !XRRQueryVersion(display.get(), &major, &minor) || (major == 1 && minor < 2) || major < 1)
        return monitors;
    const std::unique_ptr<XRRScreenResources, ResourcesFree> resources(
        XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())));
    if (!resources)
        return monitors;
    for (int o = 0; o < resources->noutput; ++o) {
        const std::unique_ptr<XRROutputInfo, OutputFree> output(
            XRRGetOutputInfo(display.get(), resources.get(), resources->outputs[o]));
        // A connected output that no CRTC drives has no place on the desktop. One whose connection
        // state is unknown is kept.
        if (!output || output->connection == RR_Disconnected || output->crtc == 0)
            continue;
        const std::unique_ptr<XRRCrtcInfo, CrtcFree> crtc(
            XRRGetCrtcInfo(display.get(), resources.get(), output->crtc));
        if (!crtc || crtc->width == 0 || crtc->height == 0)
            continue;
        // The CRTC's size is the one after rotation: a monitor turned by 90 degrees can be 1080 by
        // 1920 here while its modes say 1920 by 1080.
        DisplayMonitor monitor{
            crtc->x, crtc->y, static_cast<int>(crtc->width), static_cast<int>(crtc->height), {}};
        // Modes differing only in refresh rate give repeated sizes, which stay in the list.
        for (int m = 0; m < output->nmode; ++m)
            if (const XRRModeInfo* mode = findMode(*resources, output->modes[m]))
                monitor.modes.push_back({static_cast<int>(mode->width), static_cast<int>(mode->height)});
        monitors.push_back(std::move(monitor));
    }
    return monitors;
}

}  // namespace App
