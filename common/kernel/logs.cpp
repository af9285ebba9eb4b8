#include "kernel/logs.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "kernel/fatalError.h"

namespace {

// Constant-initialised: ready before any static sink registers itself.
constinit CriticalSection gLogLock{1000};
constinit LogEventBase* gSinks = nullptr;

// Wide-string arguments (%ls) become UTF-8 whatever the program's locale is; in the default
// "C" locale the C library refuses every character beyond ASCII.
locale_t utf8Locale() {
    static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

}  // namespace

CriticalSection& LogSystem::lock() {
    return gLogLock;
}

LogEventBase::~LogEventBase() {
    if (registered_)
        LogSystem::removeSink(*this);
}

void LogSystem::addSink(LogEventBase& sink) {
    CriticalSectionGuard guard(gLogLock);
    if (sink.registered_)
        return;
    sink.next_ = gSinks;
    gSinks = &sink;
    sink.registered_ = true;
}

void LogSystem::removeSink(LogEventBase& sink) {
    CriticalSectionGuard guard(gLogLock);
    for (LogEventBase** link = &gSinks; *link != nullptr; link = &(*link)->next_) {
        if (*link == &sink) {
            *link = sink.next_;
            break;
        }
    }
    sink.next_ = nullptr;
    sink.registered_ = false;
}

void LogSystem::print(const LogRecord& record, const char* format, ...) {
    char message[kMessageBufferSize];
    constexpr locale_t kNoLocale = static_cast<locale_t>(0);
    const locale_t utf8 = utf8Locale();
    const locale_t previous = utf8 != kNoLocale ? ::uselocale(utf8) : kNoLocale;
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (previous != kNoLocale)
        ::uselocale(previous);
    if (written < 0) {
        // An argument the C library cannot convert (a wide character outside the locale): keep the
        // format text so the event is not lost.
        std::snprintf(message, sizeof message, "%s", format);
    }
    LogRecord copy = record;
    copy.text = message;
    dispatch(copy);
}

void LogSystem::dispatch(const LogRecord& record) {
    CriticalSectionGuard guard(gLogLock);
    if ((record.level & kLogFatalFlag) != 0) {
        guard.release();
        fatalError(record.sourceFile, record.text, __LINE__, 0, 0);
    }
    for (LogEventBase* sink = gSinks; sink != nullptr; sink = sink->next_)
        sink->onRecord(record);
}

void LogSystem::flush() {
    CriticalSectionGuard guard(gLogLock);
    for (LogEventBase* sink = gSinks; sink != nullptr; sink = sink->next_)
        sink->flush();
}
