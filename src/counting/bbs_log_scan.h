// The board's log scan: downloads since the last marker raise counters.
#ifndef TALY_COUNTING_BBS_LOG_SCAN_H_
#define TALY_COUNTING_BBS_LOG_SCAN_H_

#include "counting/download_batch.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// A non-OK result ends the run. The downloads are counted in batches; with
// kOneByOne each one on its own, as it is found.
Status ScanBbsLog(RunContext& ctx, CountingMode mode = CountingMode::kBatched);

}  // namespace taly

#endif  // TALY_COUNTING_BBS_LOG_SCAN_H_
