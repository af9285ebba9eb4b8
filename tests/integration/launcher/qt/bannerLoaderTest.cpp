// The banner loader against nginx, filling the buttons of a real main window: downloads, the
// cache revalidated with If-Modified-Since, a refused picture fetched once more, the link rules.
#include "launcher/app/bannerLoader.h"
#include "launcher/qt/bannerButtons.h"
#include "launcher/qt/controlLayout.h"
#include "launcher/qt/mainWindow.h"

#include "engine/progressState.h"
#include "support/fileContent.h"
#include "support/logCapture.h"
#include "support/nginxServer.h"
#include "support/pngEncoder.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <png.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

namespace fs = std::filesystem;
using App::MainWindow;
using launcher::leftBannerButton;
using launcher::newsBannerButton;

// Runs LoadBannerThread against nginx with generated pictures and checks the requests it made, the
// files it cached and what a real main window shows. Each load builds a new window, lets the
// loader run to its end on its own thread and then handles pending events; the checks on the
// buttons are meaningful only after that. The server, the installation folder with its cache and
// the links last for the whole test, so a second load behaves like a restart of the program with a
// filled cache.
constexpr int kLeftWidth = 290, kLeftHeight = 335;
constexpr int kNewsWidth = 520, kNewsHeight = 165;

QRgb patternPixel(int x, int y) {
    // The masks keep each channel within 0 to 255, and the three depend differently on x and y, so
    // a shifted or transposed picture does not match. Pixel (40, 60) gives 280, 300 and 300, which
    // become 24, 44 and 44.
    return qRgb((x * 7) & 0xFF, (y * 5) & 0xFF, ((x + y) * 3) & 0xFF);
}

std::vector<uint8_t> patternPng(int width, int height) {
    testsupport::PngPicture picture;
    picture.width = static_cast<uint32_t>(width);
    picture.height = static_cast<uint32_t>(height);
    picture.colourType = PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = patternPixel(x, y);
            // Three bytes per pixel, row after row without padding: the left picture takes 290 *
            // 335 * 3 = 291450 bytes.
            picture.rows.insert(picture.rows.end(),
                                {static_cast<uint8_t>(qRed(pixel)), static_cast<uint8_t>(qGreen(pixel)),
                                 static_cast<uint8_t>(qBlue(pixel))});
        }
    }
    return testsupport::encodePng(picture);
}

// Compares a sample, every fifth column of every seventh row, which is enough to tell the pattern
// from the placeholder.
bool showsPattern(const QImage& image) {
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 5)
            if (image.pixel(x, y) != patternPixel(x, y))
                return false;
    return true;
}

class BannerLoaderTest : public ::testing::Test {
protected:
    BannerLoaderTest() { fs::create_directories(served.path() / "banners"); }

    void serveLink(const std::string& name, const std::string& link) {
        ASSERT_TRUE(testsupport::writeFile(served.path() / "banners" / (name + ".txt"), link));
    }
    // The picture's time is whole seconds, as Last-Modified carries it.
    void servePicture(const std::string& name, int width, int height) {
        const fs::path file = served.path() / "banners" / (name + ".png");
        const std::vector<uint8_t> png = patternPng(width, height);
        ASSERT_TRUE(testsupport::writeFile(
            file, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
        // Set after writing, because writing the file gives it the current time.
        fs::last_write_time(file, pictureTime);
    }
    void serveBoth(const std::string& link) {
        serveLink("left", link);
        servePicture("left", kLeftWidth, kLeftHeight);
        serveLink("news", link);
        servePicture("news", kNewsWidth, kNewsHeight);
    }

    // One start: a fresh window with disabled banners, the loader on its own thread.
    int load(const std::string& address) {
        MainWindow::Hooks hooks;
        // A click is recorded here and opens no browser.
        hooks.openUrl = [this](const QString& url) {
            opened.push_back(url.toStdString());
        };
        // The link is looked up through the hook and not stored in the window, so the window can
        // be built before the loader has fetched it.
        hooks.bannerLink = [this](int id) {
            return links.get(id);
        };
        // The old window is destroyed by the assignment below, so the buttons have to let go of it
        // first.
        buttons.setWindow(nullptr);
        window = std::make_unique<MainWindow>(progress, std::move(hooks));
        // Starting disabled means that a button found enabled later was enabled by the loader.
        for (const int id : {leftBannerButton, newsBannerButton})
            window->button(id)->setEnabled(false);
        // The picture before the loader runs, for comparison when a download is refused.
        placeholder = window->button(leftBannerButton)->render();
        buttons.setWindow(window.get());
        int result = -1;
        const launcher::BannerLoad request{address, "",   install.path(), progress.shutdownRequested,
                                           buttons, links};
        // The loader writes result through a reference; join makes it complete before it is read.
        // While join waits, this thread handles no events, so whatever was queued for it runs in
        // processEvents afterwards.
        std::thread loader([&] { result = launcher::LoadBannerThread(request); });
        loader.join();
        QCoreApplication::processEvents();
        return result;
    }
    int load() { return load(server.address() + "/banners/"); }

    // "STATUS NAME" per request since the last call, e.g. "304 left.png".
    std::vector<std::string> requests() {
        std::vector<std::string> out;
        const std::vector<std::string> log = server.accessLog();
        for (std::size_t i = seen; i < log.size(); ++i) {
            const std::string& line = log[i];
            // The status starts after the line's second space, and four characters take it with
            // the space behind it. The name lies between the question mark and the last slash
            // before it, so the parsing relies on each request having a query.
            const std::size_t status = line.find(' ', line.find(' ') + 1) + 1;
            const std::size_t query = line.find('?');
            const std::size_t name = line.rfind('/', query) + 1;
            out.push_back(line.substr(status, 4) + line.substr(name, query - name));
        }
        // Remembering the log's length makes the next call report only the requests that came
        // after this one.
        seen = log.size();
        return out;
    }

    [[nodiscard]] bool enabled(int id) const { return window->button(id)->isEnabled(); }
    [[nodiscard]] QImage shown(int id) const { return window->button(id)->render(); }
    [[nodiscard]] fs::path cacheFile(const std::string& name) const {
        return launcher::bannerCacheFile(install.path(), name);
    }

    const fs::file_time_type pictureTime =
        fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)));
    testsupport::TempFolder served;
    testsupport::TempFolder install;
    // Declared after the folder it serves, so it is built later and destroyed earlier than that
    // folder.
    testsupport::NginxServer server{served.path()};
    std::size_t seen = 0;
    launcher::ProgressState progress;
    launcher::BannerLinks links;
    App::WindowBannerButtons buttons;
    std::unique_ptr<MainWindow> window;
    QImage placeholder;
    std::vector<std::string> opened;
};

TEST_F(BannerLoaderTest, DownloadsOnceThenRevalidatesTheCache) {
    ASSERT_TRUE(server.running()) << server.errorLog();
    serveBoth("https://www.velmora.example/");

    EXPECT_EQ(load(), 0);
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"200 left.txt", "200 left.png", "200 news.txt", "200 news.png"}));
    EXPECT_TRUE(enabled(leftBannerButton));
    EXPECT_TRUE(enabled(newsBannerButton));
    EXPECT_TRUE(showsPattern(shown(leftBannerButton)));
    EXPECT_TRUE(showsPattern(shown(newsBannerButton)));
    // The server's Last-Modified is the cached file's time.
    EXPECT_EQ(fs::last_write_time(cacheFile("left")), pictureTime);
    EXPECT_EQ(testsupport::readFile(cacheFile("news")),
              testsupport::readFile(served.path() / "banners" / "news.png"));

    // The next start: nothing changed on the server, the pictures come from the cache.
    EXPECT_EQ(load(), 0);
    // Only the pictures are revalidated; the link texts are fetched in full at each start.
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"200 left.txt", "304 left.png", "200 news.txt", "304 news.png"}));
    EXPECT_TRUE(showsPattern(shown(leftBannerButton)));
    EXPECT_TRUE(showsPattern(shown(newsBannerButton)));

    // Without its cached file a picture is downloaded again; a newer server copy is too.
    fs::remove(cacheFile("left"));
    // The bytes stay the same and only the time moves 60 seconds ahead, so the 200 below is due to
    // the newer Last-Modified alone.
    fs::last_write_time(served.path() / "banners" / "news.png", pictureTime + std::chrono::seconds(60));
    EXPECT_EQ(load(), 0);
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"200 left.txt", "200 left.png", "200 news.txt", "200 news.png"}));
    EXPECT_TRUE(showsPattern(shown(leftBannerButton)));
    EXPECT_EQ(fs::last_write_time(cacheFile("news")), pictureTime + std::chrono::seconds(60));
    // Replacements go through a sibling renamed into place: nothing else is left in the folder.
    EXPECT_EQ(
        std::distance(fs::directory_iterator(cacheFile("left").parent_path()), fs::directory_iterator()), 2);
}

TEST_F(BannerLoaderTest, RefusedPictureIsFetchedOnceMoreAndTheBannerStillOpensItsLink) {
    ASSERT_TRUE(server.running()) << server.errorLog();
    serveBoth("http://left.example/");
    // One column too wide, so the file downloads and decodes but does not fit the button.
    servePicture("left", kLeftWidth + 1, kLeftHeight);
    testsupport::LogCapture log;

    // A refused picture does not make the run fail: the result is still 0 and the news banner is
    // loaded afterwards.
    EXPECT_EQ(load(), 0);
    // The second fetch carries no If-Modified-Since: the cache written by the first would have
    // made it a 304.
    EXPECT_EQ(requests(), (std::vector<std::string>{"200 left.txt", "200 left.png", "200 left.txt",
                                                    "200 left.png", "200 news.txt", "200 news.png"}));
    EXPECT_TRUE(log.contains("Can't set image: image size mismatch (290 x 335 expected, 291 x 335 found)"));
    EXPECT_TRUE(log.contains("Force loading image from server"));
    // The button is enabled without the wrong picture being shown on it.
    EXPECT_EQ(shown(leftBannerButton), placeholder);
    ASSERT_TRUE(enabled(leftBannerButton));
    window->button(leftBannerButton)->click();
    EXPECT_EQ(opened, std::vector<std::string>{"http://left.example/"});
}

TEST_F(BannerLoaderTest, LinksAreKeptByteForByteAndOnlyWebLinksOpen) {
    ASSERT_TRUE(server.running()) << server.errorLog();
    struct Case {
        std::string link;
        bool accepted;
        bool opens;
    };
    // Two different checks are at work. The loader wants the text to begin with "http" in small
    // letters, which "httpd.example/" passes and the capital spelling does not. The window then
    // opens only real web links, so "httpd.example/" enables its button but a click does nothing.
    const Case cases[] = {
        {"http://a.example/page\n", true, true}, {"https://b.example/", true, true},
        {"HTTP://c.example/", false, false},     {"www.d.example/", false, false},
        {"httpd.example/", true, false},
    };
    // Supplies the pictures once; the left link is rewritten for each case.
    serveBoth("");
    for (const Case& test : cases) {
        SCOPED_TRACE(test.link);
        serveLink("left", test.link);
        testsupport::LogCapture log;
        opened.clear();
        (void)load();
        // The link is stored even when the banner is refused, and a line end in it is kept.
        EXPECT_EQ(links.get(leftBannerButton), test.link);
        EXPECT_EQ(enabled(leftBannerButton), test.accepted);
        EXPECT_EQ(log.contains("Can't load left banner: banner link URL begins with http"), !test.accepted);
        // Clicking a disabled button has no effect, so the refused links can go through the same
        // check.
        window->button(leftBannerButton)->click();
        EXPECT_EQ(opened.size(), test.opens ? 1u : 0u);
        if (test.opens) {
            EXPECT_EQ(opened.front(), test.link);
        }
    }
}

TEST_F(BannerLoaderTest, WithoutTheLeftBannerTheNewsBannerIsNeverAsked) {
    ASSERT_TRUE(server.running()) << server.errorLog();
    serveBoth("http://a.example/");
    fs::remove(served.path() / "banners" / "left.txt");
    EXPECT_EQ(load(), 1);
    // The missing link text ends the whole run: neither the left picture nor anything of the news
    // banner is asked for.
    EXPECT_EQ(requests(), std::vector<std::string>{"404 left.txt"});
    EXPECT_FALSE(enabled(leftBannerButton));
    EXPECT_FALSE(enabled(newsBannerButton));

    // No banner server configured: nothing is asked, both stay disabled.
    EXPECT_EQ(load(""), 1);
    EXPECT_TRUE(requests().empty());
    EXPECT_FALSE(enabled(leftBannerButton));
    EXPECT_FALSE(enabled(newsBannerButton));
}

TEST_F(BannerLoaderTest, AMissingPictureLeavesItsBannerDisabled) {
    ASSERT_TRUE(server.running()) << server.errorLog();
    serveBoth("http://a.example/");
    fs::remove(served.path() / "banners" / "news.png");
    testsupport::LogCapture log;
    // A picture that is missing gives 1 although the left banner was loaded, unlike one of the
    // wrong size, which gives 0 and leaves its button usable.
    EXPECT_EQ(load(), 1);
    EXPECT_TRUE(enabled(leftBannerButton));
    EXPECT_FALSE(enabled(newsBannerButton));
    EXPECT_TRUE(log.contains("Can't load file news from server: file not found/moved/empty"));
}

}  // namespace
