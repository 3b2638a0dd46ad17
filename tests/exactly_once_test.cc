// Every download counted once and only once: a run that stops at any step,
// a board that logs while TALY scans, a line the board is still writing,
// and lists that the host cannot update for a while.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/run.h"
#include "support/area_dat_writer.h"
#include "support/test_env.h"

namespace taly {
namespace {

const char kGames[] = "c/files/games/FILES.BBS";
const char kText[] = "c/files/text/FILES.BBS";

// The lines of the board's files end in `end`: CR LF on DOS, LF on Unix.
std::string Download(const std::string& path, const char* end = "\r\n") {
  return "= 15 Dec 04:40:00 MAX  DL-Z " + path + end;
}

std::string GamesList(int tetris, int pacman, const char* end = "\r\n") {
  return "TETRIS.ZIP  (" + std::string(4 - std::to_string(tetris).size(), ' ') +
         std::to_string(tetris) + ") Falling blocks" + end + "PACMAN.ZIP  (" +
         std::string(4 - std::to_string(pacman).size(), ' ') +
         std::to_string(pacman) + ") Dots" + end;
}

std::string TextList(int readme, const char* end = "\r\n") {
  return "README.TXT  (" + std::string(4 - std::to_string(readme).size(), ' ') +
         std::to_string(readme) + ") Read me" + end;
}

std::string Log(const char* end = "\r\n") {
  return "+ 15 Dec 04:39:00 MAX  Ann Lee calling (2400)" + std::string(end) +
         Download("C:\\FILES\\GAMES\\TETRIS.ZIP", end) +
         Download("C:\\FILES\\TEXT\\README.TXT", end) +
         Download("C:\\FILES\\GAMES\\PACMAN.ZIP", end) +
         Download("C:\\FILES\\GAMES\\TETRIS.ZIP", end);
}

class Board {
 public:
  explicit Board(const char* end = "\r\n") : env_(dir_.path()) {
    env_.set_now({2026, 12, 15, 4, 42, 13, 0});
    env_.WriteHostFile("AREA.DAT",
                       MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"},
                                    {"2", "C:\\FILES\\TEXT\\", "", "Text"}}));
    env_.WriteHostFile(kGames, GamesList(3, 7, end));
    env_.WriteHostFile(kText, TextList(0, end));
    env_.WriteHostFile("MAX.LOG", Log(end));
  }
  TestEnv& env() { return env_; }
  int Run(std::vector<std::string> args) {
    env_.clear_console();
    return RunTaly(&env_, args);
  }
  void Append(const std::string& relative, const std::string& text) {
    env_.WriteHostFile(relative, env_.ReadHostFile(relative) + text);
  }

 private:
  TempDir dir_;
  TestEnv env_;
};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// Runs /u and /u /f on the board, each stopped at every operation in turn
// (every later one fails, as a process that dies there would leave it);
// after_stop(board) then sees what the stopped run left, and two whole runs
// follow: every download is counted once, and the number of activity log
// lines written twice is returned.
int StopAtEveryStepThenFinish(const std::function<void(Board&)>& after_stop) {
  int log_lines_twice = 0;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/u"}, std::vector<std::string>{"/u", "/f"}}) {
    int64_t total = 0;
    {
      Board board;
      EXPECT_EQ(board.Run(args), 0);
      total = board.env().operation_count();
      EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(5, 8));
    }
    for (int64_t n = 0; n <= total; ++n) {
      SCOPED_TRACE(args.back() + ", stopped after operation " +
                   std::to_string(n));
      Board board;
      board.env().FailAfter(n);
      (void)board.Run(args);
      board.env().FailAfter(-1);
      after_stop(board);
      EXPECT_EQ(board.Run(args), 0) << board.env().console();
      EXPECT_EQ(board.Run(args), 0);
      EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(5, 8));
      EXPECT_EQ(board.env().ReadHostFile(kText), TextList(1));
      EXPECT_FALSE(board.env().HostFileExists("TALY.JNL"));
      if (board.env().HostFileExists("TALY.LOG")) {
        const std::string log = board.env().ReadHostFile("TALY.LOG");
        for (const char* line : {"TETRIS.ZIP (   4)", "TETRIS.ZIP (   5)",
                                 "README.TXT (   1)", "PACMAN.ZIP (   8)"}) {
          if (Count(log, line) > 1) ++log_lines_twice;
        }
      }
      if (::testing::Test::HasFailure()) return log_lines_twice;
    }
  }
  return log_lines_twice;
}

TEST(ExactlyOnceTest, RunStoppedAtEveryStepIsFinishedByTheNextRun) {
  EXPECT_EQ(StopAtEveryStepThenFinish([](Board&) {}), 0);
}

// A board whose files end their lines in LF: a run stopped at any step and
// finished by the next (the counter updates done again from the journal)
// leaves every list and the log in LF.
TEST(ExactlyOnceTest, RunStoppedAtEveryStepKeepsTheLfOfABoardOnUnix) {
  int64_t total = 0;
  {
    Board board("\n");
    ASSERT_EQ(board.Run({"/u"}), 0);
    total = board.env().operation_count();
  }
  const std::string marker = "+ 15 Dec 04:42:13 TALY Begin Vers. 1.037\n\n";
  for (int64_t n = 0; n <= total; ++n) {
    SCOPED_TRACE("stopped after operation " + std::to_string(n));
    Board board("\n");
    board.env().FailAfter(n);
    (void)board.Run({"/u"});
    board.env().FailAfter(-1);
    EXPECT_EQ(board.Run({"/u"}), 0) << board.env().console();
    EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(5, 8, "\n"));
    EXPECT_EQ(board.env().ReadHostFile(kText), TextList(1, "\n"));
    // One marker, or two when the stopped run appended its own.
    const std::string log = board.env().ReadHostFile("MAX.LOG");
    EXPECT_TRUE(log == Log("\n") + marker || log == Log("\n") + marker + marker)
        << log;
    if (HasFailure()) return;
  }
}

// The journal as an earlier TALY wrote it (format 1): each download line
// with its list path and caller in full. The fields stay as they are
// escaped.
std::string InEarlierFormat(const std::string& journal) {
  std::vector<std::string> lists;
  std::string caller;
  std::string out;
  for (size_t at = 0; at < journal.size();) {
    size_t end = journal.find('\n', at);
    if (end == std::string::npos) end = journal.size();
    const std::string line = journal.substr(at, end - at);
    at = end + 1;
    std::vector<std::string> f;
    for (size_t from = 0;;) {
      const size_t tab = line.find('\t', from);
      f.push_back(line.substr(from, tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (line == "TALY count journal 2") {
      out += "TALY count journal 1\n";
    } else if (f[0] == "list") {
      lists.push_back(f[2]);
    } else if (f[0] == "caller") {
      caller = f[1];
    } else if (f[0] == "d") {
      out += "dl\t" + f[1] + "\t" + f[2] + "\t" + lists[std::stoul(f[3])] +
             "\t" + caller + "\t" + f[4] + "\t" + f[5] + "\n";
    } else {
      out += line + (end < journal.size() ? "\n" : "");
    }
  }
  return out;
}

// A run of an earlier TALY that stops at any operation leaves its journal
// in its own format; this TALY finishes the batch from it: every download
// counted once, no activity log line written twice.
TEST(ExactlyOnceTest, JournalLeftByAnEarlierTalyIsFinished) {
  int journals = 0;
  const int log_lines_twice = StopAtEveryStepThenFinish([&](Board& board) {
    if (!board.env().HostFileExists("TALY.JNL")) return;
    const std::string journal = board.env().ReadHostFile("TALY.JNL");
    const std::string earlier = InEarlierFormat(journal);
    ASSERT_EQ(earlier.find("\nlist\t"), std::string::npos) << earlier;
    board.env().WriteHostFile("TALY.JNL", earlier);
    if (journal.find("\nd\t") != std::string::npos) ++journals;
  });
  EXPECT_EQ(log_lines_twice, 0);
  EXPECT_GT(journals, 0);
}

// A batch whose downloads have a console line among them (a file that no
// area holds): a run stopped at any step is finished by the next from the
// journal, which keeps the line in its place.
TEST(ExactlyOnceTest, RunStoppedInABatchWithAConsoleLineIsFinished) {
  const std::string unknown = Download("C:\\FILES\\NONE\\X.ZIP");
  int64_t total = 0;
  {
    Board board;
    board.env().WriteHostFile("MAX.LOG", Log() + unknown + Log());
    ASSERT_EQ(board.Run({"/u"}), 0);
    total = board.env().operation_count();
    ASSERT_EQ(board.env().ReadHostFile(kGames), GamesList(7, 9));
  }
  for (int64_t n = 0; n <= total; ++n) {
    SCOPED_TRACE("stopped after operation " + std::to_string(n));
    Board board;
    board.env().WriteHostFile("MAX.LOG", Log() + unknown + Log());
    board.env().FailAfter(n);
    (void)board.Run({"/u"});
    board.env().FailAfter(-1);
    EXPECT_EQ(board.Run({"/u"}), 0) << board.env().console();
    EXPECT_EQ(board.Run({"/u"}), 0);
    EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(7, 9));
    EXPECT_EQ(board.env().ReadHostFile(kText), TextList(2));
    EXPECT_FALSE(board.env().HostFileExists("TALY.JNL"));
    if (HasFailure()) return;
  }
}

// Lines the board logs while a scan runs (before, between and after the
// list replacements) are counted by this run or the next, never lost and
// never twice.
TEST(ExactlyOnceTest, DownloadsLoggedDuringTheScanAreCounted) {
  for (const EnvOp op : {EnvOp::kCreate, EnvOp::kRename, EnvOp::kOpenAppend}) {
    SCOPED_TRACE(static_cast<int>(op));
    Board board;
    int logged = 0;
    board.env().set_operation_hook([&](EnvOp seen, const std::string& path) {
      const bool log = path.find("MAX.LOG") != std::string::npos;
      const bool temp = path.find("$$$") != std::string::npos;
      if (seen != op || (op == EnvOp::kOpenAppend ? !log : !temp)) return;
      board.Append("MAX.LOG", Download("C:\\FILES\\TEXT\\README.TXT"));
      ++logged;
    });
    EXPECT_EQ(board.Run({"/u"}), 0);
    board.env().set_operation_hook(nullptr);
    EXPECT_EQ(board.Run({"/u"}), 0);
    EXPECT_EQ(board.Run({"/u"}), 0);
    ASSERT_GT(logged, 0);
    EXPECT_EQ(board.env().ReadHostFile(kText), TextList(1 + logged));
    EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(5, 8));
  }
}

// A last line without its line end is one the board is still writing: it
// is not counted (not even as a name prefix), nothing is appended into it,
// and it is counted once it is whole.
TEST(ExactlyOnceTest, UnendedLastLineIsCountedOnceWhole) {
  Board board;
  board.Append("MAX.LOG", "= 15 Dec 04:41:00 MAX  DL-Z C:\\FILES\\GAMES\\T");
  EXPECT_EQ(board.Run({"/u"}), 0);
  EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(5, 8));
  const std::string log = board.env().ReadHostFile("MAX.LOG");
  EXPECT_TRUE(log.ends_with("GAMES\\T")) << log;
  board.Append("MAX.LOG", "ETRIS.ZIP\r\n");
  EXPECT_EQ(board.Run({"/u"}), 0);
  EXPECT_EQ(board.Run({"/u"}), 0);
  EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(6, 8));
  EXPECT_EQ(board.env().ReadHostFile(kText), TextList(1));
}

// The mailer's log is read the same way: a line half written is counted
// once whole, and a run stopped at any step is finished by the next.
TEST(ExactlyOnceTest, MailerLogIsCountedOnceToo) {
  const std::vector<std::string> args = {"/mFD.LOG", "/bf"};
  const std::string sent = "* 04:40:00  Sent C:\\FILES\\GAMES\\TETRIS.ZIP\r\n";
  int64_t total = 0;
  {
    Board board;
    board.env().WriteHostFile("FD.LOG", sent + sent);
    ASSERT_EQ(board.Run(args), 0);
    total = board.env().operation_count();
  }
  for (int64_t n = 0; n <= total; ++n) {
    SCOPED_TRACE("stopped after operation " + std::to_string(n));
    Board board;
    board.env().WriteHostFile("FD.LOG", sent + sent + "* 04:41:00  Sent C:\\F");
    board.env().FailAfter(n);
    (void)board.Run(args);
    board.env().FailAfter(-1);
    EXPECT_EQ(board.Run(args), 0);
    EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(5, 7));
    board.Append("FD.LOG", "ILES\\GAMES\\PACMAN.ZIP\r\n");
    EXPECT_EQ(board.Run(args), 0);
    EXPECT_EQ(board.Run(args), 0);
    EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(5, 8));
    if (HasFailure()) return;
  }
}

// A list the host cannot update (not reachable, no temporary file, no room
// to rename) leaves its downloads for a later run, says so with exit status
// 3, and the run after the cause is gone counts them once. A download of a
// file that no area holds stays an "Update error" and is not retried.
TEST(ExactlyOnceTest, HostFailuresLeaveDownloadsForALaterRun) {
  struct Case {
    EnvOp op;
    const char* path_part;
  };
  for (const Case& c : {Case{EnvOp::kOpenRead, "GAMES\\FILES.BBS"},
                        Case{EnvOp::kCreate, "GAMES\\FILES.$$$"},
                        Case{EnvOp::kWrite, "GAMES\\FILES.$$$"},
                        Case{EnvOp::kRename, "GAMES\\FILES.$$$"}}) {
    for (bool activity_log : {false, true}) {
      SCOPED_TRACE(std::string(c.path_part) + (activity_log ? " /f" : ""));
      std::vector<std::string> args = {"/u"};
      if (activity_log) args.push_back("/f");
      Board board;
      board.Append("MAX.LOG", Download("C:\\FILES\\NONE\\X.ZIP"));
      for (int i = 0; i < 50; ++i) board.env().FailOn(c.op, c.path_part);
      EXPECT_EQ(board.Run(args), 3);
      EXPECT_EQ(Count(board.env().console(), "Update error"), 1u);
      EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(3, 7));
      EXPECT_EQ(board.env().ReadHostFile(kText), TextList(1));
      // Still failing: still left.
      EXPECT_EQ(board.Run(args), 3);
      EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(3, 7));
      board.env().ClearFailures();
      EXPECT_EQ(board.Run(args), 0);
      EXPECT_EQ(Count(board.env().console(), "Update error"), 0u);
      EXPECT_EQ(board.Run(args), 0);
      EXPECT_EQ(board.env().ReadHostFile(kGames), GamesList(5, 8));
      EXPECT_EQ(board.env().ReadHostFile(kText), TextList(1));
      if (activity_log) {
        const std::string log = board.env().ReadHostFile("TALY.LOG");
        EXPECT_EQ(Count(log, "TETRIS.ZIP"), 2u) << log;
        EXPECT_EQ(Count(log, "PACMAN.ZIP"), 1u) << log;
      }
    }
  }
}

}  // namespace
}  // namespace taly
