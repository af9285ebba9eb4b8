/*
 * Runs the built publisher to make release files for tests. builtPrograms names the binaries,
 * runPublisher turns an exit code into a bool, and brandLauncher and writeLauncherFiles build on
 * it: the second brands the launcher into a folder and then adds the updater and the companions
 * beside it.
 */
#include "support/publisherRun.h"

#include "contract/launcherFiles.h"
#include "support/childProcess.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace testsupport {

namespace fs = std::filesystem;

namespace {
// The companion file that is the client stand-in; the others are never run by the tests.
constexpr std::string_view kClientName = "vodaza.exe";
}  // namespace

// Only puts paths together, in the order of the fields of ReleasePrograms; whether the programs
// exist is not checked here.
ReleasePrograms builtPrograms() {
    const fs::path bin = fs::path(VELMORA_BINARY_DIR) / "bin";
    return {bin / "velmora-publish", bin / std::string(contract::launcherFileName),
            bin / std::string(contract::updaterFileName), bin / std::string(kClientName)};
}

bool runPublisher(const ReleasePrograms& programs, const std::vector<std::string>& arguments,
                  const fs::path& folder, std::string& output) {
    return runToEnd(programs.publisher, arguments, folder, output) == 0;
}

bool brandLauncher(const ReleasePrograms& programs, const std::string& config, const fs::path& target,
                   std::string& output, const std::vector<std::string>& brandOptions) {
    // Holds the config file and serves as the publisher's working folder, so it must outlive the
    // run below.
    TempFolder scratch("velmora-brand");
    const fs::path configFile = scratch.path() / "config.txt";
    writeFile(configFile, config);
    std::vector<std::string> arguments = {"brand", programs.launcher.string(), target.string(), "--config",
                                          configFile.string()};
    arguments.insert(arguments.end(), brandOptions.begin(), brandOptions.end());
    return runPublisher(programs, arguments, scratch.path(), output);
}

bool writeLauncherFiles(const ReleasePrograms& programs, const std::string& config, const fs::path& folder,
                        std::string& output, const std::vector<std::string>& brandOptions) {
    fs::create_directories(folder);
    // Branding goes first: when it fails, output tells why and neither the updater nor a companion
    // has been written.
    if (!brandLauncher(programs, config, folder / std::string(contract::launcherFileName), output,
                       brandOptions))
        return false;
    // Without copy options, copy_file throws when the target exists, so the folder must not hold
    // an updater or client yet.
    fs::copy_file(programs.updater, folder / std::string(contract::updaterFileName));
    for (std::string_view name : contract::companionFileNames) {
        // The client is copied as a real program; another companion gets a short text such as
        // "companion NAME".
        if (name == kClientName)
            fs::copy_file(programs.client, folder / std::string(name));
        else
            writeFile(folder / std::string(name), "companion " + std::string(name));
    }
    return true;
}

}  // namespace testsupport
