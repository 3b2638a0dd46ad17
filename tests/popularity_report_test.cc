/*
 * Tests the popularity report's two steps. WriteReportHeader writes a dated title and a rule of
 * '=' to the report. TotalAreaDownloads reads one area's list file through the env, sums the
 * counter fields found in the bracket pair in force, and adds the lines it counted to
 * ctx.files_processed. It then writes one area line to the report and progress text to the
 * console. Every test runs over a TestEnv rooted in a temporary directory with a fixed clock, and
 * can inject read or write failures with FailOn.
 */
#include "filelist/popularity_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace taly {
namespace {

// The list as the program names it; kListHostPath is where the TestEnv keeps that file, with the
// drive letter as a lower-case directory and slashes for backslashes.
constexpr char kListPath[] = "X:\\FILES\\GAMES\\FILES.BBS";
constexpr char kListHostPath[] = "x/FILES/GAMES/FILES.BBS";

class PopularityReportTest : public ::testing::Test {
 protected:
  // env_ needs the directory's path, so dir_ must be declared above env_: members are built in
  // declaration order.
  PopularityReportTest() : env_(dir_.path()) {
    // This fixed time is the "15 Dec 04:42:13" in the header title.
    env_.set_now({2026, 12, 15, 4, 42, 13, 0});
  }

  // Opens a fresh report file for a test.
  std::unique_ptr<WritableFile> NewReport() {
    std::unique_ptr<WritableFile> report;
    // EXPECT and not ASSERT, since a gtest ASSERT cannot return from a function with a value; on
    // failure the pointer comes back null.
    EXPECT_TRUE(env_.NewWritableFile(kReportName, &report).ok());
    return report;
  }

  std::string CloseAndReadReport(std::unique_ptr<WritableFile> report) {
    // Closing first makes the written bytes reach the host file before they are read.
    EXPECT_TRUE(report->Close().ok());
    return env_.ReadHostFile(kReportName);
  }

  TempDir dir_;
  TestEnv env_;
};

TEST_F(PopularityReportTest, HeaderLinesAndEmptyConsoleLine) {
  RunContext ctx(&env_);
  auto report = NewReport();
  ASSERT_TRUE(WriteReportHeader(ctx, report.get()).ok());
  const std::string title = "TALY Vers. 1.037 Log  Created 15 Dec 04:42:13";
  // The rule below the title is exactly as wide as the title, 45 characters.
  EXPECT_EQ(title.size(), 45u);
  EXPECT_EQ(CloseAndReadReport(std::move(report)),
            title + "\r\n" + std::string(45, '=') + "\r\n");
  EXPECT_EQ(env_.console(), "\n");
}

TEST_F(PopularityReportTest, HeaderWriteFailureIsReported) {
  // Makes the first write of the header fail, then the second, so a failure of either line must be
  // passed on.
  for (int nth : {1, 2}) {
    SCOPED_TRACE(nth);
    // Clears the failure left by the previous iteration.
    env_.ClearFailures();
    env_.FailOn(EnvOp::kWrite, kReportName, nth);
    RunContext ctx(&env_);
    auto report = NewReport();
    EXPECT_FALSE(WriteReportHeader(ctx, report.get()).ok());
  }
}

// The totalling rules: which lines count, with which pair, and how the count
// text is read.
TEST_F(PopularityReportTest, TotalsTheCountersOfFileLines) {
  struct Case {
    const char* label;
    std::string list;
    BracketPair pair;
    const char* total_columns;  // columns 22 to 26 of the area line
    uint64_t counted;
  };
  const BracketPair kRound;
  const BracketPair kSquare{'[', ']'};
  // Worked totals: (abcd) is skipped and -5 + 10 = 5 with 2 counted; 0012 + 7 = 19, while "( 1 1)"
  // is not counted. 4 × 9999 = 39996 needs more than 16 bits. 11 × 9999 = 109989 has six digits
  // and overflows the five-digit field. The end-of-file case gives its length, 35, because the
  // literal holds a \0 that would otherwise end the string.
  const std::vector<Case> cases = {
      {"plain counters", "FOO.ZIP (   3) Game\r\nBAR.ZIP (  12) Tool\r\n",
       kRound, "   15", 2},
      {"no counters at all", "FOO.ZIP Game\r\nBAR.ZIP Tool\r\n", kRound,
       "    0", 0},
      {"empty list", "", kRound, "    0", 0},
      {"fields in another style than the pair in force",
       "FOO.ZIP [   3] Game\r\n", kRound, "    0", 0},
      {"the pair in force finds them", "FOO.ZIP [   3] Game\r\n", kSquare,
       "    3", 1},
      {"not a number is skipped, a negative count subtracts",
       "A.ZIP (abcd) x\r\nB.ZIP (  -5) y\r\nC.ZIP (  10) z\r\n", kRound,
       "    5", 2},
      {"leading zeros and blanks after the digits",
       "A.ZIP (0012) x\r\nB.ZIP (7   ) y\r\nC.ZIP ( 1 1) z\r\n", kRound,
       "   19", 2},
      {"non-file lines are never searched",
       "\r\n (   5) blank\r\n-(   5) hyphen\r\n\b(   5) backspace\r\n"
       "\t(   4) tab is a file line\r\n",
       kRound, "    4", 1},
      {"a field ending past column 25 is not found",
       // Open at 21 and close at 26, then open at 20 and close at 25.
       "FOO.ZIP" + std::string(13, ' ') + "(   5) x\r\n" + "BAR.ZIP" +
           std::string(12, ' ') + "(   6) y\r\n",
       kRound, "    6", 1},
      {"an earlier bracket hides the field", "A(1).ZIP (   3) Tool\r\n", kRound,
       "    0", 0},
      {"a Ctrl-Z inside the list is a byte of its line",
       "A.ZIP (   1) x\r\nB.ZIP (   2) y\x1a\r\nC.ZIP (   4) z\r\n", kRound,
       "    7", 3},
      {"the end-of-file mark ends the list",
       std::string("A.ZIP (   1) x\r\nB.ZIP (   2) y\x1a\r\n\0\x1a", 35),
       kRound, "    3", 2},
      {"lone line feeds end lines and a last line needs no end",
       "A.ZIP (   1) x\nB.ZIP (   2) y\nC.ZIP (   4) z", kRound, "    7", 3},
      {"a line longer than 255 characters still counts",
       "A.ZIP (   9) " + std::string(400, 'd') + "\r\nB.ZIP (   1) x\r\n",
       kRound, "   10", 2},
      {"totals beyond 16 bits do not wrap",
       "A (9999)\r\nB (9999)\r\nC (9999)\r\nD (9999)\r\n", kRound, "39996", 4},
      {"a total too wide for its picture shows asterisks",
       [] {
         // Builds 11 lines that each count 9999.
         std::string list;
         for (int i = 0; i < 11; ++i) list += "F.ZIP (9999) x\r\n";
         return list;
       }(),
       kRound, "*****", 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case rewrites the same list file, so no content carries over.
    env_.WriteHostFile(kListHostPath, c.list);
    RunContext ctx(&env_);
    ctx.options.Brackets = c.pair;
    // Starting at 100 shows that the run adds to the count and does not replace it.
    ctx.files_processed = 100;
    auto report = NewReport();
    ASSERT_TRUE(
        TotalAreaDownloads(ctx, report.get(), "Info", "1", kListPath).ok());
    EXPECT_EQ(
        CloseAndReadReport(std::move(report)),
        std::string("Area   1 - D/L count ") + c.total_columns + "  Info \r\n");
    EXPECT_EQ(ctx.files_processed, 100 + c.counted);
  }
}

TEST_F(PopularityReportTest, AreaLineColumns) {
  struct Case {
    const char* area_name;
    const char* area_info;
    const char* expected;
  };
  // The area number goes through a three-digit picture, so 1000 gives asterisks. A name that is
  // not a number stands for the 1-based position of its first unusable character: "GAMES" gives 1
  // and "12A" gives 3.
  const std::vector<Case> cases = {
      {"12", "Games and utilities",
       "Area  12 - D/L count   345  Games and utilities \r\n"},
      {"7", "Seven", "Area   7 - D/L count   345  Seven \r\n"},
      {"999", "", "Area 999 - D/L count   345   \r\n"},
      {"1000", "Big", "Area *** - D/L count   345  Big \r\n"},
      {"-5", "Negative", "Area  -5 - D/L count   345  Negative \r\n"},
      {" 42 ", "Untrimmed name",
       "Area  42 - D/L count   345  Untrimmed name \r\n"},
      // A name that is not a number: the position of its first unusable
      // character stands for the area number.
      {"GAMES", "Word", "Area   1 - D/L count   345  Word \r\n"},
      {"12A", "Mixed", "Area   3 - D/L count   345  Mixed \r\n"},
      {"", "No name", "Area   1 - D/L count   345  No name \r\n"},
  };
  // One list for every case: 300 + 45 = 345.
  env_.WriteHostFile(kListHostPath, "A.ZIP ( 300)\r\nB.ZIP (  45)\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.area_name);
    RunContext ctx(&env_);
    auto report = NewReport();
    ASSERT_TRUE(TotalAreaDownloads(ctx, report.get(), c.area_info, c.area_name,
                                   kListPath)
                    .ok());
    EXPECT_EQ(CloseAndReadReport(std::move(report)), c.expected);
  }
}

TEST_F(PopularityReportTest, ProgressOverwritesRowFiveOnPlainConsole) {
  env_.WriteHostFile("x/A/FILES.BBS", "A.ZIP (   1)\r\n");
  env_.WriteHostFile("x/B/AREA.LST", "B.ZIP (   2)\r\n");
  RunContext ctx(&env_);
  ctx.console.WriteLine("Before");
  auto report = NewReport();
  // Lower-case paths are passed in; the progress text below shows them in upper case.
  ASSERT_TRUE(
      TotalAreaDownloads(ctx, report.get(), "", "1", "x:\\a\\files.bbs").ok());
  ASSERT_TRUE(
      TotalAreaDownloads(ctx, report.get(), "", "22", "X:\\B\\area.lst").ok());
  // On a plain console the two progress messages are split by a line break, and the last one is
  // left without one.
  EXPECT_EQ(env_.console(),
            "Before\n"
            "Totaling Area:   1 X:\\A\\FILES.BBS \n"
            "Totaling Area:  22 X:\\B\\AREA.LST ");
  EXPECT_EQ(CloseAndReadReport(std::move(report)),
            "Area   1 - D/L count     1   \r\n"
            "Area  22 - D/L count     2   \r\n");
}

TEST_F(PopularityReportTest, ProgressOnTerminalGoesToRowFive) {
  env_.set_terminal(true);
  env_.WriteHostFile(kListHostPath, "A.ZIP (   1)\r\n");
  RunContext ctx(&env_);
  auto report = NewReport();
  ASSERT_TRUE(TotalAreaDownloads(ctx, report.get(), "", "3", kListPath).ok());
  // On a terminal the cursor moves to row 5, column 1 before the text, and ESC [K erases the rest
  // of that line.
  EXPECT_EQ(env_.console(), std::string("\x1b[5;1H") + "Totaling Area:   3 " +
                                kListPath + " \x1b[K");
}

TEST_F(PopularityReportTest, ListThatCannotBeOpenedGetsNoLine) {
  RunContext ctx(&env_);
  ctx.files_processed = 4;
  // Leaves progress text pending on the console; the capture is then cleared so only the failure's
  // output is compared.
  ctx.console.Write("Totaling Area:   1 X:\\A\\FILES.BBS ");
  env_.clear_console();
  auto report = NewReport();
  ASSERT_TRUE(
      TotalAreaDownloads(ctx, report.get(), "Info", "2", "x:\\nope\\files.bbs")
          .ok());
  // A list that cannot be opened still returns ok. It writes no report line and leaves
  // files_processed at 4.
  EXPECT_EQ(env_.console(), "\nCant open X:\\NOPE\\FILES.BBS\n");
  EXPECT_EQ(ctx.files_processed, 4u);
  EXPECT_EQ(CloseAndReadReport(std::move(report)), "");
}

TEST_F(PopularityReportTest, ListNeverChanged) {
  // Mixes a lone line feed, a blank line and a Ctrl-Z with text after it, to show that totaling
  // leaves every byte of the list as it was.
  const std::string list = "A.ZIP (   1) x\n \r\nB.ZIP Tool\x1a tail";
  env_.WriteHostFile(kListHostPath, list);
  RunContext ctx(&env_);
  auto report = NewReport();
  ASSERT_TRUE(TotalAreaDownloads(ctx, report.get(), "", "1", kListPath).ok());
  EXPECT_EQ(env_.ReadHostFile(kListHostPath), list);
}

TEST_F(PopularityReportTest, FailedReadOrWriteEndsTheRun) {
  struct Case {
    EnvOp op;
    const char* path_part;
  };
  const std::vector<Case> cases = {
      {EnvOp::kRead, "FILES.BBS"},
      {EnvOp::kWrite, kReportName},
  };
  env_.WriteHostFile(kListHostPath, "A.ZIP (   1)\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path_part);
    env_.ClearFailures();
    // No count is given here, unlike in the header test; with either the list's read or the
    // report's write failing, the call must return an error.
    env_.FailOn(c.op, c.path_part);
    RunContext ctx(&env_);
    auto report = NewReport();
    EXPECT_FALSE(
        TotalAreaDownloads(ctx, report.get(), "", "1", kListPath).ok());
  }
}

}  // namespace
}  // namespace taly
