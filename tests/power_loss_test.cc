// Power cuts at every point of a maintenance run, of a counter update and of
// a whole scan of the board's log. After each counted operation in turn the
// power goes off; every disk state the cut can leave (unsynced data lost,
// unsynced directory changes kept or lost) is written out and checked: every
// list is present and whole, holding exactly a content that a complete run
// would have given it at some step; and a run afterwards completes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "app/run.h"
#include "counting/raise_counter.h"
#include "run/run_context.h"
#include "support/area_dat_writer.h"
#include "support/power_loss_env.h"
#include "support/test_env.h"

namespace taly {
namespace {

const char kGamesList[] = "c/FILES/GAMES/FILES.BBS";
const char kGamesBackup[] = "c/FILES/GAMES/FILES.OLD";
const char kGamesTemp[] = "c/FILES/GAMES/FILES.$$$";
const char kUtilList[] = "d/LISTS/UTIL.LST";
const char kUtilBackup[] = "d/LISTS/UTIL.OLD";
const char kUtilTemp[] = "d/LISTS/UTIL.$$$";
const char kTextList[] = "c/FILES/TEXT/FILES.BBS";
const char kTextBackup[] = "c/FILES/TEXT/FILES.OLD";
const char kTextTemp[] = "c/FILES/TEXT/FILES.$$$";

const char kEarlierBackup[] = "earlier backup\r\n";

// A board of three areas: GAMES and TEXT with FILES.BBS in their download
// directories, UTIL with a list file of its own on drive D:.
void WriteAreaDat(TestEnv& env) {
  env.WriteHostFile(
      "AREA.DAT",
      MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"},
                   {"2", "C:\\FILES\\UTIL\\", "D:\\LISTS\\UTIL.LST", "Util"},
                   {"3", "C:\\FILES\\TEXT\\", "", "Text"}}));
}

std::string Field(int count) {
  std::string digits = std::to_string(count);
  return "(" + std::string(4 - digits.size(), ' ') + digits + ")";
}

// The download counts of the board's files.
struct Counts {
  int tetris, pacman, pkzip, arj, faq, readme;
  bool operator==(const Counts&) const = default;
};

std::string GamesList(const Counts& c) {
  return "TETRIS.ZIP " + Field(c.tetris) + " Falling blocks\r\n" +
         "---------------------------\r\n" + "PACMAN.ZIP " + Field(c.pacman) +
         " Eat the dots\r\n" + " continued description\r\n";
}
std::string UtilList(const Counts& c) {
  return "PKZIP.EXE " + Field(c.pkzip) + " Packer\r\n" + "ARJ.EXE " +
         Field(c.arj) + " Another packer\r\n";
}
std::string TextList(const Counts& c) {
  return "README.TXT " + Field(c.readme) + " Read me\r\n" + "FAQ.TXT " +
         Field(c.faq) + " Questions\r\n" + "\r\n";
}

struct Snapshot {
  std::string games, util, text;
  bool operator==(const Snapshot&) const = default;
};

void PrintTo(const Snapshot& s, std::ostream* os) {
  *os << "\n" << s.games << s.util << s.text;
}

Snapshot Lists(TestEnv& env) {
  return {env.ReadHostFile(kGamesList), env.ReadHostFile(kUtilList),
          env.ReadHostFile(kTextList)};
}

Snapshot ListsWith(const Counts& c) {
  return {GamesList(c), UtilList(c), TextList(c)};
}

LocalTime RunTime() {
  LocalTime now;
  now.year = 2026;
  now.month = 12;
  now.day = 15;
  now.hour = 4;
  now.minute = 42;
  now.second = 13;
  return now;
}

// A fresh directory for one try, removed at the end. In memory where the
// host offers it (/dev/shm): the power cut is modelled, so the thousands of
// real flushes to disk that the tries make would only cost time.
class ScratchDir {
 public:
  ScratchDir() {
    std::error_code ec;
    std::string base = std::filesystem::is_directory("/dev/shm", ec)
                           ? "/dev/shm"
                           : std::filesystem::temp_directory_path().string();
    std::string pattern = base + "/taly-power-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// One directory for one try: the board, a TestEnv over it, and the env that
// models the power cut on top.
class Trial {
 public:
  explicit Trial(const std::function<void(TestEnv&)>& write_board) {
    env_.set_free_bytes(100000000);
    env_.set_now(RunTime());
    write_board(env_);
    power_ = std::make_unique<PowerLossEnv>(&env_, dir_.path());
  }
  TestEnv& env() { return env_; }
  PowerLossEnv& power() { return *power_; }

  // A fresh env over the disk as the cut left it, for the run afterwards.
  std::unique_ptr<TestEnv> EnvAfterTheCut() {
    auto env = std::make_unique<TestEnv>(dir_.path());
    env->set_free_bytes(100000000);
    env->set_now(RunTime());
    return env;
  }

 private:
  ScratchDir dir_;
  TestEnv env_{dir_.path()};
  std::unique_ptr<PowerLossEnv> power_;
};

// Where the power went off.
struct Cut {
  int64_t after;  // the counted operations that took effect
  int64_t total;  // those of the run without a cut
  std::string where;
  bool run_complete() const { return after >= total; }
};

// What one kind of run does and what a cut may leave of it.
struct Workload {
  std::function<void(TestEnv&)> write_board;
  std::function<void(Env*)> run;
  // Checks the disk as the cut left it; gives a note of what it found for
  // the check after the rerun.
  std::function<int(TestEnv&, const Cut&)> check_after_cut;
  // Runs again on the recovered disk and checks the result.
  std::function<void(TestEnv&, int found, const Cut&)> rerun_and_check;
};

struct Figures {
  int64_t cut_points = 0;
  int64_t outcomes = 0;
};

// Cuts the power after each counted operation of the workload in turn and
// checks every outcome of every cut.
Figures CutAtEveryPoint(const Workload& w) {
  Figures figures;
  int64_t total = 0;
  {
    Trial trial(w.write_board);
    w.run(&trial.power());
    total = trial.power().operation_count();
  }
  EXPECT_GT(total, 8);
  for (int64_t n = 0; n <= total; ++n) {
    ++figures.cut_points;
    int64_t outcomes = 1;
    for (int64_t o = 0; o < outcomes; ++o) {
      Trial trial(w.write_board);
      trial.power().CutPowerAfter(n);
      w.run(&trial.power());
      outcomes = trial.power().OutcomeCount();
      const std::string where = "cut after operation " + std::to_string(n) +
                                " of " + std::to_string(total) + " (" +
                                trial.power().OperationName(n) + "), " +
                                trial.power().DescribeOutcome(o);
      trial.power().MaterialiseOutcome(o);
      ++figures.outcomes;
      std::unique_ptr<TestEnv> after = trial.EnvAfterTheCut();
      const Cut cut{n, total, where};
      const int found = w.check_after_cut(*after, cut);
      if (::testing::Test::HasFatalFailure()) return figures;
      w.rerun_and_check(*after, found, cut);
      if (::testing::Test::HasFailure()) return figures;
    }
  }
  return figures;
}

void Report(const char* what, const Figures& f) {
  std::printf("[ figures  ] %s: %lld cut points, %lld disk states checked\n",
              what, static_cast<long long>(f.cut_points),
              static_cast<long long>(f.outcomes));
}

// ---------------------------------------------------------------------------
// The model itself: what survives a cut of a few plain sequences.

constexpr char kAbsent[] = "<absent>";

struct ModelCase {
  const char* name;
  // Operations on the list C:\L\LIST.TXT (holding "old") and its directory.
  std::function<void(Env*)> operations;
  int64_t cut_after;               // -1: the power stays on to the end
  std::set<std::string> outcomes;  // the list's content in each outcome
};

// Writes "new" to the temporary name and puts it over the list, with the
// steps asked for.
void Replace(Env* env, bool sync_data, bool sync_directory) {
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(env->NewWritableFile("C:\\L\\LIST.$$$", &file).ok());
  ASSERT_TRUE(file->Append("new").ok());
  if (sync_data) {
    ASSERT_TRUE(file->Sync().ok());
  }
  ASSERT_TRUE(file->Close().ok());
  ASSERT_TRUE(env->RenameFile("C:\\L\\LIST.$$$", "C:\\L\\LIST.TXT").ok());
  if (sync_directory) {
    ASSERT_TRUE(env->SyncDirectoryOf("C:\\L\\LIST.TXT").ok());
  }
}

TEST(PowerLossEnvTest, KeepsOnlyWhatWasFlushed) {
  const std::vector<ModelCase> cases = {
      {"replaced the careful way",
       [](Env* e) { Replace(e, true, true); },
       -1,
       {"new"}},
      {"rename without the directory flush may or may not survive",
       [](Env* e) { Replace(e, true, false); },
       -1,
       {"old", "new"}},
      {"rename of data never flushed: an empty list",
       [](Env* e) { Replace(e, false, true); },
       -1,
       {""}},
      {"cut after the flush: every later operation fails",
       [](Env* e) {
         std::unique_ptr<WritableFile> file;
         ASSERT_TRUE(e->NewWritableFile("C:\\L\\LIST.$$$", &file).ok());
         ASSERT_TRUE(file->Append("new").ok());
         ASSERT_TRUE(file->Sync().ok());
         Status s = file->Close();
         EXPECT_EQ(s.dos_error(), 152) << s.message();
         EXPECT_FALSE(e->RenameFile("C:\\L\\LIST.$$$", "C:\\L\\LIST.TXT").ok());
       },
       3,
       {"old"}},
      {"appended and not flushed: lost",
       [](Env* e) {
         std::unique_ptr<WritableFile> file;
         ASSERT_TRUE(e->NewAppendableFile("C:\\L\\LIST.TXT", &file).ok());
         ASSERT_TRUE(file->Append(" more").ok());
         ASSERT_TRUE(file->Close().ok());
       },
       -1,
       {"old"}},
      {"appended and flushed: kept",
       [](Env* e) {
         std::unique_ptr<WritableFile> file;
         ASSERT_TRUE(e->NewAppendableFile("C:\\L\\LIST.TXT", &file).ok());
         ASSERT_TRUE(file->Append(" more").ok());
         ASSERT_TRUE(file->Sync().ok());
         ASSERT_TRUE(file->Close().ok());
       },
       -1,
       {"old more"}},
      {"removed without the directory flush",
       [](Env* e) { ASSERT_TRUE(e->RemoveFile("C:\\L\\LIST.TXT").ok()); },
       -1,
       {"old", kAbsent}},
      {"a link keeps the content under both names",
       [](Env* e) {
         ASSERT_TRUE(e->LinkFile("C:\\L\\LIST.TXT", "C:\\L\\LIST.OLD").ok());
         ASSERT_TRUE(e->RemoveFile("C:\\L\\LIST.TXT").ok());
       },
       -1,
       {"old", kAbsent}},
  };
  for (const ModelCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> seen;
    int64_t outcomes = 1;
    for (int64_t o = 0; o < outcomes; ++o) {
      ScratchDir dir;
      TestEnv env(dir.path());
      env.WriteHostFile("c/L/LIST.TXT", "old");
      PowerLossEnv power(&env, dir.path());
      power.CutPowerAfter(c.cut_after);
      c.operations(&power);
      EXPECT_EQ(power.power_is_off(), c.cut_after >= 0);
      outcomes = power.OutcomeCount();
      power.MaterialiseOutcome(o);
      seen.insert(env.HostFileExists("c/L/LIST.TXT")
                      ? env.ReadHostFile("c/L/LIST.TXT")
                      : kAbsent);
      if (std::string(c.name).starts_with("a link")) {
        // The backup name holds the content whenever the list's name lost it
        // and the link was kept.
        if (!env.HostFileExists("c/L/LIST.TXT")) {
          EXPECT_EQ(env.ReadHostFile("c/L/LIST.OLD"), "old");
        }
      }
    }
    EXPECT_EQ(seen, c.outcomes);
  }
}

// ---------------------------------------------------------------------------
// Maintenance: /i over the three lists, with and without /o.

// After the run: TETRIS, ARJ and FAQ got a fresh counter before their
// second word.
const Counts kMaintained = {0, 12, 9, 0, 0, 1};

Snapshot ListsAfterMaintenance() { return ListsWith(kMaintained); }

// Before: the same lists without those two counters.
Snapshot ListsBeforeMaintenance() {
  Snapshot s = ListsAfterMaintenance();
  s.games.erase(s.games.find("(   0) "), 7);
  s.util.erase(s.util.find("(   0) "), 7);
  s.text.erase(s.text.find("(   0) "), 7);
  return s;
}

struct ListNames {
  const char* list;
  const char* backup;
  const char* temp;
  std::string Snapshot::*content;
  bool has_earlier_backup;
};

const std::vector<ListNames> kListNames = {
    {kGamesList, kGamesBackup, kGamesTemp, &Snapshot::games, true},
    {kUtilList, kUtilBackup, kUtilTemp, &Snapshot::util, false},
    {kTextList, kTextBackup, kTextTemp, &Snapshot::text, false},
};

std::vector<std::string> MaintenanceArgs(bool no_backup) {
  std::vector<std::string> args = {"/i", "/f"};
  if (no_backup) args.push_back("/o");
  return args;
}

Workload Maintenance(bool no_backup) {
  const std::vector<std::string> args = MaintenanceArgs(no_backup);
  Workload w;
  w.write_board = [](TestEnv& env) {
    WriteAreaDat(env);
    const Snapshot before = ListsBeforeMaintenance();
    env.WriteHostFile(kGamesList, before.games);
    env.WriteHostFile(kUtilList, before.util);
    env.WriteHostFile(kTextList, before.text);
    env.WriteHostFile(kGamesBackup, kEarlierBackup);
  };
  w.run = [args](Env* env) { (void)RunTaly(env, args); };
  w.check_after_cut = [no_backup](TestEnv& env, const Cut& cut) {
    const Snapshot before = ListsBeforeMaintenance();
    const Snapshot after = ListsAfterMaintenance();
    for (const ListNames& l : kListNames) {
      SCOPED_TRACE(std::string(l.list) + ", " + cut.where);
      EXPECT_TRUE(env.HostFileExists(l.list));
      const std::string list = env.ReadHostFile(l.list);
      const bool is_new = list == after.*l.content;
      EXPECT_TRUE(list == before.*l.content || is_new) << list;
      if (!env.HostFileExists(l.backup)) {
        // Only /o, or a cut before the backup was made, leaves none.
        EXPECT_TRUE(no_backup || !is_new);
        continue;
      }
      const std::string backup = env.ReadHostFile(l.backup);
      const bool earlier = l.has_earlier_backup && backup == kEarlierBackup;
      EXPECT_TRUE(earlier || backup == before.*l.content) << backup;
      if (is_new && !no_backup) {
        EXPECT_EQ(backup, before.*l.content);
      }
      if (no_backup) {
        EXPECT_TRUE(earlier);
      }
    }
    return 0;
  };
  w.rerun_and_check = [args, no_backup](TestEnv& env, int, const Cut& cut) {
    SCOPED_TRACE(cut.where);
    const Snapshot found = Lists(env);
    EXPECT_EQ(RunTaly(&env, args), 0);
    EXPECT_EQ(env.errors(), "");
    EXPECT_EQ(Lists(env), ListsAfterMaintenance());
    for (const ListNames& l : kListNames) {
      EXPECT_FALSE(env.HostFileExists(l.temp)) << l.temp;
      if (no_backup) {
        EXPECT_FALSE(env.HostFileExists(l.backup)) << l.backup;
      } else {
        // The backup holds what the rerun found under the list's name.
        EXPECT_EQ(env.ReadHostFile(l.backup), found.*l.content) << l.backup;
      }
    }
  };
  return w;
}

TEST(PowerLossTest, MaintenanceRunLeavesEveryListWholeAtEveryCut) {
  for (bool no_backup : {false, true}) {
    SCOPED_TRACE(no_backup ? "/i /f /o" : "/i /f");
    // The run without a cut gives the new lists.
    {
      Trial trial(Maintenance(no_backup).write_board);
      ASSERT_EQ(RunTaly(&trial.power(), MaintenanceArgs(no_backup)), 0);
      ASSERT_EQ(Lists(trial.env()), ListsAfterMaintenance());
    }
    const Figures f = CutAtEveryPoint(Maintenance(no_backup));
    Report(no_backup ? "maintenance /i /f /o" : "maintenance /i /f", f);
  }
}

// ---------------------------------------------------------------------------
// One counter update, called directly.

const Counts kBeforeUpdate = {3, 12, 9, 99, 0, 1};

Workload CounterUpdate() {
  Workload w;
  w.write_board = [](TestEnv& env) {
    WriteAreaDat(env);
    env.WriteHostFile(kGamesList, GamesList(kBeforeUpdate));
  };
  w.run = [](Env* env) {
    RunContext ctx(env);
    (void)RaiseCounter(ctx, " Ann Smith", "15 Dec 04:01:17",
                       "C:\\FILES\\GAMES\\", "TETRIS.ZIP", true);
  };
  w.check_after_cut = [](TestEnv& env, const Cut& cut) {
    SCOPED_TRACE(cut.where);
    const std::string list = env.ReadHostFile(kGamesList);
    Counts raised = kBeforeUpdate;
    ++raised.tetris;
    if (list == GamesList(kBeforeUpdate)) return 0;
    EXPECT_EQ(list, GamesList(raised));
    EXPECT_FALSE(env.HostFileExists(kGamesBackup));
    return 1;
  };
  w.rerun_and_check = [](TestEnv& env, int found, const Cut& cut) {
    SCOPED_TRACE(cut.where);
    RunContext ctx(&env);
    ASSERT_TRUE(RaiseCounter(ctx, " Ann Smith", "15 Dec 04:01:17",
                             "C:\\FILES\\GAMES\\", "TETRIS.ZIP", true)
                    .ok());
    Counts raised = kBeforeUpdate;
    raised.tetris += found + 1;
    EXPECT_EQ(env.ReadHostFile(kGamesList), GamesList(raised));
    EXPECT_FALSE(env.HostFileExists(kGamesTemp));
    EXPECT_EQ(env.console(),
              " Updating: ..... TETRIS.ZIP " + Field(raised.tetris) + "\n");
  };
  return w;
}

TEST(PowerLossTest, CounterUpdateLeavesTheListWholeAtEveryCut) {
  const Figures f = CutAtEveryPoint(CounterUpdate());
  Report("counter update", f);
}

// ---------------------------------------------------------------------------
// A whole scan of the board's log with /u /f: five downloads in three lists.

const char kMaxLog[] =
    "+ 14 Dec 22:20:00 TALY Begin Vers. 1.037\r\n"
    "\r\n"
    "+ 15 Dec 03:58:40 MAX  Bob Jones calling (2400 baud)\r\n"
    "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n"
    "= 15 Dec 04:03:55 MAX  DL-Z C:\\FILES\\UTIL\\PKZIP.EXE\r\n"
    "= 15 Dec 04:06:03 MAX  DL-Z C:\\FILES\\TEXT\\README.TXT\r\n"
    "= 15 Dec 04:08:41 MAX  DL-Z C:\\FILES\\TEXT\\FAQ.TXT\r\n"
    "= 15 Dec 04:11:00 MAX  DL-Z c:\\files\\games\\tetris.zip\r\n"
    "+ 15 Dec 04:12:00 MAX  End, v2.01 (task=1)\r\n";
const char kMarker[] = "+ 15 Dec 04:42:13 TALY Begin Vers. 1.037\r\n";

const Counts kBeforeScan = {3, 12, 9, 99, 0, 1};
// The downloads of kMaxLog, in log order.
const std::vector<int Counts::*> kDownloaded = {&Counts::tetris, &Counts::pkzip,
                                                &Counts::readme, &Counts::faq,
                                                &Counts::tetris};

// The counts after every download of kMaxLog.
Counts CountsAfterTheScan() {
  Counts c = kBeforeScan;
  for (int Counts::*file : kDownloaded) ++(c.*file);
  return c;
}

// The contents a list passes through while the scan counts its downloads in
// log order, whether one by one or several in one update: each is the list
// after some first part of its downloads. Gives the number of downloads
// counted in the content found, or -1 when it is none of them.
int DownloadsIn(const std::string& found, std::string (*list)(const Counts&),
                const std::vector<int Counts::*>& files_of_list) {
  Counts c = kBeforeScan;
  if (found == list(c)) return 0;
  int counted = 0;
  for (int Counts::*file : kDownloaded) {
    bool of_list = false;
    for (int Counts::*f : files_of_list) of_list = of_list || f == file;
    if (!of_list) continue;
    ++(c.*file);
    ++counted;
    if (found == list(c)) return counted;
  }
  return -1;
}

// What a cut left of the scan: the downloads counted in each list, and
// whether the marker reached MAX.LOG.
struct ScanFound {
  Snapshot lists;
  int games = 0, util = 0, text = 0;
  bool marked = false;
};

// Downloads the run after a cut counted a second time.
struct DoubleCounts {
  int64_t doubled = 0;                     // over every cut and outcome
  int64_t doubled_after_complete_run = 0;  // cuts after the run's last step
};

Workload BbsLogScan(DoubleCounts* figures) {
  auto found = std::make_shared<ScanFound>();
  Workload w;
  w.write_board = [](TestEnv& env) {
    WriteAreaDat(env);
    env.WriteHostFile(kGamesList, GamesList(kBeforeScan));
    env.WriteHostFile(kUtilList, UtilList(kBeforeScan));
    env.WriteHostFile(kTextList, TextList(kBeforeScan));
    env.WriteHostFile("MAX.LOG", kMaxLog);
  };
  w.run = [](Env* env) { (void)RunTaly(env, {"/u", "/f"}); };
  w.check_after_cut = [found](TestEnv& env, const Cut& cut) {
    SCOPED_TRACE(cut.where);
    ScanFound& f = *found;
    f.lists = Lists(env);
    f.games = DownloadsIn(f.lists.games, GamesList, {&Counts::tetris});
    f.util = DownloadsIn(f.lists.util, UtilList, {&Counts::pkzip});
    f.text =
        DownloadsIn(f.lists.text, TextList, {&Counts::readme, &Counts::faq});
    EXPECT_GE(f.games, 0) << f.lists.games;
    EXPECT_GE(f.util, 0) << f.lists.util;
    EXPECT_GE(f.text, 0) << f.lists.text;
    const std::string log = env.ReadHostFile("MAX.LOG");
    f.marked = log == std::string(kMaxLog) + kMarker ||
               log == std::string(kMaxLog) + kMarker + "\r\n";
    EXPECT_TRUE(log == kMaxLog || f.marked) << log;
    // A marker on the disk comes after every update of the scan.
    if (f.marked) {
      EXPECT_EQ(f.lists, ListsWith(CountsAfterTheScan()));
    }
    return 0;
  };
  w.rerun_and_check = [found, figures](TestEnv& env, int, const Cut& cut) {
    SCOPED_TRACE(cut.where);
    const ScanFound& f = *found;
    EXPECT_EQ(RunTaly(&env, {"/u", "/f"}), 0);
    EXPECT_EQ(env.errors(), "");
    // The rerun finishes what the cut left undone: every download counted
    // once, whether the marker reached the log or not.
    const Snapshot expected = ListsWith(CountsAfterTheScan());
    const Snapshot lists = Lists(env);
    if (lists != expected) {
      const int wrong =
          std::abs(DownloadsIn(lists.games, GamesList, {&Counts::tetris}) - 2) +
          std::abs(DownloadsIn(lists.util, UtilList, {&Counts::pkzip}) - 1) +
          std::abs(DownloadsIn(lists.text, TextList,
                               {&Counts::readme, &Counts::faq}) -
                   2);
      figures->doubled += std::max(wrong, 1);
      if (cut.run_complete()) figures->doubled_after_complete_run += wrong;
    }
    EXPECT_EQ(lists, expected) << "found " << f.games << " " << f.util << " "
                               << f.text << (f.marked ? " marked" : "");
    EXPECT_FALSE(env.HostFileExists("TALY.JNL"));
    EXPECT_FALSE(env.HostFileExists(kGamesTemp));
    EXPECT_FALSE(env.HostFileExists(kUtilTemp));
    EXPECT_FALSE(env.HostFileExists(kTextTemp));
    const std::string log = env.ReadHostFile("MAX.LOG");
    EXPECT_TRUE(log.ends_with(std::string(kMarker) + "\r\n")) << log;
  };
  return w;
}

TEST(PowerLossTest, LogScanLeavesEveryListWholeAtEveryCut) {
  DoubleCounts doubled;
  const Figures f = CutAtEveryPoint(BbsLogScan(&doubled));
  Report("scan of the board's log /u /f", f);
  // Once the run has made its last step, the marker is on the disk with the
  // counts: the run after a cut counts nothing again.
  EXPECT_EQ(doubled.doubled_after_complete_run, 0);
  // A cut anywhere in the run leaves the journal of the batch or the
  // recorded counts: the run after it counts every download once.
  EXPECT_EQ(doubled.doubled, 0);
  std::printf(
      "[ figures  ] downloads counted twice or lost by the run after a cut "
      "during the run: %lld over all disk states\n",
      static_cast<long long>(doubled.doubled));
}

}  // namespace
}  // namespace taly
