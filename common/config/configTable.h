#pragma once
// The launcher's configuration: addresses and web links from resource 109.
#include <string>
#include <string_view>

#include "config/resourceTable.h"
#include "config/stringTable.h"

class ConfigTable : public StringTable {};

// Keys of the configuration resource.
namespace configKeys {
inline constexpr std::string_view updatesAddress = "updates_address";
inline constexpr std::string_view testUpdatesAddress = "testupdates_address";
inline constexpr std::string_view torrentsAddress = "torrents_address";
inline constexpr std::string_view trackerAddress = "tracker_address";
inline constexpr std::string_view bannersAddress = "banners_address";
inline constexpr std::string_view helpUrl = "help_url";
inline constexpr std::string_view websiteUrl = "website_url";
inline constexpr std::string_view payUrl = "pay_url";
inline constexpr std::string_view faqUrl = "faq_url";
inline constexpr std::string_view newsUrl = "news_url";
inline constexpr std::string_view patchnotesUrl = "patchnotes_url";
inline constexpr std::string_view registerUrl = "register_url";
inline constexpr std::string_view forumUrl = "forum_url";
inline constexpr std::string_view installDir = "installDir";
inline constexpr std::string_view installShortcut = "installShortcut";
inline constexpr std::string_view loginAddress = "login_address";
// Host that the trace-route and ping tools go to; without it, the update server's host.
inline constexpr std::string_view dataCentreAddress = "datacenter_address";
// Host whose root page the internet probe requests.
inline constexpr std::string_view internetProbeHost = "internet_probe_host";
// Host (and optional port) of the crash-report server.
inline constexpr std::string_view reportServer = "report_server";
// Release signing: the studio's public key (64 hex digits) and the one it moves to next. With
// neither, nothing is checked.
inline constexpr std::string_view releasePublicKey = "release_public_key";
inline constexpr std::string_view releasePublicKeyNext = "release_public_key_next";
}  // namespace configKeys

// Parses a resource of the running program into the table (not emptied first). A missing
// resource adds nothing.
void load(ConfigTable& table, ResourceId resource = kConfigResource);
[[nodiscard]] const StringTable::Entry* find(const ConfigTable& table, std::string_view key);
[[nodiscard]] const std::u16string& lookup(const ConfigTable& table, std::string_view key);
// The value as narrow text (units above 127 become '?'), for addresses.
[[nodiscard]] std::string lookupNarrow(const ConfigTable& table, std::string_view key);

// The process-wide configuration, filled at start before other threads run.
ConfigTable& configTable();

// An address with one '/' appended unless it already ends in '/'.
[[nodiscard]] std::string withTrailingSlash(std::string address);

// The base update and torrent addresses derived from the configuration.
struct BaseAddresses {
    std::string update;
    std::string torrent;
};
[[nodiscard]] BaseAddresses readBaseAddresses(const ConfigTable& table);
