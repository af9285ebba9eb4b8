#pragma once
// The stage of the self-update tests: an installation folder (the current folder while a test
// runs) and an nginx serving what the launcher fetches, each file with its ".md5" beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "config/textTable.h"
#include "engine/launchArguments.h"
#include "engine/progressState.h"
#include "engine/selfUpdate.h"
#include "engineTestSupport.h"
#include "launcher/headless/headlessUi.h"
#include "support/nginxServer.h"

namespace enginetest {

// The updater stand-in records how it was started.
inline const std::string kUpdaterScript = "#!/bin/sh\necho \"$*\" > updater-started.txt\n";
inline const std::string kNewLauncher = "#!/bin/sh\necho new launcher\n";

class SelfUpdateServerTest : public ::testing::Test {
protected:
    explicit SelfUpdateServerTest(std::vector<std::string> companions) : companions_(std::move(companions)) {}

    // Serves the new launcher, the updater and vezadaru.dll, and enters the installation with
    // "/LOG" on the command line.
    void SetUp() override {
        publish("roreravuru.exe", kNewLauncher);
        publish("zozuzured.exe", kUpdaterScript);
        publish("vezadaru.dll", "library v2");
        ASSERT_TRUE(nginx_.running()) << nginx_.errorLog();
        install_.enter();
        progress_.setUi(&ui_);
        arguments_.parse("roreravuru.exe /LOG");
        textTable().set("error_connect", u"no connection");
    }

    void publish(const std::string& name, const std::string& content) {
        writeFile(server_.path() / name, content);
        writeFile(server_.path() / (name + ".md5"), md5HexOf(content));
    }

    launcher::SelfUpdateContext context() {
        launcher::SelfUpdateContext c{{nginx_.baseAddress(), {}}, progress_, arguments_};
        c.companionFiles = companions_;
        c.startOptions.idleWait = std::chrono::milliseconds(50);
        return c;
    }

    // What a started program wrote, once it is there (up to five seconds).
    std::string waitForFile(const fs::path& path) {
        for (int i = 0; i < 100 && !fs::exists(path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return readFile(path);
    }

    TempFolder server_;
    testsupport::NginxServer nginx_{server_.path()};
    TempFolder install_;
    launcher::HeadlessUi ui_{launcher::HeadlessAnswers{}, nullptr};
    launcher::ProgressState progress_;
    launcher::LaunchArguments arguments_;
    std::vector<std::string> companions_;
};

}  // namespace enginetest
