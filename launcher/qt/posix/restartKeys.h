#pragma once
// Whether Ctrl, Alt, R and D are all down at this moment, read from the X server's keyboard
// state whatever window has the focus. The reader keeps a display connection of its own, so the
// torrent loop can ask from its thread on every pass without touching Qt's connection.
#include <memory>
#include <mutex>

namespace App {

class RestartKeys {
public:
    RestartKeys();
    ~RestartKeys();
    RestartKeys(const RestartKeys&) = delete;
    RestartKeys& operator=(const RestartKeys&) = delete;

    // False without a display (or one that has none of the keys). The connection is opened on
    // the first call.
    [[nodiscard]] bool held();

private:
    struct Connection;
    std::mutex lock_;
    bool tried_ = false;
    std::unique_ptr<Connection> connection_;
};

}  // namespace App
