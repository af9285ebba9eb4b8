// Arbitrary bytes as a server's "NAME.sig": the reader must end without reading past the input,
// what it accepts must survive the written form unchanged, and checking it against the key it
// names (any 32 bytes) must simply answer.

#include <cstdlib>
#include <span>

#include "signature/releaseSignature.h"
#include "signature/signatureFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    signature::SignatureFile file;
    if (!signature::parseSignatureFile(input, file))
        return 0;
    const std::string text = signature::signatureFileText(file);
    signature::SignatureFile again;
    if (!signature::parseSignatureFile(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), again) ||
        !(again == file))
        std::abort();
    signature::TrustedKeys keys;
    (void)keys.add(file.key);
    const std::uint8_t content[] = {'V', '1'};
    (void)signature::verifyRelease(keys, "V1", content, input);
    return 0;
}
