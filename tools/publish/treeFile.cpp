/*
 * Writes the files of a tree from raw bytes; text takes the same route, so both share folder
 * creation, replacement of earlier content and error messages.
 */
#include "publish/treeFile.h"

#include <fstream>

namespace publish {

bool writeTreeFile(const std::filesystem::path& path, std::span<const uint8_t> bytes, std::string& error) {
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes the buffer, so a late write error is seen by the check below.
    out.close();
    if (!out) {
        error = path.string() + ": cannot write";
        return false;
    }
    return true;
}

bool writeTextFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    return writeTreeFile(path, {reinterpret_cast<const uint8_t*>(text.data()), text.size()}, error);
}

}  // namespace publish
