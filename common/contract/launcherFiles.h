#pragma once
// The launcher's own files in an installation and on the update server.

#include <string_view>

namespace contract {

inline constexpr std::string_view launcherFileName = "roreravuru.exe";
inline constexpr std::string_view updaterFileName = "zozuzured.exe";
// The launcher the updater replaced; the new launcher deletes it once it runs.
inline constexpr std::string_view oldLauncherFileName = "roreravuru.old.exe";
// Where the launcher puts new files for the updater to move in.
inline constexpr std::string_view localUpdatesFolderName = "localupdates";

// The installed version's file, and its name inside the torrents (renamed at start-up).
inline constexpr std::string_view versionFileName = "kvver.txt";
inline constexpr std::string_view versionFileInTorrent = "kv.version";
// The newest version's text below the update base.
inline constexpr std::string_view latestVersionResource = "latest.version";

// Files that travel with the launcher and are kept current by checksum, in this order.
inline constexpr std::string_view companionFileNames[] = {"vezadaru.dll", "vezadaru.x86", "pcnsl.exe",
                                                          "vodaza.exe", "kvadv.dll"};

}  // namespace contract
