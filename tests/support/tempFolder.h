#pragma once
// A fresh empty folder below the system's temporary folder, removed with everything in it by
// the destructor (even where a test took away its write permission). It may be made the
// current folder for its lifetime: the engine works relative to the installation folder.
#include <filesystem>
#include <string>

namespace testsupport {

class TempFolder {
public:
    // The folder is named "PREFIX-XXXXXX"; throws std::runtime_error when it cannot be made.
    explicit TempFolder(const std::string& prefix = "velmora-test");
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Makes the folder current until the object goes.
    void enter();

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

}  // namespace testsupport
