// Everything TALY asks of the operating system: files, directories, locks,
// free space, the clock, the console and the keyboard. The logic above this
// layer never calls the OS directly; tests substitute an Env that can fail any
// operation, report any free space and capture the console.
//
// Paths are given as TALY sees them: DOS paths ("C:\FILES\FILES.BBS",
// "c:files.bbs", "TALY.LOG") or host paths beginning with "/". The real Env
// maps drives through TALY_DRIVE_<L> and looks names up case-insensitively.
#ifndef TALY_PLATFORM_ENV_H_
#define TALY_PLATFORM_ENV_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/status.h"

namespace taly {

// Whether a file is open through handles other than the one asked.
enum class OtherHandles {
  kNone,     // no other handle, in this process or any other
  kSome,     // at least one
  kUnknown,  // the host cannot tell
};

// A file read from its start to its end.
class SequentialFile {
 public:
  virtual ~SequentialFile() = default;
  // Reads up to n bytes into *result (replacing its content); an empty result
  // means end of file.
  virtual Status Read(size_t n, std::string* result) = 0;
  // Read() into dst, which has room for n bytes: *got tells how many came
  // (0: end of file). A caller that keeps its own buffer from read to read
  // so has no string sized (and filled) before each read. The default reads
  // with Read() and copies.
  virtual Status ReadInto(size_t n, char* dst, size_t* got);
  // The size of the file as the OS holds it now.
  virtual Status Size(int64_t* size) = 0;
  // Reads up to n bytes from `offset` into *result without moving the
  // position of Read(); an empty result means the offset is at or past the
  // end. Files that cannot do this fail with kDosInvalidHandle.
  virtual Status ReadAt(int64_t offset, size_t n, std::string* result) {
    (void)offset;
    (void)n;
    result->clear();
    return Status::Error(kDosInvalidHandle,
                         "reading at an offset: not supported");
  }
  // ReadAt() into dst, which has room for n bytes, as ReadInto() is to
  // Read(). The default reads with ReadAt() and copies.
  virtual Status ReadAtInto(int64_t offset, size_t n, char* dst, size_t* got);
  // Whether anyone else has this file open right now. The file itself, not
  // the name it was opened by, is meant: after the name was given to
  // another file, a writer that opened the old one still counts.
  virtual OtherHandles CheckOtherHandles() { return OtherHandles::kUnknown; }
  // CheckOtherHandles() for a handle that is closed soon after a kNone
  // answer: the host may keep the file to itself until the close (an opener
  // meanwhile waits for it), so that nothing is given back in between.
  // ReleaseHeld() gives the file back before anything slow is done.
  virtual OtherHandles CheckOtherHandlesUntilClosed() {
    return CheckOtherHandles();
  }
  virtual void ReleaseHeld() {}
  // Keeps the file to this handle until it is closed, where no one else has
  // it open now: true when it is kept so. Whoever opens it afterwards (in
  // any process, by any name) takes it back at once, and KeptAlone() tells
  // whether that has happened; the file is never kept from them. False
  // where the host cannot keep a file so, or someone has it open.
  virtual bool KeepAlone() { return false; }
  // After KeepAlone() returned true: true while no one has opened the file
  // since (and ReleaseHeld() was not called). Asks nothing of the host.
  virtual bool KeptAlone() { return false; }
};

struct FileInfo;

// A file being written. Nothing is durable before Sync() returns OK.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Append(std::string_view data) = 0;
  // How many bytes a writer of many small pieces may gather before one
  // Append(): a file that buffers its writes itself takes them whole. 0,
  // the default: each piece is appended as it comes.
  virtual size_t GatherSize() const { return 0; }
  virtual Status Sync() = 0;
  virtual Status Close() = 0;
  // Before Close(): gives the open file the permission bits, owner and
  // group of `from` (facts with has_permissions set) through its own handle,
  // as Env::CopyPermissions() would by name, and its own facts after that in
  // *self. False, with nothing done, where this kind of file cannot: the
  // caller then gives them by name after closing it.
  virtual bool GivePermissionsOf(const FileInfo& from, FileInfo* self,
                                 Status* status) {
    (void)from;
    (void)self;
    (void)status;
    return false;
  }
};

// Held for as long as the object lives.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

struct FileInfo {
  bool is_directory = false;
  bool is_symlink = false;
  bool target_exists = true;  // false for a link that points nowhere
  int64_t size = 0;
  int64_t modified_ns = 0;  // modification time
  uint64_t device = 0;
  uint64_t inode = 0;
  // The permission bits, owner and group of a file (not of a link), where
  // the Env tells them.
  bool has_permissions = false;
  uint32_t mode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
};

struct LocalTime {
  int year = 1980, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};

class Env {
 public:
  virtual ~Env() = default;

  // --- Files. None of the creating operations follows a symbolic link at the
  // named path: a link planted there is replaced, never written through.
  // Opening never waits on what is at the name: anything but a regular file
  // (a pipe, a device) is refused with kDosAccessDenied.
  virtual Status NewSequentialFile(const std::string& path,
                                   std::unique_ptr<SequentialFile>* file) = 0;
  // GetFileInfo() of the named entry and, when it is neither a symbolic link
  // nor a directory, the file opened for reading as NewSequentialFile()
  // opens it; *file stays null otherwise. The facts are those of the file
  // opened, or (where the Env keeps them) those a LookUp() of the same path
  // found just before, with no other call between: see OpenLookedUp(). Fails
  // where GetFileInfo() or the opening fails.
  virtual Status OpenWithInfo(const std::string& path, FileInfo* info,
                              std::unique_ptr<SequentialFile>* file);
  // OpenWithInfo() for a file that a lookup of its name (LookUp()) found a
  // moment ago, under `host` and with the facts `looked_up`: the file at
  // `host` is opened (not through a link, never waiting on what is there)
  // and *info is `looked_up`, not asked for again. A file put at the name
  // in between is opened all the same, with the facts of the one looked up:
  // a later look at the name shows the change (see ListReplacer). Where it
  // cannot open so, it runs OpenWithInfo().
  virtual Status OpenLookedUp(const std::string& path, const std::string& host,
                              const FileInfo& looked_up, FileInfo* info,
                              std::unique_ptr<SequentialFile>* file) {
    (void)host;
    (void)looked_up;
    return OpenWithInfo(path, info, file);
  }
  // Creates the file anew: a file or link already at the name is removed
  // first and the new file is created exclusively, so that no other file
  // (a hard link or a symbolic link planted at the name) receives a byte.
  // A directory, a pipe or a device at the name is refused.
  virtual Status NewWritableFile(const std::string& path,
                                 std::unique_ptr<WritableFile>* file) = 0;
  // NewWritableFile() for a name that LookUp() found missing just before,
  // giving `host`: the name is not looked up again. Where a file has come
  // to the name meanwhile, it is handled as NewWritableFile() does.
  virtual Status NewWritableFileFoundMissing(
      const std::string& path, const std::string& host,
      std::unique_ptr<WritableFile>* file);
  // Opens an existing file for adding lines at its end, following a
  // symbolic link. Its DOS end-of-file mark is cut off first when it starts
  // within the last 128 bytes (see FindEndOfFileCut); a Ctrl-Z that text
  // follows stays.
  virtual Status NewAppendableFile(const std::string& path,
                                   std::unique_ptr<WritableFile>* file) = 0;
  virtual Status RemoveFile(const std::string& path) = 0;
  // Atomically replaces `to` with `from` (both in the same directory).
  virtual Status RenameFile(const std::string& from, const std::string& to) = 0;
  // NewWritableFile() for a name that is most likely free, without looking
  // it up first: the file is created exclusively at the name spelt as
  // given (a name that differs from it only in case is not looked for),
  // and *made is set. Where anything is at that name, its directory is not
  // there as spelt, the creation fails, or this Env cannot create so,
  // nothing is done and *made stays false: the caller then takes the usual
  // way (NewWritableFile()), which also tells the failure.
  virtual void NewWritableFileAsSpelt(const std::string& path,
                                      std::unique_ptr<WritableFile>* file,
                                      bool* made) {
    (void)path;
    (void)file;
    *made = false;
  }
  // LinkFile() to a name that is most likely free, in the same way: *made
  // when the link (or copy) was made at `to` spelt as given; otherwise
  // nothing is done and the caller takes the usual way.
  virtual void LinkFileAsSpelt(const std::string& from, const std::string& to,
                               bool* made) {
    (void)from;
    (void)to;
    *made = false;
  }
  // RemoveFile() of a name that was just found taken as spelt (an earlier
  // backup): *removed when the entry at the name as spelt was erased;
  // otherwise nothing is done and the caller takes the usual way.
  virtual void RemoveFileAsSpelt(const std::string& path, bool* removed) {
    (void)path;
    *removed = false;
  }
  // Makes `to` a second name of `from`'s content: a hard link, or a copy
  // where links are not supported. `to` must not exist.
  virtual Status LinkFile(const std::string& from, const std::string& to) = 0;
  // LinkFile() to a name that LookUp() found missing just before, giving
  // `to_host`: the name is not looked up again.
  virtual Status LinkFileFoundMissing(const std::string& from,
                                      const std::string& to,
                                      const std::string& to_host);
  // Gives `to` the permission bits (and owner and group, where allowed) of
  // `from`.
  virtual Status CopyPermissions(const std::string& from,
                                 const std::string& to) = 0;
  // CopyPermissions() from a file whose facts were just taken (`from_info`,
  // as GetFileInfo() or OpenWithInfo() gave them): they are not asked for
  // again where they hold the permissions.
  virtual Status CopyPermissionsFrom(const std::string& from,
                                     const FileInfo& from_info,
                                     const std::string& to);
  // Makes the directory entries of the directory holding `path` durable.
  virtual Status SyncDirectoryOf(const std::string& path) = 0;
  // Facts about the named entry, not following a final symbolic link.
  virtual Status GetFileInfo(const std::string& path, FileInfo* info) = 0;
  // Waits for and takes an exclusive advisory lock on the named file or
  // directory, which must exist. Other runs that lock the same file wait for
  // its release.
  virtual Status LockFile(const std::string& path,
                          std::unique_ptr<FileLock>* lock) = 0;
  // Free bytes for files at `path`: the drive's root for a drive path, the
  // directory holding the file otherwise, in 64 bits.
  virtual int64_t FreeDiskBytes(const std::string& path) = 0;
  // FreeDiskBytes() where about `needed` bytes are to be written at `path`
  // and the figure is only compared, not shown. Where the drive had far more
  // free than that when last asked, the figure may be that answer less what
  // this Env has written since; near `needed`, the drive is asked again.
  virtual int64_t FreeDiskBytesFor(const std::string& path, int64_t needed);
  // The host file that `path` names (after drive mapping and case lookup),
  // or the reason why it names none. For display to the sysop.
  virtual Status ResolvePath(const std::string& path, std::string* host) = 0;
  // ResolvePath() and GetFileInfo() in one lookup of the name: *host as
  // ResolvePath() gives it and, when an entry is there, *info with *exists
  // set. Fails only where ResolvePath() fails.
  virtual Status LookUp(const std::string& path, std::string* host,
                        FileInfo* info, bool* exists);
  // The host path ("/...") of the file that `path` names once every
  // symbolic link on the way is followed.
  virtual Status ResolveLinks(const std::string& path, std::string* target) = 0;

  // --- Clock: the local date and time of day.
  virtual LocalTime Now() = 0;
  // Milliseconds on a clock that only moves forward and that no change of
  // the time of day moves (daylight saving, a clock set by hand): for
  // measuring how long something took. Its zero means nothing.
  virtual int64_t MonotonicMilliseconds() = 0;
  virtual void SleepMilliseconds(int ms) = 0;

  // --- Console and keyboard.
  // True when standard output is a terminal that understands ANSI sequences.
  virtual bool ConsoleIsTerminal() = 0;
  virtual void WriteConsole(std::string_view bytes) = 0;
  // One line on standard error (a line end is added).
  virtual void WriteError(std::string_view line) = 0;
  // One key from the keyboard: a byte, or -1 when input is closed.
  virtual int ReadKey() = 0;
  // True when standard input is a terminal: a pause for a key waits there
  // for a person, not on a file, a pipe or cron.
  virtual bool KeyboardIsTerminal() = 0;
};

// Forwards every call to another Env, so that a test overrides only the
// calls it needs to change.
class EnvWrapper : public Env {
 public:
  explicit EnvWrapper(Env* target) : target_(target) {}
  Env* target() const { return target_; }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    return target_->NewSequentialFile(path, file);
  }
  Status NewWritableFile(const std::string& path,
                         std::unique_ptr<WritableFile>* file) override {
    return target_->NewWritableFile(path, file);
  }
  Status NewAppendableFile(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override {
    return target_->NewAppendableFile(path, file);
  }
  Status RemoveFile(const std::string& path) override {
    return target_->RemoveFile(path);
  }
  Status RenameFile(const std::string& from, const std::string& to) override {
    return target_->RenameFile(from, to);
  }
  Status LinkFile(const std::string& from, const std::string& to) override {
    return target_->LinkFile(from, to);
  }
  Status CopyPermissions(const std::string& from,
                         const std::string& to) override {
    return target_->CopyPermissions(from, to);
  }
  Status SyncDirectoryOf(const std::string& path) override {
    return target_->SyncDirectoryOf(path);
  }
  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    return target_->GetFileInfo(path, info);
  }
  Status LockFile(const std::string& path,
                  std::unique_ptr<FileLock>* lock) override {
    return target_->LockFile(path, lock);
  }
  int64_t FreeDiskBytes(const std::string& path) override {
    return target_->FreeDiskBytes(path);
  }
  Status ResolvePath(const std::string& path, std::string* host) override {
    return target_->ResolvePath(path, host);
  }
  Status ResolveLinks(const std::string& path, std::string* target) override {
    return target_->ResolveLinks(path, target);
  }
  // LookUp(), OpenWithInfo(), FreeDiskBytesFor(), CopyPermissionsFrom() and
  // the ...FoundMissing() calls are not forwarded: they go through this
  // wrapper's ResolvePath(), GetFileInfo(), NewSequentialFile(),
  // FreeDiskBytes(), CopyPermissions(), NewWritableFile() and LinkFile(), so
  // that a wrapper that changes those sees them. Neither are OpenLookedUp()
  // (it goes through OpenWithInfo()) and the ...AsSpelt() calls: a wrapper
  // makes nothing that way unless it says so, and its callers take the usual
  // way.
  Status CopyPermissionsFrom(const std::string& from, const FileInfo& from_info,
                             const std::string& to) override {
    return Env::CopyPermissionsFrom(from, from_info, to);
  }
  Status OpenWithInfo(const std::string& path, FileInfo* info,
                      std::unique_ptr<SequentialFile>* file) override {
    return Env::OpenWithInfo(path, info, file);
  }
  int64_t FreeDiskBytesFor(const std::string& path, int64_t needed) override {
    return Env::FreeDiskBytesFor(path, needed);
  }
  Status LookUp(const std::string& path, std::string* host, FileInfo* info,
                bool* exists) override {
    return Env::LookUp(path, host, info, exists);
  }
  Status NewWritableFileFoundMissing(
      const std::string& path, const std::string& host,
      std::unique_ptr<WritableFile>* file) override {
    return Env::NewWritableFileFoundMissing(path, host, file);
  }
  Status LinkFileFoundMissing(const std::string& from, const std::string& to,
                              const std::string& to_host) override {
    return Env::LinkFileFoundMissing(from, to, to_host);
  }
  LocalTime Now() override { return target_->Now(); }
  int64_t MonotonicMilliseconds() override {
    return target_->MonotonicMilliseconds();
  }
  void SleepMilliseconds(int ms) override { target_->SleepMilliseconds(ms); }
  bool ConsoleIsTerminal() override { return target_->ConsoleIsTerminal(); }
  void WriteConsole(std::string_view bytes) override {
    target_->WriteConsole(bytes);
  }
  void WriteError(std::string_view line) override { target_->WriteError(line); }
  int ReadKey() override { return target_->ReadKey(); }
  bool KeyboardIsTerminal() override { return target_->KeyboardIsTerminal(); }

 protected:
  void set_target(Env* target) { target_ = target; }

 private:
  Env* target_;
};

// The Env of the host this program runs on. The environment variables
// TALY_DRIVE_<L> are read when it is made.
std::unique_ptr<Env> NewHostEnv();

// A host Env with its settings given, not read from the process: the
// directory that relative paths start from and the root of each drive
// (index 0 for A:, an empty text for a drive that is not mapped).
struct HostEnvSettings {
  std::string current_directory = ".";
  std::array<std::string, 26> drive_roots;
  bool console_is_terminal = false;
  bool keyboard_is_terminal = false;
};
std::unique_ptr<Env> NewHostEnv(const HostEnvSettings& settings);

// Reads a whole small file (AREA.DAT records are read this way).
Status ReadFileToString(Env* env, const std::string& path, std::string* data);

}  // namespace taly

#endif  // TALY_PLATFORM_ENV_H_
