#include "launcher/app/collectAllFiles.h"

#include <cstdint>
#include <string>
#include <system_error>

#include "kernel/logs.h"

namespace {

// The attribute bits the listing has always shown, from what Linux knows of a file.
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeArchive = 0x20;

uint32_t attributesOf(const std::filesystem::directory_entry& entry) {
    uint32_t attributes = kAttributeArchive;
    std::error_code error;
    const auto permissions = entry.status(error).permissions();
    if (!error && (permissions & std::filesystem::perms::owner_write) == std::filesystem::perms::none)
        attributes |= kAttributeReadOnly;
    if (entry.path().filename().string().starts_with('.'))
        attributes |= kAttributeHidden;
    return attributes;
}

}  // namespace

void collectAllFiles(const std::filesystem::path& folder) {
    LOG(LL_DEBUG, "Content of %s...", folder.c_str());
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    if (error) {
        LOG(LL_DEBUG, "Find (%s) error %i", (folder / "*.*").c_str(), error.value());
        return;
    }
    for (; entries != std::filesystem::directory_iterator(); entries.increment(error)) {
        const std::filesystem::directory_entry& entry = *entries;
        // A linked folder is listed as an entry, not followed: it may lead back up the tree.
        if (entry.is_directory(error) && !entry.is_symlink(error)) {
            collectAllFiles(folder / entry.path().filename());
            continue;
        }
        const uintmax_t size = entry.is_regular_file(error) ? entry.file_size(error) : 0;
        LOG(LL_DEBUG, "%s (%i) - 0x%08X", entry.path().filename().c_str(),
            static_cast<int>(static_cast<uint32_t>(size)), attributesOf(entry));
    }
}
