/*
 * Writes an nginx configuration into a private folder, starts nginx with it and reads back the
 * logs it leaves there. The constructor calls start() until one attempt works; each attempt takes
 * a new port and rewrites the configuration. pid_ is set once the server accepts connections, and
 * running() and stop() depend on it. The log readers need just the work folder, so they also work
 * after stop() or a failed start, until the destructor removes it.
 */
#include "support/nginxServer.h"

#include "support/freePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {
namespace {

// An attempt that never answers can take the start timeout and then the stop timeout for its
// cleanup, so these values multiply in the worst case.
constexpr int kStartAttempts = 5;
constexpr auto kStartTimeout = std::chrono::seconds(10);
constexpr auto kStopTimeout = std::chrono::seconds(10);

std::string nginxProgram() {
    // The variable names another nginx program. A path that cannot be executed shows up later as a
    // child that ends with 127, which start() treats as a failed attempt.
    if (const char* configured = std::getenv("VELMORA_NGINX")) {
        return configured;
    }
    return "/usr/sbin/nginx";
}

// A completed connect is enough proof that something listens; no request is sent. `host` must be a
// numeric IPv4 address, since inet_pton does not resolve names such as "localhost".
bool acceptsConnections(const std::string& host, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
        ::close(fd);
        return false;
    }
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// A file that does not exist yet gives an empty text, so the logs can be read before nginx has
// created them.
std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits for the child to end; false when it is still running after `timeout`.
bool reap(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // ECHILD means that there is no such child left to wait for, which counts as ended;
        // without this case the loop would run to its timeout.
        if (done == pid || (done < 0 && errno == ECHILD)) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace

// The root is made absolute because nginx resolves a relative one against its prefix, which is the
// work folder here. A failure does not throw: pid_ stays -1 and running() tells the test.
NginxServer::NginxServer(std::filesystem::path root, std::string extraServerConfig, std::string host)
    : root_(std::filesystem::absolute(std::move(root))), host_(std::move(host)) {
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-nginx-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        return;
    }
    work_ = pattern;
    for (int attempt = 0; attempt < kStartAttempts && !running(); ++attempt) {
        (void)start(extraServerConfig);
    }
}

NginxServer::~NginxServer() {
    // The server has to end first, as it keeps its logs and temporary files in the folder removed
    // next.
    stop();
    if (!work_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(work_, ignored);
    }
}

std::string NginxServer::address() const {
    return host_ + ":" + std::to_string(port_);
}

bool NginxServer::start(const std::string& extraServerConfig) {
    port_ = findFreeLoopbackPort();
    // Port 0 is taken as "none found" and uses up one attempt.
    if (port_ == 0) {
        return false;
    }
    const std::string work = work_.string();
    std::ofstream config(work_ / "nginx.conf", std::ios::trunc);
    // As root, workers stay root so that they can read whatever folder a test prepared.
    config << (::geteuid() == 0 ? "user root;\n" : "") << "daemon off;\n"
           << "worker_processes 1;\n"
           << "pid " << work << "/nginx.pid;\n"
           << "error_log " << work << "/error.log info;\n"
           << "events { worker_connections 256; }\n"
           << "http {\n"
           << "  default_type application/octet-stream;\n"
           // The pages the launcher's panes show, as scripts/serve types them.
           << "  types { text/html html htm php; image/png png; text/plain txt; }\n"
           << "  log_format velmora '$connection $connection_requests $status \"$request\"';\n"
           << "  access_log " << work << "/access.log velmora;\n"
           << "  log_format velmora_bytes '$bytes_sent';\n"
           << "  access_log " << work << "/bytes.log velmora_bytes;\n"
           << "  client_body_temp_path " << work << "/client_body;\n"
           << "  proxy_temp_path " << work << "/proxy;\n"
           << "  fastcgi_temp_path " << work << "/fastcgi;\n"
           << "  uwsgi_temp_path " << work << "/uwsgi;\n"
           << "  scgi_temp_path " << work << "/scgi;\n"
           << "  sendfile on;\n"
           << "  keepalive_timeout 60s;\n"
           << "  keepalive_requests 10000;\n"
           << "  if_modified_since before;\n"
           << "  server {\n"
           << "    listen " << host_ << ":" << port_ << ";\n"
           << "    root " << root_.string() << ";\n"
           << extraServerConfig << "\n"
           << "  }\n"
           << "}\n";
    // Closing flushes the text to the file before nginx reads it.
    config.close();

    const std::string program = nginxProgram();
    const std::string errorLogPath = work + "/error.log";
    const std::string configPath = work + "/nginx.conf";
    // "-e" names the error log for messages that come before the configuration is read, so a
    // mistake in `extraServerConfig` can be seen through errorLog().
    std::vector<std::string> arguments = {program, "-e", errorLogPath, "-p", work + "/", "-c", configPath};
    // The pointers refer into `arguments`, which must stay unchanged until execv.
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        return false;
    }
    if (pid == 0) {
        // A test that dies without running the destructor must not leave nginx behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + kStartTimeout;
    // The child's end is checked before the port, because another program that took the port would
    // accept the connection too.
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            return false;  // it ended: most likely the port was taken meanwhile
        }
        if (acceptsConnections(host_, port_)) {
            // Set only now, so running() does not become true for a server that is still starting.
            // On the failure paths the local pid is all there is, and the child is reaped here.
            pid_ = pid;
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    (void)reap(pid, kStopTimeout);
    return false;
}

// SIGTERM lets nginx shut down by itself, and SIGKILL follows if it is still there after the
// timeout. Resetting pid_ makes a second call do nothing, as when the destructor follows an
// explicit stop.
void NginxServer::stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!reap(pid_, kStopTimeout)) {
        ::kill(pid_, SIGKILL);
        (void)reap(pid_, kStopTimeout);
    }
    pid_ = -1;
}

// A line looks like: 3 1 200 "GET /a.txt HTTP/1.1", the first request on connection 3.
std::vector<std::string> NginxServer::accessLog() const {
    std::vector<std::string> lines;
    std::istringstream in(readText(work_ / "access.log"));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Returns at the deadline with whatever has been logged, so the caller must still check the count.
// The log is read once before the clock is looked at, so a timeout of 0 gives the current lines.
std::vector<std::string> NginxServer::waitForAccessLog(std::size_t lines, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<std::string> log = accessLog();
    while (log.size() < lines && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = accessLog();
    }
    return log;
}

std::string NginxServer::errorLog() const {
    return readText(work_ / "error.log");
}

std::uint64_t NginxServer::bytesSent() const {
    std::istringstream lines(readText(work_ / "bytes.log"));
    std::uint64_t total = 0;
    std::uint64_t bytes = 0;
    // bytes.log holds one number per line: 310 and 1200 add up to 1510. A missing or empty log
    // gives 0.
    while (lines >> bytes)
        total += bytes;
    return total;
}

}  // namespace testsupport
