#pragma once
// A studio's own dialog templates for a branded launcher: a folder of UTF-8 texts named after the
// dialogs they replace ("2116.txt"), each in the form of config/dialogResource.h.
#include <filesystem>
#include <string>
#include <vector>

#include "config/resourceTable.h"

namespace publish {

// Reads every file of `folder` as a replacement dialog. False with a message naming the file for
// a name that is no dialog of the launcher or a template that does not read; nothing is read
// then.
[[nodiscard]] bool readDialogFolder(const std::filesystem::path& folder, std::vector<Resource>& resources,
                                    std::string& error);

}  // namespace publish
