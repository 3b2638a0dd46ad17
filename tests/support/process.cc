/*
 * Runs child processes for tests without waiting for them to finish, optionally holding them all
 * back until a StartGate opens. The gate is a pipe. Each child blocks reading its read end until
 * every copy of the write end is closed. Open() closes the parent's copy, and each child closes
 * its inherited copy right after the fork. Process forks and redirects the child's standard
 * streams before execve. It caches the outcome so Wait() reaps only once, and its destructor kills
 * and reaps a child that was never waited for.
 */
#include "support/process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "support/run_binary.h"

namespace taly {

StartGate::StartGate() {
  // If the pipe cannot be made, both ends stay -1, so a Process given this gate starts at once.
  // O_CLOEXEC closes both ends in the child at execve, so the launched program never holds them.
  if (::pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
}

StartGate::~StartGate() {
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void StartGate::Open() {
  // Once no write end is open, each blocked read() in the children returns 0 and they go on.
  // Setting -1 makes a second Open() and the destructor skip this end.
  if (fds_[1] >= 0) ::close(fds_[1]);
  fds_[1] = -1;
}

Process::Process(const ProcessLaunch& launch, const StartGate* gate) {
  std::vector<std::string> env_text;
  for (const auto& [key, value] : launch.env)
    env_text.push_back(key + "=" + value);
  const char* path = std::getenv("PATH");
  // Built fresh: only the launch's variables, PATH (or /usr/bin:/bin when unset), TZ and the
  // sanitizer settings reach the child.
  env_text.push_back(std::string("PATH=") + (path ? path : "/usr/bin:/bin"));
  env_text.push_back("TZ=UTC");
  // A sanitizer build keeps its settings.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) {
      env_text.push_back(std::string(name) + "=" + value);
    }
  }
  // Copied so that data() gives the non-const char* execve wants. The pointer vectors below stay
  // valid because neither string vector changes size after this.
  std::vector<std::string> argv_text = launch.argv;
  // Everything the child needs is prepared before the fork.
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  // Read before the fork so that the child only uses plain ints.
  const int gate_fd = gate != nullptr ? gate->read_fd() : -1;
  const int gate_write_fd = gate != nullptr ? gate->write_fd() : -1;

  pid_ = ::fork();
  // The parent returns here, and so does a failed fork: pid_ is then -1 and started() is false.
  if (pid_ != 0) return;
  // The child: only async-signal-safe calls from here on. Its copy of the
  // gate's writing end goes first, or the gate would never open for it.
  if (gate_write_fd >= 0) ::close(gate_write_fd);
  // Setup failures exit with 126 and a failed execve with 127.
  if (::chdir(launch.directory.c_str()) != 0) ::_exit(126);
  int in = ::open("/dev/null", O_RDONLY);
  int out =
      ::open(launch.output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) ::_exit(126);
  ::dup2(in, 0);
  ::dup2(out, 1);
  ::dup2(out, 2);
  if (gate_fd >= 0) {
    char byte;
    // Blocks until end of file, retrying only on EINTR. execve does no PATH search, so argv[0]
    // must be a path.
    while (::read(gate_fd, &byte, 1) < 0 && errno == EINTR) {
    }
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

Process::~Process() {
  // Killing before Wait() keeps the destructor from blocking on a child that runs on.
  if (pid_ > 0 && !waited_) {
    Kill(SIGKILL);
    Wait();
  }
}

void Process::Kill(int signal) {
  if (pid_ > 0 && !waited_) ::kill(pid_, signal);
}

ProcessEnd Process::Wait() {
  // A waitpid error other than EINTR leaves waited_ false, so a later call tries again.
  if (pid_ <= 0 || waited_) return end_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return end_;
  }
  waited_ = true;
  if (WIFEXITED(status)) end_.exit_status = WEXITSTATUS(status);
  // A child ended by SIGKILL gives exit_status -1 and signal 9.
  if (WIFSIGNALED(status)) end_.signal = WTERMSIG(status);
  return end_;
}

ProcessLaunch TalyLaunch(const std::string& directory,
                         const std::vector<std::string>& args,
                         const std::string& output_path) {
  ProcessLaunch launch;
  launch.directory = directory;
  launch.argv.push_back(TalyBinaryPath());
  for (const std::string& arg : args) launch.argv.push_back(arg);
  launch.env["TALY_DRIVE_C"] = directory + "/c";
  launch.output_path = output_path;
  return launch;
}

void SleepMicroseconds(int64_t microseconds) {
  struct timespec ts;
  ts.tv_sec = static_cast<time_t>(microseconds / 1000000);
  // For 1500000 microseconds: 1 s and 500000000 ns. nanosleep writes the remaining time back into
  // ts, so an interrupted sleep resumes for what is left.
  ts.tv_nsec = static_cast<long>(microseconds % 1000000) * 1000;
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace taly
