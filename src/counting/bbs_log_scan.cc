// The board's log is read twice: the first pass finds the last marker line
// an earlier scan appended, the second counts the downloads after it. A new
// marker goes at the end, so the next scan starts after this one.
//
// Line numbers are 64 bits wide, so a log of any length is told apart from
// the lines an earlier scan dealt with. Lines are read whole: a long path is
// never cut.
#include "counting/bbs_log_scan.h"

#include <cstdint>
#include <memory>
#include <string>

#include "counting/download_batch.h"
#include "counting/log_lines.h"
#include "counting/log_marker.h"
#include "filelist/line_reader.h"
#include "platform/clock.h"
#include "platform/file_query.h"
#include "util/date_time.h"
#include "util/text_case.h"

namespace taly {
namespace {

constexpr char kCantFindLog[] = " Cant find Maximus Log File ";
constexpr char kCantOpenLog[] = " Cant open log file";
constexpr char kErrorReadingLog[] = "Error reading log file";
constexpr char kErrorOpeningForAppending[] =
    "Error opening log file for appending";
constexpr char kErrorAppending[] = "Error appending to log file";

// The state of the second pass.
struct ScanState {
  uint64_t line_number = 0;
  uint64_t error_line = 0;  // the last line that contained "Err"
  bool suppress = false;    // downloads are not counted after an error line
  std::string caller_name;  // " First Last" of the latest caller line
};

// One line after the last marker.
Status ExamineLine(RunContext& ctx, const std::string& line, ScanState* state,
                   DownloadBatch* batch) {
  // A line that reports an error and the line right after it are not
  // counted: the download they tell of may not have completed.
  if (state->line_number > state->error_line + 1) state->suppress = false;
  if (IsErrorLine(line)) {
    state->suppress = true;
    state->error_line = state->line_number;
  }
  if (ctx.options.KeepActivityLog) ParseCallerLine(line, &state->caller_name);

  SentFile download;
  if (!ParseBbsDownloadLine(line, &download)) return Status::OK();
  std::string file_name = SentFileName(download.path);
  if (IsQwkFile(file_name) || state->suppress) return Status::OK();
  return batch->Add(state->caller_name, download.log_time,
                    SentFileDirectory(download.path), file_name,
                    /*is_bbs_download=*/true);
}

// Appends the marker line and an empty line.
void AppendMarker(RunContext& ctx, const std::string& path) {
  std::string marker = BbsMarkerLine(FormatDate("dd nnn", TodayDate(ctx.env)),
                                     FormatCurrentTime(ctx.env, "hh:mm:ss"));
  switch (AppendLinesToLog(ctx.env, path, {marker, ""})) {
    case LogAppendResult::kCannotOpen:
      ctx.console.WriteLine(kErrorOpeningForAppending);
      break;
    case LogAppendResult::kCannotWrite:
      ctx.console.WriteLine(kErrorAppending);
      break;
    case LogAppendResult::kAppended:
      break;
  }
}

}  // namespace

Status ScanBbsLog(RunContext& ctx, CountingMode mode) {
  const RunOptions& options = ctx.options;
  const std::string& path = options.BbsLogPath;
  if (!FileExists(ctx.env, path)) {
    ctx.console.WriteLine(kCantFindLog);
    return Status::OK();
  }
  ctx.console.WriteLine(" Using " + UpperText(path));
  if (options.KeepActivityLog) {
    ctx.console.WriteLine(std::string(" Using ") + kActivityLogName);
  }

  uint64_t last_marker = 0;
  switch (FindLastMarker(ctx.env, path, &last_marker)) {
    case LogReadResult::kCannotOpen:
      ctx.console.WriteLine(kCantOpenLog);
      return Status::OK();
    case LogReadResult::kCannotRead:
      ctx.console.WriteLine(kErrorReadingLog);
      return Status::OK();
    case LogReadResult::kRead:
      break;
  }

  std::unique_ptr<SequentialFile> file;
  if (!ctx.env->NewSequentialFile(path, &file).ok()) {
    ctx.console.WriteLine(kCantOpenLog);
    return Status::OK();
  }
  LineReader reader(file.get());
  DownloadBatch batch(ctx, path, mode);
  ScanState state;
  std::string line;
  while (reader.ReadLine(&line)) {
    ++state.line_number;
    // The marker line and everything before it were dealt with by earlier
    // scans.
    if (state.line_number <= last_marker) continue;
    Status s = ExamineLine(ctx, line, &state, &batch);
    if (!s.ok()) return s;
  }
  // The downloads found so far are counted and shown before anything else
  // is said or appended.
  Status s = batch.Flush();
  if (!s.ok()) return s;
  if (!reader.status().ok()) {
    // Without a marker the next scan examines these lines again.
    ctx.console.WriteLine(kErrorReadingLog);
    return Status::OK();
  }
  file.reset();

  // The empty line after each marker counts as a line after it, so every
  // scan after the first appends a marker; a log that ends in a marker line
  // gets none.
  if (state.line_number > last_marker) AppendMarker(ctx, path);
  return Status::OK();
}

}  // namespace taly
