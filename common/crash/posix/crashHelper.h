#pragma once
// The helper's modes besides the crash report.
namespace crash {

// "/crashhelper stack PID TID": prints the registers and call stack of thread TID of process PID
// on the standard output.
inline constexpr const char* kCallStackMode = "stack";

int writeCallStackOf(int argc, const char* const* argv);

}  // namespace crash
