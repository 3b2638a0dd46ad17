// Putting a new file list in place without ever leaving the list absent or
// half written, and without losing a line that the board appends to it
// meanwhile. Both the maintenance rewrite and the counter update use it:
//
//   ListReplacer replacer(env, list_path, temp_path);
//   replacer.OpenList();            // notes the list's identity, opens it
//   replacer.CreateTemp();          // the temporary file, never through a link
//   ... read replacer.list(), replacer.WriteLine(...) for each line ...
//   replacer.CloseList();           // done reading
//   replacer.FinishTemp(backup);    // sync + close, permissions, backup,
//                                   // and the check that the list is still
//                                   // the file that was read
//   replacer.Install();             // atomic rename over the list, the
//                                   // directory flushed, and the lines the
//                                   // board added since carried over
//
// Every step returns a Status and failed_step() names the step that failed,
// so that each caller shows its own message for it. Until Install() renames
// the temporary file, the list's name holds the previous content untouched;
// after it, the whole new content.
//
// The board appends a line to a list by opening it by name, writing the line
// and closing it, at any moment. Such a line can land in the list as read
// after the last look at it: between the check and the rename, or through a
// handle the board opened just before the rename. So the replacer keeps its
// own handle on the list as read until the new list is in place, and then
// appends to the new list whatever the old one gained beyond what was read,
// whole lines at a time, until no one else has the old one open (where the
// host can tell) or it has stopped growing for a while (where it cannot).
#ifndef TALY_FILELIST_LIST_REPLACE_H_
#define TALY_FILELIST_LIST_REPLACE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "filelist/line_output.h"
#include "filelist/line_reader.h"
#include "platform/board_files.h"
#include "platform/env.h"
#include "util/status.h"

namespace taly {

// The steps of a replacement, in the order in which they run.
enum class ReplaceStep {
  kNone,
  kOpenList,         // the list's identity or the list itself cannot be read
  kCreateTemp,       // the temporary file cannot be created
  kWriteTemp,        // a line cannot be written to the temporary file
  kSyncTemp,         // the temporary file cannot be flushed to disk
  kCloseTemp,        // the temporary file cannot be closed
  kCopyPermissions,  // the list's permissions cannot be given to it
  kEraseBackup,      // an earlier backup cannot be erased
  kMakeBackup,       // the previous content cannot be linked as the backup
  kListChanged,      // the list is no longer the file that was read
  kRename,           // the temporary file cannot be renamed over the list
  kSyncDirectory,    // the directory cannot be flushed after the rename
  kCarryOver,        // lines the board added to the old list cannot be
                     // carried over to the new one
};

// What happens to the backup name when the new list is put in place.
struct BackupPlan {
  // The backup's name; empty when the replacement leaves backups alone.
  std::string path;
  // True: the previous content is kept under `path`. False: an earlier
  // backup under `path` is only erased.
  bool keep_previous = false;
};

// How often a list that changed while it was read is read again before the
// replacement gives up.
inline constexpr int kMaxListReadTries = 5;

class ListSource;

class ListReplacer {
 public:
  ListReplacer(Env* env, std::string list_path, std::string temp_path);
  // Closes what is still open; removes nothing.
  ~ListReplacer();

  ListReplacer(const ListReplacer&) = delete;
  ListReplacer& operator=(const ListReplacer&) = delete;

  // Notes the list's size, modification time, device and inode, then opens
  // it for reading. A list that is a symbolic link stands for the file it
  // points to: that file is read and replaced (list_path() and temp_path()
  // then name it and a temporary file beside it), and the link is kept.
  Status OpenList();
  // Before OpenList(): a lookup of the list's name found it under `host`
  // with the facts `info` (a batch's plan looks every list up first).
  // OpenList() then opens that file and notes those facts instead of asking
  // for them again; a list changed or replaced since shows as changed all
  // the same when FinishTemp() looks at it.
  void set_looked_up(const std::string& host, const FileInfo& info) {
    looked_up_host_ = host;
    looked_up_info_ = info;
    looked_up_ = true;
  }
  // The open list (null before OpenList() and after CloseList()). Its end is
  // where the list ended when OpenList() noted it: lines the board appends
  // meanwhile are not read but checked for and carried over.
  SequentialFile* list() const;
  // The list's size as OpenList() noted it: where its reading ends.
  int64_t list_size() const { return as_read_.size; }
  // Ends the reading. The replacer keeps its handle on the list as read
  // until Install() is done, for the lines the board adds meanwhile.
  void CloseList();

  // The board's files: no temporary or backup name is ever one of them, nor
  // a temporary file another replacer of the run holds. The temporary file
  // made here is noted there as held until it is renamed or erased.
  void set_board_files(BoardFiles* files) { board_files_ = files; }

  // Creates the temporary file anew (see Env::NewWritableFile). A name that
  // is the list itself, another file of the board or a temporary file held
  // by another replacer is passed over for the next one (extension $$1 to
  // $$9); temp_path() names the one made.
  Status CreateTemp();
  // Makes CreateTemp() fail (kCreateTemp) where the temporary file's name
  // is held by another replacer of the run, instead of passing over to the
  // next name; temp_held_elsewhere() then tells. For a copy made ready long
  // before its rename: the caller updates the list after the holder instead.
  void set_refuse_held_name(bool refuse) { refuse_held_name_ = refuse; }
  bool temp_held_elsewhere() const { return temp_held_elsewhere_; }
  // The line end of every line the new list gets: the lines WriteLine()
  // writes and the lines Install() carries over, whatever their own end was.
  // CR LF unless set.
  void set_line_end(LineEnd end) { line_end_ = end; }
  // Writes the line and its line end. The usual line goes into the copy's
  // buffer here, in the caller, like the lines of line_output().
  Status WriteLine(std::string_view line) {
    if (temp_ == nullptr || line.size() >= kChunk) {
      return WriteLineOutOfBuffer(line);
    }
    const bool lf = line_end_ == LineEnd::kLf;
    out_.AppendLine(line, lf ? '\n' : '\r', lf ? 1 : 2);
    return EndRun();
  }
  // The same for a line the caller holds: a long line's end is added to it
  // for the write and taken off again (*line is as before), so that the line
  // is not copied on its way.
  Status WriteLine(std::string* line) {
    if (line->size() < kChunk) return WriteLine(std::string_view(*line));
    return WriteLongLine(line);
  }
  // Lines put straight into the copy's buffer: the caller appends a line's
  // bytes to *line_output(), then EndLine() adds its line end and writes the
  // buffer to the file once it holds the file's GatherSize() (each line
  // where that is 0). FinishTemp() writes out the rest; FlushLines() does it
  // earlier, to tell a failed write from the others.
  LineOutput* line_output() { return &out_; }
  Status EndLine() {
    if (EndLineInBuffer()) return Status::OK();
    return EndRun();
  }
  // EndLine() in two steps, for a loop over many lines: adds the line end
  // and tells whether the line may stay in the buffer; when not, EndRun()
  // is the rest of EndLine().
  bool EndLineInBuffer() {
    char* end = out_.Extend(2);
    end[0] = line_end_ == LineEnd::kLf ? '\n' : '\r';
    end[1] = '\n';
    out_.Commit(line_end_ == LineEnd::kLf ? 1 : 2);
    return out_.size() < flush_at_;
  }
  Status EndRun() {
    // A run that leaves the buffer short of the size already asked stays
    // in it, without a call.
    if (out_.size() < flush_at_) return Status::OK();
    return EndRunAskingFile();
  }
  Status FlushLines();
  // The size at which EndLineInBuffer() tells that the buffer is to be
  // written: 0 until EndRun() has asked the file (each line then goes to
  // EndRun()).
  size_t run_limit() const { return flush_at_; }

  // Makes the temporary file whole and ready to replace the list: flushes it
  // to disk, closes it, gives it the list's permissions, erases an earlier
  // backup and links the previous content as the new backup when the plan
  // asks, and checks that the list is still the file that OpenList() noted.
  // A backup name that is the list's own name or another file of the board
  // is left alone (backup_refused() tells when a backup was asked for). Fails
  // with kListChanged when the list was changed or replaced since; the caller
  // then starts again from the new content. One change is let through: when
  // the board only appended whole lines to the list as read and keeps on
  // appending (the list grows again within a short wait, as long as this
  // read took), reading again would only be overtaken again, so those lines
  // are carried over by Install() as the board wrote them.
  Status FinishTemp(const BackupPlan& backup);
  // True when another program still holds the list open after a wait of up
  // to two seconds for it to close it: the board may be in the middle of
  // writing a line to it, and the list is not replaced under it. False as
  // soon as no one else has it open, and where the host cannot tell.
  bool HeldOpenByOthers();
  // Renames the finished temporary file over the list in one atomic step,
  // flushes the directory, and appends to the new list the lines the board
  // added to the old one beyond what was read.
  Status Install();

  // Closes the temporary file when it is open and erases it when this
  // replacer made it and has not installed it. Used when the new content is
  // partial or stale; failures are ignored (the list's name is untouched
  // either way).
  void DiscardTemp();

  ReplaceStep failed_step() const { return failed_step_; }
  // True when the backup asked for was not made: its name is the list's own
  // or another file of the board.
  bool backup_refused() const { return backup_refused_; }
  const std::string& list_path() const { return list_path_; }
  const std::string& temp_path() const { return temp_path_; }
  // After FinishTemp(): true when the temporary file's device and inode are
  // known from its own handle (temp_info()); else they are to be looked up
  // by name.
  bool temp_identified() const { return temp_identified_; }
  const FileInfo& temp_info() const { return temp_info_; }

 private:
  // Lines of this size and more are written to the file as they are, not
  // copied into the buffer; the list is read and carried over in pieces of
  // this size.
  static constexpr size_t kChunk = 64 * 1024;

  // WriteLine() of a long line, or where the copy is not open (which
  // fails).
  Status WriteLineOutOfBuffer(std::string_view line);
  Status WriteLongLine(std::string* line);
  // EndRun() once the buffer reaches the size last asked (or none was):
  // asks the file's GatherSize() and writes the buffer when it holds that.
  Status EndRunAskingFile();
  Status Fail(ReplaceStep step, Status status);
  // A run of lines for a file that buffers its writes (see EndRun()).
  Status FlushRun();
  // True when `path` may not be used as a temporary or backup name. When it
  // may and no file is there, *host (when asked) is the host name it was
  // looked up by, else empty.
  // A temporary file's name (`temp_name`) may also not be another
  // replacer's held temporary file.
  bool Taken(const std::string& path, std::string* host = nullptr,
             bool temp_name = true);
  // True when no file of the board can be at `path` by its name: a file
  // made or linked there exclusively is then none of them.
  bool FreeByName(const std::string& path) const;
  // The temporary file is no longer this replacer's to hold.
  void LetGoOfTemp();
  // Makes a list that is a symbolic link (`info`) stand for the file it
  // points to; false when the list is no link.
  bool FollowLink(const FileInfo& info);
  // The list under its name is the list as read with whole lines appended
  // (`now` describes it), and the board is still appending to it.
  bool OnlyAppendedTo(const FileInfo& now);
  bool KeepsGrowing(const FileInfo& now);
  // True while the list as read is kept to TALY's handle, unchanged since
  // FinishTemp() looked at it and opened by no one since.
  bool KeptUnchanged();
  // Appends to the list under its name what the list as read gained beyond
  // the size noted by OpenList(), until it is known to gain no more.
  Status CarryOver();
  // The time CarryOver() has waited, and for how long nothing came.
  struct CarryOverClock {
    int waited_ms = 0;
    int quiet_ms = 0;
    // Nothing more is to be waited for.
    bool Done(OtherHandles others) const;
    void Tick();
  };
  // Reads the list as read up to the size OpenList() noted.
  Status SkipToNotedEnd();
  // Appends to *pending all the list as read has gained so far; *grew when
  // anything came.
  Status ReadAddition(std::string* pending, bool* grew);
  // True unless the new list ends inside a line (the board is writing it).
  bool NewListEndsALine();
  // Moves the whole lines at the front of *pending to the new list, unless
  // the new list ends inside a line.
  Status AppendWholeLines(std::string* pending);
  // Appends whole lines to the new list, each with the list's line end.
  Status AppendToList(std::string_view lines);

  Env* env_;
  std::string list_path_;
  std::string temp_path_;
  FileInfo as_read_;
  bool looked_up_ = false;  // see set_looked_up()
  std::string looked_up_host_;
  FileInfo looked_up_info_;
  int32_t opened_ms_ = 0;  // time of day of OpenList(), for KeepsGrowing()
  std::unique_ptr<ListSource> source_;
  bool reading_ = false;
  bool kept_unchanged_ = false;  // see KeptUnchanged()
  std::unique_ptr<WritableFile> temp_;
  // Lines not yet given to temp_: a run of 64 KB and the line that passes
  // it fit in its first room, as a rule.
  LineOutput out_{80 * 1024};
  // out_ goes to temp_ once it holds this many bytes; 0 while temp_'s
  // GatherSize() has not been asked (or temp_ is closed).
  size_t flush_at_ = 0;
  // Bytes given to temp_ so far (see FlushRun()).
  uint64_t temp_written_ = 0;
  LineEnd line_end_ = LineEnd::kCrLf;
  bool temp_made_ = false;
  bool temp_held_ = false;  // noted as held in board_files_
  bool refuse_held_name_ = false;
  bool temp_held_elsewhere_ = false;
  bool temp_identified_ = false;
  FileInfo temp_info_;
  bool backup_refused_ = false;
  BoardFiles* board_files_ = nullptr;
  ReplaceStep failed_step_ = ReplaceStep::kNone;
};

}  // namespace taly

#endif  // TALY_FILELIST_LIST_REPLACE_H_
