/*
 * Runs a command through the shell and collects its standard output piece by piece; the result is
 * empty when the pipe cannot be opened, and the exit status is dropped.
 */
#include "support/commandOutput.h"

#include <cstdio>

namespace testsupport {

std::string commandOutput(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr)
            out += buffer;
        pclose(pipe);
    }
    return out;
}

}  // namespace testsupport
