// The list replacement driver with a plain edit (every "a" becomes "b"):
// what each failed step leads to under each kind of message table, the reads
// again, the space checks, and what the replacement never does.
#include "filelist/list_update.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "run/run_context.h"
#include "support/board_fixture.h"
#include "support/test_env.h"

namespace taly {
namespace {

constexpr char kList[] = "C:\\L\\FILES.BBS";
constexpr char kHostList[] = "c/L/FILES.BBS";
constexpr char kHostTemp[] = "c/L/FILES.$$$";
constexpr char kHostBackup[] = "c/L/FILES.OLD";
constexpr char kOld[] = "a1\r\nxa\r\n";
constexpr char kNew[] = "b1\r\nxb\r\n";

// Turns every "a" into "b"; a line "?" cannot be edited. Notes the calls.
class SwapEdit : public ListEdit {
 public:
  void BeginRead() override { ++reads; }
  bool EditLine(std::string* line) override {
    if (*line == "?") return false;
    for (char& c : *line) {
      if (c == 'a') c = 'b';
    }
    return true;
  }
  Status Settle() override {
    ++settled;
    return settle_result;
  }

  int reads = 0;
  int settled = 0;
  Status settle_result;
};

// SwapEdit that also takes many lines at once, where the reader hands them
// out so; notes how many it took that way.
class RunSwapEdit : public SwapEdit {
 public:
  bool EditLinesTo(LineReader* reader, LineEnd end, LineOutput* out,
                   size_t limit) override {
    return reader->EditLines(
        end,
        [&](std::string_view line) {
          ++in_runs;
          std::string copy(line);
          if (!EditLine(&copy)) return false;
          out->Append(copy);
          return true;
        },
        out, limit);
  }

  int in_runs = 0;
};

// Which table the update runs with.
enum class Table {
  kTexts,   // a text for every failure
  kNone,    // no texts: every failure with a text would end the run
  kGiveUp,  // give_up
};

ReplaceMessages MessagesFor(Table table) {
  ReplaceMessages m;
  if (table == Table::kTexts) {
    m.cant_open = "open";
    m.cant_create_temp = "create";
    m.cant_write_temp = "write";
    m.cant_erase_backup = "erase";
    m.cant_make_backup = "backup";
    m.cant_rename = "rename";
  }
  m.give_up = table == Table::kGiveUp;
  return m;
}

class ListUpdateTest : public BoardFixture {
 protected:
  ListUpdateTest() { Reset(); }

  void Reset() {
    NewBoard();
    edit_ = SwapEdit();
  }

  Status Update(const ReplaceMessages& messages, bool backup = false) {
    DirectReport report(*ctx_);
    ListTarget target{kList, {}};
    if (backup) target.backup = {"C:\\L\\FILES.OLD", true};
    return UpdateList(*ctx_, target, messages, edit_, report, &end_);
  }

  SwapEdit edit_;
  UpdateEnd end_ = UpdateEnd::kLeft;
};

TEST_F(ListUpdateTest, ReplacesTheListWithTheEditedCopy) {
  env().WriteHostFile(kHostList, kOld);
  ASSERT_TRUE(Update(MessagesFor(Table::kTexts)).ok());
  EXPECT_EQ(end_, UpdateEnd::kReplaced);
  EXPECT_EQ(Read(kHostList), kNew);
  EXPECT_EQ(edit_.settled, 1);
  EXPECT_EQ(env().console(), "");
  EXPECT_FALSE(Exists(kHostTemp));
  EXPECT_FALSE(Exists(kHostBackup));
}

// One failed operation and what it leads to under each table.
struct FailureCase {
  const char* name;
  EnvOp op;
  const char* path_part;
  const char* text;  // the message of the kTexts table; null: none is due
  bool read_begun;   // the failure comes after the reading began: settled
  bool temp_kept;    // the copy stays under its temporary name
};

TEST_F(ListUpdateTest, EachFailedStepLeadsToItsMessageOrEndsTheRun) {
  const std::vector<FailureCase> cases = {
      {"list identity", EnvOp::kGetFileInfo, "FILES.BBS", "open", false, false},
      {"list open", EnvOp::kOpenRead, "FILES.BBS", "open", false, false},
      {"temporary create", EnvOp::kCreate, "$$$", "create", false, false},
      {"list read", EnvOp::kRead, "FILES.BBS", nullptr, true, false},
      {"temporary write", EnvOp::kWrite, "$$$", "write", true, false},
      {"temporary sync", EnvOp::kSync, "$$$", "write", true, false},
      {"temporary close", EnvOp::kClose, "$$$", nullptr, true, false},
      {"permissions", EnvOp::kCopyPermissions, "$$$", nullptr, true, false},
      {"backup erase", EnvOp::kRemove, "FILES.OLD", "erase", true, true},
      {"backup link", EnvOp::kLink, "FILES.OLD", "backup", true, true},
      {"rename", EnvOp::kRename, "$$$", "rename", true, true},
  };
  for (const FailureCase& c : cases) {
    for (Table table : {Table::kTexts, Table::kNone, Table::kGiveUp}) {
      const std::string where =
          std::string(c.name) + " table " + std::to_string(int(table));
      Reset();
      env().WriteHostFile(kHostList, kOld);
      env().WriteHostFile(kHostBackup, "earlier\r\n");
      env().FailOn(c.op, c.path_part);
      Status s = Update(MessagesFor(table), /*backup=*/true);
      const bool shown = table == Table::kTexts && c.text != nullptr;
      // Without a text, a failure ends the run; giving up ends nothing.
      EXPECT_EQ(s.ok(), shown || table == Table::kGiveUp) << where;
      EXPECT_EQ(end_,
                table == Table::kGiveUp ? UpdateEnd::kGaveUp : UpdateEnd::kLeft)
          << where;
      EXPECT_EQ(env().console(), shown ? std::string(c.text) + "\n" : "")
          << where;
      EXPECT_EQ(edit_.settled, c.read_begun && table != Table::kGiveUp)
          << where;
      EXPECT_EQ(Read(kHostList), kOld) << where;
      EXPECT_EQ(Exists(kHostTemp), c.temp_kept) << where;
      if (c.temp_kept) {
        EXPECT_EQ(Read(kHostTemp), kNew) << where;
      }
    }
  }
}

TEST_F(ListUpdateTest, FailureAfterTheRenameEndsTheRunWithTheNewList) {
  for (Table table : {Table::kTexts, Table::kGiveUp}) {
    Reset();
    env().WriteHostFile(kHostList, kOld);
    env().FailOn(EnvOp::kSyncDirectory, "FILES");
    EXPECT_FALSE(Update(MessagesFor(table)).ok());
    EXPECT_EQ(end_, UpdateEnd::kReplaced);
    EXPECT_EQ(Read(kHostList), kNew);
    EXPECT_EQ(env().console(), "");
  }
}

TEST_F(ListUpdateTest, SettleFailureEndsTheRunAndLeavesTheList) {
  // Before the rename: the list and no copy stay. After a failed write: the
  // message is shown and the settle failure ends the run.
  env().WriteHostFile(kHostList, kOld);
  edit_.settle_result = Status::Error(kDosDiskWriteError, "log");
  EXPECT_FALSE(Update(MessagesFor(Table::kTexts)).ok());
  EXPECT_EQ(Read(kHostList), kOld);
  EXPECT_FALSE(Exists(kHostTemp));

  Reset();
  env().WriteHostFile(kHostList, kOld);
  edit_.settle_result = Status::Error(kDosDiskWriteError, "log");
  env().FailOn(EnvOp::kWrite, "$$$");
  EXPECT_FALSE(Update(MessagesFor(Table::kTexts)).ok());
  EXPECT_EQ(env().console(), "write\n");
}

TEST_F(ListUpdateTest, LineThatCannotBeEditedStopsQuietly) {
  for (Table table : {Table::kTexts, Table::kNone}) {
    Reset();
    env().WriteHostFile(kHostList, "a\r\n?\r\n");
    ASSERT_TRUE(Update(MessagesFor(table)).ok());
    EXPECT_EQ(end_, UpdateEnd::kLeft);
    EXPECT_EQ(edit_.settled, 1);
    EXPECT_EQ(env().console(), "");
    EXPECT_EQ(Read(kHostList), "a\r\n?\r\n");
    EXPECT_FALSE(Exists(kHostTemp));
  }
}

// Lists of random lines, edited many at once where the copy gathers runs of
// lines, against the same edit one line at a time: every line end, ordinary
// Ctrl-Z bytes and an end-of-file mark, lines across read pieces; a line
// that cannot be edited in the middle of a run stops the update quietly.
TEST_F(ListUpdateTest, LinesEditedManyAtOnceAsOneByOne) {
  uint32_t seed = 2718;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  const std::vector<std::string> pieces = {"a", "xa", "", "\x1a", "bb a"};
  const std::vector<std::string> ends = {"\r\n", "\n", "\r"};
  for (int round = 0; round < 8; ++round) {
    std::string list;
    while (list.size() < 200000) {
      std::string line;
      for (uint32_t k = next() % 4; k > 0; --k) {
        line += pieces[next() % pieces.size()];
      }
      if (next() % 50 == 0) line += std::string(next() % 3000, 'a');
      list += line + ends[next() % ends.size()];
    }
    if (round % 4 == 3) list += "\x1a\r\n";
    const bool refused = round % 2 == 1;
    if (refused) list.insert(list.size() / 2, "\r\n?\r\n");
    Reset();
    env().WriteHostFile(kHostList, list);
    ASSERT_TRUE(Update(MessagesFor(Table::kTexts)).ok()) << round;
    const std::string one_by_one = Read(kHostList);
    const UpdateEnd end_one_by_one = end_;
    Reset();
    env().set_gathered_writes(true);
    env().WriteHostFile(kHostList, list);
    RunSwapEdit runs;
    DirectReport report(*ctx_);
    ASSERT_TRUE(UpdateList(*ctx_, ListTarget{kList, {}},
                           MessagesFor(Table::kTexts), runs, report, &end_)
                    .ok())
        << round;
    EXPECT_EQ(end_, end_one_by_one) << round;
    EXPECT_EQ(end_, refused ? UpdateEnd::kLeft : UpdateEnd::kReplaced) << round;
    ASSERT_EQ(Read(kHostList), one_by_one) << round;
    EXPECT_EQ(runs.settled, 1) << round;
    EXPECT_GT(runs.in_runs, 1000) << round;
    EXPECT_EQ(env().console(), "") << round;
    EXPECT_FALSE(Exists(kHostTemp)) << round;
  }
}

TEST_F(ListUpdateTest, ListChangedWhileReadIsReadAgainAndSettledOnce) {
  env().WriteHostFile(kHostList, kOld);
  int changes = 0;
  env().set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSync && path.find("$$$") != std::string::npos &&
        changes++ == 0) {
      env().WriteHostFile(kHostList, std::string(kOld) + "new a\r\n");
    }
  });
  ASSERT_TRUE(Update(MessagesFor(Table::kTexts)).ok());
  EXPECT_EQ(Read(kHostList), std::string(kNew) + "new b\r\n");
  EXPECT_EQ(edit_.reads, 2);
  EXPECT_EQ(edit_.settled, 1);
  EXPECT_FALSE(Exists(kHostTemp));
}

TEST_F(ListUpdateTest, NewListEndsItsLinesAsTheListsFirstLineEnds) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const Case cases[] = {
      {"LF", "a1\nxa\n", "b1\nxb\n"},
      {"LF first, then CR LF and a lone CR", "a1\nxa\r\nya\rz",
       "b1\nxb\nyb\nz\n"},
      {"CR LF first, then LF", "a1\r\nxa\nya", "b1\r\nxb\r\nyb\r\n"},
      {"lone CR first", "a1\rxa\n", "b1\r\nxb\r\n"},
      {"an empty first line", "\na\r\n", "\nb\n"},
      {"no line end", "a", "b\r\n"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    Reset();
    env().WriteHostFile(kHostList, c.before);
    ASSERT_TRUE(Update(MessagesFor(Table::kTexts)).ok()) << c.name;
    EXPECT_EQ(end_, UpdateEnd::kReplaced) << c.name;
    EXPECT_EQ(Read(kHostList), c.after) << c.name;
  }
  // Each read learns the style anew: the board replaced a CR LF list by an
  // LF one while it was read.
  Reset();
  env().WriteHostFile(kHostList, kOld);
  int changes = 0;
  env().set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSync && path.find("$$$") != std::string::npos &&
        changes++ == 0) {
      env().WriteHostFile(kHostList, "a1\nxa\nnew a\n");
    }
  });
  ASSERT_TRUE(Update(MessagesFor(Table::kTexts)).ok());
  EXPECT_EQ(Read(kHostList), "b1\nxb\nnew b\n");
  EXPECT_EQ(edit_.reads, 2);
}

TEST_F(ListUpdateTest, ListThatKeepsChangingIsLeftWithTheRenameMessage) {
  for (Table table : {Table::kTexts, Table::kGiveUp}) {
    Reset();
    std::string board = kOld;
    env().WriteHostFile(kHostList, board);
    env().set_operation_hook([&](EnvOp op, const std::string& path) {
      if (op == EnvOp::kSync && path.find("$$$") != std::string::npos) {
        board += "x\r\n";
        env().WriteHostFile(kHostList, board);
      }
    });
    ASSERT_TRUE(Update(MessagesFor(table)).ok());
    EXPECT_EQ(edit_.reads, kMaxListReadTries);
    EXPECT_EQ(edit_.settled, 0);
    EXPECT_EQ(Read(kHostList), board);
    EXPECT_EQ(env().console(), table == Table::kTexts ? "rename\n" : "");
    EXPECT_EQ(end_,
              table == Table::kTexts ? UpdateEnd::kLeft : UpdateEnd::kGaveUp);
    EXPECT_FALSE(Exists(kHostTemp));
  }
}

// Another program (the board, asking a caller for a description) holds the
// list open: the list is not replaced under it. The update waits for it to
// close the list and, when it keeps it open, leaves the list as it is.
TEST_F(ListUpdateTest, ListHeldOpenByAnotherProgramIsNotReplacedUnderIt) {
  env().WriteHostFile(kHostList, kOld);
  const std::string host = dir_->path() + "/" + kHostList;
  // Where the host cannot tell who has a file open, nothing waits.
  const int probe = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  const bool leases = ::fcntl(probe, F_SETLEASE, F_WRLCK) == 0;
  (void)::fcntl(probe, F_SETLEASE, F_UNLCK);
  ::close(probe);
  if (!leases) GTEST_SKIP() << "the host cannot tell who has a file open";

  const int held = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_TRUE(Update(MessagesFor(Table::kTexts)).ok());
  ::close(held);
  EXPECT_EQ(end_, UpdateEnd::kLeft);
  EXPECT_EQ(Read(kHostList), kOld);
  EXPECT_EQ(edit_.settled, 0);
  EXPECT_EQ(env().console(), "rename\n");
  EXPECT_FALSE(Exists(kHostTemp));

  // Closed: the next update replaces it.
  Reset();
  env().WriteHostFile(kHostList, kOld);
  ASSERT_TRUE(Update(MessagesFor(Table::kTexts)).ok());
  EXPECT_EQ(end_, UpdateEnd::kReplaced);
  EXPECT_EQ(Read(kHostList), kNew);
}

TEST_F(ListUpdateTest, ShortageIsShownAndLoggedAtTheMargin) {
  ReplaceMessages m = MessagesFor(Table::kTexts);
  m.space = SpaceCheck::kShowShortage;
  m.space_texts.shortage = "%c|%f|%s|%S|%%|%";
  m.space_texts.verbose[0] = "v %f";
  m.space_texts.verbose[1] = "w %S";
  const int64_t size = 8;  // kOld
  for (int64_t free : {size + kSpaceMargin, size + kSpaceMargin - 1}) {
    Reset();
    ctx_->options.Verbose = true;
    ctx_->options.KeepActivityLog = true;
    ASSERT_TRUE(ctx_->log.Open(env_.get(), &ctx_->console).ok());
    env().clear_console();
    env().WriteHostFile(kHostList, kOld);
    env().set_free_bytes(free);
    ASSERT_TRUE(Update(m).ok());
    ASSERT_TRUE(ctx_->log.Close().ok());
    const std::string log = Read("TALY.LOG");
    if (free == size + kSpaceMargin) {
      EXPECT_EQ(env().console(),
                "v         108\n"
                "w           8\n");
      EXPECT_EQ(Read(kHostList), kNew);
      continue;
    }
    EXPECT_EQ(env().console(),
              " Not enough disk space to update: C:\\L\\FILES.BBS\n"
              "C|        107|      8|          8|%%|%\n"
              "\n");
    EXPECT_TRUE(log.ends_with(
        "Not enough disk space to update: C:\\L\\FILES.BBS\r\n"
        "Space left on drive C:         107 bytes.Files.bbs size:       8 "
        "bytes.\r\n"))
        << log;
    EXPECT_EQ(Read(kHostList), kOld);
    EXPECT_FALSE(Exists(kHostTemp));
    EXPECT_EQ(edit_.reads, 0);
  }
}

TEST_F(ListUpdateTest, AmpleSpaceCheckGivesUpBeforeAndAfterTheCopy) {
  ReplaceMessages m = MessagesFor(Table::kGiveUp);
  m.space = SpaceCheck::kAmple;
  struct Case {
    std::string list;
    int64_t free;
    UpdateEnd end;
  };
  const int64_t room = kSpaceMargin + kSpaceSlack;
  const std::vector<Case> cases = {
      {"aaaa\r\n", 6 + room, UpdateEnd::kReplaced},
      {"aaaa\r\n", 6 + room - 1, UpdateEnd::kGaveUp},
      // Six bytes as read, eight as written (a last line without an end).
      {"aaaaaa", 8 + room - 1, UpdateEnd::kGaveUp},
      {"aaaaaa", 8 + room, UpdateEnd::kReplaced},
  };
  for (const Case& c : cases) {
    Reset();
    env().WriteHostFile(kHostList, c.list);
    env().set_free_bytes(c.free);
    ASSERT_TRUE(Update(m).ok());
    EXPECT_EQ(end_, c.end) << c.list << " " << c.free;
    EXPECT_FALSE(Exists(kHostTemp));
    EXPECT_EQ(env().console(), "");
  }
}

TEST_F(ListUpdateTest, ProgressIsWrittenOnItsRowOnceTheCopyIsMade) {
  env().set_terminal(true);
  ctx_ = std::make_unique<RunContext>(env_.get());
  ReplaceMessages m = MessagesFor(Table::kTexts);
  m.progress = "Working";
  env().WriteHostFile(kHostList, kOld);
  ASSERT_TRUE(Update(m).ok());
  EXPECT_EQ(env().console(), "\rWorking\x1b[K");
}

TEST_F(ListUpdateTest, PermissionsAreKeptAndLinksAtTheOtherNamesAreReplaced) {
  struct Case {
    const char* planted;  // a link to a file outside at this name
    mode_t mode;
  };
  for (const auto& [planted, mode] :
       {Case{"", 0600}, Case{kHostTemp, 0640}, Case{kHostBackup, 0664}}) {
    Reset();
    env().WriteHostFile(kHostList, kOld);
    ASSERT_EQ(::chmod(env().HostPath(kHostList).c_str(), mode), 0);
    env().WriteHostFile("outside/secret", "do not touch\r\n");
    if (*planted != '\0') {
      std::filesystem::create_symlink(env().HostPath("outside/secret"),
                                      env().HostPath(planted));
    }
    ASSERT_TRUE(Update(MessagesFor(Table::kTexts), /*backup=*/true).ok());
    EXPECT_EQ(Read("outside/secret"), "do not touch\r\n") << planted;
    EXPECT_EQ(Read(kHostList), kNew) << planted;
    EXPECT_EQ(Read(kHostBackup), kOld) << planted;
    EXPECT_FALSE(std::filesystem::is_symlink(env().HostPath(kHostBackup)));
    EXPECT_FALSE(Exists(kHostTemp)) << planted;
    struct stat st;
    ASSERT_EQ(::stat(env().HostPath(kHostList).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode) << planted;
  }
}

}  // namespace
}  // namespace taly
