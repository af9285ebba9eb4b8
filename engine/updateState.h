#pragma once
// The update worker's phase. Start-up sets it before the worker runs; afterwards the worker moves
// it, and the main window may switch ready to dataCheck (ProgressState::requestDataCheck).

#include <cstdint>

namespace launcher {

enum class UpdateState : std::int32_t {
    undecided = 0,
    selfUpdate = 1,
    finishing = 2,
    fullDownload = 3,
    gatherAndDownload = 4,
    installPatches = 5,
    dataCheck = 6,
    ready = 7,
};

[[nodiscard]] constexpr int toInt(UpdateState state) {
    return static_cast<int>(state);
}

}  // namespace launcher
