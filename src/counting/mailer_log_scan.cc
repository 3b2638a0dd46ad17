// A mailer's log, read in the form of the chosen mailer: FD, Binkley and binkd
// sends raise counters; Dbridge requests are only noted in the activity log. A
// marker block (an empty line, the marker line, an empty line) is appended.
#include "counting/mailer_log_scan.h"

#include <cstdint>
#include <string>

#include "counting/log_lines.h"
#include "counting/log_scan.h"
#include "platform/clock.h"
#include "util/dos_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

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

Status ExamineFdLine(RunContext& ctx, std::string_view line,
                     DownloadBatch* batch) {
  SentFile sent;
  if (!ParseFdSentLine(line, &sent)) return Status::OK();
  if (ctx.options.Debug) ctx.console.WriteLine("linebuffer (FD):" + sent.path);
  return CountSentFile(batch, SentFileName(sent.path),
                       SentFileDirectory(sent.path), sent.log_time);
}

// Only the first file sent after a "File Request" line counts as requested;
// a mail packet still closes the request.
Status ExamineBinkleyLine(RunContext& ctx, std::string_view line,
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

// binkd logs each file the remote system confirmed; only those that lie in
// a file area are counted, mail and outbound files are passed over.
Status ExamineBinkdLine(std::string_view line, DownloadBatch* batch) {
  SentFile sent;
  if (!ParseBinkdSentLine(line, &sent)) return Status::OK();
  return CountSentFile(batch, SentFileName(sent.path),
                       SentFileDirectory(sent.path), sent.log_time);
}

Status ExamineDbridgeLine(RunContext& ctx, std::string_view line,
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

}  // namespace

Status ScanMailerLog(RunContext& ctx, CountingMode mode) {
  const RunOptions& options = ctx.options;
  const std::string& path = options.MailerLogPath;
  // A request carries over from line to line, never from an earlier scan.
  bool request_open = false;
  LogScan scan;
  scan.path = path;
  scan.messages = {
      .cant_find = " Cant find Mailer Log ",
      .using_log = " Using " + UpperText(PathFileName(path)),
      .cant_open = " Cant open " + path,
      .error_reading = "Error reading " + path,
      .cant_open_for_appending = "Error opening" + path + " for appending",
      .cant_append = "Error appending to " + path,
  };
  // Without a mailer kind there is no form to read the lines in: nothing is
  // examined and no marker is appended.
  switch (options.Mailer) {
    case MailerKind::FD:
      scan.examine_lines = EachLine(
          [&ctx](uint64_t, std::string_view line, DownloadBatch* batch) {
            return ExamineFdLine(ctx, line, batch);
          });
      break;
    case MailerKind::Binkley:
      if (options.Debug) scan.opening_note = "scanning Binkley.log: 1";
      scan.examine_lines =
          EachLine([&ctx, &request_open](uint64_t, std::string_view line,
                                         DownloadBatch* batch) {
            return ExamineBinkleyLine(ctx, line, &request_open, batch);
          });
      break;
    case MailerKind::Binkd:
      scan.examine_lines =
          EachLine([](uint64_t, std::string_view line, DownloadBatch* batch) {
            return ExamineBinkdLine(line, batch);
          });
      break;
    case MailerKind::Dbridge:
      scan.examine_lines =
          EachLine([&ctx, &request_open](uint64_t, std::string_view line,
                                         DownloadBatch*) {
            return ExamineDbridgeLine(ctx, line, &request_open);
          });
      break;
    case MailerKind::None:
      break;
  }
  scan.marker_lines = [&ctx]() -> std::vector<std::string> {
    return {"", MailerMarkerLine(FormatCurrentTime(ctx.env, "hh:mm:ss")), ""};
  };
  return ScanLog(ctx, mode, scan);
}

}  // namespace taly
