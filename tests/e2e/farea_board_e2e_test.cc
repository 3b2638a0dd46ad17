// A 3.x board end to end: file areas compiled into FAREA.DAT (with or without
// FAREA.IDX, override entries of 8 or 12 bytes), the real binary run at a
// fixed time over the board in a temporary directory. After every run the
// whole board directory is compared byte for byte (lists, backups, the logs
// with their markers, TALY.LOG, TALY.RPT, and nothing else), and standard
// output, standard error and the exit status with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board_tree.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"
#include "support/farea_dat_writer.h"

namespace taly {
namespace {

constexpr uint16_t kDivisionBegin = 0x4000;
constexpr uint16_t kDivisionEnd = 0x8000;

// ---------------------------------------------------------------------------
// The board on DOS or Windows: DOS paths on drive C:, CR LF files.

const char kNewList[] = "c/FILES/NEW/FILES.BBS";
const char kCList[] = "c/LISTS/C.LST";
const char kUtilList[] = "c/FILES/UTIL/files.bbs";  // spelt so on the host
// The division's display file, relative to the board's directory: never a
// list.
const char kDivisionFile[] = "misc/progdiv";

// The areas in the order the compiler writes them: a division around one of
// them, and override entries in two, so that only the right entry size
// reads the records.
const std::vector<TestFarea> kDosAreas = {
    {.name = "NEW", .download_path = "C:\\FILES\\NEW\\", .info = "New uploads"},
    {.name = "PROG",
     .list_path = "misc\\progdiv",
     .info = "Programming",
     .attribs = kDivisionBegin},
    {.name = "PROG.C",
     .download_path = "C:\\FILES\\C\\",
     .list_path = "C:\\LISTS\\C.LST",
     .info = "C compilers",
     .overrides = 2},
    {.name = "PROG", .attribs = kDivisionEnd},
    {.name = "UTIL",
     .download_path = "C:\\FILES\\UTIL\\",
     .info = "Utilities",
     .overrides = 1},
};

// The lists with the counters given ("" for a line without one).
struct DosLists {
  std::string newgame, djgpp, turboc, pkzip, fourdos;
};

std::string Field(const std::string& count) {
  return count.empty() ? "" : "(" + count + ") ";
}

std::string NewList(const DosLists& l) {
  return CrLfLines({"NEWGAME.ZIP " + Field(l.newgame) + "A new game",
                    "OLDGAME.ZIP (   2) An old game"});
}
std::string CList(const DosLists& l) {
  return CrLfLines({"DJGPP2.ZIP  " + Field(l.djgpp) + "GNU C for DOS, 32-bit",
                    "-----------------------------------",
                    "TURBOC.ZIP " + Field(l.turboc) + "Turbo C 2.01"});
}
std::string UtilList(const DosLists& l) {
  return CrLfLines({"PKZ204G.EXE " + Field(l.pkzip) + "The archiver",
                    "4DOS.ZIP " + Field(l.fourdos) + "Command shell"});
}

const DosLists kDosBefore = {"", "  14", "", "  41", "   7"};
const DosLists kDosAdded = {"   0", "  14", "   0", "  41", "   7"};

const std::string kDosMaxLog = CrLfLines({
    "+ 15 Dec 03:58:12 MAX  Begin, v3.01 (task=1)",
    "+ 15 Dec 03:58:40 MAX  Carol White calling (33600 baud)",
    "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\NEW\\NEWGAME.ZIP",
    "= 15 Dec 04:03:55 MAX  DL-Z C:\\FILES\\C\\DJGPP2.ZIP",
    "= 15 Dec 04:05:00 MAX  DL-Z C:\\FILES\\UTIL\\PKZ204G.EXE",
    "= 15 Dec 04:06:00 MAX  DL-Z C:\\MAX\\MAIL\\CAROL.QWK",
    "= 15 Dec 04:06:30 MAX  DL-Z C:\\FILES\\UPLOAD\\UNSORTED.ZIP",
    "= 15 Dec 04:07:00 MAX  DL-Z c:\\files\\util\\4dos.zip",
    "+ 15 Dec 04:12:00 MAX  End, v3.01 (task=1)",
});

// binkd on Windows answering a file request: two files of the areas, a mail
// bundle from the outbound.
const std::string kDosBinkdLog = CrLfLines({
    "",
    "+ 15 Dec 01:10:00 [1344] incoming from 127.0.0.1 (1037)",
    "+ 15 Dec 01:10:03 [1344] rcvd: 4e3a1b2c.req (14, 14.00 CPS, "
    "2:5020/999@fidonet)",
    "  15 Dec 01:10:04 [1344] parse_response: add file "
    "`C:\\FILES\\UTIL\\4DOS.ZIP' to queue",
    "+ 15 Dec 01:10:12 [1344] sent: C:\\FILES\\UTIL\\4DOS.ZIP (301212, "
    "150606.00 CPS, 2:5020/999@fidonet)",
    "+ 15 Dec 01:10:13 [1344] sent: C:\\FILES\\C\\DJGPP2.ZIP (2048, 2048.00 "
    "CPS, 2:5020/999@fidonet)",
    "+ 15 Dec 01:10:14 [1344] sent: C:\\BINKD\\OUTBOUND\\00140fa7.su0 (2048, "
    "2048.00 CPS, 2:5020/999@fidonet)",
    "+ 15 Dec 01:10:15 [1344] done (to 2:5020/999@fidonet, OK, S/R: 3/1 "
    "(305308/14 bytes))",
});

class DosBoard : public E2eBoard {
 public:
  DosBoard(int override_size, bool index) {
    Write("FAREA.DAT", MakeFareaDat(kDosAreas, override_size));
    if (index) Write("FAREA.IDX", MakeFareaIdx(kDosAreas, override_size));
    Write(kNewList, NewList(kDosBefore));
    Write(kCList, CList(kDosBefore));
    Write(kUtilList, UtilList(kDosBefore));
    Write(kDivisionFile, CrLfLines({"PROGDIV.TXT Shown on entering"}));
    Write("MAX.LOG", kDosMaxLog);
    Write("binkd.log", kDosBinkdLog);
  }
  void SetLists(FileTree* tree, const DosLists& lists) const {
    (*tree)[kNewList] = NewList(lists);
    (*tree)[kCList] = CList(lists);
    (*tree)[kUtilList] = UtilList(lists);
  }
};

void ExpectRun(const BinaryResult& r, int exit_status, const std::string& out,
               const std::string& err = "") {
  EXPECT_EQ(r.exit_status, exit_status);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

// --areas, /i twice, /u with or without /f, /m with binkd's log, /w: the
// everyday runs in a row, on each layout of FAREA.DAT.
TEST(FareaBoardE2eTest, EverydayRunsOnEachLayout) {
  struct Layout {
    const char* label;
    int override_size;
    bool index;
  };
  const std::vector<Layout> layouts = {
      {"8-byte overrides with FAREA.IDX", 8, true},
      {"8-byte overrides without an index", 8, false},
      {"12-byte overrides with FAREA.IDX", 12, true},
      {"12-byte overrides without an index", 12, false},
  };
  for (const Layout& layout : layouts) {
    for (const bool activity_log : {false, true}) {
      SCOPED_TRACE(std::string(layout.label) +
                   (activity_log ? ", /u with /f" : ", /u without /f"));
      DosBoard board(layout.override_size, layout.index);
      FileTree expected = ReadBoardTree(board.path());
      const std::string c = board.path() + "/c";

      // --areas: the source first, then every file area (no division).
      ExpectRun(board.Run({"--areas"}), 0,
                std::string("Areas from FAREA.DAT") +
                    (layout.index ? " (with FAREA.IDX)" : "") + "\n" +
                    "Area 1 (NEW) New uploads\n"
                    "  files: C:\\FILES\\NEW\\\n"
                    "  list:  C:\\FILES\\NEW\\files.bbs\n"
                    "  host:  " +
                    c +
                    "/FILES/NEW/FILES.BBS\n"
                    "  2 file lines, 1 with a counter ()\n"
                    "Area 2 (PROG.C) C compilers\n"
                    "  files: C:\\FILES\\C\\\n"
                    "  list:  C:\\LISTS\\C.LST\n"
                    "  host:  " +
                    c +
                    "/LISTS/C.LST\n"
                    "  2 file lines, 1 with a counter ()\n"
                    "Area 3 (UTIL) Utilities\n"
                    "  files: C:\\FILES\\UTIL\\\n"
                    "  list:  C:\\FILES\\UTIL\\files.bbs\n"
                    "  host:  " +
                    c +
                    "/FILES/UTIL/files.bbs\n"
                    "  2 file lines, 2 with a counter ()\n"
                    "3 areas.\n");
      ExpectSameTree(expected, ReadBoardTree(board.path()));

      // /i: counters added, the lists as they were kept as backups; the
      // division's display file untouched.
      const std::string maintenance =
          std::string(kBanner) +
          "\n\nAdding counters to new file description\n" +
          "Processing c:\\files\\new\\files.bbs\n"
          "Processing c:\\lists\\c.lst\n"
          "Processing c:\\files\\util\\files.bbs\n"
          " 6 Files processed. \n"
          " Done processing.\n";
      ExpectRun(board.Run({"/i"}), 0, maintenance);
      board.SetLists(&expected, kDosAdded);
      expected["c/FILES/NEW/files.OLD"] = NewList(kDosBefore);
      expected["c/LISTS/C.OLD"] = CList(kDosBefore);
      expected["c/FILES/UTIL/files.OLD"] = UtilList(kDosBefore);
      ExpectSameTree(expected, ReadBoardTree(board.path()));

      // Again: the lists stay, the backups now hold them.
      ExpectRun(board.Run({"/i"}), 0, maintenance);
      expected["c/FILES/NEW/files.OLD"] = NewList(kDosAdded);
      expected["c/LISTS/C.OLD"] = CList(kDosAdded);
      expected["c/FILES/UTIL/files.OLD"] = UtilList(kDosAdded);
      ExpectSameTree(expected, ReadBoardTree(board.path()));

      // /u: the downloads of MAX.LOG counted in each area's list, the mail
      // packet an update error; a marker appended.
      std::vector<std::string> args = {"/u"};
      if (activity_log) args.push_back("/f");
      ExpectRun(board.Run(args), 0,
                std::string(kBanner) +
                    (activity_log ? "\n Using MAX.LOG\n Using TALY.LOG\n"
                                  : " Using MAX.LOG\n") +
                    " Updating: .... NEWGAME.ZIP (   1)\n"
                    " Updating: ..... DJGPP2.ZIP (  15)\n"
                    " Updating: .... PKZ204G.EXE (  42)\n"
                    "Update error: C:\\FILES\\UPLOAD\\UNSORTED.ZIP\n"
                    " Updating: ....... 4dos.zip (   8)\n"
                    " Done processing.\n");
      board.SetLists(&expected, {"   1", "  15", "   0", "  42", "   8"});
      expected["MAX.LOG"] = kDosMaxLog + kBbsMarker;
      expected["TALY.STA"] = kCountState;
      const std::string bbs_lines =
          "DL:   15 Dec 04:01:17 .... NEWGAME.ZIP (   1) Carol White\r\n"
          "DL:   15 Dec 04:03:55 ..... DJGPP2.ZIP (  15) Carol White\r\n"
          "DL:   15 Dec 04:05:00 .... PKZ204G.EXE (  42) Carol White\r\n"
          "DL:   15 Dec 04:07:00 ....... 4dos.zip (   8) Carol White\r\n";
      if (activity_log) expected["TALY.LOG"] = kLogHeader + bbs_lines;
      ExpectSameTree(expected, ReadBoardTree(board.path()));

      // /m with binkd's log: the files of the areas sent on request count,
      // the bundle passes without a word.
      ExpectRun(board.Run({"/mbinkd.log", "/bk", "/f"}), 0,
                std::string(kBanner) + (activity_log ? "" : "\n") +
                    " Using BINKD.LOG\n Using TALY.LOG\n"
                    " Updating: ....... 4DOS.ZIP (   9)\n"
                    " Updating: ..... DJGPP2.ZIP (  16)\n"
                    " Done processing.\n");
      board.SetLists(&expected, {"   1", "  16", "   0", "  42", "   9"});
      expected["binkd.log"] = kDosBinkdLog + kMailerMarker;
      expected["TALY.LOG"] =
          std::string(kLogHeader) + (activity_log ? bbs_lines : "") +
          "Freq: 15 Dec 01:10:12 ....... 4DOS.ZIP (   9)\r\n"
          "Freq: 15 Dec 01:10:13 ..... DJGPP2.ZIP (  16)\r\n";
      ExpectSameTree(expected, ReadBoardTree(board.path()));

      // /w: the report of the three areas; no list changes.
      ExpectRun(board.Run({"/w"}), 0,
                std::string(kBanner) + "\n\n\n" +
                    "Totaling Area:   1 C:\\FILES\\NEW\\FILES.BBS \n"
                    "Totaling Area:   1 C:\\LISTS\\C.LST \n"
                    "Totaling Area:   1 C:\\FILES\\UTIL\\FILES.BBS \n"
                    " 6 Files processed. \n"
                    " Done processing.\n");
      expected["TALY.RPT"] = std::string(kReportHeader) +
                             "Area   1 - D/L count     3  New uploads \r\n"
                             "Area   1 - D/L count    16  C compilers \r\n"
                             "Area   1 - D/L count    51  Utilities \r\n"
                             "6 files scanned.\r\n";
      ExpectSameTree(expected, ReadBoardTree(board.path()));
    }
  }
}

// ---------------------------------------------------------------------------
// The forms the Unix port's compiler stores: lower-case farea.dat and
// farea.idx, 12-byte override entries, a "/" appended to every download path
// even after a backslash, relative paths (from the board's directory), and
// LF files. The board logs a download as the stored path and the name.

const char kGamesList[] = "c/FILES/GAMES/files.bbs";
const char kUtilListHere[] = "files/util/files.bbs";
const char kDocsList[] = "lists/docs.lst";

const std::vector<TestFarea> kUnixAreas = {
    {.name = "GAMES",
     .download_path = "C:\\FILES\\GAMES\\/",
     .info = "Games",
     .overrides = 2},
    {.name = "UTIL",
     .download_path = "files\\util\\/",
     .info = "Utilities",
     .overrides = 1},
    {.name = "DOCS",
     .download_path = "files/docs/",
     .list_path = "lists/docs.lst",
     .info = "Documents"},
};

struct UnixLists {
  std::string tetris, foo, readme;
};

std::string GamesList(const UnixLists& l) {
  return LfLines({"TETRIS.ZIP  " + Field(l.tetris) + "Falling blocks",
                  "PACMAN.ZIP  (  12) Eat the dots"});
}
std::string UtilHereList(const UnixLists& l) {
  return LfLines({"FOO.ZIP     " + Field(l.foo) + "A tool"});
}
std::string DocsList(const UnixLists& l) {
  return LfLines({"README.TXT  " + Field(l.readme) + "Read me first"});
}

const std::string kUnixMaxLog = LfLines({
    "+ 15 Dec 03:58:12 MAX  Begin, v3.04a (task=1)",
    "+ 15 Dec 03:58:40 MAX  Bob Jones calling",
    "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\/TETRIS.ZIP",
    "= 15 Dec 04:03:55 MAX  DL-Z files\\util\\/FOO.ZIP",
    "= 15 Dec 04:05:00 MAX  DL-Z files/docs/README.TXT",
    "+ 15 Dec 04:12:00 MAX  End, v3.04a (task=1)",
});

TEST(FareaBoardE2eTest, StoredFormsOfTheUnixCompiler) {
  E2eBoard board;
  const UnixLists before = {"", "   3", ""};
  board.Write("farea.dat", MakeFareaDat(kUnixAreas, 12));
  board.Write("farea.idx", MakeFareaIdx(kUnixAreas, 12));
  board.Write(kGamesList, GamesList(before));
  board.Write(kUtilListHere, UtilHereList(before));
  board.Write(kDocsList, DocsList(before));
  board.Write("MAX.LOG", kUnixMaxLog);
  FileTree expected = ReadBoardTree(board.path());
  auto set_lists = [&](const UnixLists& lists) {
    expected[kGamesList] = GamesList(lists);
    expected[kUtilListHere] = UtilHereList(lists);
    expected[kDocsList] = DocsList(lists);
  };

  ExpectRun(board.Run({"--areas"}), 0,
            "Areas from FAREA.DAT (with FAREA.IDX)\n"
            "Area 1 (GAMES) Games\n"
            "  files: C:\\FILES\\GAMES\\/\n"
            "  list:  C:\\FILES\\GAMES\\/files.bbs\n"
            "  host:  " +
                board.path() +
                "/c/FILES/GAMES/files.bbs\n"
                "  2 file lines, 1 with a counter ()\n"
                "Area 2 (UTIL) Utilities\n"
                "  files: files\\util\\/\n"
                "  list:  files\\util\\/files.bbs\n"
                "  host:  ./files/util/files.bbs\n"
                "  1 file lines, 1 with a counter ()\n"
                "Area 3 (DOCS) Documents\n"
                "  files: files/docs/\n"
                "  list:  lists/docs.lst\n"
                "  host:  ./lists/docs.lst\n"
                "  1 file lines, 0 with a counter ()\n"
                "3 areas.\n");
  ExpectSameTree(expected, ReadBoardTree(board.path()));

  // /i twice: LF lists stay LF.
  const UnixLists added = {"   0", "   3", "   0"};
  const std::string maintenance =
      std::string(kBanner) + "\n\nAdding counters to new file description\n" +
      "Processing c:\\files\\games\\/files.bbs\n"
      "Processing files\\util\\/files.bbs\n"
      "Processing lists/docs.lst\n"
      " 4 Files processed. \n"
      " Done processing.\n";
  ExpectRun(board.Run({"/i"}), 0, maintenance);
  set_lists(added);
  expected["c/FILES/GAMES/files.OLD"] = GamesList(before);
  expected["files/util/files.OLD"] = UtilHereList(before);
  expected["lists/docs.OLD"] = DocsList(before);
  ExpectSameTree(expected, ReadBoardTree(board.path()));
  ExpectRun(board.Run({"/i"}), 0, maintenance);
  expected["c/FILES/GAMES/files.OLD"] = GamesList(added);
  expected["files/util/files.OLD"] = UtilHereList(added);
  expected["lists/docs.OLD"] = DocsList(added);
  ExpectSameTree(expected, ReadBoardTree(board.path()));

  // /u /f: each download found by the path as the board logged it; an LF
  // marker; TALY.LOG in CR LF.
  ExpectRun(board.Run({"/u", "/f"}), 0,
            std::string(kBanner) + "\n Using MAX.LOG\n Using TALY.LOG\n" +
                " Updating: ..... TETRIS.ZIP (   1)\n"
                " Updating: ........ FOO.ZIP (   4)\n"
                " Updating: ..... README.TXT (   1)\n"
                " Done processing.\n");
  set_lists({"   1", "   4", "   1"});
  expected["MAX.LOG"] = kUnixMaxLog + kLfBbsMarker;
  expected["TALY.STA"] = kCountState;
  const std::string bbs_lines =
      "DL:   15 Dec 04:01:17 ..... TETRIS.ZIP (   1) Bob Jones\r\n"
      "DL:   15 Dec 04:03:55 ........ FOO.ZIP (   4) Bob Jones\r\n"
      "DL:   15 Dec 04:05:00 ..... README.TXT (   1) Bob Jones\r\n";
  expected["TALY.LOG"] = kLogHeader + bbs_lines;
  ExpectSameTree(expected, ReadBoardTree(board.path()));

  // /w: TALY.RPT in CR LF, whatever the lists are.
  ExpectRun(board.Run({"/w"}), 0,
            std::string(kBanner) + "\n\n\n" +
                "Totaling Area:   1 C:\\FILES\\GAMES\\/FILES.BBS \n"
                "Totaling Area:   1 FILES\\UTIL\\/FILES.BBS \n"
                "Totaling Area:   1 LISTS/DOCS.LST \n"
                " 4 Files processed. \n"
                " Done processing.\n");
  expected["TALY.RPT"] = std::string(kReportHeader) +
                         "Area   1 - D/L count    13  Games \r\n"
                         "Area   1 - D/L count     4  Utilities \r\n"
                         "Area   1 - D/L count     1  Documents \r\n"
                         "4 files scanned.\r\n";
  ExpectSameTree(expected, ReadBoardTree(board.path()));
}

// binkd beside the board on the same host logs the full host path of the
// file it sent. An area stored with a relative download path lies in the
// board's directory, so the file of such an area counts as the board's own
// log of it does; the bundle from the outbound passes without a word.
// FAILS at this commit: the lookup compares the stored relative text
// "files\util\/" with the logged host directory and passes the file over.
TEST(FareaBoardE2eTest, BinkdHostPathOfAFileInARelativeAreaCounts) {
  E2eBoard board;
  board.Write("farea.dat", MakeFareaDat(kUnixAreas, 12));
  board.Write("farea.idx", MakeFareaIdx(kUnixAreas, 12));
  const UnixLists before = {"", "   3", ""};
  board.Write(kUtilListHere, UtilHereList(before));
  const std::string binkd_log = LfLines({
      "",
      "+ 15 Dec 01:10:00 [4712] incoming session with 127.0.0.1",
      "+ 15 Dec 01:10:03 [4712] rcvd: 4e3a1b2c.req (14, 14.00 CPS, "
      "2:5020/999@fidonet)",
      "+ 15 Dec 01:10:12 [4712] sent: " + board.path() +
          "/files/util/FOO.ZIP (1024, 1024.00 CPS, 2:5020/999@fidonet)",
      "+ 15 Dec 01:10:13 [4712] sent: " + board.path() +
          "/outbound/00140fa7.su0 (2048, 2048.00 CPS, 2:5020/999@fidonet)",
      "+ 15 Dec 01:10:15 [4712] done (to 2:5020/999@fidonet, OK, S/R: 2/1 "
      "(3072/14 bytes))",
  });
  board.Write("binkd.log", binkd_log);
  FileTree expected = ReadBoardTree(board.path());

  ExpectRun(board.Run({"/mbinkd.log", "/bk", "/f"}), 0,
            std::string(kBanner) + "\n Using BINKD.LOG\n Using TALY.LOG\n" +
                " Updating: ........ FOO.ZIP (   4)\n"
                " Done processing.\n");
  expected[kUtilListHere] = UtilHereList({"", "   4", ""});
  expected["binkd.log"] = binkd_log + kLfMailerMarker;
  expected["TALY.STA"] = kCountState;
  expected["TALY.LOG"] = std::string(kLogHeader) +
                         "Freq: 15 Dec 01:10:12 ........ FOO.ZIP (   4)\r\n";
  ExpectSameTree(expected, ReadBoardTree(board.path()));
}

// A FAREA.DAT damaged after its first areas: one line on standard error
// names the file and the byte where the damage starts, the areas before it
// are served, and the run ends with status 3 so that the sysop looks.
TEST(FareaBoardE2eTest, DamagedFareaDatServesTheAreasBeforeTheDamage) {
  const std::vector<TestFarea> areas = {kDosAreas[0], kDosAreas[4]};
  const std::string whole = MakeFareaDat(areas);
  // Where the second record (UTIL) starts.
  const size_t second = 4 + MakeFareaRecord(areas[0]).size();
  // UTIL's name at a heap offset past its heap.
  std::string outside = whole;
  outside[second + 10] = '\x7f';
  struct Case {
    const char* label;
    std::string dat;
    std::string idx;  // empty: no FAREA.IDX
    std::string reason;
  };
  const std::string cut = whole.substr(0, whole.size() - 5);
  const std::vector<Case> cases = {
      {"the last record cut off", cut, "", "a record past the end of the file"},
      {"the last record cut off, with FAREA.IDX", cut, MakeFareaIdx(areas),
       "a record past the end of the file"},
      {"a heap offset outside its heap", outside, "",
       "a heap offset outside its heap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    E2eBoard board;
    board.Write("FAREA.DAT", c.dat);
    if (!c.idx.empty()) board.Write("FAREA.IDX", c.idx);
    board.Write(kNewList, NewList(kDosBefore));
    board.Write(kUtilList, UtilList(kDosBefore));
    board.Write("MAX.LOG", kDosMaxLog);
    FileTree expected = ReadBoardTree(board.path());
    const std::string damage = "taly: FAREA.DAT is damaged at byte " +
                               std::to_string(second) + " (" + c.reason +
                               "); the areas before it are used\n";

    ExpectRun(board.Run({"/i"}), 3,
              std::string(kBanner) +
                  "\n\nAdding counters to new file description\n"
                  "Processing c:\\files\\new\\files.bbs\n"
                  " 2 Files processed. \n"
                  " Done processing.\n",
              damage);
    expected[kNewList] = NewList(kDosAdded);
    expected["c/FILES/NEW/files.OLD"] = NewList(kDosBefore);
    ExpectSameTree(expected, ReadBoardTree(board.path()));

    // A download is looked up among the areas before the damage only: the
    // others are update errors, as the downloads of a partial AREA.DAT
    // record are, and the log gets its marker.
    ExpectRun(board.Run({"/u"}), 3,
              std::string(kBanner) + " Using MAX.LOG\n" +
                  " Updating: .... NEWGAME.ZIP (   1)\n"
                  "Update error: C:\\FILES\\C\\DJGPP2.ZIP\n"
                  "Update error: C:\\FILES\\UTIL\\PKZ204G.EXE\n"
                  "Update error: C:\\FILES\\UPLOAD\\UNSORTED.ZIP\n"
                  "Update error: c:\\files\\util\\4dos.zip\n"
                  " Done processing.\n",
              damage);
    expected[kNewList] = NewList({"   1", "", "", "", ""});
    expected["MAX.LOG"] = kDosMaxLog + kBbsMarker;
    expected["TALY.STA"] = kCountState;
    ExpectSameTree(expected, ReadBoardTree(board.path()));
  }
}

}  // namespace
}  // namespace taly
