// The board's log scan: downloads since the last marker raise counters.
#ifndef TALY_COUNTING_BBS_LOG_SCAN_H_
#define TALY_COUNTING_BBS_LOG_SCAN_H_

#include "app/run_context.h"
#include "util/status.h"

namespace taly {

// A non-OK result ends the run.
Status ScanBbsLog(RunContext& ctx);

}  // namespace taly

#endif  // TALY_COUNTING_BBS_LOG_SCAN_H_
