#include "filelist/file_list_rewrite.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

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
  explicit RewriteEdit(RunContext& ctx)
      : ctx_(ctx),
        short_strip_(ctx.options.StripSpaces && !ctx.options.RemoveCounters &&
                     PlainPair(ctx.options.Brackets)) {}

  void BeginRead() override { file_lines_ = 0; }
  bool EditLine(std::string* line) override {
    if (IsFileLine(*line)) {
      TransformFileLine(ctx_.options, line);
      ++file_lines_;
    }
    return true;
  }
  bool EditLineTo(std::string_view line, LineOutput* out) override {
    return EditOneLineTo(line, out, Ending{'\n', 0}, Way(), &file_lines_);
  }
  bool EditLinesTo(LineReader* reader, LineEnd end, LineOutput* out,
                   size_t limit) override {
    // The edit made in the reader's loop, not called from it, each line's
    // end written with its bytes.
    // The switches and the count are held in locals, which the stores
    // of the lines' bytes do not make the loop read again.
    const Ending ending{end == LineEnd::kLf ? '\n' : '\r',
                        LineEndBytes(end).size()};
    const Switches way = Way();
    uint64_t file_lines = 0;
    const auto edit = [&](std::string_view line)
        __attribute__((always_inline)) {
      return EditOneLineTo(line, out, ending, way, &file_lines);
    };
    const bool edited = reader->EditEndedLines(edit, out, limit);
    file_lines_ += file_lines;
    return edited;
  }
  Status Settle() override {
    ctx_.files_processed += file_lines_;
    return Status::OK();
  }

 private:
  // The line end an edit writes after its line: the first `size` bytes
  // (0 to 2) of `first` and an LF. Every edit leaves room for two bytes
  // after its result.
  struct Ending {
    char first;
    size_t size;
  };
  static void EndLine(char* to, size_t size, Ending ending, LineOutput* out) {
    to[size] = ending.first;
    to[size + 1] = '\n';
    out->Commit(size + ending.size);
  }

  // What the short ways of EditOneLineTo() ask of the options.
  struct Switches {
    BracketPair pair;
    bool short_strip;
    bool add;
    bool zeros;
    bool change;
  };
  Switches Way() const {
    const RunOptions& options = ctx_.options;
    return Switches{options.Brackets, short_strip_, options.AddCounters,
                    options.LeadingZeros, options.ChangeBracketStyle};
  }

  [[gnu::always_inline]] bool EditOneLineTo(std::string_view line,
                                            LineOutput* out, Ending ending,
                                            const Switches& options,
                                            uint64_t* file_lines) {
    if (!IsFileLine(line)) {
      out->AppendLine(line, ending.first, ending.size);
      return true;
    }
    ++*file_lines;
    if (options.short_strip &&
        line.size() - kShortLineMin <= kShortLineMax - kShortLineMin) {
      // The usual maintenance of the usual line, from its masks alone: a
      // field added where it has none, then the blanks stripped straight
      // into the output.
      ShortLine masked;
      ReadShortLine(line, options.pair, &masked);
      const ShortLine* masks = &masked;
      ShortLine added;
      if (options.add && !HasCounterFieldIn(masked)) {
        if (!AddCounterToShortLine(masked, options.pair, options.zeros,
                                   &added)) {
          return AddFieldAndStripTo(line, out, ending);
        }
        masks = &added;
      }
      char* const to = out->Extend(kShortLineRoom);
      const size_t size = StripPlainShortLineTo(*masks, to);
      if (options.change) ChangeBracketsIn(to, size, options.pair);
      EndLine(to, size, ending, out);
      return true;
    }
    if (options.short_strip &&
        line.size() - (kShortLineMax + 1) < kWideLineMax - kShortLineMax) {
      // A line a little longer: only stripped, unless it gets a field.
      WideLine wide;
      ReadWideLine(line, options.pair, &wide);
      if (options.add && !HasCounterFieldIn(wide)) {
        return AddFieldAndStripTo(line, out, ending);
      }
      char* const to = out->Extend(kWideLineRoom);
      const size_t size = StripPlainWideLineTo(wide, to);
      if (options.change) ChangeBracketsIn(to, size, options.pair);
      EndLine(to, size, ending, out);
      return true;
    }
    return EditLongerLineTo(line, out, ending);
  }

  // The short ways' edit of a line without a field that they cannot add:
  // added to a copy, then stripped (from masks where its length allows).
  [[gnu::noinline]] bool AddFieldAndStripTo(std::string_view line,
                                            LineOutput* out, Ending ending) {
    const RunOptions& options = ctx_.options;
    AddCounterTo(line, options.Brackets, options.LeadingZeros, &copy_);
    const std::string_view text = copy_;
    char* to;
    size_t size;
    if (text.size() - (kShortLineMax + 1) < kWideLineMax - kShortLineMax) {
      WideLine wide;
      ReadWideLine(text, options.Brackets, &wide);
      to = out->Extend(kWideLineRoom);
      size = StripPlainWideLineTo(wide, to);
    } else if (text.size() - kShortLineMin <= kShortLineMax - kShortLineMin) {
      ShortLine masked;
      ReadShortLine(text, options.Brackets, &masked);
      to = out->Extend(kShortLineRoom);
      size = StripPlainShortLineTo(masked, to);
    } else {
      to = out->Extend(text.size() + kStripToSlack);
      size = StripExtraSpacesTo(text, options.Brackets, to);
    }
    if (options.ChangeBracketStyle) {
      ChangeBracketsIn(to, size, options.Brackets);
    }
    EndLine(to, size, ending, out);
    return true;
  }

  // EditLineTo() of a file line that the usual way does not take.
  [[gnu::noinline]] bool EditLongerLineTo(std::string_view line,
                                          LineOutput* out, Ending ending) {
    const RunOptions& options = ctx_.options;
    // The transforms of TransformFileLine, the last of them written
    // straight into the output: the counter field's removal or addition
    // (a line of the kind that gets neither is not copied for them), the
    // blanks' stripping, then the brackets' change where they stand.
    // The usual line is looked at once, for the counter field and for the
    // blanks alike.
    const bool short_line =
        line.size() >= kShortLineMin && line.size() <= kShortLineMax;
    ShortLine masked;
    size_t open_pos = 0;
    size_t close_pos = 0;
    bool found;
    if (short_line) {
      ReadShortLine(line, options.Brackets, &masked);
      found = FindCounterFieldIn(masked, &open_pos, &close_pos);
    } else {
      found = FindCounterField(line, options.Brackets, &open_pos, &close_pos);
    }
    std::string_view text = line;
    // Whether *masks stands for text.
    ShortLine added;
    const ShortLine* masks = &masked;
    bool masks_hold = short_line;
    if (found && options.RemoveCounters) {
      copy_.assign(line);
      RemoveCounterInPlace(&copy_, open_pos, close_pos);
      text = copy_;
      masks_hold = false;
    } else if (!found && options.AddCounters) {
      if (short_line && AddCounterToShortLine(masked, options.Brackets,
                                              options.LeadingZeros, &added)) {
        // Put together with its masks, from those of the line.
        text = std::string_view(added.bytes, added.size);
        masks = &added;
      } else {
        AddCounterTo(line, options.Brackets, options.LeadingZeros, &copy_);
        text = copy_;
        masks_hold = false;
      }
    }
    // The masks serve the stripping too, made again for a changed line.
    if (options.StripSpaces && !masks_hold && text.size() >= kShortLineMin &&
        text.size() <= kShortLineMax) {
      ReadShortLine(text, options.Brackets, &masked);
      masks_hold = true;
    }
    char* const to =
        out->Extend(std::max(text.size() + kStripToSlack, kShortLineRoom));
    size_t size = text.size();
    if (options.StripSpaces) {
      size = masks_hold ? StripShortLineTo(*masks, options.Brackets, to)
                        : StripExtraSpacesTo(text, options.Brackets, to);
    } else if (size > 0) {
      std::memcpy(to, text.data(), size);
    }
    if (options.ChangeBracketStyle)
      ChangeBracketsIn(to, size, options.Brackets);
    EndLine(to, size, ending, out);
    return true;
  }

  RunContext& ctx_;
  // Stripping is asked for, with a plain pair and without the removal.
  const bool short_strip_;
  uint64_t file_lines_ = 0;
  std::string copy_;  // a line whose counter field is removed or added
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
