#pragma once
// Tells "the update server is down" from "this machine has no internet": the root page of a
// well-known site is requested through `HttpConnection`.

#include <string_view>

namespace launcher {

// Answers the root page over plain HTTP with a length or a redirect, either of which counts.
inline constexpr std::string_view defaultInternetProbeAddress = "example.com";

// True unless the request of the root page below `address` ("host[:port]") fails.
[[nodiscard]] bool internetAvailable(std::string_view address = defaultInternetProbeAddress,
                                     std::string_view proxy = {});

}  // namespace launcher
