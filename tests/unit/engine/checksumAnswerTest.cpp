// The answers to the ".md5" resources: the maintenance form in the launcher checksum's place.
#include "engine/checksumAnswer.h"

#include <gtest/gtest.h>

namespace {

TEST(Maintenance, AnswerFormAndMinutes) {
    struct Case {
        const char* answer;
        bool maintenance;
        std::int64_t since;
    };
    const Case cases[] = {
        {"@1700000000", true, 1700000000},
        {"@1700000000\r\n", true, 1700000000},
        {"@123456789012345", false, 0},  // 16 bytes
        {"@", false, 0},
        {"@17x", false, 0},
        {"0123456789ABCDEF0123456789ABCDEF@", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t since = 0;
        EXPECT_EQ(launcher::parseMaintenanceAnswer(c.answer, since), c.maintenance) << c.answer;
        if (c.maintenance) {
            EXPECT_EQ(since, c.since);
        }
    }
    EXPECT_EQ(launcher::maintenanceMinutes(1000, 1000 + 125), 2);
    EXPECT_EQ(launcher::maintenanceMinutes(1000, 1010), 1);
    EXPECT_EQ(launcher::maintenanceMinutes(1000, 900), 1);  // a clock behind the server's
}

}  // namespace
