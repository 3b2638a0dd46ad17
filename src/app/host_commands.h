// Commands for the sysop on a modern host, beside the board's own switches:
// --help, --version and --areas (a check of the drive mapping).
#ifndef TALY_APP_HOST_COMMANDS_H_
#define TALY_APP_HOST_COMMANDS_H_

#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace taly {

// Runs a host command when the first parameter names one, and gives its exit
// status; gives nothing for the board's own switches.
std::optional<int> RunHostCommand(Env* env,
                                  const std::vector<std::string>& args);

// Lists every area of AREA.DAT in the current directory with its list path,
// the host file it resolves to (or why it does not), and the number of file
// lines and counters (in the pair given) in the list.
int ShowAreas(Env* env, const std::vector<std::string>& args);

}  // namespace taly

#endif  // TALY_APP_HOST_COMMANDS_H_
