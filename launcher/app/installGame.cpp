/*
 * Carries out a first installation in which the player picks the folder. `installGame` asks the
 * server for the newest version, runs the dialog loop in `chooseInstallFolder`, tests the space,
 * moves the launcher's files, and only then decides between a new and an existing installation. A
 * dialog answer passes through `resolveChosenFolder`, which cleans it, and `installTarget`, which
 * may append the game's sub-folder. The order matters: the log, dump folder and current folder
 * follow the move, and the version file of a new installation comes last.
 */
#include "launcher/app/installGame.h"

#include <algorithm>

#include "config/configTable.h"
#include "config/textEncoding.h"
#include "config/textTable.h"
#include "contract/launcherFiles.h"
#include "crash/crashHandler.h"
#include "engine/clientVersionInfo.h"
#include "engine/messageBox.h"
#include "engine/updateInfo.h"
#include "http/httpconn.h"
#include "kernel/logFile.h"
#include "kernel/logs.h"
#include "launcher/app/desktopEntry.h"
#include "launcher/app/installFolder.h"
#include "launcher/app/instanceGuard.h"
#include "launcher/app/internetProbe.h"
#include "launcher/app/launchClient.h"
#include "platform/process.h"
#include "platform/systemFolders.h"

namespace launcher {

namespace {

constexpr std::string_view defaultFolderName = "Games";
constexpr std::string_view logFileName = "roreravuru.log";

// A folder that cannot be listed counts as not empty, so callers never treat an unreadable folder
// as free to use.
bool isEmptyFolder(const platform::Path& folder) {
    auto entries = platform::listFolder(folder);
    return entries && entries->empty();
}

// `path` is `folder` or lies below it.
bool isWithin(const platform::Path& path, const platform::Path& folder) {
    // Works on the path text alone, without resolving links. Against "/home/u/Games",
    // "/home/u/Games/x" gives "x" and the folder itself gives ".", both within; "/home/u/Games2"
    // gives "../Games2", which a plain prefix test would wrongly accept.
    const platform::Path relative = path.lexically_normal().lexically_relative(folder.lexically_normal());
    return !relative.empty() && *relative.begin() != "..";
}

// Moves a file into the installation, replacing what is there; a move that fails for any reason
// but a missing source is tried again as copy and delete. A missing file is skipped.
bool moveIntoInstallation(const platform::Path& from, const platform::Path& to) {
    if (!platform::fileExists(from))
        return true;
    const platform::Status moved = platform::moveFile(from, to, true);
    if (moved)
        return true;
    if (moved.error() == ENOENT)
        return true;
    LOG(LL_WARNING, "Moving %s to %s failed (%s); copying it", from.string().c_str(), to.string().c_str(),
        platform::errorText(moved).c_str());
    const platform::Status copied = platform::copyFile(from, to, false);
    if (!copied) {
        LOG(LL_ERROR, "Cannot copy %s to %s: %s", from.string().c_str(), to.string().c_str(),
            platform::errorText(copied).c_str());
        // The source is deleted only after a successful copy, so it is still in its old place
        // here.
        return false;
    }
    (void)platform::deleteFile(from);
    // A source that could not be deleted does not fail the move, since the installation has its
    // copy.
    return true;
}

// The open log goes with the launcher, and keeps being written at its new place.
bool moveLog(const platform::Path& from, const platform::Path& to) {
    LogFile& log = LogFile::instance();
    // The open log may be in the temporary folder instead. Then it stays there, and a log file
    // lying beside the launcher is moved like any other file.
    if (log.currentName() != from.string())
        return moveIntoInstallation(from, to);
    if (log.moveTo(to.string()))
        return true;
    LOG(LL_ERROR, "Cannot move the log to %s", to.string().c_str());
    return false;
}

// A deployment may configure only one of the two names; the other follows it.
std::string installFolderName() {
    const std::string folder = unquotedConfigValue(configKeys::installDir);
    return folder.empty() ? unquotedConfigValue(configKeys::installShortcut) : folder;
}

// Without either name the shortcut is called after the installation folder.
std::string shortcutName(const platform::Path& folder) {
    const std::string name = unquotedConfigValue(configKeys::installShortcut);
    if (!name.empty())
        return name;
    // The shortcut name is known to be empty here, so this yields the configured folder name or
    // nothing.
    const std::string folderName = installFolderName();
    return folderName.empty() ? folder.filename().string() : folderName;
}

// The launcher and what travels with it, from its own folder into the installation.
bool moveLauncherFiles(const InstallGameContext& context, const platform::Path& folder) {
    // The running executable goes last: when an earlier file fails, the launcher is still at its
    // old place, though files already moved are not brought back. Whatever the executable was
    // called, it takes the installed launcher's name.
    const platform::Path& own = context.launcherFolder;
    for (const std::string_view name : contract::companionFileNames) {
        if (!moveIntoInstallation(own / name, folder / name))
            return false;
    }
    if (!moveIntoInstallation(own / contract::updaterFileName, folder / contract::updaterFileName))
        return false;
    if (!moveLog(own / logFileName, folder / logFileName))
        return false;
    return moveIntoInstallation(context.executable, folder / contract::launcherFileName);
}

// The folder dialog until the player chose a folder this user can write, or cancelled (empty).
// The default folder is made for the dialog and goes again when the game does not go into it.
platform::Path chooseInstallFolder(const InstallGameContext& context, bool& existing, LauncherUi& ui) {
    const platform::Path games = defaultInstallParent();
    const std::string subFolder = installFolderName();
    bool gamesMadeHere = false;
    // Only a folder without write rights leads to another round; a cancelled dialog or a usable
    // folder ends the loop.
    for (;;) {
        // Checked in each round, because the previous one may have removed the folder again. The
        // flag survives a round in which the folder was kept, so a later choice elsewhere still
        // triggers the removal.
        if (!games.empty() && !platform::directoryExists(games))
            gamesMadeHere = platform::createDirectories(games).ok();
        const platform::Path chosen =
            resolveChosenFolder(context.chooseFolder(lookup(textTable(), "msg_choose_install_dir"), games));
        platform::Path target;
        existing = false;
        if (!chosen.empty()) {
            target = installTarget(chosen, games, subFolder, existing);
            // The two differ only when the sub-folder was appended. A failed creation is just
            // logged, because `checkRights` then fails on the missing folder and the player is
            // asked again.
            if (target != chosen) {
                if (const platform::Status made = platform::createDirectories(target); !made)
                    LOG(LL_ERROR, "Cannot create %s: %s", target.string().c_str(),
                        platform::errorText(made).c_str());
            }
        }
        if (gamesMadeHere && (target.empty() || !isWithin(target, games))) {
            (void)platform::removeDirectory(games);
            gamesMadeHere = false;
        }
        if (target.empty()) {
            LOG(LL_EMERGENCE, "No installation folder chosen");
            return {};
        }
        if (checkRights(target))
            return target;
        reportError(ui, "error_install_dir_write_permission_error");
    }
}

}  // namespace

platform::Path defaultInstallParent() {
    const platform::Path home = platform::homeFolder();
    return home.empty() ? home : home / defaultFolderName;
}

// "/srv/game/" becomes "/srv/game", while "/" becomes an empty text and so counts as cancelled, as
// does a bare name without any slash.
platform::Path resolveChosenFolder(const platform::Path& answer) {
    std::string text = answer.string();
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    if (text.find('/') == std::string::npos)
        return {};
    const platform::Path path(text);
    if (platform::directoryExists(path))
        return path;
    const platform::Path parent = path.parent_path();
    auto entries = platform::listFolder(parent);
    if (!entries)
        return {};
    platform::Path newest;
    // This start value is never compared: the first candidate is taken because `newest` is still
    // empty.
    platform::FileTime newestTime{};
    for (const platform::FolderEntry& entry : *entries) {
        const platform::Path candidate = parent / entry.name;
        if (!entry.isDirectory || !isEmptyFolder(candidate))
            continue;
        auto created = platform::creationTime(candidate);
        // A folder whose creation time cannot be read is passed over, and of two equal times the
        // one listed first wins.
        if (created && (newest.empty() || newestTime < *created)) {
            newest = candidate;
            newestTime = *created;
        }
    }
    return newest;
}

platform::Path installTarget(const platform::Path& chosen, const platform::Path& defaultFolder,
                             std::string_view subFolder, bool& existing) {
    // Decided before anything else, so an installation lying directly in the default folder is
    // used as it is and gets no sub-folder.
    existing =
        platform::fileExists(chosen / versionFileName) || platform::fileExists(chosen / clientFileName);
    if (existing)
        return chosen;
    // With sub-folder "Sub", an empty "/data/new" is used directly, but a filled "/data/old" gives
    // "/data/old/Sub". The default folder gets the sub-folder even when empty, so the game does
    // not spread over the shared parent.
    if (subFolder.empty() ||
        (isEmptyFolder(chosen) && chosen.lexically_normal() != defaultFolder.lexically_normal()))
        return chosen;
    return chosen / std::string(subFolder);
}

std::string unquotedConfigValue(std::string_view key) {
    std::string value = utf16ToUtf8(lookup(configTable(), key));
    // Removes one pair at most, and only when both ends have it. The length test keeps a lone
    // quote from being taken as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    return value;
}

InstallOutcome installGame(const InstallGameContext& context, ClientVersionInfo& installed,
                           platform::Path& folder, LauncherUi& ui) {
    {
        // Asked before the dialog opens, so a player without a connection is not made to choose a
        // folder first, and nothing has been moved yet.
        HttpConnection connection(context.server.baseAddress, context.server.proxy);
        if (queryLatestVersion(connection, context.server.baseAddress, true, installed) !=
            UpdateInfoResult::found) {
            reportServerUnreachable(ui, context.server.proxy);
            return InstallOutcome::failed;
        }
    }
    bool existing = false;
    folder = chooseInstallFolder(context, existing, ui);
    // The space is required of an existing installation too, since the two kinds are told apart
    // only further down.
    if (folder.empty() || !checkInstallSpace(folder, ui))
        return InstallOutcome::failed;

    (void)platform::deleteFile(context.launcherFolder / contract::oldLauncherFileName);
    if (!moveLauncherFiles(context, folder)) {
        reportError(ui, "error_write_launcher_error");
        return InstallOutcome::failed;
    }
    // From here on crash dumps belong to the new folder. The empty last part gives the path its
    // trailing separator.
    crash::setDumpFolder((folder / "cache" / "launcher" / "").string());
    // Failing to enter the folder is only logged; the steps below build their paths from `folder`
    // and do not rely on the current one.
    if (const platform::Status entered = platform::setCurrentFolder(folder); !entered)
        LOG(LL_ERROR, "Change folder to: '%s' failed with error code %i", folder.string().c_str(),
            entered.error());
    LOG(LL_EMERGENCE, "Launcher moved to %s", folder.string().c_str());

    // Read into a separate object so that `installed` keeps the server's answer.
    ClientVersionInfo found;
    if (existing || readVersionFile(found, folder / versionFileName))
        return InstallOutcome::existingInstallation;

    const std::string shortcut = shortcutName(folder);
    const platform::Path program = folder / contract::launcherFileName;
    // Shortcuts are optional: an unknown folder is skipped and a failed write does not stop the
    // installation.
    if (const platform::Path desktop = platform::desktopFolder(); !desktop.empty())
        (void)writeDesktopEntry(desktop, shortcut, program);
    if (const platform::Path menu = platform::applicationsFolder(); !menu.empty())
        (void)writeDesktopEntry(menu, shortcut, program);

    // Until this file exists, `installTarget` can recognise the folder only by the client file.
    if (!writeVersionFile(installed, folder / versionFileName)) {
        reportError(ui, "error_write_error");
        return InstallOutcome::failed;
    }
    LOG(LL_EMERGENCE, "Installing version %s into %s", std::string(installed.nameView()).c_str(),
        folder.string().c_str());
    return InstallOutcome::newInstallation;
}

}  // namespace launcher
