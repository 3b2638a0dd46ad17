// The exit statuses of taly, for the batch files and cron jobs that run it.
#ifndef TALY_RUN_EXIT_STATUS_H_
#define TALY_RUN_EXIT_STATUS_H_

namespace taly {

// Everything asked was done (also: the usage pages were shown).
inline constexpr int kExitDone = 0;
// A file operation failed and ended the run; standard error says which.
inline constexpr int kExitFailed = 1;
// The command line was not understood; nothing was done.
inline constexpr int kBadCommandLineExit = 2;
// The run went on but left something for a later run or for the sysop: a
// download not yet counted, a log or list that could not be opened, read or
// replaced, an activity log that could not be written.
inline constexpr int kLeftUndoneExit = 3;
// The board's areas (AREA.DAT, FAREA.DAT, the NG configuration) could not
// be read.
inline constexpr int kAreaSourceExit = 10;

}  // namespace taly

#endif  // TALY_RUN_EXIT_STATUS_H_
