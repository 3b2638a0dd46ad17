// The run sequence: banner, command line, AREA.DAT probe, activity log, the
// three passes in their order, the closing line and the elapsed time.
#ifndef TALY_APP_RUN_H_
#define TALY_APP_RUN_H_

#include <string>
#include <vector>

#include "platform/env.h"

namespace taly {

// Runs TALY with the given parameters (without the program name) and returns
// the exit status.
int RunTaly(Env* env, const std::vector<std::string>& args);

}  // namespace taly

#endif  // TALY_APP_RUN_H_
