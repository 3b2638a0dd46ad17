// Download counting end to end: the real binary over a board in a temporary
// directory at a fixed date and time; the lists, TALY.LOG, the scanned logs
// with their markers and standard output compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/counted_board.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"
#include "support/list_check.h"
#include "support/process.h"
#include "util/text_case.h"

namespace taly {
namespace {

// Paths relative to the board's host directory, where drive C: is the "c/" subdirectory. Areas 1
// and 3 leave the list field of AREA.DAT empty, so their lists are FILES.BBS in the area
// directory; area 2 names its own list, C:\LISTS\UTIL.LST.
const char kGamesList[] = "c/FILES/GAMES/FILES.BBS";
const char kUtilList[] = "c/LISTS/UTIL.LST";
const char kTextList[] = "c/FILES/TEXT/FILES.BBS";

// The board's log since its last scan: two callers, an error, a mail packet
// and an upload not yet in any area.
const char kMaxLog[] =
    "+ 14 Dec 22:10:05 MAX  Begin, v2.01 (task=1)\r\n"
    "+ 14 Dec 22:10:41 MAX  Ann Smith calling (1200 baud)\r\n"
    "= 14 Dec 22:12:02 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n"
    "+ 14 Dec 22:20:00 TALY Begin Vers. 1.037\r\n"
    "\r\n"
    "+ 15 Dec 03:58:12 MAX  Begin, v2.01 (task=1)\r\n"
    "+ 15 Dec 03:58:40 MAX  Bob Jones calling (2400 baud)\r\n"
    "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n"
    "= 15 Dec 04:03:55 MAX  DL-Z C:\\FILES\\UTIL\\PKZIP.EXE\r\n"
    "! 15 Dec 04:06:02 MAX  Err: transfer aborted by caller\r\n"
    "= 15 Dec 04:06:03 MAX  DL-Z C:\\FILES\\TEXT\\README.TXT\r\n"
    "= 15 Dec 04:08:41 MAX  DL-Z C:\\FILES\\TEXT\\FAQ.TXT\r\n"
    "= 15 Dec 04:09:10 MAX  DL-Z C:\\FILES\\TEXT\\MYBBS.QWK\r\n"
    "= 15 Dec 04:09:30 MAX  DL-Z C:\\FILES\\NEW\\UPLOAD.ZIP\r\n"
    "+ 15 Dec 04:10:00 MAX  Cy Young calling (9600 baud)\r\n"
    "= 15 Dec 04:11:00 MAX  DL-Z c:\\files\\games\\tetris.zip\r\n"
    "+ 15 Dec 04:12:00 MAX  End, v2.01 (task=1)\r\n";

// Only the two area files with a size count: the packet from C:\OUTBOUND is in no area and passes
// silently, and the MYBBS.QWK line without a size changes no list.
const char kFdLog[] =
    "  15 Dec 02:11:40  FD begin, version 2.12\r\n"
    "* 02:14:03  Sent C:\\FILES\\TEXT\\README.TXT; 31244b, 12 sec\r\n"
    "* 02:14:22  Sent C:\\FILES\\UTIL\\PKZIP.EXE; 202574b, 45 sec\r\n"
    "* 02:14:30  Sent C:\\OUTBOUND\\00EF0005.PKT; 1200b, 1 sec\r\n"
    "* 02:14:40  Sent C:\\FILES\\TEXT\\MYBBS.QWK\r\n"
    "  15 Dec 02:15:00  FD end\r\n";

// After the request only README.TXT is counted (1 to 2); FAQ.TXT stays at 0, as the Binkley case
// of MailerLogScans expects.
const char kBinkleyLog[] =
    "+ 15 Dec 01:02:03 BINK begin, version 2.60\r\n"
    "+ 15 Dec 01:02:40 BINK File Request from 1:234/5\r\n"
    "+ 15 Dec 01:02:58 BINK Sent-ZAP: C:\\FILES\\TEXT\\README.TXT\r\n"
    "+ 15 Dec 01:03:10 BINK Sent-ZAP: C:\\FILES\\TEXT\\FAQ.TXT\r\n"
    "+ 15 Dec 01:04:00 BINK end\r\n";

// No list changes for this log. With /f only the README.TXT sent after the first request is noted
// in TALY.LOG, without a count; FAQ.TXT, sent after the denied request, is not noted.
const char kDbridgeLog[] =
    "04:39:00 FREQ from 1:234/5\r\n"
    "04:40:00 DBRIDGEZ32-S: C:\\FILES\\TEXT\\README.TXT, 1234 bytes\r\n"
    "04:41:00 FREQ from 1:234/6\r\n"
    "04:41:10 FREQ denied\r\n"
    "04:41:20 DBRIDGEZ32-S: C:\\FILES\\TEXT\\FAQ.TXT, 99 bytes\r\n";

// The console lines of a scan of kMaxLog without /m.
const char kBbsUpdates[] =
    " Updating: ..... TETRIS.ZIP (   4)\n"
    " Updating: ...... PKZIP.EXE (  10)\n"
    " Updating: ........ FAQ.TXT (   1)\n"
    "Update error: C:\\FILES\\NEW\\UPLOAD.ZIP\n"
    " Updating: ..... tetris.zip (   5)\n";

// The texts of the three lists, one per area in AREA.DAT order, so a case can give the whole
// board's lists before and after in one value.
struct Lists {
  std::string games, util, text;
};

// The lists with the counts given, in the bracket pair given.
Lists ListsWith(const std::string& tetris, const std::string& pkzip,
                const std::string& faq, const std::string& readme,
                char open = '(', char close = ')') {
  // With the defaults and "   3" this gives "(   3)"; the /c1 case passes '[' and ']' and gets "[
  // 3]".
  auto field = [&](const std::string& count) {
    return std::string(1, open) + count + close;
  };
  // The second line of each list has a count that no log touches, so each comparison also shows
  // that lines other than the counted ones are left as they were.
  return {"TETRIS.ZIP " + field(tetris) + " Falling blocks\r\n" +
              "PACMAN.ZIP " + field("  12") + " Eat the dots\r\n",
          "PKZIP.EXE " + field(pkzip) + " Packer\r\n" + "ARJ.EXE " +
              field("  99") + " Another packer\r\n",
          "README.TXT " + field(readme) + " Read me\r\n" + "FAQ.TXT " +
              field(faq) + " Questions\r\n"};
}

// The counts before any scan: TETRIS.ZIP 3, PKZIP.EXE 9, FAQ.TXT 0, README.TXT 1. The arguments
// follow ListsWith's order, so README.TXT comes last.
const Lists kListsBefore = ListsWith("   3", "   9", "   0", "   1");

// The board of these tests: three areas and the logs of the board and of
// three mailers.
class Board : public E2eBoard {
 public:
  // MAX.LOG goes in the board's root, where runs without /l find it (they print "Using MAX.LOG");
  // the mailer logs go under c/, where /m paths such as c:\fd\fd.log point.
  void WriteBoard(const Lists& lists = kListsBefore) {
    env_.WriteHostFile(
        "AREA.DAT",
        MakeAreaDat(
            {{"1", "C:\\FILES\\GAMES\\", "", "Games"},
             {"2", "C:\\FILES\\UTIL\\", "C:\\LISTS\\UTIL.LST", "Utilities"},
             {"3", "C:\\FILES\\TEXT\\", "", "Text files"}}));
    env_.WriteHostFile(kGamesList, lists.games);
    env_.WriteHostFile(kUtilList, lists.util);
    env_.WriteHostFile(kTextList, lists.text);
    env_.WriteHostFile("MAX.LOG", kMaxLog);
    env_.WriteHostFile("c/FD/FD.LOG", kFdLog);
    env_.WriteHostFile("c/BINK/BINKLEY.LOG", kBinkleyLog);
    env_.WriteHostFile("c/DB/DBRIDGE.LOG", kDbridgeLog);
  }

  // Compares all three lists byte for byte, CR LF endings included.
  void ExpectLists(const Lists& lists) {
    EXPECT_EQ(Read(kGamesList), lists.games);
    EXPECT_EQ(Read(kUtilList), lists.util);
    EXPECT_EQ(Read(kTextList), lists.text);
  }
};

TEST(CountingE2eTest, BbsLogScan) {
  struct Case {
    std::string label;
    std::vector<std::string> args;
    Lists lists_before;
    std::string out;
    Lists lists_after;
    std::string activity_log;  // empty: no TALY.LOG
    // When true, FILES.OLD and UTIL.OLD must hold the lists exactly as they were before the run.
    bool backups = false;      // the area pass kept the lists as .OLD
  };
  const std::string updates = kBbsUpdates;
  // In the /z case the area pass handles two lines of each of three lists, hence "6 Files
  // processed"; the counters it writes are padded with zeros, "(0004)", while the untouched "(
  // 12)" and "(  99)" keep their blanks.
  const std::vector<Case> cases = {
      {"/u",
       {"/u"},
       kListsBefore,
       std::string(kBanner) + " Using MAX.LOG\n" + updates +
           " Done processing.\n",
       ListsWith("   5", "  10", "   1", "   1"),
       ""},
      {"/u /f",
       {"/u", "/f"},
       kListsBefore,
       std::string(kBanner) + "\n Using MAX.LOG\n Using TALY.LOG\n" + updates +
           " Done processing.\n",
       ListsWith("   5", "  10", "   1", "   1"),
       std::string(kLogHeader) +
           "DL:   15 Dec 04:01:17 ..... TETRIS.ZIP (   4) Bob Jones\r\n"
           "DL:   15 Dec 04:03:55 ...... PKZIP.EXE (  10) Bob Jones\r\n"
           "DL:   15 Dec 04:08:41 ........ FAQ.TXT (   1) Bob Jones\r\n"
           "DL:   15 Dec 04:11:00 ..... tetris.zip (   5) Cy Young\r\n"},
      // /z runs the area pass first: each list is copied unchanged (with a
      // backup), then the counts of the scan are written with zeros.
      {"/u /f /z",
       {"/u", "/f", "/z"},
       kListsBefore,
       std::string(kBanner) + "\n" + "\n\n" +
           "Processing c:\\files\\games\\files.bbs\n"
           "Processing c:\\lists\\util.lst\n"
           "Processing c:\\files\\text\\files.bbs\n"
           " 6 Files processed. \n"
           " Using MAX.LOG\n Using TALY.LOG\n"
           " Updating: ..... TETRIS.ZIP (0004)\n"
           " Updating: ...... PKZIP.EXE (0010)\n"
           " Updating: ........ FAQ.TXT (0001)\n"
           "Update error: C:\\FILES\\NEW\\UPLOAD.ZIP\n"
           " Updating: ..... tetris.zip (0005)\n"
           " Done processing.\n",
       {"TETRIS.ZIP (0005) Falling blocks\r\n"
        "PACMAN.ZIP (  12) Eat the dots\r\n",
        "PKZIP.EXE (0010) Packer\r\n"
        "ARJ.EXE (  99) Another packer\r\n",
        "README.TXT (   1) Read me\r\n"
        "FAQ.TXT (0001) Questions\r\n"},
       std::string(kLogHeader) +
           "DL:   15 Dec 04:01:17 ..... TETRIS.ZIP (0004) Bob Jones\r\n"
           "DL:   15 Dec 04:03:55 ...... PKZIP.EXE (0010) Bob Jones\r\n"
           "DL:   15 Dec 04:08:41 ........ FAQ.TXT (0001) Bob Jones\r\n"
           "DL:   15 Dec 04:11:00 ..... tetris.zip (0005) Cy Young\r\n",
       true},
      {"/u /c1 with square brackets",
       {"/u", "/c1"},
       ListsWith("   3", "   9", "   0", "   1", '[', ']'),
       std::string(kBanner) + " Using MAX.LOG\n" +
           " Updating: ..... TETRIS.ZIP [   4]\n"
           " Updating: ...... PKZIP.EXE [  10]\n"
           " Updating: ........ FAQ.TXT [   1]\n"
           "Update error: C:\\FILES\\NEW\\UPLOAD.ZIP\n"
           " Updating: ..... tetris.zip [   5]\n"
           " Done processing.\n",
       ListsWith("   5", "  10", "   1", "   1", '[', ']'),
       ""},
  };
  // Each case gets its own temporary board, so no run sees the lists, logs or TALY.LOG that an
  // earlier case left.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.WriteBoard(c.lists_before);
    BinaryResult r = board.Run(c.args);
    // A log that is not there is left undone.
    const bool missing = c.out.find("Cant find") != std::string::npos;
    EXPECT_EQ(r.exit_status, missing ? 3 : 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    board.ExpectLists(c.lists_after);
    // Every case scans MAX.LOG, so each appends exactly one BBS marker after its last byte.
    EXPECT_EQ(board.Read("MAX.LOG"), std::string(kMaxLog) + kBbsMarker);
    if (c.activity_log.empty()) {
      EXPECT_FALSE(board.env().HostFileExists("TALY.LOG"));
    } else {
      EXPECT_EQ(board.Read("TALY.LOG"), c.activity_log);
    }
    if (c.backups) {
      // Only the games and util backups are checked; the util one lies beside its list in c/LISTS.
      EXPECT_EQ(board.Read("c/FILES/GAMES/FILES.OLD"), c.lists_before.games);
      EXPECT_EQ(board.Read("c/LISTS/UTIL.OLD"), c.lists_before.util);
    }
  }
}

// Each case scans one mailer log with /m and a mailer kind from /b; without /u MAX.LOG must come
// out unchanged.
TEST(CountingE2eTest, MailerLogScans) {
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string out;
    Lists lists_after;
    std::string activity_log;  // empty: no TALY.LOG
    std::string log_file;      // the mailer log scanned
    std::string log_after;
  };
  const std::vector<Case> cases = {
      // A packet sent to a directory that is no area's passes silently.
      {"FD with /f",
       {"/mc:\\fd\\fd.log", "/bf", "/f"},
       std::string(kBanner) + "\n Using FD.LOG\n Using TALY.LOG\n" +
           " Updating: ..... README.TXT (   2)\n"
           " Updating: ...... PKZIP.EXE (  10)\n"
           " Done processing.\n",
       ListsWith("   3", "  10", "   0", "   2"),
       std::string(kLogHeader) +
           "Freq: 15 Dec 02:14:03 ..... README.TXT (   2)\r\n"
           "Freq: 15 Dec 02:14:22 ...... PKZIP.EXE (  10)\r\n",
       "c/FD/FD.LOG",
       std::string(kFdLog) + kMailerMarker},
      {"Binkley counts the first file after the request",
       {"/mC:\\BINK\\BINKLEY.LOG", "/bb"},
       std::string(kBanner) + " Using BINKLEY.LOG\n" +
           " Updating: ..... README.TXT (   2)\n"
           " Done processing.\n",
       ListsWith("   3", "   9", "   0", "   2"),
       "",
       "c/BINK/BINKLEY.LOG",
       std::string(kBinkleyLog) + kMailerMarker},
      {"Dbridge with /f notes the request",
       {"/mc:\\db\\dbridge.log", "/bd", "/f"},
       std::string(kBanner) + "\n Using DBRIDGE.LOG\n Using TALY.LOG\n" +
           " Done processing.\n",
       kListsBefore,
       std::string(kLogHeader) +
           "Freq: 04:40:00  DBRIDGE C:\\FILES\\TEXT\\README.TXT"
           "   **DB log, no count!**\r\n",
       "c/DB/DBRIDGE.LOG",
       std::string(kDbridgeLog) + kMailerMarker},
      {"Dbridge without /f",
       {"/mc:\\db\\dbridge.log", "/bd"},
       std::string(kBanner) + " Using DBRIDGE.LOG\n Done processing.\n",
       kListsBefore,
       "",
       "c/DB/DBRIDGE.LOG",
       std::string(kDbridgeLog) + kMailerMarker},
      {"/m without a mailer kind changes nothing",
       {"/mc:\\fd\\fd.log"},
       std::string(kBanner) + " Using FD.LOG\n Done processing.\n",
       kListsBefore,
       "",
       "c/FD/FD.LOG",
       kFdLog},
      {"a mailer log that does not exist",
       {"/mc:\\fd\\none.log", "/bf"},
       std::string(kBanner) + " Cant find Mailer Log \n Done processing.\n",
       kListsBefore,
       "",
       "c/FD/FD.LOG",
       kFdLog},
  };
  // A fresh board per case with kListsBefore, so each expected list shows only what its one mailer
  // log counted.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.WriteBoard();
    BinaryResult r = board.Run(c.args);
    // A log that is not there is left undone.
    const bool missing = c.out.find("Cant find") != std::string::npos;
    EXPECT_EQ(r.exit_status, missing ? 3 : 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, c.out);
    board.ExpectLists(c.lists_after);
    // A scan appends the mailer marker; the case with no mailer kind and the case naming a missing
    // log leave FD.LOG as written.
    EXPECT_EQ(board.Read(c.log_file), c.log_after);
    EXPECT_EQ(board.Read("MAX.LOG"), kMaxLog);
    if (c.activity_log.empty()) {
      EXPECT_FALSE(board.env().HostFileExists("TALY.LOG"));
    } else {
      EXPECT_EQ(board.Read("TALY.LOG"), c.activity_log);
    }
  }
}

// Both scans in one run, then the same run again with nothing new: the
// second run counts nothing, appends a new marker to each log and adds
// nothing to TALY.LOG. With /m, an unknown directory passes silently in the
// board's log too.
TEST(CountingE2eTest, BothScansTwice) {
  // The BBS scan runs before the mailer scan, each with its own "Using TALY.LOG"; PKZIP.EXE is
  // downloaded in both logs, so it goes 9 to 10 from MAX.LOG and 10 to 11 from FD.LOG.
  Board board;
  board.WriteBoard();
  const std::vector<std::string> args = {"/u", "/mc:\\fd\\fd.log", "/bf", "/f"};
  BinaryResult first = board.Run(args);
  EXPECT_EQ(first.exit_status, 0);
  EXPECT_EQ(first.out, std::string(kBanner) +
                           "\n Using MAX.LOG\n Using TALY.LOG\n"
                           " Updating: ..... TETRIS.ZIP (   4)\n"
                           " Updating: ...... PKZIP.EXE (  10)\n"
                           " Updating: ........ FAQ.TXT (   1)\n"
                           " Updating: ..... tetris.zip (   5)\n"
                           " Using FD.LOG\n Using TALY.LOG\n"
                           " Updating: ..... README.TXT (   2)\n"
                           " Updating: ...... PKZIP.EXE (  11)\n"
                           " Done processing.\n");
  // The counts of both scans together: TETRIS.ZIP 5, PKZIP.EXE 11, FAQ.TXT 1, README.TXT 2.
  const Lists counted = ListsWith("   5", "  11", "   1", "   2");
  board.ExpectLists(counted);
  const std::string activity_log =
      std::string(kLogHeader) +
      "DL:   15 Dec 04:01:17 ..... TETRIS.ZIP (   4) Bob Jones\r\n"
      "DL:   15 Dec 04:03:55 ...... PKZIP.EXE (  10) Bob Jones\r\n"
      "DL:   15 Dec 04:08:41 ........ FAQ.TXT (   1) Bob Jones\r\n"
      "DL:   15 Dec 04:11:00 ..... tetris.zip (   5) Cy Young\r\n"
      "Freq: 15 Dec 02:14:03 ..... README.TXT (   2)\r\n"
      "Freq: 15 Dec 02:14:22 ...... PKZIP.EXE (  11)\r\n";
  EXPECT_EQ(board.Read("TALY.LOG"), activity_log);

  // The same arguments again: only entries after the markers of the first run would count, and
  // there are none, so no list or TALY.LOG changes.
  BinaryResult second = board.Run(args);
  EXPECT_EQ(second.exit_status, 0);
  EXPECT_EQ(second.out, std::string(kBanner) +
                            " Using MAX.LOG\n Using TALY.LOG\n"
                            " Using FD.LOG\n Using TALY.LOG\n"
                            " Done processing.\n");
  board.ExpectLists(counted);
  EXPECT_EQ(board.Read("TALY.LOG"), activity_log);
  // Two markers, one per run, even though the second found nothing.
  EXPECT_EQ(board.Read("MAX.LOG"),
            std::string(kMaxLog) + kBbsMarker + kBbsMarker);
  EXPECT_EQ(board.Read("c/FD/FD.LOG"),
            std::string(kFdLog) + kMailerMarker + kMailerMarker);
}

// With /l naming a log, that log is scanned and marked while the default MAX.LOG in the root stays
// untouched.
TEST(CountingE2eTest, BbsLogNamedWithLOrMissing) {
  Board board;
  board.WriteBoard();
  board.env().WriteHostFile("c/MAX/MAX.LOG", kMaxLog);
  BinaryResult named = board.Run({"/lc:\\max\\max.log", "/u"});
  EXPECT_EQ(named.exit_status, 0);
  EXPECT_EQ(named.out, std::string(kBanner) + " Using C:\\MAX\\MAX.LOG\n" +
                           kBbsUpdates + " Done processing.\n");
  EXPECT_EQ(board.Read("c/MAX/MAX.LOG"), std::string(kMaxLog) + kBbsMarker);
  EXPECT_EQ(board.Read("MAX.LOG"), kMaxLog);

  // A missing BBS log ends the run with status 3 and the "Cant find Maximus Log File" line, no
  // list changed.
  BinaryResult missing = board.Run({"/lc:\\max\\none.log", "/u"});
  EXPECT_EQ(missing.exit_status, 3);
  EXPECT_EQ(missing.out, std::string(kBanner) +
                             " Cant find Maximus Log File \n"
                             " Done processing.\n");
}

// /l standing alone takes the next parameter, a host path as the sysop
// types it, as the log: the run counts that log and nothing else.
TEST(CountingE2eTest, BbsLogAsTheParameterAfterL) {
  Board board;
  board.WriteBoard();
  board.env().WriteHostFile("logs/Node1.Log", kMaxLog);
  // Host gives the full host path of the file; the run echoes it upper-cased, so the expected
  // output passes it through UpperText.
  const std::string log = board.Host("logs/Node1.Log");
  BinaryResult r = board.Run({"/u", "/l", log});
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_EQ(r.out, std::string(kBanner) + " Using " + UpperText(log) + "\n" +
                       kBbsUpdates + " Done processing.\n");
  EXPECT_EQ(board.Read("logs/Node1.Log"), std::string(kMaxLog) + kBbsMarker);
  EXPECT_EQ(board.Read("MAX.LOG"), kMaxLog);
}

// Run from cron without the drive mapped: every list is out of reach, the
// downloads are left for a later run (exit status 3), and the run with the
// drive mapped counts each of them once, as a run that could reach the lists
// at once would have.
TEST(CountingE2eTest, DownloadsLeftWhileTheDriveIsNotMappedAreCountedLater) {
  // A reference board counted the usual way; the later runs on the other board must end with
  // exactly its lists.
  Board counted;
  counted.WriteBoard();
  ASSERT_EQ(counted.Run({"/u", "/f"}).exit_status, 0);

  Board board;
  board.WriteBoard();
  BinaryRun unmapped = board.RunIn("", {"/u", "/f"});
  // Removing TALY_DRIVE_C leaves drive C: unmapped; erase returning 1 confirms that the variable
  // was set at all.
  ASSERT_EQ(unmapped.env.erase("TALY_DRIVE_C"), 1u);
  BinaryResult r = RunBinary(unmapped);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_NE(r.err.find("drive C: is not mapped"), std::string::npos) << r.err;
  board.ExpectLists(kListsBefore);
  // A second unmapped run still fails and still changes nothing, so the downloads stay waiting
  // after the marker.
  EXPECT_EQ(RunBinary(unmapped).exit_status, 3);
  board.ExpectLists(kListsBefore);

  // With the drive mapped again the waiting downloads are counted once, matching the reference
  // board.
  r = board.Run({"/u", "/f"});
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_EQ(board.Read(kGamesList), counted.Read(kGamesList));
  EXPECT_EQ(board.Read(kUtilList), counted.Read(kUtilList));
  EXPECT_EQ(board.Read(kTextList), counted.Read(kTextList));
  // One more run finds nothing new and leaves the games list as the reference has it.
  EXPECT_EQ(board.Run({"/u", "/f"}).exit_status, 0);
  EXPECT_EQ(board.Read(kGamesList), counted.Read(kGamesList));
}

// A node logs downloads every few milliseconds, some lines in two pieces
// (a line half written), while TALY counts them run after run: after a last
// run once the node is quiet, every download logged is counted once.
TEST(CountingE2eTest, DownloadsLoggedWhileTalyScansAreCountedOnce) {
  // Rounds come from TALY_LOGGING_ROUNDS (default 5), the seed of the node's downloads from
  // TALY_LOGGING_SEED.
  const int rounds = RepeatsFromEnv("TALY_LOGGING_ROUNDS", 5);
  const uint64_t seed = SeedFromEnv("TALY_LOGGING_SEED");
  CountedBoard layout(4, 100);
  TempDir dir;
  layout.WriteTo(dir.path());
  const std::string log_path = dir.path() + "/MAX.LOG";
  WriteWholeFile(log_path, "");

  // quiet stops the node thread; logged is written only by that thread and read only after join,
  // so it needs no lock.
  std::atomic<bool> quiet{false};
  std::map<std::string, int> logged;
  std::thread node([&] {
    std::mt19937_64 random(seed);
    const int fd = ::open(log_path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    for (int n = 0; !quiet; ++n) {
      // Area 1 to 4 and file 0 to 99, matching the layout of four areas with 100 files each, so
      // every logged name is in some list.
      const int area = 1 + static_cast<int>(random() % 4);
      const std::string name =
          CountedBoard::FileName(area, static_cast<int>(random() % 100));
      const std::string line = CountedBoard::DownloadLine(area, name, n);
      // About one line in three is written in two halves with a millisecond between them, so a
      // scan can meet a half line at the end of the log.
      const size_t split = random() % 3 == 0 ? line.size() / 2 : line.size();
      ASSERT_EQ(::write(fd, line.data(), split), static_cast<ssize_t>(split));
      if (split < line.size()) {
        SleepMicroseconds(1000);
        ASSERT_EQ(::write(fd, line.data() + split, line.size() - split),
                  static_cast<ssize_t>(line.size() - split));
      }
      // Counted only after the whole line is written, so logged holds complete lines only.
      ++logged[name];
      SleepMicroseconds(2000);
    }
    ::close(fd);
  });
  int runs = 0;
  // These runs overlap the node's writing; each must still end with status 0.
  for (int r = 0; r < rounds; ++r) {
    Process taly(TalyLaunch(dir.path(), {"/u"}));
    EXPECT_EQ(taly.Wait().exit_status, 0);
    ++runs;
  }
  quiet = true;
  node.join();
  // A last run after the node has stopped picks up whatever the earlier runs left after their
  // markers.
  Process last(TalyLaunch(dir.path(), {"/u"}));
  EXPECT_EQ(last.Wait().exit_status, 0);

  // total is the number of downloads logged for files in the lists; twice and lost sum the
  // differences between each counter and its logged number.
  int total = 0, twice = 0, lost = 0;
  for (int a = 1; a <= layout.areas(); ++a) {
    std::vector<std::string> lines;
    SplitCrLfLines(ReadWholeFile(dir.path() + "/" + CountedBoard::ListHost(a)),
                   &lines);
    for (const std::string& line : lines) {
      int count = 0;
      if (!CounterOf(line, &count)) continue;
      const std::string name = NameOf(line);
      // A file never downloaded must keep counter 0.
      const int want = logged.count(name) ? logged.at(name) : 0;
      total += want;
      if (count > want) twice += count - want;
      if (count < want) lost += want - count;
    }
  }
  // A marker appended between the two pieces of a board's line splits it.
  int split_by_marker = 0;
  std::vector<std::string> log_lines;
  SplitCrLfLines(ReadWholeFile(log_path), &log_lines);
  for (const std::string& line : log_lines) {
    // A marker that follows a half line shares that physical line, so the line holding "TALY
    // Begin" does not start with "+".
    if (line.find("TALY Begin") != std::string::npos &&
        !line.starts_with("+")) {
      ++split_by_marker;
    }
  }
  std::cout << "logging rounds: " << runs << " taly runs, downloads logged "
            << total << ", counted twice " << twice << ", lost " << lost
            << ", lines split by a marker " << split_by_marker << ", seed "
            << seed << "\n";
  // Guards against a run in which the node logged nothing, which would make the zero checks below
  // pass trivially.
  EXPECT_GT(total, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace taly
