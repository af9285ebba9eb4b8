// The resource block at the end of an executable: layout checks, replacement, branding.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "config/resourceTable.h"
#include "config/textEncoding.h"
#include "support/fileContent.h"
#include "support/tempFolder.h"

namespace {

using testsupport::bytesOf;
using testsupport::readBytes;
using testsupport::writeBytes;

// Puts the block behind the last program byte. It is found from the end of the file, so nothing
// may follow it.
std::vector<uint8_t> programWith(std::string_view program, const std::vector<Resource>& resources) {
    std::vector<uint8_t> file = bytesOf(program);
    const std::vector<uint8_t> block = buildResourceBlock(resources);
    file.insert(file.end(), block.begin(), block.end());
    return file;
}

// The third resource is empty on purpose: zero bytes of data are valid and must survive the round
// trip.
const std::vector<Resource> kSample{{109, bytesOf("config")}, {110, bytesOf("texts")}, {7, {}}};

TEST(ResourceBlock, RoundTrip) {
    // The literal is split after \x7f because E is a hex digit and would otherwise join the
    // escape. The program is 1 + 17 = 18 bytes long, the size expected below.
    const std::vector<uint8_t> file = programWith(
        "\x7f"
        "ELF program bytes",
        kSample);
    std::vector<Resource> resources;
    uint64_t programSize = 0;
    ASSERT_TRUE(parseResourceBlock(file, resources, programSize));
    EXPECT_EQ(programSize, 18u);
    ASSERT_EQ(resources.size(), 3u);
    for (size_t i = 0; i < kSample.size(); ++i) {
        EXPECT_EQ(resources[i].id, kSample[i].id);
        EXPECT_EQ(resources[i].data, kSample[i].data);
    }
}

TEST(ResourceBlock, FileWithoutBlockHasNoResources) {
    // No bytes at all, fewer than the 24 of a trailer, and enough for one but without a block in
    // them. The whole file then counts as program.
    for (const std::string_view program : {std::string_view(""), std::string_view("short"),
                                           std::string_view("a program that is longer than one trailer")}) {
        // Starts with an entry in the list to show that parsing clears what the caller passed in.
        std::vector<Resource> resources{{1, {}}};
        uint64_t programSize = 0;
        EXPECT_TRUE(parseResourceBlock(bytesOf(program), resources, programSize));
        EXPECT_TRUE(resources.empty());
        EXPECT_EQ(programSize, program.size());
    }
}

// The file ends with a 24-byte trailer, and in front of it lies the index with 24 bytes per
// resource, here three. Each case below spoils one part of a good file.
TEST(ResourceBlock, DamagedBlocksAreRejected) {
    const std::vector<uint8_t> good = programWith("program", kSample);
    const size_t trailer = good.size() - 24;
    const size_t index = trailer - 3 * 24;
    // Numbers in the block are little-endian: the lowest byte comes first.
    auto putU32 = [](std::vector<uint8_t>& f, size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto putU64 = [](std::vector<uint8_t>& f, size_t at, uint64_t v) {
        for (int i = 0; i < 8; ++i)
            f[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // In the trailer the format is at byte 8, the count at 12 and the block size at 16. An index
    // record has the number at 0, the data offset at 8 and the size at 16.
    const std::vector<Case> cases{
        {"format",
         [&](auto& f) {
             putU32(f, trailer + 8, 2);
         }},
        {"count beyond block",
         [&](auto& f) {
             putU32(f, trailer + 12, 1000);
         }},
        {"huge count",
         [&](auto& f) {
             // In 32 bits, 24 times this count plus the 24 of the trailer wraps to exactly 0, so a
             // size check has to calculate wider than that.
             putU32(f, trailer + 12, 0xFFFFFFFF);
         }},
        {"block larger than file",
         [&](auto& f) {
             putU64(f, trailer + 16, f.size() + 1);
         }},
        {"block smaller than index",
         [&](auto& f) {
             // 24 bytes can't hold the 72 of the three index records.
             putU64(f, trailer + 16, 24);
         }},
        {"offset past data",
         [&](auto& f) {
             putU64(f, index + 8, 1000);
         }},
        {"size past data",
         [&](auto& f) {
             putU64(f, index + 16, 1000);
         }},
        {"size overflows",
         [&](auto& f) {
             // 1 + UINT64_MAX wraps to 0, so a plain test of offset plus size against the data
             // would let this through.
             putU64(f, index + 8, 1), putU64(f, index + 16, UINT64_MAX);
         }},
        {"duplicate number",
         [&](auto& f) {
             // Renames the second resource from 110 to 109, the number the first one already has.
             putU32(f, index + 24, 109);
         }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file);
        std::vector<Resource> resources;
        uint64_t programSize = 0;
        EXPECT_FALSE(parseResourceBlock(file, resources, programSize)) << c.name;

        testsupport::TempFolder folder;
        writeBytes(folder.path() / "damaged", file);
        // The same damage must also come out as malformed through the functions that work on
        // files, and replacing must stop before it creates an output.
        EXPECT_EQ(readResources(folder.path() / "damaged", resources), ResourceStatus::malformed) << c.name;
        EXPECT_EQ(replaceResources(folder.path() / "damaged", folder.path() / "out", kSample),
                  ResourceStatus::malformed)
            << c.name;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "out")) << c.name;
    }
}

TEST(ReplaceResources, ReplacesAddsAndKeepsTheProgram) {
    testsupport::TempFolder folder;
    writeBytes(folder.path() / "in", programWith("program bytes", kSample));
    const std::vector<Resource> changes{{109, bytesOf("branded")}, {200, bytesOf("new")}};
    ASSERT_EQ(replaceResources(folder.path() / "in", folder.path() / "out", changes), ResourceStatus::ok);

    std::vector<Resource> resources;
    ASSERT_EQ(readResources(folder.path() / "out", resources), ResourceStatus::ok);
    // 109 is replaced where it stood and 200 is added at the end: three resources become four, in
    // their old order.
    ASSERT_EQ(resources.size(), 4u);
    EXPECT_EQ(resources[0].data, bytesOf("branded"));
    EXPECT_EQ(resources[1].data, bytesOf("texts"));
    EXPECT_EQ(resources[3].id, 200u);
    const std::vector<uint8_t> out = readBytes(folder.path() / "out");
    EXPECT_EQ(std::string(out.begin(), out.begin() + 13), "program bytes");
    EXPECT_EQ(readBytes(folder.path() / "in"), programWith("program bytes", kSample));  // source untouched
}

TEST(ReplaceResources, InPlaceRepeatedlyDoesNotGrow) {
    testsupport::TempFolder folder;
    writeBytes(folder.path() / "exe", bytesOf("plain program without resources"));
    const std::vector<Resource> changes{{109, bytesOf("config")}};
    // Source and target are the same file. The first call adds a block to a plain program; the
    // second must replace that block rather than put another behind it, or the size would grow.
    ASSERT_EQ(replaceResources(folder.path() / "exe", folder.path() / "exe", changes), ResourceStatus::ok);
    const auto once = std::filesystem::file_size(folder.path() / "exe");
    ASSERT_EQ(replaceResources(folder.path() / "exe", folder.path() / "exe", changes), ResourceStatus::ok);
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "exe"), once);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);  // no leftovers
}

TEST(ReplaceResources, Failures) {
    testsupport::TempFolder folder;
    writeBytes(folder.path() / "in", bytesOf("program"));
    EXPECT_EQ(replaceResources(folder.path() / "absent", folder.path() / "out", kSample),
              ResourceStatus::cannotRead);
    // The folder "no" doesn't exist and isn't created for the caller.
    EXPECT_EQ(replaceResources(folder.path() / "in", folder.path() / "no" / "out", kSample),
              ResourceStatus::cannotWrite);
    std::vector<Resource> resources;
    EXPECT_EQ(readResources(folder.path() / "absent", resources), ResourceStatus::cannotRead);
}

// Runs the program through the shell and returns what it wrote to standard output. The quotes keep
// a path with spaces in one piece.
std::string runProgram(const std::filesystem::path& program) {
    std::string output;
    FILE* pipe = ::popen(("'" + program.string() + "'").c_str(), "r");
    // An empty result makes the caller's comparison fail, so no separate error is needed.
    if (pipe == nullptr)
        return output;
    char buffer[256];
    size_t n = 0;
    // The buffer has no terminating zero, so the count from fread decides how much is appended.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

// A built program with embedded resources, branded into a copy with another configuration.
TEST(Branding, CopyCarriesTheNewConfiguration) {
    // RESOURCE_PROBE comes from the build and must be the path of the built probe program. Its
    // output is checked before branding, so a later difference is due to the copy.
    const std::filesystem::path probe = RESOURCE_PROBE;
    ASSERT_EQ(runProgram(probe),
              "updates.velmora.example/beta/\nЗапускается загрузчик Velmora. Пожалуйста, подождите...\n");

    testsupport::TempFolder folder;
    const auto branded = folder.path() / "roreravuru.exe";
    const std::string config = "// test deployment\r\nupdates_address=127.0.0.1:8080/beta/\r\n";
    ASSERT_EQ(brandExecutable(probe, branded, config), ResourceStatus::ok);

    std::vector<Resource> resources;
    ASSERT_EQ(readResources(branded, resources), ResourceStatus::ok);
    std::vector<uint8_t> expected;
    ASSERT_TRUE(encodeResourceText(config, expected));
    // The configuration is resource 109; its place in the list doesn't matter here.
    const auto it =
        std::find_if(resources.begin(), resources.end(), [](const Resource& r) { return r.id == 109; });
    ASSERT_NE(it, resources.end());
    EXPECT_EQ(it->data, expected);
    // FF FE is the byte order mark of little-endian UTF-16, the form in which resource texts are
    // stored.
    EXPECT_EQ(it->data[0], 0xFF);
    EXPECT_EQ(it->data[1], 0xFE);

    // The copy runs and reads its own new configuration; the texts came along unchanged.
    EXPECT_NE(std::filesystem::status(branded).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    EXPECT_EQ(runProgram(branded),
              "127.0.0.1:8080/beta/\nЗапускается загрузчик Velmora. Пожалуйста, подождите...\n");

    // Texts too, then a copy of the copy still finds its block.
    const std::string_view texts = "startup_text=Другой текст";
    // Brands the copy in place, this time passing texts as well. Without that last argument, as in
    // the first call, the existing texts are kept.
    ASSERT_EQ(brandExecutable(branded, branded, config, &texts), ResourceStatus::ok);
    std::filesystem::copy_file(branded, folder.path() / "copy");
    EXPECT_EQ(runProgram(folder.path() / "copy"), "127.0.0.1:8080/beta/\nДругой текст\n");
    // The original probe still prints its own configuration, so branding never wrote to the
    // source.
    EXPECT_EQ(runProgram(probe),
              "updates.velmora.example/beta/\nЗапускается загрузчик Velmora. Пожалуйста, подождите...\n");
}

TEST(Branding, InvalidUtf8WritesNothing) {
    testsupport::TempFolder folder;
    writeBytes(folder.path() / "in", bytesOf("program"));
    // The byte FF can't occur in UTF-8. The text is refused before any output file appears.
    EXPECT_EQ(brandExecutable(folder.path() / "in", folder.path() / "out", "updates_address=\xff\xfe"),
              ResourceStatus::invalidText);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "out"));
}

TEST(TextEncoding, ResourceFormAndInvalidInput) {
    std::vector<uint8_t> bytes;
    // The UTF-8 mark EF BB BF is dropped and FF FE written instead. D0 AF is U+042F, stored as 2F
    // 04; the four-byte character is U+1F600 and becomes the surrogate pair D83D DE00. The literal
    // is split because the a would extend the escape before it.
    ASSERT_TRUE(
        encodeResourceText("\xEF\xBB\xBF"
                           "a=\xD0\xAF\xF0\x9F\x98\x80",
                           bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xFF, 0xFE, 'a', 0, '=', 0, 0x2F, 0x04, 0x3D, 0xD8, 0x00, 0xDE}));
    // An overlong slash, an encoded surrogate, a sequence that breaks off, and a five-byte form,
    // which UTF-8 doesn't allow.
    for (const std::string_view bad :
         {std::string_view("\xC0\xAF"), std::string_view("\xED\xA0\x80"), std::string_view("\xE0\x80"),
          std::string_view("\xF8\x88\x80\x80\x80")}) {
        std::u16string out;
        // utf8ToUtf16 reports bad input, whereas toUtf16 has no way to fail and still returns some
        // text for it.
        EXPECT_FALSE(utf8ToUtf16(bad, out));
        EXPECT_FALSE(toUtf16(bad).empty());
    }
    // A high surrogate without its partner becomes U+FFFD, EF BF BD in UTF-8, and the x after it
    // isn't swallowed.
    EXPECT_EQ(utf16ToUtf8(u"\xD800x"), "\xEF\xBF\xBDx");
}

}  // namespace
