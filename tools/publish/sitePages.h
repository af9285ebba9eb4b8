#pragma once
// The small web side of a release: "custom/all.html", the news and patch-notes pages, the
// patch-notes background "pictures/bg_up.png" and the two banners (link text and picture of the
// size the launcher's buttons have). A studio replaces any of them with its own files.
#include <filesystem>
#include <optional>
#include <string>

namespace publish {

struct SiteOptions {
    // "/noerror" in custom/all.html turns the update-error window off; empty keeps the tree's page.
    std::optional<bool> noErrorWindow;
    std::string bannerLink = "https://www.velmora.example/";
    std::filesystem::path studioFiles;  // copied over the generated files; empty for none
};

// Writes the generated pages into tree, skipping those already in existingTree (when given):
// a later release keeps what the studio put there.
[[nodiscard]] bool writeSitePages(const std::filesystem::path& tree,
                                  const std::filesystem::path& existingTree, const SiteOptions& options,
                                  std::string& error);

// True for the paths a studio's own site files may take (custom/, pictures/, banners/, the pages).
bool isSitePath(std::string_view path);

}  // namespace publish
