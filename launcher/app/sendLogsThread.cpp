/*
 * Sends crash dumps with their error log to the report server and deletes them from disk
 * afterwards. SendLogsThread takes one Uploader through two passes, the client's dumps and then
 * the launcher's, so an answer to the consent question in the first pass also holds for the
 * second. For a dump, upload reads the log, derives the URL query from the file name and the crash
 * code, and posts the composed body. The Uploader only refers to the context, which must therefore
 * outlive the run.
 */
#include "launcher/app/sendLogsThread.h"

#include <charconv>
#include <exception>

#include "kernel/buildRevision.h"
#include "kernel/logs.h"
#include "platform/gamePath.h"
#include "servlib/servClientHttp.h"

namespace launcher {

namespace {

constexpr std::string_view reportPath = "/sendCrash.php";
constexpr std::string_view clientDumpPattern = "error_r*_v???.dmp";
constexpr std::string_view clientErrorLog = "Error.log";
constexpr std::string_view launcherDumpPattern = "cache\\launcher\\*.dmp";
constexpr std::string_view launcherErrorLog = "cache\\launcher\\Error.log";
constexpr std::string_view launcherMark = "_ZELT";
constexpr std::string_view codeLine = "Bytes at CS::EIP:\r\n";
constexpr size_t codeChars = 12;
// The line must be followed by more than the code's characters for the code to count.
constexpr size_t codeLineReach = 31;
constexpr std::string_view unknownCode = "xxxxxxxx";
constexpr std::string_view missingLog = "Cannot find appropriate error log";
constexpr size_t answerBufferBytes = 1024;

constexpr int consentAsk = 0;
constexpr int consentNever = 2;

// These are the characters a URL query can carry without percent-encoding, so an accepted code
// goes into the address unchanged.
bool urlSafe(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// r and v of "error_r%d_v%d.dmp"; both must be there.
bool clientDumpNumbers(std::string_view name, int& r, int& v) {
    // "error_r12_v345.dmp" gives r = 12 and v = 345. Parsing stops at the first character that is
    // not a digit, so the extension is not checked here. A number too large for int makes the
    // result false.
    constexpr std::string_view head = "error_r";
    constexpr std::string_view middle = "_v";
    if (!name.starts_with(head))
        return false;
    const char* at = name.data() + head.size();
    const char* end = name.data() + name.size();
    auto parsed = std::from_chars(at, end, r);
    if (parsed.ec != std::errc{})
        return false;
    // substr from position 0 cannot throw; a remainder shorter than "_v" simply compares unequal.
    if (std::string_view(parsed.ptr, static_cast<size_t>(end - parsed.ptr)).substr(0, middle.size()) !=
        middle)
        return false;
    return std::from_chars(parsed.ptr + middle.size(), end, v).ec == std::errc{};
}

void appendText(std::vector<uint8_t>& bytes, std::string_view text) {
    bytes.insert(bytes.end(), text.begin(), text.end());
}

std::optional<std::vector<uint8_t>> readShared(const platform::Path& path) {
    auto bytes = platform::readWholeFile(path, platform::ShareRead | platform::ShareWrite);
    if (!bytes)
        return std::nullopt;
    return std::move(bytes.value());
}

// Holds the consent state of one run: asked_ keeps the question from being put twice, and
// declined_ stops the current pass and any later one.
class Uploader {
public:
    explicit Uploader(const SendLogsContext& context) : context_(context) {}

    void runPass(std::string_view dumpPattern, std::string_view errorLog, bool clientDump) {
        if (declined_)
            return;
        // sendLog is shared with the rest of the launcher, so it is loaded afresh here and again
        // for the entries below instead of being cached.
        if (context_.sendLog.load() == consentNever) {
            asked_ = true;
            return;
        }
        // Splits "cache\launcher\*.dmp" into "cache\launcher\" and "*.dmp". The folder keeps its
        // last backslash, so an entry's name can be appended directly. A pattern without a
        // backslash is looked for in the root itself.
        const size_t cut = dumpPattern.rfind('\\');
        const std::string_view folder =
            cut == std::string_view::npos ? std::string_view() : dumpPattern.substr(0, cut + 1);
        const std::string_view namePattern = dumpPattern.substr(folder.size());
        auto found = platform::listFolder(context_.root / platform::fromGamePath(folder), namePattern);
        if (!found)
            return;
        for (const platform::FolderEntry& entry : found.value()) {
            if (entry.isDirectory)
                continue;
            // Asked only once a dump has been found, so a player without crash reports never sees
            // the question.
            if (context_.sendLog.load() == consentAsk && !asked_) {
                asked_ = true;
                // Without a question function the result is empty, the same as a cancelled
                // question.
                const std::optional<int> chosen =
                    context_.askConsent ? context_.askConsent(context_.sendLog.load()) : std::nullopt;
                if (!chosen) {
                    // A dismissed question is no consent: nothing of this run goes out.
                    declined_ = true;
                    return;
                }
                // Stored in the shared setting, so the second pass sees the choice, and a "never"
                // ends it at its first checks.
                context_.sendLog.store(*chosen);
                if (*chosen == consentNever)
                    return;
            }
            const std::string dumpPath = std::string(folder) + entry.name;
            // A false result leaves dump and log on disk. After a sent dump the log is deleted
            // too, so later dumps of the same pass go out with the placeholder text and the code
            // "xxxxxxxx".
            if (upload(errorLog, clientDump, dumpPath)) {
                (void)platform::deleteFile(native(dumpPath));
                if (platform::fileExists(native(errorLog)))
                    (void)platform::deleteFile(native(errorLog));
            }
        }
    }

private:
    platform::Path native(std::string_view gamePath) const {
        return context_.root / platform::fromGamePath(gamePath);
    }

    bool upload(std::string_view errorLog, bool clientDump, const std::string& dumpPath) {
        // Read once and used twice, so the code in the URL and the log in the body come from the
        // same bytes. A missing log does not stop the upload.
        const std::optional<std::vector<uint8_t>> log = readShared(native(errorLog));
        // Empty only for a client dump whose name lacks two non-zero numbers; nothing is sent
        // then.
        const std::optional<std::string> query = reportQuery(dumpPath, clientDump, log);
        if (!query)
            return false;
        const std::vector<uint8_t> body = composeReportBody(dumpPath, readShared(native(dumpPath)), log);
        const std::string url = "http://" + context_.reportServer + std::string(reportPath) + "?" + *query;
        servlib::servclient_http_c client(context_.requestLimit);
        servlib::Array<uint8_t> answer;
        answer.resize(answerBufferBytes);
        // The answer tells nothing the launcher acts on: the files go either way.
        (void)client.request(url, answer, std::span<const uint8_t>(body));
        return true;
    }

    const SendLogsContext& context_;
    bool asked_ = false;
    bool declined_ = false;
};

}  // namespace

std::string crashCode(std::span<const uint8_t> errorLog) {
    std::string_view text(reinterpret_cast<const char*>(errorLog.data()), errorLog.size());
    // Text after the first zero byte is ignored. Without one, find returns npos and the whole text
    // stays.
    text = text.substr(0, text.find('\0'));
    const size_t at = text.find(codeLine);
    // The heading takes 19 characters and the code 12, together 31. A text ending right after the
    // twelfth code character is still refused; at least one more must follow.
    if (at == std::string_view::npos || at + codeLineReach >= text.size())
        return std::string(unknownCode);
    std::string code;
    // Twelve characters such as "8B 45 08 89 " shrink to "8B450889".
    for (const char c : text.substr(at + codeLine.size(), codeChars)) {
        if (c != ' ')
            code.push_back(c);
    }
    // A report whose bytes could not be read says "<NULL>" there.
    for (const char c : code) {
        if (!urlSafe(c))
            return std::string(unknownCode);
    }
    return code;
}

std::optional<std::string> reportQuery(std::string_view dumpPath, bool clientDump,
                                       const std::optional<std::vector<uint8_t>>& errorLog) {
    std::string query = "l=";
    if (clientDump) {
        int r = 0;
        int v = 0;
        // The name must begin with "error_r", which works because the client's pattern has no
        // folder part. For r = 12, v = 345 and no log the query is
        // "l=&version=r12_v345&w=0&c=0&code=xxxxxxxx".
        if (!clientDumpNumbers(dumpPath, r, v) || r == 0 || v == 0)
            return std::nullopt;
        query += "&version=r" + std::to_string(r) + "_v" + std::to_string(v);
    } else {
        query += std::string(launcherMark) + "&version=l_" + std::to_string(kBuildRevision);
    }
    query += "&w=0&c=0&code=";
    query += errorLog ? crashCode(*errorLog) : std::string(unknownCode);
    return query;
}

std::vector<uint8_t> composeReportBody(std::string_view dumpPath,
                                       const std::optional<std::vector<uint8_t>>& dump,
                                       const std::optional<std::vector<uint8_t>>& errorLog) {
    const std::string boundaryLine =
        "--" + std::string(servlib::servclient_http_c::multipartBoundary) + "\r\n";
    std::string fileName(dumpPath);
    for (char& c : fileName) {
        if (static_cast<unsigned char>(c) > 127)
            c = '?';
    }
    std::vector<uint8_t> body;
    appendText(body, boundaryLine);
    appendText(body, "Content-Disposition: form-data; name=\"minidamp\"; filename=\"" + fileName + "\"\r\n");
    appendText(body, "Content-Type: application/octet-stream\r\n\r\n");
    // An unreadable dump leaves its part in the form with empty content, so the body keeps both
    // parts.
    if (dump) {
        body.insert(body.end(), dump->begin(), dump->end());
        // Appends two zero bytes: the arguments are a count and a value, not a range.
        body.insert(body.end(), 2, 0);
    }
    appendText(body, "\r\n");
    appendText(body, boundaryLine);
    appendText(body, "Content-Disposition: form-data; name=\"errorLog\"; \r\n");
    appendText(body, "Content-Type: text/plain\r\n\r\n");
    // A log that was read but is empty still counts as present; only an absent one gets the
    // placeholder text.
    if (errorLog) {
        body.insert(body.end(), errorLog->begin(), errorLog->end());
        body.insert(body.end(), 2, 0);
    } else {
        appendText(body, missingLog);
    }
    // The line break before the dashes belongs to the delimiter, and the two dashes after the
    // boundary close the form.
    appendText(body, "\r\n--" + std::string(servlib::servclient_http_c::multipartBoundary) + "--\r\n");
    return body;
}

uint32_t SendLogsThread(const SendLogsContext& context) {
    // Returns before an Uploader exists, so without a server no folder is listed and the player is
    // not asked.
    if (context.reportServer.empty())
        return 0;
    // An exception in the first pass also skips the second; it is logged, and the thread still
    // returns 0.
    try {
        Uploader uploader(context);
        uploader.runPass(clientDumpPattern, clientErrorLog, true);
        uploader.runPass(launcherDumpPattern, launcherErrorLog, false);
    } catch (const std::exception& error) {
        LOG(LL_FATALERROR, "Send dumps and logs failed. Error: %s", error.what());
    }
    return 0;
}

}  // namespace launcher
