#pragma once
// Process exit codes of the launcher and the updater, which scripts and the other program read.

namespace contract {

namespace launcherExit {
// A normal end; also after the restart with raised rights was started, after the hand-over to
// the updater, and when the server announced maintenance (the message says so).
inline constexpr int ok = 0;
// The restart with raised rights could not be started.
inline constexpr int elevationFailed = 1;
// The forced mode ran the update and it did not finish.
inline constexpr int forcedUpdateFailed = 3;
// A start-up failure that was shown (another launcher or the client runs, no connection and no
// installed version, a version file that cannot be written, ...); 255 as a process's exit status.
inline constexpr int reported = -1;
}  // namespace launcherExit

namespace updaterExit {
inline constexpr int restarted = 0;  // new files in place, the launcher started
inline constexpr int launcherNotStarted = 1;
inline constexpr int rolledBack = 2;         // a move failed; the old files back, the old launcher started
inline constexpr int launcherStillRuns = 3;  // nothing changed, nothing started
inline constexpr int badCommandLine = 4;
}  // namespace updaterExit

}  // namespace contract
