#pragma once
// What a release is published from, written in-process by the publisher's library: the sample
// game's version folders and small stand-ins for the launcher files.
#include <filesystem>
#include <string>
#include <vector>

#include "publish/sampleGame.h"

namespace testsupport {

// The launcher, the updater and the companion files a tree needs, as small generated stand-ins.
void writeStandInLauncherFiles(const std::filesystem::path& folder);

// The sample game's versions below root/"build" (their names in `names`) and stand-in launcher
// files in root/"launcher". False with `error` set when the sample cannot be written.
[[nodiscard]] bool writeSampleSources(const std::filesystem::path& root,
                                      const publish::SampleOptions& options, std::vector<std::string>& names,
                                      std::string& error);

}  // namespace testsupport
