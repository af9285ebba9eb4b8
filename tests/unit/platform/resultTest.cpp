#include "platform/result.h"

#include <gtest/gtest.h>

namespace {

using platform::ErrorCategory;
using platform::Result;
using platform::Status;

// A Windows code must reach the caller as it was made, through Result and back, and never be
// read as the errno value that shares its number.
TEST(StatusTest, ErrorCodeTravelsWithItsCategory) {
    const Status denied = Status::failure(5, ErrorCategory::windows);
    const Result<int> carried = denied;
    EXPECT_FALSE(carried);
    EXPECT_EQ(carried.error(), 5);
    EXPECT_EQ(carried.status().category(), ErrorCategory::windows);
    EXPECT_EQ(platform::errorText(denied), "Windows error 5");
    EXPECT_EQ(platform::errorText(Status::failure(EIO)), platform::errorText(EIO));

    // No failure can read as success, whatever its category.
    for (const Status zero : {Status::failure(0), Status::failure(0, ErrorCategory::windows)}) {
        EXPECT_FALSE(zero);
        EXPECT_EQ(zero.error(), EIO);
        EXPECT_EQ(zero.category(), ErrorCategory::posix);
    }
    const Result<int> fromSuccess = Status();
    EXPECT_EQ(fromSuccess.error(), EIO);
}

}  // namespace
