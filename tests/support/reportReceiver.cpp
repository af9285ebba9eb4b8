/*
 * Receives crash reports over a ScriptedServer, which calls serve for each connection. serve reads
 * the head and the body, notes the first problem it finds, keeps the report under lock_, stores
 * its parts if a folder was given and then answers or holds the connection. Requests with a
 * problem are kept as well, so tests can inspect them. Tests read the results from their own
 * thread through reports and waitForReports.
 */
#include "support/reportReceiver.h"

#include <thread>

#include "support/fileContent.h"

namespace testsupport {

namespace {

constexpr std::string_view reportPath = "/sendCrash.php";
constexpr std::string_view formType = "multipart/form-data; boundary=";

// The value of a header line in `head` (names compared as written), or nothing.
std::optional<std::string> headerValue(std::string_view head, std::string_view name) {
    // The leading line break ties the match to the start of a line, so a name inside another
    // header's value is not taken. It also means that head must have a line break before its first
    // header.
    const std::string key = "\r\n" + std::string(name) + ": ";
    const size_t at = head.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t start = at + key.size();
    return std::string(head.substr(start, head.find("\r\n", start) - start));
}

// `attribute="value"` inside a Content-Disposition line.
std::optional<std::string> quotedAttribute(std::string_view line, std::string_view attribute) {
    // The "; " in front keeps a search for name from matching inside filename.
    const std::string key = "; " + std::string(attribute) + "=\"";
    const size_t at = line.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    const size_t start = at + key.size();
    const size_t end = line.find('"', start);
    if (end == std::string_view::npos)
        return std::nullopt;
    return std::string(line.substr(start, end - start));
}

// Splits at "&" and then at the first "=": "a=1&b&a=2" gives a = "2" and b = "", since a repeated
// field overwrites the earlier value.
std::map<std::string, std::string> queryFields(std::string_view query) {
    std::map<std::string, std::string> fields;
    while (!query.empty()) {
        const std::string_view pair = query.substr(0, query.find('&'));
        const size_t equals = pair.find('=');
        fields[std::string(pair.substr(0, equals))] =
            equals == std::string_view::npos ? std::string() : std::string(pair.substr(equals + 1));
        // The last pair has no "&" after it, so the step of size + 1 is capped at what is left.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
    }
    return fields;
}

}  // namespace

// Walks the body from boundary to boundary, with at on the first byte of a part's head. On
// failure, parts keeps those read before the fault.
bool parseMultipart(std::string_view body, std::string_view boundary, std::vector<FormPart>& parts,
                    std::string& problem) {
    parts.clear();
    const std::string opening = "--" + std::string(boundary) + "\r\n";
    // The line break before a boundary belongs to the boundary, not to the content: with boundary
    // B, "hi\r\n--B" yields the content "hi".
    const std::string separator = "\r\n--" + std::string(boundary);
    if (!body.starts_with(opening)) {
        problem = "the body does not open with the boundary line";
        return false;
    }
    size_t at = opening.size();
    for (;;) {
        const size_t headEnd = body.find("\r\n\r\n", at);
        if (headEnd == std::string_view::npos) {
            problem = "a part's head has no end";
            return false;
        }
        // headerValue looks for a line break on both sides of a header, so one is put in front and
        // the + 2 keeps the one that ends the last header.
        const std::string head = "\r\n" + std::string(body.substr(at, headEnd - at + 2));
        const size_t contentStart = headEnd + 4;
        const size_t contentEnd = body.find(separator, contentStart);
        if (contentEnd == std::string_view::npos) {
            problem = "a part has no boundary after it";
            return false;
        }
        FormPart part;
        const std::optional<std::string> disposition = headerValue(head, "Content-Disposition");
        if (!disposition || !disposition->starts_with("form-data; name=\"")) {
            problem = "a part without a form-data disposition";
            return false;
        }
        part.name = quotedAttribute(*disposition, "name").value_or("");
        part.filename = quotedAttribute(*disposition, "filename");
        part.contentType = headerValue(head, "Content-Type").value_or("");
        part.content = std::string(body.substr(contentStart, contentEnd - contentStart));
        parts.push_back(std::move(part));
        at = contentEnd + separator.size();
        // After a boundary, "--" and a line break close the form and must be the last bytes of the
        // body; a line break alone leads to the next part.
        if (body.substr(at) == "--\r\n")
            return true;
        if (!body.substr(at).starts_with("\r\n")) {
            problem = "a boundary line is followed by neither a part nor the end";
            return false;
        }
        at += 2;
    }
}

ReportReceiver::ReportReceiver(Answer answer, std::filesystem::path store)
    : answer_(answer), store_(std::move(store)) {
    // Started last, since a connection may call serve as soon as the server exists.
    server_ =
        std::make_unique<ScriptedServer>([this](ScriptedConnection& connection, int) { serve(connection); });
}

ReportReceiver::~ReportReceiver() {
    // Joins the handler threads while the lock, the reports and the store path they use still
    // exist.
    server_.reset();
}

void ReportReceiver::serve(ScriptedConnection& connection) {
    const std::string head = connection.readRequest();
    // The client left before its head was complete; nothing is kept and the request gets no
    // number.
    if (head.empty())
        return;
    ReceivedReport report;
    report.head = head;
    // "POST /sendCrash.php?a=1 HTTP/1.1" splits at its blanks into method and target, and the
    // target at "?" into the path and the query a = "1".
    const std::string_view requestLine = std::string_view(head).substr(0, head.find("\r\n"));
    const size_t firstBlank = requestLine.find(' ');
    const size_t secondBlank = requestLine.find(' ', firstBlank + 1);
    report.method = std::string(requestLine.substr(0, firstBlank));
    const std::string_view target = requestLine.substr(firstBlank + 1, secondBlank - firstBlank - 1);
    report.path = std::string(target.substr(0, target.find('?')));
    if (const size_t mark = target.find('?'); mark != std::string_view::npos)
        report.query = queryFields(target.substr(mark + 1));

    const std::optional<std::string> length = headerValue(head, "Content-Length");
    if (length)
        report.body = connection.readExactly(std::stoull(*length));
    const std::optional<std::string> type = headerValue(head, "Content-Type");
    // The checks run from the outside in, and the first that fails names the problem; the form is
    // parsed only when method, path, length and type are right.
    if (report.method != "POST" || report.path != reportPath) {
        report.problem = "not a POST of " + std::string(reportPath);
    } else if (!length || report.body.size() != std::stoull(*length)) {
        report.problem = "the body is shorter than its Content-Length";
    } else if (!type || !type->starts_with(formType)) {
        report.problem = "not a multipart form";
    } else {
        (void)parseMultipart(report.body, type->substr(formType.size()), report.parts, report.problem);
    }

    size_t number = 0;
    {
        // Number and insertion share one lock, so that N in a stored file's name is the report's
        // index in reports() even when connections overlap.
        const std::lock_guard guard(lock_);
        number = reports_.size();
        reports_.push_back(report);
    }
    // Done before the answer goes out, so a client that has its answer knows that storing was
    // already attempted.
    if (!store_.empty()) {
        for (const FormPart& part : report.parts)
            (void)writeFile(store_ / (std::to_string(number) + "-" + part.name), part.content);
    }
    // Applies to malformed reports too: in this mode not even the 400 is sent.
    if (answer_ == Answer::never) {
        connection.waitForEnd();
        return;
    }
    connection.send(report.problem.empty() ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nOK"
                                           : "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
}

std::vector<ReceivedReport> ReportReceiver::reports() const {
    const std::lock_guard guard(lock_);
    return reports_;
}

// Polls every 10 ms and looks at the count before the clock, so a limit of zero still checks once.
// Malformed reports count as well.
bool ReportReceiver::waitForReports(std::size_t count, std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (reports().size() >= count)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
