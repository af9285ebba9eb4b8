#pragma once
// The game client's own configuration file "config.txt": the launcher only reads it, for the
// screen mode, the full-screen size and the window's place and size that the settings dialog
// starts from.
#include <filesystem>
#include <string_view>

struct LauncherSettings;

inline constexpr std::string_view kClientConfigFileName = "config.txt";

// The longest key and value token an entry may have; a longer one ends the reading.
inline constexpr size_t kClientConfigKeyRoom = 19;
inline constexpr size_t kClientConfigValueRoom = 99;

// Fills the client display fields from the entries of `text` ("key = value", blank-separated
// tokens): fullscreenSize, windowPos and windowSize as "{ A B }" with integers in C's forms
// (decimal, 0x hexadecimal, leading 0 octal), fullscreen set by the exact word "true"; every
// other key's value is one word and skipped. A malformed pair or an over-long token ends the
// reading; what was read before it stays.
void parseClientConfig(std::string_view text, LauncherSettings& settings);

// The same from the file; false (and nothing changed) when it cannot be read.
bool readClientConfig(const std::filesystem::path& file, LauncherSettings& settings);
