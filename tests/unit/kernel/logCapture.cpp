/*
 * Stores and hands out the captured records, both under the sink's mutex.
 */
#include "unit/kernel/logCapture.h"

void LogCapture::onRecord(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back({record.function, record.text, record.level});
}

std::vector<CapturedRecord> LogCapture::records() {
    std::lock_guard lock(mutex_);
    return records_;
}
