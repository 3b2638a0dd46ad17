// TALY killed (SIGKILL) at random moments: during the rewrite of large lists
// and during counter updates. After every kill each list is present and
// whole, and holds either the old or the new content (for counter updates:
// the old list with each counter raised by at most its downloads); a run
// afterwards completes with status 0 and leaves the lists right.
//
// TALY_KILLS sets the number of kills of each kind (default 5),
// TALY_KILL_SEED the seed of the random moments (printed).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/counted_board.h"
#include "support/list_check.h"
#include "support/process.h"
#include "support/test_env.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

struct KillFigures {
  int64_t kills = 0;            // kills tried
  int64_t mid_run = 0;          // of them, runs the kill ended
  int64_t lists_lost = 0;       // a list's name held nothing
  int64_t lists_damaged = 0;    // a list was neither old nor new (nor between)
  int64_t reruns_failed = 0;    // a run after the kill did not end with 0
  int64_t counted_twice = 0;    // downloads counted again by the run after
  int64_t lost = 0;             // downloads no run counted
  int64_t stopped_cleanly = 0;  // SIGINT, SIGTERM, SIGHUP: ended by exit
};

void Print(const std::string& kind, const KillFigures& f) {
  std::cout << kind << ": kills tried: " << f.kills
            << ", ended mid-run: " << f.mid_run
            << ", lists lost: " << f.lists_lost
            << ", lists damaged: " << f.lists_damaged
            << ", reruns failed: " << f.reruns_failed
            << ", downloads counted twice: " << f.counted_twice
            << ", downloads lost: " << f.lost
            << ", stopped cleanly on a signal: " << f.stopped_cleanly << "\n";
}

// A board in a fresh directory, written anew before each kill.
class KillBoard {
 public:
  explicit KillBoard(const CountedBoard& layout) : layout_(layout) {}
  std::string Path(const std::string& relative) const {
    return dir_.path() + "/" + relative;
  }
  const std::string& directory() const { return dir_.path(); }
  // The board as first written; what earlier runs left is removed.
  void Reset(const std::string& log = "") {
    for (int a = 1; a <= layout_.areas(); ++a) {
      fs::remove_all(Path("c/FILES/A" + std::to_string(a)));
    }
    fs::remove(Path("MAX.LOG"));
    fs::remove(Path("TALY.STA"));
    fs::remove(Path("TALY.JNL"));
    layout_.WriteTo(dir_.path());
    if (!log.empty()) WriteWholeFile(Path("MAX.LOG"), log);
  }
  std::string List(int area) const {
    return ReadWholeFile(Path(CountedBoard::ListHost(area)));
  }
  bool ListExists(int area) const {
    return fs::is_regular_file(Path(CountedBoard::ListHost(area)));
  }
  // Runs taly to its end; the microseconds it took.
  int64_t RunToEnd(const std::vector<std::string>& args, int* status) const {
    const auto start = std::chrono::steady_clock::now();
    Process p(TalyLaunch(dir_.path(), args, Path(".out")));
    *status = p.Wait().exit_status;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now() - start)
        .count();
  }
  // Runs taly and sends it the signal after the delay; true when the signal
  // ended the run early (SIGKILL: killed; SIGINT, SIGTERM, SIGHUP: the run
  // stopped at a clean point with exit status 3). *clean tells whether it
  // ended through its own exit.
  bool RunAndKill(const std::vector<std::string>& args, int64_t delay_us,
                  int signal = SIGKILL, bool* clean = nullptr) const {
    Process p(TalyLaunch(dir_.path(), args));
    SleepMicroseconds(delay_us);
    p.Kill(signal);
    const auto outcome = p.Wait();
    if (clean != nullptr) *clean = outcome.signal == 0;
    return outcome.signal == signal ||
           (signal != SIGKILL && outcome.exit_status == 3);
  }

 private:
  const CountedBoard& layout_;
  TempDir dir_;
};

TEST(KillE2eTest, KilledRewriteLeavesEveryListOldOrNew) {
  const int kills = RepeatsFromEnv("TALY_KILLS", 5);
  const uint64_t seed = SeedFromEnv("TALY_KILL_SEED");
  std::cout << "rewrite kills: " << kills << " per switch, seed " << seed
            << "\n";
  std::mt19937_64 random(seed);
  struct Case {
    const char* label;
    std::vector<std::string> args;
    int start_count;  // below 0: no counters in the lists
  };
  const std::vector<Case> cases = {
      {"/t", {"/t"}, 7},
      {"/i", {"/i"}, -1},
      {"/o /r", {"/o", "/r"}, 3},
  };
  KillFigures figures;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.label) + ", seed " + std::to_string(seed));
    CountedBoard layout(2, 20000, /*extra_blanks=*/true);
    layout.set_start_count(c.start_count);
    KillBoard board(layout);
    // The new content and how long a whole run takes.
    board.Reset();
    int status = -1;
    const int64_t took = board.RunToEnd(c.args, &status);
    ASSERT_EQ(status, 0);
    std::cout << c.label << ": a whole run takes " << took << " us\n";
    std::vector<std::string> old_lists, new_lists;
    for (int a = 1; a <= layout.areas(); ++a) {
      old_lists.push_back(layout.ListText(a));
      new_lists.push_back(board.List(a));
      ASSERT_NE(new_lists.back(), old_lists.back());
    }

    std::uniform_int_distribution<int64_t> delay_of(0, took);
    for (int k = 0; k < kills; ++k) {
      const int64_t delay = delay_of(random);
      SCOPED_TRACE("kill after " + std::to_string(delay) + " us");
      board.Reset();
      ++figures.kills;
      if (board.RunAndKill(c.args, delay)) ++figures.mid_run;
      for (int a = 1; a <= layout.areas(); ++a) {
        if (!board.ListExists(a)) {
          ++figures.lists_lost;
          ADD_FAILURE() << "list of area " << a << " is gone";
          continue;
        }
        const std::string list = board.List(a);
        if (list != old_lists[a - 1] && list != new_lists[a - 1]) {
          ++figures.lists_damaged;
          ADD_FAILURE() << "list of area " << a << " is neither old nor new ("
                        << list.size() << " bytes)";
        }
      }
      // A run afterwards completes and gives the new content.
      if (board.RunToEnd(c.args, &status), status != 0) {
        ++figures.reruns_failed;
        ADD_FAILURE() << "rerun ended with " << status << ":\n"
                      << ReadWholeFile(board.Path(".out"));
      }
      for (int a = 1; a <= layout.areas(); ++a) {
        EXPECT_EQ(board.List(a), new_lists[a - 1]) << "area " << a;
        EXPECT_FALSE(fs::exists(
            board.Path("c/FILES/A" + std::to_string(a) + "/FILES.$$$")));
      }
      if (HasFailure()) break;
    }
    if (HasFailure()) break;
  }
  Print("rewrite", figures);
  EXPECT_EQ(figures.lists_lost, 0);
  EXPECT_EQ(figures.lists_damaged, 0);
  EXPECT_EQ(figures.reruns_failed, 0);
}

// The counts of the file lines of a list, by name.
std::map<std::string, int> CountsOf(const std::string& list) {
  std::map<std::string, int> counts;
  std::vector<std::string> lines;
  SplitCrLfLines(list, &lines);
  for (const std::string& line : lines) {
    int count = 0;
    if (CounterOf(line, &count)) counts[NameOf(line)] = count;
  }
  return counts;
}

TEST(KillE2eTest, KilledCounterUpdateLeavesEveryListBetweenOldAndNew) {
  const int kills = RepeatsFromEnv("TALY_KILLS", 5);
  const uint64_t seed = SeedFromEnv("TALY_KILL_SEED");
  std::cout << "counter update kills: " << kills << ", seed " << seed << "\n";
  std::mt19937_64 random(seed);

  CountedBoard layout(3, 3000);
  layout.set_start_count(5);
  std::map<std::string, int> downloads;
  const std::string log = layout.NodeLog(1, 400, &random, &downloads);
  std::vector<std::pair<std::string, int>> raised(downloads.begin(),
                                                  downloads.end());

  KillBoard board(layout);
  board.Reset(log);
  int status = -1;
  const int64_t took = board.RunToEnd({"/u", "/f"}, &status);
  ASSERT_EQ(status, 0);
  std::cout << "a whole run takes " << took << " us\n";
  std::vector<std::string> new_lists;
  for (int a = 1; a <= layout.areas(); ++a) new_lists.push_back(board.List(a));

  KillFigures figures;
  std::uniform_int_distribution<int64_t> delay_of(0, took);
  for (int k = 0; k < kills; ++k) {
    const int64_t delay = delay_of(random);
    SCOPED_TRACE("kill after " + std::to_string(delay) + " us, seed " +
                 std::to_string(seed));
    board.Reset(log);
    fs::remove(board.Path("TALY.LOG"));
    ++figures.kills;
    // SIGKILL ends the run anywhere; the others let it stop cleanly.
    const int signals[] = {SIGKILL, SIGTERM, SIGHUP, SIGINT};
    const int signal = signals[k % 4];
    bool clean = false;
    if (board.RunAndKill({"/u", "/f"}, delay, signal, &clean)) {
      ++figures.mid_run;
    }
    if (signal != SIGKILL && clean) ++figures.stopped_cleanly;
    // The scan appends its marker after the last download it counted.
    const bool scan_done =
        CountOccurrences(ReadWholeFile(board.Path("MAX.LOG")), "TALY Begin") >
        0;
    std::vector<std::map<std::string, int>> after_kill;
    for (int a = 1; a <= layout.areas(); ++a) {
      if (!board.ListExists(a)) {
        ++figures.lists_lost;
        ADD_FAILURE() << "list of area " << a << " is gone";
        after_kill.emplace_back();
        continue;
      }
      const std::string list = board.List(a);
      std::string why;
      if (!IsListBetween(layout.ListText(a), list, raised, &why)) {
        ++figures.lists_damaged;
        ADD_FAILURE() << "list of area " << a << ": " << why;
      }
      if (scan_done) {
        EXPECT_EQ(list, new_lists[a - 1]) << "area " << a;
      }
      after_kill.push_back(CountsOf(list));
    }

    // The run afterwards finishes what the killed run left undone: every
    // download counted once, whatever the kill interrupted.
    if (board.RunToEnd({"/u", "/f"}, &status), status != 0) {
      ++figures.reruns_failed;
      ADD_FAILURE() << "rerun ended with " << status << ":\n"
                    << ReadWholeFile(board.Path(".out"));
    }
    for (int a = 1; a <= layout.areas(); ++a) {
      const std::map<std::string, int> expected = CountsOf(new_lists[a - 1]);
      for (const auto& [name, count] : CountsOf(board.List(a))) {
        const int want = expected.count(name) ? expected.at(name) : count;
        if (count > want) figures.counted_twice += count - want;
        if (count < want) figures.lost += want - count;
        EXPECT_EQ(count, want) << name << " in area " << a;
      }
    }
    EXPECT_FALSE(fs::exists(board.Path("TALY.JNL")));
    if (HasFailure()) break;
  }
  Print("counter update", figures);
  EXPECT_EQ(figures.counted_twice, 0);
  EXPECT_EQ(figures.lost, 0);
  EXPECT_EQ(figures.lists_lost, 0);
  EXPECT_EQ(figures.lists_damaged, 0);
  EXPECT_EQ(figures.reruns_failed, 0);
}

}  // namespace
}  // namespace taly
