#pragma once
// The text of a crash or call-stack report: summary, code bytes, stack dump, x86-64 registers
// and one line per frame. Every piece is also printed on the standard output, prefixed with the
// crashed thread's identifier.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace crash {

inline constexpr uint32_t kCodeUnknown = 0xE0000001;  // the program's own exceptions
inline constexpr uint32_t kCodeAccessViolation = 0xC0000005;
inline constexpr uint32_t kCodeStackOverflow = 0xC00000FD;

// The exception name printed for a code ("EXCEPTION_UNKNOWN" for codes without one).
[[nodiscard]] std::string_view exceptionName(uint32_t code) noexcept;

struct CpuContext {
    uint64_t rax = 0, rbx = 0, rcx = 0, rdx = 0, rsi = 0, rdi = 0, rbp = 0, rsp = 0;
    uint64_t r8 = 0, r9 = 0, r10 = 0, r11 = 0, r12 = 0, r13 = 0, r14 = 0, r15 = 0;
    uint64_t rip = 0, flags = 0;
    uint16_t cs = 0, ds = 0, ss = 0, es = 0, fs = 0, gs = 0;
};

struct StackFrame {
    uint64_t pc = 0;
    uint64_t params[4] = {};
    std::string module;  // file name of the loaded image
    std::string symbol;  // name only, without parameters
    uint64_t symbolOffset = 0;
    std::string sourceFile;  // empty when unknown
    uint32_t line = 0;
    uint32_t lineOffset = 0;
};

class ReportText {
public:
    static constexpr size_t kMaxLength = 32767;
    static constexpr size_t kMaxPiece = 2047;

    // echoThreadId prefixes each piece printed on the standard output; echo off for quiet use.
    explicit ReportText(uint32_t echoThreadId, bool echo = true) : threadId_(echoThreadId), echo_(echo) {}

    void emit(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void clear() { text_.clear(); }
    [[nodiscard]] const std::string& text() const { return text_; }

private:
    std::string text_;
    uint32_t threadId_;
    bool echo_;
};

// Memory read from the crashed process; empty when it could not be read.
struct ReportMemory {
    std::optional<std::vector<uint8_t>> codeBytes;    // 16 bytes at the instruction pointer
    std::optional<std::vector<uint64_t>> stackWords;  // 32 words at the stack pointer
    bool nested = false;
};

// "\n" + 86 '=' + "\n".
void emitStartSeparator(ReportText& report);
// 98 '=' without a line end.
void emitEndSeparator(ReportText& report);
void emitSummary(ReportText& report, uint32_t threadId, std::string_view executablePath, uint32_t code,
                 const CpuContext& context, const ReportMemory& memory);
void emitRegisters(ReportText& report, uint64_t threadHandle, const CpuContext& context);
void emitCallStack(ReportText& report, uint64_t threadHandle, uint16_t codeSegment,
                   std::span<const StackFrame> frames);

// "ns::Type::f(int) const" becomes "ns::Type::f".
[[nodiscard]] std::string nameWithoutParameters(std::string_view demangled);

}  // namespace crash
