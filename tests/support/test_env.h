// An Env for tests: real files under a temporary board directory, a fixed
// clock, a captured console, any free space, and failures on demand.
#ifndef TALY_TESTS_SUPPORT_TEST_ENV_H_
#define TALY_TESTS_SUPPORT_TEST_ENV_H_

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/env.h"

namespace taly {

// The operations a test can make fail.
enum class EnvOp {
  kOpenRead,    // NewSequentialFile
  kCreate,      // NewWritableFile
  kOpenAppend,  // NewAppendableFile
  kRead,        // SequentialFile::Read
  kWrite,       // WritableFile::Append
  kSync,        // WritableFile::Sync
  kClose,       // WritableFile::Close
  kRemove,
  kRename,  // matched against the source path
  kLink,    // matched against the target path
  kCopyPermissions,
  kSyncDirectory,
  kGetFileInfo,
};

// A fresh temporary directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class TestEnv : public EnvWrapper {
 public:
  // Relative paths start at `directory`; drive letters map to
  // directory/<letter> (e.g. C: to directory/c) unless set otherwise.
  explicit TestEnv(const std::string& directory);
  ~TestEnv() override;

  // The n-th (from 1) operation of kind op whose path contains
  // path_part fails with the DOS error given.
  void FailOn(EnvOp op, const std::string& path_part, int nth = 1,
              int dos_error = 5);
  // Every operation after the first `count` operations of any kind fails
  // (count < 0: none fails). Used to fail each operation in turn.
  void FailAfter(int64_t count) { fail_after_ = count; }
  // Operations counted since construction.
  int64_t operation_count() const { return operations_; }
  void ClearFailures();

  // Called for every checked operation, after it is counted and before a
  // failure is decided, so that a test can act between two steps (append to
  // a file, say). Operations the hook itself makes do not call it again.
  using OperationHook = std::function<void(EnvOp op, const std::string& path)>;
  void set_operation_hook(OperationHook hook) { hook_ = std::move(hook); }

  // The failures injected so far, in order.
  struct InjectedFailure {
    EnvOp op;
    std::string path;
  };
  const std::vector<InjectedFailure>& injected_failures() const {
    return injected_;
  }

  void set_free_bytes(std::optional<int64_t> bytes) { free_bytes_ = bytes; }
  void set_now(const LocalTime& now) { now_ = now; }
  // The monotonic clock stands still at this reading until set again.
  void set_monotonic_ms(int64_t ms) { monotonic_ms_ = ms; }
  void queue_keys(const std::string& keys);
  void set_terminal(bool terminal) { terminal_ = terminal; }
  // Standard input a terminal (the default) or not.
  void set_keyboard_terminal(bool terminal) { keyboard_terminal_ = terminal; }

  const std::string& console() const { return console_; }
  const std::string& errors() const { return errors_; }
  void clear_console() { console_.clear(); }
  const std::vector<int>& sleeps() const { return sleeps_; }

  // Host file helpers for fixtures: paths relative to the directory.
  std::string HostPath(const std::string& relative) const;
  void WriteHostFile(const std::string& relative, const std::string& data);
  std::string ReadHostFile(const std::string& relative) const;
  bool HostFileExists(const std::string& relative) const;

  // The host Env's short ways are taken where set (a list kept alone to its
  // handle, names made as spelt without a lookup, an opening on a lookup's
  // facts). Off by default: each operation then goes the usual way, where
  // every step can be failed.
  void set_short_ways(bool on) { short_ways_ = on; }
  bool short_ways() const { return short_ways_; }
  // Files being written tell the host file's GatherSize(), so that their
  // writers gather runs of lines as they do on the host. Off by default:
  // each piece is then appended as it comes, where each can be failed.
  void set_gathered_writes(bool on) { gathered_writes_ = on; }
  bool gathered_writes() const { return gathered_writes_; }

  // Env overrides.
  void NewWritableFileAsSpelt(const std::string& path,
                              std::unique_ptr<WritableFile>* file,
                              bool* made) override;
  void LinkFileAsSpelt(const std::string& from, const std::string& to,
                       bool* made) override;
  void RemoveFileAsSpelt(const std::string& path, bool* removed) override;
  Status OpenLookedUp(const std::string& path, const std::string& host,
                      const FileInfo& looked_up, FileInfo* info,
                      std::unique_ptr<SequentialFile>* file) override;
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override;
  Status NewWritableFile(const std::string& path,
                         std::unique_ptr<WritableFile>* file) override;
  Status NewAppendableFile(const std::string& path,
                           std::unique_ptr<WritableFile>* file) override;
  Status RemoveFile(const std::string& path) override;
  Status RenameFile(const std::string& from, const std::string& to) override;
  Status LinkFile(const std::string& from, const std::string& to) override;
  Status CopyPermissions(const std::string& from,
                         const std::string& to) override;
  Status SyncDirectoryOf(const std::string& path) override;
  Status GetFileInfo(const std::string& path, FileInfo* info) override;
  int64_t FreeDiskBytes(const std::string& path) override;
  LocalTime Now() override { return now_; }
  int64_t MonotonicMilliseconds() override { return monotonic_ms_; }
  void SleepMilliseconds(int ms) override { sleeps_.push_back(ms); }
  bool ConsoleIsTerminal() override { return terminal_; }
  bool KeyboardIsTerminal() override { return keyboard_terminal_; }
  void WriteConsole(std::string_view bytes) override { console_.append(bytes); }
  void WriteError(std::string_view line) override {
    errors_.append(line);
    errors_.push_back('\n');
  }
  int ReadKey() override;

  // Checks one operation; a non-OK result is the injected failure.
  Status Check(EnvOp op, const std::string& path);

 private:
  struct Failure {
    EnvOp op;
    std::string path_part;
    int remaining;
    int dos_error;
  };

  std::unique_ptr<Env> host_;
  std::string directory_;
  std::vector<Failure> failures_;
  std::vector<InjectedFailure> injected_;
  OperationHook hook_;
  bool in_hook_ = false;
  int64_t fail_after_ = -1;
  int64_t operations_ = 0;
  std::optional<int64_t> free_bytes_;
  LocalTime now_;
  int64_t monotonic_ms_ = 0;
  std::deque<int> keys_;
  bool terminal_ = false;
  bool short_ways_ = false;
  bool gathered_writes_ = false;
  bool keyboard_terminal_ = true;
  std::string console_;
  std::string errors_;
  std::vector<int> sleeps_;
};

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_TEST_ENV_H_
