#pragma once
// A sample game published into a release tree, shared by the publish tests: three versions,
// the first two released together and the third added to the existing tree.
#include <filesystem>
#include <string>
#include <vector>

#include "archive/md5.h"

namespace publishtest {

// A fresh empty folder below the system's temporary folder, removed by the destructor.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The launcher files a tree needs, as small generated stand-ins.
void writeLauncherFiles(const std::filesystem::path& folder);

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& data);

// Every file below root (relative path -> content): a tree compared before and after.
std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& root);

}  // namespace publishtest
