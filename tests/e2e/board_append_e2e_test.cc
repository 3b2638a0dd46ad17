// The board appends to a file list while TALY works on it: another process
// appends upload lines to a list (open by name, write one CR LF line, close,
// as the board does) in a tight loop or with pauses, while TALY strips
// blanks from the lists (/t) and counts downloads (/u) again and again. At
// the end every appended line is in the list exactly once, every download is
// counted, and no line is cut or joined.
//
// TALY_APPEND_ROUNDS sets the number of rounds (default 4: two tight, two
// paced), TALY_APPEND_SEED the seed of the pauses and downloads (printed).
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/counted_board.h"
#include "support/list_check.h"
#include "support/process.h"
#include "support/test_env.h"

namespace taly {
namespace {

// The upload line number i.
std::string UploadLine(int64_t i) {
  char line[64];
  std::snprintf(line, sizeof line, "UP%08lld.ZIP Uploaded\r\n",
                static_cast<long long>(i));
  return line;
}

// A process that appends upload lines to a list until it is stopped, each
// line by opening the list by name, writing the line in one write and
// closing it.
class Appender {
 public:
  // Pauses between lines are drawn from [0, max_pause_us]; after max_lines
  // lines it waits to be stopped, so that a slow build's lists stay small.
  Appender(const std::string& list_path, int max_pause_us, int64_t max_lines,
           uint64_t seed) {
    if (::pipe(stop_) != 0 || ::pipe(report_) != 0) return;
    pid_ = ::fork();
    if (pid_ != 0) {
      ::close(stop_[0]);
      ::close(report_[1]);
      return;
    }
    ::close(stop_[1]);
    ::close(report_[0]);
    ::fcntl(stop_[0], F_SETFL, O_NONBLOCK);
    std::mt19937_64 random(seed);
    std::uniform_int_distribution<int> pause_of(0, max_pause_us);
    int64_t written = 0;
    char byte;
    // The parent's end of the stop pipe closes: end of input.
    while (::read(stop_[0], &byte, 1) != 0) {
      if (written >= max_lines) {
        SleepMicroseconds(1000);
        continue;
      }
      const std::string line = UploadLine(written);
      int fd = ::open(list_path.c_str(), O_WRONLY | O_APPEND);
      if (fd < 0) ::_exit(2);
      if (::write(fd, line.data(), line.size()) !=
          static_cast<ssize_t>(line.size())) {
        ::_exit(3);
      }
      ::close(fd);
      ++written;
      const int pause = pause_of(random);
      if (pause > 0) SleepMicroseconds(pause);
    }
    (void)!::write(report_[1], &written, sizeof written);
    ::_exit(0);
  }
  ~Appender() {
    if (pid_ > 0) Stop();
  }

  // Stops the appender; the number of lines it wrote, or -1 on failure.
  int64_t Stop() {
    if (pid_ <= 0) return -1;
    ::close(stop_[1]);
    int64_t written = -1;
    if (::read(report_[0], &written, sizeof written) != sizeof written) {
      written = -1;
    }
    ::close(report_[0]);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return written;
  }

 private:
  pid_t pid_ = -1;
  int stop_[2] = {-1, -1};
  int report_[2] = {-1, -1};
};

struct AppendFigures {
  int64_t rounds = 0;
  int64_t taly_runs = 0;
  int64_t lines_appended = 0;
  int64_t lines_lost = 0;
  int64_t lines_doubled = 0;
  int64_t counts_lost = 0;
  int64_t counts_doubled = 0;
  int64_t given_up = 0;  // list changes TALY gave up on
};

TEST(BoardAppendE2eTest, LinesTheBoardAppendsWhileTalyWorksAreKept) {
  const int rounds = RepeatsFromEnv("TALY_APPEND_ROUNDS", 4);
  const uint64_t seed = SeedFromEnv("TALY_APPEND_SEED");
  std::cout << "append rounds: " << rounds << ", seed " << seed << "\n";
  std::mt19937_64 random(seed);
  constexpr int kRunsPerRound = 6;
  constexpr int kDownloadsPerLog = 15;
  constexpr int64_t kMaxLinesPerRound = 30000;

  AppendFigures figures;
  for (int round = 0; round < rounds; ++round) {
    const bool tight = round % 2 == 0;
    // Tight: no pause at all, far faster than a list is replaced. Paced: a
    // line every millisecond or two.
    const int max_pause_us = tight ? 0 : 3000;
    SCOPED_TRACE(std::string(tight ? "tight" : "paced") + " round " +
                 std::to_string(round) + " of seed " + std::to_string(seed));
    TempDir dir;
    const std::string list_path = dir.path() + "/" + CountedBoard::ListHost(1);
    CountedBoard layout(2, 200);
    layout.WriteTo(dir.path());

    std::map<std::string, int> downloads;
    std::string output;
    {
      Appender appender(list_path, max_pause_us, kMaxLinesPerRound, random());
      for (int run = 0; run < kRunsPerRound; ++run) {
        std::vector<std::string> args = {"/t"};
        if (run % 2 == 1) {
          const std::string log = "NODE" + std::to_string(run) + ".LOG";
          WriteWholeFile(
              dir.path() + "/" + log,
              layout.NodeLog(run, kDownloadsPerLog, &random, &downloads));
          args = {"/u", "/l" + log};
        }
        const std::string out = dir.path() + "/.out" + std::to_string(run);
        Process taly(TalyLaunch(dir.path(), args, out));
        ProcessEnd end = taly.Wait();
        ++figures.taly_runs;
        output += ReadWholeFile(out);
        EXPECT_EQ(end.exit_status, 0) << ReadWholeFile(out);
      }
      const int64_t appended = appender.Stop();
      ASSERT_GE(appended, 0) << "the appender failed";
      figures.lines_appended += appended;
      ++figures.rounds;

      // Every upload line once, after the list's own lines.
      const std::string list = ReadWholeFile(list_path);
      std::vector<std::string> lines;
      ASSERT_TRUE(SplitCrLfLines(list, &lines)) << "a line was cut or joined";
      std::map<std::string, int> uploads;
      std::vector<std::string> own;
      for (const std::string& line : lines) {
        if (line.rfind("UP", 0) == 0) {
          ++uploads[line + "\r\n"];
        } else {
          own.push_back(line);
        }
      }
      for (int64_t i = 0; i < appended; ++i) {
        auto it = uploads.find(UploadLine(i));
        if (it == uploads.end()) {
          ++figures.lines_lost;
          continue;
        }
        if (it->second > 1) figures.lines_doubled += it->second - 1;
        uploads.erase(it);
      }
      EXPECT_TRUE(uploads.empty()) << uploads.size() << " unknown lines";

      // The list's own lines in their order, each counted right.
      std::vector<std::string> before;
      ASSERT_TRUE(SplitCrLfLines(layout.ListText(1), &before));
      ASSERT_EQ(own.size(), before.size());
      for (size_t i = 0; i < own.size(); ++i) {
        int count = 0;
        if (!CounterOf(before[i], &count)) {
          EXPECT_EQ(own[i], before[i]);
          continue;
        }
        const std::string name = NameOf(before[i]);
        const int want = downloads.count(name) ? downloads.at(name) : 0;
        ASSERT_TRUE(CounterOf(own[i], &count)) << own[i];
        EXPECT_EQ(own[i], WithCounter(before[i], count));
        if (count < want) figures.counts_lost += want - count;
        if (count > want) figures.counts_doubled += count - want;
      }
      // Area 2, which no one appends to, is counted too.
      for (const auto& [name, count] : std::map<std::string, int>(downloads)) {
        if (name.rfind("A2", 0) != 0) continue;
        int seen = -1;
        std::vector<std::string> lines2;
        SplitCrLfLines(
            ReadWholeFile(dir.path() + "/" + CountedBoard::ListHost(2)),
            &lines2);
        for (const std::string& line : lines2) {
          if (NameOf(line) == name) CounterOf(line, &seen);
        }
        EXPECT_EQ(seen, count) << name;
      }
    }
    figures.given_up += CountOccurrences(output, "Cant rename");
    if (HasFailure()) break;
  }
  std::cout << "append rounds: " << figures.rounds
            << ", taly runs: " << figures.taly_runs
            << ", lines appended: " << figures.lines_appended
            << ", lines lost: " << figures.lines_lost
            << ", lines doubled: " << figures.lines_doubled
            << ", counts lost: " << figures.counts_lost
            << ", counts doubled: " << figures.counts_doubled
            << ", lists given up: " << figures.given_up << "\n";
  EXPECT_EQ(figures.lines_lost, 0);
  EXPECT_EQ(figures.lines_doubled, 0);
  EXPECT_EQ(figures.counts_lost, 0);
  EXPECT_EQ(figures.counts_doubled, 0);
  EXPECT_EQ(figures.given_up, 0);
}

}  // namespace
}  // namespace taly
