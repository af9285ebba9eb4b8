/*
 * Translates the platform layer's wait result into the updater's own three outcomes and keeps no
 * state.
 */
#include "updater/processWait.h"

#include "platform/process.h"

namespace updater {

ProcessWait waitForProcessEnd(std::uint32_t id, std::chrono::milliseconds limit) {
    switch (platform::waitForProcessEnd(id, limit)) {
        case platform::WaitResult::Exited:
            return ProcessWait::ended;
        case platform::WaitResult::TimedOut:
            return ProcessWait::stillRunning;
        case platform::WaitResult::Failed:
            break;
    }
    // Reached for Failed and for a value outside the three cases.
    return ProcessWait::failed;
}

}  // namespace updater
