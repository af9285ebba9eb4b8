/*
 * Exercises the conversion between backslash-separated game paths and filesystem paths, and the
 * resolution of a relative path under a base folder. Resolving either yields a path below the base
 * or an error: EINVAL for empty, absolute, drive-lettered or parent-climbing input, EILSEQ for
 * text that is not valid UTF-16.
 */
#include "platform/gamePath.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

TEST(GamePathTest, ConvertsSeparatorsBothWays) {
    EXPECT_EQ(fromGamePath("data\\maps\\a.af"), std::filesystem::path("data/maps/a.af"));
    EXPECT_EQ(fromGamePath("kvver.txt"), std::filesystem::path("kvver.txt"));
    EXPECT_EQ(toGamePath("patches/1-2/x.bin"), "patches\\1-2\\x.bin");
}

// Any ".." part is refused, even in "data/../x", which would still end inside the base. "..." is
// an ordinary name and passes.
TEST(GamePathTest, ResolveKeepsOutsideInputInsideTheBase) {
    const std::filesystem::path base = "/game";
    struct Case {
        const char* input;
        const char* resolved;  // nullptr: refused
    } const cases[] = {
        {"data\\a.af", "/game/data/a.af"},
        {"data/a.af", "/game/data/a.af"},
        {"a\\.\\b", "/game/a/b"},
        {"a\\\\b\\", "/game/a/b"},
        {"...\\x", "/game/.../x"},
        {"", nullptr},
        {".", nullptr},
        {"\\etc\\passwd", nullptr},
        {"/etc/passwd", nullptr},
        {"C:\\Windows", nullptr},
        {"..\\outside", nullptr},
        {"data\\..\\..\\outside", nullptr},
        {"data/../x", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Result<std::filesystem::path> resolved = resolveGamePath(base, std::string_view(c.input));
        if (c.resolved) {
            ASSERT_TRUE(resolved) << errorText(resolved.error());
            EXPECT_EQ(*resolved, std::filesystem::path(c.resolved));
        } else {
            EXPECT_EQ(resolved.error(), EINVAL);
        }
    }
    // The explicit length keeps the embedded NUL; built from the pointer alone, the view would end
    // after "a" and resolve normally.
    EXPECT_EQ(resolveGamePath(base, std::string_view("a\0b", 3)).error(), EINVAL);
}

TEST(GamePathTest, Utf16PathsConvertOrFailCleanly) {
    const std::u16string wide = u"data\\\u00e9t\u00e9\\\U0001F600.af";
    Result<std::filesystem::path> resolved = resolveGamePath("/g", std::u16string_view(wide));
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->string(), "/g/data/\xC3\xA9t\xC3\xA9/\xF0\x9F\x98\x80.af");
    EXPECT_EQ(*utf8ToUtf16(*utf16ToUtf8(wide)), wide);

    // A high surrogate must be followed by a low one, and a low one needs a high one before it.
    // The arrays have no terminator, so the views below pass their lengths.
    const char16_t lonelyHigh[] = {u'a', 0xD800, u'b'};
    const char16_t lonelyLow[] = {0xDC00};
    EXPECT_EQ(utf16ToUtf8(std::u16string_view(lonelyHigh, 3)).error(), EILSEQ);
    EXPECT_EQ(utf16ToUtf8(std::u16string_view(lonelyLow, 1)).error(), EILSEQ);
    EXPECT_EQ(resolveGamePath("/g", std::u16string_view(lonelyLow, 1)).error(), EILSEQ);

    // Overlong forms, an encoded surrogate, a value above U+10FFFF, a cut-off sequence and stray
    // bytes are refused, not repaired.
    for (const char* bad :
         {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xFF", "\x80"})
        EXPECT_EQ(utf8ToUtf16(bad).error(), EILSEQ) << "bytes " << bad;
}

}  // namespace
