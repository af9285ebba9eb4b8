#pragma once
// The first installation without a dialog (forced mode): the launcher's own folder becomes the
// installation. The folder must be writable and have room, the newest version is learnt from
// the update server and recorded in "kvver.txt"; the worker then downloads the whole game.

#include <cstdint>
#include <string>

#include "engine/updateServer.h"
#include "platform/files.h"
#include "platform/systemFolders.h"

namespace launcher {

class LauncherUi;
struct ClientVersionInfo;

// Space a new installation needs, available to the current user on the folder's volume.
inline constexpr std::uint64_t requiredInstallSpace = 3ull << 30;
inline constexpr int requiredInstallSpaceGiB = 3;

// The "<free>" text of "error_not_enought_free_disk_space": the total free space in GiB with
// one decimal, followed by ", " + `availableWord` + ": " + the space available to the user
// when that reads differently (a quota).
[[nodiscard]] std::u16string freeSpaceText(const platform::DiskSpace& space,
                                           std::u16string_view availableWord);

// Whether the folder's volume has the space a new installation needs for this user; when not,
// "error_not_enought_free_disk_space" names the folder's mount point and the space there.
[[nodiscard]] bool checkInstallSpace(const platform::Path& folder, LauncherUi& ui);

struct InstallFolderContext {
    platform::Path folder;
    UpdateServer server;
};

// Checks rights and space, asks the server for the newest version into `installed` and saves it
// as "kvver.txt" in the folder. False after a failure that was shown (the launcher ends with
// -1); true means the whole game is to be downloaded.
[[nodiscard]] bool installIntoFolder(const InstallFolderContext& context, ClientVersionInfo& installed,
                                     LauncherUi& ui);

}  // namespace launcher
