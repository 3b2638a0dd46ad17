#include "filelist/list_update.h"

#include <algorithm>
#include <string>

#include "filelist/line_reader.h"
#include "platform/file_query.h"
#include "util/dos_path.h"
#include "util/number_format.h"
#include "util/text_case.h"

namespace taly {

void DirectReport::ConsoleLine(std::string_view line) {
  ctx_.console.WriteLine(line);
}

void DirectReport::WarningBeep() { ctx_.console.WarningBeep(); }

Status DirectReport::LogLine(std::string_view line) {
  return ctx_.log.WriteLine(line);
}

bool ListEdit::EditLineTo(std::string_view line, LineOutput* out) {
  copy_.assign(line);
  if (!EditLine(&copy_)) return false;
  out->Append(copy_);
  return true;
}

bool ListEdit::EditLinesTo(LineReader* reader, LineEnd end, LineOutput* out,
                           size_t limit) {
  return reader->EditLines(
      end, [&](std::string_view line) { return EditLineTo(line, out); }, out,
      limit);
}

namespace {

// Lines at least this long are edited where the reading put them and
// written from there, so that such a line is never held twice.
constexpr size_t kLongLine = 64 * 1024;

constexpr char kBytesPicture[] = "###,###,###";
constexpr char kListSizePicture[] = "###,###";
constexpr char kNoRoom[] = "Not enough disk space to update: ";

// The free space and the list's size as the texts of a space check show them.
struct Space {
  char drive;
  int64_t free;
  int64_t size;

  std::string Fill(const char* text) const {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p != '%' || p[1] == '\0') {
        out.push_back(*p);
        continue;
      }
      switch (*++p) {
        case 'c':
          out.push_back(drive);
          break;
        case 'f':
          out += FormatNumber(kBytesPicture, ShownFreeBytes(free));
          break;
        case 's':
          out += FormatNumber(kListSizePicture, size);
          break;
        case 'S':
          out += FormatNumber(kBytesPicture, size);
          break;
        default:
          out.push_back('%');
          out.push_back(*p);
      }
    }
    return out;
  }
};

bool Ample(int64_t size, int64_t free) {
  return size >= 0 && size + kSpaceMargin + kSpaceSlack <= free;
}

enum class Read { kDone, kAgain };

// One update: the reads of the list until one stands, and their outcome.
class ListUpdate {
 public:
  ListUpdate(RunContext& ctx, const ListTarget& target,
             const ReplaceMessages& messages, ListEdit& edit,
             UpdateReport& report)
      : ctx_(ctx),
        target_(target),
        messages_(messages),
        edit_(edit),
        report_(report) {}

  Status Run() {
    for (int attempt = 0; attempt < kMaxListReadTries; ++attempt) {
      Status s;
      if (ReadAndReplace(&s) == Read::kDone) return s;
    }
    // The board kept changing the list: it stays as the board wrote it.
    return Leave(messages_.cant_rename, Status::OK());
  }

  UpdateEnd end() const { return end_; }

 private:
  // One read of the list and, when it gets that far, its replacement.
  Read ReadAndReplace(Status* result);
  // Checks the free space; false (and *result) when the update stops here.
  // `size`: the list's, as noted when it was opened.
  bool CheckSpace(int64_t size, Status* result);
  Status ReportShortage(const Space& space);

  // The update stops before the copy is made: the message, or the failure.
  Status Leave(const std::string& message, Status failure) {
    if (messages_.give_up) return GiveUp();
    end_ = UpdateEnd::kLeft;
    if (message.empty()) return failure;
    report_.ConsoleLine(message);
    return Status::OK();
  }
  // The update stops after the reading began: what the read learnt is
  // settled first, then the message is shown or the failure returned.
  Status Stop(const std::string& message, Status failure) {
    if (messages_.give_up) return GiveUp();
    end_ = UpdateEnd::kLeft;
    Status settled = edit_.Settle();
    if (message.empty()) return settled.ok() ? failure : settled;
    report_.ConsoleLine(message);
    return settled;
  }
  Status GiveUp() {
    end_ = UpdateEnd::kGaveUp;
    return Status::OK();
  }

  RunContext& ctx_;
  const ListTarget& target_;
  const ReplaceMessages& messages_;
  ListEdit& edit_;
  UpdateReport& report_;
  UpdateEnd end_ = UpdateEnd::kLeft;
  int64_t free_ = 0;
  int64_t size_ = 0;
};

Read ListUpdate::ReadAndReplace(Status* result) {
  const std::string& path = target_.path;
  ListReplacer replacer(ctx_.env, path, WithExtension(path, "$$$"));
  replacer.set_board_files(&ctx_.board_files);
  Status s = replacer.OpenList();
  if (!s.ok()) {
    *result = Leave(messages_.cant_open, s);
    return Read::kDone;
  }
  if (!CheckSpace(replacer.list_size(), result)) return Read::kDone;
  s = replacer.CreateTemp();
  if (!s.ok()) {
    *result = Leave(messages_.cant_create_temp, s);
    return Read::kDone;
  }
  if (!messages_.progress.empty()) {
    ctx_.console.GotoXY(1, ctx_.console.Row());
    ctx_.console.Write(messages_.progress);
    ctx_.console.ClearToEndOfRow();
  }

  edit_.BeginRead();
  LineReader reader(replacer.list());
  std::string line;  // a line that is not edited where it was read
  std::string_view text;
  LineOutput* const out = replacer.line_output();
  int64_t written = 0;
  while (true) {
    // The lines the edit takes many at once, up to where the buffer is
    // written; then one line at a time, up to the next such run.
    if (const size_t limit = replacer.run_limit(); limit > 0) {
      const size_t before = out->size();
      const bool edited =
          edit_.EditLinesTo(&reader, reader.first_line_end(), out, limit);
      written += static_cast<int64_t>(out->size() - before);
      if (!edited) {
        replacer.DiscardTemp();
        *result = Stop("", Status::OK());
        return Read::kDone;
      }
      s = out->size() < limit ? Status::OK() : replacer.EndRun();
      if (!s.ok()) {
        replacer.DiscardTemp();
        *result = Stop(messages_.cant_write_temp, s);
        return Read::kDone;
      }
    }
    if (!reader.ReadLine(&text, &line)) break;
    // The list keeps its style: its first line end sets the end of every
    // line of the new list (an empty list, or one line without an end,
    // gets CR LF).
    const LineEnd line_end = reader.first_line_end();
    replacer.set_line_end(line_end);
    bool edited;
    bool in_buffer = false;  // the line waits in the copy's buffer
    size_t size;
    if (text.size() < kLongLine) {
      // Edited from the piece read straight into the copy's buffer.
      const size_t before = out->size();
      edited = edit_.EditLineTo(text, out);
      size = out->size() - before;
      in_buffer = edited && replacer.EndLineInBuffer();
    } else {
      if (text.data() != line.data()) line.assign(text);
      edited = edit_.EditLine(&line);
      size = line.size();
    }
    if (!edited) {
      replacer.DiscardTemp();
      *result = Stop("", Status::OK());
      return Read::kDone;
    }
    if (!in_buffer) {
      s = text.size() < kLongLine ? replacer.EndRun()
                                  : replacer.WriteLine(&line);
      if (!s.ok()) {
        replacer.DiscardTemp();
        *result = Stop(messages_.cant_write_temp, s);
        return Read::kDone;
      }
    }
    written += static_cast<int64_t>(size + LineEndBytes(line_end).size());
  }
  if (!reader.status().ok()) {
    replacer.DiscardTemp();
    *result = Stop("", reader.status());
    return Read::kDone;
  }
  s = replacer.FlushLines();
  if (!s.ok()) {
    replacer.DiscardTemp();
    *result = Stop(messages_.cant_write_temp, s);
    return Read::kDone;
  }
  replacer.CloseList();
  if (messages_.space == SpaceCheck::kAmple &&
      !Ample(std::max(size_, written), free_)) {
    replacer.DiscardTemp();
    *result = GiveUp();
    return Read::kDone;
  }

  s = replacer.FinishTemp(target_.backup);
  if (!s.ok()) {
    switch (replacer.failed_step()) {
      case ReplaceStep::kListChanged:
        // The board changed the list meanwhile: this copy is stale.
        replacer.DiscardTemp();
        return Read::kAgain;
      case ReplaceStep::kEraseBackup:
        // The copy is whole and stays under its temporary name.
        *result = Stop(messages_.cant_erase_backup, s);
        return Read::kDone;
      case ReplaceStep::kMakeBackup:
        *result = Stop(messages_.cant_make_backup, s);
        return Read::kDone;
      case ReplaceStep::kSyncTemp:
        // The lines did not reach the disk: a failed write.
        replacer.DiscardTemp();
        *result = Stop(messages_.cant_write_temp, s);
        return Read::kDone;
      default:
        // The copy is not known to be whole on disk: it must not replace
        // the list.
        replacer.DiscardTemp();
        *result = Stop("", s);
        return Read::kDone;
    }
  }

  if (replacer.HeldOpenByOthers()) {
    // The board still has the list open and may be writing to it: it is not
    // replaced under the board, and the update is left for a later run.
    replacer.DiscardTemp();
    *result = Leave(messages_.cant_rename, Status::OK());
    return Read::kDone;
  }
  if (replacer.backup_refused() && !messages_.no_backup.empty()) {
    report_.ConsoleLine(messages_.no_backup);
  }
  if (!messages_.give_up) {
    s = edit_.Settle();
    if (!s.ok()) {
      replacer.DiscardTemp();
      *result = s;
      return Read::kDone;
    }
  }
  // The activity log's lines about this list reach the disk before the new
  // list does: a run that ends after the rename leaves its record behind.
  s = ctx_.log.Sync();
  if (!s.ok()) {
    replacer.DiscardTemp();
    *result = s;
    return Read::kDone;
  }
  if (ctx_.before_list_install) {
    s = ctx_.before_list_install(replacer.temp_path());
    if (!s.ok()) {
      replacer.DiscardTemp();
      end_ = UpdateEnd::kLeft;
      *result = s;
      return Read::kDone;
    }
  }
  s = replacer.Install();
  if (!s.ok() && replacer.failed_step() == ReplaceStep::kRename) {
    // The list is as it was; the copy stays under its temporary name.
    *result = Leave(messages_.cant_rename, s);
    return Read::kDone;
  }
  end_ = UpdateEnd::kReplaced;
  *result = s;
  return Read::kDone;
}

bool ListUpdate::CheckSpace(int64_t size, Status* result) {
  if (messages_.space == SpaceCheck::kNone) return true;
  const std::string& path = target_.path;
  size_ = size;
  // The free space is shown to the sysop in verbose and debug mode: asked
  // of the drive then. Otherwise it is only compared, and a figure kept
  // from an earlier list serves while it is far from what this one needs.
  const int64_t needed =
      std::max<int64_t>(size_, 0) + kSpaceMargin + kSpaceSlack;
  free_ = ctx_.options.Verbose || ctx_.options.Debug
              ? FreeDiskBytes(ctx_.env, path)
              : ctx_.env->FreeDiskBytesFor(path, needed);
  if (messages_.space == SpaceCheck::kAmple) {
    if (Ample(size_, free_)) return true;
    *result = GiveUp();
    return false;
  }
  const Space space{UpperChar(path.empty() ? ' ' : path[0]), free_, size_};
  if (size_ + kSpaceMargin > free_) {
    end_ = UpdateEnd::kLeft;
    *result = ReportShortage(space);
    return false;
  }
  if (ctx_.options.Verbose) {
    for (const char* text : messages_.space_texts.verbose) {
      if (text != nullptr) report_.ConsoleLine(space.Fill(text));
    }
  }
  return true;
}

Status ListUpdate::ReportShortage(const Space& space) {
  const std::string& path = target_.path;
  report_.ConsoleLine(" " + std::string(kNoRoom) + path);
  report_.ConsoleLine(space.Fill(messages_.space_texts.shortage));
  report_.ConsoleLine("");
  report_.WarningBeep();
  if (!ctx_.options.KeepActivityLog) return Status::OK();
  Status s = report_.LogLine(kNoRoom + path);
  if (!s.ok()) return s;
  return report_.LogLine(
      space.Fill("Space left on drive %c: %f bytes.Files.bbs size: %s bytes."));
}

}  // namespace

Status UpdateList(RunContext& ctx, const ListTarget& target,
                  const ReplaceMessages& messages, ListEdit& edit,
                  UpdateReport& report, UpdateEnd* end) {
  ListUpdate update(ctx, target, messages, edit, report);
  Status s = update.Run();
  if (end != nullptr) *end = update.end();
  return s;
}

}  // namespace taly
