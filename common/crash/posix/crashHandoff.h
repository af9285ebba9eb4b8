#pragma once
// What the crashed process leaves for the helper, at an address the helper is given on its
// command line. Plain data only: it is filled inside a signal handler.
#include <sys/ucontext.h>

#include <cstdint>

namespace crash {

inline constexpr uint32_t kHandoffMagic = 0x56434831;  // "VCH1"

struct CrashHandoff {
    uint32_t magic = kHandoffMagic;
    uint32_t threadId = 0;  // the faulting thread
    int32_t signal = 0;
    int32_t signalCode = 0;
    uint64_t faultAddress = 0;
    uint32_t exceptionCode = 0;
    uint32_t threshold = 0;  // the log threshold at the time of the crash
    uint32_t nextLogPart = 0;
    uint32_t dumpType = 0;
    uint64_t stackOverflowDelayMs = 0;
    uint64_t contextAddress = 0;  // the signal frame's ucontext in the crashed process
    gregset_t registers = {};
    uint8_t floatingPoint[512] = {};  // FXSAVE image
    bool hasFloatingPoint = false;
    bool showBox = false;  // the crashed process ran a window
    char dumpFolder[1024] = {};
};

}  // namespace crash
