/*
 * Formats the parts of a crash or call-stack report into a ReportText. The emit functions share no
 * state except that object, so the order in which a caller invokes them is the order of the
 * finished report. They read nothing from the crashed process themselves: registers, memory
 * samples and frames arrive already collected. All output funnels through ReportText::emit, which
 * bounds both the single piece and the whole text.
 */
#include "crash/crashReport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace crash {

namespace {

struct NamedCode {
    uint32_t code;
    const char* name;
};

// Searched from front to back, so the order of entries does not matter to the lookup. kCodeUnknown
// is deliberately absent here and therefore takes the fallback name.
constexpr NamedCode kExceptionNames[] = {
    {0x80000001, "EXCEPTION_GUARD_PAGE"},
    {0x80000002, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "EXCEPTION_BREAKPOINT"},
    {0x80000004, "EXCEPTION_SINGLE_STEP"},
    {0xC0000005, "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "EXCEPTION_PRIV_INSTRUCTION"},
    {0xC00000FD, "EXCEPTION_STACK_OVERFLOW"},
};

// Pointers print as the report's readers know them: 16 upper-case hexadecimal digits.
unsigned long long p(uint64_t value) {
    // uint64_t is unsigned long on 64-bit Linux, while %llX and %llu expect unsigned long long.
    // The compiler checks emit's arguments against its format, so the cast keeps the types
    // matching.
    return static_cast<unsigned long long>(value);
}

}  // namespace

// The returned view points at a string literal and stays valid for the whole run.
std::string_view exceptionName(uint32_t code) noexcept {
    for (const NamedCode& entry : kExceptionNames) {
        if (entry.code == code)
            return entry.name;
    }
    return "EXCEPTION_UNKNOWN";
}

// Each call is one piece: it gets one thread prefix on the standard output, however many lines it
// holds. A piece longer than kMaxPiece is cut, not split.
void ReportText::emit(const char* format, ...) {
    char piece[kMaxPiece + 1];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the full text would have had, which may exceed the buffer. It
    // serves only to detect a formatting error; the stored length is measured from the terminated
    // buffer below.
    const int length = std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    if (length < 0)
        return;
    // Printing comes before the length limit is applied, so pieces still reach the terminal in
    // full after text_ has filled up.
    if (echo_) {
        std::printf("%08X %s", threadId_, piece);
        std::fflush(stdout);
        std::fflush(stderr);
    }
    // The subtraction cannot wrap, because the append below never takes text_ past kMaxLength.
    // With 32760 characters stored, room is 7 and a 20-character piece keeps its first 7.
    const size_t room = kMaxLength - text_.size();
    text_.append(piece, std::min(room, std::string_view(piece).size()));
}

void emitStartSeparator(ReportText& report) {
    report.emit("\n%s\n", std::string(86, '=').c_str());
}

void emitEndSeparator(ReportText& report) {
    report.emit("%s", std::string(98, '=').c_str());
}

void emitSummary(ReportText& report, uint32_t threadId, std::string_view executablePath, uint32_t code,
                 const CpuContext& context, const ReportMemory& memory) {
    // Only the file name is printed: "/opt/app/launcher" gives "launcher". A path without a slash,
    // including an empty one, leaves out the entire summary, code bytes and stack dump too.
    const size_t slash = executablePath.rfind('/');
    if (slash == std::string_view::npos)
        return;
    const std::string fileName(executablePath.substr(slash + 1));
    report.emit("Exception info [%04X]:\r\n\r\n%s caused a %s at %04X:%016llX\r\n\r\n", threadId,
                fileName.c_str(), std::string(exceptionName(code)).c_str(), context.cs, p(context.rip));

    // Three outcomes: a null instruction pointer or a nested report prints <NULL>, a full sample
    // prints its bytes, and anything else prints just the address. The size test guards the fixed
    // indexes up to b[15].
    if (context.rip == 0 || memory.nested) {
        report.emit("Bytes at CS::EIP:\r\n<NULL>\r\n\r\n");
    } else if (memory.codeBytes && memory.codeBytes->size() >= 16) {
        const std::vector<uint8_t>& b = *memory.codeBytes;
        report.emit(
            "Bytes at CS::EIP:\r\n%02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X %02X "
            "%02X %02X %02X\r\n\r\n",
            b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
            b[15]);
    } else {
        report.emit("Bytes at CS::RIP(inavlid):\r\n %016llX\r\n\r\n", p(context.rip));
    }

    // Same three cases as for the code bytes. The 32 words are needed because the loop prints 4
    // rows of 8.
    if (context.rsp == 0 || memory.nested) {
        report.emit("nStack dump:\r\n<NULL>");
    } else if (memory.stackWords && memory.stackWords->size() >= 32) {
        const std::vector<uint64_t>& w = *memory.stackWords;
        report.emit("nStack dump:\r\n");
        for (size_t row = 0; row < 4; ++row) {
            // Row 1 starts at word 8, which is 64 bytes above the stack pointer when the sample
            // was read from there.
            const uint64_t* r = w.data() + row * 8;
            report.emit("%016llX %016llX %016llX %016llX %016llX %016llX %016llX %016llX\r\n", p(r[0]),
                        p(r[1]), p(r[2]), p(r[3]), p(r[4]), p(r[5]), p(r[6]), p(r[7]));
        }
        report.emit("\r\n");
    } else {
        report.emit("Stack dump:(inavlid):\r\n %016llX\r\n\r\n", p(context.rsp));
    }
}

void emitRegisters(ReportText& report, uint64_t threadHandle, const CpuContext& c) {
    // The arguments are matched to the labels by position alone, so a register added to or moved
    // in the text must change place in the list below as well.
    report.emit(
        "Registers (%016llX):\r\n"
        "RAX=%016llX  RBX=%016llX  RCX=%016llX  RDX=%016llX  RSI=%016llX\r\n"
        "RDI=%016llX  RBP=%016llX  RSP=%016llX  RIP=%016llX  FLG=%016llX\r\n"
        "R8=%016llX   R9=%016llX   R10=%016llX  R11=%016llX  R12=%016llX\r\n"
        "R13=%016llX  R14=%016llX  R15=%016llX\r\n"
        "CS=%04X   DS=%04X  SS=%04X  ES=%04X   FS=%04X  GS=%04X\r\n\r\n",
        p(threadHandle), p(c.rax), p(c.rbx), p(c.rcx), p(c.rdx), p(c.rsi), p(c.rdi), p(c.rbp), p(c.rsp),
        p(c.rip), p(c.flags), p(c.r8), p(c.r9), p(c.r10), p(c.r11), p(c.r12), p(c.r13), p(c.r14), p(c.r15),
        c.cs, c.ds, c.ss, c.es, c.fs, c.gs);
}

void emitCallStack(ReportText& report, uint64_t threadHandle, uint16_t codeSegment,
                   std::span<const StackFrame> frames) {
    report.emit("Call stack (%016llX):\r\n", p(threadHandle));
    for (const StackFrame& f : frames) {
        // A frame without a program counter is left out, but the frames after it are still
        // printed.
        if (f.pc == 0)
            continue;
        const char* module = f.module.c_str();
        const char* symbol = f.symbol.c_str();
        // The line shape depends on what is known: source with an offset into the line, source at
        // the exact start of a line, or no source. Offsets are printed in decimal, addresses in
        // hexadecimal.
        if (!f.sourceFile.empty() && f.lineOffset != 0) {
            report.emit(
                "%04X:%016llX (0x%016llX 0x%016llX 0x%016llX 0x%016llX) %s, %s()+%llu byte(s), %s, line "
                "%u+%u byte(s)\r\n",
                codeSegment, p(f.pc), p(f.params[0]), p(f.params[1]), p(f.params[2]), p(f.params[3]), module,
                symbol, p(f.symbolOffset), f.sourceFile.c_str(), f.line, f.lineOffset);
        } else if (!f.sourceFile.empty()) {
            report.emit(
                "%04X:%016llX (0x%016llX 0x%016llX 0x%016llX 0x%016llX) %s, %s()+%llu byte(s), %s, line "
                "%u\r\n",
                codeSegment, p(f.pc), p(f.params[0]), p(f.params[1]), p(f.params[2]), p(f.params[3]), module,
                symbol, p(f.symbolOffset), f.sourceFile.c_str(), f.line);
        } else {
            // The empty last argument keeps the comma and space after the symbol part, so the line
            // ends in ", " where the source file would stand.
            report.emit(
                "%04X:%016llX (0x%016llX 0x%016llX 0x%016llX 0x%016llX) %s, %s()+%llu byte(s), %s\r\n",
                codeSegment, p(f.pc), p(f.params[0]), p(f.params[1]), p(f.params[2]), p(f.params[3]), module,
                symbol, p(f.symbolOffset), "");
        }
    }
}

std::string nameWithoutParameters(std::string_view demangled) {
    // The parameter list is the last bracket group at nesting depth zero; parentheses inside
    // template arguments or lambda names ("{lambda()#1}") do not count.
    int angle = 0;
    // Both depths are lowered only when positive, so the '>' of "operator->" cannot make the count
    // negative and hide the parameter list that follows.
    int brace = 0;
    // A name without any bracket group keeps this value and is returned whole.
    size_t cut = demangled.size();
    int paren = 0;
    size_t openAt = std::string_view::npos;
    for (size_t i = 0; i < demangled.size(); ++i) {
        const char c = demangled[i];
        if (c == '<')
            ++angle;
        else if (c == '>' && angle > 0)
            --angle;
        else if (c == '{')
            ++brace;
        else if (c == '}' && brace > 0)
            --brace;
        else if (c == '(' && angle == 0 && brace == 0) {
            // Only the outermost parenthesis is remembered. In "f(void (*)(int))" the inner groups
            // change the depth but openAt stays 1, giving "f".
            if (paren == 0)
                openAt = i;
            ++paren;
        } else if (c == ')' && angle == 0 && brace == 0 && paren > 0) {
            --paren;
            // Each later group overwrites cut, so the last one wins: "A::operator()(int)" is first
            // cut at 11, then at 13, and yields "A::operator()".
            if (paren == 0 && openAt != std::string_view::npos) {
                // "(anonymous namespace)" is part of the name, not a parameter list.
                if (demangled.substr(openAt, i - openAt + 1) != "(anonymous namespace)")
                    cut = openAt;
            }
        }
    }
    // Only a group that ends the name (before qualifiers such as " const") is the parameter list.
    return std::string(demangled.substr(0, cut));
}

}  // namespace crash
