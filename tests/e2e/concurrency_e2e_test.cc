// Runs against the same board at the same moment: eight node runs that count
// their own node logs and a maintenance run, started together again and
// again, end with exactly the files that the same runs give one after
// another. No download is lost or counted twice, no list is lost or damaged,
// every node log gets exactly one marker.
//
// TALY_CONCURRENT_ROUNDS sets the number of rounds (default 3),
// TALY_CONCURRENT_SEED the seed of the node logs (printed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/counted_board.h"
#include "support/list_check.h"
#include "support/process.h"
#include "support/test_env.h"

namespace taly {
namespace {

constexpr int kNodes = 8;
constexpr int kDownloadsPerNode = 20;
constexpr int kAreas = 3;
constexpr int kFilesPerArea = 12;

std::string NodeLogName(int node) {
  return "NODE" + std::to_string(node) + ".LOG";
}

// The runs of one round: the nodes' counting runs and one maintenance run.
std::vector<std::vector<std::string>> RoundArgs(
    const std::string& maintenance) {
  std::vector<std::vector<std::string>> runs;
  for (int node = 1; node <= kNodes; ++node) {
    runs.push_back({"/u", "/f", "/l" + NodeLogName(node)});
  }
  runs.push_back({maintenance});
  return runs;
}

struct Board {
  TempDir dir;
  std::string Path(const std::string& relative) const {
    return dir.path() + "/" + relative;
  }
};

void WriteBoard(const Board& board, const CountedBoard& layout,
                const std::vector<std::string>& logs) {
  layout.WriteTo(board.dir.path());
  for (int node = 1; node <= kNodes; ++node) {
    WriteWholeFile(board.Path(NodeLogName(node)), logs[node - 1]);
  }
}

// Starts every run at the same moment and waits for all; false when one did
// not end with status 0 (its output is then in *failures).
bool RunTogether(const Board& board,
                 const std::vector<std::vector<std::string>>& runs,
                 std::string* failures) {
  StartGate gate;
  std::vector<std::unique_ptr<Process>> processes;
  for (size_t i = 0; i < runs.size(); ++i) {
    processes.push_back(std::make_unique<Process>(
        TalyLaunch(board.dir.path(), runs[i],
                   board.Path(".out" + std::to_string(i))),
        &gate));
  }
  gate.Open();
  bool all_ok = true;
  for (size_t i = 0; i < processes.size(); ++i) {
    ProcessEnd end = processes[i]->Wait();
    if (end.exit_status != 0) {
      all_ok = false;
      *failures += "run " + std::to_string(i) + " ended with status " +
                   std::to_string(end.exit_status) + " signal " +
                   std::to_string(end.signal) + ":\n" +
                   ReadWholeFile(board.Path(".out" + std::to_string(i)));
    }
  }
  return all_ok;
}

bool RunOneAfterAnother(const Board& board,
                        const std::vector<std::vector<std::string>>& runs) {
  for (size_t i = 0; i < runs.size(); ++i) {
    Process p(TalyLaunch(board.dir.path(), runs[i]));
    if (p.Wait().exit_status != 0) return false;
  }
  return true;
}

TEST(ConcurrencyE2eTest, RunsStartedTogetherGiveWhatTheyGiveOneAfterAnother) {
  const int rounds = RepeatsFromEnv("TALY_CONCURRENT_ROUNDS", 3);
  const uint64_t seed = SeedFromEnv("TALY_CONCURRENT_SEED");
  std::cout << "concurrent rounds: " << rounds << ", seed " << seed << "\n";
  std::mt19937_64 random(seed);

  int64_t runs_tried = 0;
  int64_t counts_lost = 0;
  int64_t counts_doubled = 0;
  int64_t lists_damaged = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round) + " of seed " +
                 std::to_string(seed));
    // Every other round strips blanks; the others add counters, which the
    // lists already have, so that those rewrite without a change.
    const bool strip = round % 2 == 0;
    const CountedBoard layout(kAreas, kFilesPerArea, /*extra_blanks=*/true);
    std::map<std::string, int> downloads;
    std::vector<std::string> logs;
    for (int node = 1; node <= kNodes; ++node) {
      logs.push_back(
          layout.NodeLog(node, kDownloadsPerNode, &random, &downloads));
    }
    const auto runs = RoundArgs(strip ? "/t" : "/i");

    Board together;
    Board serial;
    WriteBoard(together, layout, logs);
    WriteBoard(serial, layout, logs);
    std::string failures;
    EXPECT_TRUE(RunTogether(together, runs, &failures)) << failures;
    ASSERT_TRUE(RunOneAfterAnother(serial, runs));
    runs_tried += static_cast<int64_t>(runs.size());

    for (int a = 1; a <= kAreas; ++a) {
      const std::string list = ReadWholeFile(together.Path(layout.ListHost(a)));
      const std::string expected =
          ReadWholeFile(serial.Path(layout.ListHost(a)));
      EXPECT_EQ(list, expected) << "area " << a;
      EXPECT_FALSE(std::filesystem::exists(
          together.Path("c/FILES/A" + std::to_string(a) + "/FILES.$$$")));
      std::vector<std::string> lines;
      if (!SplitCrLfLines(list, &lines)) {
        ++lists_damaged;
        ADD_FAILURE() << "area " << a << " is not whole";
        continue;
      }
      // Each file once, its counter the number of its downloads.
      std::map<std::string, int> seen;
      for (const std::string& line : lines) {
        int count = 0;
        if (!CounterOf(line, &count)) continue;
        const std::string name = NameOf(line);
        EXPECT_EQ(++seen[name], 1) << name;
        const int want = downloads.count(name) ? downloads.at(name) : 0;
        if (count < want) counts_lost += want - count;
        if (count > want) counts_doubled += count - want;
        EXPECT_EQ(count, want) << name;
      }
      if (static_cast<int>(seen.size()) != kFilesPerArea) ++lists_damaged;
      EXPECT_EQ(static_cast<int>(seen.size()), kFilesPerArea) << "area " << a;
    }

    // Each node log: as it was, and one marker with its empty line after.
    for (int node = 1; node <= kNodes; ++node) {
      const std::string log = ReadWholeFile(together.Path(NodeLogName(node)));
      EXPECT_EQ(log.substr(0, logs[node - 1].size()), logs[node - 1]);
      EXPECT_EQ(CountOccurrences(log, "TALY Begin"), 1) << NodeLogName(node);
      EXPECT_EQ(log.size(),
                ReadWholeFile(serial.Path(NodeLogName(node))).size())
          << NodeLogName(node);
    }
    // The activity log: one header, one line for each download.
    const std::string activity = ReadWholeFile(together.Path("TALY.LOG"));
    EXPECT_EQ(CountOccurrences(activity, " Log  Created "), 1);
    EXPECT_EQ(CountOccurrences(activity, "\r\nDL:   "),
              kNodes * kDownloadsPerNode);
    for (const auto& [name, count] : downloads) {
      EXPECT_EQ(CountOccurrences(activity, " " + name + " ("), count) << name;
    }
    if (HasFailure()) break;
  }
  std::cout << "concurrent runs tried: " << runs_tried
            << ", counts lost: " << counts_lost
            << ", counts doubled: " << counts_doubled
            << ", lists damaged: " << lists_damaged << "\n";
  EXPECT_EQ(counts_lost, 0);
  EXPECT_EQ(counts_doubled, 0);
  EXPECT_EQ(lists_damaged, 0);
}

// A run in progress holds the board; an editor saves AREA.DAT meanwhile (a
// new file renamed over the old one). A run started then still waits for the
// first: what it locks is not what the save replaced.
TEST(ConcurrencyE2eTest, ARunWaitsForTheBoardAfterAreaDatWasReplaced) {
  const CountedBoard layout(1, 3, /*extra_blanks=*/true);
  Board board;
  layout.WriteTo(board.dir.path());
  const std::string list_before = ReadWholeFile(board.Path(layout.ListHost(1)));

  // The holder locks what any run locks: the board's directory and
  // AREA.DAT as it is now.
  const int dir_fd =
      ::open(board.dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int dat_fd =
      ::open(board.Path("AREA.DAT").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(dir_fd, 0);
  ASSERT_GE(dat_fd, 0);
  ASSERT_EQ(::flock(dir_fd, LOCK_EX), 0);
  ASSERT_EQ(::flock(dat_fd, LOCK_EX), 0);
  WriteWholeFile(board.Path("AREA.DAT.new"), layout.AreaDat());
  std::filesystem::rename(board.Path("AREA.DAT.new"), board.Path("AREA.DAT"));

  Process run(TalyLaunch(board.dir.path(), {"/t"}, board.Path(".out")));
  SleepMicroseconds(1500000);
  EXPECT_EQ(ReadWholeFile(board.Path(layout.ListHost(1))), list_before);
  EXPECT_EQ(CountOccurrences(ReadWholeFile(board.Path(".out")), "Done"), 0);
  // After a second of waiting the run says why it does not go on, once.
  const char kWaiting[] =
      "taly: waiting for another taly run on this board to end\n";
  EXPECT_EQ(CountOccurrences(ReadWholeFile(board.Path(".out")), kWaiting), 1);

  ::close(dat_fd);
  ::close(dir_fd);
  EXPECT_EQ(run.Wait().exit_status, 0);
  EXPECT_NE(ReadWholeFile(board.Path(layout.ListHost(1))), list_before);
  EXPECT_EQ(CountOccurrences(ReadWholeFile(board.Path(".out")), "Done"), 1);
}

}  // namespace
}  // namespace taly
