#include "kernel/logFile.h"

#include <cstdio>
#include <cstring>

#include "kernel/buildRevision.h"
#include "kernel/fatalError.h"
#include "platform/files.h"

namespace {

// A blank separates two pieces unless the text so far is empty or ends in one of these.
bool needsBlankAfter(const std::string& text) {
    if (text.empty())
        return false;
    return std::strchr("\n\r \"#(+-/:<=>[\\", text.back()) == nullptr;
}

void appendPiece(std::string& text, std::string_view piece) {
    if (needsBlankAfter(text))
        text += ' ';
    text += piece;
}

LogFile gLogFile;

}  // namespace

std::string LogFileBase::makeHeader(int revision, uint32_t part) {
    std::string header;
    appendPiece(header, "REVISION: ");
    appendPiece(header, std::to_string(revision));
    appendPiece(header, " Part: ");
    appendPiece(header, std::to_string(part));
    header += "\r\n";
    if (header.size() > kMaxHeader)
        header.resize(kMaxHeader);
    return header;
}

std::string LogFileBase::composeName(const std::string& baseName) {
    const LocalTime now = localTimeNow();
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%04i%02i%02i%02i%02i%02i", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
    std::string name = stamp + baseName;
    if (name.size() > kMaxComposedName)
        name.resize(kMaxComposedName);
    return name;
}

LogFile& LogFile::instance() {
    return gLogFile;
}

LogFile::LogFile() {
    LogSystem::addSink(*this);
    reopen();
}

LogFile::~LogFile() {
    // Unlink first, so no thread can deliver a record to a half-destroyed sink.
    LogSystem::removeSink(*this);
    CriticalSectionGuard guard(lock_);
    closeFile();
}

void LogFile::setBaseName(std::string baseName) {
    CriticalSectionGuard guard(lock_);
    baseName_ = std::move(baseName);
}

void LogFile::setTimeStampedName(bool timeStamped) {
    CriticalSectionGuard guard(lock_);
    timeStampedName_ = timeStamped;
}

void LogFile::setTimeOnly(bool timeOnly) {
    CriticalSectionGuard guard(lock_);
    formatter_.setTimeOnly(timeOnly);
}

void LogFile::resetCachedTime() {
    CriticalSectionGuard guard(lock_);
    formatter_.resetCachedTime();
}

bool LogFile::moveTo(const std::string& path) {
    CriticalSectionGuard guard(lock_);
    if (!file_.isOpen())
        return false;
    // Across file systems a move is a copy: the old handle would go on writing into the
    // deleted source, so the file is closed over the move and opened again at its end.
    file_.close();
    const bool moved = platform::moveFile(currentName_, path, true).ok();
    if (moved) {
        currentName_ = path;
        if (!timeStampedName_)
            baseName_ = path;
    }
    auto reopened = platform::PlainFile::openForAppending(currentName_);
    if (reopened) {
        file_ = std::move(*reopened);
    } else {
        mode_ = kClosed;
    }
    return moved && file_.isOpen();
}

std::string LogFile::currentName() {
    CriticalSectionGuard guard(lock_);
    return currentName_;
}

bool LogFile::isOpen() {
    CriticalSectionGuard guard(lock_);
    return file_.isOpen();
}

void LogFile::closeFile() {
    file_.close();
    mode_ = kClosed;
}

bool LogFile::openFile(std::string_view header) {
    // Created afresh, replacing an earlier file; other processes may read and write it meanwhile.
    auto created = platform::PlainFile::create(currentName_);
    if (!created) {
        openError_ = created.error();
        return false;
    }
    file_ = std::move(*created);
    mode_ = kWritten;
    (void)file_.writeOnce(header);
    return true;
}

LogFile::ReopenResult LogFile::reopenLocked(int& error) {
    closeFile();
    currentName_ = timeStampedName_ ? composeName(baseName_) : baseName_;
    const uint32_t part = partCounter_++;
    if (!openFile(makeHeader(kBuildRevision, part))) {
        error = openError_;
        return ReopenResult::kFailed;
    }
    return ReopenResult::kOpened;
}

bool LogFile::tryReopen() {
    CriticalSectionGuard guard(lock_);
    if (baseName_.empty())
        return false;
    int error = 0;
    return reopenLocked(error) == ReopenResult::kOpened;
}

void LogFile::reopen() {
    CriticalSectionGuard guard(lock_);
    if (baseName_.empty())
        return;
    int error = 0;
    if (reopenLocked(error) == ReopenResult::kFailed) {
        guard.release();
        fatalError(__FILE__, "", __LINE__, static_cast<uint32_t>(error), 0);
    }
}

void LogFile::onRecord(const LogRecord& record) {
    CriticalSectionGuard guard(lock_);
    if (!file_.isOpen())
        return;
    const std::string_view line = formatter_.format(record);
    // One write per line: the file is complete up to the last line if the process dies. A failed
    // write is ignored; the next line tries again.
    (void)file_.writeOnce(line);
}

void LogFile::flush() {
    CriticalSectionGuard guard(lock_);
    if (file_.isOpen())
        (void)file_.flush();
}
