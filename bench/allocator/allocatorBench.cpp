// The pooled allocator in locked mode against the system allocator (malloc/free), on one and
// on two threads, with an allocation-heavy workload: a window of live blocks of mixed sizes in
// which every step releases one block and allocates another.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "kernel/poolAllocator.h"

namespace {

constexpr size_t kLiveBlocks = 512;
constexpr size_t kStepsPerIteration = 4096;

// Mostly small objects, as strings, nodes and buffers of a program are; some up to 4 KiB and a
// few beyond the pooled range.
const std::array<size_t, 4096>& sizeTable() {
    static const std::array<size_t, 4096> sizes = [] {
        std::array<size_t, 4096> s{};
        uint32_t x = 2463534242u;
        for (size_t& size : s) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            const uint32_t pick = x % 1000;
            if (pick < 700) {
                size = 8 + x % 120;
            } else if (pick < 950) {
                size = 128 + x % 896;
            } else if (pick < 995) {
                size = 1024 + x % 3072;
            } else {
                size = 16384 + x % 16384;
            }
        }
        return s;
    }();
    return sizes;
}

PoolAllocator& lockedPool() {
    static PoolAllocator* pool = [] {
        auto* p = new PoolAllocator;
        p->setMode(PoolAllocator::kLockedKind, PoolAllocator::kLockedMode);
        return p;
    }();
    return *pool;
}

struct Pool {
    static void* allocate(size_t n) { return lockedPool().allocate(n); }
    static void release(void* p) { lockedPool().release(p); }
};
struct System {
    static void* allocate(size_t n) { return std::malloc(n); }
    static void release(void* p) { std::free(p); }
};

template <class Allocator>
void churn(benchmark::State& state) {
    const auto& sizes = sizeTable();
    std::array<void*, kLiveBlocks> live{};
    size_t next = static_cast<size_t>(state.thread_index()) * 977;
    for (void*& block : live)
        block = Allocator::allocate(sizes[next++ % sizes.size()]);
    for (auto _ : state) {
        for (size_t step = 0; step < kStepsPerIteration; ++step) {
            const size_t slot = (step * 7919) % kLiveBlocks;
            Allocator::release(live[slot]);
            auto* block = static_cast<char*>(Allocator::allocate(sizes[next++ % sizes.size()]));
            block[0] = static_cast<char>(step);
            live[slot] = block;
        }
        benchmark::DoNotOptimize(live.data());
        benchmark::ClobberMemory();
    }
    for (void* block : live)
        Allocator::release(block);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kStepsPerIteration));
}

BENCHMARK(churn<Pool>)->Name("pool_locked")->Threads(1)->Threads(2)->UseRealTime();
BENCHMARK(churn<System>)->Name("system_malloc")->Threads(1)->Threads(2)->UseRealTime();

// Keeps the console output and remembers the time per step of every run for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name();
            const std::string kind = name.substr(0, name.find('/'));
            nanosPerIteration_[{kind, static_cast<int>(run.threads)}] = run.GetAdjustedRealTime();
        }
    }
    void printRatios() const {
        for (int threads : {1, 2}) {
            const auto pool = nanosPerIteration_.find({"pool_locked", threads});
            const auto system = nanosPerIteration_.find({"system_malloc", threads});
            if (pool == nanosPerIteration_.end() || system == nanosPerIteration_.end())
                continue;
            std::printf("allocator ratio pool_locked/system_malloc, %d thread%s: %.2f\n", threads,
                        threads == 1 ? "" : "s", pool->second / system->second);
        }
    }

private:
    std::map<std::pair<std::string, int>, double> nanosPerIteration_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
