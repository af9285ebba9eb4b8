#pragma once
// The studio's commands of velmora-publish: make a sample game, publish releases into an
// update-server tree, print a version folder's data identity. Each takes the arguments after
// its own name, prints a one-line reason on stderr when it fails and returns the exit code
// (0 success, 1 failure, 2 usage).
#include <span>
#include <string>

namespace publish {

int sampleCommand(std::span<const std::string> args);
int releaseCommand(std::span<const std::string> args);
int digestCommand(std::span<const std::string> args);

}  // namespace publish
