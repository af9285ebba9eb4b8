/*
 * Pins down the text form of a signature file from both sides. One test writes a filled
 * SignatureFile and reads it back, the other runs a table of texts through the parser. The table
 * starts from one well-formed body and departs from it in the order, length, digits or number of
 * its lines.
 */
#include "signature/signatureFile.h"

#include <gtest/gtest.h>

#include <string>

using namespace signature;

namespace {

// Two hex digits make a byte: 64 digits are a 32-byte key and 128 digits a 64-byte signature.
const std::string keyHex(64, 'a');
const std::string signatureHex(128, '0');

// Throws the parsed fields away, so the table tests acceptance only; the values are compared in
// the round trip.
bool parses(const std::string& text) {
    SignatureFile file;
    return parseSignatureFile(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                              file);
}

}  // namespace

TEST(SignatureFile, WrittenFormReadsBackTheSame) {
    SignatureFile file;
    file.key.bytes.fill(0xAB);
    // The product wraps at 256, so index 37 gives 259 and is stored as 3. No two of the 64 bytes
    // are equal, so a swapped or shifted byte shows in the comparison.
    for (std::size_t i = 0; i < file.signature.size(); ++i)
        file.signature[i] = static_cast<std::uint8_t>(i * 7);
    const std::string text = signatureFileText(file);
    SignatureFile back;
    ASSERT_TRUE(
        parseSignatureFile(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), back));
    EXPECT_EQ(back, file);
}

TEST(SignatureFile, AcceptsOnlyTheThreeLines) {
    // Has no line end of its own, so that a row can add none, one or two. One is optional, a
    // second is refused as an extra line.
    const std::string body = "velmora-signature ed25519\nkey " + keyHex + "\nsignature " + signatureHex;
    struct Case {
        const char* what;
        std::string text;
        bool accepted;
    };
    const Case cases[] = {
        {"with its last line end", body + "\n", true},
        {"without its last line end", body, true},
        {"with CR LF line ends",
         "velmora-signature ed25519\r\nkey " + keyHex + "\r\nsignature " + signatureHex + "\r\n", true},
        {"upper-case digits",
         "velmora-signature ed25519\nkey " + std::string(64, 'F') + "\nsignature " + signatureHex, true},
        {"empty", "", false},
        {"another algorithm", "velmora-signature rsa\nkey " + keyHex + "\nsignature " + signatureHex, false},
        {"a short key", "velmora-signature ed25519\nkey " + keyHex.substr(2) + "\nsignature " + signatureHex,
         false},
        {"a long signature",
         "velmora-signature ed25519\nkey " + keyHex + "\nsignature " + signatureHex + "00", false},
        {"a non-hex digit",
         "velmora-signature ed25519\nkey " + std::string(63, 'a') + "g\nsignature " + signatureHex, false},
        {"lines swapped", "velmora-signature ed25519\nsignature " + signatureHex + "\nkey " + keyHex, false},
        {"a fourth line", body + "\nextra\n", false},
        {"an empty line after", body + "\n\n", false},
        {"an HTML error page", "<html><body>404 Not Found</body></html>", false},
        {"larger than a signature file can be", body + "\n" + std::string(600, ' '), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parses(c.text), c.accepted) << c.what;
}
