/*
 * Composes a desktop entry as text and stores it as an executable file. Values pass through up to
 * two layers of escaping: the program path is first quoted for Exec and then escaped as a string,
 * while the name and the folder need the string escapes alone. writeDesktopEntry joins the text
 * and the file name and stops at the first step that fails.
 */
#include "launcher/app/desktopEntry.h"

#include "kernel/logs.h"

namespace launcher {

namespace {

// The escapes of a string value: backslash and the control characters.
std::string escapeString(std::string_view value) {
    std::string out;
    for (const char c : value) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// One quoted Exec argument: inside the quotes '"', '`', '$' and '\' take a backslash, and '%'
// is doubled because Exec gives it a meaning of its own. The string escapes apply on top.
std::string quotedExecArgument(std::string_view argument) {
    // The order of the layers matters, because a reader undoes the string escapes first and the
    // quoting second. A '$' becomes \$ here and \\$ after escapeString; a single backslash becomes
    // two here and four in the file. A '%' is doubled and has no backslash added.
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return escapeString(quoted);
}

}  // namespace

std::string desktopEntryText(std::string_view name, const platform::Path& program,
                             const platform::Path& folder) {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=" +
           escapeString(name) +
           "\n"
           "Exec=" +
           quotedExecArgument(program.string()) +
           "\n"
           "Path=" +
           escapeString(folder.string()) +
           "\n"
           "Terminal=false\n"
           "Categories=Game;\n";
}

std::string desktopEntryFileName(std::string_view name) {
    std::string file(name);
    // Replacing separators keeps the entry directly inside the target folder: "A/B" gives
    // "A-B.desktop" and not a file B.desktop in a folder A.
    for (char& c : file) {
        if (c == '/' || c == '\\')
            c = '-';
    }
    return file + ".desktop";
}

bool writeDesktopEntry(const platform::Path& folder, std::string_view name, const platform::Path& program) {
    const platform::Path entry = folder / desktopEntryFileName(name);
    // One status runs through all three steps and each runs only if the one before succeeded, so
    // the log below reports the first failure. If makeExecutable fails, the written file stays
    // behind.
    platform::Status status = platform::createDirectories(folder);
    if (status)
        status = platform::writeWholeFile(entry, desktopEntryText(name, program, program.parent_path()));
    if (status)
        status = platform::makeExecutable(entry);
    if (!status) {
        LOG(LL_ERROR, "Cannot write the shortcut %s: %s", entry.string().c_str(),
            platform::errorText(status).c_str());
        return false;
    }
    LOG(LL_EMERGENCE, "Shortcut created: %s", entry.string().c_str());
    return true;
}

}  // namespace launcher
