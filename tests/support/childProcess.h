#pragma once
// A program started by a test in a folder of its choice: its standard output and error go to a
// file the test reads, its standard input is a pipe the test writes to.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

class ChildProcess {
public:
    // `environment` adds to (or replaces in) the test's own environment.
    ChildProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const std::filesystem::path& folder,
                 const std::map<std::string, std::string>& environment = {});
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void send(const std::string& line);
    // The exit code (0-255, 128 + signal when a signal ended it), or -1 when it did not end in
    // time (it is then killed).
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool running();
    std::string output() const;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
    std::filesystem::path outputFile_;
};

// Runs to the end (at most two minutes) and answers the exit code as ChildProcess::wait does;
// `output` receives what it printed.
int runToEnd(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::filesystem::path& folder, std::string& output,
             const std::map<std::string, std::string>& environment = {});

}  // namespace testsupport
