#pragma once
// The browser module: the panes' code with Qt WebEngine, embedded in the program as a resource
// and loaded the first time panes are made. Written to the cache folder under a name made from
// its digest, so a launcher and the module it carries always match.
#include "launcher/qt/browserPaneRequest.h"

#include "config/resourceTable.h"

#include <filesystem>

namespace App {

inline constexpr ResourceId kBrowserModuleResource = 150;

// The module's entry point, or null (logged) when the program carries no module or it cannot be
// loaded; the launcher then runs without panes.
[[nodiscard]] CreateBrowserPane loadBrowserModule(const std::filesystem::path& cacheFolder);

}  // namespace App
