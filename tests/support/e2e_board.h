// A board for end-to-end tests: a fresh temporary directory whose
// subdirectory c is drive C:, and runs of the built binary in it.
#ifndef TALY_TESTS_SUPPORT_E2E_BOARD_H_
#define TALY_TESTS_SUPPORT_E2E_BOARD_H_

#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/test_env.h"

namespace taly {

class E2eBoard {
 public:
  E2eBoard() = default;
  E2eBoard(const E2eBoard&) = delete;
  E2eBoard& operator=(const E2eBoard&) = delete;

  // The board's directory.
  const std::string& path() const { return dir_.path(); }
  // The host path of a file given relative to the board's directory.
  std::string Host(const std::string& relative) const {
    return dir_.path() + "/" + relative;
  }
  TestEnv& env() { return env_; }
  void Write(const std::string& relative, const std::string& data) {
    env_.WriteHostFile(relative, data);
  }
  std::string Read(const std::string& relative) const {
    return env_.ReadHostFile(relative);
  }

  // A run of the binary at the fixed time in the subdirectory `relative`
  // ("": the board's directory itself), with drive C: at its c.
  BinaryRun RunIn(const std::string& relative,
                  std::vector<std::string> args) const;
  // A run in the board's directory, started and waited for.
  BinaryResult Run(std::vector<std::string> args) const {
    return RunBinary(RunIn("", std::move(args)));
  }

 protected:
  TempDir dir_;
  TestEnv env_{dir_.path()};
};

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_E2E_BOARD_H_
