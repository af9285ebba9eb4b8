#pragma once
// The launcher's command line as an ordered list of narrow arguments; the first is the
// executable path as written on the command line.

#include <string>
#include <string_view>
#include <vector>

#include "contract/switches.h"

namespace launcher {

// Every switch the launcher tests, in one place.
namespace switches {
inline constexpr std::string_view forceUpdate = "/forceupdate";
inline constexpr std::string_view kvpid = contract::switches::kvpid;
inline constexpr std::string_view noError = "/noerror";
inline constexpr std::string_view admin = "/admin";
inline constexpr std::string_view bypassAdmin = "/bypassadmin";
inline constexpr std::string_view ar = "/ar";
inline constexpr std::string_view ignoreLauncherUpdate = "/ignorelauncherupdate";
inline constexpr std::string_view noFirewall = "/nofirewall";
inline constexpr std::string_view firewall = "/firewall";
inline constexpr std::string_view ignoreFilesUpdate = "/ignorefilesupdate";
inline constexpr std::string_view arf = "/arf";
inline constexpr std::string_view proxy = "/proxy";
inline constexpr std::string_view noWb = "/no_wb";
inline constexpr std::string_view nowb = "/nowb";
inline constexpr std::string_view localHtmFiles = "/local_htm_files";
// Compared without regard to case, after the prefix.
inline constexpr std::string_view logName = "LOG";
inline constexpr std::string_view updaterName = contract::switches::startedByUpdater.substr(1);
inline constexpr char prefix = '/';
}  // namespace switches

class LaunchArguments {
public:
    // Longer arguments are cut to this many characters.
    static constexpr std::size_t maxArgumentLength = 1023;

    // Splits a command line: a token starting with a double quote runs to the next double quote
    // (quotes dropped), any other token to the next blank. Replaces the current list.
    void parse(std::string_view commandLine);
    // Takes arguments the system has already split (argv), with the same length cut.
    void assign(int argc, const char* const* argv);

    // Index of the first argument equal to `text` (exact, case-sensitive), or -1.
    [[nodiscard]] int findSwitch(std::string_view text) const;
    [[nodiscard]] bool has(std::string_view text) const { return findSwitch(text) >= 0; }
    // Every argument after the first, each preceded by one blank.
    [[nodiscard]] std::string joinArguments() const;

    void add(std::string_view argument);
    [[nodiscard]] const std::vector<std::string>& all() const { return arguments_; }
    [[nodiscard]] std::size_t size() const { return arguments_.size(); }
    [[nodiscard]] const std::string& operator[](std::size_t i) const { return arguments_[i]; }

private:
    std::vector<std::string> arguments_;
};

// The two switches recognised case-insensitively after the prefix.
struct DetectedSwitches {
    bool logRequested = false;
    bool startedByUpdater = false;
};
[[nodiscard]] DetectedSwitches detectSwitches(const LaunchArguments& arguments);

// The argument that follows "/proxy" ("host:port"), or empty.
[[nodiscard]] std::string proxyArgument(const LaunchArguments& arguments);

// The folder part of the executable path as given: cut at the last '\', else at the last '/',
// else empty.
[[nodiscard]] std::string folderOfArgument(std::string_view executable);

}  // namespace launcher
