#pragma once
// Whole launcher runs for the start-up tests: a folder holding a branded roreravuru.exe and a
// served release to install from; the launcher itself runs as a ChildProcess whose standard
// input the test writes and whose output it reads.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "support/childProcess.h"
#include "support/fileContent.h"
#include "support/nginxServer.h"
#include "support/tempFolder.h"

namespace startuptest {

namespace fs = std::filesystem;

using testsupport::ChildProcess;
using testsupport::readFile;
using testsupport::runToEnd;
using testsupport::TempFolder;
using testsupport::writeFile;

// A launcher branded with `config` (key=value lines) written to `target`.
void brandLauncher(const std::string& config, const fs::path& target);
// The configuration of a deployment served at `address`, with the internet probe at `probe`.
std::string deploymentConfig(const std::string& address, const std::string& probe);
// "127.0.0.1:PORT" of a loopback port nothing listens on.
std::string closedAddress();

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
