#pragma once
// The process-wide log: the LOG macro, LogRecord, the sink interface and the dispatcher.
//
//   LOG(LL_ERROR, "Failed to create %ls (error code %i)", path, code);
//
// The threshold test stands before the arguments: a call above the threshold evaluates nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "kernel/criticalSection.h"
#include "kernel/logLevels.h"

struct LogRecord {
    const char* sourceFile;  // carried, not printed
    int32_t line;
    const char* function;  // the caller's source name, e.g. "HttpConnection::query"
    const char* text;      // filled by LogSystem::print
    uint32_t level;        // level word, see logLevels.h
};

// A sink. Registered sinks receive every record that passes the threshold, newest sink first.
class LogEventBase {
public:
    LogEventBase() = default;
    LogEventBase(const LogEventBase&) = delete;
    LogEventBase& operator=(const LogEventBase&) = delete;
    virtual ~LogEventBase();  // unlinks a registered sink under the LogSystem lock
    virtual void onRecord(const LogRecord& record) = 0;
    virtual void flush() {}
    virtual void idle() {}

private:
    friend class LogSystem;
    LogEventBase* next_ = nullptr;
    bool registered_ = false;
};

class LogSystem {
public:
    static constexpr uint32_t kDefaultThreshold = LL_EMERGENCE;
    static constexpr size_t kMessageBufferSize = 16384;  // at most 16383 characters of message

    // Highest level number that is logged.
    static inline std::atomic<uint32_t> threshold{kDefaultThreshold};
    // Group flags (bits 4-29) that are logged; a record with a group bit ignores the threshold.
    static inline std::atomic<uint32_t> groupMask{0};

    static bool wouldLog(uint32_t levelWord) {
        const uint32_t groups = levelWord & kLogGroupMask;
        if (groups != 0)
            return (groups & groupMask.load(std::memory_order_relaxed)) != 0;
        return threshold.load(std::memory_order_relaxed) >= (levelWord & kLogLevelMask);
    }

    // Formats the message (cut to 16383 characters) on the caller's stack, then delivers it to
    // every sink under the LogSystem lock. A record with the fatal flag raises fatalError instead.
    static void print(const LogRecord& record, const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Delivers a record whose text is already made; same locking and fatal-flag rule as print.
    static void dispatch(const LogRecord& record);
    // Calls flush on every sink, newest first, under the LogSystem lock.
    static void flush();

    static void addSink(LogEventBase& sink);
    static void removeSink(LogEventBase& sink);

    static CriticalSection& lock();
};

namespace log_detail {

// Function names as the source writes them, derived at compile time from __PRETTY_FUNCTION__:
// "bool HttpConnection::query(const char*, int) const" becomes "HttpConnection::query"; a call
// inside a lambda or local class shows the enclosing function.
template <size_t N>
struct FunctionName {
    char text[N]{};
};

constexpr bool startsWith(const char* s, size_t len, size_t pos, const char* prefix) {
    size_t i = 0;
    for (; prefix[i] != '\0'; ++i) {
        if (pos + i >= len || s[pos + i] != prefix[i])
            return false;
    }
    return true;
}

template <size_t N>
constexpr FunctionName<N> makeFunctionName(const char (&pretty)[N]) {
    size_t len = 0;
    while (len < N && pretty[len] != '\0')
        ++len;
    // A local function (lambda, local class member) is written "outer(args)::...": keep "outer(args)".
    int depth = 0;
    for (size_t i = 0; i < len; ++i) {
        if (startsWith(pretty, len, i, "(anonymous namespace)")) {
            i += sizeof("(anonymous namespace)") - 2;
            continue;
        }
        const char c = pretty[i];
        if (c == '(' || c == '<' || c == '[')
            ++depth;
        if (c == ')' || c == '>' || c == ']')
            --depth;
        if (c == ')' && depth == 0 && i + 2 < len && pretty[i + 1] == ':' && pretty[i + 2] == ':') {
            len = i + 1;
            break;
        }
    }
    // Drop a trailing template-argument note: " [with T = ...]" or " [T = ...]".
    for (size_t i = 0; len > 0 && pretty[len - 1] == ']' && i + 1 < len; ++i) {
        if (startsWith(pretty, len, i, " [")) {
            len = i;
            break;
        }
    }
    // The parameter list: the last ')' and its matching '('.
    size_t end = len;
    size_t close = len;
    while (close > 0 && pretty[close - 1] != ')')
        --close;
    if (close > 0) {
        size_t i = close - 1;
        int parens = 0;
        for (;;) {
            if (pretty[i] == ')')
                ++parens;
            if (pretty[i] == '(')
                --parens;
            if (parens == 0 || i == 0)
                break;
            --i;
        }
        if (parens == 0)
            end = i;
    }
    // The name runs back to the first blank outside brackets (the return type ends there).
    size_t begin = end;
    int nest = 0;
    while (begin > 0) {
        const char c = pretty[begin - 1];
        if (c == ')' || c == '>')
            ++nest;
        if ((c == '(' || c == '<') && nest > 0)
            --nest;
        if (c == ' ' && nest == 0)
            break;
        --begin;
    }
    // Pointer or reference return types print next to the name in some compilers.
    while (begin < end && (pretty[begin] == '*' || pretty[begin] == '&'))
        ++begin;
    // Namespaces are not part of the source name: ours are lower case ("launcher::initLog"
    // shows "initLog"), classes upper case ("HttpConnection::query" stays).
    for (bool stripped = true; stripped;) {
        stripped = false;
        for (const char* prefix : {"{anonymous}::", "(anonymous namespace)::"}) {
            if (startsWith(pretty, end, begin, prefix)) {
                size_t n = 0;
                while (prefix[n] != '\0')
                    ++n;
                begin += n;
                stripped = true;
            }
        }
        if (begin < end && pretty[begin] >= 'a' && pretty[begin] <= 'z') {
            size_t i = begin;
            while (i < end &&
                   ((pretty[i] >= 'a' && pretty[i] <= 'z') || (pretty[i] >= 'A' && pretty[i] <= 'Z') ||
                    (pretty[i] >= '0' && pretty[i] <= '9') || pretty[i] == '_'))
                ++i;
            if (startsWith(pretty, end, i, "::")) {
                begin = i + 2;
                stripped = true;
            }
        }
    }
    FunctionName<N> out{};
    size_t o = 0;
    for (size_t i = begin; i < end && o + 1 < N; ++i)
        out.text[o++] = pretty[i];
    out.text[o] = '\0';
    return out;
}

}  // namespace log_detail

#define VELMORA_LOG_FUNCTION_NAME __PRETTY_FUNCTION__

#define LOG(levelWord, ...)                                                                       \
    do {                                                                                          \
        if (::LogSystem::wouldLog(static_cast<uint32_t>(levelWord))) {                            \
            static constexpr auto velmoraLogFunction_ =                                           \
                ::log_detail::makeFunctionName(VELMORA_LOG_FUNCTION_NAME);                        \
            const ::LogRecord velmoraLogRecord_{__FILE__, __LINE__, velmoraLogFunction_.text, "", \
                                                static_cast<uint32_t>(levelWord)};                \
            ::LogSystem::print(velmoraLogRecord_, __VA_ARGS__);                                   \
        }                                                                                         \
    } while (0)
