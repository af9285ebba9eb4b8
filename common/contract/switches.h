#pragma once
// Switches the launcher and its updater pass to each other.

#include <string_view>

namespace contract::switches {

// The updater's command line: the launcher's own arguments, then "/kvpid" and the launcher's
// process id. With "/forceupdate", a launcher started with it does not enter the forced mode.
inline constexpr std::string_view kvpid = "/kvpid";
// The updater restarts the launcher with it; the launcher compares the part after '/' without
// regard to case.
inline constexpr std::string_view startedByUpdater = "/zozuzured";
// The release keys the launcher was branded with, for the updater to check what it moves into
// place: "/kvkeys HEX[,HEX]". Never taken from the server.
inline constexpr std::string_view releaseKeys = "/kvkeys";

}  // namespace contract::switches
