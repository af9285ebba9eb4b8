#pragma once
// What an update leaves in "patches/": every downloaded torrent's files below "patches/F-T/" and
// "patches/_V/", and the installation journal. It all goes once an installation has finished and
// at shutdown in the ready state, except a parked journal and the step files it still needs,
// which the next start resumes from.

#include <string_view>

#include "platform/files.h"

namespace launcher {

// Empties "patches/" below `root`. `installedName` is the installed version's name, the start of
// the first step a parked journal still has to install.
void cleanPatchFolder(const platform::Path& root, std::string_view installedName);

}  // namespace launcher
