/*
 * Requests a site's root page and takes any result that is not negative as a working connection.
 */
#include "launcher/internetProbe.h"

#include "launcher/httpconn.h"

#include <string>

namespace launcher {

bool internetAvailable(std::string_view address, std::string_view proxy) {
    std::string base(address);
    // "example.com" becomes "example.com/".
    if (base.find('/') == std::string::npos) {
        base.push_back('/');
    }
    HttpConnection connection(base, proxy);
    return connection.query(base, "", std::string_view{}, true) >= 0;
}

}  // namespace launcher
