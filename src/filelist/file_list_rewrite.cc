#include "filelist/file_list_rewrite.h"

#include <cstdint>
#include <string>

#include "filelist/line_transforms.h"
#include "filelist/list_line.h"
#include "filelist/list_update.h"
#include "util/dos_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

// The transforms the switches ask for, in their fixed order, made to the
// line where it stands. One answer of FindCounterField governs both the
// removal and the addition, so a line whose field was just removed gets no
// fresh one.
void TransformFileLine(const RunOptions& options, std::string* line) {
  size_t open_pos = 0;
  size_t close_pos = 0;
  const bool found =
      FindCounterField(*line, options.Brackets, &open_pos, &close_pos);
  if (found && options.RemoveCounters) {
    RemoveCounterInPlace(line, open_pos, close_pos);
  }
  if (!found && options.AddCounters) {
    AddCounterInPlace(line, options.Brackets, options.LeadingZeros);
  }
  if (options.StripSpaces) StripExtraSpacesInPlace(line, options.Brackets);
  if (options.ChangeBracketStyle) {
    ChangeBracketsInPlace(line, options.Brackets);
  }
}

// Transforms every file line and counts the file lines of the read that
// stands in ctx.files_processed.
class RewriteEdit : public ListEdit {
 public:
  explicit RewriteEdit(RunContext& ctx) : ctx_(ctx) {}

  void BeginRead() override { file_lines_ = 0; }
  bool EditLine(std::string* line) override {
    if (IsFileLine(*line)) {
      TransformFileLine(ctx_.options, line);
      ++file_lines_;
    }
    return true;
  }
  Status Settle() override {
    ctx_.files_processed += file_lines_;
    return Status::OK();
  }

 private:
  RunContext& ctx_;
  uint64_t file_lines_ = 0;
};

}  // namespace

Status RewriteFileList(RunContext& ctx, const std::string& list_path) {
  const std::string lower = LowerText(list_path);
  const ListTarget target{list_path, BackupPlan{WithExtension(list_path, "OLD"),
                                                !ctx.options.NoBackup}};
  ReplaceMessages messages;
  messages.cant_open = "\nCant open " + UpperText(list_path);
  messages.cant_create_temp = "\nCant open temporary file ($$$)" + lower;
  messages.cant_erase_backup =
      "\nCant delete file " + LowerText(target.backup.path);
  messages.cant_make_backup =
      "\nCant rename .BBS to .OLD in directory " + lower;
  messages.cant_rename = "\nCant rename .$$$ to .BBS in directory " + lower;
  messages.no_backup = "\nNo backup made: " + UpperText(target.backup.path) +
                       " is another file of the board";
  messages.progress = "Processing " + lower;
  messages.space = SpaceCheck::kShowShortage;
  messages.space_texts.shortage =
      "Space left on %c %f bytes.Files.bbs size:%s bytes.";
  messages.space_texts.verbose[0] = "Space left:    %f bytes.";
  messages.space_texts.verbose[1] = "Files.bbs size:%S bytes.";

  RewriteEdit edit(ctx);
  DirectReport report(ctx);
  UpdateEnd end = UpdateEnd::kLeft;
  Status s = UpdateList(ctx, target, messages, edit, report, &end);
  // A list that could not be opened, written or replaced stays as it was,
  // for a later run or the sysop.
  if (end == UpdateEnd::kLeft) ctx.left_undone = true;
  return s;
}

}  // namespace taly
