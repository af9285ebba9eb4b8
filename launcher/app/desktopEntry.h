#pragma once
// The shortcut of a new installation: a freedesktop desktop entry that starts the launcher from
// its installation folder, for the desktop and the applications menu.

#include <string>
#include <string_view>

#include "platform/files.h"

namespace launcher {

// The entry's text: an application named `name` whose Exec line starts `program` (quoted and
// escaped by the entry format's rules) in `folder`.
[[nodiscard]] std::string desktopEntryText(std::string_view name, const platform::Path& program,
                                           const platform::Path& folder);

// The entry's file name for a shortcut named `name`: "NAME.desktop" with any path separator
// replaced by '-'.
[[nodiscard]] std::string desktopEntryFileName(std::string_view name);

// Writes the entry into `folder` (created when missing) and makes it executable, which desktops
// ask of a launcher on the desktop. False after a failure, which is logged.
[[nodiscard]] bool writeDesktopEntry(const platform::Path& folder, std::string_view name,
                                     const platform::Path& program);

}  // namespace launcher
