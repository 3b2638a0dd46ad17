// Runs the built taly binary for end-to-end tests: in a given directory,
// with a given environment, the clock fixed by faketime, standard input from
// a text (closed at its end) and standard output to a pipe.
#ifndef TALY_TESTS_SUPPORT_RUN_BINARY_H_
#define TALY_TESTS_SUPPORT_RUN_BINARY_H_

#include <map>
#include <string>
#include <vector>

namespace taly {

struct BinaryResult {
  int exit_status = -1;  // -1: did not exit normally
  std::string out;       // standard output
  std::string err;       // standard error
};

struct BinaryRun {
  std::string directory;                      // the current directory
  std::vector<std::string> args;              // without the program name
  std::map<std::string, std::string> env;     // added to a clean environment
  std::string fixed_time = "2026-12-15 04:42:13";  // empty: the real clock
  std::string input;                          // standard input
};

// The path of the taly binary under test.
std::string TalyBinaryPath();

BinaryResult RunBinary(const BinaryRun& run);

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_RUN_BINARY_H_
