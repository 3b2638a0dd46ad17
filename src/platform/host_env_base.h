// What the Envs of real hosts (POSIX, Windows) share above their own system
// calls: the console text held for a file or a pipe and written in large
// pieces, the free space kept per drive between asks, and the wait for
// another run's lock, said on standard error once it lasts. Each host Env
// derives from HostEnvBase and supplies the calls themselves.
#ifndef TALY_PLATFORM_HOST_ENV_BASE_H_
#define TALY_PLATFORM_HOST_ENV_BASE_H_

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/env.h"

namespace taly {

class HostEnvBase : public Env {
 public:
  explicit HostEnvBase(const HostEnvSettings& settings);

  bool ConsoleIsTerminal() override { return stdout_is_terminal_; }
  bool KeyboardIsTerminal() override { return stdin_is_terminal_; }
  // A terminal shows each piece as it comes. A file or a pipe gets the text
  // in pieces of 16 KB: an area pass writes a line per list, and one write
  // per line would cost more than some lists' own.
  void WriteConsole(std::string_view bytes) override;
  // What went to standard output before the error comes before it where
  // both go to one file.
  void WriteError(std::string_view line) override;
  // The drive's figure is kept, less what this Env has written since, while
  // it stays far above what is needed: a board of hundreds of lists is not
  // asked once a list. Other programs write too, so near the need (or after
  // a while) the drive is asked again.
  int64_t FreeDiskBytesFor(const std::string& path, int64_t needed) override;
  int64_t FreeDiskBytes(const std::string& path) override;

 protected:
  // The most free space told; also told when the free space cannot be asked
  // for, so that a write that finds the disk full says so itself.
  static constexpr int64_t kMaxFreeBytes = INT64_MAX;

  // Writes all of the bytes to standard output or standard error.
  virtual void WriteStandardOutput(std::string_view bytes) = 0;
  virtual void WriteStandardError(std::string_view bytes) = 0;
  // The directory whose drive's free space counts for `path`; false when
  // there is nothing to ask (kMaxFreeBytes is told then).
  virtual bool FreeSpaceDirOf(const std::string& path, std::string* dir) = 0;
  // The free space of that directory's drive, kMaxFreeBytes when unknown.
  virtual int64_t FreeBytesOfDir(const std::string& dir) = 0;

  // Writes the console text held back. A host Env calls it before anything
  // that waits or reads a key, and in its destructor.
  void FlushConsole();

  // One try for the run lock.
  enum class LockTry { kTaken, kHeldElsewhere, kFailed };
  // Tries until the lock is taken (true) or a try fails (false). Another
  // run holding it is asked again every 50 ms; after a second of that the
  // wait is said once on standard error, so that a run that seems to hang
  // tells why.
  bool WaitForLock(const std::function<LockTry()>& try_lock);

  const std::string current_directory_;
  const std::array<std::string, 26> drive_roots_;
  // Bytes written through every WritableFile this Env made.
  const std::shared_ptr<int64_t> bytes_written_ = std::make_shared<int64_t>(0);

 private:
  // A drive's free space when last asked, and how much this Env had
  // written then.
  struct KnownFreeSpace {
    int64_t free = 0;
    int64_t written = 0;
    int64_t asked_ms = 0;
  };

  const bool stdout_is_terminal_;
  const bool stdin_is_terminal_;
  std::map<std::string, KnownFreeSpace> free_space_;
  // Console text not yet written (standard output is no terminal).
  std::string console_pending_;
};

}  // namespace taly

#endif  // TALY_PLATFORM_HOST_ENV_BASE_H_
