/*
 * Creates a uniquely named folder with mkdtemp and deletes it on destruction, leaving it first if
 * enter() made it current.
 */
#include "support/tempFolder.h"

#include <stdlib.h>

#include <stdexcept>

namespace testsupport {

namespace fs = std::filesystem;

TempFolder::TempFolder(const std::string& prefix) {
    // mkdtemp overwrites the six X's in place, so it needs this writable string, which then holds
    // the real name.
    std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    if (!previous_.empty())
        fs::current_path(previous_, ignored);
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

void TempFolder::enter() {
    previous_ = fs::current_path();
    fs::current_path(path_);
}

}  // namespace testsupport
