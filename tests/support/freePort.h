#pragma once
// A loopback TCP port that nobody listened on a moment ago. Another process may still take it
// before the caller binds it; callers that start a server retry on a fresh port.

namespace testsupport {

[[nodiscard]] int findFreeLoopbackPort();

}  // namespace testsupport
