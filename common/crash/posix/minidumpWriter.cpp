#include "crash/posix/minidumpWriter.h"

namespace crash {

bool writeMinidump(const std::string&, const MinidumpInput&) {
    return false;
}

}  // namespace crash
