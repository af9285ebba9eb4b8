#pragma once
// A polite request from outside for the program to end (SIGTERM or SIGINT here; a console
// close event on Windows), turned into a flag the program's loop looks at.

#include <atomic>

namespace platform {

// From now on a stop request sets the flag instead of ending the process at once. The flag
// must live as long as the process.
void watchStopRequests(std::atomic<bool>& stopRequested);

}  // namespace platform
