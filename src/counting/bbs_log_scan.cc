#include "counting/bbs_log_scan.h"

namespace taly {

Status ScanBbsLog(RunContext& ctx) {
  (void)ctx;
  return Status::OK();
}

}  // namespace taly
