#pragma once
#include <filesystem>

// Lists a folder tree into the log at level 8: "Content of FOLDER..." for each folder, then one
// line per file with its size (low 32 bits, signed) and attribute bits, each sub-folder listed
// where the system returns it, before the rest. A folder that cannot be read logs its error.
void collectAllFiles(const std::filesystem::path& folder);
