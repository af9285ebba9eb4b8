#pragma once
// The polkit action of an installed launcher: pkexec shows its message and, because the action
// allows it, keeps DISPLAY and XAUTHORITY for the raised launcher. Installing it needs rights
// over the system's polkit actions; without it the display travels through env(1).

#include <string>
#include <string_view>

#include "config/resourceTable.h"
#include "platform/files.h"

namespace launcher {

// The action's template, embedded in the launcher.
inline constexpr ResourceId kElevationPolicyResource = 140;
inline constexpr std::string_view elevationPolicyFileName = "org.velmora.launcher.policy";
inline constexpr std::string_view systemPolicyFolder = "/usr/share/polkit-1/actions";

// The action for the launcher at `launcher` (its path XML-escaped into the template's
// "@LAUNCHER@").
[[nodiscard]] std::string elevationPolicyText(std::string_view policyTemplate,
                                              const platform::Path& launcher);

// Writes the action for `launcher` into `policyFolder` when polkit is there and the folder can be
// written; logs what happened. True when the action is in place afterwards.
bool installElevationPolicy(const platform::Path& launcher,
                            const platform::Path& policyFolder = platform::Path(systemPolicyFolder));

// Whether the action installed in `policyFolder` is the one for `launcher`.
[[nodiscard]] bool elevationPolicyInstalled(
    const platform::Path& launcher, const platform::Path& policyFolder = platform::Path(systemPolicyFolder));

}  // namespace launcher
