// The I/O floor of a TALY run: the least work any program doing the same job
// must do. Reads each --read file once, and for each list named in the
// --rewrite file reads it once, writes it to a new file beside it and flushes
// that file to disk (fsync). The new files are removed after the clock
// stops. Prints the seconds taken.
//
//   io_floor [--read FILE]... [--rewrite LIST_OF_PATHS]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 64 * 1024;

void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

// Reads the file whole; with `copy`, writes what it reads to copy and
// flushes it.
void Pass(const std::string& path, const std::string& copy) {
  const int in = ::open(path.c_str(), O_RDONLY);
  if (in < 0) Fail(path);
  int out = -1;
  if (!copy.empty()) {
    out = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) Fail(copy);
  }
  std::vector<char> buffer(kChunk);
  while (true) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0) Fail(path);
    if (got == 0) break;
    if (out >= 0 &&
        ::write(out, buffer.data(), static_cast<size_t>(got)) != got) {
      Fail(copy);
    }
  }
  ::close(in);
  if (out >= 0) {
    if (::fsync(out) != 0) Fail(copy);
    ::close(out);
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> reads;
  std::vector<std::string> rewrites;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--read") {
      reads.push_back(argv[i + 1]);
    } else if (arg == "--rewrite") {
      std::ifstream list(argv[i + 1]);
      for (std::string path; std::getline(list, path);) {
        if (!path.empty()) rewrites.push_back(path);
      }
    } else {
      std::fprintf(stderr,
                   "usage: io_floor [--read FILE]... [--rewrite LIST]\n");
      return 2;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : reads) Pass(path, "");
  for (const std::string& path : rewrites) Pass(path, path + ".floor");
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  for (const std::string& path : rewrites) ::unlink((path + ".floor").c_str());
  std::printf("%.6f\n", took.count());
  return 0;
}
