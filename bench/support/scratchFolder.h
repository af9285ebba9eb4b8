#pragma once
// A benchmark's work folder: a fresh folder in the temporary directory, removed with everything
// in it when the benchmark ends, however it ends, unless it is to be kept for a look afterwards.
#include <filesystem>
#include <string_view>

namespace benchsupport {

class ScratchFolder {
public:
    // Creates TMPDIR/PREFIX-XXXXXX; says why on stderr when it cannot.
    explicit ScratchFolder(std::string_view prefix);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    [[nodiscard]] bool created() const { return !path_.empty(); }
    [[nodiscard]] const std::filesystem::path& path() const { return path_; }
    // Left in place at the end, and its path printed then.
    void keep() { kept_ = true; }

private:
    std::filesystem::path path_;
    bool kept_ = false;
};

// Writes back the dirty pages of the folder's file system now, so that one measured run does
// not pay for the writeback of the one before.
void settle(const std::filesystem::path& folder);

}  // namespace benchsupport
