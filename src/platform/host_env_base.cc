#include "platform/host_env_base.h"

namespace taly {
namespace {

constexpr size_t kConsoleBuffer = 16 * 1024;
// The figure kept serves while it is more than this many times what is
// needed plus the margin, and for at most this long.
constexpr int64_t kFreeSpaceSlack = 4;
constexpr int64_t kFreeSpaceMargin = 64 * 1024 * 1024;
constexpr int64_t kFreeSpaceKeptMs = 10 * 1000;
// Waiting for another run's lock: how often it is asked for, and after how
// long the wait is said.
constexpr int kLockPollMs = 50;
constexpr int kLockNoticeMs = 1000;

}  // namespace

HostEnvBase::HostEnvBase(const HostEnvSettings& settings)
    : current_directory_(settings.current_directory),
      drive_roots_(settings.drive_roots),
      stdout_is_terminal_(settings.console_is_terminal),
      stdin_is_terminal_(settings.keyboard_is_terminal) {}

void HostEnvBase::WriteConsole(std::string_view bytes) {
  if (stdout_is_terminal_) {
    WriteStandardOutput(bytes);
    return;
  }
  if (bytes.size() >= kConsoleBuffer) {
    // A piece as large as the buffer goes out as it is, after what is
    // pending, not copied.
    FlushConsole();
    WriteStandardOutput(bytes);
    return;
  }
  console_pending_.append(bytes);
  if (console_pending_.size() >= kConsoleBuffer) FlushConsole();
}

void HostEnvBase::WriteError(std::string_view line) {
  FlushConsole();
  std::string text(line);
  text.push_back('\n');
  WriteStandardError(text);
}

void HostEnvBase::FlushConsole() {
  if (console_pending_.empty()) return;
  WriteStandardOutput(console_pending_);
  console_pending_.clear();
}

int64_t HostEnvBase::FreeDiskBytesFor(const std::string& path, int64_t needed) {
  std::string dir;
  if (!FreeSpaceDirOf(path, &dir)) return kMaxFreeBytes;
  const int64_t now = MonotonicMilliseconds();
  auto known = free_space_.find(dir);
  if (known != free_space_.end() &&
      now - known->second.asked_ms < kFreeSpaceKeptMs) {
    const int64_t written = *bytes_written_ - known->second.written;
    const int64_t left = known->second.free - written;
    if (needed >= 0 && left / kFreeSpaceSlack > needed + kFreeSpaceMargin) {
      return left;
    }
  }
  const int64_t free = FreeBytesOfDir(dir);
  free_space_[dir] = KnownFreeSpace{free, *bytes_written_, now};
  return free;
}

int64_t HostEnvBase::FreeDiskBytes(const std::string& path) {
  std::string dir;
  if (!FreeSpaceDirOf(path, &dir)) return kMaxFreeBytes;
  return FreeBytesOfDir(dir);
}

bool HostEnvBase::WaitForLock(const std::function<LockTry()>& try_lock) {
  FlushConsole();
  int waited_ms = 0;
  bool said = false;
  while (true) {
    switch (try_lock()) {
      case LockTry::kTaken:
        return true;
      case LockTry::kFailed:
        return false;
      case LockTry::kHeldElsewhere:
        break;
    }
    if (waited_ms >= kLockNoticeMs && !said) {
      WriteError("taly: waiting for another taly run on this board to end");
      said = true;
    }
    SleepMilliseconds(kLockPollMs);
    waited_ms += kLockPollMs;
  }
}

}  // namespace taly
