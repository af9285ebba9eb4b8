// Starts the log as the launcher does and logs one line at every level.
//   logging_probe normal|verbose|forced
#include <cstring>

#include "kernel/logs.h"
#include "kernel/poolAllocator.h"
#include "launcher/app/initLog.h"

namespace {

// The function's name and these texts appear in the log lines that the logging test compares, so
// changing either means changing that test.
void logEveryLevel() {
    LOG(LL_INTERNALERROR, "level %d", 0);
    LOG(LL_FATALERROR, "level %d", 1);
    LOG(LL_ERROR, "Failed to create %ls (error code %i)", L"patches", 5);
    LOG(LL_GAME_ERROR, "level %d", 3);
    LOG(LL_MOB_ERROR, "level %d", 4);
    LOG(LL_WARNING, "level %d", 5);
    LOG(LL_EMERGENCE, "level %d", 6);
    LOG(LL_INFO, "level %d", 7);
    LOG(LL_DEBUG, "level %d", 8);
    LOG(LL_TRACE, "level %d", 9);
    // A level without a name; the expected lines of no mode contain it.
    LOG(12, "level %d", 12);
}

}  // namespace

int main(int argc, char** argv) {
    setAllocatorMode(PoolAllocator::kLockedKind, PoolAllocator::kLockedMode);
    const char* mode = argc > 1 ? argv[1] : "normal";
    // With "forced" the log is never started before the lines are logged; an unknown argument acts
    // like "normal".
    if (std::strcmp(mode, "forced") != 0)
        initLog(std::strcmp(mode, "verbose") == 0);
    logEveryLevel();
    return 0;
}
