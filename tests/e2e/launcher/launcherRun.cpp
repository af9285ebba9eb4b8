/*
 * Publishes one sample release behind nginx, brands launchers and polls their logs for the
 * start-up tests. ServedRelease is built in a fixed order: the server starts first because its
 * address is branded into the launcher files, and those must exist before the release step takes
 * them in. Tests then copy the files into a player's folder, or install there by running the
 * copied launcher. A set-up step that fails throws std::runtime_error with the tool's output.
 */
#include "e2e/launcher/launcherRun.h"

#include <stdexcept>
#include <thread>

#include "support/freePort.h"
#include "support/publisherRun.h"

namespace startuptest {

std::string closedAddress() {
    return "127.0.0.1:" + std::to_string(testsupport::findFreeLoopbackPort());
}

std::string deploymentConfig(const std::string& address, const std::string& probe) {
    // The text ends with a newline, so a caller can append further key=value lines directly.
    return "updates_address=" + address + "\ntorrents_address=" + address +
           "/torrents\nbanners_address=" + address + "/banners/\ninternet_probe_host=" + probe +
           "\nnews_url=news.php\npatchnotes_url=patchnotes.htm\n";
}

void brandLauncher(const std::string& config, const fs::path& target) {
    std::string output;
    if (!testsupport::brandLauncher(testsupport::builtPrograms(), config, target, output))
        throw std::runtime_error("brand failed: " + output);
}

ServedRelease& ServedRelease::instance() {
    // Built on the first call; if the constructor throws, the next call builds it again.
    static ServedRelease release;
    return release;
}

ServedRelease::ServedRelease() {
    const fs::path tree = work_.path() / "tree";
    fs::create_directories(tree);
    // server_ is declared after work_, so it is destroyed before the folder it serves.
    server_ = std::make_unique<testsupport::NginxServer>(tree);
    if (!server_->running())
        throw std::runtime_error("nginx did not start: " + server_->errorLog());
    address_ = server_->address();

    const testsupport::ReleasePrograms programs = testsupport::builtPrograms();
    std::string output;
    // Both publisher calls get the same folder, which lets the release step name this sample by
    // the relative path game/1.0.0.
    if (!testsupport::runPublisher(programs,
                                   {"sample", "game", "--versions", "1", "--size", "1M", "--seed", "7"},
                                   work_.path(), output))
        throw std::runtime_error("sample failed: " + output);
    const fs::path files = work_.path() / "launcher";
    if (!testsupport::writeLauncherFiles(programs, deploymentConfig(address_, address_), files, output))
        throw std::runtime_error("brand failed: " + output);
    if (!testsupport::runPublisher(
            programs, {"release", tree.string(), "1.0.0=game/1.0.0", "--launcher-files", files.string()},
            work_.path(), output))
        throw std::runtime_error("release failed: " + output);
    // The root page answers the internet probe of launchers that use this server as the probe.
    writeFile(tree / "index.html", "up\n");
}

void ServedRelease::copyLauncherFiles(const fs::path& folder) const {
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
    // The deadline is tested before each read, so a zero limit returns false without reading the
    // log.
    while (std::chrono::steady_clock::now() < deadline) {
        if (readFile(log).find(needle) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace startuptest
