#include "platform/mountPoint.h"

#include <fstream>
#include <sstream>
#include <string>

namespace platform {

namespace {

// Mount points in mountinfo write blank, tab, line feed and backslash as \ and three octal digits.
std::string unescape(const std::string& field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.find_first_not_of("01234567") == std::string::npos) {
                out += static_cast<char>(std::stoi(digits, nullptr, 8));
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// Whether `path` is `mount` or lies below it (whole components).
bool contains(const std::string& mount, const std::string& path) {
    if (mount == "/")
        return true;
    return path.compare(0, mount.size(), mount) == 0 &&
           (path.size() == mount.size() || path[mount.size()] == '/');
}

}  // namespace

Result<std::filesystem::path> mountPoint(const std::filesystem::path& folder) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::canonical(folder, error);
    if (error)
        return Result<std::filesystem::path>::failure(error.value());
    std::ifstream mounts("/proc/self/mountinfo");
    if (!mounts)
        return Result<std::filesystem::path>::failure(ENOENT);
    const std::string path = resolved.string();
    std::string best;
    std::string line;
    while (std::getline(mounts, line)) {
        // ID, parent ID, major:minor, root, then the mount point.
        std::istringstream fields(line);
        std::string skipped, mount;
        if (!(fields >> skipped >> skipped >> skipped >> skipped >> mount))
            continue;
        mount = unescape(mount);
        if (mount.size() > best.size() && contains(mount, path))
            best = mount;
    }
    if (best.empty())
        return Result<std::filesystem::path>::failure(ENOENT);
    return std::filesystem::path(best);
}

}  // namespace platform
