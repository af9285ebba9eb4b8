/*
 * Builds the start addresses of the news and patch-notes panes by joining a base with two
 * configured values, so the base has to be complete, with scheme and closing slash, before they
 * are appended.
 */
#include "launcher/app/browserStart.h"

#include <filesystem>

#include "config/textEncoding.h"

namespace launcher {

std::optional<BrowserPaneStart> browserPaneStart(const LaunchArguments& arguments, const ConfigTable& config,
                                                 const platform::Path& currentFolder) {
    if (arguments.has(switches::noWb) || arguments.has(switches::nowb))
        return std::nullopt;
    BrowserPaneStart start;
    if (arguments.has(switches::localHtmFiles)) {
        // The folder as it is: Linux file names are case-sensitive, so it is not lower-cased.
        start.base = "file://" + std::filesystem::absolute(currentFolder).generic_string();
        // The root folder "/" already ends in a slash; for others, a page name would otherwise run
        // into the folder's name.
        if (!start.base.ends_with('/'))
            start.base += '/';
    } else {
        start.base = readBaseAddresses(config).update;
        if (start.base.find("://") == std::string::npos)
            start.base = "http://" + start.base;
    }
    start.newsUrl = start.base + utf16ToUtf8(lookup(config, configKeys::newsUrl));
    start.patchNotesUrl = start.base + utf16ToUtf8(lookup(config, configKeys::patchnotesUrl));
    return start;
}

std::string navigationSuffix(std::int64_t unixSeconds) {
    // From 2147483648 on the number turns negative: that second gives "?-2147483648".
    return "?" + std::to_string(static_cast<std::int32_t>(static_cast<std::uint32_t>(unixSeconds)));
}

}  // namespace launcher
