// The skin work of a start-up, timed step by step: decoding every skin picture embedded in this
// program, building the window outline from the background's alpha, and premultiplying each
// picture into a skin image. Each step prints the median over the rounds of its wall time and of
// the process's CPU time in milliseconds; on a busy machine the CPU time is the figure that
// means something. The program fails when the total CPU time exceeds the budget.
//   VELMORA_BENCH_RUNS  rounds (default 2; at least 5 are run)
#include "launcher/qt/decodedPicture.h"
#include "launcher/qt/image.h"
#include "launcher/qt/regionFromAlpha.h"

#include "config/skinResources.h"
#include "support/benchEnv.h"
#include "support/benchRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr double kBudgetMs = 30;
constexpr ResourceId kBackground = 104;
static_assert(kSkinPictures[0].id == kBackground, "the outline is built from the first picture");

struct Step {
    const char* name;
    std::vector<double> wallMs;
    std::vector<double> cpuMs;
};

class Timer {
public:
    explicit Timer(Step& step) : step_(step) {}
    ~Timer() {
        step_.wallMs.push_back(benchsupport::secondsSince(wall_) * 1000);
        step_.cpuMs.push_back(double(std::clock() - cpu_) * 1000 / CLOCKS_PER_SEC);
    }

private:
    Step& step_;
    std::chrono::steady_clock::time_point wall_ = std::chrono::steady_clock::now();
    std::clock_t cpu_ = std::clock();
};

}  // namespace

int main() {
    int runs = 0;
    if (!benchsupport::runsFromEnv(runs))
        return 2;
    runs = std::max(runs, 5);

    // The resource block is read from the program file once; the launcher does that before the
    // window exists, so it is not skin work.
    std::vector<std::vector<uint8_t>> files;
    size_t bytes = 0;
    for (const SkinPicture& skin : kSkinPictures) {
        files.emplace_back();
        if (!loadOwnResource(skin.id, files.back())) {
            std::fprintf(stderr, "skin_bench: resource %u is not embedded\n", skin.id);
            return 1;
        }
        bytes += files.back().size();
    }

    Step decode{"decode", {}, {}};
    Step outline{"window outline", {}, {}};
    Step premultiply{"premultiply", {}, {}};
    for (int run = 0; run < runs; ++run) {
        std::vector<App::DecodedPicture> pictures(files.size());
        {
            Timer timer(decode);
            for (size_t i = 0; i < files.size(); ++i) {
                if (!App::decodePicture(files[i], pictures[i])) {
                    std::fprintf(stderr, "skin_bench: resource %u does not decode\n", kSkinPictures[i].id);
                    return 1;
                }
            }
        }
        QRegion region;
        {
            Timer timer(outline);
            region = App::regionFromAlpha(pictures[0]);
        }
        if (region.isEmpty()) {
            std::fprintf(stderr, "skin_bench: the background gives no window outline\n");
            return 1;
        }
        std::vector<App::Image> images(files.size());
        {
            Timer timer(premultiply);
            for (size_t i = 0; i < files.size(); ++i)
                images[i].assign(std::move(pictures[i]), kSkinPictures[i].id != kBackground);
        }
    }

    std::printf("skin pictures: %zu, %.1f KiB of PNG; median of %d rounds\n", files.size(), bytes / 1024.0,
                runs);
    std::printf("  %-16s %9s %9s\n", "", "wall ms", "cpu ms");
    double wall = 0;
    double cpu = 0;
    for (const Step* step : {&decode, &outline, &premultiply}) {
        const double stepWall = benchsupport::median(step->wallMs);
        const double stepCpu = benchsupport::median(step->cpuMs);
        wall += stepWall;
        cpu += stepCpu;
        std::printf("  %-16s %9.2f %9.2f\n", step->name, stepWall, stepCpu);
    }
    std::printf("  %-16s %9.2f %9.2f  (budget %.0f ms of CPU: %s)\n", "total", wall, cpu, kBudgetMs,
                cpu <= kBudgetMs ? "ok" : "OVER");
    return cpu <= kBudgetMs ? 0 : 1;
}
