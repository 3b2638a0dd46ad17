// The Env of a POSIX host: drive mapping through TALY_DRIVE_<L>,
// case-insensitive lookup of each path component, durable writes, advisory
// locks, and a console that speaks ANSI only to a terminal.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/env.h"
#include "platform/file_query.h"
#include "platform/host_env_base.h"
#include "platform/host_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

// Freed memory the process keeps rather than returning it to the system,
// and the size from which a block gets its own mapping.
constexpr int kKeptHeapBytes = 4 * 1024 * 1024;
// How much more than asked for the heap takes from the system when it grows.
constexpr int kHeapGrowthBytes = 1024 * 1024;

int DosErrorOfErrno(int err, bool writing) {
  switch (err) {
    case ENOENT:
      return kDosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kDosPathNotFound;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EISDIR:
    case EEXIST:
    case ETXTBSY:
      return kDosAccessDenied;
    case EBADF:
      return kDosInvalidHandle;
    case ENOMEM:
      return kDosNotEnoughMemory;
    case EROFS:
      return kDosWriteProtected;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDosDiskWriteError;
    default:
      return writing ? kDosDiskWriteError : kDosDiskReadError;
  }
}

Status ErrnoStatus(const std::string& operation, const std::string& path,
                   int err, bool writing) {
  return Status::Error(DosErrorOfErrno(err, writing),
                       operation + " " + path + ": " + std::strerror(err));
}

// Writes all of data to fd, retrying short writes and interruptions.
int WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

// Reads n bytes at offset into *result, fewer only at the end of the file.
Status ReadFully(int fd, const std::string& path, int64_t offset, size_t n,
                 std::string* result) {
  result->resize(n);
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, result->data() + got, n - got,
                        static_cast<off_t>(offset) + static_cast<off_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      result->clear();
      return ErrnoStatus("cannot read", path, err, false);
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  result->resize(got);
  return Status::OK();
}

#if defined(F_SETLEASE)
// Files kept to one handle (SequentialFile::KeepAlone) are given back from
// the signal handler as soon as someone opens one: the opener waits for that
// and no longer. The handler does not learn which file was opened, so it
// gives back every kept file and counts the notice; a keeper then sees a
// count that moved and takes the long way. Plain values the handler may
// read and write at any moment (the program has one thread).
constexpr int kMaxKeptFiles = 1024;
volatile sig_atomic_t g_kept_fds[kMaxKeptFiles];
volatile sig_atomic_t g_kept_slots = 0;  // slots in use or used before
volatile sig_atomic_t g_lease_notices = 0;

void OnLeaseNotice(int) {
  const int saved_errno = errno;
  g_lease_notices = g_lease_notices + 1;
  for (int i = 0; i < g_kept_slots; ++i) {
    const int fd = g_kept_fds[i];
    if (fd >= 0) (void)::fcntl(fd, F_SETLEASE, F_UNLCK);
  }
  errno = saved_errno;
}

// The notice that someone opens a file under a lease comes as SIGIO unless
// a handle chooses another signal. Where no one has set a handler for it,
// the handler above is set once: then no handle needs to choose, a check
// that holds a file until it is closed lets the notice pass (the opener
// waits for the close), and a kept file is given back.
bool LeaseNoticeHandled() {
  static const bool handled = [] {
    struct sigaction old_action;
    if (::sigaction(SIGIO, nullptr, &old_action) != 0) return false;
    if ((old_action.sa_handler != SIG_DFL &&
         old_action.sa_handler != SIG_IGN) ||
        (old_action.sa_flags & SA_SIGINFO) != 0) {
      return false;
    }
    for (int i = 0; i < kMaxKeptFiles; ++i) g_kept_fds[i] = -1;
    struct sigaction handle {};
    handle.sa_handler = OnLeaseNotice;
    // A slow call the notice comes in goes on as if nothing happened.
    handle.sa_flags = SA_RESTART;
    sigemptyset(&handle.sa_mask);
    return ::sigaction(SIGIO, &handle, nullptr) == 0;
  }();
  return handled;
}
#endif

class PosixSequentialFile : public SequentialFile {
 public:
  PosixSequentialFile(int fd, std::string path)
      : fd_(fd), path_(std::move(path)) {}
  ~PosixSequentialFile() override {
    // No longer given back by the handler: the number may be reused.
    ForgetKept();
    ::close(fd_);
  }

  Status Read(size_t n, std::string* result) override {
    if (ahead_at_ < ahead_size_) {
      // What an earlier small read fetched comes first.
      const size_t take = std::min(n, ahead_size_ - ahead_at_);
      result->assign(ahead_.get() + ahead_at_, take);
      ahead_at_ += take;
      return Status::OK();
    }
    if (n < kSmallRead) return ReadAhead(n, result);
    result->resize(n);
    size_t got = 0;
    Status s = ReadDirect(n, result->data(), &got);
    result->resize(got);
    return s;
  }

  Status ReadInto(size_t n, char* dst, size_t* got) override {
    if (ahead_at_ < ahead_size_ || n < kSmallRead) {
      return SequentialFile::ReadInto(n, dst, got);
    }
    return ReadDirect(n, dst, got);
  }

  Status Size(int64_t* size) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      return ErrnoStatus("cannot get the size of", path_, errno, false);
    }
    *size = st.st_size;
    return Status::OK();
  }

  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    result->resize(n);
    size_t got = 0;
    Status s = ReadAtInto(offset, n, result->data(), &got);
    result->resize(got);
    return s;
  }

  Status ReadAtInto(int64_t offset, size_t n, char* dst, size_t* got) override {
    while (true) {
      const ssize_t read = ::pread(fd_, dst, n, offset);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) {
        const int err = errno;
        *got = 0;
        return ErrnoStatus("cannot read", path_, err, false);
      }
      *got = static_cast<size_t>(read);
      return Status::OK();
    }
  }

  OtherHandles CheckOtherHandles() override {
    const OtherHandles others = CheckOtherHandlesUntilClosed();
    ReleaseHeld();
    return others;
  }

  OtherHandles CheckOtherHandlesUntilClosed() override {
#if defined(F_SETLEASE) && defined(F_SETSIG)
    // Linux grants a write lease only while no other handle has the file
    // open, in any process. It is held until ReleaseHeld() or the close: an
    // opener that comes in between waits for the release, and the notice of
    // its coming is sent as SIGURG, which is ignored unless a handler is
    // set. The signal is chosen once per handle: it stays set for later
    // checks.
    ReleaseHeld();
    if (!lease_signal_set_ && !LeaseNoticeHandled()) {
      if (::fcntl(fd_, F_SETSIG, SIGURG) != 0) return OtherHandles::kUnknown;
      lease_signal_set_ = true;
    }
    if (::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) {
      lease_held_ = true;
      return OtherHandles::kNone;
    }
    if (errno == EAGAIN || errno == EBUSY) return OtherHandles::kSome;
#endif
    // No leases here (another system, a network file system, not the file's
    // owner): the caller has to judge by other means.
    return OtherHandles::kUnknown;
  }

  void ReleaseHeld() override {
#if defined(F_SETLEASE)
    if (lease_held_ || kept_slot_ >= 0) {
      (void)::fcntl(fd_, F_SETLEASE, F_UNLCK);
    }
#endif
    ForgetKept();
    lease_held_ = false;
  }

  bool KeepAlone() override {
#if defined(F_SETLEASE)
    if (kept_slot_ >= 0 && KeptAlone()) return true;
    ReleaseHeld();
    // A handle whose notices go to another signal is never kept: the
    // handler would not hear of its opening.
    if (lease_signal_set_ || !LeaseNoticeHandled()) return false;
    int slot = 0;
    while (slot < g_kept_slots && g_kept_fds[slot] >= 0) ++slot;
    if (slot >= kMaxKeptFiles) return false;
    // The count first, then the slot, then the lease: a notice that comes
    // in between shows as a moved count.
    kept_notices_ = g_lease_notices;
    g_kept_fds[slot] = fd_;
    if (slot == g_kept_slots) g_kept_slots = slot + 1;
    kept_slot_ = slot;
    // Linux grants a write lease only while no other handle has the file
    // open, in any process; an opener afterwards breaks it.
    if (::fcntl(fd_, F_SETLEASE, F_WRLCK) == 0) return true;
    ForgetKept();
#endif
    return false;
  }

  bool KeptAlone() override {
#if defined(F_SETLEASE)
    return kept_slot_ >= 0 && g_lease_notices == kept_notices_;
#else
    return false;
#endif
  }

 private:
  // Small reads (AREA.DAT's records) are served from one larger read. A
  // read that finds the end fetches nothing ahead, so that bytes added to
  // the file later are read when asked for.
  static constexpr size_t kSmallRead = 8 * 1024;
  static constexpr size_t kReadAhead = 64 * 1024;

  Status ReadAhead(size_t n, std::string* result) {
    // The room is kept for the handle's next small reads: it is made once,
    // and never filled but by the read.
    if (ahead_ == nullptr) ahead_.reset(new char[kReadAhead]);
    ahead_at_ = 0;
    ahead_size_ = 0;
    size_t got = 0;
    Status s = ReadDirect(kReadAhead, ahead_.get(), &got);
    if (!s.ok()) {
      result->clear();
      return s;
    }
    ahead_size_ = got;
    const size_t take = std::min(n, ahead_size_);
    result->assign(ahead_.get(), take);
    ahead_at_ = take;
    return Status::OK();
  }

  // One read() of up to n bytes into dst, at the file's position.
  Status ReadDirect(size_t n, char* dst, size_t* got) {
    while (true) {
      const ssize_t read = ::read(fd_, dst, n);
      if (read < 0 && errno == EINTR) continue;
      if (read < 0) {
        const int err = errno;
        *got = 0;
        return ErrnoStatus("cannot read", path_, err, false);
      }
      *got = static_cast<size_t>(read);
      return Status::OK();
    }
  }

  // Takes this handle's slot out of the handler's sight.
  void ForgetKept() {
#if defined(F_SETLEASE)
    if (kept_slot_ >= 0) g_kept_fds[kept_slot_] = -1;
#endif
    kept_slot_ = -1;
  }

  int fd_;
  std::string path_;
  int kept_slot_ = -1;    // the handler's slot while kept alone
  int kept_notices_ = 0;  // the notices counted when it was kept
  bool lease_signal_set_ = false;
  bool lease_held_ = false;  // a write lease taken by a check
  // Read ahead of the position of Read(): ahead_[ahead_at_, ahead_size_)
  // are the next bytes it gives.
  std::unique_ptr<char[]> ahead_;
  size_t ahead_size_ = 0;
  size_t ahead_at_ = 0;
};

class PosixWritableFile : public WritableFile {
 public:
  // *written (when given) counts the bytes written.
  PosixWritableFile(int fd, std::string path,
                    std::shared_ptr<int64_t> written = nullptr)
      : fd_(fd), path_(std::move(path)), written_(std::move(written)) {}
  ~PosixWritableFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Append(std::string_view data) override {
    if (data.size() >= kBufferSize ||
        (buffer_.empty() && data.size() >= kBufferSize / 2)) {
      // A piece as large as the buffer goes out as it is, not copied; so
      // does a piece of half its size or more that finds it empty (the
      // last one of a writer that gathers its own runs, as a rule): the
      // copy would save at most every other write.
      Status s = Flush();
      if (!s.ok()) return s;
      if (fd_ < 0) {
        return Status::Error(kDosInvalidHandle,
                             "cannot write " + path_ + ": the file is closed");
      }
      int err = WriteAll(fd_, data);
      if (written_ != nullptr) *written_ += static_cast<int64_t>(data.size());
      if (err != 0) return ErrnoStatus("cannot write", path_, err, true);
      return Status::OK();
    }
    // The buffer is made at its size when it is first needed, not grown
    // from nothing through a dozen copies for every file written.
    if (buffer_.capacity() < kBufferSize) buffer_.reserve(kBufferSize);
    buffer_.append(data);
    if (buffer_.size() >= kBufferSize) return Flush();
    return Status::OK();
  }

  // Runs of this size go out in one write, past the buffer.
  size_t GatherSize() const override { return kBufferSize; }

  Status Sync() override {
    Status s = Flush();
    if (!s.ok()) return s;
    if (::fsync(fd_) != 0) {
      return ErrnoStatus("cannot flush to disk", path_, errno, true);
    }
    return Status::OK();
  }

  Status Close() override {
    Status s = Flush();
    if (fd_ >= 0 && ::close(fd_) != 0 && s.ok()) {
      s = ErrnoStatus("cannot close", path_, errno, true);
    }
    fd_ = -1;
    return s;
  }

  bool GivePermissionsOf(const FileInfo& from, FileInfo* self,
                         Status* status) override {
    if (fd_ < 0 || !from.has_permissions) return false;
    struct stat st;
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    *status = Status::OK();
    // What the new file already has is not set again. A change of owner
    // may clear the set-id bits: the mode is set after it.
    bool changed = false;
    if (st.st_uid != from.owner || st.st_gid != from.group) {
      if (::fchown(fd_, from.owner, from.group) != 0) {
        (void)::fchown(fd_, static_cast<uid_t>(-1), from.group);
      }
      changed = true;
    }
    if ((changed || (st.st_mode & 07777) != (from.mode & 07777)) &&
        ::fchmod(fd_, from.mode & 07777) != 0) {
      *status =
          ErrnoStatus("cannot set the permissions of", path_, errno, true);
      return true;
    }
    // The identity stays what the creation made; only the device and the
    // inode are relied on.
    self->is_directory = false;
    self->is_symlink = false;
    self->device = st.st_dev;
    self->inode = st.st_ino;
    return true;
  }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  Status Flush() {
    if (buffer_.empty()) return Status::OK();
    if (fd_ < 0) {
      return Status::Error(kDosInvalidHandle,
                           "cannot write " + path_ + ": the file is closed");
    }
    int err = WriteAll(fd_, buffer_);
    if (written_ != nullptr) *written_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
    if (err != 0) return ErrnoStatus("cannot write", path_, err, true);
    return Status::OK();
  }

  int fd_;
  std::string path_;
  std::shared_ptr<int64_t> written_;
  std::string buffer_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

class PosixEnv : public HostEnvBase {
 public:
  explicit PosixEnv(const HostEnvSettings& settings) : HostEnvBase(settings) {}
  ~PosixEnv() override {
    FlushConsole();
    for (const auto& kept : kept_dirs_) ::close(kept.second);
    CloseParked();
  }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    int fd = -1;
    s = OpenRegularFile(path, host, O_RDONLY, "cannot open", false, &fd);
    if (!s.ok()) return s;
    *file = std::make_unique<PosixSequentialFile>(fd, path);
    return Status::OK();
  }

  Status OpenWithInfo(const std::string& path, FileInfo* info,
                      std::unique_ptr<SequentialFile>* file) override {
    file->reset();
    // A lookup of this path just before (the check that a list is no other
    // file of the board, say) told the facts already.
    if (path == recent_path_) {
      const std::string host = std::move(recent_host_);
      recent_path_.clear();
      return OpenLookedUp(path, host, recent_info_, info, file);
    }
    // The name as given is tried first, not through a link and without
    // waiting on what is there, and the handle tells the facts: one lookup
    // and no more. A link, a name in another case, anything but a regular
    // file go the long way.
    std::string host;
    if (HostAsFormed(path, &host)) {
      int fd =
          ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        struct stat st;
        // Reading a regular file never waits: O_NONBLOCK may stay.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
          FillFileInfo(host, st, info);
          *file = std::make_unique<PosixSequentialFile>(fd, path);
          return Status::OK();
        }
        ::close(fd);
      }
    }
    return Env::OpenWithInfo(path, info, file);
  }

  Status OpenLookedUp(const std::string& path, const std::string& host,
                      const FileInfo& looked_up, FileInfo* info,
                      std::unique_ptr<SequentialFile>* file) override {
    file->reset();
    recent_path_.clear();
    // Only a regular file looked up under a host name: not through a link,
    // and reading it never waits (O_NONBLOCK may stay).
    if (!host.empty() && host[0] == '/' && !looked_up.is_symlink &&
        !looked_up.is_directory && looked_up.has_permissions &&
        S_ISREG(static_cast<mode_t>(looked_up.mode)) &&
        path.find('\0') == std::string::npos) {
      int fd =
          ::open(host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) {
        *info = looked_up;
        *file = std::make_unique<PosixSequentialFile>(fd, path);
        return Status::OK();
      }
    }
    return OpenWithInfo(path, info, file);
  }

  Status NewWritableFile(const std::string& path,
                         std::unique_ptr<WritableFile>* file) override {
    std::string host;
    struct stat st;
    bool have_st = false;
    Status s = Resolve(path, &host, &st, &have_st);
    if (!s.ok()) return s;
    // What is at the name goes first: a stale file, a hard link to a file
    // elsewhere, a symbolic link. Then the file is made anew, and only a file
    // this call made is written: neither a link nor a file planted at the
    // name in between receives a byte. A directory, a device or a pipe at the
    // name is refused, never removed.
    if (have_st || ::lstat(host.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) {
        return ErrnoStatus("cannot create", path, EISDIR, true);
      }
      if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        return NotRegularFile("cannot create", path);
      }
      if (::unlink(host.c_str()) != 0 && errno != ENOENT) {
        return ErrnoStatus("cannot create", path, errno, true);
      }
    }
    int fd = ::open(host.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return ErrnoStatus("cannot create", path, errno, true);
    Created(path, host);
    *file = std::make_unique<PosixWritableFile>(fd, path, bytes_written_);
    return Status::OK();
  }

  Status NewWritableFileFoundMissing(
      const std::string& path, const std::string& host,
      std::unique_ptr<WritableFile>* file) override {
    recent_path_.clear();
    // Made exclusively at the name looked up: nothing at the name receives a
    // byte. When something came to it since, the whole creation runs.
    if (host.empty() || host[0] != '/' ||
        path.find('\0') != std::string::npos) {
      return NewWritableFile(path, file);
    }
    int fd = ::open(host.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) return NewWritableFile(path, file);
    if (fd < 0) return ErrnoStatus("cannot create", path, errno, true);
    Created(path, host);
    *file = std::make_unique<PosixWritableFile>(fd, path, bytes_written_);
    return Status::OK();
  }

  void NewWritableFileAsSpelt(const std::string& path,
                              std::unique_ptr<WritableFile>* file,
                              bool* made) override {
    recent_path_.clear();
    // No lookup: the name as spelt is made exclusively, so that whatever is
    // there (a file, a link, a name in another case that the usual way
    // would look for) is never written; the usual way decides about it.
    *made = false;
    std::string host;
    if (!HostAsFormed(path, &host)) return;
    int fd = ::open(host.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return;
    Created(path, host);
    *file = std::make_unique<PosixWritableFile>(fd, path, bytes_written_);
    *made = true;
  }

  void LinkFileAsSpelt(const std::string& from, const std::string& to,
                       bool* made) override {
    recent_path_.clear();
    // Both names as spelt: where either is not there so (a list found in
    // another case, a backup name already taken), the usual way decides.
    *made = false;
    std::string host_from, host_to;
    if (!HostAsFormed(from, &host_from) || !HostAsFormed(to, &host_to)) {
      return;
    }
    *made = ::link(host_from.c_str(), host_to.c_str()) == 0;
  }

  void RemoveFileAsSpelt(const std::string& path, bool* removed) override {
    recent_path_.clear();
    *removed = false;
    std::string host;
    if (!HostAsFormed(path, &host)) return;
    // unlink() never erases a directory: one there stays, and the usual way
    // says so.
    if (::unlink(host.c_str()) != 0) return;
    created_.erase(path);
    found_as_given_.erase(path);
    *removed = true;
  }

  Status NewAppendableFile(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    int fd = -1;
    s = OpenRegularFile(path, host, O_RDWR, "cannot open for appending", true,
                        &fd);
    if (!s.ok()) return s;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      int err = errno;
      ::close(fd);
      return ErrnoStatus("cannot open for appending", path, err, true);
    }
    // Cut off the file's end-of-file mark, so that new lines follow the last
    // real line; a Ctrl-Z that text follows is part of a line and stays.
    int64_t cut = st.st_size;
    s = FindEndOfFileCut(
        st.st_size,
        [fd, &path](int64_t offset, size_t n, std::string* result) {
          return ReadFully(fd, path, offset, n, result);
        },
        &cut);
    if (!s.ok()) {
      ::close(fd);
      return s;
    }
    if (cut < st.st_size && ::ftruncate(fd, cut) != 0) {
      int err = errno;
      ::close(fd);
      return ErrnoStatus("cannot open for appending", path, err, true);
    }
    // OpenRegularFile left no other status flag set: O_APPEND is the only
    // one wanted.
    if (::lseek(fd, 0, SEEK_END) < 0 || ::fcntl(fd, F_SETFL, O_APPEND) < 0) {
      int err = errno;
      ::close(fd);
      return ErrnoStatus("cannot open for appending", path, err, true);
    }
    *file = std::make_unique<PosixWritableFile>(fd, path, bytes_written_);
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    created_.erase(path);
    found_as_given_.erase(path);
    if (::unlink(host.c_str()) != 0) {
      return ErrnoStatus("cannot erase", path, errno, true);
    }
    return Status::OK();
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    recent_path_.clear();
    std::string host_from, host_to;
    // A file this Env made is renamed by the name it was made at: it is
    // that file that is meant, and its name need not be looked up again.
    Status s;
    auto made = created_.find(from);
    if (made != created_.end()) {
      host_from = std::move(made->second);
      created_.erase(made);
    } else {
      s = Resolve(from, &host_from);
    }
    if (s.ok()) s = ResolveChecked(to, &host_to);
    if (!s.ok()) return s;
    if (::rename(host_from.c_str(), host_to.c_str()) != 0) {
      return ErrnoStatus("cannot rename " + from + " to", to, errno, true);
    }
    created_.erase(to);
    last_renamed_to_ = to;
    last_renamed_host_ = std::move(host_to);
    return Status::OK();
  }

  Status LinkFile(const std::string& from, const std::string& to) override {
    std::string host_from, host_to;
    Status s = Resolve(from, &host_from);
    if (s.ok()) s = Resolve(to, &host_to);
    if (!s.ok()) return s;
    return LinkHosts(from, host_from, to, host_to);
  }

  Status LinkFileFoundMissing(const std::string& from, const std::string& to,
                              const std::string& to_host) override {
    recent_path_.clear();
    if (to_host.empty() || to_host[0] != '/' ||
        to.find('\0') != std::string::npos) {
      return LinkFile(from, to);
    }
    std::string host_from;
    Status s = ResolveChecked(from, &host_from);
    if (!s.ok()) return s;
    return LinkHosts(from, host_from, to, to_host);
  }

  // A hard link at host_to to host_from, or a copy where the file system
  // has no hard links.
  Status LinkHosts(const std::string& from, const std::string& host_from,
                   const std::string& to, const std::string& host_to) {
    if (::link(host_from.c_str(), host_to.c_str()) == 0) return Status::OK();
    int err = errno;
    if (err != EPERM && err != ENOTSUP && err != EXDEV && err != EMLINK &&
        err != ENOSYS) {
      return ErrnoStatus("cannot link " + from + " to", to, err, true);
    }
    return CopyFile(from, host_from, to, host_to);
  }

  Status CopyPermissions(const std::string& from,
                         const std::string& to) override {
    std::string host_from;
    struct stat st;
    bool have_st = false;
    Status s = Resolve(from, &host_from, &st, &have_st);
    if (!s.ok()) return s;
    // The lookup's lstat() serves unless `from` is a link: its target's
    // permissions are the ones given.
    if ((!have_st || S_ISLNK(st.st_mode)) &&
        ::stat(host_from.c_str(), &st) != 0) {
      return ErrnoStatus("cannot read the permissions of", from, errno, false);
    }
    return GivePermissions(static_cast<uint32_t>(st.st_mode), st.st_uid,
                           st.st_gid, to);
  }

  Status CopyPermissionsFrom(const std::string& from, const FileInfo& from_info,
                             const std::string& to) override {
    if (!from_info.has_permissions) return CopyPermissions(from, to);
    return GivePermissions(from_info.mode, from_info.owner, from_info.group,
                           to);
  }

  // Gives `to` the permission bits of `mode`, and the owner and group where
  // allowed.
  Status GivePermissions(uint32_t mode, uid_t owner, gid_t group,
                         const std::string& to) {
    std::string host_to;
    struct stat to_st;
    bool have_to_st = false;
    Status s = Resolve(to, &host_to, &to_st, &have_to_st);
    if (!s.ok()) return s;
    struct stat st {};
    st.st_mode = static_cast<mode_t>(mode);
    st.st_uid = owner;
    st.st_gid = group;
    // What `to` already has is not set again: a new file usually got the
    // list's owner and mode when it was made. A link at `to` is treated as
    // before (the link's owner, the target's mode).
    // A change of owner may clear the set-id bits: the mode is set after it.
    bool known = have_to_st && S_ISREG(to_st.st_mode);
    // Owner and group only where the process may set them.
    if (!known || to_st.st_uid != st.st_uid || to_st.st_gid != st.st_gid) {
      if (::lchown(host_to.c_str(), st.st_uid, st.st_gid) != 0) {
        (void)::lchown(host_to.c_str(), static_cast<uid_t>(-1), st.st_gid);
      }
      known = false;
    }
    if ((!known || (to_st.st_mode & 07777) != (st.st_mode & 07777)) &&
        ::chmod(host_to.c_str(), st.st_mode & 07777) != 0) {
      return ErrnoStatus("cannot set the permissions of", to, errno, true);
    }
    return Status::OK();
  }

  Status SyncDirectoryOf(const std::string& path) override {
    recent_path_.clear();
    // After a rename the directory of its target is flushed: the rename
    // found it already, and only the directory matters here.
    std::string host;
    if (path == last_renamed_to_ && !last_renamed_host_.empty()) {
      host = last_renamed_host_;
    } else {
      Status s = Resolve(path, &host);
      if (!s.ok()) return s;
    }
    size_t slash = host.rfind('/');
    std::string dir = slash == std::string::npos ? "."
                      : slash == 0               ? "/"
                                                 : host.substr(0, slash);
    int fd = TakeKeptDirectory(dir);
    if (fd < 0) fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
      return ErrnoStatus("cannot open the directory of", path, errno, false);
    int rc = ::fsync(fd);
    int err = errno;
    CloseLater(fd);
    // Some file systems cannot flush a directory; that is no failure.
    if (rc != 0 && err != EINVAL && err != ENOTSUP) {
      return ErrnoStatus("cannot flush the directory of", path, err, true);
    }
    return Status::OK();
  }

  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    std::string host;
    struct stat st;
    bool have_st = false;
    Status s = Resolve(path, &host, &st, &have_st);
    if (!s.ok()) return s;
    if (!have_st && ::lstat(host.c_str(), &st) != 0) {
      return ErrnoStatus("cannot find", path, errno, false);
    }
    FillFileInfo(host, st, info);
    return Status::OK();
  }

  Status LookUp(const std::string& path, std::string* host, FileInfo* info,
                bool* exists) override {
    struct stat st;
    bool have_st = false;
    bool missing = false;
    Status s = Resolve(path, host, &st, &have_st, &missing);
    if (!s.ok()) return s;
    *exists = have_st || (!missing && ::lstat(host->c_str(), &st) == 0);
    if (*exists) {
      FillFileInfo(*host, st, info);
      // Kept for an opening of the same path that comes next.
      recent_path_ = path;
      recent_host_ = *host;
      recent_info_ = *info;
    }
    return Status::OK();
  }

  // The facts of the entry at host that lstat() gave as st.
  static void FillFileInfo(const std::string& host, struct stat st,
                           FileInfo* info) {
    info->is_symlink = S_ISLNK(st.st_mode);
    if (info->is_symlink) {
      info->target_exists = ::stat(host.c_str(), &st) == 0;
    }
    info->is_directory = S_ISDIR(st.st_mode);
    info->size = st.st_size;
    info->modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                        st.st_mtim.tv_nsec;
    info->device = st.st_dev;
    info->inode = st.st_ino;
    // A link's own permissions mean nothing; where it points nowhere,
    // neither do the ones above.
    info->has_permissions = !info->is_symlink;
    info->mode = static_cast<uint32_t>(st.st_mode);
    info->owner = st.st_uid;
    info->group = st.st_gid;
  }

  Status LockFile(const std::string& path,
                  std::unique_ptr<FileLock>* lock) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    // A directory or a file; never a pipe or a device to wait on.
    int fd = ::open(host.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ErrnoStatus("cannot open", path, errno, false);
    int err = 0;
    const bool taken = WaitForLock([fd, &err] {
      while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return LockTry::kHeldElsewhere;
        err = errno;
        return LockTry::kFailed;
      }
      return LockTry::kTaken;
    });
    if (!taken) {
      ::close(fd);
      return ErrnoStatus("cannot lock", path, err, true);
    }
    *lock = std::make_unique<PosixFileLock>(fd);
    return Status::OK();
  }

  bool FreeSpaceDirOf(const std::string& path, std::string* dir_out) override {
    const char drive = Formed(path).drive;
    std::string dir;
    if (drive != 0) {
      const std::string& root = drive_roots_[drive - 'A'];
      if (root.empty()) return false;  // not mapped: nothing to ask
      dir = root;
    } else {
      std::string host;
      if (!Resolve(path, &host).ok()) return false;
      size_t slash = host.rfind('/');
      dir = slash == std::string::npos ? "."
            : slash == 0               ? "/"
                                       : host.substr(0, slash);
    }
    *dir_out = std::move(dir);
    return true;
  }

  int64_t FreeBytesOfDir(const std::string& dir) override {
    struct statvfs vfs;
    if (::statvfs(dir.c_str(), &vfs) != 0) return kMaxFreeBytes;
    // Computed so that no product can wrap: a large disk is never small.
    uint64_t blocks = vfs.f_bavail;
    uint64_t block_size = vfs.f_frsize == 0 ? 1 : vfs.f_frsize;
    if (blocks > static_cast<uint64_t>(kMaxFreeBytes) / block_size) {
      return kMaxFreeBytes;
    }
    return static_cast<int64_t>(blocks * block_size);
  }

  Status ResolvePath(const std::string& path, std::string* host) override {
    return Resolve(path, host);
  }

  Status ResolveLinks(const std::string& path, std::string* target) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    char* real = ::realpath(host.c_str(), nullptr);
    if (real == nullptr) return ErrnoStatus("cannot find", path, errno, false);
    *target = real;
    std::free(real);
    return Status::OK();
  }

  LocalTime Now() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    struct tm tm;
    ::localtime_r(&ts.tv_sec, &tm);
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.hundredths = static_cast<int>(ts.tv_nsec / 10000000);
    return t;
  }

  int64_t MonotonicMilliseconds() override {
    struct timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }

  void SleepMilliseconds(int ms) override {
    // Nothing shown waits behind a wait.
    FlushConsole();
    struct timespec ts {
      ms / 1000, static_cast<long>(ms % 1000) * 1000000
    };
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
  }

  void WriteStandardOutput(std::string_view bytes) override {
    WriteAll(STDOUT_FILENO, bytes);
  }
  void WriteStandardError(std::string_view bytes) override {
    WriteAll(STDERR_FILENO, bytes);
  }

  int ReadKey() override {
    FlushConsole();
    unsigned char byte = 0;
    struct termios saved;
    bool raw =
        ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (raw) {
      struct termios t = saved;
      t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
      t.c_cc[VMIN] = 1;
      t.c_cc[VTIME] = 0;
      ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
    }
    ssize_t n;
    do {
      n = ::read(STDIN_FILENO, &byte, 1);
    } while (n < 0 && errno == EINTR);
    if (raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    return n == 1 ? byte : -1;
  }

 private:
  // Maps a DOS path to a host path: the drive's root, then each component
  // by its exact name or else by its first case-insensitive match.
  //
  // When the host path was found as formed, its lstat() goes to *found and
  // *found_valid is set (when asked), so the caller need not look again.
  //
  // *missing (when asked) is set when the lookup found no entry at the
  // last name in any case.
  Status Resolve(const std::string& path, std::string* host,
                 struct stat* found = nullptr, bool* found_valid = nullptr,
                 bool* missing = nullptr) {
    // Any other call forgets what the last lookup found.
    recent_path_.clear();
    if (found_valid != nullptr) *found_valid = false;
    if (missing != nullptr) *missing = false;
    // The host would read such a name only up to the NUL, so that a name
    // formed from it (a temporary or backup name) could be the file itself.
    if (path.find('\0') != std::string::npos) {
      return Status::Error(kDosPathNotFound,
                           "cannot open " + path.substr(0, path.find('\0')) +
                               "...: the name holds a NUL byte");
    }
    // Mostly the path is there as formed: one lstat() of the whole of it.
    const FormedPath& formed = Formed(path);
    if (formed.ok) {
      struct stat st;
      if (::lstat(formed.host.c_str(), &st) == 0) {
        if (found != nullptr) {
          *found = st;
          *found_valid = true;
        }
        *host = formed.host;
        if (found_as_given_.size() >= kMaxFoundAsGiven) found_as_given_.clear();
        found_as_given_[path] = *host;
        return Status::OK();
      }
      found_as_given_.erase(path);
    }
    HostPathParts parts = SplitHostPath(path);
    std::string root;
    if (!RootOf(parts, &root)) {
      WarnOnceDriveNotMapped(parts.drive);
      return Status::Error(kDosPathNotFound,
                           "cannot open " + path + ": drive " +
                               std::string(1, parts.drive) + ": is not mapped");
    }
    if (parts.components.empty()) {
      *host = root;
      return Status::OK();
    }
    // Formed, it was found missing above; only the case of a name may
    // differ.
    return LookUpComponents(path, root, parts.components, host, missing);
  }

  // The host name of a file that was there under the name as given when
  // `path` was last looked up: Resolve() would give it again unless the
  // file went since. For naming a file that was just checked (the list
  // renamed over, linked as the backup), not for finding out whether it is
  // there.
  Status ResolveChecked(const std::string& path, std::string* host) {
    auto found = found_as_given_.find(path);
    if (found == found_as_given_.end()) return Resolve(path, host);
    *host = found->second;
    return Status::OK();
  }

  // The host path of `path` as formed, every component spelt as given,
  // without looking anything up; false where Resolve() would fail or the
  // path names a drive's root.
  bool HostAsFormed(const std::string& path, std::string* host) {
    const FormedPath& formed = Formed(path);
    if (!formed.ok) return false;
    *host = formed.host;
    return true;
  }

  // A path as formed on the host, and whether it could be (see
  // HostAsFormed()); the drive root's directory where it names one.
  struct FormedPath {
    std::string path;
    bool ok = false;
    char drive = 0;
    std::string host;
    size_t last_at = std::string::npos;  // see PlainLastNameAt()
  };

  // The path formed, from the last few formed: a list's path, its
  // temporary file's and its backup's are each used several times per
  // list, and forming one splits it into its components and joins them
  // again. The drive roots and the current directory never change, so a
  // path once formed stays so.
  const FormedPath& Formed(const std::string& path) {
    for (const FormedPath& formed : formed_) {
      if (formed.path == path) return formed;
    }
    FormedPath& formed = formed_[formed_next_];
    formed_next_ = (formed_next_ + 1) % formed_.size();
    // A name beside one formed (the temporary file and the backup beside
    // their list) is that one's directory and its own last name.
    const size_t cut = PlainLastNameAt(path);
    formed.last_at = std::string::npos;
    if (cut != std::string::npos) {
      for (const FormedPath& sibling : formed_) {
        if (&sibling == &formed || !sibling.ok || sibling.last_at != cut ||
            sibling.path.compare(0, cut, path, 0, cut) != 0) {
          continue;
        }
        const size_t dir_size =
            sibling.host.size() - (sibling.path.size() - cut);
        formed.host.assign(sibling.host, 0, dir_size);
        formed.host.append(path, cut, std::string::npos);
        formed.path = path;
        formed.drive = sibling.drive;
        formed.last_at = cut;
        formed.ok = true;
        return formed;
      }
    }
    formed.path = path;
    formed.ok = false;
    formed.host.clear();
    HostPathParts parts = SplitHostPath(path);
    formed.drive = parts.drive;
    if (path.find('\0') != std::string::npos) return formed;
    std::string root;
    if (!RootOf(parts, &root) || parts.components.empty()) return formed;
    size_t size = root.size();
    for (const std::string& name : parts.components) size += name.size() + 1;
    formed.host.reserve(size);
    formed.host = root == "/" ? "" : root;
    for (const std::string& name : parts.components) {
      formed.host.push_back('/');
      formed.host.append(name);
    }
    formed.last_at = cut;
    formed.ok = true;
    return formed;
  }

  // Where the last name of `path` starts, when it follows a separator and
  // is a plain name (not empty, not "." or "..") and the path holds no NUL
  // byte: forming the path then puts that name, as it is, at the end of
  // the host path. npos otherwise.
  static size_t PlainLastNameAt(const std::string& path) {
    const size_t separator = path.find_last_of("\\/");
    if (separator == std::string::npos ||
        path.find('\0') != std::string::npos) {
      return std::string::npos;
    }
    const std::string_view last = std::string_view(path).substr(separator + 1);
    if (last.empty() || last == "." || last == "..") return std::string::npos;
    return separator + 1;
  }

  // The directory the path's components start from: the drive's root, "/"
  // or the current directory. False for a drive that is not mapped.
  bool RootOf(const HostPathParts& parts, std::string* root) const {
    if (parts.drive != 0) {
      *root = drive_roots_[parts.drive - 'A'];
      return !root->empty();
    }
    *root = parts.absolute ? "/" : current_directory_;
    return true;
  }

  // Tells the sysop on standard error, the first time only, how to map a
  // drive a path needs.
  void WarnOnceDriveNotMapped(char drive) {
    if (warned_[drive - 'A']) return;
    warned_[drive - 'A'] = true;
    std::string letter(1, drive);
    WriteError("taly: drive " + letter + ": is not mapped; set TALY_DRIVE_" +
               letter + " to the directory that holds it");
  }

  // "dir/name", without a doubled "/" after the host root.
  static std::string JoinHost(const std::string& dir, const std::string& name) {
    return (dir == "/" ? "" : dir) + "/" + name;
  }

  // Walks the components from root, each by its exact name, else by its
  // first case-insensitive match; a last name that matches nothing keeps
  // its spelling (a file not made yet). Called when the whole path as given
  // is missing. When the directory exists as given, only the last name is
  // looked up on its own.
  Status LookUpComponents(const std::string& path, const std::string& root,
                          const std::vector<std::string>& components,
                          std::string* host, bool* missing) {
    const size_t count = components.size();
    std::string parent = root;
    for (size_t i = 0; i + 1 < count; ++i) {
      parent = JoinHost(parent, components[i]);
    }
    const std::string whole = JoinHost(parent, components[count - 1]);
    std::string result = root;
    size_t first = 0;
    // Mostly the directory is there and only the last name is not as given:
    // the directory is read straight away, and its opening shows that it is
    // there.
    const std::string& last_name = components[count - 1];
    bool opened = false;
    std::string match;
    if (count > 1 && last_name != ".." &&
        FindIgnoringCase(parent, last_name, &match, &opened)) {
      *host = JoinHost(parent, match);
      return Status::OK();
    }
    if (opened) {
      *host = whole;
      if (missing != nullptr) *missing = true;
      return Status::OK();
    }
    struct stat parent_st;
    if (count > 1 && ::lstat(parent.c_str(), &parent_st) == 0) {
      result = std::move(parent);
      first = count - 1;
    }
    for (size_t i = first; i < count; ++i) {
      const std::string& name = components[i];
      const bool last = i + 1 == count;
      std::string exact = JoinHost(result, name);
      struct stat st;
      // The whole path as given was just found missing: not asked again.
      const bool known_missing = last && exact == whole;
      if (name == ".." ||
          (!known_missing && ::lstat(exact.c_str(), &st) == 0)) {
        result = exact;
        continue;
      }
      std::string match;
      if (FindIgnoringCase(result, name, &match)) {
        result = JoinHost(result, match);
        continue;
      }
      if (last) {
        // A file that does not exist yet keeps the name as formed.
        result = exact;
        if (missing != nullptr) *missing = true;
        continue;
      }
      return Status::Error(
          kDosPathNotFound,
          "cannot open " + path + ": directory " + exact + " not found");
    }
    *host = result;
    return Status::OK();
  }

  // The first entry of dir, in byte order, equal to name ignoring case.
  // *opened (when asked) tells whether the directory could be read.
  bool FindIgnoringCase(const std::string& dir, const std::string& name,
                        std::string* match, bool* opened = nullptr) {
    if (opened != nullptr) *opened = false;
    bool found = false;
    auto consider = [&](const char* entry) {
      if (!SameNameIgnoringCase(entry, name)) return;
      if (!found || entry < *match) *match = entry;
      found = true;
    };
#if defined(__GLIBC__) && defined(__linux__)
    // The entries straight from the kernel into one large buffer: a list's
    // directory is read in one call (and one more that finds its end),
    // without the stat() that opendir() adds.
    // A directory kept open since it was last read is read again from its
    // start (the temporary file's name, then the backup's).
    int fd = TakeKeptDirectory(dir);
    if (fd >= 0 && ::lseek(fd, 0, SEEK_SET) != 0) {
      ::close(fd);
      fd = -1;
    }
    if (fd < 0) fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    if (opened != nullptr) *opened = true;
    alignas(8) static thread_local char buffer[64 * 1024];
    while (true) {
      ssize_t n = ::getdents64(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* entry =
            reinterpret_cast<const struct dirent64*>(buffer + at);
        consider(entry->d_name);
        at += entry->d_reclen;
      }
    }
    // A name is looked up this way mostly to make a file there and rename
    // it: the directory stays open for the flush after the rename.
    KeepDirectory(dir, fd);
#else
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return false;
    if (opened != nullptr) *opened = true;
    while (struct dirent* entry = ::readdir(d)) consider(entry->d_name);
    ::closedir(d);
#endif
    return found;
  }

  // Opens the file at host for `flags`, never waiting on what is there, and
  // refuses anything but a regular file: a pipe or a device would block the
  // run or never end.
  static Status OpenRegularFile(const std::string& path,
                                const std::string& host, int flags,
                                const std::string& operation, bool writing,
                                int* fd) {
    int opened = ::open(host.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return ErrnoStatus(operation, path, errno, writing);
    struct stat st;
    if (::fstat(opened, &st) != 0) {
      int err = errno;
      ::close(opened);
      return ErrnoStatus(operation, path, err, writing);
    }
    if (!S_ISREG(st.st_mode)) {
      ::close(opened);
      if (S_ISDIR(st.st_mode)) {
        return ErrnoStatus(operation, path, EISDIR, writing);
      }
      return NotRegularFile(operation, path);
    }
    // Blocking again: of the status flags asked for, only O_APPEND can be
    // set on an open file, so the flags need not be read first.
    if (::fcntl(opened, F_SETFL, flags & O_APPEND) < 0) {
      int err = errno;
      ::close(opened);
      return ErrnoStatus(operation, path, err, writing);
    }
    *fd = opened;
    return Status::OK();
  }

  static Status NotRegularFile(const std::string& operation,
                               const std::string& path) {
    return Status::Error(kDosAccessDenied,
                         operation + " " + path + ": not a regular file");
  }

  Status CopyFile(const std::string& from, const std::string& host_from,
                  const std::string& to, const std::string& host_to) {
    int in = -1;
    Status s =
        OpenRegularFile(from, host_from, O_RDONLY, "cannot open", false, &in);
    if (!s.ok()) return s;
    int out =
        ::open(host_to.c_str(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (out < 0) {
      int err = errno;
      ::close(in);
      return ErrnoStatus("cannot create", to, err, true);
    }
    std::vector<char> buffer(64 * 1024);
    int err = 0;
    while (true) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        break;
      }
      if (n == 0) break;
      err = WriteAll(out,
                     std::string_view(buffer.data(), static_cast<size_t>(n)));
      if (err != 0) break;
    }
    if (err == 0 && ::fsync(out) != 0) err = errno;
    if (::close(out) != 0 && err == 0) err = errno;
    ::close(in);
    if (err != 0) {
      ::unlink(host_to.c_str());
      return ErrnoStatus("cannot copy " + from + " to", to, err, true);
    }
    return Status::OK();
  }

  // Directories read for a name, kept open (the most recent few) for
  // SyncDirectoryOf(), which takes them.
  void KeepDirectory(const std::string& dir, int fd) {
    auto kept = kept_dirs_.find(dir);
    if (kept != kept_dirs_.end()) {
      ::close(kept->second);
      kept->second = fd;
      return;
    }
    if (kept_order_.size() >= kMaxKeptDirs) {
      auto oldest = kept_dirs_.find(kept_order_.front());
      if (oldest != kept_dirs_.end()) {
        ::close(oldest->second);
        kept_dirs_.erase(oldest);
      }
      kept_order_.erase(kept_order_.begin());
    }
    kept_dirs_[dir] = fd;
    kept_order_.push_back(dir);
  }

  // A directory handle this Env is done with, closed with others later:
  // handles opened one after another mostly have numbers in a row, and one
  // call closes a row. Never used again (the directory's name may have
  // come to name another one meanwhile).
  void CloseLater(int fd) {
    parked_.push_back(fd);
    if (parked_.size() >= kMaxParked) CloseParked();
  }

  void CloseParked() {
    std::sort(parked_.begin(), parked_.end());
    for (size_t first = 0; first < parked_.size();) {
      size_t last = first;
      while (last + 1 < parked_.size() &&
             parked_[last + 1] == parked_[last] + 1) {
        ++last;
      }
      // Every number from the first to the last is a parked handle: the
      // call closes those and nothing else.
      bool closed = false;
#if defined(SYS_close_range)
      closed = last > first &&
               ::syscall(SYS_close_range, static_cast<unsigned>(parked_[first]),
                         static_cast<unsigned>(parked_[last]), 0u) == 0;
#endif
      if (!closed) {
        for (size_t i = first; i <= last; ++i) ::close(parked_[i]);
      }
      first = last + 1;
    }
    parked_.clear();
  }

  // The kept handle on `dir`, now the caller's to close; -1 when none.
  int TakeKeptDirectory(const std::string& dir) {
    auto kept = kept_dirs_.find(dir);
    if (kept == kept_dirs_.end()) return -1;
    const int fd = kept->second;
    kept_dirs_.erase(kept);
    kept_order_.erase(std::find(kept_order_.begin(), kept_order_.end(), dir));
    return fd;
  }

  // The host name of each file this Env made and has not yet renamed or
  // erased, by the path it was made at.
  void Created(const std::string& path, const std::string& host) {
    created_[path] = host;
  }

  // The paths formed last (see Formed()), replaced in turn.
  std::array<FormedPath, 4> formed_;
  size_t formed_next_ = 0;
  std::map<std::string, std::string> created_;
  static constexpr size_t kMaxKeptDirs = 64;
  std::map<std::string, int> kept_dirs_;
  // Directory handles to be closed together (see CloseLater()).
  static constexpr size_t kMaxParked = 64;
  std::vector<int> parked_;
  std::vector<std::string> kept_order_;  // oldest first
  // For ResolveChecked(): paths last found under the name as given, with
  // that host name; forgotten all at once past a bound.
  static constexpr size_t kMaxFoundAsGiven = 1024;
  std::map<std::string, std::string> found_as_given_;
  std::array<bool, 26> warned_{};
  // The path, host name and facts of the last LookUp() that found an entry,
  // until any other call (see OpenWithInfo()).
  std::string recent_path_;
  std::string recent_host_;
  FileInfo recent_info_;
  // The target of the last rename, as given and as found on the host.
  std::string last_renamed_to_;
  std::string last_renamed_host_;
};

// Under AddressSanitizer the heap is the sanitizer's own, and a block kept
// to the end counts as a leak.
#if defined(__SANITIZE_ADDRESS__)
#define TALY_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALY_ADDRESS_SANITIZER 1
#endif
#endif

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE) && \
    !defined(TALY_ADDRESS_SANITIZER)
// The heap's span in 2 MB pages where the system gives them (see
// ReserveHeapInLargePages()): the whole heap of a catch-up of the most
// downloads a batch holds, or of a list with a 50 MB line. A heap that
// outgrows it goes on in small pages.
constexpr int kLargePageHeapBytes = 64 * 1024 * 1024;
constexpr uintptr_t kLargePageBytes = 2 * 1024 * 1024;
// The C library's own bound on the number of blocks with mappings.
constexpr int kDefaultMmapMax = 65536;

// Every fresh page of memory costs the process a page fault at its first
// use, and under a virtual machine a fault is dear (10 microseconds and
// more, against well under one on bare metal): a catch-up of a hundred
// thousand downloads touched some 1,800 pages of heap, a fifth of its
// time, and a 50 MB line 12,000. So the heap takes a span of address space
// at the start, and the system is asked to back it with 2 MB pages where
// it can (transparent huge pages): one fault instead of 512. A page still
// takes memory only once it is used, but then a whole large page does, so
// the largest memory in use grows by one to three megabytes. Where the
// system gives no large pages, the span is a heap of small ones as before.
void ReserveHeapInLargePages() {
  // The span is taken by one block from the heap (no mapping of its own),
  // then freed and kept: the heap hands back to the system only what is
  // free at its end beyond the trim threshold. Blocks that fit in what is
  // free of the span come from it, the largest too.
  (void)::mallopt(M_TRIM_THRESHOLD, 2 * kLargePageHeapBytes);
  (void)::mallopt(M_MMAP_MAX, 0);
  void* const span = ::malloc(kLargePageHeapBytes);
  (void)::mallopt(M_MMAP_MAX, kDefaultMmapMax);
  if (span == nullptr) return;
  // Only what lies within the block is asked for, at multiples of the
  // large page's size: the heap's own record after the block is written in
  // a small page already, and no large page can be made where one is.
  const uintptr_t begin = reinterpret_cast<uintptr_t>(span);
  const uintptr_t from = (begin + kLargePageBytes - 1) & ~(kLargePageBytes - 1);
  const uintptr_t to = (begin + kLargePageHeapBytes) & ~(kLargePageBytes - 1);
  ::free(span);
  if (to <= from ||
      ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) {
    return;
  }
  // The next blocks would go in front of the first large page, in small
  // pages. A block that is never used nor freed takes that room (address
  // space only), so that they begin at the large page: the freed span
  // began where the heap's free end begins now. Volatile, so that the
  // block is not left out.
  if (from - begin >= kLargePageBytes / 64) {
    void* volatile in_front = ::malloc(from - begin);
    (void)in_front;
  }
}
#endif

}  // namespace

std::unique_ptr<Env> NewHostEnv() {
#if defined(__GLIBC__)
  // The memory of one list's buffers is kept for the next list instead of
  // being handed back to the system and asked for again list after list,
  // which on a board of hundreds of lists costs more than the reading. The
  // largest memory in use stays what it was.
  (void)::mallopt(M_TRIM_THRESHOLD, kKeptHeapBytes);
  (void)::mallopt(M_MMAP_THRESHOLD, kKeptHeapBytes);
  // The heap grows a megabyte at a time rather than by the default eighth
  // of one: a board's areas and lists' names fill it in a few steps.
  (void)::mallopt(M_TOP_PAD, kHeapGrowthBytes);
#if defined(MADV_HUGEPAGE) && !defined(TALY_ADDRESS_SANITIZER)
  ReserveHeapInLargePages();
#endif
#endif
  HostEnvSettings settings;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    std::string name = std::string("TALY_DRIVE_") + letter;
    const char* value = std::getenv(name.c_str());
    if (value != nullptr && *value != '\0') {
      settings.drive_roots[letter - 'A'] = value;
    }
  }
  settings.console_is_terminal = ::isatty(STDOUT_FILENO) == 1;
  settings.keyboard_is_terminal = ::isatty(STDIN_FILENO) == 1;
  return NewHostEnv(settings);
}

std::unique_ptr<Env> NewHostEnv(const HostEnvSettings& settings) {
  return std::make_unique<PosixEnv>(settings);
}

}  // namespace taly
