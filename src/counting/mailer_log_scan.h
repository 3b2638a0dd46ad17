// The mailer log scan: files sent on request since the last marker.
#ifndef TALY_COUNTING_MAILER_LOG_SCAN_H_
#define TALY_COUNTING_MAILER_LOG_SCAN_H_

#include "counting/download_batch.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// A non-OK result ends the run. The files sent are counted in batches; with
// kOneByOne each one on its own, as it is found.
Status ScanMailerLog(RunContext& ctx,
                     CountingMode mode = CountingMode::kBatched);

}  // namespace taly

#endif  // TALY_COUNTING_MAILER_LOG_SCAN_H_
