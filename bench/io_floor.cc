// The I/O floor of a TALY run: the least work any program doing the same job
// safely must do, so that TALY's time can be set against it.
//
//   io_floor [--read FILE]... [--rewrite LIST_OF_PATHS] [--append LOG]
//            [--backup] [--write FILE BYTES]... [--write-sync FILE BYTES]...
//            [--rename-after-all] [--unsafe]
//
// In order:
//  - reads each --read file once, whole;
//  - for each list named (one host path a line) in the --rewrite file: reads
//    it once, writes what it read to a new file beside it, flushes that file
//    (fsync) and renames it over the list;
//  - flushes (fsync) each directory that holds a replaced list, once per
//    directory however many of its lists were replaced, so that the renames
//    are on disk;
//  - appends a marker line to the --append file and flushes it.
// What a given run must write besides, for the floor of that run:
//  - --backup: each list's previous content is kept under the name with the
//    extension OLD (a hard link made before the rename), as a maintenance
//    pass without /o keeps it;
//  - --write FILE BYTES: BYTES bytes written to FILE, as the console text
//    of a run goes to a file; --write-sync also flushes it, as the activity
//    log of a run with /f is;
//  - --rename-after-all: every new list is written and flushed before the
//    first is renamed over its list, and the --write-sync files are written
//    in between, as a run with the activity log must: a download's line is
//    on disk before its list's new count is, and the count is learnt by
//    reading the list, once. The new copies then take fresh pages while the
//    old lists still hold theirs.
// A list replacement that never leaves a list absent or half written needs
// all of this; the content written is the content read, as the cost of
// changing a few counters in memory is not I/O.
//
// --unsafe leaves out the renames and the directory flushes (the new files
// are removed afterwards); it is only there to show what safety costs.
// Prints the seconds taken inside the process; bench/run.sh times the whole
// process (start-up included) from outside.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr size_t kChunk = 64 * 1024;

void Fail(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

void Usage() {
  std::fprintf(
      stderr,
      "usage: io_floor [--read FILE]... [--rewrite LIST_OF_PATHS] "
      "[--append LOG] [--backup] [--write FILE BYTES]... "
      "[--write-sync FILE BYTES]... [--rename-after-all] [--unsafe]\n");
  std::exit(2);
}

// The list's name with the extension OLD: FILES.BBS -> FILES.OLD.
std::string BackupOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const size_t stem =
      dot == std::string::npos || (slash != std::string::npos && dot < slash)
          ? path.size()
          : dot;
  return path.substr(0, stem) + ".OLD";
}

// Writes `bytes` bytes to a new file at `path` in pieces; flushes it when
// asked.
void WriteBytes(const std::string& path, long long bytes, bool sync) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) Fail(path);
  const std::string piece(kChunk, 'x');
  while (bytes > 0) {
    const size_t n = bytes < static_cast<long long>(kChunk)
                         ? static_cast<size_t>(bytes)
                         : kChunk;
    if (::write(fd, piece.data(), n) != static_cast<ssize_t>(n)) Fail(path);
    bytes -= static_cast<long long>(n);
  }
  if (sync && ::fsync(fd) != 0) Fail(path);
  ::close(fd);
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

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void SyncDirectory(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0 || ::fsync(fd) != 0) Fail(dir);
  ::close(fd);
}

// Appends a marker line, as TALY leaves at the end of the log, and flushes.
void AppendMarker(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
  if (fd < 0) Fail(path);
  static const char kLine[] = "+ 15 Dec 23:59:59 TALY Begin Vers. 1.037\r\n";
  const ssize_t size = sizeof kLine - 1;
  if (::write(fd, kLine, size) != size || ::fsync(fd) != 0) Fail(path);
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> reads;
  std::vector<std::string> rewrites;
  std::string append;
  bool safe = true;
  bool backup = false;
  bool rename_after_all = false;
  struct Output {
    std::string path;
    long long bytes;
    bool sync;
  };
  std::vector<Output> outputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--unsafe") {
      safe = false;
      continue;
    }
    if (arg == "--backup") {
      backup = true;
      continue;
    }
    if (arg == "--rename-after-all") {
      rename_after_all = true;
      continue;
    }
    if (i + 1 >= argc) Usage();
    const std::string value = argv[++i];
    if (arg == "--write" || arg == "--write-sync") {
      if (i + 1 >= argc) Usage();
      outputs.push_back({value, std::atoll(argv[++i]), arg == "--write-sync"});
    } else if (arg == "--read") {
      reads.push_back(value);
    } else if (arg == "--rewrite") {
      std::ifstream list(value);
      if (!list) Fail(value);
      for (std::string path; std::getline(list, path);) {
        if (!path.empty()) rewrites.push_back(path);
      }
    } else if (arg == "--append") {
      append = value;
    } else {
      Usage();
    }
  }

  const auto start = std::chrono::steady_clock::now();
  for (const std::string& path : reads) Pass(path, "");
  std::set<std::string> directories;
  auto install = [&](const std::string& path) {
    const std::string copy = path + ".floor";
    if (backup) {
      const std::string old = BackupOf(path);
      ::unlink(old.c_str());
      if (::link(path.c_str(), old.c_str()) != 0) Fail(old);
    }
    if (::rename(copy.c_str(), path.c_str()) != 0) Fail(path);
    directories.insert(DirectoryOf(path));
  };
  for (const std::string& path : rewrites) {
    Pass(path, path + ".floor");
    if (safe && !rename_after_all) install(path);
  }
  if (rename_after_all) {
    for (const Output& output : outputs) {
      if (output.sync) WriteBytes(output.path, output.bytes, true);
    }
    if (safe) {
      for (const std::string& path : rewrites) install(path);
    }
  }
  for (const std::string& dir : directories) SyncDirectory(dir);
  for (const Output& output : outputs) {
    if (!rename_after_all || !output.sync) {
      WriteBytes(output.path, output.bytes, output.sync);
    }
  }
  if (!append.empty()) AppendMarker(append);
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;

  if (!safe) {
    for (const std::string& path : rewrites) {
      ::unlink((path + ".floor").c_str());
    }
  }
  std::printf("%.6f\n", took.count());
  return 0;
}
