#pragma once
// The updater "zozuzured.exe": started by the launcher as
//   zozuzured.exe <launcher arguments> /kvpid <launcher process id> [/kvkeys <keys>]
// it waits for the launcher to end, moves everything from "localupdates/" into the installation
// folder (the replaced launcher kept as "roreravuru.old.exe", other replaced files kept aside
// until all moves succeeded) and starts the launcher again with its arguments and "/zozuzured".
// When a move fails, every file already moved is put back, so the installation is old or new,
// never a mix, and the old launcher is started. Given the launcher's release keys, it moves
// nothing unless every file has a valid "NAME.sig" beside it; the signatures themselves are not
// installed.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "contract/exitCodes.h"
#include "contract/launcherFiles.h"
#include "contract/switches.h"
#include "signature/publicKey.h"

namespace updater {

namespace fs = std::filesystem;

inline constexpr std::string_view updatesFolderName = contract::localUpdatesFolderName;
// Replaced files other than the launcher wait here until every move succeeded.
inline constexpr char backupFolderName[] = "localupdates.old";
inline constexpr std::string_view launcherName = contract::launcherFileName;
inline constexpr std::string_view oldLauncherName = contract::oldLauncherFileName;
inline constexpr std::string_view restartSwitch = contract::switches::startedByUpdater;
inline constexpr std::string_view pidSwitch = contract::switches::kvpid;
inline constexpr std::string_view keysSwitch = contract::switches::releaseKeys;

struct UpdaterCommand {
    std::optional<std::uint32_t> launcherPid;
    // The launcher's own arguments: everything but "/kvpid N" and "/kvkeys K".
    std::vector<std::string> launcherArguments;
    // The release keys of the launcher that started the updater; empty: nothing is checked.
    signature::TrustedKeys releaseKeys;
};

// False when "/kvpid" is not followed by a usable process id, or "/kvkeys" by one or two
// public keys (64 hex digits each, joined by ',').
[[nodiscard]] bool parseUpdaterCommand(const std::vector<std::string>& arguments, UpdaterCommand& command);

enum class InstallOutcome {
    installed,     // every file moved in
    nothingFound,  // no "localupdates/" or nothing in it
    rolledBack,    // a move failed; everything moved so far was put back
    refused,       // a file had no valid signature; nothing was moved
};

struct InstallResult {
    InstallOutcome outcome = InstallOutcome::nothingFound;
    std::string failedFile;              // relative path of the move that failed or the refused file
    int error = 0;                       // its errno
    std::vector<std::string> installed;  // relative paths, on success
};

// Moves the content of installFolder/localupdates/ into installFolder, after checking every
// file's signature when `keys` hold any.
[[nodiscard]] InstallResult installLocalUpdates(const fs::path& installFolder,
                                                const signature::TrustedKeys& keys = {});

// The arguments the launcher is restarted with: its own, without any earlier "/zozuzured",
// then "/zozuzured".
[[nodiscard]] std::vector<std::string> restartArguments(const std::vector<std::string>& launcherArguments);

// Messages meant for the player (key of the text table, filled text).
using Reporter = std::function<void(const std::string& key, const std::u16string& text)>;

struct UpdaterOptions {
    fs::path installFolder;
    UpdaterCommand command;
    std::chrono::milliseconds waitLimit{120000};
    Reporter report;
};

// The whole run; answers the process exit code (`contract::updaterExit`): restarted, the
// launcher could not be restarted, the update was rolled back or refused (the old launcher
// restarted), the launcher did not end (nothing changed, nothing started). A launcher that
// replaced itself with the updater (its id is this process's) is not waited for, and the
// restarted launcher replaces the updater in turn: the process then ends with its exit code.
[[nodiscard]] int runUpdater(const UpdaterOptions& options);

}  // namespace updater
