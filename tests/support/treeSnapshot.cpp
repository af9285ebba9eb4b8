/*
 * Walks a folder tree and flattens it into a sorted list, so two snapshots can be compared with
 * ==.
 */
#include "support/treeSnapshot.h"

#include <algorithm>

#include "support/fileContent.h"

namespace testsupport {

namespace fs = std::filesystem;

std::vector<std::pair<std::string, std::string>> snapshot(const fs::path& root, const fs::path& skip) {
    std::vector<std::pair<std::string, std::string>> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        // `continue` alone would drop only the folder's own entry; its contents stay out because
        // recursion is disabled before the iterator advances.
        if (!skip.empty() && it->path() == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string relative = it->path().lexically_relative(root).generic_string();
        // Links are tested first because the other two checks follow them to their target.
        if (it->is_symlink())
            files.emplace_back(relative + "@", fs::read_symlink(it->path()).string());
        else if (it->is_regular_file())
            files.emplace_back(relative, readFile(it->path()));
        else if (it->is_directory())
            files.emplace_back(relative + "/", "");
    }
    // Directory iteration order is unspecified, so unsorted lists of equal trees could differ.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testsupport
