#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "archive/byteReader.h"
#include "archive/deltaHeader.h"
#include "archive/fileDelta.h"
#include "fuzzSource.h"

// First byte even: the rest is a whole delta file. Odd: 4 bytes of target size (at most 1 MiB)
// and a VCDIFF stream, wrapped into a valid header for the fixed source.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> source = fuzzSourceContent();
    if (size == 0)
        return 0;
    const std::span<const uint8_t> rest(data + 1, size - 1);
    std::vector<uint8_t> delta, out;
    if (data[0] & 1) {
        if (rest.size() < 4)
            return 0;
        DeltaHeader header;
        header.type = DeltaType::file;
        header.payloadKind = 2;
        header.sourceIdentity = md5Of(source);
        header.targetSize = ByteReader::load32(rest.data()) & 0xFFFFF;
        if (!packDelta(header, rest.subspan(4), 1, delta))
            return 0;
    } else {
        delta.assign(rest.begin(), rest.end());
    }
    (void)applyFileDelta(delta, source, out);
    return 0;
}
