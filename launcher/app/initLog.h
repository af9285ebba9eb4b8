#pragma once

// Starts the launcher log: the crash handler's dump folder, the failure hooks, then
// "roreravuru.log" beside the executable (in the temporary folder when that one cannot be
// written), emptied and opened with its header; threshold 8 when verbose (switch LOG), else 6.
// Not called in forced mode, so nothing is logged then.
void initLog(bool verbose);
