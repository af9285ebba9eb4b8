/*
 * Fills a tree with the site's pages and pictures. Built-in defaults are written first, each only
 * if existingTree lacks it, and the studio's own files are then copied over them, so a studio file
 * wins over a default. Existence is tested in existingTree while everything is written to tree,
 * which lets the two be different folders.
 */
#include "publish/sitePages.h"
#include "publish/treeFile.h"

#include <fstream>
#include <functional>
#include <system_error>

#include "publish/pngWriter.h"

namespace publish {
namespace fs = std::filesystem;

namespace {

struct Banner {
    const char* name;
    uint32_t width, height;
};
// The launcher refuses a banner picture of any other size.
constexpr Banner kBanners[] = {{"left", 290, 335}, {"news", 520, 165}};

// Blends along the diagonal from the top left corner. Each half of t stays below 128, so t is at
// most 254 and the division by 255 cannot overflow a byte: mixing 90 and 20 at t = 127 gives 55.
Rgb gradient(uint32_t x, uint32_t y, uint32_t width, uint32_t height, Rgb from, Rgb to) {
    const uint32_t t = (x * 128 / width + y * 128 / height);  // 0..255
    auto mix = [t](uint8_t a, uint8_t b) {
        return static_cast<uint8_t>((a * (255 - t) + b * t) / 255);
    };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

const char kAllHtml[] = "<html><body>Velmora</body></html>\n";
const char kNewsPage[] =
    "<html><head><meta charset=\"utf-8\"><title>News</title></head>\n"
    "<body style=\"background:#161616;color:#d8c8a0;font-family:Tahoma;font-size:12px\">\n"
    "<h3>Velmora news</h3><p>The servers are up. Have a good journey.</p>\n</body></html>\n";
const char kPatchNotesPage[] =
    "<html><head><meta charset=\"utf-8\"><title>Patch notes</title><base target=\"_blank\"></head>\n"
    "<body style=\"background:#161616 url(/pictures/bg_up.png) fixed;color:#d8c8a0;"
    "font-family:Tahoma;font-size:12px\">\n<h3>Patch notes</h3><p>See the website for the full "
    "list of changes.</p>\n</body></html>\n";

}  // namespace

// Expects a relative path with forward slashes. The slash in each prefix keeps a name such as
// "customs/x" out.
bool isSitePath(std::string_view path) {
    return path.starts_with("custom/") || path.starts_with("pictures/") || path.starts_with("banners/") ||
           path == "news.php" || path == "patchnotes.htm";
}

bool writeSitePages(const fs::path& tree, const fs::path& existingTree, const SiteOptions& options,
                    std::string& error) {
    std::error_code code;
    // With no existing tree everything is wanted. If the lookup itself fails, exists returns false
    // and the default is written.
    auto wanted = [&](const std::string& path) {
        return existingTree.empty() || !fs::exists(existingTree / path, code);
    };
    // A value that is set rewrites the page even if the tree has one, since true and false need
    // different text. Left unset, an existing page is kept and a missing one is made without the
    // "/noerror" line.
    if (options.noErrorWindow.has_value() || wanted("custom/all.html")) {
        const bool off = options.noErrorWindow.value_or(false);
        const std::string all = off ? "/noerror\n" + std::string(kAllHtml) : kAllHtml;
        if (!writeTextFile(tree / "custom/all.html", all, error))
            return false;
    }
    if (wanted("news.php") && !writeTextFile(tree / "news.php", kNewsPage, error))
        return false;
    if (wanted("patchnotes.htm") && !writeTextFile(tree / "patchnotes.htm", kPatchNotesPage, error))
        return false;
    if (wanted("pictures/bg_up.png")) {
        fs::create_directories(tree / "pictures", code);
        if (!writePng(
                tree / "pictures/bg_up.png", 440, 285,
                [](uint32_t x, uint32_t y) {
                    return gradient(x, y, 440, 285, {40, 30, 20}, {22, 22, 22});
                },
                error))
            return false;
    }
    for (const Banner& banner : kBanners) {
        const std::string base = std::string("banners/") + banner.name;
        if (wanted(base + ".txt") && !writeTextFile(tree / (base + ".txt"), options.bannerLink, error))
            return false;
        if (wanted(base + ".png")) {
            fs::create_directories(tree / "banners", code);
            const uint32_t w = banner.width, h = banner.height;
            if (!writePng(
                    tree / (base + ".png"), w, h,
                    [w, h](uint32_t x, uint32_t y) {
                        return gradient(x, y, w, h, {90, 60, 20}, {20, 40, 70});
                    },
                    error))
                return false;
        }
    }
    // Must come before the listing, because iterating an empty path is an error.
    if (options.studioFiles.empty())
        return true;
    for (fs::recursive_directory_iterator it(options.studioFiles, code), end; !code && it != end;
         it.increment(code)) {
        if (it->is_directory(code))
            continue;
        // Turns a file's location into its place in the tree, with forward slashes on every
        // platform, as isSitePath needs.
        const std::string path = it->path().lexically_relative(options.studioFiles).generic_string();
        if (!isSitePath(path)) {
            error = it->path().string() +
                    ": not a site file (site files go below custom/, pictures/ or banners/, or are "
                    "news.php or patchnotes.htm)";
            return false;
        }
        fs::create_directories((tree / path).parent_path(), code);
        // Overwriting is needed because a default may already have been written to this path
        // above.
        fs::copy_file(it->path(), tree / path, fs::copy_options::overwrite_existing, code);
        if (code) {
            error = it->path().string() + ": cannot copy: " + code.message();
            return false;
        }
    }
    // A failed listing also ends the loop, and only the error code tells it apart from a normal
    // end.
    if (code) {
        error = options.studioFiles.string() + ": cannot list: " + code.message();
        return false;
    }
    return true;
}

}  // namespace publish
