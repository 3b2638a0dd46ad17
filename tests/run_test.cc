// Whole runs in this process, over the test platform: what a run shows at
// its end.
#include "app/run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/test_env.h"

namespace taly {
namespace {

LocalTime At(int hour, int minute, int second, int hundredths) {
  LocalTime t;
  t.year = 2026;
  t.month = 10;
  t.day = 25;
  t.hour = hour;
  t.minute = minute;
  t.second = second;
  t.hundredths = hundredths;
  return t;
}

// The "Elapsed time" line of a verbose run, or "" when there is none.
std::string ElapsedLine(const std::string& console) {
  const size_t at = console.find(" Elapsed time = ");
  if (at == std::string::npos) return "";
  return console.substr(at);
}

TEST(RunTest, ElapsedTimeIsMeasuredOnTheMonotonicClock) {
  // The time of day jumps while the run works (the clocks go back an hour
  // for daylight saving, or forward past midnight); the run itself takes
  // 0.37 seconds.
  struct ClockCase {
    const char* name;
    LocalTime start, later;
    const char* line;
  };
  const ClockCase cases[] = {
      {"clocks go back", At(2, 59, 59, 90), At(2, 0, 0, 27),
       " Elapsed time =  0.37 secs.\n"},
      {"clocks go forward", At(1, 59, 59, 90), At(3, 0, 0, 27),
       " Elapsed time =  0.37 secs.\n"},
      {"midnight", At(23, 59, 59, 90), At(0, 0, 0, 27),
       " Elapsed time =  0.37 secs.\n"},
  };
  for (const ClockCase& c : cases) {
    TempDir dir;
    TestEnv env(dir.path());
    env.WriteHostFile("AREA.DAT",
                      MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"}}));
    env.WriteHostFile("c/FILES/GAMES/FILES.BBS", "TETRIS.ZIP Blocks\r\n");
    env.set_now(c.start);
    env.set_monotonic_ms(5000);
    env.set_operation_hook([&](EnvOp op, const std::string&) {
      if (op != EnvOp::kCreate) return;
      env.set_now(c.later);
      env.set_monotonic_ms(5370);
    });
    EXPECT_EQ(RunTaly(&env, {"/i", "verbose"}), 0) << c.name;
    EXPECT_EQ(ElapsedLine(env.console()), c.line) << c.name;
  }
}

TEST(RunTest, ActivityLogLinesAreOnDiskBeforeTheirListIsReplaced) {
  // Each list's lines of TALY.LOG are read from the disk at the moment its
  // new copy is renamed over it (what a run killed right after the rename
  // would leave).
  TempDir dir;
  TestEnv env(dir.path());
  env.WriteHostFile("AREA.DAT",
                    MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"},
                                 {"2", "C:\\FILES\\TEXT\\", "", "Text"}}));
  env.WriteHostFile("c/FILES/GAMES/FILES.BBS", "TETRIS.ZIP (   3) Blocks\r\n");
  env.WriteHostFile("c/FILES/TEXT/FILES.BBS", "README.TXT (   1) Read\r\n");
  env.WriteHostFile(
      "MAX.LOG",
      "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n"
      "= 15 Dec 04:06:03 MAX  DL-Z C:\\FILES\\TEXT\\README.TXT\r\n");
  env.set_now(At(4, 42, 13, 0));
  std::vector<std::string> at_rename;
  env.set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kRename && path.find("FILES.$$$") != std::string::npos) {
      at_rename.push_back(env.ReadHostFile("TALY.LOG"));
    }
  });
  EXPECT_EQ(RunTaly(&env, {"/u", "/f"}), 0);
  const std::string header =
      "TALY Vers. 1.037 Log  Created 25 Oct 04:42:13\r\n"
      "=============================================\r\n";
  const std::string tetris =
      "DL:   15 Dec 04:01:17 ..... TETRIS.ZIP (   4)\r\n";
  const std::string readme =
      "DL:   15 Dec 04:06:03 ..... README.TXT (   2)\r\n";
  EXPECT_EQ(at_rename, (std::vector<std::string>{header + tetris,
                                                 header + tetris + readme}));
  EXPECT_EQ(env.ReadHostFile("TALY.LOG"), header + tetris + readme);
}

}  // namespace
}  // namespace taly
