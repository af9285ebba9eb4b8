/*
 * Chooses between two connection messages by requesting one root page, through the proxy the
 * caller used for the update server.
 */
#include "launcher/app/internetProbe.h"

#include "config/configTable.h"
#include "http/httpconn.h"
#include "engine/messageBox.h"

namespace launcher {

std::string configuredInternetProbeAddress() {
    std::string host = lookupNarrow(configTable(), configKeys::internetProbeHost);
    return host.empty() ? std::string(defaultInternetProbeAddress) : host;
}

bool internetAvailable(std::string_view address, std::string_view proxy) {
    std::string base = address.empty() ? configuredInternetProbeAddress() : std::string(address);
    // A bare host needs the slash to name its root page: "example.com" becomes "example.com/".
    if (base.find('/') == std::string::npos) {
        base.push_back('/');
    }
    HttpConnection connection(base, proxy);
    // Any answer that is not negative counts, zero included.
    return connection.query(base, "", std::string_view{}, true) >= 0;
}

void reportServerUnreachable(LauncherUi& ui, std::string_view proxy) {
    const std::string_view key = internetAvailable({}, proxy) ? "error_connect" : "error_noinet";
    reportError(ui, key);
}

}  // namespace launcher
