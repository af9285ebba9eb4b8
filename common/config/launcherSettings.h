#pragma once
// The launcher's process-wide settings record and its file "roreravuru.ini".
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "config/settingsReader.h"

// A 32-bit field that worker threads read while the main thread may change it: relaxed atomic
// loads and stores, copyable like the plain integer it stands for.
class SharedInt32 {
public:
    constexpr SharedInt32(int32_t value = 0) : value_(value) {}
    SharedInt32(const SharedInt32& other) : value_(other.load()) {}
    SharedInt32& operator=(const SharedInt32& other) {
        store(other.load());
        return *this;
    }
    SharedInt32& operator=(int32_t value) {
        store(value);
        return *this;
    }
    operator int32_t() const { return load(); }
    [[nodiscard]] int32_t load() const { return value_.load(std::memory_order_relaxed); }
    void store(int32_t value) { value_.store(value, std::memory_order_relaxed); }

private:
    std::atomic<int32_t> value_;
};

inline constexpr std::string_view kSettingsFileName = "roreravuru.ini";

struct LauncherSettings {
    // Stored in "roreravuru.ini".
    SharedInt32 downloadLimit{0};  // KiB/s, 0 = no limit
    SharedInt32 uploadLimit{0};    // KiB/s, 0 = no limit
    SharedInt32 remainSeeding{1};  // keep seeding while the game runs
    SharedInt32 connectionsLimit{200};
    SharedInt32 autoRestartDownloadingHard{0};
    SharedInt32 firewall{1};  // ask before setting firewall rules
    SharedInt32 sendLog{0};   // report consent: 0 ask, 1 send automatically, 2 never

    // Client display choices (settings dialog, client start); not stored in the file.
    int32_t fullscreen = 0;
    bool screenChanged = false;
    int32_t fullscreenWidth = 0;
    int32_t fullscreenHeight = 0;
    bool fullscreenSizeChosen = false;
    int32_t graphicsPreset = 0;  // 0 none, 1 minimal, 2 standard
    int32_t windowX = 100;
    int32_t windowY = 100;
    int32_t windowWidth = 700;
    int32_t windowHeight = 400;
    int32_t region = 0;  // 0 automatic, 1 Europe, 2 USA
    bool regionSelectable = false;

    // Cleared by "/noerror" or by the server; not stored in the file.
    bool showErrorDialogs = true;
};

// The process-wide record.
LauncherSettings& launcherSettings();

// Sets the stored fields from a parsed text: each from its top-level key, or its default when
// the key is absent or has no value. A negative sendLog leaves it at 0. A connectionsLimit that
// is not positive discards the text: every stored field takes its default.
void applySettings(LauncherSettings& settings, const SettingsDocument& document);

// The file's text for the stored fields that differ from their defaults; empty when none do.
[[nodiscard]] std::string formatSettings(const LauncherSettings& settings);

// Reads the file (missing or unreadable = empty text) into the stored fields.
void loadSettings(LauncherSettings& settings, const std::filesystem::path& file);

// Writes the file, replacing it as one step, or deletes it when every stored field is at its
// default. False when the file could not be written or deleted; the values stay in memory.
[[nodiscard]] bool saveSettings(const LauncherSettings& settings, const std::filesystem::path& file);

// The settings number of a value text: its leading decimal number, truncated toward zero and
// held to the 32-bit range; 0 when it does not begin with a number.
[[nodiscard]] int32_t settingsNumber(std::string_view text);
