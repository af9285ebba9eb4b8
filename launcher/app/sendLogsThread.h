#pragma once
// The crash-report upload: once per launcher run a thread of its own sends the game client's
// dumps ("error_r*_v???.dmp" with "Error.log") and then the launcher's own
// ("cache\launcher\*.dmp" with "cache\launcher\Error.log") to the report server, one POST of
// a multipart form per dump, and deletes what it sent. The player's consent (sendLog: 0 ask,
// 1 send, 2 never) is asked at most once per run.
//
// Each request is bounded by a time limit (servclient_http_c), so the upload ends within
// (number of dumps) x limit however the server behaves, and the launcher, which waits for this
// thread at exit without a limit of its own, can never hang on a silent report server.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/launcherSettings.h"
#include "platform/files.h"

namespace launcher {

// The consent question, asked with the current sendLog: the chosen value after OK, nothing
// after cancel (or when there is no window to ask in).
using ConsentQuestion = std::function<std::optional<int>(int sendLog)>;

inline constexpr std::chrono::milliseconds reportRequestLimit{30'000};

struct SendLogsContext {
    platform::Path root;       // the installation folder, which the dump patterns are relative to
    std::string reportServer;  // "host[:port]"; empty: nothing is uploaded, nothing asked
    SharedInt32& sendLog;
    ConsentQuestion askConsent;  // empty: every question ends with cancel
    std::chrono::milliseconds requestLimit = reportRequestLimit;
};

// The thread's body: both passes, sharing one already-asked flag. Returns 0.
uint32_t SendLogsThread(const SendLogsContext& context);

// The text after "?" in the report URL, or nothing when a client dump's name does not carry
// two non-zero numbers ("error_r%d_v%d.dmp"). `errorLog` is the log's bytes when it was read.
[[nodiscard]] std::optional<std::string> reportQuery(std::string_view dumpPath, bool clientDump,
                                                     const std::optional<std::vector<uint8_t>>& errorLog);
// The crash code from the log's "Bytes at CS::EIP:" line: its first twelve characters without
// blanks, or "xxxxxxxx" when there is none or it holds characters unsafe in a URL.
[[nodiscard]] std::string crashCode(std::span<const uint8_t> errorLog);
// The multipart body: the dump (nothing when unreadable) and the error log.
[[nodiscard]] std::vector<uint8_t> composeReportBody(std::string_view dumpPath,
                                                     const std::optional<std::vector<uint8_t>>& dump,
                                                     const std::optional<std::vector<uint8_t>>& errorLog);

}  // namespace launcher
