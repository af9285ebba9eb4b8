/*
 * Turns a folder that is already fixed into an installation without asking anybody.
 * `installIntoFolder` fetches the newest version first, then tests rights and free space, and
 * records the version last, so an earlier failure leaves no new version record behind. It stops at
 * the first step that fails. `checkInstallSpace` also serves the installation with a folder
 * dialog, and `freeSpaceText` builds the figures for its message.
 */
#include "launcher/app/installFolder.h"

#include <cstdio>

#include "config/textEncoding.h"
#include "config/textTable.h"
#include "kernel/logs.h"
#include "engine/clientVersionInfo.h"
#include "http/httpconn.h"
#include "launcher/app/instanceGuard.h"
#include "launcher/app/internetProbe.h"
#include "engine/messageBox.h"
#include "engine/selfUpdate.h"
#include "engine/updateInfo.h"
#include "platform/mountPoint.h"

namespace launcher {

namespace {

// Counts in units of 2^30 bytes, so 1610612736 bytes read "1.5".
std::u16string gibText(std::uint64_t bytes) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f",
                  static_cast<double>(bytes) / static_cast<double>(1ull << 30));
    return toUtf16(buffer);
}

}  // namespace

std::u16string freeSpaceText(const platform::DiskSpace& space, std::u16string_view availableWord) {
    const std::u16string total = gibText(space.totalFree);
    const std::u16string available = gibText(space.availableToUser);
    // The rounded texts are compared, not the byte counts, so a difference too small for one
    // decimal prints a single figure.
    if (available == total)
        return total;
    return total + u", " + std::u16string(availableWord) + u": " + available;
}

bool checkInstallSpace(const platform::Path& folder, LauncherUi& ui) {
    auto space = platform::diskSpace(folder);
    if (!space) {
        LOG(LL_ERROR, "Cannot read the free space of %s (error code %i)", folder.string().c_str(),
            space.error());
        // An unreadable free space does not block the installation; only a measured shortage does.
        return true;
    }
    // Exactly 3221225472 bytes is enough. The user's own share counts, so a quota can refuse a
    // volume that has plenty of room in total.
    if (space->availableToUser >= requiredInstallSpace)
        return true;
    // The message names a drive; here that is where the folder's file system is mounted.
    const auto mount = platform::mountPoint(folder);
    // Without a known mount point the message names the folder itself.
    const std::string drive = mount ? mount->string() : folder.string();
    reportError(ui, "error_not_enought_free_disk_space",
                {{u"#", toUtf16(drive)},
                 {u"<minfreereq>", decimalText(requiredInstallSpaceGiB)},
                 {u"<free>", freeSpaceText(*space, lookup(textTable(), "available"))}});
    return false;
}

bool installIntoFolder(const InstallFolderContext& context, ClientVersionInfo& installed, LauncherUi& ui) {
    {
        HttpConnection connection(context.server.baseAddress, context.server.proxy);
        if (queryLatestVersion(connection, context.server.baseAddress, true, installed) !=
            UpdateInfoResult::found) {
            reportServerUnreachable(ui, context.server.proxy);
            return false;
        }
    }
    if (!checkRights(context.folder)) {
        reportError(ui, "error_install_dir_write_permission_error");
        return false;
    }
    if (!checkInstallSpace(context.folder, ui))
        return false;
    (void)platform::deleteFile(context.folder / oldLauncherFileName);
    if (!writeVersionFile(installed, context.folder / versionFileName)) {
        reportError(ui, "error_write_error");
        return false;
    }
    LOG(LL_EMERGENCE, "Installing version %s into %s", std::string(installed.nameView()).c_str(),
        context.folder.string().c_str());
    return true;
}

}  // namespace launcher
