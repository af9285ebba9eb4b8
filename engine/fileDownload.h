#pragma once
// Single files kept current outside the torrents (the updater and the companion files). Each is
// published beside a checksum resource of the same name followed by ".md5"; a download is kept
// only when its MD5 matches, and a failed or interrupted download leaves the local file as it
// was. The file travels over `HttpConnection`, the checksum over `HttpSyncRequest`.

#include "archive/md5.h"
#include "engine/updateServer.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace launcher {

class HttpConnection;
class ProgressState;

// `queryFileMD5`'s answer when no checksum could be obtained.
inline constexpr std::int32_t checksumUnavailable = 0x7FFFFFFF;
// Bytes received between two progress writes and shutdown checks.
inline constexpr std::size_t downloadChunkBytes = 8192;

// Requests base address + `resource` (e.g. "zozuzured.exe.md5") and decodes its first 32
// characters as hex digits, high nibble first, into `digest`. Any HTTP status counts as an
// answer (an error page simply yields a digest that matches nothing). Answers the answer's
// length, or `checksumUnavailable` when the request failed or the answer is shorter than 32
// characters.
[[nodiscard]] std::int32_t queryFileMD5(const UpdateServer& server, std::string_view resource,
                                        Md5Digest& digest);

// True when the local file `name` (relative to the current folder) is missing or its MD5
// differs from the server's, or when the server's checksum cannot be obtained.
[[nodiscard]] bool fileNeedUpdate(const UpdateServer& server, std::string_view name);

// How receiving a body in chunks ended.
enum class BodyResult { complete, failed, shutdown };

// Receives `length` bytes from a connection whose head announced them, in chunks of at most
// 8192 bytes. Before each chunk it stops when `shutdownRequested` is set; `total` is set first
// and `done` after each chunk. `body` holds exactly `length` bytes on `complete`, nothing otherwise.
[[nodiscard]] BodyResult receiveBodyInChunks(HttpConnection& connection, std::int32_t length,
                                             ProgressState& progress, std::vector<std::uint8_t>& body);

// Downloads `name` below the base address, checks it against its ".md5" resource and stores it
// as `folder` + `name` (folders along the way are created; a '\' in `folder` is a separator),
// or as `name` in the current folder without a folder. The old file is replaced in one step
// only after the checksum matched and, with release keys, the signature "NAME.sig" too, which is
// then kept beside a file stored in `folder` for the updater to check again.
[[nodiscard]] bool downloadFile(const UpdateServer& server, ProgressState& progress,
                                std::optional<std::string_view> folder, std::string_view name);

// Appends every name of `companionFiles` that `fileNeedUpdate` reports, in order; answers whether
// any was appended.
[[nodiscard]] bool companionFilesNeedingUpdate(const UpdateServer& server,
                                               std::span<const std::string> companionFiles,
                                               std::vector<std::string>& out);

}  // namespace launcher
