/*
 * Starts a program with fork and execve, and follows it until it ends. The constructor prepares
 * the output file, the input pipe, the environment and the arguments, and running() polls the
 * child and stores its exit code in status_. wait() and the destructor build on running(), so the
 * child is reaped once and its code stays available afterwards. runToEnd wraps the whole life of
 * one child.
 */
#include "support/childProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

#include "support/fileContent.h"

extern char** environ;

namespace testsupport {

namespace fs = std::filesystem;

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& arguments,
                           const fs::path& folder, const std::map<std::string, std::string>& environment) {
    // The process id keeps test programs running side by side apart, the counter keeps the
    // children of one program apart.
    static int counter = 0;
    outputFile_ = fs::temp_directory_path() /
                  ("velmora-child-output-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    int pipeEnds[2];
    // Close-on-exec keeps the child from holding the write end of its own input. The copy that
    // dup2 puts on descriptor 0 does not inherit the flag and survives execve.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    std::vector<std::string> environmentText;
    // Inherited entries that `environment` replaces are left out, since a name listed twice would
    // leave it to the child which value it sees.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (environment.count(text.substr(0, text.find('='))) == 0)
            environmentText.push_back(text);
    }
    for (const auto& [name, value] : environment)
        environmentText.push_back(name + "=" + value);
    // These pointers refer into the strings of environmentText, which must not grow or change from
    // here until execve. The same holds for argv and argvText.
    std::vector<char*> envp;
    for (std::string& text : environmentText)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        // The child changes folder before execve, so a relative program path is resolved against
        // `folder`. Exit code 120 means the folder could not be entered, 121 that the program
        // could not be started.
        const int out = ::open(outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(pipeEnds[0], 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        if (::chdir(folder.c_str()) != 0)
            ::_exit(120);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(121);
    }
    ::close(pipeEnds[0]);
    input_ = pipeEnds[1];
}

ChildProcess::~ChildProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        (void)wait(std::chrono::seconds(5));
    }
    if (input_ >= 0)
        ::close(input_);
    std::error_code ignored;
    fs::remove(outputFile_, ignored);
}

void ChildProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(input_, text.data(), text.size());
}

// A stored status answers at once: after waitpid has reaped the child, the system may give its pid
// to another process.
bool ChildProcess::running() {
    if (status_ >= 0 || pid_ <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // An exit with code 3 gives 3; an end by SIGKILL (9) gives 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // Marks the child as ended so that running() does not ask for the reaped pid again.
            // The timeout is reported once as -1; a later wait() returns 255.
            status_ = 255;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

std::string ChildProcess::output() const {
    return readFile(outputFile_);
}

int runToEnd(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder,
             std::string& output, const std::map<std::string, std::string>& environment) {
    ChildProcess run(program, arguments, folder, environment);
    const int code = run.wait(std::chrono::seconds(120));
    // Must be read before `run` goes out of scope, because its destructor deletes the output file.
    output = run.output();
    return code;
}

}  // namespace testsupport
