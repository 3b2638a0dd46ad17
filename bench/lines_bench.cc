// Google Benchmark programs for the functions run once per line: the counter
// field rule, the four line transforms, the log line recognition, and what a
// batch of downloads does on each list line (which names a line begins
// with, the raise of its counter).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "counting/file_name_matcher.h"
#include "counting/log_lines.h"
#include "counting/raise_counter.h"
#include "filelist/line_transforms.h"
#include "filelist/list_line.h"
#include "run/run_options.h"

namespace taly {
namespace {

const std::string kFileLine =
    "PKZIP204.EXE (  12) PKWare's file compression utility, version 2.04g";
const std::string kPlainLine =
    "PKZIP204.EXE PKWare's file compression utility, version 2.04g";
const std::string kSpacedLine =
    "PKZIP204.EXE    (  12)   PKWare's   file   compression  utility   ";
const std::string kDownloadLine =
    "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\UTIL\\PKZIP204.EXE";
const std::string kOtherLogLine =
    "+ 15 Dec 03:58:40 MAX  Bob Jones calling (2400 baud)";
const std::string kFdLine =
    "* 02:14:22  Sent C:\\FILES\\UTIL\\PKZIP.EXE; 202574b, 45 sec";
const std::string kBinkleyLine =
    "+ 15 Dec 02:14:22 BINK Sent      C:\\FILES\\UTIL\\PKZIP.EXE";
const std::string kDbridgeLine =
    "12:00:01 Z32-S: C:\\FILES\\UTIL\\PKZIP.EXE, 202574 bytes";
const BracketPair kPair{'(', ')'};

void BM_FindCounterField(benchmark::State& state) {
  size_t open = 0;
  size_t close = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindCounterField(kFileLine, kPair, &open, &close));
  }
}
BENCHMARK(BM_FindCounterField);

void BM_RemoveCounter(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(RemoveCounter(kFileLine, 14, 19));
}
BENCHMARK(BM_RemoveCounter);

void BM_AddCounter(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(AddCounter(kPlainLine, kPair, false));
  }
}
BENCHMARK(BM_AddCounter);

// Lines pass through whole, however long: the transforms must stay linear.
void BM_AddCounterLongLine(benchmark::State& state) {
  std::string line = "LONG.ZIP";
  while (line.size() < static_cast<size_t>(state.range(0))) line += " word";
  for (auto _ : state) benchmark::DoNotOptimize(AddCounter(line, kPair, false));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddCounterLongLine)->Range(256, 1 << 18)->Complexity();

void BM_StripExtraSpaces(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(StripExtraSpaces(kSpacedLine, kPair));
  }
}
BENCHMARK(BM_StripExtraSpaces);

// As the area pass strips a list's line: in place, in a string reused from
// line to line, on a name padded to its column.
void BM_StripExtraSpacesInPlace(benchmark::State& state) {
  const std::string padded = "4PLYSH.LZH   (1756) Utility version fast door";
  std::string line;
  for (auto _ : state) {
    line = padded;
    StripExtraSpacesInPlace(&line, kPair);
    benchmark::DoNotOptimize(line.data());
  }
}
BENCHMARK(BM_StripExtraSpacesInPlace);

void BM_StripExtraSpacesLongLine(benchmark::State& state) {
  const std::string line =
      "LONG.ZIP " + std::string(static_cast<size_t>(state.range(0)), ' ') + "x";
  for (auto _ : state) benchmark::DoNotOptimize(StripExtraSpaces(line, kPair));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_StripExtraSpacesLongLine)->Range(256, 1 << 18)->Complexity();

void BM_ChangeBrackets(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ChangeBrackets(kFileLine, BracketPair{'[', ']'}));
  }
}
BENCHMARK(BM_ChangeBrackets);

void BM_ParseBbsDownloadLine(benchmark::State& state) {
  SentFile sent;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseBbsDownloadLine(kDownloadLine, &sent));
  }
}
BENCHMARK(BM_ParseBbsDownloadLine);

// Every line of the board's log goes through these tests.
void BM_BbsLogLineTests(benchmark::State& state) {
  SentFile sent;
  std::string caller;
  for (auto _ : state) {
    benchmark::DoNotOptimize(IsMarkerLine(kOtherLogLine));
    benchmark::DoNotOptimize(IsErrorLine(kOtherLogLine));
    benchmark::DoNotOptimize(ParseCallerLine(kOtherLogLine, &caller));
    benchmark::DoNotOptimize(ParseBbsDownloadLine(kOtherLogLine, &sent));
  }
}
BENCHMARK(BM_BbsLogLineTests);

void BM_ParseFdSentLine(benchmark::State& state) {
  SentFile sent;
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseFdSentLine(kFdLine, &sent));
}
BENCHMARK(BM_ParseFdSentLine);

void BM_ParseBinkleySentLine(benchmark::State& state) {
  SentFile sent;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ParseBinkleySentLine(kBinkleyLine, &sent));
  }
}
BENCHMARK(BM_ParseBinkleySentLine);

void BM_ScanDbridgeLine(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(ScanDbridgeLine(kDbridgeLine, true));
  }
}
BENCHMARK(BM_ScanDbridgeLine);

// A list line against the names of the downloads of one list in a batch
// (40 names, as in a catch-up scan of 20,000 downloads over 500 lists).
void BM_FileNameMatcher(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i)
    names.push_back("NAME" + std::to_string(i) + ".ZIP");
  names.push_back("PKZIP204.EXE");
  std::vector<std::string_view> views(names.begin(), names.end());
  const FileNameMatcher matcher(views);
  std::vector<uint32_t> matches;
  const std::string other = "ZOO.ARJ (   1) Another file";
  for (auto _ : state) {
    matches.clear();
    matcher.Match(other, &matches);
    matcher.Match(kFileLine, &matches);
    benchmark::DoNotOptimize(matches.data());
  }
}
BENCHMARK(BM_FileNameMatcher);

void BM_RaiseCountOnLine(benchmark::State& state) {
  RunOptions options;
  std::string count;
  for (auto _ : state) {
    std::string line = kFileLine;
    benchmark::DoNotOptimize(RaiseCountOnLine(options, &line, &count));
  }
}
BENCHMARK(BM_RaiseCountOnLine);

}  // namespace
}  // namespace taly

BENCHMARK_MAIN();
