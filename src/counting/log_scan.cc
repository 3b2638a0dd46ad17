#include "counting/log_scan.h"

#include <memory>

#include "counting/log_marker.h"
#include "filelist/line_reader.h"
#include "platform/file_query.h"
#include "run/activity_log.h"

namespace taly {
namespace {

void AppendMarker(RunContext& ctx, const LogScan& scan) {
  switch (AppendLinesToLog(ctx.env, scan.path, scan.marker_lines())) {
    case LogAppendResult::kCannotOpen:
      ctx.console.WriteLine(scan.messages.cant_open_for_appending);
      break;
    case LogAppendResult::kCannotWrite:
      ctx.console.WriteLine(scan.messages.cant_append);
      break;
    case LogAppendResult::kAppended:
      break;
  }
}

}  // namespace

Status ScanLog(RunContext& ctx, CountingMode mode, const LogScan& scan) {
  const LogScanMessages& messages = scan.messages;
  if (!FileExists(ctx.env, scan.path)) {
    ctx.console.WriteLine(messages.cant_find);
    return Status::OK();
  }
  ctx.console.WriteLine(messages.using_log);
  if (ctx.options.KeepActivityLog) {
    ctx.console.WriteLine(std::string(" Using ") + kActivityLogName);
  }

  uint64_t last_marker = 0;
  switch (FindLastMarker(ctx.env, scan.path, &last_marker)) {
    case LogReadResult::kCannotOpen:
      ctx.console.WriteLine(messages.cant_open);
      return Status::OK();
    case LogReadResult::kCannotRead:
      ctx.console.WriteLine(messages.error_reading);
      return Status::OK();
    case LogReadResult::kRead:
      break;
  }

  std::unique_ptr<SequentialFile> file;
  if (!ctx.env->NewSequentialFile(scan.path, &file).ok()) {
    ctx.console.WriteLine(messages.cant_open);
    return Status::OK();
  }
  if (!scan.examine_line) return Status::OK();
  if (!scan.opening_note.empty()) ctx.console.WriteLine(scan.opening_note);

  LineReader reader(file.get(), kLogLines);
  DownloadBatch batch(ctx, scan.path, mode);
  uint64_t line_number = 0;
  std::string line;
  while (reader.ReadLine(&line)) {
    ++line_number;
    // The marker line and everything before it were dealt with by earlier
    // scans.
    if (line_number <= last_marker) continue;
    Status s = scan.examine_line(line_number, line, &batch);
    if (!s.ok()) return s;
  }
  // The downloads found so far are counted and shown before anything else
  // is said or appended.
  Status s = batch.Flush();
  if (!s.ok()) return s;
  if (!reader.status().ok()) {
    // Without a marker the next scan examines these lines again.
    ctx.console.WriteLine(messages.error_reading);
    return Status::OK();
  }
  file.reset();

  // A marker ends with an empty line, which counts as a line after it, so
  // every scan after the first appends a marker; a log that ends in a marker
  // line gets none.
  if (line_number > last_marker) AppendMarker(ctx, scan);
  return Status::OK();
}

}  // namespace taly
