#pragma once
// A thread of the launcher's own: std::thread's interface, with a body that runs on a thread
// holding an alternate signal stack, so that a stack overflow there still reaches the crash
// handler. Creation failures throw std::system_error, as std::thread's do.
#include <functional>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/signalStack.h"

namespace platform {

class SystemThread {
public:
    SystemThread() noexcept = default;

    template <typename Body, typename... Args>
    requires(!std::is_same_v<std::remove_cvref_t<Body>, SystemThread>) explicit SystemThread(Body&& body,
                                                                                             Args&&... args)
        : thread_(
              [](std::decay_t<Body> run, std::decay_t<Args>... values) {
                  const SignalStack stack;
                  std::invoke(std::move(run), std::move(values)...);
              },
              std::forward<Body>(body), std::forward<Args>(args)...) {}

    SystemThread(SystemThread&&) noexcept = default;
    SystemThread& operator=(SystemThread&&) noexcept = default;

    [[nodiscard]] bool joinable() const noexcept { return thread_.joinable(); }
    void join() { thread_.join(); }
    void detach() { thread_.detach(); }

private:
    std::thread thread_;
};

}  // namespace platform
