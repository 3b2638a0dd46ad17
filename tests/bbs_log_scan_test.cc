#include "counting/bbs_log_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/piece_env.h"
#include "support/test_env.h"
#include "util/text_case.h"

namespace taly {
namespace {

constexpr char kMarker[] = "+ 15 Dec 04:42:13 TALY Begin Vers. 1.037";
constexpr char kOldMarker[] = "+ 14 Dec 22:20:00 TALY Begin Vers. 1.037";
constexpr char kUsing[] = " Using MAX.LOG\n";
constexpr char kUsingBoth[] = " Using MAX.LOG\n Using TALY.LOG\n";
constexpr char kLogHeader[] =
    "TALY Vers. 1.037 Log  Created 15 Dec 04:42:13\r\n"
    "=============================================\r\n";

std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A download line of the board: "DL-" at 24, the path from 29.
std::string Download(const std::string& path,
                     const std::string& time = "15 Dec 04:40:00") {
  return "= " + time + " MAX  DL-Z " + path;
}

std::string Caller(const std::string& name) {
  return "+ 15 Dec 04:39:00 MAX  " + name + " calling (2400 baud)";
}

std::string Count(int count) {
  return "(" + PadLeftWith(std::to_string(count), ' ', 4) + ")";
}

std::string PaddedName(const std::string& name) {
  return PadLeftWith(" " + name, '.', 16);
}

std::string Updating(const std::string& name, int count) {
  return " Updating: " + PaddedName(name) + " " + Count(count) + "\n";
}

std::string Logged(const std::string& name, int count,
                   const std::string& caller,
                   const std::string& time = "15 Dec 04:40:00") {
  return "DL:   " + time + " " + PaddedName(name) + " " + Count(count) +
         caller + "\r\n";
}

std::string UtilList(int foo, int errata, int qwk) {
  return "FOO.ZIP     " + Count(foo) + " A tool\r\n" + "ERRATA.ZIP  " +
         Count(errata) + " Corrections\r\n" + "MYBBS.QWK   " + Count(qwk) +
         " Mail packet\r\n";
}

std::string GamesList(int tetris) {
  return "TETRIS.ZIP  " + Count(tetris) + " Falling blocks\r\n";
}

constexpr char kFoo[] = "C:\\FILES\\UTIL\\FOO.ZIP";
constexpr char kErrata[] = "C:\\FILES\\UTIL\\Errata.zip";
constexpr char kTetris[] = "C:\\FILES\\GAMES\\TETRIS.ZIP";

class BbsLogScanTest : public ::testing::Test {
 protected:
  BbsLogScanTest() {
    env_.set_now({2026, 12, 15, 4, 42, 13, 0});
    env_.WriteHostFile("AREA.DAT",
                       MakeAreaDat({{"1", "C:\\FILES\\UTIL\\", "", "Utilities"},
                                    {"2", "C:\\FILES\\GAMES\\", "", "Games"},
                                    {"3", "C:\\", "", "The root"}}));
    env_.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    env_.WriteHostFile("c/files/games/FILES.BBS", GamesList(12));
    env_.WriteHostFile("c/FILES.BBS", "ROOT.ZIP    (   1) In the root\r\n");
    ctx_ = std::make_unique<RunContext>(&env_);
    ctx_->options.CountBbsDownloads = true;
  }

  // With /f: the activity log is opened as the run does it, and the console
  // line of its header is cleared.
  void KeepActivityLog() {
    ctx_->options.KeepActivityLog = true;
    ASSERT_TRUE(ctx_->log.Open(&env_, &ctx_->console).ok());
    env_.clear_console();
  }

  std::string ActivityLog() {
    EXPECT_TRUE(ctx_->log.Close().ok());
    return env_.ReadHostFile("TALY.LOG");
  }

  TempDir dir_;
  TestEnv env_{dir_.path()};
  std::unique_ptr<RunContext> ctx_;
};

TEST_F(BbsLogScanTest, CountsTheDownloadsAfterTheLastMarker) {
  struct Case {
    std::string name;
    std::vector<std::string> log;
    std::string console;  // after the " Using " line
    int foo, errata, qwk, tetris;
    bool appends_marker;
  };
  const std::vector<Case> cases = {
      {"no marker: every line, marker appended",
       {"+ 15 Dec 04:38:00 MAX  Begin, v2.01", Download(kFoo)},
       Updating("FOO.ZIP", 5),
       5,
       0,
       0,
       12,
       true},
      {"a log ending in a marker: nothing examined, nothing appended",
       {Download(kFoo), kOldMarker},
       "",
       4,
       0,
       0,
       12,
       false},
      {"only the lines after the last marker",
       {Download(kFoo), kOldMarker, "", Download(kFoo),
        "xx TALY Begin somewhere in a line", Download(kTetris)},
       Updating("TETRIS.ZIP", 13),
       4,
       0,
       0,
       13,
       true},
      {"a marker's empty line alone: nothing counted, marker appended",
       {Download(kFoo), kOldMarker, ""},
       "",
       4,
       0,
       0,
       12,
       true},
      {"the same file twice is raised twice",
       {Download(kFoo), Download("c:\\files\\util\\foo.zip")},
       Updating("FOO.ZIP", 5) + Updating("foo.zip", 6),
       6,
       0,
       0,
       12,
       true},
      {"DL- at 23 or 25 and other first characters are not downloads",
       {"= 15 Dec 04:40:00 MAX DL-Z " + std::string(kFoo),
        "= 15 Dec 04:40:00 MAX   DL-Z " + std::string(kFoo),
        "* 15 Dec 04:40:00 MAX  DL-Z " + std::string(kFoo)},
       "",
       4,
       0,
       0,
       12,
       true},
      {"QWK packets in any case are not counted",
       {Download("C:\\FILES\\UTIL\\MYBBS.QWK"),
        Download("C:\\FILES\\UTIL\\mybbs.qwk"),
        Download("C:\\FILES\\UTIL\\MyBbs.Qwk")},
       "",
       4,
       0,
       0,
       12,
       true},
      {"an Err line and the line after it are not counted",
       {"! 15 Dec 04:39:59 MAX  Err: transfer aborted", Download(kFoo),
        Download(kTetris)},
       Updating("TETRIS.ZIP", 13),
       4,
       0,
       0,
       13,
       true},
      {"an Err line on the line after another extends the window",
       {"! 15 Dec 04:39:58 MAX  Err: 1", "! 15 Dec 04:39:59 MAX  Err: 2",
        Download(kFoo), Download(kTetris)},
       Updating("TETRIS.ZIP", 13),
       4,
       0,
       0,
       13,
       true},
      {"a download of Errata.zip is not counted, nor the line after it",
       {Download(kErrata), Download(kFoo), Download(kFoo)},
       Updating("FOO.ZIP", 5),
       5,
       0,
       0,
       12,
       true},
      {"an Err line before the last marker does not reach past it",
       {"! 15 Dec 04:39:59 MAX  Err: transfer aborted", kOldMarker,
        Download(kFoo)},
       Updating("FOO.ZIP", 5),
       5,
       0,
       0,
       12,
       true},
      {"a directory that is no area's: reported, the scan goes on",
       {Download("C:\\FILES\\NONE\\X.ZIP"), Download(kFoo)},
       "Update error: C:\\FILES\\NONE\\X.ZIP\n" + Updating("FOO.ZIP", 5),
       5,
       0,
       0,
       12,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    env_.WriteHostFile("c/files/games/FILES.BBS", GamesList(12));
    env_.WriteHostFile("MAX.LOG", Lines(c.log));
    // Each case is a log of its own, read by its markers.
    std::filesystem::remove(env_.HostPath("TALY.STA"));
    env_.clear_console();

    ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
    EXPECT_EQ(env_.console(), kUsing + c.console);
    EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"),
              UtilList(c.foo, c.errata, c.qwk));
    EXPECT_EQ(env_.ReadHostFile("c/files/games/FILES.BBS"),
              GamesList(c.tetris));
    EXPECT_EQ(env_.ReadHostFile("MAX.LOG"),
              Lines(c.log) + (c.appends_marker ? Lines({kMarker, ""}) : ""));
  }
}

// A long log is searched for markers piece by piece: a marker whose text
// runs from one piece into the next is found all the same, wherever it
// parts, and the scan starts after it.
TEST_F(BbsLogScanTest, MarkerAcrossTheReadPiecesOfALongLog) {
  constexpr size_t kPiece = 256 * 1024;
  const std::string marker = kOldMarker;
  const size_t text_at = marker.find("TALY Begin");
  ASSERT_NE(text_at, std::string::npos);
  // Where the marker's text begins, from the start of the second piece.
  for (const int offset : {-10, -9, -5, -1, 0, 1, 300}) {
    SCOPED_TRACE(offset);
    // Lines of no download, then one of FOO before the marker (counted by
    // an earlier scan) and one of TETRIS after it.
    std::vector<std::string> log;
    const std::string foo = Download(kFoo);
    size_t size = foo.size() + 2;
    const size_t wanted = kPiece + offset - text_at;
    while (size + 1000 + 2 <= wanted - 200) {
      log.push_back("+ " + std::string(998, 'f'));
      size += 1000 + 2;
    }
    log.push_back(std::string(wanted - size - 2, 'g'));
    log.push_back(foo);
    log.push_back(marker);
    log.push_back(Download(kTetris));
    ASSERT_EQ(Lines(log).find("TALY Begin"), kPiece + offset);
    env_.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    env_.WriteHostFile("c/files/games/FILES.BBS", GamesList(12));
    env_.WriteHostFile("MAX.LOG", Lines(log));
    std::filesystem::remove(env_.HostPath("TALY.STA"));
    env_.clear_console();

    ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
    EXPECT_EQ(env_.console(), kUsing + Updating("TETRIS.ZIP", 13));
    EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"), UtilList(4, 0, 0));
    EXPECT_EQ(env_.ReadHostFile("c/files/games/FILES.BBS"), GamesList(13));
  }
}

TEST_F(BbsLogScanTest, ActivityLogNamesTheLatestCaller) {
  KeepActivityLog();
  const std::vector<std::string> log = {
      Download(kFoo, "15 Dec 04:30:00"),  // before any caller line
      Caller("Ann Smith"),
      Download(kFoo, "15 Dec 04:31:00"),
      Caller("Cher"),            // one name: not a caller line
      Caller("Mary Ann Jones"),  // three names: not a caller line
      Download(kTetris, "15 Dec 04:32:00"),
      Caller("Bob Jones"),
      Download(kFoo, "15 Dec 04:33:00"),
  };
  env_.WriteHostFile("MAX.LOG", Lines(log));

  ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
  EXPECT_EQ(env_.console(),
            kUsingBoth + Updating("FOO.ZIP", 5) + Updating("FOO.ZIP", 6) +
                Updating("TETRIS.ZIP", 13) + Updating("FOO.ZIP", 7));
  EXPECT_EQ(ActivityLog(),
            kLogHeader + Logged("FOO.ZIP", 5, "", "15 Dec 04:30:00") +
                Logged("FOO.ZIP", 6, " Ann Smith", "15 Dec 04:31:00") +
                Logged("TETRIS.ZIP", 13, " Ann Smith", "15 Dec 04:32:00") +
                Logged("FOO.ZIP", 7, " Bob Jones", "15 Dec 04:33:00"));
  EXPECT_EQ(env_.ReadHostFile("MAX.LOG"), Lines(log) + Lines({kMarker, ""}));
}

TEST_F(BbsLogScanTest, ActivityLogLineOfTheWorkedExample) {
  KeepActivityLog();
  env_.WriteHostFile(
      "MAX.LOG",
      Lines({"+ 15 Dec 04:42:13 abcd Firstname Lastname calling",
             "= 15 Dec 04:42:13 abcd DL-x C:\\FILES\\UTIL\\FOO.ZIP"}));
  ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
  EXPECT_EQ(env_.console(),
            " Using MAX.LOG\n Using TALY.LOG\n"
            " Updating: ........ FOO.ZIP (   5)\n");
  EXPECT_EQ(ActivityLog(),
            std::string(kLogHeader) +
                "DL:   15 Dec 04:42:13 ........ FOO.ZIP (   5) Firstname "
                "Lastname\r\n");
}

TEST_F(BbsLogScanTest, TwoScansInARow) {
  const std::string log = Lines({Caller("Ann Smith"), Download(kFoo)});
  env_.WriteHostFile("MAX.LOG", log);
  ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), kUsing + Updating("FOO.ZIP", 5));

  // Nothing new: the empty line after the first marker is a new line, so a
  // second marker goes in, and nothing is counted again.
  env_.set_now({2026, 12, 15, 5, 0, 1, 0});
  env_.clear_console();
  ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), kUsing);
  EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"), UtilList(5, 0, 0));
  EXPECT_EQ(env_.ReadHostFile("MAX.LOG"),
            log + Lines({kMarker, "",
                         "+ 15 Dec 05:00:01 TALY Begin Vers. 1.037", ""}));
}

TEST_F(BbsLogScanTest, EmptyLogGetsNoMarker) {
  env_.WriteHostFile("MAX.LOG", "");
  ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), kUsing);
  EXPECT_EQ(env_.ReadHostFile("MAX.LOG"), "");
}

TEST_F(BbsLogScanTest, LogFormsOnDisk) {
  struct Case {
    std::string name;
    std::string log;
    std::string after;
    int foo;
  };
  const std::string download = Download(kFoo);
  const std::vector<Case> cases = {
      // A log written by a Unix program: a line feed alone ends a line, and
      // the marker ends its lines in LF too.
      {"line feeds",
       download + "\n" + kOldMarker + "\n\n" + download + "\n" + download +
           "\n",
       download + "\n" + kOldMarker + "\n\n" + download + "\n" + download +
           "\n" + kMarker + "\n\n",
       6},
      // The marker takes the place of an end-of-file character.
      {"Ctrl-Z at the end", Lines({download}) + "\x1a",
       Lines({download, kMarker, ""}), 5},
      // A line the board appended after an editor's end-of-file mark is
      // read without the mark and counted; the mark is no longer the end,
      // so nothing is cut and the marker follows that line.
      {"a line after a Ctrl-Z is read",
       Lines({"+ idle"}) + "\x1a" + Lines({download}),
       Lines({"+ idle"}) + "\x1a" + Lines({download, kMarker, ""}), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    env_.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    env_.WriteHostFile("MAX.LOG", c.log);
    // Each case is a log of its own, read by its markers.
    std::filesystem::remove(env_.HostPath("TALY.STA"));
    env_.clear_console();
    ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
    EXPECT_EQ(env_.ReadHostFile("MAX.LOG"), c.after);
    EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"),
              UtilList(c.foo, 0, 0));
  }
}

TEST_F(BbsLogScanTest, DownloadFromADriveRootFindsTheRootArea) {
  env_.WriteHostFile("MAX.LOG", Lines({Download("C:\\ROOT.ZIP")}));
  ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), kUsing + Updating("ROOT.ZIP", 2));
  EXPECT_EQ(env_.ReadHostFile("c/FILES.BBS"),
            "ROOT.ZIP    (   2) In the root\r\n");
}

TEST_F(BbsLogScanTest, LogNamedWithL) {
  ctx_->options.BbsLogPath = "c:\\logs\\max.log";
  env_.WriteHostFile("c/LOGS/MAX.LOG", Lines({Download(kFoo)}));
  ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
  EXPECT_EQ(env_.console(),
            " Using C:\\LOGS\\MAX.LOG\n" + Updating("FOO.ZIP", 5));
  EXPECT_EQ(env_.ReadHostFile("c/LOGS/MAX.LOG"),
            Lines({Download(kFoo), kMarker, ""}));
}

TEST(BbsLogScanFailureTest, FailuresEndTheScan) {
  struct Case {
    std::string name;
    EnvOp op;  // kGetFileInfo: no injected failure
    int nth;
    int fail_read_open;  // with fail_read: the opening whose read fails
    int fail_read;
    std::string console;  // after " Using MAX.LOG"
    int foo;              // FOO.ZIP's count afterwards
    std::string appended;
  };
  const std::string marker_block = Lines({kMarker, ""});
  const std::vector<Case> cases = {
      {"first opening", EnvOp::kOpenRead, 1, 0, 0, " Cant open log file\n", 4,
       ""},
      {"second opening", EnvOp::kOpenRead, 2, 0, 0, " Cant open log file\n", 4,
       ""},
      // The first pass reads the log whole.
      {"read in the first pass", EnvOp::kGetFileInfo, 0, 1, 2,
       "Error reading log file\n", 4, ""},
      // The first 100 bytes hold the first download: it stays counted, but
      // without a marker the next scan examines the log again.
      {"read midway in the second pass", EnvOp::kGetFileInfo, 0, 2, 2,
       Updating("FOO.ZIP", 5) + "Error reading log file\n", 5, ""},
      {"opening for appending", EnvOp::kOpenAppend, 1, 0, 0,
       Updating("FOO.ZIP", 5) + Updating("FOO.ZIP", 6) +
           "Error opening log file for appending\n",
       6, ""},
      // The marker and its empty line are written in one piece and
      // flushed to disk.
      {"writing the marker", EnvOp::kWrite, 1, 0, 0,
       Updating("FOO.ZIP", 5) + Updating("FOO.ZIP", 6) +
           "Error appending to log file\n",
       6, ""},
      {"flushing the marker", EnvOp::kSync, 1, 0, 0,
       Updating("FOO.ZIP", 5) + Updating("FOO.ZIP", 6) +
           "Error appending to log file\n",
       6, Lines({kMarker, ""})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    PieceEnv env(dir.path(), 100);
    env.set_now({2026, 12, 15, 4, 42, 13, 0});
    env.WriteHostFile("AREA.DAT",
                      MakeAreaDat({{"1", "C:\\FILES\\UTIL\\", "", "Util"}}));
    env.WriteHostFile("c/files/util/FILES.BBS", UtilList(4, 0, 0));
    // The first download is in the first 100 bytes, the second far after.
    const std::string log =
        Lines({Download(kFoo)}) +
        Lines(std::vector<std::string>(20, "+ 15 Dec 04:40:30 MAX  idle")) +
        Lines({Download(kFoo)});
    env.WriteHostFile("MAX.LOG", log);
    if (c.op != EnvOp::kGetFileInfo) env.FailOn(c.op, "MAX.LOG", c.nth);
    env.FailRead("MAX.LOG", c.fail_read_open, c.fail_read);
    RunContext ctx(&env);

    ASSERT_TRUE(ScanBbsLog(ctx).ok());
    EXPECT_EQ(env.console(), kUsing + c.console);
    EXPECT_EQ(env.ReadHostFile("c/files/util/FILES.BBS"),
              UtilList(c.foo, 0, 0));
    EXPECT_EQ(env.ReadHostFile("MAX.LOG"), log + c.appended);
  }
}

TEST_F(BbsLogScanTest, MissingLog) {
  for (bool directory : {false, true}) {
    SCOPED_TRACE(directory ? "a directory named MAX.LOG" : "no MAX.LOG");
    if (directory) env_.WriteHostFile("MAX.LOG/x", "");
    env_.clear_console();
    ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
    EXPECT_EQ(env_.console(), " Cant find Maximus Log File \n");
  }
}

TEST_F(BbsLogScanTest, UnreadableAreaDatEndsTheRunWithoutAMarker) {
  const std::string log = Lines({Download(kFoo)});
  env_.WriteHostFile("MAX.LOG", log);
  env_.FailOn(EnvOp::kOpenRead, "AREA.DAT");
  Status s = ScanBbsLog(*ctx_);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.exit_status(), 10);
  EXPECT_EQ(env_.console(), std::string(kUsing) + "Cant find AREA.DAT \n");
  EXPECT_EQ(env_.ReadHostFile("MAX.LOG"), log);
}

TEST_F(BbsLogScanTest, ManyLinesBeforeTheMarker) {
  // More lines than a 16-bit line number can count: the marker near the end
  // still tells the old lines from the new.
  std::string log;
  log.reserve(70000 * 10);
  for (int i = 1; i <= 70000; ++i) {
    log += i == 5000 ? Lines({Download(kFoo)}) : "+ idle\r\n";
  }
  log += Lines({kOldMarker, "", Download(kTetris)});
  env_.WriteHostFile("MAX.LOG", log);
  ASSERT_TRUE(ScanBbsLog(*ctx_).ok());
  EXPECT_EQ(env_.console(), kUsing + Updating("TETRIS.ZIP", 13));
  EXPECT_EQ(env_.ReadHostFile("c/files/util/FILES.BBS"), UtilList(4, 0, 0));
}

}  // namespace
}  // namespace taly
