// File list maintenance end to end: the real binary over a board of several
// areas in a temporary directory. Every rewritten list, every backup, the
// directory entries left behind and the whole console are compared byte for
// byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

// Time stamps in the headers are compared as <time>, whatever second the
// run's clock shows.
std::string MaskTime(const std::string& text) {
  // Only stamps of the form "15 Dec hh:mm:ss" are masked, so a header carrying any other day
  // reaches the comparison unchanged. The pattern is static, so it is compiled once for all calls.
  static const std::regex kStamp("15 Dec [0-9]{2}:[0-9]{2}:[0-9]{2}");
  // Every match is replaced, so a text with several stamps, such as a log holding its own entries,
  // gets each one masked.
  return std::regex_replace(text, kStamp, "15 Dec <time>");
}

// The expected headers are masked the same way as the files read back, so both sides of a
// comparison show <time> in the same place.
const std::string kMaskedLogHeader = MaskTime(kLogHeader);
const std::string kMaskedReportHeader = MaskTime(kReportHeader);

// The status lines of a run come out in a fixed order whatever order the switches are given in.
// The cases below show removing, then adding, then changing the bracket type, then stripping
// blanks, even for "/t /n1".
const char kAdding[] = "Adding counters to new file description\n";
const char kStripping[] = "Removing extra spaces from FILES.BBS\n";

// Each line followed by CR LF, as the board and TALY write lists.
std::string Lines(const std::vector<std::string>& lines) {
  std::string text;
  // Example: {"A", "B"} gives "A\r\nB\r\n". An empty vector gives an empty string, which matches
  // an empty list read back.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Each line followed by LF, as a board on Unix writes lists and TALY writes
// them back.
std::string LfLines(const std::vector<std::string>& lines) {
  std::string text;
  // Example: {"A", ""} gives "A\n\n". It is used where the expected list keeps the lone LF line
  // ends it was written with.
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The three lists of the board, by host path. AREA.DAT names the first by
// its area's download directory, the second as a list file with its own
// extension, and the third in upper case while the host spells it in lower
// case.
const char kGamesList[] = "c/FILES/GAMES/FILES.BBS";
// These directories are passed to Entries to check which names a run leaves beside each list. The
// host tree starts with "c" for drive C:, as the progress lines show each list as c:\....
const char kGamesDir[] = "c/FILES/GAMES";
const char kUtilList[] = "c/LISTS/AREA1.LST";
const char kUtilDir[] = "c/LISTS";
const char kTextList[] = "c/FILES/text/files.bbs";
const char kTextDir[] = "c/FILES/text";

// Six of these nine lines are file lines; the rule, the indented continuation and the empty line
// are not. kBoardFileLines splits as six here, four in kUtil and four in kText, which matches " 10
// Files processed." when kUtil is left out.
const std::vector<std::string> kGames = {
    "PACMAN.ZIP (  12) Eat the dots",
    "TETRIS.ZIP   Falling    blocks",
    "DOOM.ZIP [  40] Square brackets",
    "---------------------------------",
    "                  (   9) continuation line",
    "QUAKE.ZIP /B Shooter game",
    // The field's close bracket stands at column 26: too far right.
    "LONGNAME.ZIP        (   5) Far right",
    "",
    // The first "(" and ")" of the line hide the field after them.
    "A(1).ZIP (   3) Tool",
};
// Covers a name with no description, a line led by a backspace byte, an angle-bracket field and a
// line that starts with its field. The runs count four of these five as file lines, and /i leaves
// the backspace line and the "(   0)" line as they are.
const std::vector<std::string> kUtil = {
    "PKZIP.EXE (1234) Packer",
    "ARJ.EXE",
    "\x08HIDDEN.ZIP (   1) backspace line",
    "LHA.EXE <   7> Packer   too",
    "(   0) ORPHAN.ZIP   line",
};
// Covers trailing blanks, non-ASCII bytes that must pass through unchanged, a line led by a tab
// that /i still treats as a file line, and a brace field.
const std::vector<std::string> kText = {
    "README.TXT (   1) Read me",
    "FAQ.TXT Questions \x82\xe9 cp437    ",
    "\tTAB.TXT word",
    "GAME.ARC {  99} braces",
};
// File lines of the three lists: each counts once in every maintenance run.
constexpr int kBoardFileLines = 14;

// One progress line per list in AREA.DAT order, in lower case with backslashes. Area 4 gets none,
// and UTIL shows its list file rather than its download directory.
const char kProgress[] =
    "Processing c:\\files\\games\\files.bbs\n"
    "Processing c:\\lists\\area1.lst\n"
    "Processing c:\\files\\text\\files.bbs\n";

// The console of a maintenance run over the board without verbose.
std::string MaintenanceOut(const std::string& status_lines) {
  // Example with status_lines = kAdding: banner, empty line, "Adding counters...", the three
  // progress lines, then " 14 Files processed. " and " Done processing.". The blanks around the
  // count are part of the text.
  return std::string(kBanner) + "\n\n" + status_lines + kProgress + " " +
         std::to_string(kBoardFileLines) + " Files processed. \n" +
         " Done processing.\n";
}

// The console of a report run over the board.
std::string ReportOut(const std::string& status_lines, int counters) {
  // Unlike a maintenance run, a report run prints an empty line after the status lines and one
  // "Totaling Area" line per list, with the path in upper case. counters fills " N Files
  // processed. ".
  return std::string(kBanner) + "\n\n" + status_lines + "\n" +
         "Totaling Area:   1 C:\\FILES\\GAMES\\FILES.BBS \n"
         "Totaling Area:   2 C:\\LISTS\\AREA1.LST \n"
         "Totaling Area:   3 C:\\FILES\\TEXT\\FILES.BBS \n" +
         " " + std::to_string(counters) + " Files processed. \n" +
         " Done processing.\n";
}

std::set<std::string> EntriesOf(const std::string& dir) {
  std::set<std::string> names;
  std::error_code ec;
  // The error_code overload turns a missing or unreadable directory into an empty set instead of
  // an exception. Only file names are kept, and the set sorts them, so comparisons ignore listing
  // order.
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The board of these tests: AREA.DAT and the lists written on demand.
class Board : public E2eBoard {
 public:
  // The areas are encoded by MakeAreaDat and written as AREA.DAT at the host root, replacing any
  // earlier one.
  void WriteAreaDat(const std::vector<TestArea>& areas) {
    env_.WriteHostFile("AREA.DAT", MakeAreaDat(areas));
  }

  // Three areas: GAMES through its download directory, UTIL through the list
  // file AREA1.LST, TEXT through a directory that the host spells in lower
  // case; and an area without a drive, which is skipped.
  void WriteThreeAreas() {
    // Area 3 comes after the driveless area 4, so its list still being processed shows the skip
    // does not end the scan. An empty third field means the list is FILES.BBS in the download
    // directory.
    WriteAreaDat({
        {"1", "C:\\FILES\\GAMES\\", "", "Games"},
        {"2", "C:\\FILES\\UTIL\\", "C:\\LISTS\\AREA1.LST", "Utilities"},
        {"4", "\\FILES\\NODRIVE\\", "", "No drive"},
        {"3", "C:\\FILES\\TEXT\\", "", "Text"},
    });
    // Each list is written with CR LF ends, so a run that changes nothing must give back these
    // exact bytes.
    env_.WriteHostFile(kGamesList, Lines(kGames));
    env_.WriteHostFile(kUtilList, Lines(kUtil));
    env_.WriteHostFile(kTextList, Lines(kText));
    // This list never appears in the progress text. The tests read it back to check that the
    // driveless area's list stays byte for byte as written.
    env_.WriteHostFile("c/FILES/NODRIVE/FILES.BBS", "NODRIVE.ZIP x\r\n");
  }

  // One area whose list is c/FILES/X/FILES.BBS.
  void WriteOneArea(const std::string& list) {
    WriteAreaDat({{"1", "C:\\FILES\\X\\", "", "X"}});
    // The text is written as given, so callers control every byte, line ends and Ctrl-Z included.
    env_.WriteHostFile("c/FILES/X/FILES.BBS", list);
  }

  std::set<std::string> Entries(const std::string& relative) const {
    // relative is a host path in the same form the tests use elsewhere, such as "c/FILES/X".
    return EntriesOf(Host(relative));
  }
};

// One run over the three-area board: the switches, the status lines expected before the progress
// text, and the expected lines of each list after the run.
struct MaintenanceCase {
  const char* label;
  std::vector<std::string> args;
  // Each status line ends in "\n", concatenated in printed order. The string is empty when no
  // switch prints one, as for /z alone.
  std::string status_lines;
  std::vector<std::string> games;
  std::vector<std::string> util;
  std::vector<std::string> text;
  // Set for runs with /o, where each directory must end with only its list, the stale FILES.OLD
  // included being gone.
  bool no_backup = false;
};

// Where a case reuses entries of kGames, kUtil or kText, those lines must come back unchanged;
// only the lines spelled out differ from the board's lists.
std::vector<MaintenanceCase> MaintenanceCases() {
  // Worked rules from the expectations. On TETRIS, /i puts "(   0) " in front of "Falling" and
  // keeps the three blanks before it. With /z the fresh field is "(0000)". /r takes out "(  12)"
  // and leaves the blanks on both sides, giving "PACMAN.ZIP  Eat". /n1 changes only the first
  // short group, so "A(1).ZIP (   3)" becomes "A[1].ZIP (   3)".
  return {
      {"/z alone copies every list unchanged",
       {"/z"},
       "",
       kGames,
       kUtil,
       kText},
      {"/i adds a counter where the rule finds none",
       {"/i"},
       kAdding,
       {"PACMAN.ZIP (  12) Eat the dots",
        "TETRIS.ZIP   (   0) Falling    blocks",
        "DOOM.ZIP (   0) [  40] Square brackets",
        "---------------------------------",
        "                  (   9) continuation line",
        "QUAKE.ZIP /B  (   0) Shooter game",
        "LONGNAME.ZIP        (   0) (   5) Far right", "",
        "A(1).ZIP (   0) (   3) Tool"},
       {"PKZIP.EXE (1234) Packer", "ARJ.EXE (   0) ",
        "\x08HIDDEN.ZIP (   1) backspace line",
        "LHA.EXE (   0) <   7> Packer   too", "(   0) ORPHAN.ZIP   line"},
       {"README.TXT (   1) Read me",
        "FAQ.TXT (   0) Questions \x82\xe9 cp437    ", "\tTAB.TXT (   0) word",
        "GAME.ARC (   0) {  99} braces"}},
      {"/z /i writes fresh counters with zeros",
       {"/z", "/i"},
       kAdding,
       {"PACMAN.ZIP (  12) Eat the dots",
        "TETRIS.ZIP   (0000) Falling    blocks",
        "DOOM.ZIP (0000) [  40] Square brackets",
        "---------------------------------",
        "                  (   9) continuation line",
        "QUAKE.ZIP /B  (0000) Shooter game",
        "LONGNAME.ZIP        (0000) (   5) Far right", "",
        "A(1).ZIP (0000) (   3) Tool"},
       {"PKZIP.EXE (1234) Packer", "ARJ.EXE (0000) ",
        "\x08HIDDEN.ZIP (   1) backspace line",
        "LHA.EXE (0000) <   7> Packer   too", "(   0) ORPHAN.ZIP   line"},
       {"README.TXT (   1) Read me",
        "FAQ.TXT (0000) Questions \x82\xe9 cp437    ", "\tTAB.TXT (0000) word",
        "GAME.ARC (0000) {  99} braces"}},
      {"/o /i keeps no backup and erases an earlier one",
       {"/o", "/i"},
       kAdding,
       {"PACMAN.ZIP (  12) Eat the dots",
        "TETRIS.ZIP   (   0) Falling    blocks",
        "DOOM.ZIP (   0) [  40] Square brackets",
        "---------------------------------",
        "                  (   9) continuation line",
        "QUAKE.ZIP /B  (   0) Shooter game",
        "LONGNAME.ZIP        (   0) (   5) Far right", "",
        "A(1).ZIP (   0) (   3) Tool"},
       {"PKZIP.EXE (1234) Packer", "ARJ.EXE (   0) ",
        "\x08HIDDEN.ZIP (   1) backspace line",
        "LHA.EXE (   0) <   7> Packer   too", "(   0) ORPHAN.ZIP   line"},
       {"README.TXT (   1) Read me",
        "FAQ.TXT (   0) Questions \x82\xe9 cp437    ", "\tTAB.TXT (   0) word",
        "GAME.ARC (   0) {  99} braces"},
       true},
      {"/r removes round-bracket fields and leaves two blanks",
       {"/r"},
       "Removing counters of type ()\n",
       {"PACMAN.ZIP  Eat the dots", kGames[1], kGames[2], kGames[3], kGames[4],
        kGames[5], kGames[6], kGames[7], kGames[8]},
       {"PKZIP.EXE  Packer", kUtil[1], kUtil[2], kUtil[3],
        " ORPHAN.ZIP   line"},
       {"README.TXT  Read me", kText[1], kText[2], kText[3]}},
      {"/c1 /r removes square-bracket fields",
       {"/c1", "/r"},
       "Removing counters of type []\n",
       {kGames[0], kGames[1], "DOOM.ZIP  Square brackets", kGames[3], kGames[4],
        kGames[5], kGames[6], kGames[7], kGames[8]},
       kUtil,
       kText},
      {"/c2 /r is /r",
       {"/c2", "/r"},
       "Removing counters of type ()\n",
       {"PACMAN.ZIP  Eat the dots", kGames[1], kGames[2], kGames[3], kGames[4],
        kGames[5], kGames[6], kGames[7], kGames[8]},
       {"PKZIP.EXE  Packer", kUtil[1], kUtil[2], kUtil[3],
        " ORPHAN.ZIP   line"},
       {"README.TXT  Read me", kText[1], kText[2], kText[3]}},
      {"/c3 /r removes brace fields",
       {"/c3", "/r"},
       "Removing counters of type {}\n",
       kGames,
       kUtil,
       {kText[0], kText[1], kText[2], "GAME.ARC  braces"}},
      {"/c4 /r removes angle-bracket fields",
       {"/c4", "/r"},
       "Removing counters of type <>\n",
       kGames,
       {kUtil[0], kUtil[1], kUtil[2], "LHA.EXE  Packer   too", kUtil[4]},
       kText},
      {"/t strips blanks outside round brackets",
       {"/t"},
       kStripping,
       {kGames[0], "TETRIS.ZIP Falling blocks",
        "DOOM.ZIP [ 40] Square brackets", kGames[3], kGames[4], kGames[5],
        "LONGNAME.ZIP (   5) Far right", kGames[7], kGames[8]},
       {kUtil[0], kUtil[1], kUtil[2], "LHA.EXE < 7> Packer too", ""},
       {kText[0], "FAQ.TXT Questions \x82\xe9 cp437   ", kText[2],
        "GAME.ARC { 99} braces"}},
      {"/n1 changes the first short group to square brackets",
       {"/n1"},
       "Changing bracket type to []\n",
       {"PACMAN.ZIP [  12] Eat the dots", kGames[1], kGames[2], kGames[3],
        kGames[4], kGames[5], "LONGNAME.ZIP        [   5] Far right", kGames[7],
        "A[1].ZIP (   3) Tool"},
       {"PKZIP.EXE [1234] Packer", kUtil[1], kUtil[2],
        "LHA.EXE [   7] Packer   too", "[   0] ORPHAN.ZIP   line"},
       {"README.TXT [   1] Read me", kText[1], kText[2],
        "GAME.ARC [  99] braces"}},
      {"/n2 changes to round brackets",
       {"/n2"},
       "Changing bracket type to ()\n",
       {kGames[0], kGames[1], "DOOM.ZIP (  40) Square brackets", kGames[3],
        kGames[4], kGames[5], kGames[6], kGames[7], kGames[8]},
       {kUtil[0], kUtil[1], kUtil[2], "LHA.EXE (   7) Packer   too", kUtil[4]},
       {kText[0], kText[1], kText[2], "GAME.ARC (  99) braces"}},
      {"/n3 changes to braces",
       {"/n3"},
       "Changing bracket type to {}\n",
       {"PACMAN.ZIP {  12} Eat the dots", kGames[1],
        "DOOM.ZIP {  40} Square brackets", kGames[3], kGames[4], kGames[5],
        "LONGNAME.ZIP        {   5} Far right", kGames[7],
        "A{1}.ZIP (   3) Tool"},
       {"PKZIP.EXE {1234} Packer", kUtil[1], kUtil[2],
        "LHA.EXE {   7} Packer   too", "{   0} ORPHAN.ZIP   line"},
       {"README.TXT {   1} Read me", kText[1], kText[2], kText[3]}},
      {"/n4 changes to angle brackets",
       {"/n4"},
       "Changing bracket type to <>\n",
       {"PACMAN.ZIP <  12> Eat the dots", kGames[1],
        "DOOM.ZIP <  40> Square brackets", kGames[3], kGames[4], kGames[5],
        "LONGNAME.ZIP        <   5> Far right", kGames[7],
        "A<1>.ZIP (   3) Tool"},
       {"PKZIP.EXE <1234> Packer", kUtil[1], kUtil[2], kUtil[3],
        "<   0> ORPHAN.ZIP   line"},
       {"README.TXT <   1> Read me", kText[1], kText[2],
        "GAME.ARC <  99> braces"}},
      {"/r /t: the field goes, then the double blank",
       {"/r", "/t"},
       std::string("Removing counters of type ()\n") + kStripping,
       {"PACMAN.ZIP Eat the dots", "TETRIS.ZIP Falling blocks",
        "DOOM.ZIP [ 40] Square brackets", kGames[3], kGames[4], kGames[5],
        "LONGNAME.ZIP (   5) Far right", kGames[7], kGames[8]},
       {"PKZIP.EXE Packer", kUtil[1], kUtil[2], "LHA.EXE < 7> Packer too",
        " ORPHAN.ZIP line"},
       {"README.TXT Read me", "FAQ.TXT Questions \x82\xe9 cp437   ", kText[2],
        "GAME.ARC { 99} braces"}},
      {"/r /i: a removed field gets no fresh one",
       {"/r", "/i"},
       std::string("Removing counters of type ()\n") + kAdding,
       {"PACMAN.ZIP  Eat the dots", "TETRIS.ZIP   (   0) Falling    blocks",
        "DOOM.ZIP (   0) [  40] Square brackets", kGames[3], kGames[4],
        "QUAKE.ZIP /B  (   0) Shooter game",
        "LONGNAME.ZIP        (   0) (   5) Far right", kGames[7],
        "A(1).ZIP (   0) (   3) Tool"},
       {"PKZIP.EXE  Packer", "ARJ.EXE (   0) ", kUtil[2],
        "LHA.EXE (   0) <   7> Packer   too", " ORPHAN.ZIP   line"},
       {"README.TXT  Read me", "FAQ.TXT (   0) Questions \x82\xe9 cp437    ",
        "\tTAB.TXT (   0) word", "GAME.ARC (   0) {  99} braces"}},
      {"/i /t: the fresh field, then the blanks",
       {"/i", "/t"},
       std::string(kAdding) + kStripping,
       {kGames[0], "TETRIS.ZIP (   0) Falling blocks",
        "DOOM.ZIP (   0) [ 40] Square brackets", kGames[3], kGames[4],
        "QUAKE.ZIP /B (   0) Shooter game",
        "LONGNAME.ZIP (   0) (   5) Far right", kGames[7],
        "A(1).ZIP (   0) (   3) Tool"},
       {kUtil[0], "ARJ.EXE (   0) ", kUtil[2], "LHA.EXE (   0) < 7> Packer too",
        ""},
       {kText[0], "FAQ.TXT (   0) Questions \x82\xe9 cp437   ",
        "\tTAB.TXT (   0) word", "GAME.ARC (   0) { 99} braces"}},
      {"/i /n1: old round fields are not found, a fresh one goes in front",
       {"/i", "/n1"},
       std::string(kAdding) + "Changing bracket type to []\n",
       {"PACMAN.ZIP [   0] [  12] Eat the dots",
        "TETRIS.ZIP   [   0] Falling    blocks", kGames[2], kGames[3],
        kGames[4], "QUAKE.ZIP /B  [   0] Shooter game",
        "LONGNAME.ZIP        [   0] [   5] Far right", kGames[7],
        "A[1].ZIP [   0] (   3) Tool"},
       {"PKZIP.EXE [   0] [1234] Packer", "ARJ.EXE [   0] ", kUtil[2],
        "LHA.EXE [   0] <   7> Packer   too",
        // The words are "(" and "0)": the fresh field goes in front of the
        // second, and the round pair, now ten apart, is not changed.
        "(   [   0] 0) ORPHAN.ZIP   line"},
       {"README.TXT [   0] [   1] Read me",
        "FAQ.TXT [   0] Questions \x82\xe9 cp437    ", "\tTAB.TXT [   0] word",
        "GAME.ARC [   0] {  99} braces"}},
      {"/t /n1: round brackets are not protected under square ones",
       {"/t", "/n1"},
       std::string("Changing bracket type to []\n") + kStripping,
       {"PACMAN.ZIP [ 12] Eat the dots", "TETRIS.ZIP Falling blocks", kGames[2],
        kGames[3], kGames[4], kGames[5], "LONGNAME.ZIP [ 5] Far right",
        kGames[7], "A[1].ZIP ( 3) Tool"},
       {"PKZIP.EXE [1234] Packer", kUtil[1], kUtil[2],
        "LHA.EXE [ 7] Packer too", "[ 0] ORPHAN.ZIP line"},
       {"README.TXT [ 1] Read me", "FAQ.TXT Questions \x82\xe9 cp437   ",
        kText[2], "GAME.ARC [ 99] braces"}},
  };
}

// Each case gets a fresh Board, so no file left by one run can affect the next.
TEST(MaintenanceE2eTest, SwitchesRewriteEveryListOfTheBoard) {
  for (const MaintenanceCase& c : MaintenanceCases()) {
    SCOPED_TRACE(c.label);
    Board board;
    board.WriteThreeAreas();
    // Left by an earlier run: a backup and a temporary file.
    board.env().WriteHostFile("c/FILES/GAMES/FILES.OLD", "stale backup\r\n");
    board.env().WriteHostFile("c/FILES/GAMES/FILES.$$$", "stale copy\r\n");

    // The switches go to the binary as given, and the exit status and both console streams come
    // back for comparison.
    BinaryResult r = board.Run(c.args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, MaintenanceOut(c.status_lines));
    EXPECT_EQ(r.err, "");

    // The rewritten lists come back with CR LF ends, the style each list was written in.
    EXPECT_EQ(board.env().ReadHostFile(kGamesList), Lines(c.games));
    EXPECT_EQ(board.env().ReadHostFile(kUtilList), Lines(c.util));
    EXPECT_EQ(board.env().ReadHostFile(kTextList), Lines(c.text));
    // Area 4 has no drive, so its list must stay as written.
    EXPECT_EQ(board.env().ReadHostFile("c/FILES/NODRIVE/FILES.BBS"),
              "NODRIVE.ZIP x\r\n");
    // Only the report switch writes TALY.RPT, so no maintenance run may leave one.
    EXPECT_FALSE(board.env().HostFileExists("TALY.RPT"));

    // Each list keeps its own name; the backup takes the extension OLD, and
    // no temporary file stays behind.
    if (c.no_backup) {
      // With /o the stale FILES.OLD is erased too, and in every case FILES.$$$ is gone.
      EXPECT_EQ(board.Entries(kGamesDir), std::set<std::string>{"FILES.BBS"});
      EXPECT_EQ(board.Entries(kUtilDir), std::set<std::string>{"AREA1.LST"});
      EXPECT_EQ(board.Entries(kTextDir), std::set<std::string>{"files.bbs"});
    } else {
      // The stale FILES.OLD is replaced and FILES.$$$ removed. The text directory's backup is
      // named FILES.OLD in upper case though its list is spelled files.bbs.
      EXPECT_EQ(board.Entries(kGamesDir),
                (std::set<std::string>{"FILES.BBS", "FILES.OLD"}));
      EXPECT_EQ(board.Entries(kUtilDir),
                (std::set<std::string>{"AREA1.LST", "AREA1.OLD"}));
      EXPECT_EQ(board.Entries(kTextDir),
                (std::set<std::string>{"files.bbs", "FILES.OLD"}));
      // The backups hold the lists as written before the run, not the stale text and not the
      // rewritten lines.
      EXPECT_EQ(board.env().ReadHostFile("c/FILES/GAMES/FILES.OLD"),
                Lines(kGames));
      EXPECT_EQ(board.env().ReadHostFile("c/LISTS/AREA1.OLD"), Lines(kUtil));
      EXPECT_EQ(board.env().ReadHostFile("c/FILES/text/FILES.OLD"),
                Lines(kText));
    }
  }
}

TEST(MaintenanceE2eTest, SecondRunKeepsTheFirstRunsResultAsBackup) {
  Board board;
  board.WriteThreeAreas();
  // ASSERT stops the test if the first run fails, since the second run's expectations rest on its
  // result.
  ASSERT_EQ(board.Run({"/i"}).exit_status, 0);
  // Only the UTIL list is followed here; the other two go through the same run.
  const std::string after_first = board.env().ReadHostFile(kUtilList);
  BinaryResult second = board.Run({"/i"});
  EXPECT_EQ(second.exit_status, 0);
  // The status line is printed even when no line gets a field.
  EXPECT_EQ(second.out, MaintenanceOut(kAdding));
  // Every file line has a field now: nothing more to add.
  EXPECT_EQ(board.env().ReadHostFile(kUtilList), after_first);
  // The backup now holds the first run's result, not the board's original list, so each run backs
  // up the list as it found it.
  EXPECT_EQ(board.env().ReadHostFile("c/LISTS/AREA1.OLD"), after_first);
  // The backup of AREA1.LST is AREA1.OLD, and no file named AREA1.BBS appears beside it.
  EXPECT_FALSE(board.env().HostFileExists("c/LISTS/AREA1.BBS"));
}

// One single-area run over a list given as raw bytes, with its expected rewrite and the file line
// count the console should show.
struct ReadingCase {
  const char* label;
  std::vector<std::string> args;
  std::string status_lines;
  std::string list;      // as the board left it
  std::string expected;  // after the run
  // The number shown in " N Files processed. ". The "LF then CR" case counts 2 though it yields
  // three lines, because the empty middle line is not a file line.
  int file_lines;
};

// Each list comes back in its own line-end style: LF when its first line
// end is a lone LF, else CR LF.
TEST(MaintenanceE2eTest, ListsComeBackWholeInTheirOwnLineEnds) {
  // "BIG.ZIP " is 8 characters, so 8 + 292 = 300, and the note is 1 + 299 = 300. Two halves of 150
  // keep the stripped line above 300 characters: 8 + 150 + 1 + 150 + 4 = 313.
  const std::string name_300 = "BIG.ZIP " + std::string(292, 'x');
  const std::string note_300 = " " + std::string(299, 'y');
  const std::string half(150, 'w');
  // Traced cases: in "bare line feeds end lines" the first end is "\n", so all four lines come
  // back with LF, the CR LF of the second included. After a lone "\r" as the first end the list
  // comes back with CR LF. "\n\r" gives two ends and an empty line.
  const std::vector<ReadingCase> cases = {
      {"lines of 300 characters pass whole",
       {"/z"},
       "",
       Lines({name_300, note_300}),
       Lines({name_300, note_300}),
       1},
      {"a counter added to a line of 300 characters keeps its end",
       {"/i"},
       kAdding,
       Lines({name_300, note_300}),
       Lines({"BIG.ZIP (   0) " + std::string(292, 'x'), note_300}),
       1},
      {"blanks stripped deep in a long line",
       {"/t"},
       kStripping,
       Lines({"BIG.ZIP    " + half + "    " + half + "  end"}),
       Lines({"BIG.ZIP " + half + " " + half + " end"}),
       1},
      {"bare line feeds end lines",
       {"/z"},
       "",
       "A.ZIP one\nB.ZIP two\r\nC.ZIP three\n-- rule\n",
       LfLines({"A.ZIP one", "B.ZIP two", "C.ZIP three", "-- rule"}),
       3},
      {"bare line feeds with /i",
       {"/i"},
       kAdding,
       "A.ZIP one\nB.ZIP\n\nC.ZIP (   2) three\n",
       LfLines({"A.ZIP (   0) one", "B.ZIP (   0) ", "", "C.ZIP (   2) three"}),
       3},
      {"a lone carriage return ends a line",
       {"/z"},
       "",
       "A.ZIP one\rB.ZIP two\r\n",
       Lines({"A.ZIP one", "B.ZIP two"}),
       2},
      {"a line feed then a carriage return are two line ends",
       {"/z"},
       "",
       "A.ZIP one\n\rB.ZIP two\r\n",
       LfLines({"A.ZIP one", "", "B.ZIP two"}),
       2},
      {"a last line without a line end gets one",
       {"/z"},
       "",
       "A.ZIP one\r\nB.ZIP two",
       Lines({"A.ZIP one", "B.ZIP two"}),
       2},
      {"a Ctrl-Z inside the list is a byte of its line",
       {"/z"},
       "",
       "A.ZIP one\r\nB.ZIP t\x1awo\r\nC.ZIP three\r\n",
       Lines({"A.ZIP one", "B.ZIP t\x1awo", "C.ZIP three"}),
       3},
      {"a Ctrl-Z at the end is dropped",
       {"/i"},
       kAdding,
       "A.ZIP one\r\n\x1a",
       Lines({"A.ZIP (   0) one"}),
       1},
      {"an end-of-file mark with line ends and NULs after it is dropped",
       {"/i"},
       kAdding,
       std::string("A.ZIP one\r\n\x1a\r\n\0\0\x1a", 17),
       Lines({"A.ZIP (   0) one"}),
       1},
      {"a list that starts with a Ctrl-Z keeps its lines",
       {"/z"},
       "",
       "\x1a"
       "A.ZIP one\r\n",
       "\x1a"
       "A.ZIP one\r\n",
       1},
      {"an empty list stays empty", {"/i"}, kAdding, "", "", 0},
      {"a list of only non-file lines is unchanged by every switch",
       {"/r", "/i", "/t", "/n1"},
       "Removing counters of type []\n" + std::string(kAdding) +
           "Changing bracket type to []\n" + kStripping,
       Lines({"-----   (   1)   -----", "   indented   (  2)", "",
              "\x08"
              "BS.ZIP (   3)   x"}),
       Lines({"-----   (   1)   -----", "   indented   (  2)", "",
              "\x08"
              "BS.ZIP (   3)   x"}),
       0},
  };
  // Each case runs against its own board, with AREA.DAT naming only area 1.
  for (const ReadingCase& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.WriteOneArea(c.list);
    BinaryResult r = board.Run(c.args);
    EXPECT_EQ(r.exit_status, 0);
    // The single progress line sits between the status lines and the count, as in MaintenanceOut
    // but for one list.
    EXPECT_EQ(r.out, std::string(kBanner) + "\n\n" + c.status_lines +
                         "Processing c:\\files\\x\\files.bbs\n " +
                         std::to_string(c.file_lines) +
                         " Files processed. \n Done processing.\n");
    EXPECT_EQ(r.err, "");
    // For the empty list both the rewrite and the backup are empty files, yet both names still
    // exist.
    EXPECT_EQ(board.env().ReadHostFile("c/FILES/X/FILES.BBS"), c.expected);
    // The backup holds the list as the board left it, every byte of it.
    EXPECT_EQ(board.env().ReadHostFile("c/FILES/X/FILES.OLD"), c.list);
    // Every reading case leaves exactly the list and its backup, and no temporary file.
    EXPECT_EQ(board.Entries("c/FILES/X"),
              (std::set<std::string>{"FILES.BBS", "FILES.OLD"}));
  }
}

// The run must not write through links planted at FILES.OLD and FILES.$$$, nor create their
// targets, whether those targets exist or dangle.
TEST(MaintenanceE2eTest,
     LinksPlantedAtTheBackupAndTemporaryNamesAreNotFollowed) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    bool backup_target_exists;  // else the link at FILES.OLD dangles
    bool temp_target_exists;    // else the link at FILES.$$$ dangles
  };
  // The cases cover each mix of existing and dangling targets for /i, plus /o, where the backup
  // name must also be cleared.
  const std::vector<Case> cases = {
      {"existing backup target, dangling temporary target",
       {"/i"},
       true,
       false},
      {"dangling backup target, existing temporary target",
       {"/i"},
       false,
       true},
      {"both targets exist", {"/i"}, true, true},
      {"both targets exist, no backup kept", {"/o", "/i"}, true, true},
  };
  // Only A.ZIP lacks a field, so /i changes just that line, and B.ZIP keeps its "(   4)".
  const std::string list = Lines({"A.ZIP one", "B.ZIP (   4) two"});
  const std::string rewritten = Lines({"A.ZIP (   0) one", "B.ZIP (   4) two"});
  const std::string outside_text = "outside the board\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.WriteOneArea(list);
    // Absolute host paths of the link targets, in a directory beside the board's drive root.
    const std::string outside_backup = board.Host("outside/backup.txt");
    const std::string outside_temp = board.Host("outside/temp.txt");
    // Beside drive C:'s root, so outside every directory of the board.
    fs::create_directories(board.Host("outside"));
    if (c.backup_target_exists) {
      board.env().WriteHostFile("outside/backup.txt", outside_text);
    }
    if (c.temp_target_exists) {
      board.env().WriteHostFile("outside/temp.txt", outside_text);
    }
    // The links are made before the run, at the two names the run itself uses: the backup and the
    // temporary copy.
    fs::create_symlink(outside_backup, board.Host("c/FILES/X/FILES.OLD"));
    fs::create_symlink(outside_temp, board.Host("c/FILES/X/FILES.$$$"));

    BinaryResult r = board.Run(c.args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board.env().ReadHostFile("c/FILES/X/FILES.BBS"), rewritten);
    // The list must end as a regular file, not as one reached through a link.
    EXPECT_FALSE(fs::is_symlink(board.Host("c/FILES/X/FILES.BBS")));
    // Nothing was created or changed outside the board.
    std::set<std::string> outside;
    if (c.backup_target_exists) outside.insert("backup.txt");
    if (c.temp_target_exists) outside.insert("temp.txt");
    EXPECT_EQ(board.Entries("outside"), outside);
    if (c.backup_target_exists) {
      // An existing target must keep its text, which shows the run did not write through the link.
      EXPECT_EQ(board.env().ReadHostFile("outside/backup.txt"), outside_text);
    } else {
      EXPECT_FALSE(fs::exists(outside_backup));
    }
    if (c.temp_target_exists) {
      EXPECT_EQ(board.env().ReadHostFile("outside/temp.txt"), outside_text);
    } else {
      EXPECT_FALSE(fs::exists(outside_temp));
    }
    const fs::path backup = board.Host("c/FILES/X/FILES.OLD");
    // Only the last case starts with /o, the no-backup run; there the link at FILES.OLD must be
    // gone and no backup kept.
    if (c.args[0] == "/o") {
      EXPECT_EQ(board.Entries("c/FILES/X"), std::set<std::string>{"FILES.BBS"});
    } else {
      EXPECT_EQ(board.Entries("c/FILES/X"),
                (std::set<std::string>{"FILES.BBS", "FILES.OLD"}));
      // The backup replaces the link with a regular file holding the list as written before the
      // run.
      EXPECT_FALSE(fs::is_symlink(backup));
      EXPECT_EQ(board.env().ReadHostFile("c/FILES/X/FILES.OLD"), list);
    }
  }
}

// Each list gets its own mode before the run. After the rewrite, with or without a backup, the
// list must carry the same bits.
TEST(MaintenanceE2eTest, RewrittenListsKeepTheirPermissionBits) {
  struct ListMode {
    const char* list;
    const std::vector<std::string>* lines;
    fs::perms mode;
  };
  // The three modes differ, so a mode taken from one list, or one fixed mode for all, cannot match
  // every list.
  const std::vector<ListMode> lists = {
      {kGamesList, &kGames, static_cast<fs::perms>(0640)},
      {kUtilList, &kUtil, static_cast<fs::perms>(0600)},
      // Group write, which a usual umask would take from a new file.
      {kTextList, &kText, static_cast<fs::perms>(0664)},
  };
  // Runs once with a backup kept and once with /o; SCOPED_TRACE shows the last switch of each.
  const std::vector<std::vector<std::string>> runs = {{"/i"}, {"/i", "/o"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.back());
    Board board;
    board.WriteThreeAreas();
    // Modes are set after the lists are written, so they are in force when the binary reads them.
    for (const ListMode& l : lists) fs::permissions(board.Host(l.list), l.mode);
    BinaryResult r = board.Run(args);
    ASSERT_EQ(r.exit_status, 0);
    for (const ListMode& l : lists) {
      SCOPED_TRACE(l.list);
      // Each list must have changed, so the mode checked is that of a rewritten list and not of an
      // untouched file.
      EXPECT_NE(board.env().ReadHostFile(l.list), Lines(*l.lines));
      // perms::mask limits the comparison to the 07777 permission bits.
      EXPECT_EQ(fs::status(board.Host(l.list)).permissions() & fs::perms::mask,
                l.mode);
    }
  }
}

// True for the free space as the picture "###,###,###" shows it: right-aligned
// digits with group commas, or asterisks when it does not fit.
bool IsFreeSpaceField(const std::string& field) {
  // Eleven characters in all: "***,***,***", or blanks then comma groups. "  1,234,567" and "
  // 512" match, while "       1234" does not, having no comma.
  static const std::regex kShape(" *[0-9]{1,3}(,[0-9]{3})*");
  // The size check comes first, so a field cut short at the end of the text fails whatever its
  // characters are.
  return field.size() == 11 &&
         (field == "***,***,***" || std::regex_match(field, kShape));
}

// Replaces each free space field that follows `label` with <free> after
// checking its shape; counts the fields replaced.
std::string MaskFreeSpace(const std::string& text, const std::string& label,
                          int* count) {
  // Text between fields is copied as is, and each field after the label becomes <free>, so the
  // caller can compare the rest exactly.
  std::string out;
  size_t from = 0;
  *count = 0;
  // Each search starts after the field just masked, so no part of a masked field is searched
  // again.
  for (size_t at = text.find(label); at != std::string::npos;
       at = text.find(label, from)) {
    const size_t field_at = at + label.size();
    out += text.substr(from, field_at - from);
    // substr takes fewer than 11 characters when the text ends sooner, and IsFreeSpaceField then
    // rejects the field.
    const std::string field = text.substr(field_at, 11);
    // A bad shape is recorded as a failure, but the field is still masked so the caller's
    // comparison still runs.
    EXPECT_TRUE(IsFreeSpaceField(field)) << "[" << field << "]";
    out += "<free>";
    // from moves past the field as it was taken, which can be short at the end of the text.
    from = field_at + field.size();
    ++*count;
  }
  // Keeps the tail after the last field, or the whole text when the label never occurs.
  return out + text.substr(from);
}

// A list size with the picture "###,###,###" (sizes below a million here).
std::string SizeField(size_t size) {
  // Example: 1234 gives "1,234" after six blanks, "      1,234", and 512 gets eight blanks and no
  // comma. Only one comma is ever inserted.
  std::string digits = std::to_string(size);
  if (digits.size() > 3) digits.insert(digits.size() - 3, ",");
  return std::string(11 - digits.size(), ' ') + digits;
}

// With verbose, the free space and the list's size come before each list's progress line, and the
// run ends with the elapsed time.
TEST(MaintenanceE2eTest, VerboseShowsSpaceAndSizeBeforeEachList) {
  Board board;
  board.WriteThreeAreas();
  BinaryResult r = board.Run({"/i", "verbose"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "");
  // The size is the byte count of the list as written, CR LF ends included, such as
  // Lines(kGames).size().
  auto space = [](size_t size) {
    return "Space left:    <free> bytes.\nFiles.bbs size:" + SizeField(size) +
           " bytes.\n";
  };
  // Each "Space left:    " line starts on the row of the previous list's
  // progress text, right after it.
  const std::string expected =
      std::string(kBanner) + "\n\n" + kAdding + space(Lines(kGames).size()) +
      "Processing c:\\files\\games\\files.bbs" + space(Lines(kUtil).size()) +
      "Processing c:\\lists\\area1.lst" + space(Lines(kText).size()) +
      "Processing c:\\files\\text\\files.bbs\n 14 Files processed. \n"
      " Done processing.\n Elapsed time = <secs> secs.\n";
  // Three fields are expected, one per list; area 4 is skipped, so it shows none.
  int fields = 0;
  std::string out = MaskFreeSpace(r.out, "Space left:    ", &fields);
  EXPECT_EQ(fields, 3);
  // The elapsed time is the real one: only its shape is fixed.
  static const std::regex kElapsed(
      " Elapsed time = ([ 0-9][0-9]\\.[0-9]{2}) secs\\.\n$");
  std::smatch m;
  // The captured time is five characters, such as " 0.42" or "12.34", which is why the replace
  // below uses a fixed length of 5.
  ASSERT_TRUE(std::regex_search(out, m, kElapsed)) << out;
  // m.position(1) is where the captured time starts; replacing five characters leaves " secs." as
  // it is.
  out.replace(static_cast<size_t>(m.position(1)), 5, "<secs>");
  EXPECT_EQ(out, expected);
}

// A list too large for the free space is neither read nor replaced. The shortage goes to TALY.LOG,
// the other lists are rewritten, and the exit status is 3.
TEST(MaintenanceE2eTest, ListLargerThanTheFreeSpaceIsLeftAloneAndLogged) {
  Board board;
  board.WriteThreeAreas();
  // A sparse list larger than the disk's free space (which is compared in
  // full, and shown as at most 2,147,483,647 bytes): the shortage is found
  // before it is read.
  const uintmax_t kHugeSize =
      std::max<uintmax_t>(fs::space(board.Host(kUtilDir)).available,
                          2200000000u) +
      (uintmax_t{1} << 30);
  // Example: with 1,000,000,000 bytes free the size is 2,200,000,000 + 1,073,741,824 =
  // 3,273,741,824, above both the free space and the shown cap of 2,147,483,647.
  fs::resize_file(board.Host(kUtilList), kHugeSize);

  BinaryResult r = board.Run({"/i", "/f"});
  EXPECT_EQ(r.exit_status, 3);  // the list is left for the sysop
  EXPECT_EQ(r.err, "");
  int fields = 0;
  // Here the console has one more empty line after the banner than a plain run, and the message
  // follows the GAMES progress text on its row. The size shows as "***,***", and the count drops
  // to 10 without AREA1.LST's four file lines.
  EXPECT_EQ(MaskFreeSpace(r.out, "Space left on C ", &fields),
            std::string(kBanner) + "\n\n\n" + kAdding +
                "Processing c:\\files\\games\\files.bbs"
                " Not enough disk space to update: C:\\LISTS\\AREA1.LST\n"
                "Space left on C <free> bytes.Files.bbs size:***,*** bytes.\n"
                "\n"
                "Processing c:\\files\\text\\files.bbs\n"
                " 10 Files processed. \n Done processing.\n");
  EXPECT_EQ(fields, 1);
  // The log uses CR LF ends, starts with the masked header and names the drive as "C:".
  EXPECT_EQ(MaskTime(MaskFreeSpace(board.env().ReadHostFile("TALY.LOG"),
                                   "Space left on drive C: ", &fields)),
            kMaskedLogHeader +
                "Not enough disk space to update: C:\\LISTS\\AREA1.LST\r\n"
                "Space left on drive C: <free> bytes.Files.bbs size: ***,*** "
                "bytes.\r\n");
  EXPECT_EQ(fields, 1);

  // The list keeps its full size, and no backup or temporary file is made beside it.
  EXPECT_EQ(fs::file_size(board.Host(kUtilList)), kHugeSize);
  EXPECT_EQ(board.Entries(kUtilDir), std::set<std::string>{"AREA1.LST"});
  // The other lists are rewritten as usual.
  EXPECT_EQ(board.Entries(kGamesDir),
            (std::set<std::string>{"FILES.BBS", "FILES.OLD"}));
  // GAMES, processed before the shortage, is backed up and rewritten as in a plain /i run.
  EXPECT_EQ(board.env().ReadHostFile("c/FILES/GAMES/FILES.OLD"), Lines(kGames));
  EXPECT_EQ(board.env().ReadHostFile(kTextList),
            Lines({"README.TXT (   1) Read me",
                   "FAQ.TXT (   0) Questions \x82\xe9 cp437    ",
                   "\tTAB.TXT (   0) word", "GAME.ARC (   0) {  99} braces"}));
}

// A missing list gives "Cant open" with its path in upper case and exit status 3, and the later
// lists are still processed.
TEST(MaintenanceE2eTest, ListThatCannotBeOpenedIsReportedAndSkipped) {
  Board board;
  board.WriteThreeAreas();
  // The list is removed after AREA.DAT names it, so the area stays in the scan.
  fs::remove(board.Host(kUtilList));
  BinaryResult r = board.Run({"/i"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, std::string(kBanner) + "\n\n" + kAdding +
                       "Processing c:\\files\\games\\files.bbs\n"
                       "Cant open C:\\LISTS\\AREA1.LST\n"
                       "Processing c:\\files\\text\\files.bbs\n"
                       " 10 Files processed. \n Done processing.\n");
  // Nothing is left in the UTIL directory: no backup and no temporary file.
  EXPECT_EQ(board.Entries(kUtilDir), std::set<std::string>{});
  EXPECT_EQ(board.env().ReadHostFile("c/FILES/text/FILES.OLD"), Lines(kText));
}

TEST(MaintenanceE2eTest, ReportSwitchChangesNoList) {
  // Area 2 shows 1234, though the backspace line carries "(   1)", because that line is not a file
  // line.
  const std::string default_report =
      kMaskedReportHeader +
      "Area   1 - D/L count    12  Games \r\n"
      "Area   2 - D/L count  1234  Utilities \r\n"
      "Area   3 - D/L count     1  Text \r\n"
      "4 files scanned.\r\n";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string status_lines;
    int counters;
    std::string report;
  };
  // In the last case, /n1 given after /r still makes /r name [] and makes the report total
  // square-bracket fields: 40 from DOOM.ZIP, 1 file. /w still keeps every list unchanged.
  const std::vector<Case> cases = {
      {"/w", {"/w"}, "", 4, default_report},
      {"/w /i shows the status line only",
       {"/w", "/i"},
       kAdding,
       4,
       default_report},
      {"/i /w: the later /w clears /i", {"/i", "/w"}, "", 4, default_report},
      {"/w /o", {"/w", "/o"}, "", 4, default_report},
      {"/w with every maintenance switch after it",
       {"/w", "/r", "/n1", "/t", "/z"},
       "Removing counters of type []\nChanging bracket type to []\n" +
           std::string(kStripping),
       1,
       kMaskedReportHeader + "Area   1 - D/L count    40  Games \r\n"
                             "Area   2 - D/L count     0  Utilities \r\n"
                             "Area   3 - D/L count     0  Text \r\n"
                             "1 files scanned.\r\n"},
  };
  // A fresh board per case. Each run must write TALY.RPT and leave every list, and every
  // directory, as written.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.WriteThreeAreas();
    BinaryResult r = board.Run(c.args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, ReportOut(c.status_lines, c.counters));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(MaskTime(board.env().ReadHostFile("TALY.RPT")), c.report);
    EXPECT_EQ(board.env().ReadHostFile(kGamesList), Lines(kGames));
    EXPECT_EQ(board.env().ReadHostFile(kUtilList), Lines(kUtil));
    EXPECT_EQ(board.env().ReadHostFile(kTextList), Lines(kText));
    // No backup or temporary file is made when the report switch is in force.
    EXPECT_EQ(board.Entries(kGamesDir), std::set<std::string>{"FILES.BBS"});
    EXPECT_EQ(board.Entries(kUtilDir), std::set<std::string>{"AREA1.LST"});
    EXPECT_EQ(board.Entries(kTextDir), std::set<std::string>{"files.bbs"});
  }
}

// A /u given before /w is cleared, and the log is not scanned. Given after /w, the log is scanned
// after the report and the count is applied.
TEST(MaintenanceE2eTest, CountRequestBeforeTheReportSwitchIsCleared) {
  // Two log entries: a call, and a download of PACMAN.ZIP from the GAMES area, whose counter
  // stands at 12.
  const std::string max_log =
      "+ 15 Dec 03:58:40 MAX  Bob Jones calling (2400 baud)\r\n"
      "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\PACMAN.ZIP\r\n";
  const std::string report = kMaskedReportHeader +
                             "Area   1 - D/L count    12  Games \r\n"
                             "Area   2 - D/L count  1234  Utilities \r\n"
                             "Area   3 - D/L count     1  Text \r\n"
                             "4 files scanned.\r\n";
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string scan_out;  // console text of the log scan
    std::string games;     // the games list after the run
    std::string max_log;   // MAX.LOG after the run
  };
  // In the second case PACMAN's counter goes from 12 to 13 and the log gets kBbsMarker appended.
  // The report still shows 12, as it is written before the count.
  const std::vector<Case> cases = {
      {"/u /w: only the report", {"/u", "/w"}, "", Lines(kGames), max_log},
      {"/w /u: the report, then the count",
       {"/w", "/u"},
       " Using MAX.LOG\n Updating: ..... PACMAN.ZIP (  13)\n",
       Lines({"PACMAN.ZIP (  13) Eat the dots", kGames[1], kGames[2], kGames[3],
              kGames[4], kGames[5], kGames[6], kGames[7], kGames[8]}),
       max_log + kBbsMarker},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.WriteThreeAreas();
    board.env().WriteHostFile("MAX.LOG", max_log);
    BinaryResult r = board.Run(c.args);
    EXPECT_EQ(r.exit_status, 0);
    // The scan text goes between " N Files processed. " and " Done processing.", so it is inserted
    // that many characters before the end.
    std::string expected = ReportOut("", 4);
    expected.insert(expected.size() - std::string(" Done processing.\n").size(),
                    c.scan_out);
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(MaskTime(board.env().ReadHostFile("TALY.RPT")), report);
    EXPECT_EQ(board.env().ReadHostFile(kGamesList), c.games);
    // Both sides are masked because MAX.LOG's own lines carry "15 Dec" stamps that MaskTime
    // rewrites as well.
    EXPECT_EQ(MaskTime(board.env().ReadHostFile("MAX.LOG")),
              MaskTime(c.max_log));
    // The UTIL list stays unchanged in both cases.
    EXPECT_EQ(board.env().ReadHostFile(kUtilList), Lines(kUtil));
  }
}

}  // namespace
}  // namespace taly
