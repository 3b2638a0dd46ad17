// Invariant checks for the fuzz targets: a failed check prints what failed
// and the text it failed on, then aborts, so that libFuzzer keeps the input
// as a crash file.
#ifndef TALY_FUZZ_FUZZ_CHECK_H_
#define TALY_FUZZ_FUZZ_CHECK_H_

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace taly {

// Prints the text with its control and non-ASCII bytes as \xNN.
inline void PrintEscaped(std::string_view text) {
  std::fputc('"', stderr);
  for (unsigned char c : text) {
    if (c < 32 || c >= 127 || c == '"' || c == '\\') {
      std::fprintf(stderr, "\\x%02X", c);
    } else {
      std::fputc(c, stderr);
    }
  }
  std::fputs("\"\n", stderr);
}

[[noreturn]] inline void FailInvariant(const char* file, int line,
                                       const char* condition,
                                       std::string_view context) {
  std::fprintf(stderr, "%s:%d: invariant failed: %s\n  on: ", file, line,
               condition);
  PrintEscaped(context);
  std::abort();
}

}  // namespace taly

// Checks an invariant; `context` (a string) is printed when it fails.
#define FUZZ_CHECK(condition, context)                                  \
  do {                                                                  \
    if (!(condition)) {                                                 \
      ::taly::FailInvariant(__FILE__, __LINE__, #condition, (context)); \
    }                                                                   \
  } while (false)

#endif  // TALY_FUZZ_FUZZ_CHECK_H_
