#include "platform/result.h"

#include <cstring>

namespace platform {

std::string errorText(int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in buffer.
    const char* text = strerror_r(error, buffer, sizeof buffer);
    return text;
}

}  // namespace platform
