// The board's log: the downloads after the last marker raise counters, and
// a marker line with an empty line after it is appended.
#include "counting/bbs_log_scan.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "counting/log_lines.h"
#include "counting/log_scan.h"
#include "platform/clock.h"
#include "util/board_path.h"
#include "util/date_time.h"
#include "util/text_case.h"

namespace taly {
namespace {

// What one scan carries from line to line.
struct BbsScanState {
  uint64_t error_line = 0;  // the last line that contained "Err"
  bool suppress = false;    // downloads are not counted after an error line
  std::string caller_name;  // " First Last" of the latest caller line
};

Status ExamineLine(RunContext& ctx, uint64_t line_number, std::string_view line,
                   BbsScanState* state, DownloadBatch* batch) {
  // A line that reports an error and the line right after it are not
  // counted: the download they tell of may not have completed.
  if (line_number > state->error_line + 1) state->suppress = false;
  if (IsErrorLine(line)) {
    state->suppress = true;
    state->error_line = line_number;
  }
  // A caller line begins with "+": the others, most lines, are not handed
  // to ParseCallerLine.
  if (ctx.options.KeepActivityLog && !line.empty() && line[0] == '+') {
    ParseCallerLine(line, &state->caller_name);
  }

  // The download's texts are viewed where they lie in the line: a
  // catch-up scan examines a hundred thousand.
  std::string_view log_time;
  std::string_view path;
  if (!ParseBbsDownloadView(line, &log_time, &path)) return Status::OK();
  if (state->suppress) return Status::OK();
  // The directory and name as SplitLoggedPath parts them; the batch adds
  // the separator a directory may lack.
  size_t cut = 0;
  if (IsQwkDownload(path, &cut)) return Status::OK();
  // The cut lies within the path: the parts are viewed without the checks
  // of substr().
  const char* const name = path.data() + cut;
  return batch->Add(
      state->caller_name, log_time, std::string_view(path.data(), cut),
      std::string_view(name, std::min(path.size() - cut, kLoggedNameLength)),
      /*is_bbs_download=*/true);
}

}  // namespace

Status ScanBbsLog(RunContext& ctx, CountingMode mode) {
  const std::string& path = ctx.options.BbsLogPath;
  BbsScanState state;
  LogScan scan;
  scan.path = path;
  scan.messages = {
      .cant_find = " Cant find Maximus Log File ",
      .using_log = " Using " + UpperText(path),
      .cant_open = " Cant open log file",
      .error_reading = "Error reading log file",
      .cant_open_for_appending = "Error opening log file for appending",
      .cant_append = "Error appending to log file",
  };
  scan.examine_lines =
      EachLine([&ctx, &state](uint64_t line_number, std::string_view line,
                              DownloadBatch* batch) {
        return ExamineLine(ctx, line_number, line, &state, batch);
      });
  scan.marker_lines = [&ctx]() -> std::vector<std::string> {
    return {BbsMarkerLine(FormatDate("dd nnn", TodayDate(ctx.env)),
                          FormatCurrentTime(ctx.env, "hh:mm:ss")),
            ""};
  };
  return ScanLog(ctx, mode, scan);
}

}  // namespace taly
