#include "filelist/file_list_rewrite.h"

#include <cstdint>
#include <string>

#include "filelist/line_reader.h"
#include "filelist/line_transforms.h"
#include "filelist/list_line.h"
#include "filelist/list_replace.h"
#include "platform/file_query.h"
#include "util/dos_path.h"
#include "util/number_format.h"
#include "util/text_case.h"

namespace taly {
namespace {

constexpr char kBytesPicture[] = "###,###,###";
constexpr char kListSizePicture[] = "###,###";
// Room the copy needs on the list's drive beyond the list's own size.
constexpr int64_t kSpaceMargin = 100;

// A failure of this list: a line break, the text, a line end.
void ShowFailure(RunContext& ctx, const std::string& text) {
  ctx.console.WriteLine("\n" + text);
}

Status ReportShortage(RunContext& ctx, const std::string& path, int64_t free,
                      int64_t size) {
  const std::string drive(1, UpperChar(path.empty() ? ' ' : path[0]));
  ctx.console.WriteLine(" Not enough disk space to update: " + path);
  ctx.console.WriteLine(
      "Space left on " + drive + " " + FormatNumber(kBytesPicture, free) +
      " bytes." + "Files.bbs size:" + FormatNumber(kListSizePicture, size) +
      " bytes.");
  ctx.console.WriteLine();
  ctx.console.WarningBeep();
  if (!ctx.options.KeepActivityLog) return Status::OK();
  Status s = ctx.log.WriteLine("Not enough disk space to update: " + path);
  if (!s.ok()) return s;
  return ctx.log.WriteLine(
      "Space left on drive " + drive + ": " +
      FormatNumber(kBytesPicture, free) + " bytes." +
      "Files.bbs size: " + FormatNumber(kListSizePicture, size) + " bytes.");
}

// The transforms the switches ask for, in their fixed order. One answer of
// FindCounterField governs both the removal and the addition, so a line
// whose field was just removed gets no fresh one.
std::string TransformFileLine(const RunOptions& options, std::string line) {
  size_t open_pos = 0;
  size_t close_pos = 0;
  const bool found =
      FindCounterField(line, options.Brackets, &open_pos, &close_pos);
  if (found && options.RemoveCounters) {
    line = RemoveCounter(line, open_pos, close_pos);
  }
  if (!found && options.AddCounters) {
    line = AddCounter(line, options.Brackets, options.LeadingZeros);
  }
  if (options.StripSpaces) line = StripExtraSpaces(line, options.Brackets);
  if (options.ChangeBracketStyle) {
    line = ChangeBrackets(line, options.Brackets);
  }
  return line;
}

// One read of the list and, when it gets that far, its replacement. Sets
// *read_again when the list changed while it was read, so that the caller
// starts again from the new content.
Status RewriteOnce(RunContext& ctx, const std::string& path, bool* read_again) {
  *read_again = false;
  ListReplacer replacer(ctx.env, path, WithExtension(path, "$$$"));
  if (!replacer.OpenList().ok()) {
    ShowFailure(ctx, "Cant open " + UpperText(path));
    return Status::OK();
  }

  const int64_t free = FreeDiskBytes(ctx.env, path);
  const int64_t size = TextFileSize(replacer.list());
  if (size + kSpaceMargin > free) {
    return ReportShortage(ctx, path, free, size);
  }
  if (ctx.options.Verbose) {
    ctx.console.WriteLine(
        "Space left:    " + FormatNumber(kBytesPicture, free) + " bytes.");
    ctx.console.WriteLine(
        "Files.bbs size:" + FormatNumber(kBytesPicture, size) + " bytes.");
  }

  if (!replacer.CreateTemp().ok()) {
    ShowFailure(ctx, "Cant open temporary file ($$$)" + LowerText(path));
    return Status::OK();
  }

  ctx.console.GotoXY(1, ctx.console.Row());
  ctx.console.Write("Processing " + LowerText(path));
  ctx.console.ClearToEndOfRow();

  LineReader reader(replacer.list());
  uint64_t file_lines = 0;
  std::string line;
  while (reader.ReadLine(&line)) {
    if (IsFileLine(line)) {
      line = TransformFileLine(ctx.options, std::move(line));
      ++file_lines;
    }
    Status s = replacer.WriteLine(line);
    if (!s.ok()) {
      ctx.files_processed += file_lines;
      replacer.DiscardTemp();
      return s;
    }
  }
  if (!reader.status().ok()) {
    ctx.files_processed += file_lines;
    replacer.DiscardTemp();
    return reader.status();
  }
  replacer.CloseList();

  const BackupPlan backup{WithExtension(path, "OLD"), !ctx.options.NoBackup};
  Status s = replacer.FinishTemp(backup);
  if (!s.ok()) {
    switch (replacer.failed_step()) {
      case ReplaceStep::kListChanged:
        // The board added to the list meanwhile: this copy is stale.
        replacer.DiscardTemp();
        *read_again = true;
        return Status::OK();
      case ReplaceStep::kEraseBackup:
        ctx.files_processed += file_lines;
        ShowFailure(ctx, "Cant delete file " + LowerText(backup.path));
        return Status::OK();
      case ReplaceStep::kMakeBackup:
        ctx.files_processed += file_lines;
        ShowFailure(ctx,
                    "Cant rename .BBS to .OLD in directory " + LowerText(path));
        return Status::OK();
      default:
        // The copy is not known to be whole on disk: it must not replace
        // the list, and the run ends.
        ctx.files_processed += file_lines;
        replacer.DiscardTemp();
        return s;
    }
  }

  ctx.files_processed += file_lines;
  s = replacer.Install();
  if (!s.ok() && replacer.failed_step() == ReplaceStep::kRename) {
    ShowFailure(ctx,
                "Cant rename .$$$ to .BBS in directory " + LowerText(path));
    return Status::OK();
  }
  return s;
}

}  // namespace

Status RewriteFileList(RunContext& ctx, const std::string& list_path) {
  for (int attempt = 0; attempt < kMaxListReadTries; ++attempt) {
    bool read_again = false;
    Status s = RewriteOnce(ctx, list_path, &read_again);
    if (!read_again) return s;
  }
  // The board kept changing the list: it stays as the board wrote it.
  ShowFailure(ctx,
              "Cant rename .$$$ to .BBS in directory " + LowerText(list_path));
  return Status::OK();
}

}  // namespace taly
