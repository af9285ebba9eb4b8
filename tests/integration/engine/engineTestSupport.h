#pragma once
// Small helpers of the engine integration tests: a temporary folder that may become the current
// folder (the engine works relative to the installation folder), and whole-file reads and writes.
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "archive/md5.h"

namespace enginetest {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::random_device device;
        path_ = fs::temp_directory_path() / ("velmora-engine-" + std::to_string(device()) + std::to_string(device()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        if (!previous_.empty()) fs::current_path(previous_);
        std::error_code error;
        fs::remove_all(path_, error);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const fs::path& path() const { return path_; }
    // Makes the folder current until the object goes.
    void enter() {
        previous_ = fs::current_path();
        fs::current_path(path_);
    }

private:
    fs::path path_;
    fs::path previous_;
};

inline void writeText(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline std::string md5HexOf(const std::string& text) {
    return md5Of(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())).toHex();
}

}  // namespace enginetest
