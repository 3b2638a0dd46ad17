#include "counting/mailer_log_scan.h"

namespace taly {

Status ScanMailerLog(RunContext& ctx) {
  (void)ctx;
  return Status::OK();
}

}  // namespace taly
