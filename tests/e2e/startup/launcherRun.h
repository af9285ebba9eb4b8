#pragma once
// Whole launcher runs for the start-up tests: a folder holding a branded roreravuru.exe, a
// served release to install from, and a started launcher whose standard input the test writes
// and whose output it reads.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/nginxServer.h"

namespace startuptest {

namespace fs = std::filesystem;

fs::path binaryPath(const std::string& name);
std::string readText(const fs::path& path);
void writeText(const fs::path& path, const std::string& text);

// A fresh folder below the temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// A launcher branded with `config` (key=value lines) written to `target`.
void brandLauncher(const std::string& config, const fs::path& target);
// The configuration of a deployment served at `address`, with the internet probe at `probe`.
std::string deploymentConfig(const std::string& address, const std::string& probe);
// "127.0.0.1:PORT" of a loopback port nothing listens on.
std::string closedAddress();

// A started launcher (or any program). Its output goes to a file; its input is a pipe.
class LauncherProcess {
public:
    LauncherProcess(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder,
        const std::map<std::string, std::string>& environment = {});
    ~LauncherProcess();
    LauncherProcess(const LauncherProcess&) = delete;
    LauncherProcess& operator=(const LauncherProcess&) = delete;

    void send(const std::string& line);
    // The exit code (0-255), or -1 when it did not end in time (it is then killed).
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
    bool running();
    std::string output() const;

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int status_ = -1;
    fs::path outputFile_;
};

// Runs to the end and answers the exit code; `output` receives what it printed.
int runToEnd(const fs::path& program, const std::vector<std::string>& arguments, const fs::path& folder,
             std::string& output, const std::map<std::string, std::string>& environment = {});

// A one-version sample game published into a tree served by nginx, with the launcher files
// (branded for this server) that a player downloads. Made once per test process.
class ServedRelease {
public:
    static ServedRelease& instance();
    const std::string& address() const { return address_; }
    // Copies the launcher files into `folder` (the player's download).
    void copyLauncherFiles(const fs::path& folder) const;
    // A folder with version 1.0.0 installed by the forced mode.
    void install(const fs::path& folder) const;
    std::string versionName() const { return "1.0.0"; }

private:
    ServedRelease();
    TempFolder work_;
    std::unique_ptr<testsupport::NginxServer> server_;
    std::string address_;
};

// Whether the launcher's log line `needle` shows up within `limit`.
bool waitForLog(const fs::path& log, const std::string& needle, std::chrono::milliseconds limit);

}  // namespace startuptest
