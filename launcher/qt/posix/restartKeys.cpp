/*
 * Answers whether a Ctrl, an Alt, R and D are pressed together by asking the X server for its key
 * state on every call. The first call opens the connection and turns the key symbols into this
 * keyboard's codes; later calls reuse both under the lock.
 */
#include "launcher/qt/posix/restartKeys.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <array>
#include <vector>

namespace App {

namespace {

// Each group is satisfied by any one of its keys: either Ctrl, either Alt.
const std::array<std::vector<KeySym>, 4> kRestartKeyGroups = {{
    {XK_Control_L, XK_Control_R},
    {XK_Alt_L, XK_Alt_R},
    {XK_r},
    {XK_d},
}};

}  // namespace

struct RestartKeys::Connection {
    Display* display = nullptr;
    std::array<std::vector<KeyCode>, kRestartKeyGroups.size()> codes;

    ~Connection() {
        if (display != nullptr)
            XCloseDisplay(display);
    }
};

RestartKeys::RestartKeys() = default;
RestartKeys::~RestartKeys() = default;

bool RestartKeys::held() {
    std::lock_guard<std::mutex> guard(lock_);
    if (!tried_) {
        // Set before the attempt, so a failed open is not repeated: connection_ stays empty and
        // later calls answer false.
        tried_ = true;
        auto connection = std::make_unique<Connection>();
        connection->display = XOpenDisplay(nullptr);
        if (connection->display == nullptr)
            return false;
        for (std::size_t group = 0; group < kRestartKeyGroups.size(); ++group)
            for (const KeySym symbol : kRestartKeyGroups[group])
                if (const KeyCode code = XKeysymToKeycode(connection->display, symbol); code != 0)
                    connection->codes[group].push_back(code);
        connection_ = std::move(connection);
    }
    if (!connection_)
        return false;
    char keys[32] = {};
    XQueryKeymap(connection_->display, keys);
    const auto down = [&keys](KeyCode code) {
        // The key state holds one bit per key, lowest bit first: code 27 is byte 3, bit 3.
        return (static_cast<unsigned char>(keys[code / 8]) >> (code % 8) & 1) != 0;
    };
    for (const std::vector<KeyCode>& group : connection_->codes) {
        bool any = false;
        for (const KeyCode code : group)
            any = any || down(code);
        // A group whose symbols have no code on this keyboard is empty and so is never satisfied.
        if (!any)
            return false;
    }
    return true;
}

}  // namespace App
