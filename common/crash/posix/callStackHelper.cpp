#include "crash/posix/crashHelper.h"

namespace crash {

int writeCallStackOf(int, const char* const*) {
    return 0;
}

}  // namespace crash
