#pragma once
// The launcher keeps its own executable, its updater and its companion files current. A running
// executable cannot replace itself: new files go to "localupdates/", the updater "zozuzured.exe"
// waits for the launcher to end, moves them in and starts the launcher again with "/zozuzured".
// The server's "roreravuru.exe.md5" carries the launcher's MD5 and two switches in its last
// character: '@' servers closed, '#' seeding wanted.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "archive/md5.h"
#include "contract/launcherFiles.h"
#include "engine/fileDownload.h"
#include "engine/startProcess.h"
#include "platform/files.h"

namespace platform {
class NamedMutex;
}

namespace launcher {

class LaunchArguments;
class LauncherUi;
class ProgressState;

using contract::launcherFileName;
using contract::oldLauncherFileName;
using contract::updaterFileName;
inline constexpr std::string_view localUpdatesFolder = contract::localUpdatesFolderName;

// `downloadNewLauncher`'s answer when the server's launcher failed its signature check.
inline constexpr std::uint32_t newLauncherRefused = 1;

// `checkLauncherDigest`'s answer on success.
inline constexpr std::int32_t launcherDigestReceived = 0x7FFFFFFF;

// The launcher's MD5 as the server last published it (process-wide).
[[nodiscard]] Md5Digest& expectedLauncherDigest();

// Requests the launcher checksum. On success stores the expected digest, applies the markers (a
// marker only sets or clears its flag; no marker leaves both flags as they are) and answers
// `launcherDigestReceived`; 0 on failure: no answer, an unsuccessful status (an error page is no
// checksum), or fewer than 32 characters (no complete digest).
[[nodiscard]] std::int32_t checkLauncherDigest(const UpdateServer& server, ProgressState& progress);
// Its two halves, for the start-up, which reads the one answer for the maintenance form too:
// the request (nothing when it fails or its status is not a success, logged; httpCode receives
// the status) and the answer's use.
[[nodiscard]] std::optional<std::string> fetchLauncherChecksum(const UpdateServer& server, long& httpCode);
[[nodiscard]] std::int32_t acceptLauncherDigest(const std::string& text, ProgressState& progress);

// How the updater takes over. The window hands over to a separate process that waits for the
// launcher to end. The forced mode replaces its own process (the same id) once the worker has
// returned, and the updater replaces itself with the new launcher in turn, so that whoever
// started the forced mode sees one process end when the installation is ready, with the final
// exit code.
enum class UpdaterHandOver { separateProcess, inPlace };

struct SelfUpdateContext {
    UpdateServer server{};
    ProgressState& progress;
    const LaunchArguments& arguments;
    // The single-instance guard, released before the updater starts; may be null.
    platform::NamedMutex* guardMutex = nullptr;
    std::span<const std::string> companionFiles{};
    StartProcessOptions startOptions{};
    UpdaterHandOver handOver = UpdaterHandOver::separateProcess;
};

// Worker state 1: the updater made current, the new launcher downloaded, checked against the
// expected digest (and, with release keys, its signature) and stored as
// "localupdates/roreravuru.exe", the updater started. 255 after the updater was started; 0 after
// a failure (already shown through failAndClose) or shutdown; `newLauncherRefused` when the
// signature was missing or wrong (logged with the reason; nothing stored).
[[nodiscard]] std::uint32_t downloadNewLauncher(const SelfUpdateContext& context);

// Worker state 2: the updater made current, changed companion files fetched into
// "localupdates/". True when the updater must run; false when nothing changed or after a failure
// (already shown, close requested).
[[nodiscard]] bool refreshUpdaterAndCompanions(const SelfUpdateContext& context);

// "zozuzured.exe", the launcher's arguments as joinArguments gives them, " /kvpid <own pid>" and,
// with release keys, " /kvkeys <keys>".
[[nodiscard]] std::string updaterCommandLine(const LaunchArguments& arguments);

// Releases the guard mutex, starts "zozuzured.exe" with updaterCommandLine and asks the window to
// close. The start's result is not examined. For the hand-over in place only the guard goes: the
// caller replaces the process with replaceWithUpdater after the worker has returned.
void startUpdater(const SelfUpdateContext& context);

// Replaces this process with the updater of the current folder, started with updaterCommandLine.
// Returns only when that failed.
[[nodiscard]] platform::Status replaceWithUpdater(const LaunchArguments& arguments);

struct FinishSelfUpdateOptions {
    int tries = 30;
    std::chrono::milliseconds retryDelay{100};
};

// At start-up: a launcher running as "roreravuru.new.exe" or "roreravuru.exe.new" renames itself
// to "roreravuru.exe" (replacing it; after `tries` failed tries the old one is moved aside to
// "roreravuru.exe.tmp" first), asking Retry/Cancel through `ui` when that fails too. `ownPath` is
// changed to the new name. False only when the player cancelled. Any other name: nothing to do.
[[nodiscard]] bool finishSelfUpdate(platform::Path& ownPath, LauncherUi& ui,
                                    const FinishSelfUpdateOptions& options = {});

}  // namespace launcher
