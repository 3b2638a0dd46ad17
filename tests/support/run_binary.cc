/*
 * Locates the binary and libfaketime, then runs the binary once to completion. Each locator takes
 * a non-empty environment variable first, then a build-time macro, then a fallback. RunBinary
 * writes the input into a scratch directory and builds a fresh environment, with libfaketime
 * preloaded when a fixed time is asked for. It then forks. The child redirects its three standard
 * streams to scratch files, applies the optional file size limit and identity, changes directory
 * and execs. The parent waits, then reads both output files back before the scratch directory is
 * removed.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/test_env.h"

namespace taly {
namespace {

// Reads until end of file or an error. An fd of -1 makes the first read fail, so out is left
// unchanged.
void ReadAll(int fd, std::string* out) {
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    out->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

std::string TalyBinaryPath() {
  const char* override_path = std::getenv("TALY_TEST_BINARY");
  // An empty value counts as unset.
  if (override_path != nullptr && *override_path != '\0') return override_path;
#ifdef TALY_BINARY
  return TALY_BINARY;
#else
  return "taly";
#endif
}

std::string FaketimeLibraryPath() {
  const char* override_path = std::getenv("TALY_FAKETIME_LIBRARY");
  if (override_path != nullptr && *override_path != '\0') return override_path;
#ifdef TALY_FAKETIME_LIBRARY
  return TALY_FAKETIME_LIBRARY;
#else
  return "";
#endif
}

BinaryResult RunBinary(const BinaryRun& run) {
  // Destroyed on return, after both output files have been read, so the run's directory is left
  // with only what the binary wrote.
  TempDir scratch;  // standard input, output and error, outside the board
  std::string input_path = scratch.path() + "/stdin";
  {
    // A file gives the child the whole input followed by end of file, with no pipe for the parent
    // to feed while it waits.
    int fd = ::open(input_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
      (void)!::write(fd, run.input.data(), run.input.size());
      ::close(fd);
    }
  }
  std::string out_path = scratch.path() + "/stdout";
  std::string err_path = scratch.path() + "/stderr";

  std::vector<std::string> argv_text;
  std::vector<std::string> env_text;
  for (const auto& [key, value] : run.env)
    env_text.push_back(key + "=" + value);
  const char* path = std::getenv("PATH");
  env_text.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  env_text.push_back("TZ=UTC");
  // A sanitizer build runs under libfaketime, preloaded: pass the sanitizer
  // settings through, and let the runtime come second.
  for (const char* name : {"UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      env_text.push_back(std::string(name) + "=" + value);
    }
  }
  const char* asan = std::getenv("ASAN_OPTIONS");
  // ASAN_OPTIONS=detect_leaks=1 becomes detect_leaks=1:verify_asan_link_order=0. When it is unset
  // or empty, only verify_asan_link_order=0 is set.
  env_text.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                     (asan && *asan ? ":" : "") + "verify_asan_link_order=0");
  if (!run.fixed_time.empty()) {
    // libfaketime preloaded straight into the binary: an absolute time in
    // FAKETIME stands still. (The faketime wrapper would add a semaphore in
    // /dev/shm named by its process id, which a stale one of an earlier
    // process with the same id makes fail.)
    const std::string library = FaketimeLibraryPath();
    // With no library, the run is reported as exit 127 without starting the binary.
    if (library.empty()) {
      BinaryResult missing;
      missing.exit_status = 127;
      missing.err =
          "libfaketime not found: install it (Debian: faketime) and "
          "configure again, or set TALY_FAKETIME_LIBRARY\n";
      return missing;
    }
    // The environment is built from scratch, so this is the only LD_PRELOAD the child sees.
    env_text.push_back("LD_PRELOAD=" + library);
    env_text.push_back("FAKETIME=" + run.fixed_time);
  }
  argv_text.push_back(TalyBinaryPath());
  for (const std::string& arg : run.args) argv_text.push_back(arg);

  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open(input_path.c_str(), O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    if (run.file_size_limit.has_value()) {
      // A write past the limit fails with EFBIG instead of killing.
      ::signal(SIGXFSZ, SIG_IGN);
      // Soft and hard limits are both set, so the child cannot raise the limit again.
      struct rlimit limit = {*run.file_size_limit, *run.file_size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (run.uid.has_value()) {
      // The order matters: setgroups and setgid need privileges that setuid to another user gives
      // up.
      if (::setgroups(0, nullptr) != 0 || ::setgid(run.gid) != 0 ||
          ::setuid(*run.uid) != 0) {
        ::_exit(126);
      }
    }
    // Done after the change of user, so the directory must be reachable by that user.
    if (::chdir(run.directory.c_str()) != 0) ::_exit(126);
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    ::execvpe(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  BinaryResult result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A run ended by a signal keeps exit_status -1.
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  int fd = ::open(out_path.c_str(), O_RDONLY);
  ReadAll(fd, &result.out);
  ::close(fd);
  fd = ::open(err_path.c_str(), O_RDONLY);
  ReadAll(fd, &result.err);
  ::close(fd);
  return result;
}

}  // namespace taly
