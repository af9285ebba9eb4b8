/*
 * Asks isatty about the stream's underlying descriptor.
 */
#include "platform/terminal.h"

#include <unistd.h>

namespace platform {

bool isTerminal(std::FILE* stream) {
    // Null is tested first, since fileno needs a real stream.
    return stream != nullptr && ::isatty(::fileno(stream)) == 1;
}

}  // namespace platform
