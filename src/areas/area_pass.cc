#include "areas/area_pass.h"

#include <memory>
#include <optional>
#include <string>

#include "areas/area_source.h"
#include "filelist/file_list_rewrite.h"
#include "filelist/popularity_report.h"
#include "run/activity_log.h"
#include "run/count_files.h"
#include "util/text_case.h"

namespace taly {
namespace {

bool HoldsNul(const std::string& path) {
  return path.find('\0') != std::string::npos;
}

std::string PairText(BracketPair pair) {
  return std::string{pair.open, pair.close};
}

// One line for each maintenance switch that is set; also shown in report
// mode, where no list is changed.
void ShowStatusLines(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  if (o.RemoveCounters) {
    ctx.console.WriteLine("Removing counters of type " + PairText(o.Brackets));
  }
  if (o.AddCounters) {
    ctx.console.WriteLine("Adding counters to new file description");
  }
  if (o.ChangeBracketStyle) {
    ctx.console.WriteLine("Changing bracket type to " + PairText(o.Brackets));
  }
  if (o.StripSpaces) {
    ctx.console.WriteLine("Removing extra spaces from FILES.BBS");
  }
}

// Creates TALY.RPT (replacing an old one) with its header; null when that
// failed.
std::unique_ptr<WritableFile> CreateReport(RunContext& ctx) {
  std::unique_ptr<WritableFile> report;
  if (!ctx.env->NewWritableFile(kReportName, &report).ok()) return nullptr;
  if (!WriteReportHeader(ctx, report.get()).ok()) {
    (void)report->Close();
    return nullptr;
  }
  return report;
}

}  // namespace

void NoteBoardFiles(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  BoardFiles& files = ctx.board_files;
  for (const std::string& path : AreaSourceFiles(ctx.board)) {
    files.Add(ctx.env, path, BoardFileKind::kOther);
  }
  files.Add(ctx.env, kActivityLogName, BoardFileKind::kOther);
  files.Add(ctx.env, kReportName, BoardFileKind::kOther);
  for (const char* name : {kCountStateName, kCountJournalName, kCountStateTemp,
                           kCountJournalTemp}) {
    files.Add(ctx.env, name, BoardFileKind::kOther);
  }
  // The board's log (MAX.LOG or the one /l names) whether or not this run
  // scans it.
  files.Add(ctx.env, o.BbsLogPath, BoardFileKind::kOther);
  if (o.MailerLogGiven) {
    files.Add(ctx.env, o.MailerLogPath, BoardFileKind::kOther);
  }
  std::unique_ptr<AreaReader> areas;
  if (!OpenAreaReader(ctx, &areas).ok()) return;
  FileArea area;
  while (areas->Next(&area)) {
    if (!area.ListPath.empty() && !HoldsNul(area.ListPath)) {
      files.Add(ctx.env, area.ListPath, BoardFileKind::kList);
    }
  }
}

Status RunAreaPass(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  if (o.Debug) ctx.console.WriteLine("RFA 1");
  ctx.console.WriteLine();

  std::unique_ptr<AreaReader> areas;
  Status s = OpenAreaReader(ctx, &areas);
  if (!s.ok()) {
    // A configuration that no longer parses says why on its own.
    if (s.dos_error() <= 0) return s;
    ctx.console.WriteLine();
    ctx.console.WriteLine("Unable to open " + AreaSourceName(ctx.board) + ": " +
                          DosErrorText(s.dos_error()));
    return Status::EndRun(kAreaDatMissingExit, "");
  }
  ctx.console.WriteLine();
  ShowStatusLines(ctx);

  std::unique_ptr<WritableFile> report;
  if (o.WriteReport) {
    report = CreateReport(ctx);
    if (report == nullptr) {
      ctx.console.WriteLine("Error writing report file");
      ctx.left_undone = true;
      return Status::OK();
    }
  }

  ctx.files_processed = 0;
  FileArea area;
  while (areas->Next(&area)) {
    const std::string& list_path = area.ListPath;
    if (list_path.empty()) continue;
    if (HoldsNul(list_path)) {
      // A damaged AREA.DAT: the host reads a name only up to a NUL, so
      // the list's temporary and backup names could name the list itself.
      // Nothing is opened through such a path.
      ctx.console.WriteLine();
      ctx.console.WriteLine(
          "Cant open " + UpperText(list_path.substr(0, list_path.find('\0'))));
      ctx.left_undone = true;
    } else if (report != nullptr) {
      s = TotalAreaDownloads(ctx, report.get(), area.AreaInfo, area.AreaName,
                             list_path);
    } else if (ctx.board_files.IsOtherFile(ctx.env, list_path)) {
      // A damaged AREA.DAT can name AREA.DAT itself, a log or TALY's own
      // files as a list: rewriting one would damage it.
      ctx.console.WriteLine();
      ctx.console.WriteLine("Not a file list, left alone: " +
                            UpperText(list_path));
      ctx.left_undone = true;
    } else {
      s = RewriteFileList(ctx, list_path);
    }
    if (!s.ok()) return s;
  }
  if (!areas->status().ok()) return areas->status();

  const std::string processed = std::to_string(ctx.files_processed);
  if (report != nullptr) {
    s = report->Append(processed + " files scanned.\r\n");
    if (s.ok()) s = report->Close();
    if (!s.ok()) return s;
  }
  areas.reset();

  ctx.console.WriteLine();
  ctx.console.WriteLine(" " + processed + " Files processed. ");
  if (o.Debug) ctx.console.WriteLine("RFA 2");
  return Status::OK();
}

}  // namespace taly
