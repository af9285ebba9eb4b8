/*
 * Feeds dialog templates, written as lines of fields between bars, to parseDialogResource and
 * checks the window, the controls and the error text. One test reads a full template, one goes
 * through refused ones, and the last reads the templates embedded in the running program.
 */
#include "config/dialogResource.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(DialogResource, ReadsTheWindowAndEachControl) {
    // Mixes both line endings, a comment, a blank line and a last line without an end, none of
    // which may disturb the reading.
    const std::string text =
        "// a comment\r\n"
        "\n"
        "dialog|Настройки|9|190|236\r\n"
        "0|groupBox|8|7|175|50|Графика:\n"
        "1003|dropDownList|91|20|87|200|\n"
        "1|defaultButton|30|218|63|16|Two<br>lines | and a bar";
    DialogResource dialog;
    std::string error;
    ASSERT_TRUE(parseDialogResource(text, dialog, error)) << error;
    EXPECT_EQ(dialog.caption, u"Настройки");
    EXPECT_EQ(dialog.fontPoints, 9);
    EXPECT_EQ(dialog.width, 190);
    EXPECT_EQ(dialog.height, 236);
    ASSERT_EQ(dialog.controls.size(), 3u);
    EXPECT_EQ(dialog.controls[0].kind, DialogControlKind::groupBox);
    EXPECT_EQ(dialog.controls[0].text, u"Графика:");
    EXPECT_EQ(dialog.controls[1].id, 1003);
    EXPECT_EQ(dialog.controls[1].kind, DialogControlKind::dropDownList);
    EXPECT_TRUE(dialog.controls[1].text.empty());
    EXPECT_EQ(dialog.controls[1].height, 200);
    // The text is the last field and takes the rest of the line, so a bar inside it separates
    // nothing; <br> becomes a line break.
    EXPECT_EQ(dialog.controls[2].text, u"Two\nlines | and a bar");
    EXPECT_EQ(dialog.controls[2].x, 30);
    EXPECT_EQ(dialog.controls[2].y, 218);
}

TEST(DialogResource, RefusesWhatDoesNotRead) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no dialog line"},
        {"// only a comment\n", "no dialog line"},
        {"1|pushButton|0|0|10|10|OK\n", "line 1: expected dialog|"},
        {"dialog|x|8|10\n", "line 1: expected dialog|"},
        {"dialog|x|0|10|10\n", "line 1: the font size"},
        {"dialog|x|8|ten|10\n", "line 1: the font size"},
        {"dialog|x|8|10|10\n1|pushButton|0|0|10\n", "line 2: expected ID|"},
        {"dialog|x|8|10|10\n1|button|0|0|10|10|OK\n", "line 2: unknown control kind \"button\""},
        {"dialog|x|8|10|10\n\n1|pushButton|0|-1|10|10|OK\n", "line 3: the id, position"},
        {"dialog|x|8|10|10\n1|pushButton|0|0|10|10|\xff\n", "line 2: the text is not UTF-8"},
    };
    for (const auto& c : cases) {
        DialogResource dialog;
        std::string error;
        EXPECT_FALSE(parseDialogResource(c.text, dialog, error)) << c.text;
        // rfind with position 0 can match only at the start, so this tests for a prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
    }
}

// The templates the build embeds (this program carries them) all read and have controls.
TEST(DialogResource, EveryEmbeddedDialogReads) {
    for (const ResourceId id : kDialogResources) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(loadOwnResource(id, bytes)) << id;
        DialogResource dialog;
        std::string error;
        EXPECT_TRUE(parseDialogResource(std::string(bytes.begin(), bytes.end()), dialog, error))
            << id << ": " << error;
        // A template with just its dialog line would parse as well, so the controls are checked
        // separately.
        EXPECT_FALSE(dialog.controls.empty()) << id;
    }
}

}  // namespace
