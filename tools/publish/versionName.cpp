/*
 * Decides whether a version name can be published, giving the reason for the first rule it breaks.
 * checkVersionName tests length and ASCII, then hands over to checkWindowsFileName for the rules
 * of a single path element, and finally applies the narrower rules for URLs, the launcher and
 * names in use. The reason is written only on refusal and reads as the end of a sentence whose
 * subject is the name.
 */
#include "publish/versionName.h"

#include <array>
#include <cctype>

#include "contract/versionName.h"

namespace publish {
namespace {

// The part before the first dot is compared in upper case, so "com1.tar.gz" is matched as "COM1",
// while "COM10" is no match. Without a dot the whole element is taken.
bool isReservedDeviceName(std::string_view element) {
    // "CON", "nul.txt" and the like name devices on Windows whatever the extension.
    std::string base(element.substr(0, element.find('.')));
    for (char& c : base)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    static constexpr std::array<std::string_view, 22> kDevices = {
        "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
        "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};
    for (std::string_view device : kDevices) {
        if (base == device)
            return true;
    }
    return false;
}

// Names the tree already uses below the update base; a version named so would overwrite them.
bool isTreeResourceName(std::string_view name) {
    static constexpr std::array<std::string_view, 9> kTaken = {
        "latest.version", "custom",         "torrents",       "banners",           "pictures",
        "news.php",       "patchnotes.htm", "roreravuru.exe", "roreravuru.exe.md5"};
    for (std::string_view taken : kTaken) {
        if (name == taken)
            return true;
    }
    return false;
}

}  // namespace

bool checkWindowsFileName(std::string_view element, std::string& why) {
    if (element.empty()) {
        why = "is empty";
        return false;
    }
    if (element == "." || element == "..") {
        why = "is \"" + std::string(element) + "\"";
        return false;
    }
    for (const char c : element) {
        // char may be signed; the cast keeps bytes from 0x80 up from looking like control
        // characters, so UTF-8 names pass this function.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            why = "contains a control character";
            return false;
        }
        if (std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) {
            why = std::string("contains '") + c + "', which Windows does not allow in file names";
            return false;
        }
    }
    // back() needs a non-empty element, which the first check ensures.
    if (element.back() == ' ' || element.back() == '.') {
        why = "ends in a blank or a dot, which Windows drops from file names";
        return false;
    }
    if (isReservedDeviceName(element)) {
        why = "is a Windows device name";
        return false;
    }
    return true;
}

bool checkVersionName(std::string_view name, std::string& why) {
    if (name.size() > contract::maxVersionNameLength) {
        why = "is " + std::to_string(name.size()) + " characters long; at most " +
              std::to_string(contract::maxVersionNameLength) + " are allowed";
        return false;
    }
    // This runs before the character check further down, so a non-ASCII name gets a clear reason
    // instead of a message quoting a single byte of a longer character.
    for (const char c : name) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            why = "contains a non-ASCII character";
            return false;
        }
    }
    if (!checkWindowsFileName(name, why))
        return false;
    for (const char c : name) {
        // The launcher puts the name into request lines and URLs unescaped.
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') {
            why = std::string("contains '") + c +
                  "'; version names use letters, digits, '.', '_' and '-' because the launcher sends "
                  "them unescaped in URLs";
            return false;
        }
    }
    // Dots are allowed one by one above, so a name such as "1..2" gets this far and is refused
    // here.
    if (!contract::isSafeVersionName(name)) {
        why = "contains \"..\", which the launcher refuses in version names";
        return false;
    }
    // The suffix is refused for every name, not just the listed one, so "1.0.md5" cannot be
    // published.
    if (isTreeResourceName(name) || name.ends_with(".md5")) {
        why = "is the name of another resource of the update server";
        return false;
    }
    return true;
}

}  // namespace publish
