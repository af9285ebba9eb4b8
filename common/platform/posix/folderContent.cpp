/*
 * Empties a folder while leaving the folder itself in place. removeFolderContent hands the tree to
 * a Remover, which works depth first, so a subfolder is removed only after its own content is
 * gone. Failures to delete do not stop the run; the first error is remembered and returned at the
 * end.
 */
#include "platform/folderContent.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

namespace platform {

namespace {

class Remover {
public:
    explicit Remover(const std::function<bool(const Path&)>& keep) : keep_(keep) {}

    // Answers whether `folder` is empty afterwards.
    bool empty(const Path& folder, const Path& relative) {
        std::error_code error;
        // The listing is completed before anything is deleted, so removals cannot disturb the
        // iteration.
        std::vector<std::filesystem::directory_entry> entries;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error))
            entries.push_back(*it);
        if (error) {
            note(error.value());
            return false;
        }
        bool nothingLeft = true;
        for (const std::filesystem::directory_entry& entry : entries) {
            const Path inside = relative / entry.path().filename();
            // The link itself is looked at: a link to a folder elsewhere is only a name here.
            if (entry.symlink_status(error).type() == std::filesystem::file_type::directory) {
                if (!empty(entry.path(), inside)) {
                    nothingLeft = false;
                } else if (::rmdir(entry.path().c_str()) != 0) {
                    note(errno);
                    nothingLeft = false;
                }
                continue;
            }
            // A kept file is no error, but the folders above it stay. An empty `keep` keeps
            // nothing.
            if (keep_ && keep_(inside)) {
                nothingLeft = false;
            } else if (::unlink(entry.path().c_str()) != 0 && errno != ENOENT) {
                note(errno);
                nothingLeft = false;
            }
        }
        return nothingLeft;
    }

    Status status() const { return first_ == 0 ? Status() : Status::failure(first_); }

private:
    void note(int error) {
        if (first_ == 0)
            first_ = error;
    }

    // Held by reference, so the caller's function must outlive the Remover.
    const std::function<bool(const Path&)>& keep_;
    int first_ = 0;
};

}  // namespace

Status removeFolderContent(const Path& folder, const std::function<bool(const Path& relative)>& keep) {
    std::error_code error;
    // A missing folder, or a link to one, is left alone and counts as success.
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(folder, error)))
        return {};
    Remover remover(keep);
    (void)remover.empty(folder, Path());
    return remover.status();
}

}  // namespace platform
