#pragma once
// Tells "the update server is down" from "this machine has no internet": the root page of a
// well-known site is requested through `HttpConnection`.

#include <string>
#include <string_view>

namespace launcher {

class LauncherUi;

// Used when the configuration names no probe host. Answers the root page over plain HTTP with
// a length or a redirect, either of which counts.
inline constexpr std::string_view defaultInternetProbeAddress = "example.com";

// The configuration's `internet_probe_host`, or the default when it is empty.
[[nodiscard]] std::string configuredInternetProbeAddress();

// True unless the request of the root page below `address` ("host[:port]"; empty: the
// configured host) fails.
[[nodiscard]] bool internetAvailable(std::string_view address = {}, std::string_view proxy = {});

// The update server did not answer: probes the internet and shows (and logs) "error_connect"
// when the probe succeeded, "error_noinet" when it failed.
void reportServerUnreachable(LauncherUi& ui, std::string_view proxy = {});

}  // namespace launcher
