#pragma once
// Whether this process may change the network configuration of its network namespace (the
// firewall among it): root with its capabilities intact, or a program granted the capability.

namespace platform {

[[nodiscard]] bool mayAdministerNetwork();

}  // namespace platform
