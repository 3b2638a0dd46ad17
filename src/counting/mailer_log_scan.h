// The mailer log scan: files sent on request since the last marker.
#ifndef TALY_COUNTING_MAILER_LOG_SCAN_H_
#define TALY_COUNTING_MAILER_LOG_SCAN_H_

#include "app/run_context.h"
#include "util/status.h"

namespace taly {

// A non-OK result ends the run.
Status ScanMailerLog(RunContext& ctx);

}  // namespace taly

#endif  // TALY_COUNTING_MAILER_LOG_SCAN_H_
