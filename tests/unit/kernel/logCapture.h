/*
 * Lets a test see what the log emits and change its filters for a while. Both classes work by
 * scope: the constructor changes the global log state and the destructor undoes it.
 */
#pragma once
// A sink that keeps what it receives, and a guard that restores the log's threshold and mask.
#include <mutex>
#include <string>
#include <vector>

#include "kernel/logs.h"

struct CapturedRecord {
    std::string function;
    std::string text;
    uint32_t level = 0;
};

class LogCapture : public LogEventBase {
public:
    LogCapture() { LogSystem::addSink(*this); }
    ~LogCapture() override { LogSystem::removeSink(*this); }
    void onRecord(const LogRecord& record) override;
    // Returns a copy, so the caller can go through it while other threads still log.
    std::vector<CapturedRecord> records();

private:
    std::mutex mutex_;
    std::vector<CapturedRecord> records_;
};

class ThresholdGuard {
public:
    // The old values are saved before the body overwrites them. Guards have to end in reverse
    // order, or an outdated value is put back.
    explicit ThresholdGuard(uint32_t threshold, uint32_t groupMask = 0)
        : threshold_(LogSystem::threshold.load()), groupMask_(LogSystem::groupMask.load()) {
        LogSystem::threshold = threshold;
        LogSystem::groupMask = groupMask;
    }
    ~ThresholdGuard() {
        LogSystem::threshold = threshold_;
        LogSystem::groupMask = groupMask_;
    }

private:
    uint32_t threshold_;
    uint32_t groupMask_;
};
