#pragma once
// A studio's own skin for a branded launcher: a folder of pictures named after the resources
// they replace ("2045.png", and "108.ico" for the window icon). Every picture must have the
// size the launcher's window is laid out for.
#include <filesystem>
#include <string>
#include <vector>

#include "config/resourceTable.h"

namespace publish {

// Reads every file of `folder` as a replacement resource. False with a message naming the file
// for a name that is no skin picture, a file that is not a PNG picture, or a picture of another
// size; nothing is read then.
[[nodiscard]] bool readSkinFolder(const std::filesystem::path& folder, std::vector<Resource>& resources,
                                  std::string& error);

}  // namespace publish
