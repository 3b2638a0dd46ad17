// The Env of a Windows host. Drive letters are the host's own ("C:\FILES" is
// the C: drive), and TALY_DRIVE_<L> still maps a drive to a directory. The
// file system ignores letter case itself, so names are not looked up in
// their directories as on POSIX. A list is replaced by MoveFileExW, written
// through, after FlushFileBuffers; the run lock is LockFileEx; free space is
// GetDiskFreeSpaceExW; the console speaks VT sequences only to a terminal.
//
// Names are bytes to TALY (code page 437 on a DOS board) and UTF-16 to
// Windows. They are converted with the OEM code page (CP_OEMCP), the one in
// which Windows shows file names to DOS and console programs: the board's
// programs named the files through it, so the bytes in its lists and logs
// are the OEM bytes of those names. On a US system the OEM code page is 437;
// on a board kept in another (850, say) the names still come out right. The
// command line is converted with the same code page (see app/main.cc).
#include <algorithm>
#include <array>
#include <cstdio>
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

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// windows.h names WriteConsoleA or WriteConsoleW so; here it is Env's.
#undef WriteConsole

namespace taly {
namespace {

// The lock file of a directory that has no identity to name it by.
constexpr char kDirectoryLockName[] = "TALY.LCK";
// The byte locked: far past the end of any file, so that a file locked by
// name can still be read by everyone (Windows' byte-range locks are binding
// on reads too).
constexpr DWORD kLockOffsetLow = 0xFFFFFFFE;
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;
// 100-nanosecond intervals from 1601 to 1970.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000;
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile moves at most this many bytes.
constexpr size_t kMaxTransfer = 1u << 30;

std::wstring Widen(std::string_view bytes) {
  if (bytes.empty()) return std::wstring();
  const int n = ::MultiByteToWideChar(
      CP_OEMCP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_OEMCP, 0, bytes.data(),
                        static_cast<int>(bytes.size()), wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  const int n = ::WideCharToMultiByte(CP_OEMCP, 0, wide.data(),
                                      static_cast<int>(wide.size()), nullptr, 0,
                                      nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_OEMCP, 0, wide.data(), static_cast<int>(wide.size()),
                        bytes.data(), n, nullptr, nullptr);
  return bytes;
}

// The Windows error numbers below 20 are DOS's own; the rest fall into the
// DOS errors that TALY tells apart.
int DosErrorOfWin32(DWORD err, bool writing) {
  switch (err) {
    case ERROR_FILE_NOT_FOUND:
      return kDosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_CANT_RESOLVE_FILENAME:
      return kDosPathNotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_CURRENT_DIRECTORY:
    case ERROR_DELETE_PENDING:
    case ERROR_DIR_NOT_EMPTY:
      return kDosAccessDenied;
    case ERROR_INVALID_HANDLE:
      return kDosInvalidHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return kDosNotEnoughMemory;
    case ERROR_WRITE_PROTECT:
      return kDosWriteProtected;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
    case ERROR_NOT_ENOUGH_QUOTA:
    case ERROR_FILE_TOO_LARGE:
      return kDosDiskWriteError;
    default:
      return writing ? kDosDiskWriteError : kDosDiskReadError;
  }
}

// The system's text for an error, without its closing full stop.
std::string Win32Message(DWORD err) {
  char* text = nullptr;
  const DWORD n = ::FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
          FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, err, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message =
      n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) ::LocalFree(text);
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' ||
          message.back() == ' ' || message.back() == '.')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(err);
  return message;
}

Status Win32Status(const std::string& operation, const std::string& path,
                   DWORD err, bool writing) {
  return Status::Error(DosErrorOfWin32(err, writing),
                       operation + " " + path + ": " + Win32Message(err));
}

Status NotRegularFile(const std::string& operation, const std::string& path) {
  return Status::Error(kDosAccessDenied,
                       operation + " " + path + ": not a regular file");
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "dir\name", without a doubled separator after a root such as "C:\".
std::string JoinHost(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (IsSeparator(dir.back())) return dir + name;
  return dir + "\\" + name;
}

// The directory of a host path: "C:\X" of "C:\X\F", "C:\" of "C:\F",
// "." of "F".
std::string HostDirectoryOf(const std::string& host) {
  const size_t slash = host.find_last_of("\\/");
  if (slash == std::string::npos) {
    if (host.size() >= 2 && host[1] == ':') return host.substr(0, 2);
    return ".";
  }
  if (slash == 0 || (slash == 2 && host[1] == ':')) {
    return host.substr(0, slash + 1);
  }
  return host.substr(0, slash);
}

int64_t UnixNanosOf(const FILETIME& time) {
  const int64_t ticks = static_cast<int64_t>(
      (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
  return (ticks - kFileTimeUnixEpoch) * 100;
}

// Writes all of data to the handle; at_end puts every piece at the file's
// end as it is then, in one step, as O_APPEND does on POSIX.
DWORD WriteAll(HANDLE handle, std::string_view data, bool at_end) {
  while (!data.empty()) {
    const DWORD n =
        static_cast<DWORD>(std::min<size_t>(data.size(), kMaxTransfer));
    DWORD wrote = 0;
    OVERLAPPED end = {};
    end.Offset = 0xFFFFFFFF;
    end.OffsetHigh = 0xFFFFFFFF;
    if (!::WriteFile(handle, data.data(), n, &wrote, at_end ? &end : nullptr)) {
      return ::GetLastError();
    }
    if (wrote == 0) return ERROR_WRITE_FAULT;
    data.remove_prefix(wrote);
  }
  return ERROR_SUCCESS;
}

// Reads up to n bytes at offset, fewer only at the end of the file; the
// position of the handle is no concern of its callers.
Status ReadAtHandle(HANDLE handle, const std::string& path, int64_t offset,
                    size_t n, std::string* result) {
  result->resize(n);
  size_t got = 0;
  while (got < n) {
    const int64_t at = offset + static_cast<int64_t>(got);
    OVERLAPPED where = {};
    where.Offset = static_cast<DWORD>(static_cast<uint64_t>(at));
    where.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(at) >> 32);
    DWORD read = 0;
    const DWORD want =
        static_cast<DWORD>(std::min<size_t>(n - got, kMaxTransfer));
    if (!::ReadFile(handle, result->data() + got, want, &read, &where)) {
      const DWORD err = ::GetLastError();
      if (err == ERROR_HANDLE_EOF) break;
      result->clear();
      return Win32Status("cannot read", path, err, false);
    }
    if (read == 0) break;
    got += read;
  }
  result->resize(got);
  return Status::OK();
}

// The identity of an open file: its volume and its number there.
struct FileIdentity {
  DWORD volume = 0;
  uint64_t index = 0;
  bool known = false;
  bool operator==(const FileIdentity& other) const {
    return known && other.known && volume == other.volume &&
           index == other.index;
  }
};

FileIdentity IdentityOf(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION facts;
  if (::GetFileInformationByHandle(handle, &facts)) {
    identity.volume = facts.dwVolumeSerialNumber;
    identity.index = (static_cast<uint64_t>(facts.nFileIndexHigh) << 32) |
                     facts.nFileIndexLow;
    identity.known = true;
  }
  return identity;
}

// The identity of the file at a host path now, without opening its data
// (so that no share mode stands in the way).
FileIdentity IdentityAt(const std::wstring& host) {
  HANDLE handle =
      ::CreateFileW(host.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return FileIdentity();
  const FileIdentity identity = IdentityOf(handle);
  ::CloseHandle(handle);
  return identity;
}

class Win32SequentialFile : public SequentialFile {
 public:
  Win32SequentialFile(HANDLE handle, std::string path, std::string host)
      : handle_(handle),
        path_(std::move(path)),
        host_(Widen(host)),
        identity_(IdentityOf(handle)) {}
  ~Win32SequentialFile() override {
    ReleaseHeld();
    ::CloseHandle(handle_);
  }

  Status Read(size_t n, std::string* result) override {
    Status s = ReadAtHandle(handle_, path_, position_, n, result);
    if (s.ok()) position_ += static_cast<int64_t>(result->size());
    return s;
  }

  Status Size(int64_t* size) override {
    LARGE_INTEGER value;
    if (!::GetFileSizeEx(handle_, &value)) {
      return Win32Status("cannot get the size of", path_, ::GetLastError(),
                         false);
    }
    *size = value.QuadPart;
    return Status::OK();
  }

  Status ReadAt(int64_t offset, size_t n, std::string* result) override {
    return ReadAtHandle(handle_, path_, offset, n, result);
  }

  OtherHandles CheckOtherHandles() override {
    const OtherHandles others = CheckOtherHandlesUntilClosed();
    ReleaseHeld();
    return others;
  }

  OtherHandles CheckOtherHandlesUntilClosed() override {
    // Share modes answer it: a second handle on this file that lets others
    // read it but not write it or take it away is refused while anyone has
    // it open for writing or deleting (or keeps others from reading it).
    // This handle only reads, so it does not count; nor does a reader
    // elsewhere, which adds nothing to the file. The second handle is kept
    // until ReleaseHeld() or the close: a writer that comes in between is
    // refused (POSIX makes it wait), so that nothing is added after the
    // answer.
    ReleaseHeld();
    // By the name it was opened by, while that is still this file.
    HANDLE held =
        ::CreateFileW(host_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held != INVALID_HANDLE_VALUE) {
      if (IdentityOf(held) == identity_) {
        held_ = held;
        return OtherHandles::kNone;
      }
      ::CloseHandle(held);
    } else if (::GetLastError() == ERROR_SHARING_VIOLATION &&
               IdentityAt(host_) == identity_) {
      return OtherHandles::kSome;
    }
    // The name went to another file (the list was replaced): the file
    // itself is asked through this handle.
    held = ::ReOpenFile(handle_, GENERIC_READ, FILE_SHARE_READ, 0);
    if (held != INVALID_HANDLE_VALUE) {
      held_ = held;
      return OtherHandles::kNone;
    }
    if (::GetLastError() == ERROR_SHARING_VIOLATION) return OtherHandles::kSome;
    // Erased, or the host cannot reopen it: the caller judges by other
    // means.
    return OtherHandles::kUnknown;
  }

  void ReleaseHeld() override {
    if (held_ != INVALID_HANDLE_VALUE) ::CloseHandle(held_);
    held_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
  std::string path_;
  std::wstring host_;  // the name it was opened by
  FileIdentity identity_;
  int64_t position_ = 0;  // where Read() goes on
  HANDLE held_ = INVALID_HANDLE_VALUE;
};

class Win32WritableFile : public WritableFile {
 public:
  // *written (when given) counts the bytes written; at_end appends every
  // write at the file's end.
  Win32WritableFile(HANDLE handle, std::string path,
                    std::shared_ptr<int64_t> written, bool at_end)
      : handle_(handle),
        path_(std::move(path)),
        written_(std::move(written)),
        at_end_(at_end) {
    buffer_.reserve(kBufferSize);
  }
  ~Win32WritableFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
  }

  Status Append(std::string_view data) override {
    if (data.size() >= kBufferSize) {
      Status s = Flush();
      if (!s.ok()) return s;
      return WriteOut(data);
    }
    buffer_.append(data);
    if (buffer_.size() >= kBufferSize) return Flush();
    return Status::OK();
  }

  Status Sync() override {
    Status s = Flush();
    if (!s.ok()) return s;
    if (!::FlushFileBuffers(handle_)) {
      return Win32Status("cannot flush to disk", path_, ::GetLastError(), true);
    }
    return Status::OK();
  }

  Status Close() override {
    Status s = Flush();
    if (handle_ != INVALID_HANDLE_VALUE && !::CloseHandle(handle_) && s.ok()) {
      s = Win32Status("cannot close", path_, ::GetLastError(), true);
    }
    handle_ = INVALID_HANDLE_VALUE;
    return s;
  }

 private:
  static constexpr size_t kBufferSize = 64 * 1024;

  Status Flush() {
    if (buffer_.empty()) return Status::OK();
    Status s = WriteOut(buffer_);
    buffer_.clear();
    return s;
  }

  Status WriteOut(std::string_view data) {
    if (handle_ == INVALID_HANDLE_VALUE) {
      return Status::Error(kDosInvalidHandle,
                           "cannot write " + path_ + ": the file is closed");
    }
    const DWORD err = WriteAll(handle_, data, at_end_);
    if (written_ != nullptr) *written_ += static_cast<int64_t>(data.size());
    if (err != ERROR_SUCCESS)
      return Win32Status("cannot write", path_, err, true);
    return Status::OK();
  }

  HANDLE handle_;
  std::string path_;
  std::shared_ptr<int64_t> written_;
  bool at_end_;
  std::string buffer_;
};

class Win32FileLock : public FileLock {
 public:
  explicit Win32FileLock(HANDLE handle) : handle_(handle) {}
  ~Win32FileLock() override {
    OVERLAPPED where = {};
    where.Offset = kLockOffsetLow;
    where.OffsetHigh = kLockOffsetHigh;
    ::UnlockFileEx(handle_, 0, 1, 0, &where);
    ::CloseHandle(handle_);
  }

 private:
  HANDLE handle_;
};

class Win32Env : public HostEnvBase {
 public:
  explicit Win32Env(const HostEnvSettings& settings) : HostEnvBase(settings) {}
  ~Win32Env() override { FlushConsole(); }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    HANDLE handle = INVALID_HANDLE_VALUE;
    s = OpenRegularFile(path, host, GENERIC_READ, "cannot open", false,
                        &handle);
    if (!s.ok()) return s;
    *file = std::make_unique<Win32SequentialFile>(handle, path, host);
    return Status::OK();
  }

  Status NewWritableFile(const std::string& path,
                         std::unique_ptr<WritableFile>* file) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    // What is at the name goes first: a stale file, a hard link to a file
    // elsewhere, a symbolic link (not what it points to). Then the file is
    // made anew (CREATE_NEW), so that nothing planted at the name in between
    // receives a byte. A directory or a device at the name is refused.
    std::wstring wide = Widen(host);
    const DWORD attributes = ::GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !link) {
        return Status::Error(kDosAccessDenied,
                             "cannot create " + path + ": a directory");
      }
      // The new file keeps the spelling of the one it replaces.
      if (KeepSpelling(&host)) wide = Widen(host);
      const BOOL removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                               ? ::RemoveDirectoryW(wide.c_str())
                               : ::DeleteFileW(wide.c_str());
      if (!removed && ::GetLastError() != ERROR_FILE_NOT_FOUND) {
        return Win32Status("cannot create", path, ::GetLastError(), true);
      }
    }
    HANDLE handle = INVALID_HANDLE_VALUE;
    s = CreateNewFile(path, wide, &handle);
    if (!s.ok()) return s;
    created_[path] = host;
    *file = std::make_unique<Win32WritableFile>(handle, path, bytes_written_,
                                                false);
    return Status::OK();
  }

  Status NewAppendableFile(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    HANDLE handle = INVALID_HANDLE_VALUE;
    s = OpenRegularFile(path, host, GENERIC_READ | GENERIC_WRITE,
                        "cannot open for appending", true, &handle);
    if (!s.ok()) return s;
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(handle, &size)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(handle);
      return Win32Status("cannot open for appending", path, err, true);
    }
    // Cut off the file's end-of-file mark, so that new lines follow the last
    // real line; a Ctrl-Z that text follows is part of a line and stays.
    int64_t cut = size.QuadPart;
    s = FindEndOfFileCut(
        size.QuadPart,
        [handle, &path](int64_t offset, size_t n, std::string* result) {
          return ReadAtHandle(handle, path, offset, n, result);
        },
        &cut);
    if (!s.ok()) {
      ::CloseHandle(handle);
      return s;
    }
    if (cut < size.QuadPart) {
      LARGE_INTEGER at;
      at.QuadPart = cut;
      if (!::SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) ||
          !::SetEndOfFile(handle)) {
        const DWORD err = ::GetLastError();
        ::CloseHandle(handle);
        return Win32Status("cannot open for appending", path, err, true);
      }
    }
    *file =
        std::make_unique<Win32WritableFile>(handle, path, bytes_written_, true);
    return Status::OK();
  }

  Status RemoveFile(const std::string& path) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    created_.erase(path);
    if (!::DeleteFileW(Widen(host).c_str())) {
      return Win32Status("cannot erase", path, ::GetLastError(), true);
    }
    return Status::OK();
  }

  Status RenameFile(const std::string& from, const std::string& to) override {
    std::string host_from, host_to;
    // A file this Env made is renamed by the name it was made at.
    Status s;
    auto made = created_.find(from);
    if (made != created_.end()) {
      host_from = std::move(made->second);
      created_.erase(made);
    } else {
      s = Resolve(from, &host_from);
    }
    if (s.ok()) s = Resolve(to, &host_to);
    if (!s.ok()) return s;
    // The list keeps its spelling; the rename is on disk when the call
    // returns (the new list's bytes were flushed before it).
    KeepSpelling(&host_to);
    const std::wstring wide_from = Widen(host_from);
    const std::wstring wide_to = Widen(host_to);
    if (!::MoveFileExW(wide_from.c_str(), wide_to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      const DWORD err = ::GetLastError();
      if (err != ERROR_ACCESS_DENIED ||
          !ReplaceHeldOpen(wide_from, wide_to, host_to)) {
        return Win32Status("cannot rename " + from + " to", to, err, true);
      }
    }
    created_.erase(to);
    return Status::OK();
  }

  // MoveFileExW will not replace a file that is open, even where every
  // handle on it lets others delete it: the old list is open here while it
  // is read, for the lines the board adds meanwhile. Windows 10 replaces it
  // all the same when asked for the POSIX way, by the handle of the new
  // file. Where that is not known (older systems, other file systems), the
  // old file is renamed aside first (an open file can be renamed), the new
  // one takes its name, and the old one is erased: the name is missing for
  // the moment between the two renames. False, with the target as it was,
  // when neither can be done (a handle without delete sharing, a read-only
  // list).
  static bool ReplaceHeldOpen(const std::wstring& from, const std::wstring& to,
                              const std::string& host_to) {
    const DWORD attributes = ::GetFileAttributesW(to.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) !=
            0) {
      return false;
    }
    if (RenameReplacingPosixWay(from, to)) return true;
    const std::wstring aside =
        Widen(host_to + ".~" + std::to_string(::GetCurrentProcessId()));
    if (!::MoveFileExW(to.c_str(), aside.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return false;
    }
    if (!::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
      const DWORD err = ::GetLastError();
      ::MoveFileExW(aside.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH);
      ::SetLastError(err);
      return false;
    }
    // Gone from the directory once its last handle is closed.
    ::DeleteFileW(aside.c_str());
    return true;
  }

  // FileRenameInfoEx with FILE_RENAME_FLAG_REPLACE_IF_EXISTS and
  // FILE_RENAME_FLAG_POSIX_SEMANTICS (Windows 10 1709 and later, NTFS).
  static bool RenameReplacingPosixWay(const std::wstring& from,
                                      const std::wstring& to) {
    constexpr int kFileRenameInfoEx = 22;
    constexpr DWORD kReplaceIfExists = 0x1;
    constexpr DWORD kPosixSemantics = 0x2;
    // FILE_RENAME_INFO as Windows 10 lays it out: flags in place of the
    // older ReplaceIfExists.
    struct RenameInfo {
      DWORD flags;
      HANDLE root_directory;
      DWORD name_bytes;
      WCHAR name[1];
    };
    HANDLE file =
        ::CreateFileW(from.c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    std::vector<char> buffer(sizeof(RenameInfo) + to.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<RenameInfo*>(buffer.data());
    info->flags = kReplaceIfExists | kPosixSemantics;
    info->root_directory = nullptr;
    info->name_bytes = static_cast<DWORD>(to.size() * sizeof(WCHAR));
    std::memcpy(info->name, to.data(), to.size() * sizeof(WCHAR));
    const BOOL renamed = ::SetFileInformationByHandle(
        file, static_cast<FILE_INFO_BY_HANDLE_CLASS>(kFileRenameInfoEx), info,
        static_cast<DWORD>(buffer.size()));
    if (renamed) ::FlushFileBuffers(file);
    ::CloseHandle(file);
    return renamed != 0;
  }

  Status LinkFile(const std::string& from, const std::string& to) override {
    std::string host_from, host_to;
    Status s = Resolve(from, &host_from);
    if (s.ok()) s = Resolve(to, &host_to);
    if (!s.ok()) return s;
    if (::CreateHardLinkW(Widen(host_to).c_str(), Widen(host_from).c_str(),
                          nullptr)) {
      return Status::OK();
    }
    const DWORD err = ::GetLastError();
    // FAT and some network drives have no hard links: a copy serves.
    if (err != ERROR_NOT_SUPPORTED && err != ERROR_INVALID_FUNCTION &&
        err != ERROR_NOT_SAME_DEVICE && err != ERROR_TOO_MANY_LINKS &&
        err != ERROR_INVALID_PARAMETER) {
      return Win32Status("cannot link " + from + " to", to, err, true);
    }
    return CopyContents(from, host_from, to, host_to);
  }

  Status CopyPermissions(const std::string& from,
                         const std::string& to) override {
    // A new file takes the access rights its directory hands down, as the
    // list beside it did; what is carried over by hand are the attributes a
    // sysop sets on a list (hidden, system).
    std::string host_from, host_to;
    Status s = Resolve(from, &host_from);
    if (s.ok()) s = Resolve(to, &host_to);
    if (!s.ok()) return s;
    const DWORD from_attributes =
        ::GetFileAttributesW(Widen(host_from).c_str());
    if (from_attributes == INVALID_FILE_ATTRIBUTES) {
      return Win32Status("cannot read the permissions of", from,
                         ::GetLastError(), false);
    }
    const std::wstring wide_to = Widen(host_to);
    const DWORD to_attributes = ::GetFileAttributesW(wide_to.c_str());
    if (to_attributes == INVALID_FILE_ATTRIBUTES) {
      return Win32Status("cannot set the permissions of", to, ::GetLastError(),
                         true);
    }
    constexpr DWORD kCarried = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    const DWORD wanted =
        (to_attributes & ~kCarried) | (from_attributes & kCarried);
    if (wanted != to_attributes &&
        !::SetFileAttributesW(wide_to.c_str(), wanted)) {
      return Win32Status("cannot set the permissions of", to, ::GetLastError(),
                         true);
    }
    return Status::OK();
  }

  Status SyncDirectoryOf(const std::string& path) override {
    // Nothing left to do: a rename is written through before MoveFileExW
    // returns, and Windows has no call that flushes one directory.
    std::string host;
    return Resolve(path, &host);
  }

  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    return InfoOfHost(path, Widen(host), info);
  }

  Status LockFile(const std::string& path,
                  std::unique_ptr<FileLock>* lock) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    const DWORD attributes = ::GetFileAttributesW(Widen(host).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      return Win32Status("cannot open", path, ::GetLastError(), false);
    }
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const std::wstring locked =
        directory ? LockFileOfDirectory(host) : Widen(host);
    HANDLE handle =
        ::CreateFileW(locked.c_str(), GENERIC_READ, kShareAll, nullptr,
                      directory ? OPEN_ALWAYS : OPEN_EXISTING,
                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Win32Status("cannot open", path, ::GetLastError(), false);
    }
    DWORD err = ERROR_SUCCESS;
    const bool taken = WaitForLock([handle, &err] {
      OVERLAPPED where = {};
      where.Offset = kLockOffsetLow;
      where.OffsetHigh = kLockOffsetHigh;
      if (::LockFileEx(handle,
                       LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                       1, 0, &where)) {
        return LockTry::kTaken;
      }
      err = ::GetLastError();
      return err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING
                 ? LockTry::kHeldElsewhere
                 : LockTry::kFailed;
    });
    if (!taken) {
      ::CloseHandle(handle);
      return Win32Status("cannot lock", path, err, true);
    }
    *lock = std::make_unique<Win32FileLock>(handle);
    return Status::OK();
  }

  Status ResolvePath(const std::string& path, std::string* host) override {
    return Resolve(path, host);
  }

  Status ResolveLinks(const std::string& path, std::string* target) override {
    std::string host;
    Status s = Resolve(path, &host);
    if (!s.ok()) return s;
    HANDLE handle =
        ::CreateFileW(Widen(host).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Win32Status("cannot find", path, ::GetLastError(), false);
    }
    std::wstring final_path(MAX_PATH, L'\0');
    DWORD n = ::GetFinalPathNameByHandleW(
        handle, final_path.data(), static_cast<DWORD>(final_path.size()),
        FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n >= final_path.size()) {
      final_path.resize(n + 1);
      n = ::GetFinalPathNameByHandleW(handle, final_path.data(),
                                      static_cast<DWORD>(final_path.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    const DWORD err = ::GetLastError();
    ::CloseHandle(handle);
    if (n == 0 || n >= final_path.size()) {
      return Win32Status("cannot find", path, err, false);
    }
    final_path.resize(n);
    *target = HostPathForTaly(Narrow(final_path));
    return Status::OK();
  }

  LocalTime Now() override {
    SYSTEMTIME st;
    ::GetLocalTime(&st);
    LocalTime t;
    t.year = st.wYear;
    t.month = st.wMonth;
    t.day = st.wDay;
    t.hour = st.wHour;
    t.minute = st.wMinute;
    t.second = st.wSecond;
    t.hundredths = st.wMilliseconds / 10;
    return t;
  }

  int64_t MonotonicMilliseconds() override {
    return static_cast<int64_t>(::GetTickCount64());
  }

  void SleepMilliseconds(int ms) override {
    // Nothing shown waits behind a wait.
    FlushConsole();
    ::Sleep(static_cast<DWORD>(std::max(ms, 0)));
  }

  void WriteStandardOutput(std::string_view bytes) override {
    WriteAll(::GetStdHandle(STD_OUTPUT_HANDLE), bytes, false);
  }
  void WriteStandardError(std::string_view bytes) override {
    WriteAll(::GetStdHandle(STD_ERROR_HANDLE), bytes, false);
  }

  int ReadKey() override {
    FlushConsole();
    HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return -1;
    // From the console: one key, without echo and without waiting for
    // Enter. From anything else: one byte, -1 at its end.
    DWORD saved = 0;
    const bool console = ::GetConsoleMode(input, &saved) != 0;
    if (console) {
      ::SetConsoleMode(input, saved & ~static_cast<DWORD>(ENABLE_LINE_INPUT |
                                                          ENABLE_ECHO_INPUT));
    }
    unsigned char byte = 0;
    DWORD got = 0;
    const BOOL ok = ::ReadFile(input, &byte, 1, &got, nullptr);
    if (console) ::SetConsoleMode(input, saved);
    return ok && got == 1 ? byte : -1;
  }

 private:
  // Windows locks byte ranges of files only. A directory is locked through
  // a file named after its identity (volume and file number) in the
  // machine's TALY directory under %ProgramData%, where every user may open
  // it: the board's directory gets no file of TALY's. Where the directory
  // has no identity to tell, or there is no such place, the file is
  // TALY.LCK in the directory itself.
  static std::wstring LockFileOfDirectory(const std::string& host) {
    const FileIdentity identity = IdentityAt(Widen(host));
    std::wstring data(MAX_PATH, L'\0');
    const DWORD n = ::GetEnvironmentVariableW(L"ProgramData", data.data(),
                                              static_cast<DWORD>(data.size()));
    if (identity.known && identity.index != 0 && n > 0 && n < data.size()) {
      data.resize(n);
      const std::wstring dir = data + L"\\TALY";
      if (::CreateDirectoryW(dir.c_str(), nullptr) ||
          ::GetLastError() == ERROR_ALREADY_EXISTS) {
        char name[64];
        std::snprintf(name, sizeof name, "\\board-%08lx-%016llx.lck",
                      static_cast<unsigned long>(identity.volume),
                      static_cast<unsigned long long>(identity.index));
        return dir + Widen(name);
      }
    }
    return Widen(JoinHost(host, kDirectoryLockName));
  }

  // The root that a path's components start from: the drive's mapped
  // directory or the drive itself, the current drive's root for a path
  // from "/", the current directory otherwise.
  std::string RootOf(const HostPathParts& parts) const {
    if (parts.drive != 0) {
      const std::string& mapped = drive_roots_[parts.drive - 'A'];
      if (!mapped.empty()) return mapped;
      return std::string(1, parts.drive) + ":\\";
    }
    return parts.absolute ? "\\" : current_directory_;
  }

  // Maps a DOS path to a host path: the drive's root, then the components.
  // A path from two separators ("\\server\share\x", "\\?\C:\x") is the
  // host's own and is taken as it is.
  Status Resolve(const std::string& path, std::string* host) const {
    // Windows would read such a name only up to the NUL, so that a name
    // formed from it (a temporary or backup name) could be the file itself.
    if (path.find('\0') != std::string::npos) {
      return Status::Error(kDosPathNotFound,
                           "cannot open " + path.substr(0, path.find('\0')) +
                               "...: the name holds a NUL byte");
    }
    if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
      *host = path;
      std::replace(host->begin(), host->end(), '/', '\\');
      return Status::OK();
    }
    const HostPathParts parts = SplitHostPath(path);
    std::string whole = RootOf(parts);
    for (const std::string& name : parts.components) {
      whole = JoinHost(whole, name);
    }
    *host = std::move(whole);
    return Status::OK();
  }

  // A path that GetFinalPathNameByHandleW gave, as TALY passes it on: the
  // "\\?\" prefix goes where the drive it names is the host's own, so that
  // it reads as a drive path; on a drive that TALY_DRIVE_<L> maps, the
  // prefix stays and keeps it from being mapped again.
  std::string HostPathForTaly(const std::string& final_path) const {
    const std::string prefix = "\\\\?\\";
    if (final_path.compare(0, prefix.size(), prefix) != 0) return final_path;
    const std::string rest = final_path.substr(prefix.size());
    const std::string unc = "UNC\\";
    if (rest.compare(0, unc.size(), unc) == 0) {
      return "\\\\" + rest.substr(unc.size());
    }
    if (rest.size() >= 2 && rest[1] == ':') {
      const char letter = rest[0];
      const bool upper = letter >= 'A' && letter <= 'Z';
      const bool lower = letter >= 'a' && letter <= 'z';
      if (upper || lower) {
        const int index = upper ? letter - 'A' : letter - 'a';
        if (drive_roots_[index].empty()) return rest;
      }
    }
    return final_path;
  }

  // Gives the last component of *host the spelling of the entry there, when
  // there is one; false when there is none.
  static bool KeepSpelling(std::string* host) {
    const size_t slash = host->find_last_of("\\/");
    const std::string name =
        slash == std::string::npos ? *host : host->substr(slash + 1);
    if (name.empty() || name.find_first_of("*?") != std::string::npos) {
      return false;
    }
    WIN32_FIND_DATAW found;
    HANDLE search =
        ::FindFirstFileExW(Widen(*host).c_str(), FindExInfoBasic, &found,
                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    const std::string spelling = Narrow(found.cFileName);
    if (spelling.size() != name.size()) return true;  // a short name
    host->replace(slash == std::string::npos ? 0 : slash + 1, std::string::npos,
                  spelling);
    return true;
  }

  // The facts of the entry at the host path, not following a final link.
  static Status InfoOfHost(const std::string& path, const std::wstring& wide,
                           FileInfo* info) {
    HANDLE handle = ::CreateFileW(
        wide.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      return Win32Status("cannot find", path, ::GetLastError(), false);
    }
    BY_HANDLE_FILE_INFORMATION facts;
    if (!::GetFileInformationByHandle(handle, &facts)) {
      const DWORD err = ::GetLastError();
      ::CloseHandle(handle);
      return Win32Status("cannot find", path, err, false);
    }
    bool link = false;
    if ((facts.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      FILE_ATTRIBUTE_TAG_INFO tag;
      link = ::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag,
                                            sizeof tag) &&
             (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK ||
              tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
    }
    ::CloseHandle(handle);
    *info = FileInfo();
    info->is_symlink = link;
    if (link) {
      info->target_exists =
          ::GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    info->is_directory =
        (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info->size = static_cast<int64_t>(
        (static_cast<uint64_t>(facts.nFileSizeHigh) << 32) |
        facts.nFileSizeLow);
    info->modified_ns = UnixNanosOf(facts.ftLastWriteTime);
    info->device = facts.dwVolumeSerialNumber;
    info->inode = (static_cast<uint64_t>(facts.nFileIndexHigh) << 32) |
                  facts.nFileIndexLow;
    return Status::OK();
  }

  // Opens the file at host, never a directory or a device: those would
  // block the run or never end.
  static Status OpenRegularFile(const std::string& path,
                                const std::string& host, DWORD access,
                                const std::string& operation, bool writing,
                                HANDLE* handle) {
    HANDLE opened =
        ::CreateFileW(Widen(host).c_str(), access, kShareAll, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
      return Win32Status(operation, path, ::GetLastError(), writing);
    }
    if (::GetFileType(opened) != FILE_TYPE_DISK) {
      ::CloseHandle(opened);
      return NotRegularFile(operation, path);
    }
    *handle = opened;
    return Status::OK();
  }

  // Makes a file that is not there yet; a device name (NUL, CON) that
  // opens instead is refused.
  static Status CreateNewFile(const std::string& path, const std::wstring& wide,
                              HANDLE* handle) {
    HANDLE made = ::CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
      return Win32Status("cannot create", path, ::GetLastError(), true);
    }
    if (::GetFileType(made) != FILE_TYPE_DISK) {
      ::CloseHandle(made);
      return NotRegularFile("cannot create", path);
    }
    *handle = made;
    return Status::OK();
  }

  Status CopyContents(const std::string& from, const std::string& host_from,
                      const std::string& to, const std::string& host_to) {
    HANDLE in = INVALID_HANDLE_VALUE;
    Status s = OpenRegularFile(from, host_from, GENERIC_READ, "cannot open",
                               false, &in);
    if (!s.ok()) return s;
    const std::wstring wide_to = Widen(host_to);
    HANDLE out = INVALID_HANDLE_VALUE;
    s = CreateNewFile(to, wide_to, &out);
    if (!s.ok()) {
      ::CloseHandle(in);
      return s;
    }
    std::string buffer;
    DWORD err = ERROR_SUCCESS;
    for (int64_t at = 0;; at += static_cast<int64_t>(buffer.size())) {
      s = ReadAtHandle(in, from, at, 64 * 1024, &buffer);
      if (!s.ok() || buffer.empty()) break;
      err = WriteAll(out, buffer, false);
      if (err != ERROR_SUCCESS) break;
    }
    if (s.ok() && err == ERROR_SUCCESS && !::FlushFileBuffers(out)) {
      err = ::GetLastError();
    }
    if (!::CloseHandle(out) && err == ERROR_SUCCESS) err = ::GetLastError();
    ::CloseHandle(in);
    if (!s.ok() || err != ERROR_SUCCESS) {
      ::DeleteFileW(wide_to.c_str());
      if (!s.ok()) return s;
      return Win32Status("cannot copy " + from + " to", to, err, true);
    }
    return Status::OK();
  }

  // The directory whose drive's free space counts for `path`; false when
  // there is nothing to ask.
  bool FreeSpaceDirOf(const std::string& path, std::string* dir) override {
    const HostPathParts parts = SplitHostPath(path);
    if (parts.drive != 0 &&
        !(path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))) {
      *dir = RootOf(parts);
      return true;
    }
    std::string host;
    if (!Resolve(path, &host).ok()) return false;
    *dir = HostDirectoryOf(host);
    return true;
  }

  int64_t FreeBytesOfDir(const std::string& dir) override {
    // A network share is asked with a closing separator.
    std::string asked = dir;
    if (!asked.empty() && !IsSeparator(asked.back())) asked.push_back('\\');
    ULARGE_INTEGER available;
    if (!::GetDiskFreeSpaceExW(Widen(asked).c_str(), &available, nullptr,
                               nullptr)) {
      return kMaxFreeBytes;
    }
    if (available.QuadPart > static_cast<uint64_t>(kMaxFreeBytes)) {
      return kMaxFreeBytes;
    }
    return static_cast<int64_t>(available.QuadPart);
  }

  // The host name of each file this Env made and has not yet renamed or
  // erased, by the path it was made at.
  std::map<std::string, std::string> created_;
};

// True when the handle is a console that now takes VT sequences: asked for
// where it does not yet (Windows 10 and later know them).
bool ConsoleTakesVtSequences(HANDLE handle) {
  DWORD mode = 0;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !::GetConsoleMode(handle, &mode)) {
    return false;
  }
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return true;
  return ::SetConsoleMode(handle, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) !=
         0;
}

}  // namespace

std::unique_ptr<Env> NewHostEnv() {
  HostEnvSettings settings;
  // Read as UTF-16 and converted as every name is: a directory with
  // letters beyond ASCII comes out as the same directory.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::wstring name = Widen(std::string("TALY_DRIVE_") + letter);
    std::wstring value(MAX_PATH, L'\0');
    DWORD n = ::GetEnvironmentVariableW(name.c_str(), value.data(),
                                        static_cast<DWORD>(value.size()));
    if (n >= value.size()) {
      value.resize(n);
      n = ::GetEnvironmentVariableW(name.c_str(), value.data(),
                                    static_cast<DWORD>(value.size()));
    }
    if (n > 0 && n < value.size()) {
      value.resize(n);
      settings.drive_roots[letter - 'A'] = Narrow(value);
    }
  }
  // A console that cannot take VT sequences (before Windows 10) gets plain
  // text, as a file would.
  settings.console_is_terminal =
      ConsoleTakesVtSequences(::GetStdHandle(STD_OUTPUT_HANDLE));
  DWORD mode = 0;
  settings.keyboard_is_terminal =
      ::GetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
  return NewHostEnv(settings);
}

std::unique_ptr<Env> NewHostEnv(const HostEnvSettings& settings) {
  return std::make_unique<Win32Env>(settings);
}

}  // namespace taly
