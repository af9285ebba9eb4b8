#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "archive/tableOfContents.h"

// Input: a whole ".toc" file when it starts with a container header, else a bare image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TocImage image;
    const std::span<const uint8_t> bytes(data, size);
    const bool ok = size >= 20 && bytes[16] == 'K'
                        ? image.load(bytes)
                        : image.parse(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    if (ok) {
        for (const TocEntryRecord& entry : image.entries())
            (void)image.find(std::string(entry.name));
        (void)image.find("absent");
        if (!image.records().empty())
            image.setLastWriteTime(0, platform::FileTime(1));
    }
    return 0;
}
