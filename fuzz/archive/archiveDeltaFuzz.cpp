#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/archiveDelta.h"
#include "archive/deltaHeader.h"
#include "fuzzSource.h"

// First byte even: the rest is a whole delta file. Odd: the rest is the operation stream, wrapped
// into a valid header for the fixed source so that the operations themselves get exercised.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static StoreBuffer store(32u << 20);
    static std::vector<uint8_t> sourceFile;
    if (sourceFile.empty() && !buildFuzzSourceArchive(store, sourceFile))
        return 0;
    if (size == 0)
        return 0;
    Archive source;
    if (!readArchive(sourceFile, source, true))
        return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    std::vector<uint8_t> delta;
    if (data[0] & 1) {
        DeltaHeader header;
        header.type = DeltaType::archive;
        header.payloadKind = 2;
        header.sourceIdentity = source.header.tocIdentity;
        if (!packDelta(header, rest, 1, delta))
            return 0;
    } else {
        delta.assign(rest.begin(), rest.end());
    }
    BuiltArchive out;
    for (int level : {0, 9}) {
        Archive copy;
        if (!readArchive(sourceFile, copy, true))
            return 0;
        (void)applyArchiveDelta(delta, copy, store, out, level);
    }
    return 0;
}
