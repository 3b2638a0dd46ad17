// The run frame end to end: the real binary in a temporary board directory.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/area_dat_writer.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"

namespace taly {
namespace {

// The usage pages are compared byte for byte after the banner, so any change to spacing, blank
// lines or wording in the program's help text must be made here too.
const char kUsage[] =
    "\n"
    " Usage: taly /r /i /llogfile /mlogfile /z /c1,2,3,4 /n1,2,3,4 /u /f "
    "verbose\n"
    "        /c1    bracket type is: [] \n"
    "        /c2    bracket type is: ()   (default)\n"
    "        /c3    bracket type is: {} \n"
    "        /c4    bracket type is: <> \n"
    "\n"
    "        /i     Scan all listed FILES.BBS and add initialised\n"
    "               counters.\n"
    "\n"
    "        /n1    change bracket type to []\n"
    "        /n2    change bracket type to ()\n"
    "        /n3    change bracket type to {}\n"
    "        /n4    change bracket type to <>\n"
    "\n"
    "        /o     do NOT save the old FILES.BBS as FILES.OLD. Use\n"
    "               if disk space is short.\n"
    "\n"
    "        /r     remove any old counters of style selected\n"
    "               by the /c command.\n"
    "\n"
    "\n"
    "        /t     Scans the FILES.BBS and removes extra spaces.\n"
    "\n"
    "        /w     A file TALY.RPT is created from a scan of all\n"
    "               the FILES.BBS  listed in AREA.DAT. Indicates the\n"
    "               the relative popularity of the respective file\n"
    "               areas. Should be used on is own if default brackets\n"
    "               are being used, otherwise the /c1-4 switch should be "
    "set.\n"
    "\n"
    "        /z     Use leading zeros instead of spaces ie [0001].\n"
    "\n"
    "        /u     Update counts in FILES.BBS. Reads MAX.LOG\n"
    "               Should be run after each caller logs off.\n"
    "\n"
    "        /f     Writes to a log (TALY.LOG) any updated files.\n"
    "\n"
    "        /bx     Mailer type: /bb for Binkley, /bf for FD, /bd for "
    "Dbridge.\n"
    "\n"
    "        /mMailerlogfile\n"
    "               Specifies the Mailer log file to scan. No default.\n"
    "\n"
    "\n"
    "        /lBbslogfile\n"
    "               Specifies the log file to scan, default MAX.LOG.\n"
    "\n"
    "        verbose\n"
    "               Gives more information as it runs.\n"
    "\n"
    "                    ###  ###  ###  ###\n";

// Each test gets its own E2eBoard, a fresh temporary board directory. Tests call WriteAreaDat only
// when they need an area list, so the missing-file case can run on an empty board.
class RunE2eTest : public ::testing::Test {
 protected:
  void WriteAreaDat() {
    // One area record, with download directory C:\FILES\; none of these tests reads or writes that
    // directory's list.
    board_.Write("AREA.DAT", MakeAreaDat({{"1", "C:\\FILES\\", "", "Files"}}));
  }

  E2eBoard board_;
};

// Standard output is no terminal here: the pages run on without the
// "Any key for more... " prompt and without waiting.
TEST_F(RunE2eTest, NoParametersShowsTheUsagePagesWithoutWaiting) {
  BinaryResult r = board_.Run({});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kUsage);
  EXPECT_EQ(r.err, "");
}

// A command line that asks for no work, or holds a parameter that is no
// switch, does nothing and ends with status 2; standard error says why.
TEST_F(RunE2eTest, BadCommandLinesDoNothing) {
  // MAX.LOG holds a download line so the checks after the loop can show that even a rejected "/u"
  // leaves it untouched.
  WriteAreaDat();
  board_.Write("MAX.LOG", "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\A.ZIP\r\n");
  const std::string no_work =
      "taly: no switch asks for work: give /u, /m, /i, /t, /r, /n, /z, /o or "
      "/w (taly --help lists them)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The last argument of each case differs from every other case's, so SCOPED_TRACE(c.args.back())
  // tells the failing case apart. The final case has valid "/u" and "/f" and still fails, because
  // "/l" without a path is rejected.
  const Case cases[] = {
      {{"/f"}, no_work},
      {{"verbose"}, no_work},
      {{"debug"}, no_work},
      {{"/bb"}, no_work},
      {{"-u"}, "taly: not a switch of taly: -u (taly --help lists them)\n"},
      {{"/u", "--bogus"},
       "taly: not a switch of taly: --bogus (taly --help lists them)\n"},
      {{"/?"}, "taly: not a switch of taly: /? (taly --help lists them)\n"},
      {{"/u", "/f", "/l"},
       "taly: /l needs a path after it: the board's log to scan\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    BinaryResult r = board_.Run(c.args);
    EXPECT_EQ(r.exit_status, 2);
    // Every rejection prints the same stdout line; only standard error names the cause.
    EXPECT_EQ(r.out, std::string(kBanner) +
                         "Bad command line parameters: nothing done.\n");
    EXPECT_EQ(r.err, c.err);
  }
  // None of the eight runs may create the activity log or the state file, or append anything to
  // MAX.LOG.
  EXPECT_FALSE(board_.env().HostFileExists("TALY.LOG"));
  EXPECT_FALSE(board_.env().HostFileExists("TALY.STA"));
  EXPECT_EQ(board_.Read("MAX.LOG"),
            "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\A.ZIP\r\n");
}

TEST_F(RunE2eTest, AcceptedSwitchWithoutAPassProbesAreaDatAndEnds) {
  WriteAreaDat();
  // Each of these switches is accepted but asks for no pass. The run only opens AREA.DAT and ends
  // with status 0; "/lx" shows that any path after /l is taken.
  for (const char* arg : {"/o", "/c1", "/lc:\\max\\max.log", "/lx"}) {
    BinaryResult r = board_.Run({arg});
    EXPECT_EQ(r.exit_status, 0) << arg;
    EXPECT_EQ(r.out, std::string(kBanner) + " Done processing.\n") << arg;
  }
  // A bracket number outside 1 to 4 is reported on standard output and stops the run with status
  // 2, even with "/o" beside it.
  BinaryResult bad = board_.Run({"/c9", "/o"});
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(bad.out, std::string(kBanner) +
                         "Incorrect switch parameters. Should be /c1 /c2 /c3 "
                         "/c4\nBad command line parameters: nothing done.\n");
  BinaryResult debug = board_.Run({"/o", "debug"});
  // "debug" adds exactly these two lines between the banner and the closing line.
  EXPECT_EQ(debug.out,
            std::string(kBanner) + "GRS 1\nGRS 2\n Done processing.\n");
}

TEST_F(RunE2eTest, MissingOrShortAreaDatEndsTheRunWithAFailure) {
  // With no AREA.DAT the run stops with status 10 after the banner; standard error carries the
  // system's error text.
  BinaryResult missing = board_.Run({"/o"});
  EXPECT_EQ(missing.exit_status, 10);
  EXPECT_EQ(missing.out, kBanner);
  EXPECT_EQ(missing.err,
            "taly: cannot open AREA.DAT: No such file or directory\n");

  // Five bytes are fewer than an area record needs. Only the status and standard output are
  // checked for this case.
  board_.Write("AREA.DAT", "12345");
  BinaryResult short_file = board_.Run({"/o"});
  EXPECT_EQ(short_file.exit_status, 10);
  EXPECT_EQ(short_file.out, kBanner);
}

TEST_F(RunE2eTest, VerboseShowsTheElapsedTimeAfterTheClosingLine) {
  WriteAreaDat();
  BinaryResult r = board_.Run({"/o", "verbose"});
  EXPECT_EQ(r.exit_status, 0);
  // The clock stands still under the test's fixed time.
  EXPECT_EQ(r.out, std::string(kBanner) +
                       " Done processing.\n Elapsed time =  0.00 secs.\n");
}

TEST_F(RunE2eTest, ActivityLogIsCreatedWithItsHeaderOrAppendedTo) {
  WriteAreaDat();
  BinaryResult first = board_.Run({"/f", "/o"});
  EXPECT_EQ(first.exit_status, 0);
  // The extra "\n" before the closing line appears only when the log is newly created; the second
  // run's output lacks it.
  EXPECT_EQ(first.out, std::string(kBanner) + "\n Done processing.\n");
  const std::string header =
      "TALY Vers. 1.037 Log  Created 15 Dec 04:42:13\r\n"
      "=============================================\r\n";
  EXPECT_EQ(board_.Read("TALY.LOG"), header);

  // A trailing Ctrl-Z is stripped before appending. Since "/o" logs nothing, the file ends as the
  // bare header.
  board_.Write("TALY.LOG", header + "\x1a");
  BinaryResult second = board_.Run({"/f", "/o"});
  EXPECT_EQ(second.out, std::string(kBanner) + " Done processing.\n");
  EXPECT_EQ(board_.Read("TALY.LOG"), header);  // only the Ctrl-Z cut
}

TEST_F(RunE2eTest, ActivityLogLinkThatPointsNowhereIsReplacedByANewLog) {
  WriteAreaDat();
  // The link points into a directory that does not exist.
  std::filesystem::create_symlink(board_.path() + "/gone/taly.log",
                                  board_.path() + "/TALY.LOG");
  BinaryResult r = board_.Run({"/f", "/o"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + "\n Done processing.\n");
  // The run writes a regular file at TALY.LOG in place of the dangling link, and never creates the
  // link's target directory.
  EXPECT_FALSE(std::filesystem::is_symlink(board_.path() + "/TALY.LOG"));
  EXPECT_FALSE(std::filesystem::exists(board_.path() + "/gone"));
  EXPECT_EQ(board_.Read("TALY.LOG"),
            "TALY Vers. 1.037 Log  Created 15 Dec 04:42:13\r\n"
            "=============================================\r\n");
}

TEST_F(RunE2eTest, ActivityLogThatCannotBeCreatedEndsTheRunWithStatus3) {
  WriteAreaDat();
  // A directory at the log's name makes creating the log fail; the run then ends with status 3 and
  // the exact message checked below.
  std::filesystem::create_directory(board_.path() + "/TALY.LOG");
  BinaryResult r = board_.Run({"/f", "/o"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, std::string(kBanner) + "Error creating log fileTALY.LOG\n");
}

}  // namespace
}  // namespace taly
