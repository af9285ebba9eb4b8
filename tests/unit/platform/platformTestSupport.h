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

namespace platformTest {

inline std::filesystem::path childProgram() {
    return PLATFORM_TEST_CHILD;
}

// A fresh folder below the temporary folder, removed with everything in it afterwards.
class ScratchTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (platform::temporaryFolder() / "velmora-platform-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path path(const std::string& name) const { return folder / name; }
    void put(const std::string& name, const std::string& text) const {
        ASSERT_TRUE(platform::writeWholeFile(path(name), text));
    }
    std::string get(const std::string& name) const {
        auto text = platform::readWholeTextFile(path(name), platform::ShareRead | platform::ShareWrite);
        return text ? *text : "<" + platform::errorText(text.error()) + ">";
    }

    std::filesystem::path folder;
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

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            had_ = true;
            old_ = old;
        }
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (had_)
            ::setenv(name_, old_.c_str(), 1);
        else
            ::unsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

}  // namespace platformTest
