// Release signatures as a keyed launcher meets them on a server (nginx): the new launcher, a
// companion file and the version texts, each with a good, missing or wrong "NAME.sig"; the
// updater's own check of what it moves in. A launcher without keys must not notice any of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "config/textTable.h"
#include "engine/failAndClose.h"
#include "engine/launchArguments.h"
#include "engine/progressState.h"
#include "engine/releaseVerification.h"
#include "engine/selfUpdate.h"
#include "engine/updateInfo.h"
#include "engineTestSupport.h"
#include "selfUpdateServer.h"
#include "http/httpconn.h"
#include "launcher/headless/headlessUi.h"
#include "signature/releaseSignature.h"
#include "support/logCapture.h"
#include "updater/updaterRun.h"

namespace {

namespace fs = std::filesystem;
using enginetest::md5HexOf;
using enginetest::readFile;
using enginetest::TempFolder;
using enginetest::writeFile;

using enginetest::kUpdaterScript;
const std::string& kLauncher = enginetest::kNewLauncher;
// 32 hex digits, the length of an MD5 digest. The version texts here need only a well-formed
// digest, as no game files are compared with it.
const std::string kDigits = "0123456789ABCDEF0123456789ABCDEF";

// The span points into `text`, which must outlive it. A temporary passed straight into a call
// lives until that full expression ends.
std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The file name goes into the signature along with the content, and acceptSigned is given the name
// again when it checks.
std::string signatureOf(const signature::SigningKey& key, const std::string& name,
                        const std::string& content) {
    return *signature::signRelease(key, name, bytesOf(content));
}

// What the server publishes beside a file.
enum class Sig { good, missing, strangers, otherFiles };

// Runs the launcher with release checking on. studio_ is the key it is configured with and
// stranger_ one it never learns. The keys sit in releaseKeys(), which outlives the fixture, so
// SetUp and TearDown have to stay a pair.
class SignedServerTest : public enginetest::SelfUpdateServerTest {
protected:
    SignedServerTest() : SelfUpdateServerTest({"vezadaru.dll"}) {}
    void SetUp() override {
        SelfUpdateServerTest::SetUp();
        // An ASSERT that fails in the base's SetUp returns only from that function, so without
        // this check setup would go on without a server.
        if (HasFatalFailure())
            return;
        // Signed too: what the base serves and the version texts.
        publish("roreravuru.exe", kLauncher);
        publish("zozuzured.exe", kUpdaterScript);
        publish("vezadaru.dll", "library v2");
        // Both texts name V2: as the latest version, and as the successor of V1.
        publish("latest.version", "V2\r\n" + kDigits);
        publish("V1", "V2\r\n" + kDigits);
        ConfigTable config;
        const std::string hex = studio_.publicKey().toHex();
        // The key takes the same way as a configured one, as hex text through loadReleaseKeys, so
        // its parsing is covered too. Hex digits are ASCII, so widening them char by char is
        // exact.
        config.set("release_public_key", std::u16string(hex.begin(), hex.end()));
        launcher::loadReleaseKeys(config, launcher::releaseKeys());
    }
    // Without this, later tests in the same process would run with checking on and a key that no
    // longer signs anything.
    void TearDown() override { launcher::releaseKeys() = {}; }

    // Hides the base's publish, which is not virtual: files served by the base's SetUp get no
    // signature until SetUp above publishes them again. The checksum is right for every Sig value,
    // so a refusal can come only from the signature.
    void publish(const std::string& name, const std::string& content, Sig sig = Sig::good) {
        SelfUpdateServerTest::publish(name, content);
        const fs::path sigPath = server_.path() / (name + ".sig");
        // A test may publish the same name several times; a signature left from before would make
        // Sig::missing untrue.
        fs::remove(sigPath);
        switch (sig) {
            case Sig::good:
                writeFile(sigPath, signatureOf(studio_, name, content));
                break;
            case Sig::missing:
                break;
            case Sig::strangers:
                // Right name and right content; only the key is unknown to the launcher.
                writeFile(sigPath, signatureOf(stranger_, name, content));
                break;
            case Sig::otherFiles:  // a genuine signature, of the updater
                writeFile(sigPath, signatureOf(studio_, "zozuzured.exe", kUpdaterScript));
                break;
        }
    }

    signature::SigningKey studio_ = *signature::SigningKey::generate();
    signature::SigningKey stranger_ = *signature::SigningKey::generate();
};

TEST_F(SignedServerTest, SignedLauncherGoesToTheUpdaterWithTheKeys) {
    // Has to come first: it stores the expected digest that downloadNewLauncher compares the
    // download with.
    ASSERT_EQ(launcher::checkLauncherDigest({nginx_.baseAddress(), {}}, progress_),
              launcher::launcherDigestReceived);
    EXPECT_EQ(launcher::downloadNewLauncher(context()), launcher::workerResultUpdaterStarted);
    EXPECT_EQ(readFile("localupdates/roreravuru.exe"), kLauncher);
    // The signature is stored next to the program so that the updater can check it again before
    // moving the file in.
    EXPECT_EQ(readFile("localupdates/roreravuru.exe.sig"), readFile(server_.path() / "roreravuru.exe.sig"));
    // "/LOG" is carried over from the launcher's own command line, the process id is that of this
    // test, and the key travels as hex. The newline comes from the script's echo.
    EXPECT_EQ(waitForFile("updater-started.txt"),
              "/LOG /kvpid " + std::to_string(::getpid()) + " /kvkeys " + studio_.publicKey().toHex() + "\n");
}

// A launcher whose checksum matches but whose signature does not is never stored or started;
// the worker goes on with the installed launcher.
TEST_F(SignedServerTest, LauncherWithoutAValidSignatureIsRefused) {
    struct Case {
        Sig sig;
        const char* logged;
    };
    const Case cases[] = {
        {Sig::missing, "Signature check failed for roreravuru.exe: no signature published"},
        {Sig::strangers,
         "Signature check failed for roreravuru.exe: signed with a key this launcher does not trust"},
        {Sig::otherFiles, "Signature check failed for roreravuru.exe: the signature does not match"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        publish("roreravuru.exe", kLauncher, c.sig);
        // Still succeeds in each case, because publish writes a matching checksum; the refusal has
        // to come from the download step.
        ASSERT_EQ(launcher::checkLauncherDigest({nginx_.baseAddress(), {}}, progress_),
                  launcher::launcherDigestReceived);
        // Created anew for each case, so a message from an earlier one cannot satisfy the check.
        testsupport::LogCapture log;
        EXPECT_EQ(launcher::downloadNewLauncher(context()), launcher::newLauncherRefused);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_FALSE(fs::exists("localupdates/roreravuru.exe"));
        EXPECT_FALSE(fs::exists("updater-started.txt"));
        // A refusal asks for no close, unlike a started updater or a corrupt download.
        EXPECT_FALSE(ui_.closeRequested());
    }
}

// Goes through three states of the server: updater unsigned, companion signed by a stranger, all
// signed. The result is false both for a refusal and when there is nothing to do, so the files on
// disk are checked as well.
TEST_F(SignedServerTest, CompanionAndUpdaterNeedTheirSignatures) {
    writeFile("zozuzured.exe", "old updater");
    writeFile("vezadaru.dll", "library v1");
    publish("zozuzured.exe", kUpdaterScript, Sig::missing);
    EXPECT_FALSE(launcher::refreshUpdaterAndCompanions(context()));
    EXPECT_EQ(readFile("zozuzured.exe"), "old updater");

    // With its signature back the updater is replaced in place, even though the companion is then
    // refused and the call still answers false.
    publish("zozuzured.exe", kUpdaterScript);
    publish("vezadaru.dll", "library v2", Sig::strangers);
    testsupport::LogCapture log;
    EXPECT_FALSE(launcher::refreshUpdaterAndCompanions(context()));
    EXPECT_TRUE(log.contains("Signature check failed for vezadaru.dll"));
    EXPECT_EQ(readFile("zozuzured.exe"), kUpdaterScript);
    EXPECT_FALSE(fs::exists("localupdates/vezadaru.dll"));

    // The updater is current by now, so only the companion is left to fetch. True means that
    // "localupdates/" holds something for the updater to move in.
    publish("vezadaru.dll", "library v2");
    EXPECT_TRUE(launcher::refreshUpdaterAndCompanions(context()));
    EXPECT_EQ(readFile("localupdates/vezadaru.dll"), "library v2");
    EXPECT_FALSE(readFile("localupdates/vezadaru.dll.sig").empty());
}

// A version text with a well-formed digest but no valid signature reads like a garbled answer.
TEST_F(SignedServerTest, VersionTextsNeedTheirSignatures) {
    struct Case {
        const char* what;
        std::string served;
        Sig sig;
        launcher::UpdateInfoResult result;
    };
    const std::string genuine = "V2\r\n" + kDigits;
    const Case cases[] = {
        {"as signed", genuine, Sig::good, launcher::UpdateInfoResult::found},
        {"no signature", genuine, Sig::missing, launcher::UpdateInfoResult::unparsable},
        {"another file's signature", genuine, Sig::otherFiles, launcher::UpdateInfoResult::unparsable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only the signature differs between the cases; the text itself parses in each of them.
        publish("latest.version", c.served, c.sig);
        launcher::HttpConnection connection(nginx_.baseAddress());
        launcher::ClientVersionInfo record;
        EXPECT_EQ(launcher::queryLatestVersion(connection, nginx_.baseAddress(), true, record), c.result);
    }
    // Replaced after signing: the digest looks as valid as any.
    writeFile(server_.path() / "latest.version", "V2\r\nFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
    launcher::HttpConnection connection(nginx_.baseAddress());
    launcher::ClientVersionInfo record;
    EXPECT_EQ(launcher::queryLatestVersion(connection, nginx_.baseAddress(), false, record),
              launcher::UpdateInfoResult::unparsable);
    // The same keep-alive connection still walks a signed chain.
    launcher::VersionChain chain;
    // The empty name line marks the end of the chain: V1 leads to V2, and V2 names no successor,
    // so the chain is complete.
    publish("V2", "\r\n" + kDigits);
    launcher::ClientVersionInfo next;
    // Fills `next` with the V2 record, from which buildVersionChain goes on, so a failure here
    // must stop the test.
    ASSERT_EQ(launcher::queryUpdateInfo(connection, nginx_.baseAddress(), "V1", false, next),
              launcher::UpdateInfoResult::found);
    EXPECT_EQ(launcher::buildVersionChain(connection, nginx_.baseAddress(), next, chain),
              launcher::VersionChainResult::complete);
}

TEST_F(SignedServerTest, LauncherWithoutKeysIgnoresSignatures) {
    // Takes back the keys loaded by SetUp, which leaves the state of a launcher with no key
    // configured.
    launcher::releaseKeys() = {};
    // Either file would be refused with keys loaded: one is signed by a stranger, the other not at
    // all.
    publish("roreravuru.exe", kLauncher, Sig::strangers);
    publish("latest.version", "V2\r\n" + kDigits, Sig::missing);
    ASSERT_EQ(launcher::checkLauncherDigest({nginx_.baseAddress(), {}}, progress_),
              launcher::launcherDigestReceived);
    EXPECT_EQ(launcher::downloadNewLauncher(context()), launcher::workerResultUpdaterStarted);
    // The published signature is not even fetched into "localupdates/", and the updater below is
    // started without "/kvkeys".
    EXPECT_FALSE(fs::exists("localupdates/roreravuru.exe.sig"));
    EXPECT_EQ(waitForFile("updater-started.txt"), "/LOG /kvpid " + std::to_string(::getpid()) + "\n");
    launcher::HttpConnection connection(nginx_.baseAddress());
    launcher::ClientVersionInfo record;
    EXPECT_EQ(launcher::queryLatestVersion(connection, nginx_.baseAddress(), true, record),
              launcher::UpdateInfoResult::found);
}

// The configuration's current and next key; a key that does not parse must not turn checking off.
TEST(ReleaseKeys, ReadFromTheConfiguration) {
    const auto current = signature::SigningKey::generate()->publicKey();
    const auto next = signature::SigningKey::generate()->publicKey();
    const auto wide = [](const std::string& text) {
        return std::u16string(text.begin(), text.end());
    };
    // `checking` tells whether any key text was configured, `keys` how many different ones could
    // be used. The two are separate: "not a key" gives checking with 0 keys, and the same key
    // twice counts as 1.
    struct Case {
        const char* what;
        std::u16string currentText;
        std::u16string nextText;
        bool checking;
        std::size_t keys;
    };
    const Case cases[] = {
        {"none", u"", u"", false, 0},
        {"current", wide(current.toHex()), u"", true, 1},
        {"current and next", wide(current.toHex()), wide(next.toHex()), true, 2},
        {"next alone", u"", wide(next.toHex()), true, 1},
        {"the same twice", wide(current.toHex()), wide(current.toHex()), true, 1},
        {"unusable", u"not a key", u"", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigTable config;
        // An empty text is left out of the table, so these cases test an absent setting.
        if (!c.currentText.empty())
            config.set("release_public_key", c.currentText);
        if (!c.nextText.empty())
            config.set("release_public_key_next", c.nextText);
        launcher::ReleaseKeys keys;
        launcher::loadReleaseKeys(config, keys);
        EXPECT_EQ(keys.checking, c.checking);
        EXPECT_EQ(keys.trusted.keys().size(), c.keys);
    }

    // Shows what checking with 0 usable keys means: nothing is accepted. The signature below is
    // well formed and made for this very name and content, so the refusal is due to the empty set
    // of trusted keys.
    ConfigTable config;
    config.set("release_public_key", u"not a key");
    launcher::ReleaseKeys keys;
    launcher::loadReleaseKeys(config, keys);
    const std::string content = "V2\r\n" + kDigits;
    const auto key = *signature::SigningKey::generate();
    EXPECT_FALSE(launcher::acceptSigned(keys, "latest.version", bytesOf(content),
                                        bytesOf(signatureOf(key, "latest.version", content))));
}

// The updater checks again what it moves in, with the keys of the launcher that started it.
TEST(UpdaterSignatures, MovesNothingUnlessEveryFileIsSigned) {
    const auto studio = *signature::SigningKey::generate();
    // Handed to the updater directly; the shared releaseKeys() plays no part in this test.
    signature::TrustedKeys keys;
    ASSERT_TRUE(keys.add(studio.publicKey()));
    for (const bool companionSigned : {false, true}) {
        SCOPED_TRACE(companionSigned ? "all signed" : "companion unsigned");
        // A new folder per round, because a successful installation changes the files the next
        // round would start from.
        TempFolder folder;
        const fs::path root = folder.path();
        writeFile(root / "roreravuru.exe", "old launcher");
        writeFile(root / "vezadaru.dll", "library v1");
        writeFile(root / "localupdates/roreravuru.exe", "new launcher");
        writeFile(root / "localupdates/roreravuru.exe.sig",
                  signatureOf(studio, "roreravuru.exe", "new launcher"));
        writeFile(root / "localupdates/vezadaru.dll", "library v2");
        if (companionSigned)
            writeFile(root / "localupdates/vezadaru.dll.sig",
                      signatureOf(studio, "vezadaru.dll", "library v2"));

        // Both rounds sign the launcher correctly; only the companion's signature varies.
        const updater::InstallResult result = updater::installLocalUpdates(root, keys);
        // The signed launcher must stay old as well. Were files moved one by one as they passed,
        // the folder would end up with a new launcher beside an old library.
        if (!companionSigned) {
            EXPECT_EQ(result.outcome, updater::InstallOutcome::refused);
            EXPECT_EQ(result.failedFile, "vezadaru.dll");
            EXPECT_EQ(readFile(root / "roreravuru.exe"), "old launcher");
            EXPECT_EQ(readFile(root / "vezadaru.dll"), "library v1");
            continue;
        }
        EXPECT_EQ(result.outcome, updater::InstallOutcome::installed);
        EXPECT_EQ(readFile(root / "roreravuru.exe"), "new launcher");
        EXPECT_EQ(readFile(root / "vezadaru.dll"), "library v2");
        // Signatures serve the check only: they are not installed beside the programs, and they go
        // together with "localupdates/".
        EXPECT_FALSE(fs::exists(root / "roreravuru.exe.sig"));
        EXPECT_FALSE(fs::exists(root / "localupdates"));
    }
}

}  // namespace
