/*
 * Accumulates CPU time per stage in process-wide atomic counters, which scoped clocks add to when
 * they are destroyed. A clock must end on the thread that created it, since it subtracts two
 * readings of that thread's own time.
 */
#include "archive/stageClock.h"

#include <atomic>
#include <cstdint>

#include "platform/threadCpuTime.h"

namespace {

constexpr std::size_t kStages = static_cast<std::size_t>(ArchiveStage::count);
std::atomic<std::uint64_t> nanoseconds[kStages];

}  // namespace

StageClock::StageClock(ArchiveStage stage) : stage_(stage), start_(platform::threadCpuSeconds()) {}

StageClock::~StageClock() {
    const double spent = platform::threadCpuSeconds() - start_;
    // A negative double must not be converted to an unsigned integer, so such a difference adds
    // nothing. 0.0025 seconds adds 2,500,000.
    if (spent > 0)
        nanoseconds[static_cast<std::size_t>(stage_)].fetch_add(static_cast<std::uint64_t>(spent * 1e9),
                                                                std::memory_order_relaxed);
}

// The stage is used directly as an index, so count is not a valid argument here, while stageName()
// answers "?" for it.
double stageCpuSeconds(ArchiveStage stage) {
    return static_cast<double>(nanoseconds[static_cast<std::size_t>(stage)].load(std::memory_order_relaxed)) *
           1e-9;
}

const char* stageName(ArchiveStage stage) {
    switch (stage) {
        case ArchiveStage::read:
            return "read";
        case ArchiveStage::hash:
            return "hash";
        case ArchiveStage::decode:
            return "decode";
        case ArchiveStage::delta:
            return "delta";
        case ArchiveStage::compress:
            return "compress";
        case ArchiveStage::write:
            return "write";
        case ArchiveStage::count:
            break;
    }
    return "?";
}
