#include "areas/area_pass.h"

namespace taly {

Status RunAreaPass(RunContext& ctx) {
  (void)ctx;
  return Status::OK();
}

}  // namespace taly
