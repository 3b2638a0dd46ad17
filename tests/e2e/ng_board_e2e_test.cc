// An NG board end to end: its TOML configuration (config/maximus.toml with
// the board's own temporary directory as sys_path, and
// config/areas/file/areas.toml), LF lists and logs, and the board's log
// lines that glue a download path without its trailing "/" to the file's
// name. The real binary runs at a fixed time; after every run the whole
// board directory is compared byte for byte, with standard output, standard
// error and the exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/board_tree.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"

namespace taly {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}
std::string Upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

const char kMaximusToml[] = "config/maximus.toml";
const char kAreasToml[] = "config/areas/file/areas.toml";

std::string MaximusToml(const std::string& sys_path) {
  return LfLines({
      "# Maximus NG system configuration",
      "config_version = 1",
      "",
      "system_name = \"The Test Board\"",
      "sysop = \"Sysop Sysop\"",
      "task_num = 1",
      "sys_path = \"" + sys_path + "\"",
      "misc_path = \"etc/misc\"",
      "temp_path = \"tmp\"",
      "file_data = \"etc/file.dat\"",
      "log_file = \"log/max.log\"",
      "log_mode = \"trace\"",
      "",
      "[menus]",
      "main = \"MAIN\"",
  });
}

// Top-level areas with and without a trailing "/", an area of a division
// with a list of its own, and an area whose division is no division's key.
const std::string kAreas = LfLines({
    "# File areas of the board, in the order the file menu lists them.",
    "",
    "[[division]]",
    "key = \"games\"",
    "name = \"Games\"",
    "description = \"Games for DOS and Unix\"",
    "acs = \"Demoted\"",
    "display_file = \"etc/misc/gamediv\"",
    "",
    "[[area]]",
    "name = \"Uploads\"",
    "description = \"New uploads\"",
    "acs = \"Demoted\"",
    "division = \"\"",
    "download = \"files/uploads/\"",
    "upload = \"files/uploads/\"",
    "filelist = \"\"",
    "types = []",
    "",
    "[[area]]",
    "name = \"Util\"",
    "description = \"Tools\"",
    "division = \"\"",
    "download = \"files/util\"",
    "filelist = \"\"",
    "",
    "[[area]]",
    "name = \"Utility\"",
    "description = \"More tools\"",
    "division = \"\"",
    "download = \"files/utility\"",
    "filelist = \"\"",
    "",
    "[[area]]",
    "name = \"Arcade\"",
    "description = \"Arcade games\"",
    "division = \"games\"",
    "download = \"files/games\"",
    "filelist = \"etc/lists/arcade.bbs\"",
    "types = [\"Hidden\"]",
    "",
    "[[area]]",
    "name = \"Lost\"",
    "description = \"In no division the board knows\"",
    "division = \"nosuch\"",
    "download = \"files/lost\"",
    "filelist = \"\"",
});

const char kUploadsList[] = "files/uploads/files.bbs";
const char kUtilList[] = "files/util/files.bbs";
const char kUtilityList[] = "files/utility/files.bbs";
const char kArcadeList[] = "etc/lists/arcade.bbs";
// Never lists of an area: the arcade area names its own list, and the lost
// area is no area of the board.
const char kGamesFiles[] = "files/games/files.bbs";
const char kLostFiles[] = "files/lost/files.bbs";

struct NgLists {
  std::string newfile, zip30, mc, longname, perl, doom, pacman;
};

std::string Field(const std::string& count) {
  return count.empty() ? "" : "(" + count + ") ";
}

const NgLists kBefore = {"", "", "  12", "", "   5", "  99", ""};
const NgLists kAdded = {"   0", "   0", "  12", "   0", "   5", "  99", "   0"};

class NgBoard : public E2eBoard {
 public:
  NgBoard() {
    Write(kMaximusToml, MaximusToml(path()));
    Write(kAreasToml, kAreas);
    SetLists(kBefore, [this](const std::string& file, const std::string& text) {
      Write(file, text);
    });
    Write(kGamesFiles, LfLines({"DOOM19S.ZIP  (   1) Not the arcade's list"}));
    Write(kLostFiles, LfLines({"GONE.ZIP  In no area"}));
    Write("log/max.log", MaxLog());
    Write("binkd.log", BinkdLog());
  }

  template <typename Put>
  static void SetLists(const NgLists& l, Put put) {
    put(kUploadsList,
        LfLines({"NEWFILE.ZIP  " + Field(l.newfile) + "Just uploaded"}));
    put(kUtilList,
        LfLines({"ZIP30.TGZ  " + Field(l.zip30) + "Info-ZIP 3.0 sources",
                 "MC-4.8.TGZ  " + Field(l.mc) + "Midnight Commander",
                 "LONGNAMEDTOOL.TGZ  " + Field(l.longname) +
                     "A tool with a long name"}));
    put(kUtilityList, LfLines({"PERL.TGZ  " + Field(l.perl) + "Perl 5"}));
    put(kArcadeList,
        LfLines({"DOOM19S.ZIP  " + Field(l.doom) + "Doom shareware 1.9",
                 "PACMAN.ZIP  " + Field(l.pacman) + "Eat the dots"}));
  }
  static void SetLists(const NgLists& l, FileTree* tree) {
    SetLists(l, [tree](const std::string& file, const std::string& text) {
      (*tree)[file] = text;
    });
  }

  // The board's log as NG writes it: LF, "//" where it joined sys_path and
  // the download path, and no "/" between a download path written without
  // one and the name, which it cuts to 12 characters.
  std::string MaxLog() const {
    const std::string dl = "MAX  DL-Z " + path() + "//files/";
    return LfLines({
        "+ 15 Dec 03:58:04 MAX  Begin, v3.04a-r2 (task=1)",
        "+ 15 Dec 03:58:20 MAX  Dave Green calling",
        "= 15 Dec 04:00:11 " + dl + "utilMC-4.8.TGZ",
        "= 15 Dec 04:01:02 " + dl + "gamesDOOM19S.ZIP",
        "= 15 Dec 04:02:30 " + dl + "utilLONGNAMEDTOO",
        "= 15 Dec 04:03:05 " + dl + "uploads/NEWFILE.ZIP",
        "= 15 Dec 04:03:40 " + dl + "utilityPERL.TGZ",
        "= 15 Dec 04:04:15 " + dl + "lostGONE.ZIP",
        "= 15 Dec 04:04:50 MAX  DL-Z " + path() + "/spool/qwk/BOARD.QWK",
        "+ 15 Dec 04:05:00 MAX  Dave Green off-line",
    });
  }

  // binkd on the same host answering a file request: host paths of two
  // files of the areas, and mail from the outbound.
  std::string BinkdLog() const {
    const std::string sent = "+ 15 Dec 01:02:15 [4712] sent: " + path();
    const std::string tail = " (2048, 2048.00 CPS, 2:5020/999@fidonet)";
    return LfLines({
        "",
        "+ 15 Dec 01:02:10 [4711] BEGIN, binkd/1.1a-115/Linux -s binkd.conf",
        "+ 15 Dec 01:02:12 [4712] incoming session with 127.0.0.1",
        "+ 15 Dec 01:02:13 [4712] rcvd: 4e3a1b2c.req (14, 14.00 CPS, "
        "2:5020/999@fidonet)",
        "  15 Dec 01:02:13 [4712] parse_response: add file `" + path() +
            "/files/util/ZIP30.TGZ' to queue",
        sent + "/files/util/ZIP30.TGZ" + tail,
        sent + "/files/games/DOOM19S.ZIP" + tail,
        sent + "/spool/outbound/00140fa7.pkt" + tail,
        sent + "/spool/outbound/00140fa7.su0" + tail,
        sent + "/spool/outbound/00140fa8.req" + tail,
        "+ 15 Dec 01:02:16 [4712] done (to 2:5020/999@fidonet, OK, S/R: 5/1 "
        "(10240/14 bytes))",
    });
  }
};

void ExpectRun(const BinaryResult& r, int exit_status, const std::string& out,
               const std::string& err = "") {
  EXPECT_EQ(r.exit_status, exit_status);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, err);
}

// --areas, /i twice, /u /f over the board's own log, /m over binkd's log,
// /w: the everyday runs in a row.
TEST(NgBoardE2eTest, EverydayRuns) {
  NgBoard board;
  const std::string& sys = board.path();
  FileTree expected = ReadBoardTree(sys);

  ExpectRun(board.Run({"--areas"}), 0,
            "Areas from config/areas/file/areas.toml (system path " + sys +
                ", board log " + sys + "/log/max.log)\n" +
                "Area 1 (Uploads) New uploads\n"
                "  files: " +
                sys +
                "/files/uploads/\n"
                "  list:  " +
                sys +
                "/files/uploads/files.bbs\n"
                "  host:  " +
                sys +
                "/files/uploads/files.bbs\n"
                "  1 file lines, 0 with a counter ()\n"
                "Area 2 (Util) Tools\n"
                "  files: " +
                sys +
                "/files/util\n"
                "  list:  " +
                sys +
                "/files/util/files.bbs\n"
                "  host:  " +
                sys +
                "/files/util/files.bbs\n"
                "  3 file lines, 1 with a counter ()\n"
                "Area 3 (Utility) More tools\n"
                "  files: " +
                sys +
                "/files/utility\n"
                "  list:  " +
                sys +
                "/files/utility/files.bbs\n"
                "  host:  " +
                sys +
                "/files/utility/files.bbs\n"
                "  1 file lines, 1 with a counter ()\n"
                "Area 4 (games.Arcade) Arcade games\n"
                "  files: " +
                sys +
                "/files/games\n"
                "  list:  " +
                sys +
                "/etc/lists/arcade.bbs\n"
                "  host:  " +
                sys +
                "/etc/lists/arcade.bbs\n"
                "  2 file lines, 1 with a counter ()\n"
                "4 areas.\n");
  ExpectSameTree(expected, ReadBoardTree(sys));

  // /i twice: LF lists stay LF, the backups hold the lists as read.
  const std::string maintenance =
      std::string(kBanner) + "\n\nAdding counters to new file description\n" +
      "Processing " + Lower(sys) + "/files/uploads/files.bbs\n" +
      "Processing " + Lower(sys) + "/files/util/files.bbs\n" + "Processing " +
      Lower(sys) + "/files/utility/files.bbs\n" + "Processing " + Lower(sys) +
      "/etc/lists/arcade.bbs\n" +
      " 7 Files processed. \n"
      " Done processing.\n";
  ExpectRun(board.Run({"/i"}), 0, maintenance);
  NgBoard::SetLists(kAdded, &expected);
  FileTree backups;
  NgBoard::SetLists(kBefore, &backups);
  for (const auto& [list, text] : backups) {
    expected[list.substr(0, list.size() - 3) + "OLD"] = text;
  }
  ExpectSameTree(expected, ReadBoardTree(sys));
  ExpectRun(board.Run({"/i"}), 0, maintenance);
  NgBoard::SetLists(kAdded, &backups);
  for (const auto& [list, text] : backups) {
    expected[list.substr(0, list.size() - 3) + "OLD"] = text;
  }
  ExpectSameTree(expected, ReadBoardTree(sys));

  // /u /f: without /l the board log is log_file. Each glued path counts in
  // its area's list (the longest download path that fits), the cut name on
  // the line it begins; the file of the lost area is an update error and
  // the QWK packet passes.
  ExpectRun(board.Run({"/u", "/f"}), 0,
            std::string(kBanner) + "\n Using " + Upper(sys) +
                "/LOG/MAX.LOG\n Using TALY.LOG\n" +
                " Updating: ..... MC-4.8.TGZ (  13)\n"
                " Updating: .... DOOM19S.ZIP ( 100)\n"
                " Updating: ... LONGNAMEDTOO (   1)\n"
                " Updating: .... NEWFILE.ZIP (   1)\n"
                " Updating: ....... PERL.TGZ (   6)\n"
                "Update error: " +
                sys +
                "//files/lostGONE.ZIP\n"
                " Done processing.\n");
  NgLists counted = {"   1", "   0", "  13", "   1", "   6", " 100", "   0"};
  NgBoard::SetLists(counted, &expected);
  expected["log/max.log"] = board.MaxLog() + kLfBbsMarker;
  expected["TALY.STA"] = kCountState;
  const std::string bbs_lines =
      "DL:   15 Dec 04:00:11 ..... MC-4.8.TGZ (  13) Dave Green\r\n"
      "DL:   15 Dec 04:01:02 .... DOOM19S.ZIP ( 100) Dave Green\r\n"
      "DL:   15 Dec 04:02:30 ... LONGNAMEDTOO (   1) Dave Green\r\n"
      "DL:   15 Dec 04:03:05 .... NEWFILE.ZIP (   1) Dave Green\r\n"
      "DL:   15 Dec 04:03:40 ....... PERL.TGZ (   6) Dave Green\r\n";
  expected["TALY.LOG"] = kLogHeader + bbs_lines;
  ExpectSameTree(expected, ReadBoardTree(sys));

  // binkd: the files of the areas count, the mail passes without a word.
  ExpectRun(board.Run({"/mbinkd.log", "/bk", "/f"}), 0,
            std::string(kBanner) + " Using BINKD.LOG\n Using TALY.LOG\n" +
                " Updating: ...... ZIP30.TGZ (   1)\n"
                " Updating: .... DOOM19S.ZIP ( 101)\n"
                " Done processing.\n");
  counted.zip30 = "   1";
  counted.doom = " 101";
  NgBoard::SetLists(counted, &expected);
  expected["binkd.log"] = board.BinkdLog() + kLfMailerMarker;
  expected["TALY.LOG"] = kLogHeader + bbs_lines +
                         "Freq: 15 Dec 01:02:15 ...... ZIP30.TGZ (   1)\r\n"
                         "Freq: 15 Dec 01:02:15 .... DOOM19S.ZIP ( 101)\r\n";
  ExpectSameTree(expected, ReadBoardTree(sys));

  // /w: TALY.RPT in CR LF.
  ExpectRun(
      board.Run({"/w"}), 0,
      std::string(kBanner) + "\n\n\n" + "Totaling Area:   1 " + Upper(sys) +
          "/FILES/UPLOADS/FILES.BBS \n" + "Totaling Area:   1 " + Upper(sys) +
          "/FILES/UTIL/FILES.BBS \n" + "Totaling Area:   1 " + Upper(sys) +
          "/FILES/UTILITY/FILES.BBS \n" + "Totaling Area:   1 " + Upper(sys) +
          "/ETC/LISTS/ARCADE.BBS \n" +
          " 7 Files processed. \n"
          " Done processing.\n");
  expected["TALY.RPT"] = std::string(kReportHeader) +
                         "Area   1 - D/L count     1  New uploads \r\n"
                         "Area   1 - D/L count    15  Tools \r\n"
                         "Area   1 - D/L count     6  More tools \r\n"
                         "Area   1 - D/L count   101  Arcade games \r\n"
                         "7 files scanned.\r\n";
  ExpectSameTree(expected, ReadBoardTree(sys));
}

// /l names another log than log_file, and a MAX.LOG in the board's
// directory is read only when /l names it.
TEST(NgBoardE2eTest, LogNamedWithLInsteadOfLogFile) {
  NgBoard board;
  const std::string node2 = LfLines({
      "+ 15 Dec 04:10:00 MAX  Eve Black calling",
      "= 15 Dec 04:11:00 MAX  DL-Z " + board.path() + "/files/utility/PERL.TGZ",
  });
  board.Write("log/node2.log", node2);
  board.Write("MAX.LOG", node2);
  FileTree expected = ReadBoardTree(board.path());

  ExpectRun(board.Run({"/u", "/llog/node2.log"}), 0,
            std::string(kBanner) + " Using LOG/NODE2.LOG\n" +
                " Updating: ....... PERL.TGZ (   6)\n"
                " Done processing.\n");
  NgLists lists = kBefore;
  lists.perl = "   6";
  NgBoard::SetLists(lists, &expected);
  expected["log/node2.log"] = node2 + kLfBbsMarker;
  expected["TALY.STA"] = kCountState;
  ExpectSameTree(expected, ReadBoardTree(board.path()));
}

// The board's directory need not be sys_path: every relative path of the
// configuration, log_file included, joins onto sys_path, never onto the
// directory TALY runs in.
TEST(NgBoardE2eTest, RelativePathsJoinOntoSysPath) {
  E2eBoard board;
  const std::string sys = board.path() + "/bbs";
  board.Write(kMaximusToml, MaximusToml(sys));
  board.Write(kAreasToml,
              LfLines({"[[area]]", "name = \"Util\"", "description = \"Tools\"",
                       "division = \"\"", "download = \"files/util\"",
                       "filelist = \"\""}));
  const std::string list = LfLines({"MC-4.8.TGZ  (  12) Midnight Commander"});
  const std::string log = LfLines(
      {"= 15 Dec 04:00:11 MAX  DL-Z " + sys + "//files/utilMC-4.8.TGZ"});
  board.Write("bbs/files/util/files.bbs", list);
  board.Write("bbs/log/max.log", log);
  // Where the same relative paths lead from the current directory.
  board.Write("files/util/files.bbs", list);
  board.Write("log/max.log", log);
  FileTree expected = ReadBoardTree(board.path());

  ExpectRun(board.Run({"/u"}), 0,
            std::string(kBanner) + " Using " + Upper(sys) + "/LOG/MAX.LOG\n" +
                " Updating: ..... MC-4.8.TGZ (  13)\n"
                " Done processing.\n");
  expected["bbs/files/util/files.bbs"] =
      LfLines({"MC-4.8.TGZ  (  13) Midnight Commander"});
  expected["bbs/log/max.log"] = log + kLfBbsMarker;
  expected["TALY.STA"] = kCountState;
  ExpectSameTree(expected, ReadBoardTree(board.path()));
}

// A configuration file that does not parse ends every run that needs the
// areas with its path, line, column and the parser's reason on standard
// error and exit status 10, before anything is written.
TEST(NgBoardE2eTest, ConfigurationThatDoesNotParseChangesNothing) {
  struct Case {
    const char* label;
    const char* file;
    std::string text;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"maximus.toml", kMaximusToml,
       LfLines({"config_version = 1", "sys_path = \"/var/max",
                "log_file = \"log/max.log\""}),
       "taly: config/maximus.toml:2:21: Error while parsing string: unescaped "
       "control characters other than TAB (U+0009) are explicitly "
       "prohibited\n"},
      {"areas.toml", kAreasToml,
       LfLines({"[[area]]", "name = \"Util\"", "download = files/util"}),
       "taly: config/areas/file/areas.toml:3:13: Error while parsing boolean: "
       "expected 'false', saw 'fi'\n"},
  };
  for (const Case& c : cases) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--areas"},
                                               {"/i"},
                                               {"/u", "/f"},
                                               {"/w"},
                                               {"/mbinkd.log", "/bk", "/f"}}) {
      SCOPED_TRACE(std::string(c.label) + " " + args[0]);
      NgBoard board;
      board.Write(c.file, c.text);
      const FileTree before = ReadFileTree(board.path());
      const BinaryResult r = board.Run(args);
      EXPECT_EQ(r.exit_status, 10);
      // The banner of a run; --areas shows nothing on standard output.
      EXPECT_EQ(r.out, args[0] == "--areas" ? "" : kBanner);
      EXPECT_EQ(r.err, c.err);
      ExpectSameTree(before, ReadFileTree(board.path()));
    }
  }
}

}  // namespace
}  // namespace taly
