// The start-up step and the player's check: when dialog 129 is asked, what is saved, logged and
// shown, and the raised restart when setting the rules is denied.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/launcherSettings.h"
#include "config/textEncoding.h"
#include "config/textTable.h"
#include "launcher/firewall/firewallFlow.h"
#include "launcher/firewall/firewallHelper.h"
#include "launcher/firewall/memory/memoryFirewall.h"
#include "support/agreeableUi.h"
#include "support/logCapture.h"

namespace launcher::firewall {
namespace {

const std::u16string kFolder = u"/games/velmora/";

// Keeps each message in UTF-8 so that the tests can compare it with plain literals. Nothing here
// clears the list or closeRequested, so a test that runs the flow twice resets them itself when it
// needs to.
class RecordingUi final : public testsupport::AgreeableUi {
public:
    struct Message {
        std::string text;
        MessageIcon icon;
        std::string caption;
    };
    void showMessage(std::u16string_view text, MessageIcon icon, std::u16string_view caption) override {
        messages.push_back({utf16ToUtf8(text), icon, utf16ToUtf8(caption)});
    }
    void requestClose() override { closeRequested = true; }

    std::vector<Message> messages;
    bool closeRequested = false;
};

// One launcher's view of the firewall: the dialog's answers and what the flow did.
class FirewallFlowTest : public testing::Test {
protected:
    // The expected messages are exact texts, so the table must be filled before a flow shows
    // anything; a table that already has entries is left alone.
    static void SetUpTestSuite() {
        if (textTable().size() == 0)
            load(textTable());
    }

    // The callbacks capture the fixture, not the local f, so they stay valid when f is returned.
    // The flow also works on the fixture's ui and settings, so a test reads the results there.
    FirewallFlow flow(MemoryFirewall& system) {
        FirewallFlow f(system, ui, settings);
        f.arguments = " /LOG";
        f.askToAddRules = [this] {
            ++dialogs;
            // The box decides the setting and answerYes the result, independently: a ticked box
            // stores 0 even when the answer is Yes.
            settings.firewall = tickDoNotAsk ? 0 : 1;
            return answerYes;
        };
        f.saveSettings = [this] {
            ++saves;
        };
        // Release and reclaim flip one flag, so its value tells which of the two ran last.
        f.releaseGuard = [this] {
            guardHeld = false;
        };
        f.reclaimGuard = [this] {
            guardHeld = true;
        };
        f.restartRaised = [this](std::string_view switches) {
            restartSwitches.emplace_back(switches);
            return restartStarts;
        };
        return f;
    }

    MemoryFirewallState state;
    RecordingUi ui;
    LauncherSettings settings;
    bool answerYes = true;
    bool tickDoNotAsk = false;
    bool restartStarts = true;
    int dialogs = 0;
    int saves = 0;
    bool guardHeld = true;
    std::vector<std::string> restartSwitches;
};

TEST_F(FirewallFlowTest, StartupNoWithTheBoxTickedIsSavedAndNotAskedAgain) {
    testsupport::LogCapture log;
    answerYes = false;
    tickDoNotAsk = true;
    MemoryFirewall system(state);
    FirewallFlow f = flow(system);
    EXPECT_EQ(runStartupFirewallStep(f, kFolder, false), StartupFirewallOutcome::goOn);
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(settings.firewall.load(), 0);
    EXPECT_TRUE(log.contains("FW rules setup rejected by user"));
    EXPECT_TRUE(state.rules.empty());

    // The next start: rules still missing, nobody asked, nothing set.
    EXPECT_EQ(runStartupFirewallStep(f, kFolder, false), StartupFirewallOutcome::goOn);
    // The counter runs on from the first step, so 1 means the second one opened no dialog.
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(state.rules.empty());
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FirewallFlowTest, StartupYesSetsTheRulesAndLogsInsteadOfShowing) {
    testsupport::LogCapture log;
    MemoryFirewall system(state);
    FirewallFlow f = flow(system);
    EXPECT_EQ(runStartupFirewallStep(f, kFolder, false), StartupFirewallOutcome::goOn);
    // Two programs, each with a TCP and a UDP rule, make four.
    EXPECT_EQ(state.rules.size(), 4u);
    EXPECT_TRUE(log.contains("Firewall rules set. Code: 0x00000000"));
    // The same state now holds the rules, so this step only logs that they are set and the dialog
    // count stays at 1.
    EXPECT_EQ(runStartupFirewallStep(f, kFolder, false), StartupFirewallOutcome::goOn);
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(log.contains("FW Rules already set. Code: 0x10000001"));
    EXPECT_TRUE(ui.messages.empty());
}

TEST_F(FirewallFlowTest, StartupWithTheFirewallSwitchSetsWithoutAsking) {
    // 0 is what a ticked box leaves behind; the true passed below for the switch sets the rules in
    // spite of it.
    settings.firewall = 0;
    MemoryFirewall system(state);
    FirewallFlow f = flow(system);
    EXPECT_EQ(runStartupFirewallStep(f, kFolder, true), StartupFirewallOutcome::goOn);
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(state.rules.size(), 4u);
}

TEST_F(FirewallFlowTest, StartupDeniedRestartsRaisedWithTheFirewallSwitch) {
    // Only adding fails. The check before it still finds the rules missing, so the flow gets as
    // far as the dialog and the set.
    state.failures[FirewallCall::addRule] = results::accessDenied;
    MemoryFirewall system(state);
    FirewallFlow f = flow(system);
    EXPECT_EQ(runStartupFirewallStep(f, kFolder, false), StartupFirewallOutcome::restartedRaised);
    // The leading space of " /LOG" is gone, and the new switch follows after one space.
    EXPECT_EQ(restartSwitches, std::vector<std::string>{"/LOG /firewall"});
    EXPECT_FALSE(guardHeld);
    EXPECT_TRUE(ui.messages.empty());

    // A restart that could not start leaves this launcher running, with its guard.
    restartStarts = false;
    // guardHeld is still false from the first restart, so true afterwards proves that this call
    // took the guard back.
    EXPECT_EQ(runStartupFirewallStep(f, kFolder, false), StartupFirewallOutcome::goOn);
    EXPECT_TRUE(guardHeld);
}

TEST_F(FirewallFlowTest, DeniedWithBypassAdminShowsTheErrorWithItsCode) {
    state.failures[FirewallCall::addRule] = results::accessDenied;
    MemoryFirewall system(state);
    FirewallFlow f = flow(system);
    f.bypassAdmin = true;
    // The start-up step and the player's check each show the error, hence two messages; a
    // successful start-up only logs.
    EXPECT_EQ(runStartupFirewallStep(f, kFolder, false), StartupFirewallOutcome::goOn);
    setFirewallRules(f, kFolder);
    EXPECT_TRUE(restartSwitches.empty());
    ASSERT_EQ(ui.messages.size(), 2u);
    for (const RecordingUi::Message& message : ui.messages) {
        EXPECT_EQ(message.text,
                  "Ошибка при попытке внести правило брандмауэра для Velmora.\nКод ошибки: 0x80070005.");
        EXPECT_EQ(message.icon, MessageIcon::error);
        EXPECT_EQ(message.caption, "");
    }
}

TEST_F(FirewallFlowTest, PlayerCheckShowsWhatItFound) {
    struct Case {
        const char* name;
        std::int32_t enabledProfiles;
        bool setFirst;
        std::string shown;
        int dialogs;
    };
    const Case cases[] = {
        {"missing, then set", 7, false, "Правила брандмауэра для Velmora успешно установлены.", 1},
        {"already set", 7, true, "Правила брандмауэра уже установлены.", 0},
        {"turned off", 0, false, "Ваш брандмауэр отключен. Установка правил не требуется.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a state of its own, because rules set by the first one would still be in
        // place for the next.
        MemoryFirewallState fresh;
        fresh.enabledProfiles = c.enabledProfiles;
        MemoryFirewall system(fresh);
        // The helper sets the rules without the flow, so the dialog count stays 0.
        if (c.setFirst) {
            FirewallHelper helper(system, kFolder);
            ASSERT_EQ(helper.setRules(), checkResults::rulesSet);
        }
        ui.messages.clear();
        dialogs = 0;
        FirewallFlow f = flow(system);
        setFirewallRules(f, kFolder);
        EXPECT_EQ(dialogs, c.dialogs);
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_EQ(ui.messages[0].text, c.shown);
        EXPECT_EQ(ui.messages[0].icon, MessageIcon::information);
        EXPECT_EQ(ui.messages[0].caption, "Velmora");
    }
}

TEST_F(FirewallFlowTest, PlayerCheckDeniedClosesTheWindowForTheRaisedLauncher) {
    state.failures[FirewallCall::addRule] = results::accessDenied;
    MemoryFirewall system(state);
    FirewallFlow f = flow(system);
    setFirewallRules(f, kFolder);
    EXPECT_EQ(restartSwitches, std::vector<std::string>{"/LOG /firewall"});
    EXPECT_TRUE(ui.closeRequested);
    EXPECT_TRUE(ui.messages.empty());

    // Only the close flag is reset. guardHeld stays false from the first run, so the last check
    // shows a reclaim.
    ui.closeRequested = false;
    restartStarts = false;
    setFirewallRules(f, kFolder);
    EXPECT_FALSE(ui.closeRequested);
    EXPECT_TRUE(guardHeld);
}

TEST_F(FirewallFlowTest, PlayerCheckAnsweredNoSetsNothing) {
    testsupport::LogCapture log;
    answerYes = false;
    MemoryFirewall system(state);
    FirewallFlow f = flow(system);
    setFirewallRules(f, kFolder);
    // The settings are saved even after No, because the dialog has already written
    // settings.firewall by then.
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(state.rules.empty());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_TRUE(log.contains("FW rules setup rejected by user"));
}

}  // namespace
}  // namespace launcher::firewall
