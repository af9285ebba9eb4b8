/*
 * Writes a string to a file byte for byte, replacing earlier content, and reports failure only
 * after closing, when buffered output has been flushed.
 */
#include "publish/textFile.h"

#include <fstream>

namespace publish {

bool writeTextFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
  std::error_code ignored;
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    error = path.string() + ": cannot write";
    return false;
  }
  return true;
}

}  // namespace publish
