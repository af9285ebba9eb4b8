#pragma once
// What an engine context refers to besides its folder and server addresses, kept together by
// the fixtures that run the update engine over an installation: a headless user interface that
// answers nothing and records what it shows, the progress reporting to it, the command line, the
// settings, the installed and the server's version records and the game file list. Header only:
// the test programs that use it link the launcher core, the other support helpers do not.
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "config/launcherSettings.h"
#include "engine/clientVersionInfo.h"
#include "engine/engineContext.h"
#include "launcher/headless/headlessUi.h"
#include "engine/launchArguments.h"
#include "engine/progressState.h"

namespace testsupport {

struct EngineState {
    EngineState() { progress.setUi(&ui); }
    EngineState(const EngineState&) = delete;
    EngineState& operator=(const EngineState&) = delete;

    // A context over `root`; addresses without scheme, each ending in '/'.
    launcher::EngineContext context(std::filesystem::path root, std::string updatesAddress,
                                    std::string torrentsAddress) {
        return {std::move(root),
                {std::move(updatesAddress), {}},
                std::move(torrentsAddress),
                progress,
                arguments,
                settings,
                installed,
                server,
                gameFiles};
    }

    // The texts of every message shown so far (UTF-8).
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& shown : ui.shown()) {
            if (shown.kind == launcher::HeadlessUi::Kind::message)
                out.push_back(shown.text);
        }
        return out;
    }

    launcher::HeadlessUi ui{launcher::HeadlessAnswers{}, nullptr};
    launcher::ProgressState progress;
    launcher::LaunchArguments arguments;
    LauncherSettings settings;
    launcher::ClientVersionInfo installed;
    launcher::ClientVersionInfo server;
    std::vector<std::u16string> gameFiles;
};

}  // namespace testsupport
