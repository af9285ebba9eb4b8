#pragma once
// Noticing and stopping in an attached debugger.

namespace platform {

// True when a tracer (debugger) is attached to the process.
[[nodiscard]] bool debuggerAttached() noexcept;

// Stops in the attached debugger as at a breakpoint; without one the process would end.
void breakIntoDebugger() noexcept;

}  // namespace platform
