/*
 * Turns SIGTERM and SIGINT into a store to the caller's flag, which the handler reaches through
 * one process-wide pointer.
 */
#include "platform/stopRequest.h"

#include <signal.h>

namespace platform {

namespace {

std::atomic<std::atomic<bool>*> gFlag{nullptr};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

void onStopSignal(int) {
    if (std::atomic<bool>* flag = gFlag.load())
        flag->store(true);
}

}  // namespace

void watchStopRequests(std::atomic<bool>& stopRequested) {
    // The pointer is set before the handlers are installed, so even an immediate signal finds the
    // flag.
    gFlag.store(&stopRequested);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

}  // namespace platform
