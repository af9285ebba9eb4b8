#pragma once
// Test-only seam for making file operations fail: disk full midway through a write, an open
// for writing refused, a rename failing. One process-wide hook; when none is set the checks
// cost one relaxed atomic load.

#include <cstddef>
#include <filesystem>
#include <functional>

namespace platform {

enum class FaultPoint : unsigned char {
    OpenForWrite,  // File::open with write access
    Write,         // File::write (also inside writeWholeFile and copyFile)
    Rename,        // moveFile and the final step of writeWholeFile and copyFile
    Delete,        // deleteFile
};

struct FaultDecision {
    int error = 0;                     // 0: let the operation run
    std::size_t bytesBeforeError = 0;  // Write only: bytes written before the error strikes
};

// Called with the operation, the path of the file being opened, written or deleted (for a
// rename and for the temporary file of writeWholeFile and copyFile: the destination) and, for
// writes, the number of bytes asked for.
using FaultHook =
    std::function<FaultDecision(FaultPoint point, const std::filesystem::path& path, std::size_t bytes)>;

void setFaultHook(FaultHook hook);
void clearFaultHook();

// Sets a hook for the lifetime of the object.
class ScopedFaultHook {
public:
    explicit ScopedFaultHook(FaultHook hook) { setFaultHook(std::move(hook)); }
    ~ScopedFaultHook() { clearFaultHook(); }
    ScopedFaultHook(const ScopedFaultHook&) = delete;
    ScopedFaultHook& operator=(const ScopedFaultHook&) = delete;
};

namespace detail {
bool faultHookSet();
FaultDecision consultFaultHook(FaultPoint point, const std::filesystem::path& path, std::size_t bytes);
}  // namespace detail

// What the file operations call: no decision when no hook is set.
inline FaultDecision checkFault(FaultPoint point, const std::filesystem::path& path, std::size_t bytes = 0) {
    if (!detail::faultHookSet())
        return {};
    return detail::consultFaultHook(point, path, bytes);
}

}  // namespace platform
