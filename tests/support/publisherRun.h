#pragma once
// Releases made by running the built programs, as a studio makes them: velmora-publish writes
// the sample game, brands the launcher and publishes the tree.
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

struct ReleasePrograms {
    std::filesystem::path publisher;  // velmora-publish
    std::filesystem::path launcher;   // roreravuru.exe, before branding
    std::filesystem::path updater;    // zozuzured.exe
    std::filesystem::path client;     // vodaza.exe
};

// The programs of this build.
[[nodiscard]] ReleasePrograms builtPrograms();

// Runs "velmora-publish ARGUMENTS" in `folder`: true when it exits with 0. `output` receives what
// it printed.
[[nodiscard]] bool runPublisher(const ReleasePrograms& programs, const std::vector<std::string>& arguments,
                                const std::filesystem::path& folder, std::string& output);

// Writes the launcher branded with `config` (key=value lines) to `target`; `brandOptions` are
// more options of the brand command (say "--public-key", FILE).
[[nodiscard]] bool brandLauncher(const ReleasePrograms& programs, const std::string& config,
                                 const std::filesystem::path& target, std::string& output,
                                 const std::vector<std::string>& brandOptions = {});

// Fills `folder` with what a player downloads besides the game: the launcher branded with
// `config`, the updater and the client, and stand-ins for the other companion files.
[[nodiscard]] bool writeLauncherFiles(const ReleasePrograms& programs, const std::string& config,
                                      const std::filesystem::path& folder, std::string& output,
                                      const std::vector<std::string>& brandOptions = {});

}  // namespace testsupport
