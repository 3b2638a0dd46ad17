/*
 * Tests the pass over all areas. In report mode it writes TALY.RPT with one download count per
 * area that has a readable list. In maintenance mode it rewrites each list, keeps the old content
 * as a .OLD backup, and writes no report. TestEnv supplies a host directory where "C:\\X\\" lives
 * under "c/X/", a fixed clock, captured console output, and failures injected by operation, part
 * of the path and how many such calls have happened. The tests check the report text, the console
 * lines, files_processed, and which failures end only the pass and which end the run.
 */
#include "areas/area_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/area_dat.h"
#include "filelist/line_transforms.h"
#include "filelist/popularity_report.h"
#include "support/area_dat_writer.h"
#include "support/test_env.h"

namespace taly {
namespace {

// The title carries the time from the fixed clock set in the fixture. Both lines end in CR LF,
// like every line of the report.
const char kHeader[] =
    "TALY Vers. 1.037 Log  Created 15 Dec 04:42:13\r\n"
    "=============================================\r\n";

class AreaPassTest : public ::testing::Test {
 protected:
  AreaPassTest() : env_(dir_.path()) {
    // Fixes the clock that the report's title takes its time from.
    env_.set_now({2026, 12, 15, 4, 42, 13, 0});
  }

  // Area 2 has only a list path, area 3 has no drive, area 4's list is missing on disk, and area 5
  // shares area 1's directory. The 700 trailing NULs are less than a record and are ignored.
  void WriteBoard() {
    env_.WriteHostFile("AREA.DAT",
                       MakeAreaDat({
                           {"1", "C:\\FILES\\GAMES\\", "", "Games"},
                           {"2", "", "D:\\LISTS\\UTIL.LST", "Utilities"},
                           {"3", "\\FILES\\NODRIVE\\", "", "Skipped: no drive"},
                           {"4", "C:\\FILES\\MISSING\\", "", "No list on disk"},
                           {"5", "C:\\FILES\\GAMES\\", "", "Games again"},
                       }) + std::string(700, '\0'));
    env_.WriteHostFile("c/FILES/GAMES/FILES.BBS",
                       "PACMAN.ZIP (  12) Eat dots\r\n"
                       " (   9) continuation, never counted\r\n"
                       "TETRIS.ZIP (   3) Blocks\r\n");
    env_.WriteHostFile("d/LISTS/UTIL.LST",
                       "ZIP.EXE (   5) Packer\r\nARJ.EXE Packer\r\n"
                       "LHA.EXE [   7] Other style\r\n");
  }

  TempDir dir_;
  TestEnv env_;
};

TEST_F(AreaPassTest, ReportModeWritesOneLinePerAreaWithAList) {
  WriteBoard();
  RunContext ctx(&env_);
  ctx.options.WriteReport = true;
  // Preset to a large value so the test shows the pass replaces the count rather than adding to
  // it.
  ctx.files_processed = 99999;
  ASSERT_TRUE(RunAreaPass(ctx).ok());
  // 15 = 12 + 3, because the continuation line's 9 is not counted. Utilities shows 5 because ARJ
  // has no counter and LHA's square brackets are not the default pair. The 5 files are the lines
  // with a counter: two in area 1, one in area 2 and two in area 5. Areas 3 and 4 get no line.
  EXPECT_EQ(env_.ReadHostFile(kReportName),
            std::string(kHeader) +
                "Area   1 - D/L count    15  Games \r\n"
                "Area   2 - D/L count     5  Utilities \r\n"
                "Area   5 - D/L count    15  Games again \r\n"
                "5 files scanned.\r\n");
  // Area 3 prints nothing, while area 4 prints "Cant open" and gets no Totaling line.
  EXPECT_EQ(env_.console(),
            "\n\n\n"
            "Totaling Area:   1 C:\\FILES\\GAMES\\FILES.BBS \n"
            "Totaling Area:   2 D:\\LISTS\\UTIL.LST \n"
            "Cant open C:\\FILES\\MISSING\\FILES.BBS\n"
            "Totaling Area:   5 C:\\FILES\\GAMES\\FILES.BBS \n"
            " 5 Files processed. \n");
  EXPECT_EQ(ctx.files_processed, 5u);
}

TEST_F(AreaPassTest, ReportReplacesAnOldOne) {
  WriteBoard();
  // The old report is longer than the new one, so the exact match shows it is replaced whole, not
  // overwritten in place.
  env_.WriteHostFile("TALY.RPT", std::string(5000, 'o'));
  RunContext ctx(&env_);
  ctx.options.WriteReport = true;
  ASSERT_TRUE(RunAreaPass(ctx).ok());
  EXPECT_EQ(env_.ReadHostFile(kReportName),
            std::string(kHeader) +
                "Area   1 - D/L count    15  Games \r\n"
                "Area   2 - D/L count     5  Utilities \r\n"
                "Area   5 - D/L count    15  Games again \r\n"
                "5 files scanned.\r\n");
}

TEST_F(AreaPassTest, StatusLinesInReportModeAndNoListChanged) {
  WriteBoard();
  const std::string games = env_.ReadHostFile("c/FILES/GAMES/FILES.BBS");
  const std::string util = env_.ReadHostFile("d/LISTS/UTIL.LST");
  struct Case {
    const char* label;
    bool remove, add, change, strip, debug;
    const char* lines;
  };
  // Status lines follow a fixed order: remove, add, change, strip. Each one shows the chosen
  // bracket pair. /w alone prints none.
  const std::vector<Case> cases = {
      {"only /w", false, false, false, false, false, ""},
      {"/w /i", false, true, false, false, false,
       "Adding counters to new file description\n"},
      {"all four", true, true, true, true, false,
       "Removing counters of type {}\n"
       "Adding counters to new file description\n"
       "Changing bracket type to {}\n"
       "Removing extra spaces from FILES.BBS\n"},
      {"/r /n with debug", true, false, true, false, true,
       "Removing counters of type {}\n"
       "Changing bracket type to {}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env_.clear_console();
    RunContext ctx(&env_);
    ctx.options.WriteReport = true;
    ctx.options.Brackets = {'{', '}'};
    ctx.options.RemoveCounters = c.remove;
    ctx.options.AddCounters = c.add;
    ctx.options.ChangeBracketStyle = c.change;
    ctx.options.StripSpaces = c.strip;
    ctx.options.Debug = c.debug;
    ASSERT_TRUE(RunAreaPass(ctx).ok());
    const std::string console = env_.console();
    // Debug wraps the run in "RFA 1" and "RFA 2". Since no list uses braces, 0 files are counted.
    const std::string head = std::string(c.debug ? "RFA 1\n" : "") + "\n\n" +
                             c.lines + "\n" + "Totaling Area:";
    EXPECT_EQ(console.substr(0, head.size()), head);
    const std::string tail =
        std::string("\n 0 Files processed. \n") + (c.debug ? "RFA 2\n" : "");
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
    // In report mode the lists stay byte for byte the same and no backup is made, whatever options
    // are set.
    EXPECT_EQ(env_.ReadHostFile("c/FILES/GAMES/FILES.BBS"), games);
    EXPECT_EQ(env_.ReadHostFile("d/LISTS/UTIL.LST"), util);
    EXPECT_FALSE(env_.HostFileExists("c/FILES/GAMES/FILES.OLD"));
  }
}

// Maintenance mode: every area's list rewritten once, in AREA.DAT order,
// the last one included, each with its previous content kept as backup.
TEST_F(AreaPassTest, MaintenanceModeRewritesEachListOnce) {
  // The 1119 'x' bytes are one byte short of a record, so the last area before them is still
  // handled.
  env_.WriteHostFile("AREA.DAT",
                     MakeAreaDat({
                         {"1", "C:\\FILES\\GAMES\\", "", "Games"},
                         {"2", "\\FILES\\NODRIVE\\", "", "Skipped: no drive"},
                         {"3", "", "D:\\LISTS\\UTIL.LST", "Utilities"},
                         {"4", "C:\\FILES\\TEXT\\", "", "Last area"},
                     }) + std::string(1119, 'x'));
  const std::string games =
      "PACMAN.ZIP Eat dots\r\n-- comment\r\n"
      "TETRIS.ZIP (   3) Blocks\r\n";
  const std::string nodrive = "SKIP.ZIP Never touched\r\n";
  const std::string util = "ZIP.EXE Packer\r\n";
  const std::string text = "README.TXT Read me\r\n";
  env_.WriteHostFile("c/FILES/GAMES/FILES.BBS", games);
  env_.WriteHostFile("c/FILES/NODRIVE/FILES.BBS", nodrive);
  env_.WriteHostFile("d/LISTS/UTIL.LST", util);
  env_.WriteHostFile("c/FILES/TEXT/FILES.BBS", text);

  RunContext ctx(&env_);
  ctx.options.AddCounters = true;
  ctx.files_processed = 12345;
  ASSERT_TRUE(RunAreaPass(ctx).ok());

  // The expected line is whatever AddCounter gives with the default pair, because Brackets was not
  // set for this run.
  const BracketPair pair;
  auto added = [&](const std::string& line) {
    return AddCounter(line, pair, false) + "\r\n";
  };
  EXPECT_EQ(env_.ReadHostFile("c/FILES/GAMES/FILES.BBS"),
            added("PACMAN.ZIP Eat dots") + "-- comment\r\n" +
                "TETRIS.ZIP (   3) Blocks\r\n");
  // The backup holds the list exactly as it was before the pass, and lines that already have a
  // counter are left alone.
  EXPECT_EQ(env_.ReadHostFile("c/FILES/GAMES/FILES.OLD"), games);
  EXPECT_EQ(env_.ReadHostFile("d/LISTS/UTIL.LST"), added("ZIP.EXE Packer"));
  EXPECT_EQ(env_.ReadHostFile("d/LISTS/UTIL.OLD"), util);
  EXPECT_EQ(env_.ReadHostFile("c/FILES/TEXT/FILES.BBS"),
            added("README.TXT Read me"));
  EXPECT_EQ(env_.ReadHostFile("c/FILES/TEXT/FILES.OLD"), text);
  // Area 2 has no drive, so its list stays unchanged and gets no backup even though the file
  // exists.
  EXPECT_EQ(env_.ReadHostFile("c/FILES/NODRIVE/FILES.BBS"), nodrive);
  EXPECT_FALSE(env_.HostFileExists("c/FILES/NODRIVE/FILES.OLD"));
  EXPECT_FALSE(env_.HostFileExists(kReportName));

  // Four file lines: PACMAN, TETRIS, ZIP and README. The comment line is not counted, and the
  // preset 12345 is replaced.
  EXPECT_EQ(ctx.files_processed, 4u);
  const std::string console = env_.console();
  const std::string head = "\n\nAdding counters to new file description\n";
  EXPECT_EQ(console.substr(0, head.size()), head);
  const std::string tail = "\n 4 Files processed. \n";
  ASSERT_GE(console.size(), tail.size());
  EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
}

// None of the three areas has a full download or list path, so the report holds only its title and
// closing line. The console shows only the blank lines and the total.
TEST_F(AreaPassTest, NoAreaWithAFullPathHandlesNothing) {
  env_.WriteHostFile("AREA.DAT",
                     MakeAreaDat({{"1", "\\FILES\\GAMES\\", "", "No drive"},
                                  {"2", "", "", "Empty"},
                                  {"3", "FILES:X\\", "\\L\\X.LST", "Odd"}}));
  RunContext ctx(&env_);
  ctx.options.WriteReport = true;
  ASSERT_TRUE(RunAreaPass(ctx).ok());
  EXPECT_EQ(env_.ReadHostFile(kReportName),
            std::string(kHeader) + "0 files scanned.\r\n");
  EXPECT_EQ(env_.console(), "\n\n\n\n 0 Files processed. \n");
}

TEST_F(AreaPassTest, CountsBeyondSixteenBits) {
  std::string list;
  // 70000 is over 65535, and it fills the five-wide count column exactly.
  for (int i = 0; i < 70000; ++i) list += "F.ZIP (   1) x\r\n";
  env_.WriteHostFile("c/F/FILES.BBS", list);
  env_.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\F\\", "", "Big"}}));
  RunContext ctx(&env_);
  ctx.options.WriteReport = true;
  ASSERT_TRUE(RunAreaPass(ctx).ok());
  EXPECT_EQ(env_.ReadHostFile(kReportName),
            // 16 bits would have wrapped both numbers to 4464.
            std::string(kHeader) + "Area   1 - D/L count 70000  Big \r\n" +
                "70000 files scanned.\r\n");
  const std::string tail = "\n 70000 Files processed. \n";
  EXPECT_EQ(env_.console().substr(env_.console().size() - tail.size()), tail);
  EXPECT_EQ(ctx.files_processed, 70000u);
}

TEST_F(AreaPassTest, AreaDatThatCannotBeOpenedEndsTheRunWithStatus10) {
  struct Case {
    bool present;
    int injected;
    const char* text;
  };
  const std::vector<Case> cases = {
      {false, 0, "File not found"},
      {true, kDosAccessDenied, "Access denied: (already in use)"},
      {true, kDosDiskReadError, "Disk read error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case gets its own directory and env, so a missing file or an injected failure cannot
    // carry over to the next case.
    TempDir dir;
    TestEnv env(dir.path());
    if (c.present) {
      env.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\A\\", "", ""}}));
      env.FailOn(EnvOp::kOpenRead, "AREA.DAT", 1, c.injected);
    }
    RunContext ctx(&env);
    ctx.options.WriteReport = true;
    Status s = RunAreaPass(ctx);
    EXPECT_FALSE(s.ok());
    EXPECT_EQ(s.exit_status(), 10);
    EXPECT_EQ(s.message(), "");
    // The console text names the DOS error. No report is left behind, so AREA.DAT is opened before
    // the report is created.
    EXPECT_EQ(env.console(),
              std::string("\n\nUnable to open AREA.DAT: ") + c.text + "\n");
    EXPECT_FALSE(env.HostFileExists("TALY.RPT"));
  }
}

TEST_F(AreaPassTest, ReportThatCannotBeWrittenEndsOnlyThePass) {
  struct Case {
    EnvOp op;
    int nth;
  };
  // Counting the report's writes: the title is write 1 and the rule line is write 2.
  const std::vector<Case> cases = {
      {EnvOp::kCreate, 1},  // the report cannot be created
      {EnvOp::kWrite, 1},   // the title line
      {EnvOp::kWrite, 2},   // the rule line
  };
  WriteBoard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nth);
    // env_ is shared by all cases, so old failures and console output are cleared each time.
    env_.ClearFailures();
    env_.clear_console();
    env_.FailOn(c.op, kReportName, c.nth);
    RunContext ctx(&env_);
    ctx.options.WriteReport = true;
    ctx.options.AddCounters = true;
    // The pass still succeeds. The status lines come out before the report is opened, and then
    // nothing is totaled.
    EXPECT_TRUE(RunAreaPass(ctx).ok());
    const std::string console = env_.console();
    EXPECT_NE(console.find("Adding counters to new file description\n"),
              std::string::npos);
    const std::string tail = "Error writing report file\n";
    ASSERT_GE(console.size(), tail.size());
    EXPECT_EQ(console.substr(console.size() - tail.size()), tail);
    EXPECT_EQ(console.find("Totaling"), std::string::npos);
    EXPECT_EQ(console.find("Files processed"), std::string::npos);
  }
}

TEST_F(AreaPassTest, OtherFailedFileOperationsEndTheRun) {
  struct Case {
    const char* label;
    EnvOp op;
    const char* path_part;
    int nth;
  };
  // Report writes are numbered title 1, rule 2, then the lines for areas 1, 2 and 5 as 3, 4 and 5,
  // so write 6 is the closing line. Read 2 of AREA.DAT is the second record.
  const std::vector<Case> cases = {
      {"reading AREA.DAT", EnvOp::kRead, "AREA.DAT", 2},
      {"reading a list", EnvOp::kRead, "UTIL.LST", 1},
      {"writing an area line", EnvOp::kWrite, "TALY.RPT", 3},
      {"writing the closing line", EnvOp::kWrite, "TALY.RPT", 6},
      {"closing the report", EnvOp::kClose, "TALY.RPT", 1},
  };
  WriteBoard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env_.ClearFailures();
    env_.clear_console();
    env_.FailOn(c.op, c.path_part, c.nth, kDosDiskWriteError);
    RunContext ctx(&env_);
    ctx.options.WriteReport = true;
    Status s = RunAreaPass(ctx);
    EXPECT_FALSE(s.ok());
    // Every one of these failures ends the run with a nonzero exit status and a message, before
    // the total is printed.
    EXPECT_NE(s.exit_status(), 0);
    EXPECT_FALSE(s.message().empty());
    EXPECT_EQ(env_.console().find("Files processed"), std::string::npos);
  }
}

}  // namespace
}  // namespace taly
