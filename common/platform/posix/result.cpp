#include "platform/result.h"

#include <cstring>

namespace platform {

std::string errorText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text;
}

std::string errorText(const Status& status) {
    if (status.ok())
        return errorText(0);
    // No Windows code reaches this implementation's calls; name one plainly rather than as the
    // errno value that happens to share its number.
    if (status.category() == ErrorCategory::windows)
        return "Windows error " + std::to_string(status.error());
    return errorText(status.error());
}

}  // namespace platform
