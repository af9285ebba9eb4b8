#include "launcher/app/initLog.h"

#include <filesystem>
#include <system_error>

#include "crash/crashHandler.h"
#include "launcher/app/collectAllFiles.h"
#include "kernel/logFile.h"
#include "kernel/logs.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/systemFolders.h"

namespace {

constexpr const char* kLogFileName = "roreravuru.log";

// Opening for writing empties a log of an earlier run; a folder that cannot take the log
// sends it to the temporary folder instead.
std::filesystem::path chooseLogPath(const std::filesystem::path& launcherFolder) {
    if (!launcherFolder.empty()) {
        const std::filesystem::path beside = launcherFolder / kLogFileName;
        auto probe =
            platform::File::open(beside, platform::Access::Write, platform::Disposition::CreateAlways,
                                 platform::ShareRead | platform::ShareWrite);
        if (probe)
            return beside;
    }
    return platform::temporaryFolder() / kLogFileName;
}

}  // namespace

void initLog(bool verbose) {
    auto executable = platform::ownExecutablePath();
    const std::filesystem::path launcherFolder =
        executable ? executable->parent_path() : std::filesystem::path();

    crash::setDumpFolder((launcherFolder / "cache" / "launcher" / "").string());
    crash::installFailureHooks();
    // The launcher's dumps travel to the report server at the next start: only what a stack
    // trace needs, not the whole memory.
    crash::setDumpType(crash::kDumpNormal);

    LogFile& log = LogFile::instance();
    log.setBaseName(chooseLogPath(launcherFolder).string());
    log.setTimeOnly(false);
    log.resetCachedTime();
    log.setTimeStampedName(false);
    log.reopen();

    LogSystem::threshold = verbose ? LL_DEBUG : LL_EMERGENCE;

    if (LogSystem::threshold >= LL_DEBUG) {
        LOG(LL_DEBUG, "Initial folder content: ");
        std::error_code error;
        collectAllFiles(std::filesystem::current_path(error));
    }
}
