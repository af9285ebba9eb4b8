#pragma once
// What a shell command printed, for tests that drive the desktop with tools such as xdotool.
#include <string>

namespace testsupport {

[[nodiscard]] std::string commandOutput(const std::string& command);

}  // namespace testsupport
