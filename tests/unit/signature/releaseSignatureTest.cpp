/*
 * Checks that a release signature ties a name and a content to one key, and that verification
 * tells a missing, malformed, untrusted and mismatching signature apart. The fixture builds new
 * key pairs for each test and trusts `current` alone at the start. The tests sign with
 * signRelease, alter one input and pass the result through the fixture's `verify`, which adds the
 * trusted set. The last test needs no fixture, as it covers just the hex text of a public key.
 */
#include "signature/releaseSignature.h"

#include <gtest/gtest.h>

#include <string>

#include "signature/signatureFile.h"

using namespace signature;

namespace {

// The span borrows the characters of `text`, so it must not outlive that string. A temporary is
// fine as an argument, since it lives until the whole call has ended.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ReleaseSignature : public ::testing::Test {
protected:
    SigningKey current = *SigningKey::generate();
    SigningKey next = *SigningKey::generate();
    SigningKey stranger = *SigningKey::generate();
    TrustedKeys trusted;
    const std::string content = "V2 0123456789abcdef0123456789abcdef";

    // A failed assertion here makes gtest skip the test body, so no test runs with an empty
    // trusted set.
    void SetUp() override { ASSERT_TRUE(trusted.add(current.publicKey())); }

    VerifyResult verify(std::string_view name, const std::string& text, const std::string& signatureFile) {
        return verifyRelease(trusted, name, bytesOf(text), bytesOf(signatureFile));
    }
};

}  // namespace

TEST_F(ReleaseSignature, AcceptsOnlyTheSignedNameAndContentFromATrustedKey) {
    const std::string signed_ = *signRelease(current, "V1", bytesOf(content));
    std::string flipped = signed_;
    // A '0' becomes '1' and anything else becomes '0', so the character is sure to change and is
    // still a hex digit. The file therefore stays readable and the result is a mismatch, not a
    // malformed file.
    flipped[flipped.size() - 2] = flipped[flipped.size() - 2] == '0' ? '1' : '0';

    struct Case {
        const char* what;
        std::string name;
        std::string content;
        std::string signatureFile;
        VerifyResult expected;
    };
    // The first row is the valid release and each later row departs from it in one input. Empty
    // text counts as missing, while text that cannot be parsed counts as malformed.
    const Case cases[] = {
        {"as signed", "V1", content, signed_, VerifyResult::valid},
        {"content changed", "V1", content + " ", signed_, VerifyResult::mismatch},
        {"served under another name", "latest.version", content, signed_, VerifyResult::mismatch},
        {"signature bits changed", "V1", content, flipped, VerifyResult::mismatch},
        {"no signature published", "V1", content, "", VerifyResult::missing},
        {"an error page in its place", "V1", content, "<html>404</html>", VerifyResult::malformed},
        {"signed by another key", "V1", content, *signRelease(stranger, "V1", bytesOf(content)),
         VerifyResult::untrustedKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verify(c.name, c.content, c.signatureFile), c.expected) << c.what;
}

// A stranger who writes a trusted key into the file still needs that key's signature.
TEST_F(ReleaseSignature, TrustedKeyNamedInAStrangersFileIsAMismatch) {
    SignatureFile file;
    const std::string strangers = *signRelease(stranger, "V1", bytesOf(content));
    ASSERT_TRUE(parseSignatureFile(bytesOf(strangers), file));
    // Only the key is replaced and the stranger's signature stays. The lookup of the key then
    // succeeds and the check of the signature has to fail, hence mismatch and not untrustedKey.
    file.key = current.publicKey();
    EXPECT_EQ(verify("V1", content, signatureFileText(file)), VerifyResult::mismatch);
}

// While a studio moves to a new key, launchers hold both and accept either signature.
TEST_F(ReleaseSignature, EitherOfTwoTrustedKeysIsAccepted) {
    ASSERT_TRUE(trusted.add(next.publicKey()));
    // The refused key must not push out either of the other two, which the next two checks prove.
    EXPECT_FALSE(trusted.add(stranger.publicKey()));  // two places only
    EXPECT_EQ(verify("V1", content, *signRelease(current, "V1", bytesOf(content))), VerifyResult::valid);
    EXPECT_EQ(verify("V1", content, *signRelease(next, "V1", bytesOf(content))), VerifyResult::valid);
    EXPECT_EQ(verify("V1", content, *signRelease(stranger, "V1", bytesOf(content))),
              VerifyResult::untrustedKey);
}

TEST(PublicKeyText, ReadsTheWrittenFormWithItsLineEnd) {
    const PublicKey key = SigningKey::generate()->publicKey();
    EXPECT_EQ(PublicKey::fromHex(" " + key.toHex() + "\r\n"), key);
    // One digit less leaves 63 and one byte more makes 66; neither is padded or cut to 64.
    EXPECT_FALSE(PublicKey::fromHex(key.toHex().substr(1)));
    EXPECT_FALSE(PublicKey::fromHex(key.toHex() + "00"));
    EXPECT_FALSE(PublicKey::fromHex(""));
}
