#include "launcher/app/instanceGuard.h"

#include <cerrno>

#include "kernel/logs.h"
#include "engine/messageBox.h"

namespace launcher {

namespace {

void logCreateFailure(const platform::Path& path, int error) {
    LOG(LL_EMERGENCE, "Failed to create %ls (error code %i)", path.wstring().c_str(), error);
}

}  // namespace

bool checkRights(const platform::Path& folder) {
    bool writable = true;
    {
        // Opening the folder itself for writing is what a read-only mount or a folder without
        // write permission refuses first.
        auto self =
            platform::File::open(folder, platform::Access::ReadWrite, platform::Disposition::OpenExisting,
                                 platform::ShareRead | platform::ShareWrite);
        if (!self && self.error() != EISDIR) {
            logCreateFailure(folder, self.error());
            writable = false;
        }
    }
    const platform::Path probe = folder / std::string(rightsProbeName);
    // A "test" folder left behind (by a probe that was killed, say) is removed like a new one:
    // only a folder that cannot be made or removed shows missing rights. A file of that name is
    // the file step's business.
    const platform::Status created = platform::createDirectory(probe);
    if (created || created.error() == EEXIST) {
        const platform::Status removed = platform::removeDirectory(probe);
        if (!removed && removed.error() != ENOTDIR) {
            logCreateFailure(probe, removed.error());
            writable = false;
        }
    } else {
        logCreateFailure(probe, created.error());
        writable = false;
    }
    auto file = platform::File::open(probe, platform::Access::Write, platform::Disposition::CreateAlways,
                                     platform::ShareRead | platform::ShareWrite);
    if (file) {
        file->close();
        (void)platform::deleteFile(probe);
    } else {
        logCreateFailure(probe, file.error());
        writable = false;
    }
    return writable;
}

std::string_view instanceRefusalKey() {
    if (platform::namedMutexExists(mutexNames::client))
        return "error_client_running";
    if (platform::namedMutexExists(mutexNames::shutdown))
        return "error_launcher_is_shutting_down";
    return "error_already_launched";
}

bool acceptInstanceClaim(platform::MutexCreate claim, const platform::NamedMutex& guard, LauncherUi& ui) {
    switch (claim) {
        case platform::MutexCreate::Created:
            return true;
        case platform::MutexCreate::AlreadyExists:
            showError(ui, instanceRefusalKey());
            return false;
        case platform::MutexCreate::Failed:
            // Without the guard two launchers could meet; the player is still better served by a
            // launcher that runs than by one that refuses because of a socket error.
            LOG(LL_ERROR, "Cannot create the single-instance mutex (error code %i)", guard.error());
            return true;
    }
    return true;
}

}  // namespace launcher
