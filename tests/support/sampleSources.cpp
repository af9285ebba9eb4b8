#include "support/sampleSources.h"

#include "publish/gameFiles.h"
#include "support/fileContent.h"

namespace testsupport {

namespace fs = std::filesystem;

void writeStandInLauncherFiles(const fs::path& folder) {
    writeFile(folder / std::string(publish::kLauncherName), "launcher build 1");
    writeFile(folder / std::string(publish::kUpdaterName), "updater build 1");
    for (std::string_view name : publish::kCompanionFiles)
        writeFile(folder / std::string(name), "companion " + std::string(name));
}

bool writeSampleSources(const fs::path& root, const publish::SampleOptions& options,
                        std::vector<std::string>& names, std::string& error) {
    if (!publish::writeSampleGame(root / "build", options, names, error))
        return false;
    writeStandInLauncherFiles(root / "launcher");
    return true;
}

}  // namespace testsupport
