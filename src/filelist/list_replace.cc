#include "filelist/list_replace.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "filelist/byte_hash.h"
#include "platform/clock.h"
#include "util/dos_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

// The size of a page of the host's file cache (the host's memory pages).
constexpr uint64_t kPage = 4096;
// Carrying over: how often the old list is looked at, how long it must have
// stayed the same when the host cannot tell whether anyone still has it
// open, and the longest wait for others to close it.
constexpr int kPollMs = 1;
constexpr int kQuietMs = 10;
constexpr int kMaxCarryOverMs = 2000;
// How long FinishTemp() watches an appended list for more lines: as long as
// the read took, within these bounds.
constexpr int kMinWatchMs = 5;
constexpr int kMaxWatchMs = 500;
constexpr int32_t kMillisecondsPerDay = 24 * 60 * 60 * 1000;

// The list is the same file as when it was read: same entry, same size, same
// modification time. An append by the board changes the size and the time; a
// list replaced by another program has another inode.
bool SameFile(const FileInfo& a, const FileInfo& b) {
  return a.size == b.size && a.modified_ns == b.modified_ns &&
         a.device == b.device && a.inode == b.inode &&
         a.is_directory == b.is_directory;
}

// The whole lines `lines` with each line end (CR LF, a lone CR or a lone
// LF, as the reading of a list takes them) made `end`: a line the board
// appended in another style than the list's goes over in the list's.
std::string WithLineEnds(std::string_view lines, LineEnd end) {
  const std::string_view end_bytes = LineEndBytes(end);
  std::string out;
  out.reserve(lines.size());
  for (size_t i = 0; i < lines.size(); ++i) {
    const char c = lines[i];
    if (c != '\r' && c != '\n') {
      out.push_back(c);
      continue;
    }
    out.append(end_bytes);
    if (c == '\r' && i + 1 < lines.size() && lines[i + 1] == '\n') ++i;
  }
  return out;
}

}  // namespace

// The list as read: counts and notes the bytes handed out, so that the
// replacer knows where the reading stopped and what it saw.
class ListSource : public SequentialFile {
 public:
  explicit ListSource(std::unique_ptr<SequentialFile> file)
      : file_(std::move(file)) {}

  Status Read(size_t n, std::string* result) override {
    n = Limited(n);
    if (n == 0) {
      result->clear();
      return Status::OK();
    }
    Status s = file_->Read(n, result);
    if (s.ok()) Note(*result);
    return s;
  }
  Status ReadInto(size_t n, char* dst, size_t* got) override {
    n = Limited(n);
    *got = 0;
    if (n == 0) return Status::OK();
    Status s = file_->ReadInto(n, dst, got);
    if (s.ok()) Note(std::string_view(dst, *got));
    return s;
  }
  Status Size(int64_t* size) override { return file_->Size(size); }
  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    return file_->ReadAt(offset, n, result);
  }
  Status ReadAtInto(int64_t offset, size_t n, char* dst, size_t* got) override {
    return file_->ReadAtInto(offset, n, dst, got);
  }
  OtherHandles CheckOtherHandles() override {
    return file_->CheckOtherHandles();
  }
  OtherHandles CheckOtherHandlesUntilClosed() override {
    return file_->CheckOtherHandlesUntilClosed();
  }
  void ReleaseHeld() override { file_->ReleaseHeld(); }
  bool KeepAlone() override { return file_->KeepAlone(); }
  bool KeptAlone() override { return file_->KeptAlone(); }

  // Reading ends at this many bytes (below 0: at the end of the file).
  void set_limit(int64_t limit) { limit_ = limit; }
  int64_t consumed() const { return consumed_; }
  uint64_t hash() const { return hash_.Value(); }
  char last_byte() const { return last_byte_; }

 private:
  // n, or fewer so that the reading ends at the limit.
  size_t Limited(size_t n) const {
    if (limit_ < 0) return n;
    return static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(n), limit_ - consumed_));
  }
  // Counts and notes the bytes handed out.
  void Note(std::string_view piece) {
    if (piece.empty()) return;
    consumed_ += static_cast<int64_t>(piece.size());
    hash_.Add(piece);
    last_byte_ = piece.back();
  }

  std::unique_ptr<SequentialFile> file_;
  int64_t limit_ = -1;
  int64_t consumed_ = 0;
  ByteHash hash_;
  char last_byte_ = 0;
};

ListReplacer::ListReplacer(Env* env, std::string list_path,
                           std::string temp_path)
    : env_(env),
      list_path_(std::move(list_path)),
      temp_path_(std::move(temp_path)) {}

ListReplacer::~ListReplacer() {
  if (temp_ != nullptr) (void)temp_->Close();
  LetGoOfTemp();
}

void ListReplacer::LetGoOfTemp() {
  if (temp_held_ && board_files_ != nullptr) {
    board_files_->RemoveHeld(temp_path_);
  }
  temp_held_ = false;
}

SequentialFile* ListReplacer::list() const {
  return reading_ ? source_.get() : nullptr;
}

Status ListReplacer::Fail(ReplaceStep step, Status status) {
  failed_step_ = step;
  return status;
}

bool ListReplacer::FollowLink(const FileInfo& info) {
  std::string target;
  if (!info.is_symlink || !info.target_exists ||
      !env_->ResolveLinks(list_path_, &target).ok()) {
    return false;
  }
  // The sysop keeps the list elsewhere and the board reads it through the
  // link: the file it points to is replaced, from a temporary file beside
  // it, and the link stays.
  list_path_ = target;
  temp_path_ = WithExtension(target, "$$$");
  return true;
}

Status ListReplacer::OpenList() {
  // The identity is noted before the first byte is read, so that any change
  // made while the list is read shows up in FinishTemp().
  opened_ms_ = MillisecondsToday(env_);
  // A plain file is opened with its facts in one step; a link is followed
  // first, and anything else is refused by the opening.
  std::unique_ptr<SequentialFile> file;
  Status s = looked_up_ ? env_->OpenLookedUp(list_path_, looked_up_host_,
                                             looked_up_info_, &as_read_, &file)
                        : env_->OpenWithInfo(list_path_, &as_read_, &file);
  if (s.ok() && file == nullptr && FollowLink(as_read_)) {
    s = env_->GetFileInfo(list_path_, &as_read_);
  }
  if (s.ok() && file == nullptr) s = env_->NewSequentialFile(list_path_, &file);
  if (!s.ok()) return Fail(ReplaceStep::kOpenList, s);
  source_ = std::make_unique<ListSource>(std::move(file));
  // What the board appends while the list is read is left for the check and
  // the carrying over: the reading ends where the list ended when noted.
  source_->set_limit(as_read_.size);
  reading_ = true;
  return Status::OK();
}

void ListReplacer::CloseList() { reading_ = false; }

bool ListReplacer::Taken(const std::string& path, std::string* host,
                         bool temp_name) {
  if (host != nullptr) host->clear();
  // Only a temporary file's name can be another replacer's temporary file.
  return SameNameIgnoringCase(path, list_path_) ||
         (board_files_ != nullptr &&
          (board_files_->KindOf(env_, path, host) != BoardFileKind::kNone ||
           (temp_name && board_files_->IsHeld(env_, path))));
}

bool ListReplacer::FreeByName(const std::string& path) const {
  return !SameNameIgnoringCase(path, list_path_) &&
         (board_files_ == nullptr || !board_files_->MayBeNamed(path));
}

Status ListReplacer::CreateTemp() {
  temp_written_ = 0;
  // Mostly no file of the board can have the name, and nothing is there:
  // the file is made exclusively at once, without looking the name up. A
  // file there (a leftover, another replacer's copy, a file of the board
  // under another name) sends the creation the usual way, which decides
  // about it.
  if (FreeByName(temp_path_)) {
    bool made = false;
    env_->NewWritableFileAsSpelt(temp_path_, &temp_, &made);
    if (made) {
      temp_made_ = true;
      temp_held_ = board_files_ != nullptr;
      if (temp_held_) board_files_->AddHeld(temp_path_);
      return Status::OK();
    }
    temp_.reset();
  }
  if (refuse_held_name_ && board_files_ != nullptr &&
      board_files_->IsHeld(env_, temp_path_)) {
    temp_held_elsewhere_ = true;
    return Fail(ReplaceStep::kCreateTemp,
                Status::Error(kDosAccessDenied,
                              "cannot create " + temp_path_ +
                                  ": another copy waits under the name"));
  }
  // The name asked for, then $$1 to $$9 when it is taken.
  std::string name = temp_path_;
  std::string host;  // where no file is, as the check looked the name up
  for (char digit = '1'; Taken(name, &host); ++digit) {
    if (digit > '9') {
      return Fail(ReplaceStep::kCreateTemp,
                  Status::Error(kDosAccessDenied,
                                "cannot create " + temp_path_ +
                                    ": the name is another file of the board"));
    }
    name = WithExtension(temp_path_, std::string("$$") + digit);
  }
  temp_path_ = name;
  // The check has just looked the name up: found missing, it is not looked
  // up again.
  Status s = host.empty()
                 ? env_->NewWritableFile(temp_path_, &temp_)
                 : env_->NewWritableFileFoundMissing(temp_path_, host, &temp_);
  if (!s.ok()) {
    temp_.reset();
    return Fail(ReplaceStep::kCreateTemp, s);
  }
  temp_made_ = true;
  temp_held_ = board_files_ != nullptr;
  if (temp_held_) board_files_->AddHeld(temp_path_);
  return Status::OK();
}

Status ListReplacer::WriteLineOutOfBuffer(std::string_view line) {
  if (temp_ == nullptr) {
    return Fail(ReplaceStep::kWriteTemp,
                Status::Error(kDosFileNotOpen,
                              "cannot write " + temp_path_ + ": not open"));
  }
  // A long line goes to the file as it is, not copied into the buffer.
  Status s = FlushLines();
  if (!s.ok()) return s;
  s = temp_->Append(line);
  if (s.ok()) s = temp_->Append(LineEndBytes(line_end_));
  if (!s.ok()) return Fail(ReplaceStep::kWriteTemp, s);
  temp_written_ += line.size() + LineEndBytes(line_end_).size();
  return Status::OK();
}

Status ListReplacer::WriteLongLine(std::string* line) {
  if (temp_ == nullptr) return WriteLineOutOfBuffer(*line);
  Status s = FlushLines();
  if (!s.ok()) return s;
  // One write of the line with its end, in the room the reading left for
  // it.
  const size_t size = line->size();
  line->append(LineEndBytes(line_end_));
  s = temp_->Append(*line);
  temp_written_ += line->size();
  line->resize(size);
  if (!s.ok()) return Fail(ReplaceStep::kWriteTemp, s);
  return Status::OK();
}

Status ListReplacer::EndRunAskingFile() {
  if (temp_ == nullptr) {
    out_.clear();
    return Fail(ReplaceStep::kWriteTemp,
                Status::Error(kDosFileNotOpen,
                              "cannot write " + temp_path_ + ": not open"));
  }
  // A file that buffers its writes gets whole runs of lines; any other
  // each line as it comes, so that a failed write stops at its line.
  flush_at_ = std::min(temp_->GatherSize(), kChunk);
  if (out_.size() < flush_at_) return Status::OK();
  return flush_at_ > 0 ? FlushRun() : FlushLines();
}

Status ListReplacer::FlushRun() {
  // The run goes up to the last whole page of the file it makes; the few
  // bytes past it wait for the next run. So each write starts on a page of
  // its own, and no page is written twice: the host takes a page written
  // again for one in use, and moves it to its list of such pages, a cost
  // for every list replaced.
  const std::string_view lines = out_.view();
  const size_t past =
      static_cast<size_t>((temp_written_ + lines.size()) % kPage);
  const size_t take = lines.size() - past;
  if (past == 0 || take < past) return FlushLines();
  Status s = temp_->Append(lines.substr(0, take));
  if (!s.ok()) {
    out_.clear();
    return Fail(ReplaceStep::kWriteTemp, s);
  }
  temp_written_ += take;
  // To the front of the buffer; the room they leave is the larger, so the
  // bytes moved do not overlap the bytes they come from.
  out_.clear();
  out_.Append(lines.substr(take));
  return Status::OK();
}

Status ListReplacer::FlushLines() {
  if (out_.size() == 0) return Status::OK();
  if (temp_ == nullptr) {
    out_.clear();
    return Fail(ReplaceStep::kWriteTemp,
                Status::Error(kDosFileNotOpen,
                              "cannot write " + temp_path_ + ": not open"));
  }
  Status s = temp_->Append(out_.view());
  temp_written_ += out_.size();
  out_.clear();
  if (!s.ok()) return Fail(ReplaceStep::kWriteTemp, s);
  return Status::OK();
}

Status ListReplacer::FinishTemp(const BackupPlan& backup) {
  if (temp_ == nullptr) {
    return Fail(ReplaceStep::kCloseTemp,
                Status::Error(kDosFileNotOpen,
                              "cannot close " + temp_path_ + ": not open"));
  }
  {
    // The lines still in the buffer; its room goes too, as a replacer that
    // waits for its Install() may wait beside many others.
    flush_at_ = 0;
    Status written = FlushLines();
    out_.Release();
    if (!written.ok()) return written;
  }
  // The list's permissions as noted when it was opened, given through the
  // temporary file's own handle where the file can: its facts then come
  // with them and the name is not looked up again.
  Status s;
  temp_identified_ = temp_->GivePermissionsOf(as_read_, &temp_info_, &s);
  if (!s.ok()) {
    temp_identified_ = false;
    (void)temp_->Close();
    temp_.reset();
    return Fail(ReplaceStep::kCopyPermissions, s);
  }
  s = temp_->Sync();
  if (!s.ok()) return Fail(ReplaceStep::kSyncTemp, s);
  s = temp_->Close();
  temp_.reset();
  if (!s.ok()) return Fail(ReplaceStep::kCloseTemp, s);
  if (!temp_identified_) {
    s = env_->CopyPermissionsFrom(list_path_, as_read_, temp_path_);
    if (!s.ok()) return Fail(ReplaceStep::kCopyPermissions, s);
  } else if (temp_held_) {
    board_files_->IdentifyHeld(temp_path_, temp_info_.device, temp_info_.inode);
  }

  backup_refused_ = false;
  std::string missing_host;  // set when the check found nothing at the name
  bool linked = false;
  const bool as_spelt = backup.keep_previous && FreeByName(backup.path);
  if (as_spelt) {
    // No file of the board can have the backup name: the link is made at
    // once. Anything there (an earlier backup) sends it the usual way:
    // looked at, erased, and linked again.
    env_->LinkFileAsSpelt(list_path_, backup.path, &linked);
  }
  if (linked || backup.path.empty()) {
    // Made, or not asked for.
  } else if (Taken(backup.path, &missing_host, /*temp_name=*/false)) {
    backup_refused_ = backup.keep_previous;
  } else {
    // Anything but a directory at the backup name goes, a symbolic link
    // included (the link itself, never what it points to).
    // An entry the link as spelt met is erased as spelt first.
    bool removed = false;
    if (as_spelt && missing_host.empty()) {
      env_->RemoveFileAsSpelt(backup.path, &removed);
    }
    FileInfo info;
    if (!removed && missing_host.empty() &&
        env_->GetFileInfo(backup.path, &info).ok() && !info.is_directory) {
      s = env_->RemoveFile(backup.path);
      if (!s.ok()) return Fail(ReplaceStep::kEraseBackup, s);
    }
    if (backup.keep_previous) {
      // A second name for the previous content; the list keeps its name.
      // The name as spelt, where the earlier backup was there so, is free
      // now.
      if (as_spelt) env_->LinkFileAsSpelt(list_path_, backup.path, &linked);
      if (!linked) {
        s = missing_host.empty() ? env_->LinkFile(list_path_, backup.path)
                                 : env_->LinkFileFoundMissing(
                                       list_path_, backup.path, missing_host);
        if (!s.ok()) return Fail(ReplaceStep::kMakeBackup, s);
      }
    }
  }

  // The list as read is kept to TALY's handle from here on where no one
  // else has it open: as long as it stays so, no one can have added to it
  // since the look below, and neither the check before the rename nor the
  // carrying over after it needs to ask again.
  const bool kept = source_ != nullptr && source_->KeepAlone();
  // Last: the backup, when made, is then known to hold what was read.
  FileInfo now;
  s = env_->GetFileInfo(list_path_, &now);
  if (!s.ok()) return Fail(ReplaceStep::kListChanged, s);
  const bool same = SameFile(as_read_, now);
  if (!same && !OnlyAppendedTo(now)) {
    return Fail(ReplaceStep::kListChanged,
                Status::Error(kDosAccessDenied,
                              list_path_ + " changed while it was read"));
  }
  kept_unchanged_ = kept && same;
  return Status::OK();
}

bool ListReplacer::KeptUnchanged() {
  // The list was kept to TALY's handle with nothing added since FinishTemp()
  // looked, and no one has opened it since (in any process, by any name):
  // no one can have it open now, nor have written to it.
  if (kept_unchanged_ && source_ != nullptr && source_->KeptAlone()) {
    return true;
  }
  kept_unchanged_ = false;
  return false;
}

bool ListReplacer::OnlyAppendedTo(const FileInfo& now) {
  if (source_ == nullptr || now.is_directory || now.device != as_read_.device ||
      now.inode != as_read_.inode || now.size <= as_read_.size) {
    return false;
  }
  // Nothing of the addition was read, and the reading ended at a line end,
  // so the addition begins with a line of its own.
  const int64_t consumed = source_->consumed();
  if (consumed > as_read_.size) return false;
  if (consumed > 0 && source_->last_byte() != '\n') return false;
  if (!KeepsGrowing(now)) return false;
  // And what was read is still there, byte for byte: the file was appended
  // to, not edited.
  ByteHash hash;
  std::string chunk;
  for (int64_t offset = 0; offset < consumed;) {
    const size_t n =
        static_cast<size_t>(std::min<int64_t>(kChunk, consumed - offset));
    if (!source_->ReadAt(offset, n, &chunk).ok() || chunk.empty()) {
      return false;
    }
    hash.Add(chunk);
    offset += static_cast<int64_t>(chunk.size());
  }
  return hash.Value() == source_->hash();
}

bool ListReplacer::KeepsGrowing(const FileInfo& now) {
  int32_t took = MillisecondsToday(env_) - opened_ms_;
  if (took < 0) took += kMillisecondsPerDay;
  const int watch = std::clamp<int32_t>(took, kMinWatchMs, kMaxWatchMs);
  for (int waited = 0; waited < watch; waited += kPollMs) {
    env_->SleepMilliseconds(kPollMs);
    FileInfo later;
    if (!env_->GetFileInfo(list_path_, &later).ok() ||
        later.device != now.device || later.inode != now.inode) {
      return false;
    }
    if (later.size > now.size) return true;
  }
  return false;
}

bool ListReplacer::HeldOpenByOthers() {
  if (source_ == nullptr || KeptUnchanged()) return false;
  for (int waited = 0;; waited += kPollMs) {
    if (source_->CheckOtherHandles() != OtherHandles::kSome) return false;
    if (waited >= kMaxCarryOverMs) return true;
    env_->SleepMilliseconds(kPollMs);
  }
}

Status ListReplacer::Install() {
  Status s = env_->RenameFile(temp_path_, list_path_);
  if (!s.ok()) return Fail(ReplaceStep::kRename, s);
  temp_made_ = false;
  LetGoOfTemp();
  const Status synced = env_->SyncDirectoryOf(list_path_);
  // Carried over even when the directory could not be flushed: the new list
  // is in place either way. A list kept to TALY's handle across the rename
  // and opened by no one since has nothing to carry over, and no one can
  // write to it any more once the handle is closed (an opener that found it
  // by its old name before the rename would have taken it back already).
  // Where anyone opened it, the lines are looked for and waited for as
  // always.
  const Status carried =
      source_ != nullptr && !KeptUnchanged() ? CarryOver() : Status::OK();
  source_.reset();
  reading_ = false;
  if (!synced.ok()) return Fail(ReplaceStep::kSyncDirectory, synced);
  if (!carried.ok()) return Fail(ReplaceStep::kCarryOver, carried);
  return Status::OK();
}

Status ListReplacer::CarryOver() {
  Status s = SkipToNotedEnd();
  if (!s.ok()) return s;
  // Whole lines go over as they come. A line still being written is held
  // back until its end arrives or nothing more can come.
  std::string pending;
  CarryOverClock clock;
  while (true) {
    // Asked before reading: when no one else had the old list open, the
    // reading after it gets all there will ever be. The old list is closed
    // right after that answer, so it need not be given back first.
    const OtherHandles others = source_->CheckOtherHandlesUntilClosed();
    bool grew = false;
    s = ReadAddition(&pending, &grew);
    if (!s.ok()) return s;
    if (grew) clock.quiet_ms = 0;
    if (clock.Done(others)) {
      // Whole lines still held back go now; a line without its end is the
      // board's unfinished write and is not TALY's to end or to carry.
      const size_t whole = pending.rfind('\n');
      if (whole == std::string::npos) return Status::OK();
      // The board may be opening the old list: not kept waiting while the
      // lines are written.
      source_->ReleaseHeld();
      return AppendToList(std::string_view(pending).substr(0, whole + 1));
    }
    s = AppendWholeLines(&pending);
    if (!s.ok()) return s;
    env_->SleepMilliseconds(kPollMs);
    clock.Tick();
  }
}

bool ListReplacer::CarryOverClock::Done(OtherHandles others) const {
  // No one else has the old list open; or the longest wait is over; or it
  // has been quiet for a while and the host cannot tell who has it open. A
  // board that holds it open may still write a line (after asking the
  // caller for a description, say): it is waited for.
  return others == OtherHandles::kNone || waited_ms >= kMaxCarryOverMs ||
         (quiet_ms >= kQuietMs && others == OtherHandles::kUnknown);
}

void ListReplacer::CarryOverClock::Tick() {
  waited_ms += kPollMs;
  quiet_ms += kPollMs;
}

Status ListReplacer::SkipToNotedEnd() {
  // To the size noted before reading: what lies before it is in the new
  // list already (a reading that stopped early, at a Ctrl-Z, skips the rest
  // as it always did).
  source_->set_limit(-1);
  std::string chunk;
  for (int64_t at = source_->consumed(); at < as_read_.size;) {
    const size_t n =
        static_cast<size_t>(std::min<int64_t>(kChunk, as_read_.size - at));
    Status s = source_->Read(n, &chunk);
    if (!s.ok()) return s;
    if (chunk.empty()) break;
    at += static_cast<int64_t>(chunk.size());
  }
  return Status::OK();
}

Status ListReplacer::ReadAddition(std::string* pending, bool* grew) {
  std::string chunk;
  while (true) {
    Status s = source_->Read(kChunk, &chunk);
    if (!s.ok()) return s;
    if (chunk.empty()) return Status::OK();
    pending->append(chunk);
    *grew = true;
  }
}

Status ListReplacer::AppendWholeLines(std::string* pending) {
  const size_t line_end = pending->rfind('\n');
  if (line_end == std::string::npos) return Status::OK();
  // The board is half-way through a line of the new list: the carried lines
  // wait for its end rather than land inside it.
  if (!NewListEndsALine()) return Status::OK();
  Status s = AppendToList(std::string_view(*pending).substr(0, line_end + 1));
  if (!s.ok()) return s;
  pending->erase(0, line_end + 1);
  return Status::OK();
}

bool ListReplacer::NewListEndsALine() {
  std::unique_ptr<SequentialFile> file;
  int64_t size = 0;
  std::string last;
  if (!env_->NewSequentialFile(list_path_, &file).ok() ||
      !file->Size(&size).ok()) {
    return true;  // the append itself will tell
  }
  if (size == 0 || !file->ReadAt(size - 1, 1, &last).ok()) return true;
  return last == "\n";
}

Status ListReplacer::AppendToList(std::string_view lines) {
  // One write at the end of the new list, durable before it counts as done;
  // the board may be appending to the new list at the same time, and each
  // write lands whole.
  std::unique_ptr<WritableFile> file;
  Status s = env_->NewAppendableFile(list_path_, &file);
  if (!s.ok()) return s;
  s = file->Append(WithLineEnds(lines, line_end_));
  if (s.ok()) s = file->Sync();
  Status closed = file->Close();
  return s.ok() ? closed : s;
}

void ListReplacer::DiscardTemp() {
  out_.Release();
  flush_at_ = 0;
  if (temp_ != nullptr) {
    (void)temp_->Close();
    temp_.reset();
  }
  if (temp_made_) (void)env_->RemoveFile(temp_path_);
  temp_made_ = false;
  LetGoOfTemp();
}

}  // namespace taly
