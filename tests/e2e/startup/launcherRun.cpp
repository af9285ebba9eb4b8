/*
 * Starts programs as child processes with a piped standard input and a captured output file, and
 * builds on that a sample release served by nginx. LauncherProcess does the fork and exec, and
 * runToEnd wraps it for runs where an exit code and the text are enough; branding, publishing and
 * forced installs go through runToEnd. ServedRelease works in a fixed order: the server comes
 * first because its address is branded into the launcher, and the branded launcher must exist
 * before the release that takes it in. Tests then copy those files or install from them.
 */
#include "e2e/startup/launcherRun.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/freePort.h"

extern char** environ;

namespace startuptest {

fs::path binaryPath(const std::string& name) { return fs::path(VELMORA_BINARY_DIR) / "bin" / name; }

// A file that cannot be opened reads as an empty string, which lets waitForLog poll a log that
// does not exist yet.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& path, const std::string& text) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TempFolder::TempFolder() {
    // mkdtemp replaces the six X characters in place, so the pattern must be a writable string and
    // holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "velmora-startup-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A test may take permissions away from the folder; without the owner's rights remove_all
    // could not list or empty it. Errors go to `ignored` because a destructor must not throw.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

std::string closedAddress() { return "127.0.0.1:" + std::to_string(testsupport::findFreeLoopbackPort()); }

std::string deploymentConfig(const std::string& address, const std::string& probe) {
    return "updates_address=" + address + "\ntorrents_address=" + address + "/torrents\nbanners_address=" + address +
           "/banners/\ninternet_probe_host=" + probe + "\n";
}

void brandLauncher(const std::string& config, const fs::path& target) {
    // The tool takes its configuration as a file. The scratch folder outlives the run because
    // runToEnd returns only after the tool has ended.
    TempFolder scratch;
    writeText(scratch.path() / "config.txt", config);
    std::string output;
    const int code = runToEnd(binaryPath("velmora-publish"),
                              {"brand", binaryPath("roreravuru.exe").string(), target.string(), "--config",
                               (scratch.path() / "config.txt").string()},
                              scratch.path(), output);
    if (code != 0) throw std::runtime_error("brand failed: " + output);
}

LauncherProcess::LauncherProcess(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder,
         const std::map<std::string, std::string>& environment) {
    // The process id separates test processes running at the same time, and the counter separates
    // the objects within one, as in velmora-startup-output-4711-0.
    static int counter = 0;
    outputFile_ = fs::temp_directory_path() /
                  ("velmora-startup-output-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    int pipeEnds[2];
    // Close-on-exec keeps the child from inheriting the write end, which would stop it from ever
    // seeing end of input. The copy that dup2 makes on descriptor 0 does not carry the flag and
    // stays open.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

    std::vector<std::string> environmentText;
    // An inherited entry is dropped when the caller sets the same name, so the caller's value is
    // the one that counts: HOME=/root is looked up as HOME.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (environment.count(text.substr(0, text.find('='))) == 0) environmentText.push_back(text);
    }
    for (const auto& [name, value] : environment) environmentText.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These pointers refer into the strings, so the text vectors must not change from here until
    // execve. Everything is built before the fork, which leaves the child with system calls alone.
    for (std::string& text : environmentText) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvText{program.string()};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argvText) argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ == 0) {
        const int out = ::open(outputFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(pipeEnds[0], 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
        // The program is executed after this change of folder, so a relative program path is
        // looked up inside `folder`. Exit codes 120 and 121 tell the parent that chdir or execve
        // failed, and _exit avoids flushing stdio buffers copied from the parent.
        if (::chdir(folder.c_str()) != 0) ::_exit(120);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(121);
    }
    ::close(pipeEnds[0]);
    // The write end stays open until the destructor, so a child reading its input waits for more
    // instead of meeting end of file.
    input_ = pipeEnds[1];
}

LauncherProcess::~LauncherProcess() {
    if (running()) {
        ::kill(pid_, SIGKILL);
        (void)wait(std::chrono::seconds(5));
    }
    if (input_ >= 0) ::close(input_);
    std::error_code ignored;
    fs::remove(outputFile_, ignored);
}

void LauncherProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    (void)!::write(input_, text.data(), text.size());
}

bool LauncherProcess::running() {
    // A child can be collected just once, so its status is kept and waitpid is not called again.
    // The pid_ test covers a failed fork; it also keeps kill from getting -1, which would signal
    // every process within reach.
    if (status_ >= 0 || pid_ <= 0) return false;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        // A death by signal becomes 128 plus the signal number, as in a shell: SIGKILL (9) gives
        // 137.
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

int LauncherProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (running()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            ::waitpid(pid_, &status, 0);
            // The child has just been collected, so status_ must leave -1 here, or running() would
            // ask waitpid about it again.
            status_ = 255;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return status_;
}

std::string LauncherProcess::output() const { return readText(outputFile_); }

int runToEnd(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder,
             std::string& output, const std::map<std::string, std::string>& environment) {
    LauncherProcess run(program, arguments, folder, environment);
    // A run cut off after 120 seconds yields -1, which callers comparing with 0 treat like any
    // other failure.
    const int code = run.wait(std::chrono::seconds(120));
    output = run.output();
    return code;
}

ServedRelease& ServedRelease::instance() {
    // Built on the first call. If the constructor throws, the static stays unset and the next call
    // starts over.
    static ServedRelease release;
    return release;
}

ServedRelease::ServedRelease() {
    const fs::path tree = work_.path() / "tree";
    fs::create_directories(tree);
    server_ = std::make_unique<testsupport::NginxServer>(tree);
    if (!server_->running()) throw std::runtime_error("nginx did not start: " + server_->errorLog());
    address_ = server_->address();

    std::string output;
    // Both publish runs use work_ as their folder, so the sample written to `game` here is what
    // the relative path game/1.0.0 refers to in the release command below.
    if (runToEnd(binaryPath("velmora-publish"), {"sample", "game", "--versions", "1", "--size", "1M", "--seed", "7"},
                 work_.path(), output) != 0)
        throw std::runtime_error("sample failed: " + output);
    const fs::path files = work_.path() / "launcher";
    fs::create_directories(files);
    // The server is deployment and internet probe at once, so a launcher from this release needs
    // no other host.
    brandLauncher(deploymentConfig(address_, address_), files / "roreravuru.exe");
    fs::copy_file(binaryPath("zozuzured.exe"), files / "zozuzured.exe");
    fs::copy_file(binaryPath("vodaza.exe"), files / "vodaza.exe");
    // These companions hold plain text, such as "companion kvadv.dll", and are not real binaries.
    for (const char* name : {"vezadaru.dll", "vezadaru.x86", "pcnsl.exe", "kvadv.dll"})
        writeText(files / name, std::string("companion ") + name);
    if (runToEnd(binaryPath("velmora-publish"),
                 {"release", tree.string(), "1.0.0=game/1.0.0", "--launcher-files", files.string()}, work_.path(),
                 output) != 0)
        throw std::runtime_error("release failed: " + output);
    // The root page answers the internet probe of launchers that use this server as the probe.
    writeText(tree / "index.html", "up\n");
}

void ServedRelease::copyLauncherFiles(const fs::path& folder) const {
    // Overwriting lets a test copy the download over a folder that already holds launcher files.
    for (const fs::directory_entry& entry : fs::directory_iterator(work_.path() / "launcher"))
        fs::copy_file(entry.path(), folder / entry.path().filename(), fs::copy_options::overwrite_existing);
}

void ServedRelease::install(const fs::path& folder) const {
    copyLauncherFiles(folder);
    std::string output;
    if (runToEnd(folder / "roreravuru.exe", {"/forceupdate"}, folder, output) != 0)
        throw std::runtime_error("forced install failed: " + output);
}

bool waitForLog(const fs::path& log, const std::string& needle, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The whole log is read again about every 50 ms, so the line may already be there or arrive
    // later. With a limit of zero the result is false without a look at the file.
    while (std::chrono::steady_clock::now() < deadline) {
        if (readText(log).find(needle) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace startuptest
