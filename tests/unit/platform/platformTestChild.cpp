// Child process for the platform tests. Usage: platform_test_child MODE [ARGS...]
//   exit CODE              end with CODE
//   sleep MS [...]         sleep, then end with 0 (further arguments are ignored)
//   spin MS                keep the processor busy for MS, then end with 0
//   args OUT [ARG...]      write each argument on its own line into OUT
//   cwd OUT                write the current folder into OUT
//   self OUT [MARKER]      write ownExecutablePath() into OUT (once MARKER exists)
//   hold-mutex NAME        create the named mutex and sleep until killed (exit 3 if it existed)
//   hold-file PATH SHARE   open PATH for writing (SHARE "w": read without sharing writing),
//                          create PATH.ready, sleep until killed
//   try-open PATH          exit 0 when PATH opens for writing, 1 when it is held, 2 otherwise
//   replace OUT            open a descriptor without close-on-exec, ignore SIGPIPE, fail to
//                          replace itself with a missing program (exit 3 unless that leaves all
//                          as it was), then become "report OUT FD"
//   report OUT FD          write "PID FD-OPEN SIGPIPE-IGNORED" into OUT

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "platform/files.h"
#include "platform/namedMutex.h"
#include "platform/ownProcess.h"
#include "platform/process.h"

namespace {

[[noreturn]] void sleepForever() {
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}

int writeText(const char* path, const std::string& text) {
    return platform::writeWholeFile(path, text) ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2)
        return 100;
    const std::string mode = argv[1];
    if (mode == "exit" && argc == 3)
        return std::stoi(argv[2]);
    if (mode == "sleep" && argc >= 3) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(argv[2])));
        return 0;
    }
    if (mode == "spin" && argc == 3) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::stoi(argv[2]));
        volatile unsigned long long work = 0;
        while (std::chrono::steady_clock::now() < end)
            work = work + 1;
        return 0;
    }
    if (mode == "args" && argc >= 3) {
        std::string text;
        for (int i = 3; i < argc; ++i)
            text += std::string(argv[i]) + "\n";
        return writeText(argv[2], text);
    }
    if (mode == "cwd" && argc == 3) {
        auto folder = platform::currentFolder();
        return folder ? writeText(argv[2], folder->string()) : 2;
    }
    if (mode == "self" && (argc == 3 || argc == 4)) {
        while (argc == 4 && !platform::fileExists(argv[3]))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        auto self = platform::ownExecutablePath();
        return self ? writeText(argv[2], self->string()) : 2;
    }
    if (mode == "hold-mutex" && argc == 3) {
        platform::NamedMutex mutex;
        const platform::MutexCreate result = mutex.create(argv[2]);
        if (result == platform::MutexCreate::AlreadyExists)
            return 3;
        if (result != platform::MutexCreate::Created)
            return 2;
        sleepForever();
    }
    if (mode == "hold-file" && argc == 4) {
        const bool write = std::string(argv[3]) != "w";
        auto file =
            write ? platform::File::open(argv[2], platform::Access::Write, platform::Disposition::OpenAlways)
                  : platform::File::open(argv[2], platform::Access::Read, platform::Disposition::OpenExisting,
                                         platform::ShareRead);
        if (!file)
            return 2;
        if (writeText((std::string(argv[2]) + ".ready").c_str(), "") != 0)
            return 2;
        sleepForever();
    }
    if (mode == "try-open" && argc == 3) {
        auto file =
            platform::File::open(argv[2], platform::Access::Write, platform::Disposition::OpenExisting);
        if (file)
            return 0;
        return file.error() == EWOULDBLOCK ? 1 : 2;
    }
    if (mode == "replace" && argc == 3) {
        const int fd = ::open("/dev/null", O_RDONLY);
        ::signal(SIGPIPE, SIG_IGN);
        const platform::Status missing = platform::replaceProcess("/nonexistent/program", {});
        struct sigaction pipe {};
        ::sigaction(SIGPIPE, nullptr, &pipe);
        if (missing.error() != ENOENT || ::fcntl(fd, F_GETFD) != 0 || pipe.sa_handler != SIG_IGN)
            return 3;
        const platform::Status replaced =
            platform::replaceProcess(argv[0], {"report", argv[2], std::to_string(fd)});
        return replaced ? 0 : 4;
    }
    if (mode == "report" && argc == 4) {
        struct sigaction pipe {};
        ::sigaction(SIGPIPE, nullptr, &pipe);
        const bool open = ::fcntl(std::stoi(argv[3]), F_GETFD) >= 0;
        return writeText(argv[2], std::to_string(platform::currentProcessId()) + " " + (open ? "1" : "0") +
                                      " " + (pipe.sa_handler == SIG_IGN ? "1" : "0"));
    }
    return 100;
}
