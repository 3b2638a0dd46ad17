// Child processes for end-to-end tests that run the taly binary beside other
// processes: several runs at once, a run killed at a chosen moment, a run
// while another process writes to the board. Unlike RunBinary, the start does
// not wait for the end, and the real clock is used.
#ifndef TALY_TESTS_SUPPORT_PROCESS_H_
#define TALY_TESTS_SUPPORT_PROCESS_H_

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace taly {

// Holds started children back until Open(), so that they all begin at the
// same moment: each child waits for the end of a pipe before it runs.
class StartGate {
 public:
  StartGate();
  ~StartGate();
  StartGate(const StartGate&) = delete;
  StartGate& operator=(const StartGate&) = delete;

  void Open();
  int read_fd() const { return fds_[0]; }
  int write_fd() const { return fds_[1]; }

 private:
  int fds_[2] = {-1, -1};
};

struct ProcessLaunch {
  std::string directory;                   // the current directory
  std::vector<std::string> argv;           // argv[0]: the program
  std::map<std::string, std::string> env;  // added to PATH and TZ=UTC
  // Standard output and standard error go to this file; standard input is
  // empty.
  std::string output_path = "/dev/null";
};

// The outcome of a child: its exit status, or the signal that ended it.
struct ProcessEnd {
  int exit_status = -1;  // -1: it did not exit normally
  int signal = 0;        // the signal that ended it, or 0
};

class Process {
 public:
  // Starts the child at once, or when the gate opens.
  explicit Process(const ProcessLaunch& launch,
                   const StartGate* gate = nullptr);
  // A child still running is killed and waited for.
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  void Kill(int signal);
  // Waits for the child's end (once; later calls give the same answer).
  ProcessEnd Wait();

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  ProcessEnd end_;
};

// The launch of a run of the taly binary in `directory` with drive C: mapped
// to directory/c.
ProcessLaunch TalyLaunch(const std::string& directory,
                         const std::vector<std::string>& args,
                         const std::string& output_path = "/dev/null");

// Sleeps for the given number of microseconds.
void SleepMicroseconds(int64_t microseconds);

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_PROCESS_H_
