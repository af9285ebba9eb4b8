/*
 * Writes the inputs of a release directly, without running a built program: the sample game under
 * "build" and short fixed texts as launcher files under "launcher".
 */
#include "support/sampleSources.h"

#include "contract/launcherFiles.h"
#include "support/fileContent.h"

namespace testsupport {

namespace fs = std::filesystem;

void writeStandInLauncherFiles(const fs::path& folder) {
    writeFile(folder / std::string(contract::launcherFileName), "launcher build 1");
    writeFile(folder / std::string(contract::updaterFileName), "updater build 1");
    // Each text carries the file's name, so companions with different names also differ in
    // content.
    for (std::string_view name : contract::companionFileNames)
        writeFile(folder / std::string(name), "companion " + std::string(name));
}

bool writeSampleSources(const fs::path& root, const publish::SampleOptions& options,
                        std::vector<std::string>& names, std::string& error) {
    // The game comes first; if it fails, the launcher folder is left unwritten.
    if (!publish::writeSampleGame(root / "build", options, names, error))
        return false;
    writeStandInLauncherFiles(root / "launcher");
    return true;
}

}  // namespace testsupport
