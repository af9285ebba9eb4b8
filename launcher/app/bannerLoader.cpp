/*
 * Turns a banner name into a stored link, a picture in a button and a cache file, all over one
 * connection. BannersLoader::load asks for NAME.txt and then NAME.png, and body_ holds both
 * replies in turn, so it is emptied between them. The cache file's last-write time carries the
 * server's date from one run to the next: it is set after a download and sent back as a request
 * header later. BannerLinks keeps its strings behind a mutex because they are written and read on
 * different threads.
 */
#include "launcher/app/bannerLoader.h"

#include <boost/date_time/posix_time/posix_time.hpp>

#include "kernel/logs.h"

namespace launcher {

namespace {

namespace pt = boost::posix_time;

const pt::ptime fileTimeEpoch(boost::gregorian::date(1601, 1, 1));

// A cached picture counts as fresh up to its time plus this much.
constexpr pt::time_duration ifModifiedSinceSlack = pt::milliseconds(125);

// Ticks are 100 ns steps since 1601, so ten make a microsecond: 116444736000000000 ticks become
// 11644473600 seconds, which is 1970-01-01. Anything below a microsecond is dropped.
pt::ptime toPtime(platform::FileTime time) {
    return fileTimeEpoch + pt::microseconds(static_cast<std::int64_t>(time.ticks() / 10));
}

// Needs an ordinary date, since a special value has no usable distance from the epoch; load()
// tests is_special() before calling this.
platform::FileTime toFileTime(const pt::ptime& time) {
    return platform::FileTime(static_cast<std::uint64_t>((time - fileTimeEpoch).total_microseconds()) * 10);
}

// The cached picture's time goes back to the server, which answers 304 while its copy is not
// newer.
std::string ifModifiedSinceHeader(const platform::Path& cacheFile) {
    // If the time cannot be read, no header is sent and the request becomes a plain download.
    const platform::Result<platform::FileTime> cached = platform::lastWriteTime(cacheFile);
    if (!cached)
        return {};
    return "If-Modified-Since: " + formatHttpDate(toPtime(*cached) + ifModifiedSinceSlack) + "\r\n";
}

}  // namespace

void BannerLinks::set(int buttonId, std::string link) {
    const std::lock_guard<std::mutex> hold(lock_);
    (buttonId == leftBannerButton ? left_ : news_) = std::move(link);
}

std::string BannerLinks::get(int buttonId) const {
    // The string is copied while the lock is held, so the caller's text cannot change under a
    // later set().
    const std::lock_guard<std::mutex> hold(lock_);
    if (buttonId == leftBannerButton)
        return left_;
    return buttonId == newsBannerButton ? news_ : std::string();
}

BannerLinks& bannerLinks() {
    static BannerLinks links;
    return links;
}

// Stricter than the test in load(), which accepts any text beginning with "http": here the whole
// scheme must be present, in lower case.
bool openableBannerLink(std::string_view link) {
    return link.starts_with("http://") || link.starts_with("https://");
}

platform::Path bannerCacheFile(const platform::Path& root, std::string_view name) {
    return root / "cache" / "launcher" / "banners" / (std::string(name) + ".png");
}

// request_ refers to the caller's BannerLoad, which must therefore outlive the loader.
BannersLoader::BannersLoader(const BannerLoad& load)
    : request_(load), connection_(load.address, load.proxy) {}

bool BannersLoader::load(std::string_view name, int buttonId, bool force) {
    if (request_.shutdownRequested.load())
        return false;
    const std::string nameText(name);
    if (!connection_.query(request_.address, nameText + ".txt", body_, false) || body_.empty())
        return false;
    // The body is the link, byte for byte (a trailing line break included).
    std::string link(body_.begin(), body_.end());
    const bool acceptable = link.starts_with("http");
    request_.links.set(buttonId, std::move(link));
    if (request_.shutdownRequested.load() || !acceptable) {
        LOG(LL_ERROR, "Can't load %s banner: banner link URL begins with http", nameText.c_str());
        return false;
    }

    const platform::Path cacheFile = bannerCacheFile(request_.root, name);
    const bool revalidate = !force && platform::fileExists(cacheFile);
    const std::string header = revalidate ? ifModifiedSinceHeader(cacheFile) : std::string();
    const std::int32_t result = connection_.query(request_.address, nameText + ".png", header, false);
    // body_ still holds the link text. Without this, a 304 whose cache file cannot be read would
    // hand the link's bytes to the button as a picture.
    body_.clear();
    if (result == httpResult::notModified && revalidate) {
        // Unreadable now: the button refuses the empty picture and a forced download follows.
        if (platform::Result<std::vector<std::uint8_t>> cached =
                platform::readWholeFile(cacheFile, platform::ShareRead | platform::ShareWrite))
            body_ = std::move(*cached);
    }
    if (result == httpResult::absent || result == httpResult::failed) {
        LOG(LL_ERROR, "Can't load file %s from server: file not found/moved/empty", nameText.c_str());
        return false;
    }
    if (result > 0) {
        // A positive result is taken as the picture's length, so the buffer gets that size before
        // receiveAll fills it.
        body_.resize(static_cast<std::size_t>(result));
        if (!connection_.receiveAll(body_)) {
            LOG(LL_ERROR, "Can't load file %s from server: error in connection", nameText.c_str());
            return false;
        }
        // Linux keeps no settable creation time: the server's time becomes the file's
        // last-write time, written with the file so a cached picture never carries another.
        const pt::ptime modified = connection_.lastModified();
        platform::Status written = platform::createDirectories(cacheFile.parent_path());
        if (written)
            written = modified.is_special()
                          ? platform::writeWholeFile(cacheFile, body_)
                          : platform::writeWholeFile(cacheFile, body_, toFileTime(modified));
        // A failed cache write is only logged: the picture is already in memory and still goes to
        // the button.
        if (!written)
            LOG(LL_ERROR, "Can't write %s (error code %i)", cacheFile.string().c_str(), written.error());
    }

    // The nested call passes force as true, so this condition is false there and the recursion
    // ends after one extra round. That round fetches the link again too, and its result does not
    // change what this call returns.
    if (!request_.buttons.setPicture(buttonId, body_) && !force) {
        LOG(LL_EMERGENCE, "Force loading image from server");
        (void)load(name, buttonId, true);
    }
    request_.buttons.enable(buttonId);
    return true;
}

int LoadBannerThread(const BannerLoad& load) {
    BannersLoader loader(load);
    if (loader.load("left", leftBannerButton, false) && loader.load("news", newsBannerButton, false))
        return 0;
    return 1;
}

}  // namespace launcher
