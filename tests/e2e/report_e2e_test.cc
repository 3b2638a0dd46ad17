// The popularity report end to end: the real binary over a board of several
// areas in a temporary directory, TALY.RPT and the console compared byte for
// byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"

namespace taly {
namespace {

// Lists of the board, by host path under the board directory.
struct ListFile {
  const char* host_path;
  const char* content;
};

// Each list is counted by the default parentheses: games gives PACMAN 12 + TETRIS 3 = 15 over 2
// lines, UTIL 1234 + 0100 = 1334, text 1, art only VENUS 5. The continuation, dashed,
// square-bracket and "(abcd)" lines add nothing. That makes 2+2+1+1 plus 2 for the second games
// area, so 8 files.
const std::vector<ListFile> kLists = {
    {"c/FILES/GAMES/FILES.BBS",
     "PACMAN.ZIP (  12) Eat the dots\r\n"
     "                  (   9) continuation line, never counted\r\n"
     "TETRIS.ZIP (   3) Falling blocks\r\n"
     "DOOM.ZIP [  40] Square brackets\r\n"
     "---------------------------------\r\n"
     "QUAKE.ZIP (abcd) not a number\r\n"},
    {"c/LISTS/UTIL.LST",
     "PKZIP.EXE (1234) Packer\r\n"
     "ARJ.EXE (0100) Another packer\r\n"
     "LHA.EXE Packer without a counter\r\n"},
    // Stored as c:\files\text\ in AREA.DAT: found by its name in any case.
    {"c/FILES/TEXT/files.bbs",
     "README.TXT (   1) Read me\r\n"
     "FAQ.TXT [   2] Questions\r\n"},
    {"c/LISTS/ART.LST",
     "MONA.GIF [   7] Painting\r\n"
     "SCREAM.GIF [  11] Painting\r\n"
     "VENUS.GIF (   5) Painting\r\n"},
    // The area that names this directory has no drive and is skipped.
    {"c/FILES/NODRIVE/FILES.BBS", "SKIP.ZIP (   8) Never read\r\n"},
};

// Builds seven whole records and then a piece of an eighth. The report keeps five of them: area 3
// has no drive, and area 7's list is missing, which prints "Cant open" and gives exit status 3.
// The console shows "ART" as 1 and 1000 as ***.
std::string BoardAreaDat() {
  std::string data = MakeAreaDat({
      {"1", "C:\\FILES\\GAMES\\", "", "Games and fun"},
      {"2", "C:\\FILES\\UTIL\\", "C:\\LISTS\\UTIL.LST", "Utilities"},
      {"3", "\\FILES\\NODRIVE\\", "", "No drive, skipped"},
      {"12", "c:\\files\\text\\", "", "Text files"},
      {"7", "C:\\FILES\\MISSING\\", "", "List not on disk"},
      {"ART", "C:\\FILES\\ART\\", "C:\\LISTS\\ART.LST", "Pictures"},
      {"1000", "C:\\FILES\\GAMES\\", "", "Games again"},
  });
  // A trailing part of a record, holding a name and a download path, is no
  // area.
  data += MakeAreaDat({{"99", "C:\\FILES\\GAMES\\", "", "Partial"}})
              .substr(0, 1000);
  return data;
}

// Each test gets its own board_. Tests that use the areas call WriteBoard before any run.
class ReportE2eTest : public ::testing::Test {
 protected:
  void WriteBoard() {
    board_.Write("AREA.DAT", BoardAreaDat());
    for (const ListFile& list : kLists) {
      board_.Write(list.host_path, list.content);
    }
  }

  // Any /w run, even with /i, must leave every list byte for byte as written and create no .OLD
  // backup.
  void ExpectListsUnchanged() {
    for (const ListFile& list : kLists) {
      EXPECT_EQ(board_.Read(list.host_path), list.content) << list.host_path;
    }
    EXPECT_FALSE(board_.env().HostFileExists("c/FILES/GAMES/FILES.OLD"));
    EXPECT_FALSE(board_.env().HostFileExists("c/LISTS/UTIL.OLD"));
  }

  E2eBoard board_;
};

// One board serves all four cases in turn. This works because each run rewrites TALY.RPT and never
// touches a list, so no case sees another's changes.
TEST_F(ReportE2eTest, ReportOfTheBoard) {
  const std::string progress =
      "Totaling Area:   1 C:\\FILES\\GAMES\\FILES.BBS \n"
      "Totaling Area:   2 C:\\LISTS\\UTIL.LST \n"
      "Totaling Area:  12 C:\\FILES\\TEXT\\FILES.BBS \n"
      "Cant open C:\\FILES\\MISSING\\FILES.BBS\n"
      "Totaling Area:   1 C:\\LISTS\\ART.LST \n"
      "Totaling Area: *** C:\\FILES\\GAMES\\FILES.BBS \n";
  // TALY.RPT of the board with the default brackets.
  const std::string report = std::string(kReportHeader) +
                             "Area   1 - D/L count    15  Games and fun \r\n"
                             "Area   2 - D/L count  1334  Utilities \r\n"
                             "Area  12 - D/L count     1  Text files \r\n"
                             "Area   1 - D/L count     5  Pictures \r\n"
                             "Area *** - D/L count    15  Games again \r\n"
                             "8 files scanned.\r\n";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string out;
    std::string report;
  };
  // With /c1 only square brackets count: DOOM 40, FAQ 2, MONA 7 + SCREAM 11 = 18, and UTIL 0, so 5
  // files in all.
  const std::vector<Case> cases = {
      {"/w with the default brackets",
       {"/w"},
       std::string(kBanner) + "\n\n\n" + progress +
           " 8 Files processed. \n Done processing.\n",
       report},
      {"/c1 /w counts the square brackets",
       {"/c1", "/w"},
       std::string(kBanner) + "\n\n\n" + progress +
           " 5 Files processed. \n Done processing.\n",
       std::string(kReportHeader) +
           "Area   1 - D/L count    40  Games and fun \r\n"
           "Area   2 - D/L count     0  Utilities \r\n"
           "Area  12 - D/L count     2  Text files \r\n"
           "Area   1 - D/L count    18  Pictures \r\n"
           "Area *** - D/L count    40  Games again \r\n"
           "5 files scanned.\r\n"},
      {"/w /i shows the status line and changes no list",
       {"/w", "/i"},
       std::string(kBanner) + "\n\nAdding counters to new file description\n" +
           "\n" + progress + " 8 Files processed. \n Done processing.\n",
       report},
      {"debug traces around the pass",
       {"/w", "debug"},
       std::string(kBanner) + "GRS 1\nGRS 2\nRFA 1\n\n\n\n" + progress +
           " 8 Files processed. \nRFA 2\n Done processing.\n",
       report},
  };
  WriteBoard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    BinaryResult r = board_.Run(c.args);
    EXPECT_EQ(r.exit_status, 3);  // C:\FILES\MISSING\FILES.BBS
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board_.Read("TALY.RPT"), c.report);
    ExpectListsUnchanged();
  }
}

// The old report sits under a lowercase name and is much longer than a new one. The run must write
// into that same name, create no upper-case twin, and leave no '#' behind.
TEST_F(ReportE2eTest, ExistingReportIsReplacedUnderItsOwnSpelling) {
  WriteBoard();
  board_.Write("taly.rpt", std::string(3000, '#') + "\r\n");
  BinaryResult r = board_.Run({"/w"});
  EXPECT_EQ(r.exit_status, 3);  // one list is missing
  EXPECT_FALSE(board_.env().HostFileExists("TALY.RPT"));
  const std::string report = board_.Read("taly.rpt");
  EXPECT_EQ(report.substr(0, std::string(kReportHeader).size()), kReportHeader);
  EXPECT_EQ(report.find('#'), std::string::npos);
}

// A piece of a record after the whole ones is never read as an area. The one whole games record
// counts PACMAN and TETRIS, giving 15 and 2 files. Without any whole record the report is the
// header alone.
TEST_F(ReportE2eTest, OddLengthAreaDatIgnoresThePartialRecord) {
  const std::string one =
      MakeAreaDat({{"4", "C:\\FILES\\GAMES\\", "", "Games"}});
  const std::string games_area =
      std::string(kReportHeader) + "Area   4 - D/L count    15  Games \r\n";
  struct Case {
    const char* label;
    std::string area_dat;
    std::string report;
    std::string counted;
  };
  const std::vector<Case> cases = {
      {"one record and a part", one + one.substr(0, 1119),
       games_area + "2 files scanned.\r\n", "2"},
      {"only a part of a record", one.substr(0, 1000),
       std::string(kReportHeader) + "0 files scanned.\r\n", "0"},
      {"six bytes", one.substr(0, 6),
       std::string(kReportHeader) + "0 files scanned.\r\n", "0"},
  };
  WriteBoard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    board_.Write("AREA.DAT", c.area_dat);
    BinaryResult r = board_.Run({"/w"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(board_.Read("TALY.RPT"), c.report);
    // Only the end of the console is compared, since the lines before it depend on the case.
    const std::string tail =
        "\n " + c.counted + " Files processed. \n Done processing.\n";
    // This stops the test before substr could throw on output shorter than the expected tail.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
  }
}

// Neither area is read: one path has no drive and the other record is empty. The four newlines
// stand where progress lines would be, and the run ends with status 0.
TEST_F(ReportE2eTest, NoAreaWithAListGivesAnEmptyReport) {
  board_.Write("AREA.DAT",
               MakeAreaDat({{"1", "\\FILES\\GAMES\\", "", "No drive"},
                            {"2", "", "", "Nothing"}}));
  BinaryResult r = board_.Run({"/w"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "\n\n\n\n 0 Files processed. \n Done processing.\n");
  EXPECT_EQ(board_.Read("TALY.RPT"),
            std::string(kReportHeader) + "0 files scanned.\r\n");
}

// A directory in place of TALY.RPT makes the report impossible to create. The pass then stops
// before any progress line, returns status 3 and leaves the lists as they were.
TEST_F(ReportE2eTest, ReportThatCannotBeCreatedEndsOnlyThePass) {
  WriteBoard();
  std::filesystem::create_directory(board_.path() + "/TALY.RPT");
  BinaryResult r = board_.Run({"/w"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "\n\nError writing report file\n Done processing.\n");
  ExpectListsUnchanged();
}

// The lists are on disk but AREA.DAT is not. The run stops right after the banner with status 10
// and the error on standard error, and it writes no report.
TEST_F(ReportE2eTest, MissingAreaDatEndsTheRunAtStart) {
  for (const ListFile& list : kLists) {
    board_.Write(list.host_path, list.content);
  }
  BinaryResult r = board_.Run({"/w"});
  EXPECT_EQ(r.exit_status, 10);
  EXPECT_EQ(r.out, kBanner);
  EXPECT_EQ(r.err, "taly: cannot open AREA.DAT: No such file or directory\n");
  EXPECT_FALSE(board_.env().HostFileExists("TALY.RPT"));
}

}  // namespace
}  // namespace taly
