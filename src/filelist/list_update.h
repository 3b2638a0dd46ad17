// Replacing a file list with an edited copy of itself: the one protocol that
// the maintenance rewrite and every counter update follow.
//
//   open the list, check the free space, create the temporary file,
//   read each line, let the caller edit it, write it,
//   flush and close the copy, make the backup, check the list is unchanged,
//   rename the copy over the list.
//
// A list that the board changed while it was read is read again from the
// start (kMaxListReadTries reads at most). Each failed step leads to what the
// caller's ReplaceMessages say: a console message after which the run goes
// on, or the end of the run (a non-OK Status). The callers differ only in
// their line edit and their messages.
#ifndef TALY_FILELIST_LIST_UPDATE_H_
#define TALY_FILELIST_LIST_UPDATE_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "filelist/line_output.h"
#include "filelist/line_reader.h"
#include "filelist/list_replace.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// Room the copy needs on the list's drive beyond the list's own size.
inline constexpr int64_t kSpaceMargin = 100;

// Where the messages of an update go: console lines, the warning beep and
// activity log lines. A counter update of a batch keeps them to show later.
class UpdateReport {
 public:
  virtual ~UpdateReport() = default;
  virtual void ConsoleLine(std::string_view line) = 0;
  virtual void WarningBeep() = 0;
  // One line of the activity log; a failure ends the run.
  virtual Status LogLine(std::string_view line) = 0;
};

// Straight to the run's console and activity log.
class DirectReport : public UpdateReport {
 public:
  explicit DirectReport(RunContext& ctx) : ctx_(ctx) {}
  void ConsoleLine(std::string_view line) override;
  void WarningBeep() override;
  Status LogLine(std::string_view line) override;

 private:
  RunContext& ctx_;
};

// What an update does to the lines of the list.
class ListEdit {
 public:
  virtual ~ListEdit() = default;
  // A read of the list begins (again): what an earlier read learnt is stale.
  virtual void BeginRead() {}
  // Edits one line in place. False: this line cannot be edited, the update
  // stops quietly and the list stays as it is.
  virtual bool EditLine(std::string* line) = 0;
  // The same edit, its result appended to *out from the line as read, so
  // that the line need not be copied on its own first. False as for
  // EditLine(). The default copies the line and calls EditLine().
  virtual bool EditLineTo(std::string_view line, LineOutput* out);
  // Many lines at once: the lines that reader->EditLines() hands out,
  // edited as EditLineTo() would and each ended with `end`, until *out
  // holds `limit` bytes or more. False as for EditLine(). The default calls
  // EditLineTo() for each; an edit whose EditLineTo() is short makes it
  // in the reader's loop instead.
  virtual bool EditLinesTo(LineReader* reader, LineEnd end, LineOutput* out,
                           size_t limit);
  // The read whose result stands is over: the list is about to be replaced,
  // or the update stopped after reading began. Counts or shows what the read
  // learnt; a failure ends the run. Not called for a read that is read again.
  virtual Status Settle() { return Status::OK(); }

 private:
  std::string copy_;  // EditLineTo()'s line for EditLine()
};

// How the free space is checked before the copy is made.
enum class SpaceCheck {
  kNone,
  // Too little room (the list's size plus kSpaceMargin) is shown with the
  // texts of SpaceTexts and written to the activity log (with /f); the list
  // stays as it is. With /v, the free space is shown.
  kShowShortage,
  // Room to spare (kSpaceMargin and kSpaceSlack beyond the list's size, both
  // as read and as written) or the update gives up; for a batch, whose
  // downloads counted one by one would each have checked anew.
  kAmple,
};

// Far more room than a batch adds to its lists (SpaceCheck::kAmple).
inline constexpr int64_t kSpaceSlack = int64_t{16} << 20;

// The texts of a space check, in which %c stands for the drive letter, %f
// for the free bytes (###,###,###), %s for the list's size (###,###) and %S
// for the list's size (###,###,###).
struct SpaceTexts {
  // The console line after " Not enough disk space to update: <list>".
  const char* shortage = "";
  // Shown with /v when there is room; null: no line.
  const char* verbose[2] = {nullptr, nullptr};
};

// A caller's messages for each failed step. An empty text means that the
// failure ends the run instead (its Status is returned).
struct ReplaceMessages {
  std::string cant_open;         // the list cannot be opened
  std::string cant_create_temp;  // the temporary file cannot be created
  std::string cant_write_temp;   // a line, or the flush, did not reach it
  std::string cant_erase_backup;
  std::string cant_make_backup;
  // The backup's name is another file of the board: no backup is made, the
  // list is replaced all the same. Empty: nothing is shown.
  std::string no_backup;
  // The copy cannot be renamed over the list (it stays under its temporary
  // name), or the board kept changing the list through every read.
  std::string cant_rename;
  // Written on the console's current row once the temporary file is made
  // (the row is cleared after it); empty: nothing.
  std::string progress;
  SpaceCheck space = SpaceCheck::kNone;
  SpaceTexts space_texts;
  // True: a failure before the new list is in place shows nothing and ends
  // nothing, whatever the texts; the update gives up and the caller decides.
  bool give_up = false;
};

// The list to replace, and its backup.
struct ListTarget {
  std::string path;
  BackupPlan backup;
};

enum class UpdateEnd {
  kReplaced,  // the new list is in place (a non-OK Status: the directory
              // flush or the carrying over failed)
  kLeft,      // the list stays as it is; the messages said why
  kGaveUp,    // the list stays as it is; nothing was shown (give_up)
};

// Replaces the list at target.path (temporary file: its name with the
// extension $$$) with the copy that `edit` makes of it. The copy keeps the
// list's line-end style: every line ends in LF when the list's first line
// end is a lone LF, else in CR LF (lines the board appends meanwhile and that
// are carried over too). Messages go to `report`. A non-OK result ends the
// run. *end (when not null) tells how the update ended.
Status UpdateList(RunContext& ctx, const ListTarget& target,
                  const ReplaceMessages& messages, ListEdit& edit,
                  UpdateReport& report, UpdateEnd* end = nullptr);

}  // namespace taly

#endif  // TALY_FILELIST_LIST_UPDATE_H_
