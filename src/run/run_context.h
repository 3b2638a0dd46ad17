// The state of one run, passed by reference to every operation with side
// effects: the platform, the console, the options, the activity log and the
// run-wide counts.
#ifndef TALY_RUN_RUN_CONTEXT_H_
#define TALY_RUN_RUN_CONTEXT_H_

#include <cstdint>
#include <functional>
#include <string>

#include "platform/board_files.h"
#include "platform/console.h"
#include "platform/env.h"
#include "run/activity_log.h"
#include "run/board_source.h"
#include "run/run_options.h"
#include "util/status.h"

namespace taly {

struct RunContext {
  explicit RunContext(Env* e) : env(e), console(e) {}

  Env* env;
  Console console;
  RunOptions options;
  ActivityLog log;
  // File lines handled by the area pass.
  uint64_t files_processed = 0;
  // The board's files that no temporary or backup name may be.
  BoardFiles board_files;
  // The source of the board's file areas, found at start.
  BoardSource board;
  // The record length stored at the head of AREA.DAT, read at start.
  uint16_t area_record_length = 0;
  // Called with the temporary file's path right before it replaces a list,
  // while a batch of downloads is applied: the batch's journal records it.
  // A failure leaves the list as it is and ends the run.
  std::function<Status(const std::string& temp_path)> before_list_install;
  // Something was left for a later run (a download not counted, a log not
  // read to its end): the run ends with exit status 3.
  bool left_undone = false;
};

}  // namespace taly

#endif  // TALY_RUN_RUN_CONTEXT_H_
