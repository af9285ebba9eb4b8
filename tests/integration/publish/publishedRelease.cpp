/*
 * File helpers for the publish tests: they make a temporary folder, fill it with small launcher
 * files and turn a whole tree into a sorted list. Two such lists can be compared with ==, which
 * shows whether a step changed, added or removed anything.
 */
#include "integration/publish/publishedRelease.h"

#include <stdlib.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "publish/gameFiles.h"

namespace publishtest {
namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "velmora-publish-XXXXXX").string();
  // mkdtemp creates the folder and writes its real name over the X's, so the path is taken from
  // the pattern only afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // The error code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void writeLauncherFiles(const fs::path& folder) {
  writeFile(folder / std::string(publish::kLauncherName), "launcher build 1");
  writeFile(folder / std::string(publish::kUpdaterName), "updater build 1");
  for (std::string_view name : publish::kCompanionFiles)
    writeFile(folder / std::string(name), "companion " + std::string(name));
}

// A file that cannot be opened reads as an empty string.
std::string readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& data) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Folders are listed with a closing slash and no content, so an empty folder counts as a
// difference too.
std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files.emplace_back(entry.path().lexically_relative(root).generic_string(), readFile(entry.path()));
    else if (entry.is_directory())
      files.emplace_back(entry.path().lexically_relative(root).generic_string() + "/", "");
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace publishtest
