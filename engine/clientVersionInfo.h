#pragma once
// One version of the game data: its name as the update server spells it and the MD5 identity of
// its complete data (the digest the table-of-contents build computes). The record is copied byte
// for byte into the installation journal, so its layout is fixed at 80 bytes.
//
// Version text: the name, one or more CR/LF bytes, 32 hex digits (anything after them is
// ignored). An empty name says that no version follows.

#include "archive/md5.h"
#include "contract/launcherFiles.h"
#include "contract/versionName.h"
#include "platform/files.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace launcher {

struct ClientVersionInfo {
    static constexpr std::size_t nameCapacity = 64;  // terminating zero included
    static constexpr std::size_t maxNameLength = contract::maxVersionNameLength;
    static_assert(maxNameLength < nameCapacity);

    char name[nameCapacity]{};
    Md5Digest digest{};

    [[nodiscard]] std::string_view nameView() const;
    // Empty name: "no version".
    [[nodiscard]] bool hasName() const { return name[0] != '\0'; }
    // False (and the name left empty) when `text` is longer than 63 characters or unsafe as a
    // file or folder name.
    [[nodiscard]] bool setName(std::string_view text);

    bool operator==(const ClientVersionInfo& other) const;
};
static_assert(sizeof(ClientVersionInfo) == 80, "the journal stores the record byte for byte");

using contract::isSafeVersionName;

// Parses a version text into `record`. Fails when there is no line break (name left empty), when
// fewer than 32 bytes follow the line breaks (the name is already stored), and when the name is
// longer than 63 characters or unsafe (name left empty). A non-hex character in the digest part
// counts as the nibble 0.
[[nodiscard]] bool parseVersionText(std::span<const std::uint8_t> text, ClientVersionInfo& record);
[[nodiscard]] bool parseVersionText(std::string_view text, ClientVersionInfo& record);

// The text form that `writeVersionFile` stores: name, CR LF, 32 upper-case hex digits, no line
// break after them.
[[nodiscard]] std::string versionText(const ClientVersionInfo& record);

// The installed version's file in the installation folder (the current folder).
using contract::versionFileName;

// Reads the whole of `path` and parses it; false when missing, unreadable or unparsable.
[[nodiscard]] bool readVersionFile(ClientVersionInfo& record, const platform::Path& path = versionFileName);
// Replaces `path` by the record's version text (atomically: a crash leaves the old or the new).
[[nodiscard]] bool writeVersionFile(const ClientVersionInfo& record,
                                    const platform::Path& path = versionFileName);

// The two process-wide records: the version the installation holds or is being brought to, and
// the server's last answer about it (name = the following version, digest = the server's digest
// of the installed one). Written by start-up before the worker runs and then only by the worker.
[[nodiscard]] ClientVersionInfo& installedVersion();
[[nodiscard]] ClientVersionInfo& serverVersion();

}  // namespace launcher
