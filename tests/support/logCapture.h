#pragma once
// Collects the log lines written while it lives, for tests that check what was logged.
//
//   testsupport::LogCapture log;
//   ... run the code ...
//   EXPECT_TRUE(log.contains("Checksums are not equal zozuzured.exe"));

#include "kernel/logs.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogCapture final : public LogEventBase {
public:
    struct Line {
        unsigned level;
        std::string function;
        std::string text;
    };

    // Raises the threshold to `threshold` for its lifetime so that every wanted line passes.
    explicit LogCapture(uint32_t threshold = LL_TRACE) : previous_(LogSystem::threshold.load()) {
        LogSystem::threshold = threshold;
        LogSystem::addSink(*this);
    }
    // Leaves the threshold alone, for tests of the threshold itself (see ThresholdGuard).
    struct KeepThreshold {};
    static constexpr KeepThreshold keepThreshold{};
    explicit LogCapture(KeepThreshold) : previous_(LogSystem::threshold.load()) { LogSystem::addSink(*this); }
    ~LogCapture() override {
        LogSystem::removeSink(*this);
        LogSystem::threshold = previous_;
    }

    void onRecord(const LogRecord& record) override {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back({record.level & kLogLevelMask, record.function, record.text});
    }

    [[nodiscard]] std::vector<Line> lines() const {
        std::lock_guard<std::mutex> guard(lock_);
        return lines_;
    }
    // True when some line's text contains `fragment`.
    [[nodiscard]] bool contains(const std::string& fragment) const {
        std::lock_guard<std::mutex> guard(lock_);
        return std::any_of(lines_.begin(), lines_.end(),
                           [&](const Line& line) { return line.text.find(fragment) != std::string::npos; });
    }

private:
    uint32_t previous_;
    mutable std::mutex lock_;
    std::vector<Line> lines_;
};

// Sets the log's threshold and group mask for its lifetime.
class ThresholdGuard {
public:
    explicit ThresholdGuard(uint32_t threshold, uint32_t groupMask = 0)
        : threshold_(LogSystem::threshold.load()), groupMask_(LogSystem::groupMask.load()) {
        LogSystem::threshold = threshold;
        LogSystem::groupMask = groupMask;
    }
    ~ThresholdGuard() {
        LogSystem::threshold = threshold_;
        LogSystem::groupMask = groupMask_;
    }
    ThresholdGuard(const ThresholdGuard&) = delete;
    ThresholdGuard& operator=(const ThresholdGuard&) = delete;

private:
    uint32_t threshold_;
    uint32_t groupMask_;
};

}  // namespace testsupport
