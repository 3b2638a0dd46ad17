/*
 * Tests ScanMailerLog, which reads the mailer log named in the options from after its last TALY
 * marker. It picks out sent-file lines in the layout of the chosen MailerKind and raises the count
 * of each file that lies in a known area's FILES.BBS. It then appends a new marker block to the
 * log. PieceEnv serves reads in 60-byte pieces and can fail a chosen opening, read, write or
 * flush, so the tests also fix what a scan leaves behind when it stops partway. With
 * KeepActivityLog, the counted or noted files are also written to TALY.LOG.
 */
#include "counting/mailer_log_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/piece_env.h"
#include "support/test_env.h"
#include "util/text_case.h"

namespace taly {
namespace {

// The DOS path given as the mailer-log option, and the host file it maps to. Tests write the log
// at kLogFile and expect the scan to reach it through kLogPath.
constexpr char kLogPath[] = "c:\\fd\\fd.log";
constexpr char kLogFile[] = "c/fd/fd.log";
// kMarker carries the fixture clock's time, 04:42:13, so it is the block a scan appends;
// kOldMarker stands for one left by an earlier run.
constexpr char kMarker[] = "+ 04:42:13  TALY Begin Vers. 1.037";
constexpr char kOldMarker[] = "+ 01:00:00  TALY Begin Vers. 1.037";
// What TALY.LOG starts with once it is opened at the fixture's clock time.
constexpr char kLogHeader[] =
    "TALY Vers. 1.037 Log  Created 15 Dec 04:42:13\r\n"
    "=============================================\r\n";
constexpr char kFoo[] = "C:\\FILES\\UTIL\\FOO.ZIP";
constexpr char kBar[] = "C:\\FILES\\UTIL\\BAR.ZIP";
constexpr char kQwk[] = "C:\\FILES\\UTIL\\MYBBS.QWK";

// Ends every line, the last one included, with CR LF; an empty list gives an empty log.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// The block a scan appends: a blank line, the marker, and another blank line.
std::string MarkerBlock() { return Lines({"", kMarker, ""}); }

// FD: "*" at 1, the time at 3 to 10, "Sent" at 13, the path from 17.
std::string FdSent(const std::string& path,
                   const std::string& tail = "; 31244b, 12 sec",
                   const std::string& time = "04:40:00") {
  // The default tail starts with ';', where the scan cuts the path.
  return "* " + time + "  Sent " + path + tail;
}

// Binkley: "+" at 1, the time at 10 to 17, "Sent" at 24, the path from 34.
std::string BinkSent(const std::string& path,
                     const std::string& time = "04:40:00") {
  return "+ 15 Dec " + time + " BINK Sent-ZAP: " + path;
}

constexpr char kBinkRequest[] =
    "+ 15 Dec 04:39:00 BINK File Request from 1:234/5";

// binkd: the text after "[pid] "; the path up to the last " (".
std::string BinkdSent(const std::string& path,
                      const std::string& time = "04:40:00") {
  return "+ 15 Dec " + time + " [2345] sent: " + path +
         " (1234, 1234.00 CPS, 2:5020/999@fidonet)";
}

// Dbridge: "Z32-S:" at 17 to 22.
std::string DbSent(const std::string& path, const std::string& tail) {
  return "04:40:00 DBRIDGEZ32-S: " + path + tail;
}

constexpr char kDbRequest[] = "04:39:00 FREQ from 1:234/5";
constexpr char kDbDenied[] = "04:39:10 FREQ denied";

// Right-aligns the number in four columns inside parentheses, so Count(5) gives "(   5)".
std::string Count(int count) {
  return "(" + PadLeftWith(std::to_string(count), ' ', 4) + ")";
}

std::string PaddedName(const std::string& name) {
  // Pads the name, with one leading space, on the left with dots to 16 characters, so "FOO.ZIP"
  // becomes "........ FOO.ZIP".
  return PadLeftWith(" " + name, '.', 16);
}

std::string Updating(const std::string& name, int count) {
  // The console line a scan prints for each file it counts, showing the new count.
  return " Updating: " + PaddedName(name) + " " + Count(count) + "\n";
}

std::string UtilList(int foo, int bar, int qwk) {
  // The area's three list entries with their counts. The checks always pass 0 for MYBBS.QWK, since
  // a sent QWK packet is never counted.
  return "FOO.ZIP     " + Count(foo) + " A tool\r\n" + "BAR.ZIP     " +
         Count(bar) + " Another tool\r\n" + "MYBBS.QWK   " + Count(qwk) +
         " Mail packet\r\n";
}

class MailerLogScanTest : public ::testing::Test {
 protected:
  // Gives each test a board with one area at C:\FILES\UTIL\, whose list starts with FOO.ZIP at 4.
  // It also sets the clock to 15 Dec 04:42:13 and the mailer-log option. Mailer is left unset for
  // each test to choose.
  MailerLogScanTest() {
    env_.FailRead(kLogPath, 0, 0);  // the log in pieces, no read fails
    env_.set_now({2026, 12, 15, 4, 42, 13, 0});
    env_.WriteHostFile(
        "AREA.DAT", MakeAreaDat({{"1", "C:\\FILES\\UTIL\\", "", "Utilities"}}));
    env_.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    ctx_ = std::make_unique<RunContext>(&env_);
    ctx_->options.MailerLogGiven = true;
    ctx_->options.MailerLogPath = kLogPath;
  }

  // Clearing the console drops whatever Open printed, so expectations cover only the scan.
  void KeepActivityLog() {
    ctx_->options.KeepActivityLog = true;
    ASSERT_TRUE(ctx_->log.Open(&env_, &ctx_->console).ok());
    env_.clear_console();
  }

  // Closes TALY.LOG before reading it, so it is meant for once per test, after the last scan.
  std::string ActivityLog() {
    EXPECT_TRUE(ctx_->log.Close().ok());
    return env_.ReadHostFile("TALY.LOG");
  }

  TempDir dir_;
  // 60 is the size of the pieces reads come in, so a log longer than that takes several reads.
  PieceEnv env_{dir_.path(), 60};
  std::unique_ptr<RunContext> ctx_;
};

// console is the text after the " Using " line; foo and bar are the expected FILES.BBS counts;
// appends_marker says whether the log gains MarkerBlock.
struct CountCase {
  MailerKind kind;
  std::string name;
  std::vector<std::string> log;
  std::string console;  // after the " Using " line
  int foo, bar;
  bool appends_marker;
};

// FD counts every file sent; Binkley only the first file sent after a
// request.
TEST_F(MailerLogScanTest, SentLinesRaiseCounters) {
  // Counts start at 4 for FOO.ZIP and 0 for BAR.ZIP, so 5 and 1 each mean one count. FD needs "*"
  // in column 1 and "Sent" at column 13. A QWK packet also closes a Binkley request, and a request
  // before the last marker does not reach past it. binkd counts each sent line whose path ends at
  // " (", so two FOO.ZIP sends give 5 and then 6. A log whose last line is the marker, or an empty
  // log, gets no new block.
  const std::vector<CountCase> cases = {
      {MailerKind::FD,
       "cut at the first ;, marker block appended",
       {"  15 Dec 04:38:00  FD begin, version 2.12", FdSent(kFoo),
        FdSent(kBar, "")},
       Updating("FOO.ZIP", 5) + Updating("BAR.ZIP", 1),
       5,
       1,
       true},
      {MailerKind::FD,
       "Sent at 12 or 14, or another first character",
       {"* 04:40:00 Sent " + std::string(kFoo),
        "* 04:40:00   Sent " + std::string(kFoo),
        "+ 04:40:00  Sent " + std::string(kFoo)},
       "",
       4,
       0,
       true},
      {MailerKind::FD,
       "a QWK packet is not counted",
       {FdSent(kQwk)},
       "",
       4,
       0,
       true},
      // With /m, a directory that is no area's passes without a word.
      {MailerKind::FD,
       "a directory that is no area's",
       {FdSent("C:\\OUTBOUND\\X.ZIP"), FdSent(kFoo)},
       Updating("FOO.ZIP", 5),
       5,
       0,
       true},
      {MailerKind::FD,
       "only after the last marker",
       {FdSent(kFoo), "", kOldMarker, "", FdSent(kBar)},
       Updating("BAR.ZIP", 1),
       4,
       1,
       true},
      {MailerKind::FD,
       "a log ending in a marker",
       {FdSent(kFoo), "", kOldMarker},
       "",
       4,
       0,
       false},
      {MailerKind::FD, "an empty log", {}, "", 4, 0, false},
      {MailerKind::Binkley,
       "no request: nothing counted",
       {BinkSent(kFoo)},
       "",
       4,
       0,
       true},
      {MailerKind::Binkley,
       "a request followed by three sent lines",
       {kBinkRequest, BinkSent(kFoo), BinkSent(kBar), BinkSent(kFoo)},
       Updating("FOO.ZIP", 5),
       5,
       0,
       true},
      {MailerKind::Binkley,
       "each request counts one file",
       {kBinkRequest, BinkSent(kFoo), "+ 15 Dec 04:41:00 BINK end",
        kBinkRequest, BinkSent(kBar)},
       Updating("FOO.ZIP", 5) + Updating("BAR.ZIP", 1),
       5,
       1,
       true},
      {MailerKind::Binkley,
       "a QWK packet closes the request",
       {kBinkRequest, BinkSent(kQwk), BinkSent(kFoo)},
       "",
       4,
       0,
       true},
      {MailerKind::Binkley,
       "a request before the last marker opens nothing after it",
       {kBinkRequest, "", kOldMarker, "", BinkSent(kFoo)},
       "",
       4,
       0,
       true},
      {MailerKind::Binkley,
       "Sent at 23 or 25 is not a sent line",
       {kBinkRequest, "+ 15 Dec 04:40:00 BINKSent-ZAP: " + std::string(kFoo),
        "+ 15 Dec 04:40:00 BINK  Sent-ZAP: " + std::string(kFoo),
        BinkSent(kBar)},
       Updating("BAR.ZIP", 1),
       4,
       1,
       true},
      {MailerKind::Binkd,
       "every sent file of an area counts, mail and packets pass silently",
       {"",
        "+ 15 Dec 04:39:00 [2345] rcvd: 4e3a1b2c.req (14, 14.00 CPS, 2:5/9)",
        "  15 Dec 04:39:01 [2345] parse_response: add file `" +
            std::string(kBar) + "' to queue",
        BinkdSent(kFoo), BinkdSent("C:\\BINKD\\OUT\\00140FA7.PKT"),
        BinkdSent(kFoo), BinkdSent(kQwk), BinkdSent(kBar)},
       Updating("FOO.ZIP", 5) + Updating("FOO.ZIP", 6) + Updating("BAR.ZIP", 1),
       6,
       1,
       true},
      {MailerKind::Binkd,
       "a sent line without \" (\" after the path, and Binkley lines",
       {"+ 15 Dec 04:40:00 [2345] sent: " + std::string(kFoo), kBinkRequest,
        BinkSent(kFoo)},
       "",
       4,
       0,
       true},
      {MailerKind::Binkd,
       "only after the last marker",
       {BinkdSent(kFoo), "", kOldMarker, "", BinkdSent(kBar)},
       Updating("BAR.ZIP", 1),
       4,
       1,
       true},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(c.name);
    ctx_->options.Mailer = c.kind;
    // Both files are rewritten for every case, so no count or marker block from the case before
    // carries over.
    env_.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    env_.WriteHostFile(kLogFile, Lines(c.log));
    env_.clear_console();
    ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
    // The scan first names the log by its file name in capitals.
    EXPECT_EQ(env_.console(), " Using FD.LOG\n" + c.console);
    EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"),
              UtilList(c.foo, c.bar, 0));
    // Apart from a possible marker block, the log stays byte for byte as written.
    EXPECT_EQ(env_.ReadHostFile(kLogFile),
              Lines(c.log) + (c.appends_marker ? MarkerBlock() : ""));
  }
}

TEST_F(MailerLogScanTest, SentFilesAreLoggedWithTodaysDate) {
  KeepActivityLog();
  ctx_->options.Mailer = MailerKind::FD;
  // The date in TALY.LOG comes from the clock (15 Dec), while each time comes from its FD line;
  // the "; 1b" tail is cut like any other.
  env_.WriteHostFile(kLogFile, Lines({FdSent(kFoo, "; 1b", "02:14:03"),
                                      FdSent(kBar, "", "02:14:22")}));
  ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
  EXPECT_EQ(env_.console(),
            " Using FD.LOG\n Using TALY.LOG\n"
            " Updating: ........ FOO.ZIP (   5)\n"
            " Updating: ........ BAR.ZIP (   1)\n");
  EXPECT_EQ(ActivityLog(),
            std::string(kLogHeader) +
                "Freq: 15 Dec 02:14:03 ........ FOO.ZIP (   5)\r\n"
                "Freq: 15 Dec 02:14:22 ........ BAR.ZIP (   1)\r\n");
}

TEST_F(MailerLogScanTest, DbridgeRequestsAreOnlyNoted) {
  KeepActivityLog();
  ctx_->options.Mailer = MailerKind::Dbridge;
  // Dbridge lines are only noted in TALY.LOG, with the line's time and the path up to its ',';
  // FILES.BBS keeps its counts.
  const std::string foo_note =
      "Freq: 04:40:00  DBRIDGE C:\\FILES\\UTIL\\FOO.ZIP"
      "   **DB log, no count!**\r\n";
  const std::string bar_note =
      "Freq: 04:40:00  DBRIDGE C:\\FILES\\UTIL\\BAR.ZIP"
      "   **DB log, no count!**\r\n";
  struct Case {
    std::string name;
    std::vector<std::string> log;
    std::string notes;
  };
  // A FREQ line after the time opens a request. "FREQ denied", or the first file line that has a
  // ',', closes it. A file line without a ',' is passed over, so in the third case only BAR.ZIP is
  // noted.
  const std::vector<Case> cases = {
      {"a request and its file",
       {kDbRequest, DbSent(kFoo, ", 1234 bytes")},
       foo_note},
      {"FREQ denied closes the request",
       {kDbRequest, kDbDenied, DbSent(kFoo, ", 1234 bytes")},
       ""},
      {"a file without , leaves the request open",
       {kDbRequest, DbSent(kFoo, ""), DbSent(kBar, ", 99 bytes"),
        DbSent(kFoo, ", 1234 bytes")},
       bar_note},
      {"no request", {DbSent(kFoo, ", 1234 bytes")}, ""},
      {"FREQ at the start of a line opens nothing",
       {"FREQ from 1:234/5", DbSent(kFoo, ", 1234 bytes")},
       ""},
  };
  // Notes from every case gather in one TALY.LOG, which is checked once at the end.
  std::string notes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.WriteHostFile(kLogFile, Lines(c.log));
    env_.clear_console();
    ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
    EXPECT_EQ(env_.console(), " Using FD.LOG\n Using TALY.LOG\n");
    // Each Dbridge scan still appends a marker block.
    EXPECT_EQ(env_.ReadHostFile(kLogFile), Lines(c.log) + MarkerBlock());
    notes += c.notes;
  }
  EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"), UtilList(4, 0, 0));
  EXPECT_EQ(ActivityLog(), kLogHeader + notes);
}

TEST_F(MailerLogScanTest, DbridgeWithoutActivityLogWritesNothing) {
  ctx_->options.Mailer = MailerKind::Dbridge;
  env_.WriteHostFile(kLogFile,
                     Lines({kDbRequest, DbSent(kFoo, ", 1234 bytes")}));
  ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), " Using FD.LOG\n");
  // Without KeepActivityLog, the Dbridge notes go nowhere and TALY.LOG is never created.
  EXPECT_FALSE(env_.HostFileExists("TALY.LOG"));
}

TEST_F(MailerLogScanTest, DebugLines) {
  ctx_->options.Debug = true;
  struct Case {
    std::string name;
    MailerKind kind;
    std::vector<std::string> log;
    std::string console;
    std::vector<int> sleeps;
  };
  // With Debug set, the scan prints what it parses. In the first Binkley case two sleeps of 200
  // are recorded, and none when nothing follows the marker. For Dbridge, one linebuffer line is
  // printed for each log line after the marker, with the file line shortened as in the notes.
  const std::vector<Case> cases = {
      {"FD",
       MailerKind::FD,
       {FdSent(kFoo)},
       "linebuffer (FD): C:\\FILES\\UTIL\\FOO.ZIP\nFFL 1\n" +
           Updating("FOO.ZIP", 5),
       {}},
      {"Binkley",
       MailerKind::Binkley,
       {kBinkRequest, BinkSent(kFoo), BinkSent(kBar)},
       "scanning Binkley.log: 1\n"
       "linebuffer: (BINK) C:\\FILES\\UTIL\\FOO.ZIP\n"
       "filename=FOO.ZIP\n"
       "Pathname=C:\\FILES\\UTIL\\\n"
       "FFL 1\n" +
           Updating("FOO.ZIP", 5),
       {200, 200}},
      {"Binkley with nothing after the marker",
       MailerKind::Binkley,
       {BinkSent(kFoo), "", kOldMarker},
       "scanning Binkley.log: 1\n",
       {}},
      {"Dbridge",
       MailerKind::Dbridge,
       {kDbRequest, DbSent(kFoo, ", 1234 bytes"), "04:41:00 end"},
       "linebuffer (DB):04:39:00 FREQ from 1:234/5\n"
       "linebuffer (DB):04:40:00 DBRIDGE C:\\FILES\\UTIL\\FOO.ZIP\n"
       "linebuffer (DB):04:41:00 end\n",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own directory and PieceEnv, so the console and the sleeps hold only that
    // scan's output. The options are copied from the fixture to keep the log path and Debug.
    TempDir dir;
    PieceEnv env(dir.path(), 60);
    env.set_now({2026, 12, 15, 4, 42, 13, 0});
    env.WriteHostFile(
        "AREA.DAT", MakeAreaDat({{"1", "C:\\FILES\\UTIL\\", "", "Utilities"}}));
    env.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    env.WriteHostFile(kLogFile, Lines(c.log));
    RunContext ctx(&env);
    ctx.options = ctx_->options;
    ctx.options.Mailer = c.kind;
    ASSERT_TRUE(ScanMailerLog(ctx).ok());
    EXPECT_EQ(env.console(), " Using FD.LOG\n" + c.console);
    EXPECT_EQ(env.sleeps(), c.sleeps);
  }
}

TEST_F(MailerLogScanTest, NoMailerKindOpensTwiceAndChangesNothing) {
  const std::string log = Lines({FdSent(kFoo)});
  env_.WriteHostFile(kLogFile, log);
  // With no Mailer chosen, the scan opens and names the log, yet counts nothing and appends no
  // marker.
  ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), " Using FD.LOG\n");
  EXPECT_EQ(env_.ReadHostFile(kLogFile), log);
  EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"), UtilList(4, 0, 0));

  // The second opening is still made.
  env_.clear_console();
  // Failing only the second opening shows that it is still attempted; the failure is printed and
  // the scan still returns ok.
  env_.FailOn(EnvOp::kOpenRead, "fd.log", 2);
  ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), " Using FD.LOG\n Cant open c:\\fd\\fd.log\n");
}

TEST_F(MailerLogScanTest, TwoScansInARow) {
  ctx_->options.Mailer = MailerKind::FD;
  const std::string log = Lines({FdSent(kFoo)});
  env_.WriteHostFile(kLogFile, log);
  ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
  // The clock moves on, so the second block carries 05:00:01. The blank line closing the first
  // block lies after its marker. So, unlike a log whose last line is a marker, the second scan
  // counts nothing more but still appends a block.
  env_.set_now({2026, 12, 15, 5, 0, 1, 0});
  env_.clear_console();
  ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), " Using FD.LOG\n");
  EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"), UtilList(5, 0, 0));
  EXPECT_EQ(env_.ReadHostFile(kLogFile),
            log + MarkerBlock() +
                Lines({"", "+ 05:00:01  TALY Begin Vers. 1.037", ""}));
}

TEST_F(MailerLogScanTest, MissingLog) {
  ctx_->options.Mailer = MailerKind::FD;
  // A missing log is reported on the console, not as a failed status.
  ASSERT_TRUE(ScanMailerLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), " Cant find Mailer Log \n");
}

// Each case injects one failure into a scan of a log with a sent FOO.ZIP line at each end and ten
// filler lines between, so the two lines fall in different 60-byte pieces. The log is opened twice
// and counting happens in the second pass, so a failure in the first opening or pass leaves
// FOO.ZIP at 4.
TEST(MailerLogScanFailureTest, FailuresEndTheScan) {
  struct Case {
    std::string name;
    EnvOp op;  // kGetFileInfo: no injected failure
    int nth;
    int fail_read_open;  // with fail_read: the opening whose read fails
    int fail_read;
    std::string console;  // after " Using FD.LOG"
    int foo;
    std::string appended;
  };
  // Both sent lines counted: 4 to 5, then 5 to 6.
  const std::string counted = Updating("FOO.ZIP", 5) + Updating("FOO.ZIP", 6);
  const std::vector<Case> cases = {
      {"first opening", EnvOp::kOpenRead, 1, 0, 0,
       " Cant open c:\\fd\\fd.log\n", 4, ""},
      {"second opening", EnvOp::kOpenRead, 2, 0, 0,
       " Cant open c:\\fd\\fd.log\n", 4, ""},
      {"read in the first pass", EnvOp::kGetFileInfo, 0, 1, 2,
       "Error reading c:\\fd\\fd.log\n", 4, ""},
      // The first 60 bytes hold the first sent line: it stays counted.
      {"read midway in the second pass", EnvOp::kGetFileInfo, 0, 2, 2,
       Updating("FOO.ZIP", 5) + "Error reading c:\\fd\\fd.log\n", 5, ""},
      {"opening for appending", EnvOp::kOpenAppend, 1, 0, 0,
       counted + "Error openingc:\\fd\\fd.log for appending\n", 6, ""},
      // The block is written in one piece and flushed to disk.
      {"writing the marker block", EnvOp::kWrite, 1, 0, 0,
       counted + "Error appending to c:\\fd\\fd.log\n", 6, ""},
      {"flushing the marker block", EnvOp::kSync, 1, 0, 0,
       counted + "Error appending to c:\\fd\\fd.log\n", 6,
       Lines({"", kMarker, ""})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PieceEnv env(dir.path(), 60);
    env.set_now({2026, 12, 15, 4, 42, 13, 0});
    env.WriteHostFile("AREA.DAT",
                      MakeAreaDat({{"1", "C:\\FILES\\UTIL\\", "", "Util"}}));
    env.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    const std::string log =
        Lines({FdSent(kFoo, "")}) +
        Lines(std::vector<std::string>(10, "  15 Dec 04:40:30  FD idle")) +
        Lines({FdSent(kFoo, "")});
    env.WriteHostFile(kLogFile, log);
    if (c.op != EnvOp::kGetFileInfo) env.FailOn(c.op, "fd.log", c.nth);
    // A fail_read of 0 fails no read, as in the fixture.
    env.FailRead(kLogPath, c.fail_read_open, c.fail_read);
    RunContext ctx(&env);
    ctx.options.MailerLogGiven = true;
    ctx.options.MailerLogPath = kLogPath;
    ctx.options.Mailer = MailerKind::FD;

    // Every failure is printed and ends the scan, yet the status stays ok.
    ASSERT_TRUE(ScanMailerLog(ctx).ok());
    EXPECT_EQ(env.console(), " Using FD.LOG\n" + c.console);
    EXPECT_EQ(env.ReadHostFile("c/files/util/FILES.BBS"),
              UtilList(c.foo, 0, 0));
    // Only the flush failure leaves the marker block in the log; a failed write adds nothing.
    EXPECT_EQ(env.ReadHostFile(kLogFile), log + c.appended);
  }
}

}  // namespace
}  // namespace taly
