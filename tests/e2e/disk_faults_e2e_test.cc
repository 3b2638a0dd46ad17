// Disk faults made real, against the built binary: a file size limit
// (RLIMIT_FSIZE) stands for a full disk, permission bits for a read-only
// directory, an unreadable list and logs that cannot be appended to, a
// directory at FILES.OLD for a backup that cannot be made. Permission bits do
// not stop the superuser, so when the tests run as root the binary runs as
// the unprivileged user "nobody" over a board that user owns.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

// The board: GAMES and TEXT with FILES.BBS in their download directories.
const char kGamesDir[] = "board/c/FILES/GAMES";
const char kGamesList[] = "board/c/FILES/GAMES/FILES.BBS";
const char kGamesTemp[] = "board/c/FILES/GAMES/FILES.$$$";
const char kGamesBackup[] = "board/c/FILES/GAMES/FILES.OLD";
const char kTextList[] = "board/c/FILES/TEXT/FILES.BBS";
const char kMaxLog[] = "board/MAX.LOG";
const char kActivityLog[] = "board/TALY.LOG";

const char kGamesBefore[] =
    "TETRIS.ZIP (   3) Falling blocks\r\nPACMAN.ZIP Eat the dots\r\n";
const char kGamesAdded[] =
    "TETRIS.ZIP (   3) Falling blocks\r\nPACMAN.ZIP (   0) Eat the dots\r\n";
const char kGamesCounted[] =
    "TETRIS.ZIP (   4) Falling blocks\r\nPACMAN.ZIP Eat the dots\r\n";
const char kTextBefore[] = "README.TXT (   1) Read me\r\nFAQ.TXT Questions\r\n";
const char kTextAdded[] =
    "README.TXT (   1) Read me\r\nFAQ.TXT (   0) Questions\r\n";
const char kTextCounted[] =
    "README.TXT (   2) Read me\r\nFAQ.TXT Questions\r\n";
const char kLog[] =
    "+ 15 Dec 03:58:40 MAX  Bob Jones calling (2400 baud)\r\n"
    "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n"
    "= 15 Dec 04:06:03 MAX  DL-Z C:\\FILES\\TEXT\\README.TXT\r\n";

const std::string kAdding =
    std::string(kBanner) + "\n\nAdding counters to new file description\n";
const char kGamesProgress[] = "Processing c:\\files\\games\\files.bbs";
const char kTextProgress[] = "Processing c:\\files\\text\\files.bbs";
const char kUsing[] = " Using MAX.LOG\n";
const char kUpdatingTetris[] = " Updating: ..... TETRIS.ZIP (   4)\n";
const char kUpdatingReadme[] = " Updating: ..... README.TXT (   2)\n";
const char kDone[] = " Done processing.\n";

// A list of about 200 KiB whose first line is TETRIS.ZIP's.
std::string BigGamesList() {
  std::string list = "TETRIS.ZIP (   3) Falling blocks\r\n";
  for (int i = 0; list.size() < 200 * 1024; ++i) {
    list += "GAME" + std::to_string(10000 + i) + ".ZIP (   1) " +
            std::string(60, 'd') + "\r\n";
  }
  return list;
}

// False when permission bits cannot stop the user that runs taly: root,
// with no user "nobody" to run it as.
bool PermissionBitsBind() {
  return ::geteuid() != 0 || ::getpwnam("nobody") != nullptr;
}

// A board in a temporary directory (under board/), run by an unprivileged
// user: this process itself, or "nobody" when this process is root.
class Board : public E2eBoard {
 public:
  Board() {
    env_.WriteHostFile("board/AREA.DAT",
                       MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"},
                                    {"2", "C:\\FILES\\TEXT\\", "", "Text"}}));
    env_.WriteHostFile(kGamesList, kGamesBefore);
    env_.WriteHostFile(kTextList, kTextBefore);
    env_.WriteHostFile(kMaxLog, kLog);
    if (::geteuid() == 0) {
      if (struct passwd* nobody = ::getpwnam("nobody")) {
        user_ = nobody->pw_uid;
        group_ = nobody->pw_gid;
      }
    }
  }

  bool Exists(const std::string& relative) const {
    return fs::exists(fs::symlink_status(Host(relative)));
  }
  void Chmod(const std::string& relative, mode_t mode) {
    ASSERT_EQ(::chmod(Host(relative).c_str(), mode), 0) << relative;
  }

  // Hands the board to the user that runs taly; `keep_root` stays with its
  // owner (for a file that user must not be able to erase).
  BinaryResult Run(std::vector<std::string> args,
                   std::optional<uint64_t> file_size = std::nullopt,
                   const std::set<std::string>& keep_root = {}) {
    BinaryRun run = RunIn("board", std::move(args));
    run.file_size_limit = file_size;
    if (user_.has_value()) {
      run.uid = user_;
      run.gid = *group_;
      ::chmod(dir_.path().c_str(), 0711);
      for (const auto& entry :
           fs::recursive_directory_iterator(Host("board"))) {
        const std::string path = entry.path().string();
        if (keep_root.count(path.substr(dir_.path().size() + 1)) != 0) continue;
        (void)::lchown(path.c_str(), *user_, *group_);
      }
      (void)::lchown(Host("board").c_str(), *user_, *group_);
    }
    return RunBinary(run);
  }

 private:
  std::optional<uid_t> user_;
  std::optional<gid_t> group_;
};

// A full disk: the temporary file of a rewrite cannot be written. The run
// ends with the write's failure; the list stays whole and the partial copy
// goes. The list rewritten before stays rewritten; the one after is not
// reached.
TEST(DiskFaultsE2eTest, DiskFullDuringARewriteEndsTheRun) {
  Board board;
  board.Write("board/AREA.DAT",
              MakeAreaDat({{"1", "C:\\FILES\\TEXT\\", "", "Text"},
                           {"2", "C:\\FILES\\GAMES\\", "", "Games"},
                           {"3", "C:\\FILES\\LAST\\", "", "Last"}}));
  const std::string big = BigGamesList();
  board.Write(kGamesList, big);
  board.Write("board/c/FILES/LAST/FILES.BBS", "LAST.ZIP x\r\n");
  BinaryResult r = board.Run({"/i"}, 64 * 1024);
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, kAdding + kTextProgress + "\n" + kGamesProgress);
  EXPECT_EQ(r.err,
            "taly: cannot write C:\\FILES\\GAMES\\FILES.$$$: File too large\n");
  EXPECT_EQ(board.Read(kGamesList), big);
  EXPECT_FALSE(board.Exists(kGamesTemp));
  EXPECT_FALSE(board.Exists(kGamesBackup));
  EXPECT_EQ(board.Read(kTextList), kTextAdded);
  EXPECT_EQ(board.Read("board/c/FILES/LAST/FILES.BBS"), "LAST.ZIP x\r\n");
}

// A full disk in a counter update: said, and the scan goes on.
TEST(DiskFaultsE2eTest, DiskFullDuringACounterUpdateSkipsThatList) {
  Board board;
  const std::string big = BigGamesList();
  board.Write(kGamesList, big);
  BinaryResult r = board.Run({"/u"}, 64 * 1024);
  // TETRIS.ZIP is left for a later run.
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, std::string(kBanner) + kUsing + kUpdatingTetris +
                       " Cant write to Temporary file\n" + kUpdatingReadme +
                       kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(board.Read(kGamesList), big);
  EXPECT_FALSE(board.Exists(kGamesTemp));
  EXPECT_EQ(board.Read(kTextList), kTextCounted);
  EXPECT_EQ(board.Read(kMaxLog), std::string(kLog) + kBbsMarker);
}

struct PermissionCase {
  const char* name;
  std::vector<std::string> args;
  const char* path;  // made read-only (or unreadable)
  mode_t mode;
  std::string out;
  std::string games, text, max_log;
};

TEST(DiskFaultsE2eTest, PermissionsThatStopAWriteOrARead) {
  const std::string marked = std::string(kLog) + kBbsMarker;
  const std::vector<PermissionCase> cases = {
      {"read-only directory in a maintenance run",
       {"/i"},
       kGamesDir,
       0555,
       kAdding +
           "\nCant open temporary file ($$$)c:\\files\\games\\files.bbs\n" +
           kTextProgress + "\n 2 Files processed. \n" + kDone,
       kGamesBefore,
       kTextAdded,
       kLog},
      {"read-only directory in a counter update",
       {"/u"},
       kGamesDir,
       0555,
       std::string(kBanner) + kUsing +
           "Cant update C:\\FILES\\GAMES\\FILES.$$$\n" + kUpdatingReadme +
           kDone,
       kGamesBefore,
       kTextCounted,
       marked},
      {"unreadable list in a maintenance run",
       {"/i"},
       kGamesList,
       0,
       kAdding + "\nCant open C:\\FILES\\GAMES\\FILES.BBS\n" + kTextProgress +
           "\n 2 Files processed. \n" + kDone,
       kGamesBefore,
       kTextAdded,
       kLog},
      {"unreadable list in a counter update",
       {"/u"},
       kGamesList,
       0,
       std::string(kBanner) + kUsing +
           "Cant open C:\\FILES\\GAMES\\FILES.BBS\n" + kUpdatingReadme + kDone,
       kGamesBefore,
       kTextCounted,
       marked},
      {"board's log that cannot be appended to",
       {"/u"},
       kMaxLog,
       0444,
       std::string(kBanner) + kUsing + kUpdatingTetris + kUpdatingReadme +
           "Error opening log file for appending\n" + kDone,
       kGamesCounted,
       kTextCounted,
       kLog},
  };
  if (!PermissionBitsBind()) {
    GTEST_SKIP() << "running as root without a user \"nobody\": permission "
                    "bits stop nothing (disk_faults_test injects these "
                    "faults instead)";
  }
  for (const PermissionCase& c : cases) {
    SCOPED_TRACE(c.name);
    Board board;
    board.Chmod(c.path, c.mode);
    BinaryResult r = board.Run(c.args);
    board.Chmod(c.path, c.mode == 0 ? 0644 : (c.mode | 0200));
    // A list that could not be replaced, and a download whose counter could
    // not be raised, are left undone; a marker that cannot be appended is
    // harmless (the recorded position governs the next scan).
    EXPECT_EQ(r.exit_status,
              std::string(c.name).starts_with("board's log") ? 0 : 3);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board.Read(kGamesList), c.games);
    EXPECT_EQ(board.Read(kTextList), c.text);
    EXPECT_EQ(board.Read(kMaxLog), c.max_log);
    EXPECT_FALSE(board.Exists(kGamesTemp));
  }
}

// A directory at the backup name: the backup cannot be made, the list stays,
// the new content waits under the temporary name, the pass goes on.
TEST(DiskFaultsE2eTest, BackupThatCannotBeMade) {
  Board board;
  fs::create_directories(board.Host(kGamesBackup));
  BinaryResult r = board.Run({"/i"});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, kAdding + kGamesProgress +
                       "\nCant rename .BBS to .OLD in directory "
                       "c:\\files\\games\\files.bbs\n" +
                       kTextProgress + "\n 4 Files processed. \n" + kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(board.Read(kGamesList), kGamesBefore);
  EXPECT_EQ(board.Read(kGamesTemp), kGamesAdded);
  EXPECT_TRUE(fs::is_directory(board.Host(kGamesBackup)));
  EXPECT_EQ(board.Read(kTextList), kTextAdded);
}

// An earlier backup the user may not erase (another user's file in a
// directory with the sticky bit): said, the list stays, the pass goes on.
TEST(DiskFaultsE2eTest, EarlierBackupThatCannotBeErased) {
  if (::geteuid() != 0 || !PermissionBitsBind()) {
    GTEST_SKIP() << "needs a file of another user: only root can make one";
  }
  Board board;
  board.Write(kGamesBackup, "earlier backup\r\n");
  board.Chmod(kGamesDir, 01777);
  BinaryResult r = board.Run({"/i"}, std::nullopt, {kGamesBackup, kGamesDir});
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_EQ(r.out, kAdding + kGamesProgress +
                       "\nCant delete file c:\\files\\games\\files.old\n" +
                       kTextProgress + "\n 4 Files processed. \n" + kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(board.Read(kGamesList), kGamesBefore);
  EXPECT_EQ(board.Read(kGamesBackup), "earlier backup\r\n");
  EXPECT_EQ(board.Read(kGamesTemp), kGamesAdded);
  EXPECT_EQ(board.Read(kTextList), kTextAdded);
}

// The board's log is full: the marker cannot be written; the downloads
// stay counted and the log stays as it was.
TEST(DiskFaultsE2eTest, MarkerThatCannotBeWritten) {
  Board board;
  std::string log = kLog;
  while (log.size() < 8192)
    log = "+ 15 Dec 03:00:00 MAX  filler line\r\n" + log;
  board.Write(kMaxLog, log);
  BinaryResult r = board.Run({"/u"}, 4096);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.out, std::string(kBanner) + kUsing + kUpdatingTetris +
                       kUpdatingReadme + "Error appending to log file\n" +
                       kDone);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(board.Read(kMaxLog), log);
  EXPECT_EQ(board.Read(kGamesList), kGamesCounted);
  EXPECT_EQ(board.Read(kTextList), kTextCounted);
}

// TALY.LOG cannot be appended to: said, and the first line the run has to
// write ends it. Once the log is writable again, a run counts each download
// once: none lost, none counted twice.
TEST(DiskFaultsE2eTest, ActivityLogThatCannotBeAppendedTo) {
  if (!PermissionBitsBind()) {
    GTEST_SKIP() << "running as root without a user \"nobody\": permission "
                    "bits stop nothing (disk_faults_test injects this fault)";
  }
  Board board;
  board.Write(kActivityLog, kLogHeader);
  board.Chmod(kActivityLog, 0444);
  BinaryResult r = board.Run({"/u", "/f"});
  EXPECT_EQ(r.exit_status, 1);
  EXPECT_EQ(r.out, std::string(kBanner) +
                       "Error opening log file for appending.\n" + kUsing +
                       " Using TALY.LOG\n" + kUpdatingTetris);
  EXPECT_EQ(r.err, "taly: cannot write to TALY.LOG: the log is not open\n");
  EXPECT_EQ(board.Read(kActivityLog), kLogHeader);
  EXPECT_FALSE(board.Exists(kGamesTemp));

  board.Chmod(kActivityLog, 0644);
  r = board.Run({"/u", "/f"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(board.Read(kGamesList), kGamesCounted);
  EXPECT_EQ(board.Read(kTextList), kTextCounted);
  EXPECT_EQ(board.Read(kMaxLog), std::string(kLog) + kBbsMarker);
}

}  // namespace
}  // namespace taly
