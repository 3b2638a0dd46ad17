// Line ends end to end: a board whose games list, log and mailer log were
// written on Unix (LF) beside a utilities list written on DOS (CR LF). The
// maintenance pass, the counter updates, the log markers and the lines
// carried over keep each file's own style; TALY.LOG stays CR LF. Every file
// is compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"
#include "support/process.h"

namespace taly {
namespace {

const char kGamesList[] = "c/FILES/GAMES/FILES.BBS";  // LF
const char kGamesBackup[] = "c/FILES/GAMES/FILES.OLD";
const char kUtilList[] = "c/LISTS/UTIL.LST";  // CR LF

// Each line followed by `end`.
std::string Lines(const std::vector<std::string>& lines, const char* end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}
std::string Lf(const std::vector<std::string>& lines) {
  return Lines(lines, "\n");
}
std::string CrLf(const std::vector<std::string>& lines) {
  return Lines(lines, "\r\n");
}

const std::string kGamesBefore =
    Lf({"TETRIS.ZIP Falling blocks", "PACMAN.ZIP (  12) Eat the dots"});
const std::string kUtilBefore =
    CrLf({"PKZIP.EXE Packer", "ARJ.EXE (  99) Another packer"});

const std::string kMaxLog =
    Lf({"+ 15 Dec 03:58:12 MAX  Begin, v3.03 (task=1)",
        "+ 15 Dec 03:58:40 MAX  Bob Jones calling (2400 baud)",
        "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP",
        "= 15 Dec 04:03:55 MAX  DL-Z C:\\FILES\\UTIL\\PKZIP.EXE",
        "= 15 Dec 04:11:00 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP",
        "+ 15 Dec 04:12:00 MAX  End, v3.03 (task=1)"});
const std::string kFdLog =
    Lf({"  15 Dec 02:11:40  FD begin, version 2.12",
        "* 02:14:22  Sent C:\\FILES\\UTIL\\PKZIP.EXE; 202574b, 45 sec",
        "  15 Dec 02:15:00  FD end"});

// The markers of kBbsMarker and kMailerMarker, in LF.
const std::string kLfBbsMarker =
    Lf({"+ 15 Dec 04:42:13 TALY Begin Vers. 1.037", ""});
const std::string kLfMailerMarker =
    Lf({"", "+ 04:42:13  TALY Begin Vers. 1.037", ""});

class Board : public E2eBoard {
 public:
  Board() {
    Write("AREA.DAT", MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"},
                                   {"2", "C:\\FILES\\UTIL\\",
                                    "C:\\LISTS\\UTIL.LST", "Utilities"}}));
    Write(kGamesList, kGamesBefore);
    Write(kUtilList, kUtilBefore);
    Write("MAX.LOG", kMaxLog);
    Write("c/FD/FD.LOG", kFdLog);
  }

  void ExpectLists(const std::string& games, const std::string& util) {
    EXPECT_EQ(Read(kGamesList), games);
    EXPECT_EQ(Read(kUtilList), util);
  }
};

TEST(LineEndsE2eTest, MaintenanceCountsAndMarkersKeepEachFilesStyle) {
  for (const bool activity_log : {false, true}) {
    SCOPED_TRACE(activity_log ? "with /f" : "without /f");
    Board board;
    auto args = [&](std::vector<std::string> list) {
      if (activity_log) list.push_back("/f");
      return list;
    };
    const std::string using_logs =
        activity_log ? " Using MAX.LOG\n Using TALY.LOG\n" : " Using MAX.LOG\n";
    // The run that creates TALY.LOG says so after an empty line.
    const std::string creating = activity_log ? "\n" : "";

    // The maintenance pass: counters added, each list in its own style, the
    // backups as they were.
    BinaryResult r = board.Run({"/i"});
    EXPECT_EQ(r.exit_status, 0) << r.out;
    EXPECT_EQ(r.err, "");
    board.ExpectLists(
        Lf({"TETRIS.ZIP (   0) Falling blocks",
            "PACMAN.ZIP (  12) Eat the dots"}),
        CrLf({"PKZIP.EXE (   0) Packer", "ARJ.EXE (  99) Another packer"}));
    EXPECT_EQ(board.Read(kGamesBackup), kGamesBefore);
    EXPECT_EQ(board.Read("c/LISTS/UTIL.OLD"), kUtilBefore);

    // The board's log: counters raised, an LF marker.
    r = board.Run(args({"/u"}));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, std::string(kBanner) + creating + using_logs +
                         " Updating: ..... TETRIS.ZIP (   1)\n"
                         " Updating: ...... PKZIP.EXE (   1)\n"
                         " Updating: ..... TETRIS.ZIP (   2)\n"
                         " Done processing.\n");
    const std::string games = Lf(
        {"TETRIS.ZIP (   2) Falling blocks", "PACMAN.ZIP (  12) Eat the dots"});
    board.ExpectLists(games, CrLf({"PKZIP.EXE (   1) Packer",
                                   "ARJ.EXE (  99) Another packer"}));
    EXPECT_EQ(board.Read("MAX.LOG"), kMaxLog + kLfBbsMarker);

    // Again: nothing new is counted; the marker is followed by an empty
    // line, so the log gets another marker, in LF too.
    r = board.Run(args({"/u"}));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + using_logs + " Done processing.\n");
    EXPECT_EQ(board.Read("MAX.LOG"), kMaxLog + kLfBbsMarker + kLfBbsMarker);

    // A mailer's log: its three-line marker in LF.
    r = board.Run(args({"/mc:\\fd\\fd.log", "/bf"}));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    board.ExpectLists(games, CrLf({"PKZIP.EXE (   2) Packer",
                                   "ARJ.EXE (  99) Another packer"}));
    EXPECT_EQ(board.Read("c/FD/FD.LOG"), kFdLog + kLfMailerMarker);

    // TALY's own log is CR LF whatever the board's files are.
    if (activity_log) {
      EXPECT_EQ(
          board.Read("TALY.LOG"),
          std::string(kLogHeader) +
              "DL:   15 Dec 04:01:17 ..... TETRIS.ZIP (   1) Bob Jones\r\n"
              "DL:   15 Dec 04:03:55 ...... PKZIP.EXE (   1) Bob Jones\r\n"
              "DL:   15 Dec 04:11:00 ..... TETRIS.ZIP (   2) Bob Jones\r\n"
              "Freq: 15 Dec 02:14:22 ...... PKZIP.EXE (   2)\r\n");
    } else {
      EXPECT_FALSE(board.env().HostFileExists("TALY.LOG"));
    }
  }
}

TEST(LineEndsE2eTest, LineTheBoardAddsDuringTheRewriteTakesTheListsStyle) {
  // The board has the LF list open while TALY rewrites it. Once TALY's copy
  // is whole and the backup made, TALY waits for the board to close the
  // list; the board writes a line in CR LF and closes it, and TALY replaces
  // the list and carries the line over in LF.
  Board board;
  const int board_fd =
      ::open(board.Host(kGamesList).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(board_fd, 0);
  Process taly(TalyLaunch(board.path(), {"/i"}));
  bool backup_made = false;
  for (int waited_ms = 0; waited_ms < 20000 && !backup_made; ++waited_ms) {
    backup_made = board.env().HostFileExists(kGamesBackup);
    if (!backup_made) SleepMicroseconds(1000);
  }
  // Well inside the two seconds that TALY waits.
  SleepMicroseconds(100000);
  const std::string upload = "UPLOAD.ZIP (   0) Uploaded meanwhile\r\n";
  EXPECT_EQ(::write(board_fd, upload.data(), upload.size()),
            static_cast<ssize_t>(upload.size()));
  ::close(board_fd);
  ASSERT_TRUE(backup_made) << "TALY never came to replace the list";
  EXPECT_EQ(taly.Wait().exit_status, 0);

  board.ExpectLists(
      Lf({"TETRIS.ZIP (   0) Falling blocks", "PACMAN.ZIP (  12) Eat the dots",
          "UPLOAD.ZIP (   0) Uploaded meanwhile"}),
      CrLf({"PKZIP.EXE (   0) Packer", "ARJ.EXE (  99) Another packer"}));
  // The backup is the list as read, which the board's line reached too.
  EXPECT_EQ(board.Read(kGamesBackup), kGamesBefore + upload);
}

}  // namespace
}  // namespace taly
