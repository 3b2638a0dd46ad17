// The Unix port's board end to end, on the AREA.DAT its config compiler
// wrote (records of 1248 bytes, host paths such as
// "//tmp/silt-run//FILES/NEW/"). The board lives where that file says, in
// /tmp/silt-run: the test makes the directories there (and nothing else
// uses that path), with LF lists spelt in lower case and an LF MAX.LOG whose
// download lines name the files as the board logs them. After every run
// the whole board directory is compared byte for byte, with standard
// output, standard error and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/board_tree.h"
#include "support/counted_board.h"
#include "support/expected_texts.h"
#include "support/run_binary.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

const char kBoard[] = "/tmp/silt-run";

// The board's directory, made fresh and removed at the end.
class SiltRunBoard {
 public:
  SiltRunBoard() {
    fs::remove_all(kBoard);
    fs::create_directories(kBoard);
  }
  ~SiltRunBoard() { fs::remove_all(kBoard); }
  SiltRunBoard(const SiltRunBoard&) = delete;
  SiltRunBoard& operator=(const SiltRunBoard&) = delete;

  void Write(const std::string& relative, const std::string& data) const {
    const fs::path path = fs::path(kBoard) / relative;
    fs::create_directories(path.parent_path());
    WriteWholeFile(path.string(), data);
  }
  // A run in the board's directory at the fixed time; no drive is mapped.
  BinaryResult Run(std::vector<std::string> args) const {
    BinaryRun run;
    run.directory = kBoard;
    run.args = std::move(args);
    return RunBinary(run);
  }
};

const char kNewList[] = "FILES/NEW/files.bbs";
const char kUtilList[] = "LISTS/UTIL.LST";
const char kGamesList[] = "FILES/GAMES/files.bbs";
const char kCdromList[] = "cdrom/pub/files.bbs";
// In the utilities' download directory, which has a list of its own.
const char kUtilFiles[] = "FILES/UTIL/files.bbs";

struct Lists {
  std::string newfile, foo, tetris, simtel;
};

std::string Field(const std::string& count) {
  return count.empty() ? "" : "(" + count + ") ";
}

void SetLists(const Lists& l, FileTree* tree) {
  (*tree)[kNewList] = LfLines({"NEWFILE.ZIP  " + Field(l.newfile) + "Upload"});
  (*tree)[kUtilList] = LfLines({"FOO.ZIP      " + Field(l.foo) + "A tool",
                                "BAR.ZIP      (  12) Another tool"});
  (*tree)[kGamesList] =
      LfLines({"TETRIS.ZIP   " + Field(l.tetris) + "Falling blocks"});
  (*tree)[kCdromList] =
      LfLines({"SIMTEL.ZIP   " + Field(l.simtel) + "Simtel index"});
}

const std::string kMaxLog = LfLines({
    "+ 15 Dec 03:58:12 MAX  Begin, v3.04a (task=1)",
    "+ 15 Dec 03:58:40 MAX  Frank Gray calling",
    "= 15 Dec 04:01:17 MAX  DL-Z //tmp/silt-run//FILES/UTIL/FOO.ZIP",
    "= 15 Dec 04:02:00 MAX  DL-Z //tmp/silt-run//FILES/NEW/NEWFILE.ZIP",
    "= 15 Dec 04:03:00 MAX  DL-Z //tmp/silt-run//FILES/GAMES/TETRIS.ZIP",
    "= 15 Dec 04:04:00 MAX  DL-Z //tmp/silt-run//cdrom/pub/SIMTEL.ZIP",
    "= 15 Dec 04:05:00 MAX  DL-Z //tmp/silt-run//MSGS/MUFFIN/ATTACH.ZIP",
    "+ 15 Dec 04:12:00 MAX  End, v3.04a (task=1)",
});

void ExpectRun(const BinaryResult& r, const std::string& out) {
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err, "");
}

TEST(UnixAreaDatE2eTest, BoardOfTheUnixPortsCompiler) {
  SiltRunBoard board;
  const std::string area_dat =
      ReadWholeFile(std::string(TALY_TEST_DATA_DIR) + "/unix-silt/AREA.DAT");
  ASSERT_EQ(area_dat.size(), 5u * 1248u);
  const Lists before = {"", "   4", "   2", ""};
  FileTree expected;
  SetLists(before, &expected);
  expected["AREA.DAT"] = area_dat;
  expected["MAX.LOG"] = kMaxLog;
  expected[kUtilFiles] = LfLines({"FOO.ZIP      (   1) Not the area's list"});
  for (const auto& [file, text] : expected) board.Write(file, text);
  for (const char* dir : {"FILES/", "FILES/NEW/", "FILES/UTIL/", "FILES/GAMES/",
                          "LISTS/", "cdrom/", "cdrom/pub/"}) {
    expected[dir] = "";
  }
  ExpectSameTree(expected, ReadBoardTree(kBoard));

  // --areas: four file areas; MUFFIN, a message area (privilege 11, no
  // download path), is a division record and not listed.
  ExpectRun(board.Run({"--areas"}),
            "Areas from AREA.DAT (records of 1248 bytes)\n"
            "Area 1 (1) New Uploads\n"
            "  files: //tmp/silt-run//FILES/NEW/\n"
            "  list:  //tmp/silt-run//FILES/NEW/FILES.BBS\n"
            "  host:  /tmp/silt-run/FILES/NEW/files.bbs\n"
            "  1 file lines, 0 with a counter ()\n"
            "Area 2 (2) Utilities\n"
            "  files: //tmp/silt-run//FILES/UTIL/\n"
            "  list:  //tmp/silt-run//LISTS/UTIL.LST\n"
            "  host:  /tmp/silt-run/LISTS/UTIL.LST\n"
            "  2 file lines, 2 with a counter ()\n"
            "Area 3 (GAMES) Games and Diversions\n"
            "  files: //tmp/silt-run//FILES/GAMES/\n"
            "  list:  //tmp/silt-run//FILES/GAMES/FILES.BBS\n"
            "  host:  /tmp/silt-run/FILES/GAMES/files.bbs\n"
            "  1 file lines, 1 with a counter ()\n"
            "Area 4 (cdrom) Lower-case name, CD-ROM area\n"
            "  files: //tmp/silt-run//cdrom/pub/\n"
            "  list:  //tmp/silt-run//cdrom/pub/FILES.BBS\n"
            "  host:  /tmp/silt-run/cdrom/pub/files.bbs\n"
            "  1 file lines, 0 with a counter ()\n"
            "4 areas.\n");
  ExpectSameTree(expected, ReadBoardTree(kBoard));

  // /i: the four lists, LF kept; their backups beside them.
  const Lists added = {"   0", "   4", "   2", "   0"};
  ExpectRun(board.Run({"/i"}),
            std::string(kBanner) +
                "\n\nAdding counters to new file description\n"
                "Processing //tmp/silt-run//files/new/files.bbs\n"
                "Processing //tmp/silt-run//lists/util.lst\n"
                "Processing //tmp/silt-run//files/games/files.bbs\n"
                "Processing //tmp/silt-run//cdrom/pub/files.bbs\n"
                " 5 Files processed. \n"
                " Done processing.\n");
  FileTree backups;
  SetLists(before, &backups);
  SetLists(added, &expected);
  expected["FILES/NEW/FILES.OLD"] = backups[kNewList];
  expected["LISTS/UTIL.OLD"] = backups[kUtilList];
  expected["FILES/GAMES/FILES.OLD"] = backups[kGamesList];
  expected["cdrom/pub/FILES.OLD"] = backups[kCdromList];
  ExpectSameTree(expected, ReadBoardTree(kBoard));

  // /u /f: every download of an area counted in its list, the file attach
  // of the message area an update error; an LF marker, TALY.LOG in CR LF.
  ExpectRun(board.Run({"/u", "/f"}),
            std::string(kBanner) + "\n Using MAX.LOG\n Using TALY.LOG\n" +
                " Updating: ........ FOO.ZIP (   5)\n"
                " Updating: .... NEWFILE.ZIP (   1)\n"
                " Updating: ..... TETRIS.ZIP (   3)\n"
                " Updating: ..... SIMTEL.ZIP (   1)\n"
                "Update error: //tmp/silt-run//MSGS/MUFFIN/ATTACH.ZIP\n"
                " Done processing.\n");
  SetLists({"   1", "   5", "   3", "   1"}, &expected);
  expected["MAX.LOG"] = kMaxLog + kLfBbsMarker;
  expected["TALY.STA"] = kCountState;
  expected["TALY.LOG"] =
      std::string(kLogHeader) +
      "DL:   15 Dec 04:01:17 ........ FOO.ZIP (   5) Frank Gray\r\n"
      "DL:   15 Dec 04:02:00 .... NEWFILE.ZIP (   1) Frank Gray\r\n"
      "DL:   15 Dec 04:03:00 ..... TETRIS.ZIP (   3) Frank Gray\r\n"
      "DL:   15 Dec 04:04:00 ..... SIMTEL.ZIP (   1) Frank Gray\r\n";
  ExpectSameTree(expected, ReadBoardTree(kBoard));

  // Again: nothing new; another marker.
  ExpectRun(board.Run({"/u", "/f"}), std::string(kBanner) +
                                         " Using MAX.LOG\n Using TALY.LOG\n" +
                                         " Done processing.\n");
  expected["MAX.LOG"] = kMaxLog + kLfBbsMarker + kLfBbsMarker;
  ExpectSameTree(expected, ReadBoardTree(kBoard));

  // binkd names the file by its host path with single separators: the same
  // directory as the stored "//tmp/silt-run//FILES/UTIL/".
  const std::string binkd_log = LfLines({
      "",
      "+ 15 Dec 01:10:12 [4712] sent: /tmp/silt-run/FILES/UTIL/FOO.ZIP (1024, "
      "1024.00 CPS, 2:5020/999@fidonet)",
      "+ 15 Dec 01:10:13 [4712] sent: /tmp/silt-run/outbound/00140fa7.pkt "
      "(512, 512.00 CPS, 2:5020/999@fidonet)",
  });
  board.Write("binkd.log", binkd_log);
  ExpectRun(board.Run({"/mbinkd.log", "/bk", "/f"}),
            std::string(kBanner) + " Using BINKD.LOG\n Using TALY.LOG\n" +
                " Updating: ........ FOO.ZIP (   6)\n"
                " Done processing.\n");
  SetLists({"   1", "   6", "   3", "   1"}, &expected);
  expected["binkd.log"] = binkd_log + kLfMailerMarker;
  expected["TALY.LOG"] += "Freq: 15 Dec 01:10:12 ........ FOO.ZIP (   6)\r\n";
  ExpectSameTree(expected, ReadBoardTree(kBoard));
}

}  // namespace
}  // namespace taly
