#pragma once
// The first installation with a window: the player chooses the folder (the default one,
// "~/Games", exists only while the dialog needs it), the launcher checks rights and space,
// moves itself, its companion files, the updater and its log there, adds a shortcut to the
// desktop and the applications menu, and the start goes on from the new folder.

#include <functional>
#include <string>
#include <string_view>

#include "engine/updateServer.h"
#include "platform/files.h"

namespace launcher {

class LauncherUi;
struct ClientVersionInfo;

// The folder dialog: its title and the folder it opens at; the chosen folder, or empty when the
// player cancelled.
using FolderChooser = std::function<platform::Path(std::u16string_view title, const platform::Path& start)>;

// The folder the dialog starts in and the game goes below: "Games" in the home folder.
[[nodiscard]] platform::Path defaultInstallParent();

// What a dialog answered, as the installation takes it: one trailing '/' dropped; the root
// counts as cancelled; a path that is no folder (renamed while the dialog was open) becomes the
// newest empty folder beside it, or empty when there is none.
[[nodiscard]] platform::Path resolveChosenFolder(const platform::Path& answer);

// The folder the game goes into for a chosen one: an empty folder other than the default one
// itself, or one that holds an installation ("kvver.txt" or "vodaza.exe"), as it is; otherwise
// `subFolder` inside it (with no name configured, the chosen folder itself). `existing` tells
// whether an installation is there.
[[nodiscard]] platform::Path installTarget(const platform::Path& chosen, const platform::Path& defaultFolder,
                                           std::string_view subFolder, bool& existing);

// A configuration value such as "installDir" without its surrounding double quotes.
[[nodiscard]] std::string unquotedConfigValue(std::string_view key);

struct InstallGameContext {
    platform::Path launcherFolder;  // where the launcher runs from
    platform::Path executable;      // the running launcher, moved as "roreravuru.exe"
    UpdateServer server;
    FolderChooser chooseFolder;
};

enum class InstallOutcome { failed, newInstallation, existingInstallation };

// Learns the newest version into `installed`, lets the player choose the folder and moves the
// launcher's files there; `folder` is then the installation folder and the current folder.
// A new installation has its version file written (the whole game is to be downloaded); an
// existing one goes through the version decision as it stands. `failed` after a failure that
// was shown, or a cancelled dialog (nothing shown): the launcher ends with -1.
[[nodiscard]] InstallOutcome installGame(const InstallGameContext& context, ClientVersionInfo& installed,
                                         platform::Path& folder, LauncherUi& ui);

}  // namespace launcher
