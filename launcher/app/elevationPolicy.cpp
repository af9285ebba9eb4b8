/*
 * Fills the launcher's path into a policy template carried as a resource, and installs the result
 * or compares it with what is installed. Both installElevationPolicy and elevationPolicyInstalled
 * get their text from ownPolicyText, so the check expects exactly what the installation writes. An
 * empty text stands for a missing template and makes both return false.
 */
#include "launcher/app/elevationPolicy.h"

#include <vector>

#include "kernel/logs.h"

namespace launcher {

namespace {

constexpr std::string_view launcherPlaceholder = "@LAUNCHER@";

// Each input character is handled once, so the '&' of an escape is not escaped again: "/opt/A&B"
// becomes "/opt/A&amp;B". Quotes pass unchanged, which suits element text.
std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Empty when the launcher carries no template.
std::string ownPolicyText(const platform::Path& launcher) {
    std::vector<std::uint8_t> bytes;
    if (!loadOwnResource(kElevationPolicyResource, bytes) || bytes.empty())
        return {};
    return elevationPolicyText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                               launcher);
}

}  // namespace

std::string elevationPolicyText(std::string_view policyTemplate, const platform::Path& launcher) {
    std::string text(policyTemplate);
    const std::string path = xmlEscaped(launcher.string());
    // The search resumes behind the inserted path. Starting again at the same place would loop
    // forever on a path that itself contains the placeholder.
    for (std::size_t at = text.find(launcherPlaceholder); at != std::string::npos;
         at = text.find(launcherPlaceholder, at + path.size()))
        text.replace(at, launcherPlaceholder.size(), path);
    return text;
}

bool installElevationPolicy(const platform::Path& launcher, const platform::Path& policyFolder) {
    // The folder is not created when missing, and nothing is logged in that case.
    if (!platform::directoryExists(policyFolder))
        return false;  // no polkit here
    const std::string text = ownPolicyText(launcher);
    if (text.empty())
        return false;
    const platform::Path target = policyFolder / std::string(elevationPolicyFileName);
    if (const platform::Status written = platform::writeWholeFile(target, text); !written) {
        LOG(LL_EMERGENCE, "Elevation policy not installed to %s (error code %i)", target.string().c_str(),
            written.error());
        return false;
    }
    LOG(LL_EMERGENCE, "Elevation policy installed to %s", target.string().c_str());
    return true;
}

bool elevationPolicyInstalled(const platform::Path& launcher, const platform::Path& policyFolder) {
    const std::string expected = ownPolicyText(launcher);
    if (expected.empty())
        return false;
    auto installed = platform::readWholeTextFile(policyFolder / std::string(elevationPolicyFileName));
    // The whole text must match, so a launcher that has moved or carries a changed template counts
    // as not installed, as does a file that cannot be read.
    return installed && *installed == expected;
}

}  // namespace launcher
