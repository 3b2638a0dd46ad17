// The I/O floor of a TALY run: the least work any program doing the same job
// must do. Reads each --read file once, and for each list named in the
// --rewrite file reads it once, writes it to a new file beside it and flushes
// that file to disk (fsync). The new files are removed after the clock
// stops. Prints the seconds taken.
//
// With --safe, each new file then replaces its list as a safe replacement
// must: renamed over it, and the directory flushed (fsync) so that the
// rename is on disk.
//
//   io_floor [--safe] [--read FILE]... [--rewrite LIST_OF_PATHS]
#include <fcntl.h>
#include <stdio.h>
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

// Renames the copy over the list and flushes the directory.
void Replace(const std::string& path, const std::string& copy) {
  if (::rename(copy.c_str(), path.c_str()) != 0) Fail(path);
  const size_t slash = path.rfind('/');
  const std::string dir =
      slash == std::string::npos ? "." : path.substr(0, slash);
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) Fail(dir);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> reads;
  std::vector<std::string> rewrites;
  bool safe = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string arg = argv[i];
    if (arg == "--safe") {
      safe = true;
      --i;
    } else if (i + 1 >= argc) {
      std::fprintf(
          stderr,
          "usage: io_floor [--safe] [--read FILE]... [--rewrite LIST]\n");
      return 2;
    } else if (arg == "--read") {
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
  for (const std::string& path : rewrites) {
    Pass(path, path + ".floor");
    if (safe) Replace(path, path + ".floor");
  }
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  for (const std::string& path : rewrites) ::unlink((path + ".floor").c_str());
  std::printf("%.6f\n", took.count());
  return 0;
}
