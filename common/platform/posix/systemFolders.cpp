/*
 * Finds folders from environment variables with fallbacks, creates temporary files, measures disk
 * space and starts the desktop's handler. The desktop folder is looked up in user-dirs.dirs first
 * and under the home folder second. Lookups that find no answer give an empty path, while calls
 * that create a file, query a volume or start a process pass on the system's error.
 */
#include "platform/systemFolders.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/files.h"
#include "platform/process.h"

namespace platform {

std::filesystem::path temporaryFolder() {
    const char* tmpdir = std::getenv("TMPDIR");
    if (tmpdir && *tmpdir && directoryExists(tmpdir))
        return std::filesystem::path(tmpdir);
    return "/tmp";
}

Result<std::filesystem::path> createTemporaryFile(std::string_view prefix) {
    constexpr std::string_view kSuffix = ".tmp";
    std::string name = (temporaryFolder() / std::string(prefix)).string() + "XXXXXX" + std::string(kSuffix);
    // The call replaces the six X's inside name itself, so name holds the real path afterwards.
    // The suffix length tells it where the X's end: prefix "log" in /tmp gives the template
    // "/tmp/logXXXXXX.tmp" with a suffix of 4. O_CLOEXEC keeps the descriptor out of a program
    // started by another thread before the close.
    const int fd = ::mkostemps(name.data(), static_cast<int>(kSuffix.size()), O_CLOEXEC);
    if (fd < 0)
        return Result<std::filesystem::path>::fromErrno();
    ::close(fd);
    return std::filesystem::path(name);
}

std::filesystem::path homeFolder() {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::filesystem::path(home) : std::filesystem::path();
}

Result<DiskSpace> diskSpace(const std::filesystem::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return Result<DiskSpace>::fromErrno();
    // The block counts are in units of f_frsize; f_bsize stands in when that is zero. Widening
    // before the multiplication keeps large volumes from overflowing a narrower type: 1000 blocks
    // of 4096 give 4096000 bytes.
    const std::uint64_t unit = info.f_frsize ? info.f_frsize : info.f_bsize;
    DiskSpace space;
    space.availableToUser = std::uint64_t(info.f_bavail) * unit;
    space.totalFree = std::uint64_t(info.f_bfree) * unit;
    space.totalSize = std::uint64_t(info.f_blocks) * unit;
    return space;
}

namespace {

// XDG_DESKTOP_DIR="$HOME/Desktop" from user-dirs.dirs, or empty.
std::filesystem::path desktopFromUserDirs(const std::string& home) {
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::filesystem::path config = (configHome && *configHome)
                                             ? std::filesystem::path(configHome)
                                             : std::filesystem::path(home) / ".config";
    Result<std::string> text = readWholeTextFile(config / "user-dirs.dirs", ShareRead | ShareWrite, 1 << 20);
    if (!text)
        return {};
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        // A last line without a newline ends at the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos)
            end = text->size();
        std::string_view line(text->data() + start, end - start);
        start = end + 1;
        constexpr std::string_view kKey = "XDG_DESKTOP_DIR=";
        // The key must begin the line, so commented-out and indented entries are skipped.
        if (line.substr(0, kKey.size()) != kKey)
            continue;
        std::string_view value = line.substr(kKey.size());
        // The first line with the key decides: a value without both quotes ends the search with an
        // empty path, and the caller falls back.
        if (value.size() < 2 || value.front() != '"' || value.back() != '"')
            return {};
        value = value.substr(1, value.size() - 2);
        constexpr std::string_view kHome = "$HOME";
        // With home "/home/u", the value "$HOME/Desk" keeps "/Desk" and becomes "/home/u/Desk".
        if (value.substr(0, kHome.size()) == kHome)
            return std::filesystem::path(home + std::string(value.substr(kHome.size())));
        if (!value.empty() && value.front() == '/')
            return std::filesystem::path(value);
        return {};
    }
    return {};
}

}  // namespace

std::filesystem::path desktopFolder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home)
        return {};
    std::filesystem::path desktop = desktopFromUserDirs(home);
    if (desktop.empty())
        desktop = std::filesystem::path(home) / "Desktop";
    // The check covers both sources, so a configured folder that does not exist gives an empty
    // path, without trying $HOME/Desktop.
    return directoryExists(desktop) ? desktop : std::filesystem::path();
}

std::filesystem::path applicationsFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // An empty or relative value is ignored; the first character of an empty string is the
    // terminator, so it needs no test of its own.
    if (dataHome != nullptr && *dataHome == '/')
        return std::filesystem::path(dataHome) / "applications";
    const std::filesystem::path home = homeFolder();
    return home.empty() ? home : home / ".local" / "share" / "applications";
}

Status openWithDesktop(std::string_view urlOrPath) {
    // The handler is dropped at once; the Process reaps it in the background.
    Result<Process> handler = Process::startArgv("xdg-open", {std::string(urlOrPath)});
    return handler.status();
}

}  // namespace platform
