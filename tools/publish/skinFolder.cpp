/*
 * Turns a folder of replacement pictures into a list of resources, accepting the folder only as a
 * whole. The sorted paths are taken one by one: the name gives the resource ID, the bytes are
 * loaded, and for a PNG picture the size in its header is compared with that of the skin picture
 * it replaces. The first file that fails ends the run with its path in the message, and the
 * caller's list stays as it was.
 */
#include "publish/skinFolder.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "config/skinResources.h"

namespace publish {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores numbers high byte first, so 00 00 01 2C gives 1 * 256 + 44 = 300. Shifting keeps the
// result independent of the host's byte order.
uint32_t bigEndian32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}

// Width and height from the header chunk, which a PNG file must begin with.
bool pngSize(const std::vector<uint8_t>& file, uint32_t& width, uint32_t& height) {
    // 24 bytes cover the 8-byte signature, the chunk's length and type (4 each), and width and
    // height (4 each), so the reads at 16 and 20 stay in bounds.
    if (file.size() < 24 || std::memcmp(file.data(), kPngSignature, 8) != 0 ||
        std::memcmp(file.data() + 12, "IHDR", 4) != 0)
        return false;
    width = bigEndian32(file.data() + 16);
    height = bigEndian32(file.data() + 20);
    return true;
}

bool readWhole(const std::filesystem::path& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The resource a file name stands for, 0 when none.
ResourceId resourceFor(const std::string& name) {
    if (name == std::to_string(kWindowIconResource) + ".ico")
        return kWindowIconResource;
    // At most 12 characters leave 8 digits before ".png", so std::stoul below cannot overflow.
    if (!name.ends_with(".png") || name.size() > 12)
        return 0;
    const std::string stem = name.substr(0, name.size() - 4);
    if (stem.empty() || !std::all_of(stem.begin(), stem.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    const auto picture = findSkinPicture(static_cast<ResourceId>(std::stoul(stem)));
    return picture ? picture->id : 0;
}

}  // namespace

bool readSkinFolder(const std::filesystem::path& folder, std::vector<Resource>& resources,
                    std::string& error) {
    std::error_code code;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder, code)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    if (code) {
        error = "cannot read the skin folder " + folder.string();
        return false;
    }
    // Directory order is unspecified; sorting makes the first reported file and the order of the
    // resources repeatable.
    std::sort(files.begin(), files.end());
    std::vector<Resource> read;
    for (const auto& path : files) {
        const ResourceId id = resourceFor(path.filename().string());
        if (id == 0) {
            error = path.string() + " is not a skin picture (ID.png with the number of a skin picture, or " +
                    std::to_string(kWindowIconResource) + ".ico)";
            return false;
        }
        Resource resource{id, {}};
        if (!readWhole(path, resource.data)) {
            error = "cannot read " + path.string();
            return false;
        }
        // The icon is taken as it is, without a check of format or size.
        if (id != kWindowIconResource) {
            // resourceFor got this ID from findSkinPicture, so the lookup succeeds again and may
            // be dereferenced.
            const SkinPicture expected = *findSkinPicture(id);
            uint32_t width = 0;
            uint32_t height = 0;
            if (!pngSize(resource.data, width, height)) {
                error = path.string() + " is not a PNG picture";
                return false;
            }
            if (width != static_cast<uint32_t>(expected.width) ||
                height != static_cast<uint32_t>(expected.height)) {
                error = path.string() + " is " + std::to_string(width) + " x " + std::to_string(height) +
                        " pixels; the launcher's window needs " + std::to_string(expected.width) + " x " +
                        std::to_string(expected.height);
                return false;
            }
        }
        read.push_back(std::move(resource));
    }
    resources = std::move(read);
    return true;
}

}  // namespace publish
