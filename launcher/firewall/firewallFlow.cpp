/*
 * Checks whether the firewall rules for a folder are missing and, if so, adds them, once as a
 * start-up step and once on the player's request. Both paths build a FirewallHelper, check first,
 * get consent and only then set the rules. When access is denied and bypassAdmin is off, they try
 * to hand over to a raised launcher. The FirewallFlow passed in carries the settings, the UI and
 * the callbacks; the callbacks may be empty.
 */
#include "launcher/firewall/firewallFlow.h"

#include "config/launcherSettings.h"
#include "engine/messageBox.h"
#include "kernel/logs.h"
#include "launcher/firewall/firewallHelper.h"

namespace launcher::firewall {

namespace {

constexpr std::u16string_view kMessageCaption = u"Velmora";

// Keeps the bit pattern for hex output: accessDenied is -2147024891 as a signed value and prints
// as 80070005.
unsigned bits(HResult result) {
    return static_cast<unsigned>(result);
}

// A firewall that is turned off counts as success, so neither caller shows an error for it.
bool rulesInPlace(HResult result) {
    return result == checkResults::rulesSet || result == checkResults::alreadySet ||
           result == checkResults::turnedOff;
}

// An empty callback counts as a no. The settings are saved after either answer, since the dialog
// may have changed its box.
bool askPlayer(FirewallFlow& flow) {
    const bool yes = flow.askToAddRules && flow.askToAddRules();
    if (flow.saveSettings)
        flow.saveSettings();
    if (!yes)
        LOG(LL_EMERGENCE, "FW rules setup rejected by user");
    return yes;
}

// Access denied without "/bypassadmin": true when the raised launcher took over.
bool restartRaised(FirewallFlow& flow) {
    // The guard must go before the raised launcher starts, or that one would find this instance
    // still running.
    if (flow.releaseGuard)
        flow.releaseGuard();
    std::string_view arguments = flow.arguments;
    if (!arguments.empty() && arguments.front() == ' ')
        arguments.remove_prefix(1);
    // No separator is added here; only one leading space is dropped from the arguments.
    const std::string switches = std::string(arguments) + std::string(firewallRestartSwitch);
    if (flow.restartRaised && flow.restartRaised(switches))
        return true;
    // This launcher goes on; no other may start beside it.
    if (flow.reclaimGuard)
        flow.reclaimGuard();
    return false;
}

void showFirewallError(FirewallFlow& flow, HResult result) {
    showError(flow.ui, "error_firewall", {{u"<code>", hexCodeText(bits(result))}});
}

void showInformation(FirewallFlow& flow, std::string_view key) {
    flow.ui.showMessage(messageText(textTable(), key), MessageIcon::information, kMessageCaption);
}

}  // namespace

StartupFirewallOutcome runStartupFirewallStep(FirewallFlow& flow, const std::u16string& folder,
                                              bool setWithoutAsking) {
    FirewallHelper helper(flow.system, folder);
    const HResult check = helper.checkRules();
    const bool ask = flow.settings.firewall.load() != 0;
    if (check != checkResults::missing) {
        if (ask)
            LOG(LL_EMERGENCE, "FW Rules already set. Code: 0x%08X", bits(check));
        return StartupFirewallOutcome::goOn;
    }
    // setWithoutAsking skips both the stored setting and the question; otherwise a setting of 0
    // means the player is not asked.
    if (!setWithoutAsking) {
        if (!ask || !askPlayer(flow))
            return StartupFirewallOutcome::goOn;
    }
    const HResult set = helper.setRules();
    if (rulesInPlace(set)) {
        LOG(LL_EMERGENCE, "Firewall rules set. Code: 0x%08X", bits(set));
    } else if (set == results::accessDenied && !flow.bypassAdmin) {
        // If the raised start fails, start-up continues without the rules and without an error
        // message.
        if (restartRaised(flow))
            return StartupFirewallOutcome::restartedRaised;
    } else {
        showFirewallError(flow, set);
    }
    return StartupFirewallOutcome::goOn;
}

void setFirewallRules(FirewallFlow& flow, const std::u16string& folder) {
    FirewallHelper helper(flow.system, folder);
    const HResult check = helper.checkRules();
    if (check == checkResults::alreadySet) {
        showInformation(flow, "firewall_already_set");
        return;
    }
    if (check == checkResults::turnedOff) {
        showInformation(flow, "firewall_turned_off");
        return;
    }
    // The question comes up only for missing rules, whatever settings.firewall holds.
    if (check != checkResults::missing || !askPlayer(flow))
        return;
    const HResult set = helper.setRules();
    if (rulesInPlace(set)) {
        showInformation(flow, "firewall_set");
    } else if (set == results::accessDenied && !flow.bypassAdmin) {
        if (restartRaised(flow))
            flow.ui.requestClose();
    } else {
        showFirewallError(flow, set);
    }
}

}  // namespace launcher::firewall
