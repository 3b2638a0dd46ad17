// Runs the built taly binary for end-to-end tests: in a given directory,
// with a given environment, the clock fixed by libfaketime, standard input
// from a text (closed at its end) and standard output and error to files kept
// outside that directory.
#ifndef TALY_TESTS_SUPPORT_RUN_BINARY_H_
#define TALY_TESTS_SUPPORT_RUN_BINARY_H_

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace taly {

struct BinaryResult {
  int exit_status = -1;  // -1: did not exit normally
  std::string out;       // standard output
  std::string err;       // standard error
};

struct BinaryRun {
  std::string directory;                   // the current directory
  std::vector<std::string> args;           // without the program name
  std::map<std::string, std::string> env;  // added to a clean environment
  std::string fixed_time = "2026-12-15 04:42:13";  // empty: the real clock
  std::string input;                               // standard input
  // Run as this user and group (only root can ask); none: as this process.
  std::optional<uid_t> uid;
  gid_t gid = 0;
  // A limit on the size of the files the run writes (a write past it fails
  // with EFBIG, as on a full disk); none: no limit.
  std::optional<uint64_t> file_size_limit;
};

// The path of the taly binary under test.
std::string TalyBinaryPath();
// The path of libfaketime, which fixes the clock of a run ("" when it was
// not found).
std::string FaketimeLibraryPath();

BinaryResult RunBinary(const BinaryRun& run);

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_RUN_BINARY_H_
