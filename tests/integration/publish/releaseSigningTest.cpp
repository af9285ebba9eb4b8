// Signed releases made with the publisher program: the key pair from keygen, a signature beside
// every file a keyed launcher checks (and valid for that file's name), a signed tree refusing
// unsigned additions, and an unsigned tree signed afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "contract/launcherFiles.h"
#include "publish/gameFiles.h"
#include "signature/releaseSignature.h"
#include "support/fileContent.h"
#include "support/publisherRun.h"
#include "support/sampleSources.h"
#include "support/tempFolder.h"
#include "support/treeSnapshot.h"

namespace {
namespace fs = std::filesystem;
using testsupport::readFile;

// Runs the publisher program as a studio would and checks the signatures it leaves in the tree.
// Every test gets its own folder, two sample versions and a fresh key pair, whose public half
// becomes the one trusted key. Tests publish through release, then compare the names returned by
// validSignatures with the exact set they expect, so a missing signature and a surplus one both
// fail. The spans made here only borrow the string, which must outlive the check.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class ReleaseSigningTest : public ::testing::Test {
protected:
    // Runs before each test, so no tree or key carries over. keygen writes the private key to the
    // path given and the public key, as hex, beside it with ".pub" added.
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(
            testsupport::writeSampleSources(root(), {.versions = 2, .size = 256 * 1024}, names_, error))
            << error;
        ASSERT_TRUE(publisher({"keygen", (root() / "studio.key").string()}, keygenOutput_)) << keygenOutput_;
        const auto key = signature::PublicKey::fromHex(readFile(root() / "studio.key.pub"));
        ASSERT_TRUE(key);
        ASSERT_TRUE(keys_.add(*key));
    }

    fs::path root() const { return folder_.path(); }
    bool publisher(const std::vector<std::string>& arguments, std::string& output) {
        return testsupport::runPublisher(testsupport::builtPrograms(), arguments, root(), output);
    }
    bool release(const std::vector<std::string>& extra, std::string& output) {
        std::vector<std::string> arguments = {"release", (root() / "tree").string()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return publisher(arguments, output);
    }
    // The publisher takes a version as name=folder.
    std::string version(std::size_t i) const {
        return names_[i] + "=" + (root() / "build" / names_[i]).string();
    }

    // The names that have a signature, each checked against its file.
    std::set<std::string> validSignatures() {
        std::set<std::string> names;
        // Looks at the top level of the tree only, without descending into folders such as
        // torrents.
        for (const fs::directory_entry& entry : fs::directory_iterator(root() / "tree")) {
            const std::string file = entry.path().filename().string();
            if (!file.ends_with(".sig"))
                continue;
            const std::string name = file.substr(0, file.size() - 4);
            const std::string content = readFile(root() / "tree" / name);
            const std::string signatureFile = readFile(entry.path());
            // The name is part of what is verified, so a genuine signature copied beside another
            // file would not pass.
            EXPECT_EQ(signature::verifyRelease(keys_, name, bytesOf(content), bytesOf(signatureFile)),
                      signature::VerifyResult::valid)
                << name;
            // Added even when the check above failed: the invalid signature is reported there, and
            // the caller's comparison still shows which files have one.
            names.insert(name);
        }
        return names;
    }

    std::set<std::string> launcherFiles() const {
        std::set<std::string> names = {std::string(contract::launcherFileName),
                                       std::string(contract::updaterFileName)};
        for (std::string_view companion : contract::companionFileNames)
            names.emplace(companion);
        return names;
    }

    testsupport::TempFolder folder_{"velmora-signing"};
    std::vector<std::string> names_;
    std::string keygenOutput_;
    signature::TrustedKeys keys_;
};

TEST_F(ReleaseSigningTest, KeygenWritesAPrivateKeyFileAndPrintsNoSecret) {
    const fs::path key = root() / "studio.key";
    // Exactly owner read and write: the comparison also fails if group or others have any access.
    EXPECT_EQ(fs::status(key).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    const std::string pem = readFile(key);
    // Start of the second line, past the PEM header. If there is no line break, find returns npos
    // and adding 1 wraps to 0, which the next assertion catches.
    const std::size_t body = pem.find('\n') + 1;
    ASSERT_GT(body, 0u);
    // The first 40 characters of the key body are enough to recognise a leaked key, and the header
    // text is searched for separately.
    EXPECT_EQ(keygenOutput_.find(pem.substr(body, 40)), std::string::npos) << keygenOutput_;
    EXPECT_EQ(keygenOutput_.find("PRIVATE KEY"), std::string::npos) << keygenOutput_;

    // A second keygen over the same file would lose the studio's key.
    std::string output;
    EXPECT_FALSE(publisher({"keygen", key.string()}, output));
    EXPECT_EQ(readFile(key), pem);
}

TEST_F(ReleaseSigningTest, SignedTreeSignsWhatLaunchersCheckAndRefusesUnsignedAdditions) {
    const std::string key = (root() / "studio.key").string();
    std::string output;
    ASSERT_TRUE(release(
        {version(0), "--launcher-files", (root() / "launcher").string(), "--signing-key", key}, output))
        << output;
    std::set<std::string> expected = launcherFiles();
    // Version information is signed as well: the newest version's pointer and one resource per
    // version.
    expected.insert({"latest.version", names_[0]});
    EXPECT_EQ(validSignatures(), expected);

    const auto before = testsupport::snapshot(root() / "tree");
    EXPECT_FALSE(release({version(1)}, output));
    EXPECT_NE(output.find("--signing-key"), std::string::npos) << output;
    // Compares the whole tree, so a refusal that came only after some files had been written would
    // be noticed.
    EXPECT_EQ(testsupport::snapshot(root() / "tree"), before);

    ASSERT_TRUE(release({version(1), "--signing-key", key}, output)) << output;
    expected.insert(names_[1]);
    // Also the first version's information, which now names its successor.
    EXPECT_EQ(validSignatures(), expected);
}

// The switch-over: a tree published before signing gets its signatures from one signed run.
TEST_F(ReleaseSigningTest, ExistingUnsignedTreeIsSignedByAReleaseWithTheKey) {
    std::string output;
    ASSERT_TRUE(release({version(0), version(1), "--launcher-files", (root() / "launcher").string()}, output))
        << output;
    EXPECT_TRUE(validSignatures().empty());
    // No version is given: the run adds nothing to the tree and only signs what is there.
    ASSERT_TRUE(release({"--signing-key", (root() / "studio.key").string()}, output)) << output;
    std::set<std::string> expected = launcherFiles();
    expected.insert({"latest.version", names_[0], names_[1]});
    EXPECT_EQ(validSignatures(), expected);
}

}  // namespace
