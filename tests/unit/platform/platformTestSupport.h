#pragma once
// Shared by the platform tests: a scratch folder per test, the child program, polling.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/systemFolders.h"
#include "support/scopedEnv.h"
#include "support/tempFolder.h"

namespace platformTest {

inline std::filesystem::path childProgram() {
    return PLATFORM_TEST_CHILD;
}

// A fresh folder for each test, written and read through the platform layer.
class ScratchTest : public ::testing::Test {
protected:
    std::filesystem::path path(const std::string& name) const { return folder / name; }
    void put(const std::string& name, const std::string& text) const {
        ASSERT_TRUE(platform::writeWholeFile(path(name), text));
    }
    std::string get(const std::string& name) const {
        auto text = platform::readWholeTextFile(path(name), platform::ShareRead | platform::ShareWrite);
        return text ? *text : "<" + platform::errorText(text.error()) + ">";
    }

    testsupport::TempFolder scratch{"velmora-platform"};
    const std::filesystem::path folder = scratch.path();
};

template <class Predicate>
bool waitUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

using ScopedEnv = testsupport::ScopedEnv;

}  // namespace platformTest
