// A mailer's log is read twice, like the board's: the first pass finds the
// last marker block an earlier scan appended, the second examines the lines
// after it in the form of the chosen mailer. FD and Binkley sends raise
// counters; Dbridge requests are only noted in the activity log. A new marker
// block goes at the end.
//
// Line numbers are 64 bits wide, so a log of any length is told apart from
// the lines an earlier scan dealt with. Lines are read whole.
#include "counting/mailer_log_scan.h"

#include <cstdint>
#include <memory>
#include <string>

#include "counting/download_batch.h"
#include "counting/log_lines.h"
#include "counting/log_marker.h"
#include "filelist/line_reader.h"
#include "platform/clock.h"
#include "platform/file_query.h"
#include "util/dos_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

constexpr char kCantFindLog[] = " Cant find Mailer Log ";
// The debug output pauses so that the sysop can follow it.
constexpr int kDebugPauseMs = 200;

// Raises the counter of a file a mailer sent, unless it is a mail packet.
Status CountSentFile(DownloadBatch* batch, const std::string& file_name,
                     const std::string& directory,
                     const std::string& log_time) {
  if (IsQwkFile(file_name)) return Status::OK();
  return batch->Add(/*caller_name=*/"", log_time, directory, file_name,
                    /*is_bbs_download=*/false);
}

Status ExamineFdLine(RunContext& ctx, const std::string& line,
                     DownloadBatch* batch) {
  SentFile sent;
  if (!ParseFdSentLine(line, &sent)) return Status::OK();
  if (ctx.options.Debug) ctx.console.WriteLine("linebuffer (FD):" + sent.path);
  return CountSentFile(batch, SentFileName(sent.path),
                       SentFileDirectory(sent.path), sent.log_time);
}

// Only the first file sent after a "File Request" line counts as requested;
// a mail packet still closes the request.
Status ExamineBinkleyLine(RunContext& ctx, const std::string& line,
                          bool* request_open, DownloadBatch* batch) {
  if (IsBinkleyRequestLine(line)) *request_open = true;
  SentFile sent;
  if (!*request_open || !ParseBinkleySentLine(line, &sent)) {
    return Status::OK();
  }
  const bool debug = ctx.options.Debug;
  if (debug) ctx.console.WriteLine("linebuffer: (BINK) " + sent.path);
  std::string file_name = SentFileName(sent.path);
  if (debug) {
    ctx.console.WriteLine("filename=" + file_name);
    ctx.console.Delay(kDebugPauseMs);
  }
  std::string directory = SentFileDirectory(sent.path);
  if (debug) {
    ctx.console.WriteLine("Pathname=" + directory);
    ctx.console.Delay(kDebugPauseMs);
  }
  *request_open = false;
  return CountSentFile(batch, file_name, directory, sent.log_time);
}

Status ExamineDbridgeLine(RunContext& ctx, const std::string& line,
                          bool* request_open) {
  DbridgeLineResult result = ScanDbridgeLine(line, *request_open);
  *request_open = result.request_open;
  if (result.noted && ctx.options.KeepActivityLog) {
    Status s = ctx.log.WriteLine(result.note);
    if (!s.ok()) return s;
  }
  if (ctx.options.Debug)
    ctx.console.WriteLine("linebuffer (DB):" + result.line);
  return Status::OK();
}

// Appends an empty line, the marker line and an empty line.
void AppendMarkerBlock(RunContext& ctx, const std::string& path) {
  std::string marker = MailerMarkerLine(FormatCurrentTime(ctx.env, "hh:mm:ss"));
  switch (AppendLinesToLog(ctx.env, path, {"", marker, ""})) {
    case LogAppendResult::kCannotOpen:
      ctx.console.WriteLine("Error opening" + path + " for appending");
      break;
    case LogAppendResult::kCannotWrite:
      ctx.console.WriteLine("Error appending to " + path);
      break;
    case LogAppendResult::kAppended:
      break;
  }
}

}  // namespace

Status ScanMailerLog(RunContext& ctx, CountingMode mode) {
  const RunOptions& options = ctx.options;
  const std::string& path = options.MailerLogPath;
  if (!FileExists(ctx.env, path)) {
    ctx.console.WriteLine(kCantFindLog);
    return Status::OK();
  }
  ctx.console.WriteLine(" Using " + UpperText(PathFileName(path)));
  if (options.KeepActivityLog) {
    ctx.console.WriteLine(std::string(" Using ") + kActivityLogName);
  }

  uint64_t last_marker = 0;
  switch (FindLastMarker(ctx.env, path, &last_marker)) {
    case LogReadResult::kCannotOpen:
      ctx.console.WriteLine(" Cant open " + path);
      return Status::OK();
    case LogReadResult::kCannotRead:
      ctx.console.WriteLine("Error reading " + path);
      return Status::OK();
    case LogReadResult::kRead:
      break;
  }

  std::unique_ptr<SequentialFile> file;
  if (!ctx.env->NewSequentialFile(path, &file).ok()) {
    ctx.console.WriteLine(" Cant open " + path);
    return Status::OK();
  }
  // Without a mailer kind there is no form to read the lines in: nothing is
  // examined and no marker is appended.
  if (options.Mailer == MailerKind::None) return Status::OK();
  if (options.Mailer == MailerKind::Binkley && options.Debug) {
    ctx.console.WriteLine("scanning Binkley.log: 1");
  }

  LineReader reader(file.get());
  DownloadBatch batch(ctx, path, mode);
  uint64_t line_number = 0;
  // A request carries over from line to line, never from an earlier scan.
  bool request_open = false;
  std::string line;
  while (reader.ReadLine(&line)) {
    ++line_number;
    if (line_number <= last_marker) continue;
    Status s;
    switch (options.Mailer) {
      case MailerKind::FD:
        s = ExamineFdLine(ctx, line, &batch);
        break;
      case MailerKind::Binkley:
        s = ExamineBinkleyLine(ctx, line, &request_open, &batch);
        break;
      case MailerKind::Dbridge:
        s = ExamineDbridgeLine(ctx, line, &request_open);
        break;
      case MailerKind::None:
        break;
    }
    if (!s.ok()) return s;
  }
  // The files found so far are counted and shown before anything else is
  // said or appended.
  Status s = batch.Flush();
  if (!s.ok()) return s;
  if (!reader.status().ok()) {
    ctx.console.WriteLine("Error reading " + path);
    return Status::OK();
  }
  file.reset();

  // Each marker block ends with an empty line that counts as a line after
  // the marker, so every scan after the first appends a block; a log that
  // ends in a marker line gets none.
  if (line_number > last_marker) AppendMarkerBlock(ctx, path);
  return Status::OK();
}

}  // namespace taly
