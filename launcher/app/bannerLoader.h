#pragma once
// The banner loader: once at start-up a thread of its own fetches, for each of the two banners,
// a link and a picture from the banner server, puts the picture into the banner's button,
// remembers the link and enables the button. Pictures are cached on disk with the server's
// Last-Modified time and revalidated with If-Modified-Since, so an unchanged picture is not
// downloaded again.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "http/httpconn.h"
#include "platform/files.h"

namespace launcher {

inline constexpr int leftBannerButton = 2060;
inline constexpr int newsBannerButton = 2065;

// What the loader needs of the window's banner buttons; called on the loader's thread.
class BannerButtons {
public:
    BannerButtons() = default;
    BannerButtons(const BannerButtons&) = delete;
    BannerButtons& operator=(const BannerButtons&) = delete;

    // Puts the picture into the button's normal image; false (logged) when it does not decode or
    // has another size than the button's picture.
    [[nodiscard]] virtual bool setPicture(int buttonId, std::span<const std::uint8_t> bytes) = 0;
    virtual void enable(int buttonId) = 0;

protected:
    ~BannerButtons() = default;
};

// The two banner links: written by the loader, read when a banner is clicked.
class BannerLinks {
public:
    void set(int buttonId, std::string link);
    [[nodiscard]] std::string get(int buttonId) const;

private:
    mutable std::mutex lock_;
    std::string left_;
    std::string news_;
};

// The process's links, read by the window.
[[nodiscard]] BannerLinks& bannerLinks();

// Only web links leave the launcher for the desktop's browser.
[[nodiscard]] bool openableBannerLink(std::string_view link);

// Where a banner's picture is cached below the installation folder.
[[nodiscard]] platform::Path bannerCacheFile(const platform::Path& root, std::string_view name);

struct BannerLoad {
    // The `banners_address` value: host[:port]/path/, no scheme.
    std::string address;
    std::string proxy;
    platform::Path root;
    const std::atomic<bool>& shutdownRequested;
    BannerButtons& buttons;
    BannerLinks& links;
};

class BannersLoader {
public:
    explicit BannersLoader(const BannerLoad& load);

    // One banner: its link, then its picture (from the cache when the server answers 304). A
    // picture the button refuses is downloaded once more with `force` (no If-Modified-Since);
    // the button is enabled with whatever it then shows, since the link was accepted.
    [[nodiscard]] bool load(std::string_view name, int buttonId, bool force);

private:
    const BannerLoad& request_;
    HttpConnection connection_;
    std::vector<std::uint8_t> body_;
};

// The loader thread's whole work: "left", and "news" only when "left" loaded. 0 when both
// loaded, 1 otherwise.
int LoadBannerThread(const BannerLoad& load);

}  // namespace launcher
