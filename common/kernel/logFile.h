#pragma once
// The file sinks: LogFileBase (names, part counter, formatter) and LogFile, the launcher's log,
// which writes each record as one line with one write call.
#include <cstdint>
#include <string>
#include <string_view>

#include "kernel/criticalSection.h"
#include "kernel/logFormatter.h"
#include "kernel/logs.h"
#include "platform/plainFile.h"

class LogFileBase {
public:
    static constexpr size_t kMaxComposedName = 127;
    static constexpr size_t kMaxHeader = 16383;

    LogFileBase() = default;
    LogFileBase(const LogFileBase&) = delete;
    LogFileBase& operator=(const LogFileBase&) = delete;
    virtual ~LogFileBase() = default;

    // File name of the time-stamped mode: "YYYYMMDDhhmmss" of the local time, then the base name,
    // at most 127 characters.
    [[nodiscard]] virtual std::string composeName(const std::string& baseName);
    virtual void closeFile() = 0;
    [[nodiscard]] virtual bool openFile(std::string_view header) = 0;

    // The header of a new file: "REVISION: 19600  Part: <n>\r\n".
    [[nodiscard]] static std::string makeHeader(int revision, uint32_t part);
    // The part number the next reopen writes into its header.
    [[nodiscard]] uint32_t nextPart() const noexcept { return partCounter_; }

protected:
    std::string currentName_;
    CriticalSection lock_{1000};
    LogFormatter formatter_;
    std::string baseName_;
    bool timeStampedName_ = false;
    uint32_t partCounter_ = 0;
};

class LogFile : public LogFileBase, public LogEventBase {
public:
    enum OpenMode : int { kClosed = 0, kWritten = 2 };

    // Registers itself with LogSystem; stays closed until a base name is given and reopen runs.
    LogFile();
    ~LogFile() override;

    // The process's log sink.
    static LogFile& instance();

    // Closes and re-creates the file under the base name, with a header carrying the next part
    // number. Does nothing while the base name is empty. Raises fatalError when the file cannot
    // be created.
    void reopen();
    // The same without fatalError, for callers that must not throw (the crash path).
    [[nodiscard]] bool tryReopen();

    // Moves the log file to `path` (another folder, possibly another file system) and goes on
    // writing there without a new header. False when it could not be moved; it stays where it
    // was, open as before.
    [[nodiscard]] bool moveTo(const std::string& path);

    void setBaseName(std::string baseName);
    void setTimeStampedName(bool timeStamped);
    void setTimeOnly(bool timeOnly);
    void resetCachedTime();

    [[nodiscard]] std::string currentName();
    [[nodiscard]] bool isOpen();

    void onRecord(const LogRecord& record) override;
    void flush() override;
    void closeFile() override;
    [[nodiscard]] bool openFile(std::string_view header) override;

private:
    enum class ReopenResult { kSkipped, kOpened, kFailed };
    ReopenResult reopenLocked(int& error);

    platform::PlainFile file_;
    int openError_ = 0;  // why the last openFile failed
    int mode_ = kClosed;
};
