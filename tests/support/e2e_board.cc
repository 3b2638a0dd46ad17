/*
 * Builds a BinaryRun in the board's directory, or in a subdirectory of it, with TALY_DRIVE_C
 * naming that directory's c.
 */
#include "support/e2e_board.h"

#include <utility>

namespace taly {

BinaryRun E2eBoard::RunIn(const std::string& relative,
                          std::vector<std::string> args) const {
  BinaryRun run;
  run.directory = relative.empty() ? dir_.path() : Host(relative);
  run.args = std::move(args);
  run.env["TALY_DRIVE_C"] = run.directory + "/c";
  return run;
}

}  // namespace taly
