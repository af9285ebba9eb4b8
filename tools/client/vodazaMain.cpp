// vodaza.exe stand-in: behaves towards the launcher as the game client does. It accepts any
// arguments, holds "Global\KVClientMutex" while it runs, keeps every archive below data/ open
// for reading without write sharing (so an update cannot patch them under it), writes its
// command line to a file and stays up, idle, until it is told to exit or its time is up.
//
// Controlled by environment variables, since the launcher owns the command line:
//   VODAZA_COMMAND_LINE_FILE  where the arguments go, joined by blanks  ("vodaza.commandline")
//   VODAZA_EXIT_FILE          exit once this file exists                 ("vodaza.exit")
//   VODAZA_RUN_MS             exit after this many milliseconds          (run until told)
//   VODAZA_EXIT_CODE          the exit code                              (0)
// SIGTERM and SIGINT also end it, with the same exit code.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/namedMutex.h"
#include "platform/stopRequest.h"

namespace {

namespace fs = std::filesystem;

constexpr char kClientMutex[] = "Global\\KVClientMutex";
constexpr int kMutexTakenExitCode = 3;

std::atomic<bool> stopRequested{false};

std::string environment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

long long numberFrom(const char* name, long long fallback) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0')
        return fallback;
    char* end = nullptr;
    const long long number = std::strtoll(value, &end, 10);
    return *end == '\0' ? number : fallback;
}

// A client keeps its archives open while it runs; the handles only need to live.
std::vector<platform::File> openArchives() {
    std::vector<platform::File> open;
    std::error_code code;
    for (fs::recursive_directory_iterator it("data", code), end; !code && it != end; it.increment(code)) {
        if (it->path().extension() != ".af")
            continue;
        auto file = platform::File::open(it->path(), platform::Access::Read,
                                         platform::Disposition::OpenExisting, platform::ShareRead);
        if (file)
            open.push_back(std::move(*file));
    }
    return open;
}

}  // namespace

int main(int argc, char** argv) {
    const int exitCode = static_cast<int>(numberFrom("VODAZA_EXIT_CODE", 0));
    platform::NamedMutex mutex;
    if (mutex.create(kClientMutex) != platform::MutexCreate::Created) {
        std::fprintf(stderr, "vodaza.exe: another client holds %s\n", kClientMutex);
        return kMutexTakenExitCode;
    }
    std::vector<platform::File> archives = openArchives();

    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    commandLine += '\n';
    const std::string commandLineFile = environment("VODAZA_COMMAND_LINE_FILE", "vodaza.commandline");
    if (!platform::writeWholeFile(commandLineFile, commandLine))
        std::fprintf(stderr, "vodaza.exe: cannot write %s\n", commandLineFile.c_str());

    platform::watchStopRequests(stopRequested);

    const std::string exitFile = environment("VODAZA_EXIT_FILE", "vodaza.exit");
    const long long runMs = numberFrom("VODAZA_RUN_MS", -1);
    const auto start = std::chrono::steady_clock::now();
    // Idle: nothing to do but look for the end every few milliseconds.
    while (!stopRequested.load()) {
        if (platform::fileExists(exitFile))
            break;
        if (runMs >= 0 && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(runMs))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return exitCode;
}
