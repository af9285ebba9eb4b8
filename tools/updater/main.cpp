// zozuzured.exe: replaces the launcher and its companion files, then restarts it.
#include <cstdio>
#include <string>
#include <vector>

#include "config/textEncoding.h"
#include "contract/exitCodes.h"
#include "config/textTable.h"
#include "platform/process.h"
#include "updater/updaterRun.h"

int main(int argc, char** argv) {
    load(textTable());
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);

    updater::UpdaterOptions options;
    if (!updater::parseUpdaterCommand(arguments, options.command)) {
        std::fprintf(stderr, "usage: zozuzured.exe [launcher arguments] /kvpid <process id>\n");
        return contract::updaterExit::badCommandLine;
    }
    // The launcher starts the updater in the installation folder.
    options.installFolder = platform::currentFolder().valueOr(std::filesystem::path("."));
    options.report = [](const std::string&, const std::u16string& text) {
        std::fprintf(stderr, "%s\n", utf16ToUtf8(text).c_str());
    };
    return updater::runUpdater(options);
}
