/*
 * Covers the life of a signing key on disk: saving, loading, and the refusal to overwrite or to
 * read something else. Each test works in its own temporary folder. Failures must also name the
 * file in their error text, because that is what the user gets to see.
 */
#include "signature/signingKey.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fileContent.h"
#include "support/tempFolder.h"

using namespace signature;
namespace fs = std::filesystem;

TEST(SigningKey, SavedKeyIsPrivateAndLoadsAsTheSameKey) {
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "studio.key";
    auto key = SigningKey::generate();
    ASSERT_TRUE(key);
    std::string error;
    ASSERT_TRUE(key->save(file, error)) << error;
    // The mask keeps the permission bits alone, and equality demands exactly 0600: neither the
    // group nor others may have access.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    auto loaded = SigningKey::load(file, error);
    ASSERT_TRUE(loaded) << error;
    EXPECT_EQ(loaded->publicKey(), key->publicKey());
    const std::uint8_t message[] = {1, 2, 3};
    const auto signature = loaded->sign(message);
    ASSERT_TRUE(signature);
    // The loaded key signs and the original public key verifies, which shows that the private half
    // survived the round trip too.
    EXPECT_TRUE(verifyEd25519(key->publicKey(), message, *signature));
}

TEST(SigningKey, NeverOverwritesAnExistingKeyFile) {
    testsupport::TempFolder folder;
    const fs::path file = folder.path() / "studio.key";
    std::string error;
    ASSERT_TRUE(SigningKey::generate()->save(file, error));
    const auto before = testsupport::readFile(file);
    // A newly generated key has other bytes, so an overwrite would show in the comparison with
    // `before`.
    EXPECT_FALSE(SigningKey::generate()->save(file, error));
    EXPECT_NE(error.find("studio.key"), std::string::npos) << error;
    EXPECT_EQ(testsupport::readFile(file), before);
}

TEST(SigningKey, RefusesFilesThatHoldNoEd25519PrivateKey) {
    testsupport::TempFolder folder;
    const fs::path notPem = folder.path() / "notes.txt";
    testsupport::writeFile(notPem, "not a key\n");
    // A public key file is the usual mix-up.
    const fs::path publicOnly = folder.path() / "studio.pub";
    testsupport::writeFile(publicOnly, SigningKey::generate()->publicKey().toHex() + "\n");
    for (const fs::path& file : {notPem, publicOnly, folder.path() / "missing.key"}) {
        // Declared inside the loop so that a message from the previous file cannot satisfy the
        // check for this one.
        std::string error;
        EXPECT_FALSE(SigningKey::load(file, error)) << file;
        EXPECT_NE(error.find(file.filename().string()), std::string::npos) << error;
    }
}
