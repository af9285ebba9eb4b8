/*
 * Ties a directory under the system's temporary path to an object's lifetime: the constructor
 * creates it, the destructor deletes it.
 */
#pragma once
// A fresh folder for one test, removed with everything in it afterwards.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

class TempFolder {
public:
    TempFolder() {
        static std::atomic<int> counter{0};
        // The process id separates concurrent test programs, the counter folders within one: the
        // second in process 4242 ends in "-4242-1".
        path_ = std::filesystem::temp_directory_path() /
                ("velmora-config-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        // Process ids recur, so a killed run may have left this name behind with files in it.
        std::filesystem::remove_all(path_);
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        // Without the error code a failed removal would throw out of the destructor and terminate
        // the program.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy's destructor would delete the folder while the other object still uses it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};
