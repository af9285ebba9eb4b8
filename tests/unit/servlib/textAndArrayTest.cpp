#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servlib/array.h"
#include "servlib/library.h"
#include "servlib/tString.h"

using servlib::Array;
using servlib::BlockPool;
using servlib::TString;
using servlib::TString8;

namespace {

// Each test runs between the library's set-up and shutdown, as the launcher does.
class ServlibMemoryTest : public testing::Test {
protected:
    void SetUp() override { servlib::setUp(); }
    void TearDown() override { servlib::shutDown(); }
};

template <typename Text>
uint32_t headerOf(const Text& text) {
    // The block starts with length, capacity and count, 12 bytes in front of the characters.
    return BlockPool::headerOf(reinterpret_cast<const uint8_t*>(text.c_str()) - 12);
}

}  // namespace

// An 8-bit text of n characters takes the smallest power-of-two payload above n + 12 bytes, a
// 16-bit one the smallest above 2n + 13.
TEST_F(ServlibMemoryTest, TextsTakeTheSmallestClassThatHoldsThem) {
    struct Case {
        size_t length;
        uint32_t narrowHeader, wideHeader;  // class + 1
    };
    for (const Case& c :
         std::vector<Case>{{1, 3, 3}, {3, 3, 4}, {4, 4, 4}, {9, 4, 4}, {10, 4, 5}, {19, 4, 5}, {20, 5, 5}}) {
        SCOPED_TRACE(c.length);
        const TString8 narrow{std::string(c.length, 'x')};
        const TString wide{std::u16string(c.length, u'x')};
        EXPECT_EQ(headerOf(narrow), c.narrowHeader);
        EXPECT_EQ(headerOf(wide), c.wideHeader);
        EXPECT_EQ(narrow.view(), std::string(c.length, 'x'));
        EXPECT_EQ(narrow.c_str()[c.length], '\0');
        EXPECT_EQ(wide.c_str()[c.length], u'\0');
    }
}

TEST_F(ServlibMemoryTest, TextCopiesShareTheirBlock) {
    TString original{u"Velmora"};
    const char16_t* block = original.c_str();
    {
        TString copy = original;
        EXPECT_EQ(copy.c_str(), block);
        EXPECT_EQ(original.refCount(), 2u);

        // A change to a shared text leaves the other holder as it was.
        copy.append(u" launcher");
        EXPECT_NE(copy.c_str(), block);
        EXPECT_EQ(copy.view(), u"Velmora launcher");
        EXPECT_EQ(original.view(), u"Velmora");
        EXPECT_EQ(original.refCount(), 1u);

        TString third = original;
    }
    EXPECT_EQ(original.refCount(), 1u);
    EXPECT_EQ(original.view(), u"Velmora");

    // Appending itself reads the old characters before their block goes.
    original.append(original.view());
    EXPECT_EQ(original.view(), u"VelmoraVelmora");
}

// The last holder gives the block back: the next text of that class gets the same block.
TEST_F(ServlibMemoryTest, ReleasedTextBlocksAreReused) {
    const char* released = nullptr;
    {
        TString8 text{"first"};
        TString8 copy = text;
        released = text.c_str();
    }
    TString8 next{"other"};
    EXPECT_EQ(next.c_str(), released);
}

TEST_F(ServlibMemoryTest, ArraysGrowShareAndCopyOnWrite) {
    Array<uint8_t> bytes;
    for (int i = 0; i < 100; ++i)
        bytes.push(uint8_t(i));
    ASSERT_EQ(bytes.size(), 100u);
    EXPECT_EQ(bytes[99], 99);

    Array<uint8_t> copy = bytes;
    EXPECT_TRUE(copy.sharesBlockWith(bytes));
    copy.mutableView()[0] = 200;
    EXPECT_FALSE(copy.sharesBlockWith(bytes));
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(copy[0], 200);

    Array<uint8_t> shared = bytes;
    shared.removeAt(0);
    EXPECT_EQ(shared.size(), 99u);
    EXPECT_EQ(shared[0], 1);
    EXPECT_EQ(bytes.size(), 100u);

    shared.resize(120);
    EXPECT_EQ(shared[119], 0);

    bytes.append(bytes.view());
    EXPECT_EQ(bytes.size(), 200u);
    EXPECT_EQ(bytes[150], 50);
}

// Pool blocks are only 4-byte aligned; 8-byte elements (the client's list of connections) still
// land on their boundary.
TEST_F(ServlibMemoryTest, ArrayElementsAreAligned) {
    for (int n = 1; n < 40; ++n) {
        Array<void*> pointers;
        Array<double> numbers;
        for (int i = 0; i < n; ++i) {
            pointers.push(&pointers);
            numbers.push(i);
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(pointers.data()) % alignof(void*), 0u);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % alignof(double), 0u);
        EXPECT_EQ(numbers[n - 1], n - 1);
    }
}

TEST_F(ServlibMemoryTest, LargeArraysLiveOnTheHeap) {
    Array<uint8_t> body;
    body.resize(BlockPool::largestPayload + 100);
    body.mutableView()[BlockPool::largestPayload + 99] = 7;
    EXPECT_EQ(body[BlockPool::largestPayload + 99], 7);
    EXPECT_EQ(BlockPool::headerOf(reinterpret_cast<const uint8_t*>(body.data()) - 12), 0u);
}
