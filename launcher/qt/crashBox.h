#pragma once
// The "EXCEPTION OCCURED" box of a crashed windowed launcher, shown by its crash helper.
#include <string>

namespace launcher {

// An error box with the caption and the text that stays on top of every window and waits for
// OK. False when no box could be shown: an application already runs in this process, or its
// platform has no screen (offscreen).
[[nodiscard]] bool showCrashBox(const char* caption, const std::string& text);

}  // namespace launcher
