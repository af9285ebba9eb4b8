#pragma once
// Instance control between launchers and the game client: three machine-wide named mutexes,
// and the probe that tells whether the installation folder can be written.

#include <string_view>

#include "platform/files.h"
#include "platform/namedMutex.h"

namespace launcher {

class LauncherUi;

namespace mutexNames {
// Held by every running launcher from the single-instance check to its end.
inline constexpr std::string_view guard = "Global\\ROReravuruGuardMutex";
// Held by the game client while it runs, and by a launcher seeding while the client runs.
inline constexpr std::string_view client = "Global\\KVClientMutex";
// Held by a launcher from the start of its shutdown to its end.
inline constexpr std::string_view shutdown = "Global\\ROReravuruShutdownMutex";
}  // namespace mutexNames

// The sub-folder and file the rights probe creates and removes again.
inline constexpr std::string_view rightsProbeName = "test";

// True when `folder` can be opened for writing and a sub-folder and a file named "test" can be
// created and removed in it. Each failure is logged with the path and the system error.
[[nodiscard]] bool checkRights(const platform::Path& folder);

// The text key that explains why the guard mutex is taken: the client runs, a launcher is
// shutting down, or another launcher runs.
[[nodiscard]] std::string_view instanceRefusalKey();

// The single-instance decision on `claim`, what creating the guard mutex into `guard` answered
// (the launcher creates it before it starts its log). When another launcher holds it, shows the
// reason and answers false (the launcher then ends with -1).
[[nodiscard]] bool acceptInstanceClaim(platform::MutexCreate claim, const platform::NamedMutex& guard,
                                       LauncherUi& ui);

}  // namespace launcher
