// Arbitrary bytes as a server's answer: the head reader must end, stay within its budget and
// give one of its results.

#include "http/httpResponseHead.h"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    launcher::MemoryByteSource source(bytes);
    launcher::ResponseHead head;
    const std::int32_t result = launcher::readResponseHead(source, head);
    if (result < launcher::httpResult::notModified || source.consumed() > launcher::maxResponseHeadBytes) {
        std::abort();
    }
    if (result > 0 && head.contentLength != result) {
        std::abort();
    }
    return 0;
}
