// The resource block reader on any file bytes: no crash, no read past the end.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "config/resourceTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<Resource> resources;
    uint64_t programSize = 0;
    if (parseResourceBlock(std::span<const uint8_t>(data, size), resources, programSize)) {
        if (programSize > size)
            __builtin_trap();
        // What reads is written again and reads back the same.
        std::vector<uint8_t> file(data, data + programSize);
        const std::vector<uint8_t> block = buildResourceBlock(resources);
        file.insert(file.end(), block.begin(), block.end());
        std::vector<Resource> again;
        uint64_t againSize = 0;
        if (!parseResourceBlock(file, again, againSize) || againSize != programSize ||
            again.size() != resources.size()) {
            __builtin_trap();
        }
        for (size_t i = 0; i < again.size(); ++i) {
            if (again[i].id != resources[i].id || again[i].data != resources[i].data)
                __builtin_trap();
        }
    }
    return 0;
}
