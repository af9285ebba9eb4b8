// A studio's skin folder for a branded launcher: pictures named after their resources, each of
// the size the window is laid out for.
#include "publish/pngWriter.h"
#include "publish/skinFolder.h"

#include "support/fileContent.h"
#include "support/tempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes a picture of one colour, since these tests depend on its size alone. A failed ASSERT
// returns only from this helper; the calling test is marked as failed but runs on.
void writePicture(const std::filesystem::path& path, uint32_t width, uint32_t height) {
    std::string error;
    ASSERT_TRUE(publish::writePng(
        path, width, height, [](uint32_t, uint32_t) { return publish::Rgb{}; }, error))
        << error;
}

TEST(SkinFolder, TakesPicturesOfTheirSkinSizeAndTheIcon) {
    testsupport::TempFolder folder;
    // The files are written out of order on purpose: 2045, 104, 108. The checks below expect the
    // resources by ascending id, whatever order the folder lists them in.
    writePicture(folder.path() / "2045.png", 195, 87);
    writePicture(folder.path() / "104.png", 946, 668);
    testsupport::writeFile(folder.path() / "108.ico", "icon bytes");
    std::vector<Resource> resources;
    std::string error;
    ASSERT_TRUE(publish::readSkinFolder(folder.path(), resources, error)) << error;
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(resources[0].id, 104u);
    EXPECT_EQ(resources[1].id, 108u);
    // The icon's bytes arrive just as they are in the file; text passes here, so the content is
    // not checked to be a real icon.
    EXPECT_EQ(resources[1].data, std::vector<uint8_t>({'i', 'c', 'o', 'n', ' ', 'b', 'y', 't', 'e', 's'}));
    EXPECT_EQ(resources[2].id, 2045u);
}

TEST(SkinFolder, RefusesWhatTheWindowCannotUse) {
    struct Case {
        const char* file;
        uint32_t width;  // 0: the file holds text, not a picture
        uint32_t height;
        const char* message;
    };
    // Each row breaks one rule: a height of 88 where 87 is needed, a number or a name that is no
    // skin picture, a wrong extension, and a proper name whose content is no PNG.
    const Case cases[] = {
        {"2045.png", 195, 88, "2045.png is 195 x 88 pixels; the launcher's window needs 195 x 87"},
        {"2003.png", 23, 22, "2003.png is not a skin picture"},  // minimise has no selected state
        {"banner.png", 290, 335, "banner.png is not a skin picture"},
        {"2060.jpg", 290, 335, "2060.jpg is not a skin picture"},
        {"2060.png", 0, 0, "2060.png is not a PNG picture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempFolder folder;
        // A second picture lies beside the faulty file, so one bad file must make the whole folder
        // fail, with a message that names that file.
        writePicture(folder.path() / "2065.png", 520, 165);
        if (c.width == 0)
            testsupport::writeFile(folder.path() / c.file, "not a picture");
        else
            writePicture(folder.path() / c.file, c.width, c.height);
        // The list starts with one entry so that a failed read can be caught either clearing it or
        // leaving half its pictures behind.
        std::vector<Resource> resources{{7, {1}}};
        std::string error;
        EXPECT_FALSE(publish::readSkinFolder(folder.path(), resources, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(resources.size(), 1u);  // untouched
    }
}

}  // namespace
