// A binkd log end to end: the real binary over a board in a temporary
// directory at a fixed date and time, with the log as binkd writes it on
// Windows (CR LF lines, DOS paths). The lists, the log with its markers,
// TALY.LOG and standard output are compared byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"

namespace taly {
namespace {

const char kUtilList[] = "c/FILES/UTIL/FILES.BBS";
const char kTextList[] = "c/LISTS/TEXT.LST";

// An earlier session, scanned already, then two sessions answering file
// requests. Each process's first line follows an empty line; the request
// processor queues the files, binkd confirms each one sent, mail packets
// and bundles from the outbound included.
const char kBinkdLog[] =
    "\r\n"
    "+ 14 Dec 22:00:00 [1200] BEGIN, binkd/1.1a-115/Win32 binkd.cfg\r\n"
    "\r\n"
    "+ 14 Dec 22:05:10 [1288] incoming from 10.0.0.2 (1050)\r\n"
    "+ 14 Dec 22:05:20 [1288] sent: C:\\FILES\\UTIL\\FOO.ZIP (123456, "
    "15432.00 CPS, 2:5020/999@fidonet)\r\n"
    "\r\n"
    "+ 04:00:00  TALY Begin Vers. 1.037\r\n"
    "\r\n"
    "\r\n"
    "+ 15 Dec 01:10:00 [1344] incoming from 127.0.0.1 (1037)\r\n"
    "- 15 Dec 01:10:01 [1344] SYS Test Point\r\n"
    "+ 15 Dec 01:10:02 [1344] addr: 2:5020/999@fidonet\r\n"
    "+ 15 Dec 01:10:03 [1344] rcvd: 4e3a1b2c.req (14, 14.00 CPS, "
    "2:5020/999@fidonet)\r\n"
    "  15 Dec 01:10:04 [1344] parse_response: add file "
    "`C:\\FILES\\UTIL\\FOO.ZIP' to queue\r\n"
    "  15 Dec 01:10:04 [1344] parse_response: add file "
    "`C:\\FILES\\TEXT\\FAQ.TXT' to queue\r\n"
    "+ 15 Dec 01:10:12 [1344] sent: C:\\FILES\\UTIL\\FOO.ZIP (123456, "
    "15432.00 CPS, 2:5020/999@fidonet)\r\n"
    "+ 15 Dec 01:10:13 [1344] sent: C:\\FILES\\TEXT\\FAQ.TXT (2048, "
    "2048.00 CPS, 2:5020/999@fidonet)\r\n"
    "+ 15 Dec 01:10:14 [1344] sent: C:\\BINKD\\OUTBOUND\\00140fa7.out (512, "
    "512.00 CPS, 2:5020/999@fidonet)\r\n"
    "+ 15 Dec 01:10:14 [1344] sent: C:\\BINKD\\OUTBOUND\\00140fa7.su0 (2048, "
    "2048.00 CPS, 2:5020/999@fidonet)\r\n"
    "+ 15 Dec 01:10:15 [1344] done (to 2:5020/999@fidonet, OK, S/R: 4/1 "
    "(128064/14 bytes))\r\n"
    "\r\n"
    "+ 15 Dec 03:20:00 [1410] incoming from 127.0.0.1 (1041)\r\n"
    "+ 15 Dec 03:20:05 [1410] sent: c:\\files\\util\\foo.zip (123456, "
    "20576.00 CPS, 2:5020/998@fidonet)\r\n"
    "+ 15 Dec 03:20:06 [1410] done (to 2:5020/998@fidonet, OK, S/R: 1/0 "
    "(123456/0 bytes))\r\n";

std::string UtilList(const std::string& foo) {
  return "FOO.ZIP     (" + foo + ") A tool\r\n" +
         "BAR.ZIP     (  12) Another tool\r\n";
}

std::string TextList(const std::string& faq) {
  return "README.TXT  (   1) Read me\r\n"
         "FAQ.TXT     (" +
         faq + ") Questions\r\n";
}

class BinkdBoard : public E2eBoard {
 public:
  BinkdBoard() {
    Write("AREA.DAT", MakeAreaDat({{"1", "C:\\FILES\\UTIL\\", "", "Utilities"},
                                   {"2", "C:\\FILES\\TEXT\\",
                                    "C:\\LISTS\\TEXT.LST", "Text files"}}));
    Write(kUtilList, UtilList("   4"));
    Write(kTextList, TextList("   0"));
    Write("binkd.log", kBinkdLog);
  }
};

// Every file of an area that binkd sent after the last marker counts, the
// request file received and the outbound files sent pass without a word; a
// second run counts nothing again and appends another marker.
TEST(BinkdE2eTest, SentFilesOfTheAreasAreCountedOnce) {
  const std::string updates =
      " Updating: ........ FOO.ZIP (   5)\n"
      " Updating: ........ FAQ.TXT (   1)\n"
      " Updating: ........ foo.zip (   6)\n";
  struct Case {
    std::string label;
    std::vector<std::string> args;
    std::string out;           // of the first run
    std::string out_again;     // of the second run
    std::string activity_log;  // empty: no TALY.LOG
  };
  const std::vector<Case> cases = {
      {"without /f",
       {"/mbinkd.log", "/bk"},
       std::string(kBanner) + " Using BINKD.LOG\n" + updates +
           " Done processing.\n",
       std::string(kBanner) + " Using BINKD.LOG\n Done processing.\n",
       ""},
      {"with /f",
       {"/mbinkd.log", "/bk", "/f"},
       std::string(kBanner) + "\n Using BINKD.LOG\n Using TALY.LOG\n" +
           updates + " Done processing.\n",
       std::string(kBanner) + " Using BINKD.LOG\n Using TALY.LOG\n" +
           " Done processing.\n",
       std::string(kLogHeader) +
           "Freq: 15 Dec 01:10:12 ........ FOO.ZIP (   5)\r\n"
           "Freq: 15 Dec 01:10:13 ........ FAQ.TXT (   1)\r\n"
           "Freq: 15 Dec 03:20:05 ........ foo.zip (   6)\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BinkdBoard board;
    BinaryResult first = board.Run(c.args);
    EXPECT_EQ(first.exit_status, 0);
    EXPECT_EQ(first.err, "");
    EXPECT_EQ(first.out, c.out);
    EXPECT_EQ(board.Read(kUtilList), UtilList("   6"));
    EXPECT_EQ(board.Read(kTextList), TextList("   1"));
    EXPECT_EQ(board.Read("binkd.log"), std::string(kBinkdLog) + kMailerMarker);
    if (c.activity_log.empty()) {
      EXPECT_FALSE(board.env().HostFileExists("TALY.LOG"));
    } else {
      EXPECT_EQ(board.Read("TALY.LOG"), c.activity_log);
    }

    BinaryResult second = board.Run(c.args);
    EXPECT_EQ(second.exit_status, 0);
    EXPECT_EQ(second.err, "");
    EXPECT_EQ(second.out, c.out_again);
    EXPECT_EQ(board.Read(kUtilList), UtilList("   6"));
    EXPECT_EQ(board.Read(kTextList), TextList("   1"));
    EXPECT_EQ(board.Read("binkd.log"),
              std::string(kBinkdLog) + kMailerMarker + kMailerMarker);
    if (c.activity_log.empty()) {
      EXPECT_FALSE(board.env().HostFileExists("TALY.LOG"));
    } else {
      EXPECT_EQ(board.Read("TALY.LOG"), c.activity_log);
    }
  }
}

}  // namespace
}  // namespace taly
