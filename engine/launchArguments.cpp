/*
 * Builds the argument list, either by splitting one command line or from a ready argv, and answers
 * questions about it. Both ways empty the list first and store through add, so the length cut
 * holds for every argument. The lookups read the list by position: index 0 is taken as the
 * executable, and a switch's value is the argument after it.
 */
#include "engine/launchArguments.h"

#include <algorithm>
#include <cctype>

namespace launcher {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter because tolower is undefined for negative char values, which
               // non-ASCII bytes can be.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

void LaunchArguments::parse(std::string_view commandLine) {
    arguments_.clear();
    std::size_t i = 0;
    while (i < commandLine.size()) {
        if (isBlank(commandLine[i])) {
            ++i;
            continue;
        }
        std::size_t end;
        std::string_view token;
        // Only a leading quote groups blanks: "a b" in quotes is one token, while /x="a b" splits
        // at the blank and keeps its quotes.
        if (commandLine[i] == '"') {
            end = commandLine.find('"', i + 1);
            // An unclosed quote takes the rest of the line.
            if (end == std::string_view::npos)
                end = commandLine.size();
            token = commandLine.substr(i + 1, end - i - 1);
            // Skips the closing quote; after an unclosed one this is past the end, which the loop
            // condition tolerates.
            i = end + 1;
        } else {
            end = std::find_if(commandLine.begin() + static_cast<std::ptrdiff_t>(i), commandLine.end(),
                               isBlank) -
                  commandLine.begin();
            token = commandLine.substr(i, end - i);
            i = end;
        }
        add(token);
    }
}

void LaunchArguments::assign(int argc, const char* const* argv) {
    arguments_.clear();
    for (int i = 0; i < argc; ++i)
        add(argv[i]);
}

void LaunchArguments::add(std::string_view argument) {
    arguments_.emplace_back(argument.substr(0, maxArgumentLength));
}

int LaunchArguments::findSwitch(std::string_view text) const {
    auto it = std::find(arguments_.begin(), arguments_.end(), text);
    return it == arguments_.end() ? -1 : static_cast<int>(it - arguments_.begin());
}

std::string LaunchArguments::joinArguments() const {
    std::string joined;
    for (std::size_t i = 1; i < arguments_.size(); ++i) {
        joined += ' ';
        joined += arguments_[i];
    }
    return joined;
}

DetectedSwitches detectSwitches(const LaunchArguments& arguments) {
    DetectedSwitches found;
    for (const std::string& argument : arguments.all()) {
        // A pair of quotes with nothing between them yields an empty argument, so emptiness is
        // tested before the first character.
        if (argument.empty() || argument[0] != switches::prefix)
            continue;
        std::string_view name = std::string_view(argument).substr(1);
        if (equalsIgnoringCase(name, switches::logName))
            found.logRequested = true;
        if (equalsIgnoringCase(name, switches::updaterName))
            found.startedByUpdater = true;
    }
    return found;
}

std::string folderOfArgument(std::string_view executable) {
    std::size_t cut = executable.rfind('\\');
    if (cut == std::string_view::npos)
        cut = executable.rfind('/');
    // The separator itself is dropped: C:\game\x.exe gives C:\game, and a bare x.exe gives an
    // empty folder.
    if (cut == std::string_view::npos)
        return {};
    return std::string(executable.substr(0, cut));
}

std::string proxyArgument(const LaunchArguments& arguments) {
    const int index = arguments.findSwitch(switches::proxy);
    // A switch that comes last has no value and counts as absent.
    if (index < 0 || static_cast<std::size_t>(index) + 1 >= arguments.size()) {
        return {};
    }
    return arguments[static_cast<std::size_t>(index) + 1];
}

}  // namespace launcher
