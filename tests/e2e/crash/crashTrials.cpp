// Crash-consistency trials of the forced-mode update. A sample game in four versions is published
// and served by nginx; a launcher branded for that server updates an installation of the first
// version to the last with "roreravuru.exe /forceupdate" and is killed with SIGKILL at a random
// instant, then run again until it finishes. Every trial must end with the newest version's
// data identity and version file, and a further run must accept the installation as it is.
//
//   crash_trials --publish velmora-publish --launcher roreravuru.exe --updater zozuzured.exe
//                --client vodaza.exe --config resources/config.txt [--trials N] [--seed S]
//                [--size BYTES] [--keep]
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "archive/tableOfContents.h"
#include "engine/clientVersionInfo.h"
#include "engine/patchSelection.h"
#include "engine/torrent/torrentEntry.h"
#include "support/fileContent.h"
#include "support/nginxServer.h"
#include "support/publisherRun.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kExitReady = 0;
constexpr auto kRunLimit = std::chrono::seconds(180);
constexpr int kMaxRecoveryRuns = 4;

using testsupport::readFile;
using testsupport::writeFile;

struct Outcome {
    bool exited = false;  // false: killed (or still running when the limit struck)
    int code = -1;
    std::string output;  // standard output and error
};

// Runs `argv` in `folder` with its output in `log`; kills it with SIGKILL after `killAfter` (if
// given) or after the run limit. With `watch`, `seenAt` receives when that file first existed.
Outcome run(const std::vector<std::string>& argv, const fs::path& folder, const fs::path& log,
            std::optional<std::chrono::milliseconds> killAfter = std::nullopt, const fs::path& watch = {},
            std::optional<std::chrono::milliseconds>* seenAt = nullptr) {
    Outcome outcome;
    const pid_t pid = ::fork();
    if (pid < 0)
        return outcome;
    if (pid == 0) {
        if (::chdir(folder.c_str()) != 0)
            ::_exit(126);
        const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::close(fd);
        }
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    const auto start = Clock::now();
    const auto deadline = start + (killAfter ? *killAfter : std::chrono::milliseconds(kRunLimit));
    int status = 0;
    for (;;) {
        if (seenAt != nullptr && !*seenAt && fs::exists(watch))
            *seenAt = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : -1;
    outcome.output = readFile(log);
    return outcome;
}

std::string lastLines(const std::string& text, std::size_t lines = 6) {
    std::size_t at = text.size();
    for (std::size_t n = 0; n < lines && at > 0; ++n)
        at = text.rfind('\n', at - 1) == std::string::npos ? 0 : text.rfind('\n', at - 1);
    return text.substr(at);
}

struct Options {
    std::map<std::string, std::string> paths;  // publish, launcher, updater, client, config
    int trials = 20;
    unsigned seed = 1;
    std::string size = "2M";
    bool keep = false;
};

class Harness {
public:
    explicit Harness(Options options)
        : options_(std::move(options)),
          programs_{options_.paths["publish"], options_.paths["launcher"], options_.paths["updater"],
                    options_.paths["client"]},
          random_(options_.seed) {}
    ~Harness() {
        nginx_.reset();
        std::error_code ignored;
        if (!options_.keep && !work_.empty())
            fs::remove_all(work_, ignored);
    }

    bool prepare();
    // One trial: false with `why` set when it failed.
    bool trial(int index, std::string& why);
    const fs::path& work() const { return work_; }

private:
    bool publishTool(const std::vector<std::string>& args, std::string& output);
    bool makeGolden();
    std::optional<std::string> digest(const fs::path& folder);

    Options options_;
    testsupport::ReleasePrograms programs_;
    std::mt19937 random_;
    fs::path work_;
    std::unique_ptr<testsupport::NginxServer> nginx_;
    std::vector<std::string> names_;
    std::string targetVersionText;
    std::string targetDigest_;
    std::chrono::milliseconds fullRun_{0};
    std::chrono::milliseconds journalAt_{0};  // when the undisturbed run had written its journal
};

bool Harness::publishTool(const std::vector<std::string>& args, std::string& output) {
    if (testsupport::runPublisher(programs_, args, work_, output))
        return true;
    std::fprintf(stderr, "velmora-publish %s failed:\n%s\n", args[0].c_str(), output.c_str());
    return false;
}

std::optional<std::string> Harness::digest(const fs::path& folder) {
    std::string output;
    if (!publishTool({"digest", folder.string()}, output))
        return std::nullopt;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

bool Harness::prepare() {
    std::string pattern = (fs::temp_directory_path() / "velmora-crash-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
        return false;
    work_ = pattern;
    std::string output;
    if (!publishTool({"sample", (work_ / "build").string(), "--versions", "4", "--size", options_.size,
                      "--seed", std::to_string(options_.seed)},
                     output))
        return false;
    for (const auto& entry : fs::directory_iterator(work_ / "build"))
        names_.push_back(entry.path().filename());
    std::sort(names_.begin(), names_.end());
    if (names_.size() != 4)
        return false;

    // The server runs first, so the launcher can be branded with its address.
    fs::create_directories(work_ / "tree");
    nginx_ = std::make_unique<testsupport::NginxServer>(work_ / "tree");
    if (!nginx_->running()) {
        std::fprintf(stderr, "nginx: %s\n", nginx_->errorLog().c_str());
        return false;
    }
    const std::string host = nginx_->address();
    std::istringstream config(readFile(options_.paths["config"]));
    std::string branded;
    for (std::string line; std::getline(config, line);) {
        if (line.starts_with("updates_address=") || line.starts_with("testupdates_address="))
            line = line.substr(0, line.find('=') + 1) + host;
        else if (line.starts_with("torrents_address="))
            line = "torrents_address=" + host + "/torrents";
        else if (line.starts_with("banners_address="))
            line = "banners_address=" + host + "/banners/";
        branded += line + "\n";
    }
    const fs::path files = work_ / "launcher";
    if (!testsupport::writeLauncherFiles(programs_, branded, files, output)) {
        std::fprintf(stderr, "velmora-publish brand failed:\n%s\n", output.c_str());
        return false;
    }

    std::vector<std::string> release{"release", (work_ / "tree").string()};
    for (const std::string& name : names_)
        release.push_back(name + "=" + (work_ / "build" / name).string());
    release.insert(release.end(), {"--launcher-files", files.string()});
    if (!publishTool(release, output))
        return false;
    targetVersionText = readFile(work_ / "tree" / "latest.version");
    launcher::ClientVersionInfo target;
    if (!launcher::parseVersionText(targetVersionText, target) || target.nameView() != names_.back()) {
        std::fprintf(stderr, "latest.version names no version: %s\n", targetVersionText.c_str());
        return false;
    }
    targetDigest_ = target.digest.toHex();
    for (char& c : targetDigest_)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!makeGolden())
        return false;

    // One run undisturbed: it must succeed, and its length spreads the kill instants.
    const fs::path folder = work_ / "reference";
    fs::copy(work_ / "golden", folder, fs::copy_options::recursive);
    const auto start = Clock::now();
    std::optional<std::chrono::milliseconds> journalSeen;
    const Outcome outcome =
        run({(folder / "roreravuru.exe").string(), "/forceupdate"}, folder, work_ / "reference.log",
            std::nullopt, folder / "patches" / "install_patches_info", &journalSeen);
    fullRun_ = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    journalAt_ = journalSeen.value_or(fullRun_ / 2);
    const auto reached = digest(folder);
    if (!outcome.exited || outcome.code != kExitReady || reached != targetDigest_) {
        std::fprintf(stderr, "the undisturbed update failed (exit %d, digest %s):\n%s\n", outcome.code,
                     reached.value_or("none").c_str(), lastLines(outcome.output, 20).c_str());
        return false;
    }
    std::printf("undisturbed update %s -> %s: %lld ms, journal written after %lld ms\n",
                names_.front().c_str(), names_.back().c_str(), static_cast<long long>(fullRun_.count()),
                static_cast<long long>(journalAt_.count()));
    fs::remove_all(folder);
    return true;
}

// The first version as a full download leaves it: its full torrent's files, the launcher files,
// "kvver.txt" and the table of contents over the torrent's file list.
bool Harness::makeGolden() {
    const fs::path golden = work_ / "golden";
    const std::string first = "_" + names_.front();
    fs::copy(work_ / "tree" / "torrents" / first / first, golden, fs::copy_options::recursive);
    fs::copy(work_ / "launcher", golden, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    const std::string torrent = readFile(work_ / "tree" / "torrents" / (first + ".torrent"));
    std::shared_ptr<const lt::torrent_info> info;
    if (launcher::parseTorrentFile(torrent, info) != launcher::TorrentFileError::none)
        return false;
    std::vector<std::u16string> gameFiles;
    for (const std::string& path : launcher::torrentFiles(*info).paths) {
        if (!path.empty())
            gameFiles.emplace_back(path.begin(), path.end());
    }
    launcher::ClientVersionInfo installed;
    if (!launcher::parseVersionText(readFile(work_ / "tree" / names_.front()), installed))
        return false;
    if (!installed.setName(names_.front()))
        return false;
    writeFile(golden / "kvver.txt", launcher::versionText(installed));
    Md5Digest built;
    if (!BuildTOC(gameFiles, golden, &built) || !(built == installed.digest)) {
        std::fprintf(stderr, "the first version's table of contents does not match its digest\n");
        return false;
    }
    return true;
}

bool Harness::trial(int index, std::string& why) {
    const fs::path folder = work_ / ("trial-" + std::to_string(index));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::copy(work_ / "golden", folder, fs::copy_options::recursive);
    const std::string program = (folder / "roreravuru.exe").string();
    const fs::path log = work_ / ("trial-" + std::to_string(index) + ".log");

    // A third of the kills anywhere in the run, the rest from just before the journal is written
    // on: writing the journal, installing archives and loose files, the table of contents and
    // "kvver.txt" take a small part of the run but are where a kill can do harm.
    const long long end = fullRun_.count() + fullRun_.count() / 10;
    const long long late = std::max(0LL, static_cast<long long>(journalAt_.count()) - 50);
    std::uniform_int_distribution<long long> anywhere(0, end);
    std::uniform_int_distribution<long long> installing(late, end);
    const std::chrono::milliseconds killAfter(index % 3 == 0 ? anywhere(random_) : installing(random_));
    const Outcome first = run({program, "/forceupdate"}, folder, log, killAfter);
    std::string story = "killed at " + std::to_string(killAfter.count()) + " ms";
    if (first.exited)
        story = "finished before the kill (" + std::to_string(killAfter.count()) + " ms)";

    bool finished = first.exited && first.code == kExitReady;
    Outcome last = first;
    int runs = 1;
    while (!finished && runs <= kMaxRecoveryRuns) {
        last = run({program, "/forceupdate"}, folder, log);
        ++runs;
        if (!last.exited) {
            why = story + "; run " + std::to_string(runs) + " did not end within the limit";
            return false;
        }
        finished = last.code == kExitReady;
        if (!finished)
            story += "; run " + std::to_string(runs) + " exit " + std::to_string(last.code);
    }
    if (!finished) {
        why = story + "; never finished:" + lastLines(last.output);
        return false;
    }
    // A write killed midway leaves its temporary sibling behind; the next start removes it, so
    // none may be left once the launcher has finished.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.starts_with(".") && name.find(".tmp-") != std::string::npos) {
            why = story + "; left " + entry.path().lexically_relative(folder).string();
            return false;
        }
    }
    const auto reached = digest(folder);
    if (reached != targetDigest_) {
        why = story + "; ended at digest " + reached.value_or("none") + " instead of " + targetDigest_;
        return false;
    }
    if (readFile(folder / "kvver.txt") != targetVersionText) {
        why = story + "; kvver.txt is not the newest version";
        return false;
    }
    // Once more: the installation is accepted as it stands and stays so.
    const Outcome again = run({program, "/forceupdate"}, folder, log);
    if (!again.exited || again.code != kExitReady || digest(folder) != targetDigest_) {
        why = story + "; the run after finishing failed or changed the data:" + lastLines(again.output);
        return false;
    }
    std::printf("trial %d: %s, %d run%s, ok\n", index, story.c_str(), runs, runs == 1 ? "" : "s");
    std::fflush(stdout);
    if (!options_.keep)
        fs::remove_all(folder, ignored);
    return true;
}

// The launcher's machine-wide mutexes are abstract Unix socket names, which belong to a network
// namespace: in a namespace of their own (with its own loopback, where nginx runs too) the
// trials meet no other launcher of the machine, such as one another test started.
bool isolateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0)
        return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    ::close(fd);
    return up;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--keep") {
            options.keep = true;
        } else if (arg == "--trials" && hasValue) {
            options.trials = std::atoi(argv[++i]);
        } else if (arg == "--seed" && hasValue) {
            options.seed = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--size" && hasValue) {
            options.size = argv[++i];
        } else if (arg.starts_with("--") && hasValue) {
            options.paths[arg.substr(2)] = fs::absolute(argv[++i]).string();
        } else {
            std::fprintf(stderr, "crash_trials: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    for (const char* needed : {"publish", "launcher", "updater", "client", "config"}) {
        if (!options.paths.contains(needed) || !fs::exists(options.paths[needed])) {
            std::fprintf(stderr, "crash_trials: --%s FILE is required and must exist\n", needed);
            return 2;
        }
    }
    if (!isolateNetwork())
        std::printf("crash trials: no network namespace of their own (%s); other launchers may interfere\n",
                    std::strerror(errno));
    const int trials = options.trials;
    std::printf("crash trials: %d, seed %u\n", trials, options.seed);
    Harness harness(std::move(options));
    if (!harness.prepare()) {
        std::fprintf(stderr, "crash_trials: preparation failed (work folder %s)\n", harness.work().c_str());
        return 1;
    }
    int failed = 0;
    for (int i = 1; i <= trials; ++i) {
        std::string why;
        if (!harness.trial(i, why)) {
            ++failed;
            std::printf("trial %d: FAILED: %s\n", i, why.c_str());
            std::fflush(stdout);
        }
    }
    std::printf("crash trials: %d passed, %d failed\n", trials - failed, failed);
    return failed == 0 ? 0 : 1;
}
