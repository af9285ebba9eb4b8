#pragma once
// Entry points of the command groups; main.cpp lists them in its table.
#include "publish/commandSupport.h"

namespace publish {

int runAfCommand(Arguments arguments);
int runTocCommand(Arguments arguments);
int runKvcdCommand(Arguments arguments);
int runDeltaCommand(Arguments arguments);
int runBrandCommand(Arguments arguments);
int runSampleCommand(Arguments arguments);
int runReleaseCommand(Arguments arguments);
int runDigestCommand(Arguments arguments);
int runKeygenCommand(Arguments arguments);

}  // namespace publish
