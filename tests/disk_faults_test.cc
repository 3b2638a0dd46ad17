// Disk faults in whole runs, through the test platform: the disk fills up
// while the temporary file is written, the list's directory is read-only, a
// list cannot be opened or fails to read midway, the backup cannot be made,
// the scanned log or TALY.LOG cannot be appended to. Each run shows its
// message, leaves every list whole, and goes on or ends as the design says.
// (RewriteFileList and RaiseCounter are failed operation by operation in
// their own tests; here the concern is what the run as a whole does.)
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/run.h"
#include "support/area_dat_writer.h"
#include "support/expected_texts.h"
#include "support/piece_env.h"
#include "support/test_env.h"

namespace taly {
namespace {

const char kLogHeader[] =
    "TALY Vers. 1.037 Log  Created 15 Dec 04:42:13\r\n"
    "=============================================\r\n";

const char kGamesList[] = "c/FILES/GAMES/FILES.BBS";
const char kGamesTemp[] = "c/FILES/GAMES/FILES.$$$";
const char kGamesBackup[] = "c/FILES/GAMES/FILES.OLD";
const char kTextList[] = "c/FILES/TEXT/FILES.BBS";
const char kTextTemp[] = "c/FILES/TEXT/FILES.$$$";

const char kGamesBefore[] =
    "TETRIS.ZIP (   3) Falling blocks\r\nPACMAN.ZIP Eat the dots\r\n";
const char kTextBefore[] = "README.TXT (   1) Read me\r\nFAQ.TXT Questions\r\n";
// After /i.
const char kGamesAdded[] =
    "TETRIS.ZIP (   3) Falling blocks\r\nPACMAN.ZIP (   0) Eat the dots\r\n";
const char kTextAdded[] =
    "README.TXT (   1) Read me\r\nFAQ.TXT (   0) Questions\r\n";
// After /u: TETRIS and README downloaded once each.
const char kGamesCounted[] =
    "TETRIS.ZIP (   4) Falling blocks\r\nPACMAN.ZIP Eat the dots\r\n";
const char kTextCounted[] =
    "README.TXT (   2) Read me\r\nFAQ.TXT Questions\r\n";
const char kEarlierBackup[] = "earlier backup\r\n";

const char kMaxLog[] =
    "+ 15 Dec 03:58:40 MAX  Bob Jones calling (2400 baud)\r\n"
    "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n"
    "= 15 Dec 04:06:03 MAX  DL-Z C:\\FILES\\TEXT\\README.TXT\r\n";
const char kMaxLogMarker[] = "+ 15 Dec 04:42:13 TALY Begin Vers. 1.037\r\n";

const char kBinkleyLog[] =
    "+ 15 Dec 01:02:40 BINK File Request from 1:234/5\r\n"
    "+ 15 Dec 01:02:58 BINK Sent-ZAP: C:\\FILES\\TEXT\\README.TXT\r\n";

// The console of the maintenance run /i up to its first list.
const std::string kMaintenanceStart = std::string(kBanner) +
                                      "\n\n"
                                      "Adding counters to new file "
                                      "description\n";
const char kGamesProgress[] = "Processing c:\\files\\games\\files.bbs";
const char kTextProgress[] = "Processing c:\\files\\text\\files.bbs";
const char kUpdatingTetris[] = " Updating: ..... TETRIS.ZIP (   4)\n";
const char kUpdatingReadme[] = " Updating: ..... README.TXT (   2)\n";

// A board of two areas in a temporary directory, run in this process.
class DiskFaultsTest : public ::testing::Test {
 public:
  // `piece`: the lists and logs are read this many bytes at a time.
  void MakeBoard(size_t piece = 4096) {
    env_ = std::make_unique<PieceEnv>(dir_.path(), piece);
    // Each case is a board of its own: nothing counted from an earlier one.
    std::filesystem::remove(env_->HostPath("TALY.STA"));
    std::filesystem::remove(env_->HostPath("TALY.JNL"));
    LocalTime now;
    now.year = 2026;
    now.month = 12;
    now.day = 15;
    now.hour = 4;
    now.minute = 42;
    now.second = 13;
    env_->set_now(now);
    env_->set_free_bytes(1000000);
    env_->WriteHostFile("AREA.DAT",
                        MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"},
                                     {"2", "C:\\FILES\\TEXT\\", "", "Text"}}));
    env_->WriteHostFile(kGamesList, kGamesBefore);
    env_->WriteHostFile(kGamesBackup, kEarlierBackup);
    env_->WriteHostFile(kTextList, kTextBefore);
    env_->WriteHostFile("MAX.LOG", kMaxLog);
    env_->WriteHostFile("c/BINK/BINKLEY.LOG", kBinkleyLog);
  }

  int Run(const std::vector<std::string>& args) {
    return RunTaly(env_.get(), args);
  }
  PieceEnv& env() { return *env_; }
  std::string Read(const std::string& relative) {
    return env_->ReadHostFile(relative);
  }
  bool Exists(const std::string& relative) {
    return env_->HostFileExists(relative);
  }

  TempDir dir_;
  std::unique_ptr<PieceEnv> env_;
};

// More tries of any one operation than a run makes.
constexpr int kTries = 100;

struct FaultCase {
  const char* name;
  std::vector<std::string> args;
  EnvOp op;
  const char* path_part;
  int dos_error;
  int exit_status;
  std::string console;  // after the banner and everything up to the fault
  bool error_line;      // one line on standard error names the file
  std::string games, games_temp, text;  // "" for the temporary: none
  std::string max_log;
  bool earlier_backup_kept = true;  // else there is no backup at all
};

std::vector<FaultCase> FaultCases() {
  const std::string marked = std::string(kMaxLog) + kMaxLogMarker + "\r\n";
  const std::string maintenance_end = "\n 2 Files processed. \n";
  return {
      // The disk fills up: writing or flushing the temporary file fails
      // with "Disk write error". A maintenance run ends at once; the list
      // stays, the partial copy goes.
      {"disk full while writing the temporary file of a rewrite",
       {"/i"},
       EnvOp::kWrite,
       "GAMES\\FILES.$$$",
       101,
       1,
       kMaintenanceStart + kGamesProgress,
       true,
       kGamesBefore,
       "",
       kTextBefore,
       kMaxLog},
      {"disk full when the temporary file of a rewrite is flushed",
       {"/i"},
       EnvOp::kSync,
       "GAMES\\FILES.$$$",
       101,
       1,
       kMaintenanceStart + kGamesProgress,
       true,
       kGamesBefore,
       "",
       kTextBefore,
       kMaxLog},
      // A counter update says so and the scan goes on with the next
      // download.
      {"disk full while writing the temporary file of a counter update",
       {"/u"},
       EnvOp::kWrite,
       "GAMES\\FILES.$$$",
       101,
       3,  // the download is left for a later run
       std::string(kBanner) + " Using MAX.LOG\n" + kUpdatingTetris +
           " Cant write to Temporary file\n" + kUpdatingReadme +
           " Done processing.\n",
       false,
       kGamesBefore,
       "",
       kTextCounted,
       marked},
      {"disk full when the temporary file of a counter update is flushed",
       {"/u"},
       EnvOp::kSync,
       "GAMES\\FILES.$$$",
       101,
       3,  // the download is left for a later run
       std::string(kBanner) + " Using MAX.LOG\n" + kUpdatingTetris +
           " Cant write to Temporary file\n" + kUpdatingReadme +
           " Done processing.\n",
       false,
       kGamesBefore,
       "",
       kTextCounted,
       marked},
      // The list's directory is read-only: the temporary file cannot be
      // created; the pass goes on with the next list.
      {"read-only directory in a maintenance run",
       {"/i"},
       EnvOp::kCreate,
       "GAMES\\FILES.$$$",
       5,
       3,
       kMaintenanceStart +
           "\nCant open temporary file ($$$)c:\\files\\games\\files.bbs\n" +
           kTextProgress + maintenance_end + " Done processing.\n",
       false,
       kGamesBefore,
       "",
       kTextAdded,
       kMaxLog},
      {"read-only directory in a counter update",
       {"/u"},
       EnvOp::kCreate,
       "GAMES\\FILES.$$$",
       5,
       3,  // the download is left for a later run
       std::string(kBanner) + " Using MAX.LOG\n" +
           "Cant update C:\\FILES\\GAMES\\FILES.$$$\n" + kUpdatingReadme +
           " Done processing.\n",
       false,
       kGamesBefore,
       "",
       kTextCounted,
       marked},
      // A list that cannot be opened is reported and skipped.
      {"list that cannot be opened in a maintenance run",
       {"/i"},
       EnvOp::kOpenRead,
       "GAMES\\FILES.BBS",
       5,
       3,
       kMaintenanceStart + "\nCant open C:\\FILES\\GAMES\\FILES.BBS\n" +
           kTextProgress + maintenance_end + " Done processing.\n",
       false,
       kGamesBefore,
       "",
       kTextAdded,
       kMaxLog},
      {"list that cannot be opened in a counter update",
       {"/u"},
       EnvOp::kOpenRead,
       "GAMES\\FILES.BBS",
       5,
       3,  // the download is left for a later run
       std::string(kBanner) + " Using MAX.LOG\n" +
           "Cant open C:\\FILES\\GAMES\\FILES.BBS\n" + kUpdatingReadme +
           " Done processing.\n",
       false,
       kGamesBefore,
       "",
       kTextCounted,
       marked},
      // The backup cannot be made: the list stays, the new content waits in
      // the temporary file, the pass goes on.
      {"backup that cannot be made",
       {"/i"},
       EnvOp::kLink,
       "GAMES\\FILES.OLD",
       5,
       3,
       kMaintenanceStart + kGamesProgress +
           "\nCant rename .BBS to .OLD in directory "
           "c:\\files\\games\\files.bbs\n" +
           kTextProgress + "\n 4 Files processed. \n Done processing.\n",
       false,
       kGamesBefore,
       kGamesAdded,
       kTextAdded,
       kMaxLog,
       false},
      // The scanned log cannot take its marker: the downloads stay counted,
      // the log stays as it was.
      {"board's log that cannot be opened for appending",
       {"/u"},
       EnvOp::kOpenAppend,
       "MAX.LOG",
       5,
       0,
       std::string(kBanner) + " Using MAX.LOG\n" + kUpdatingTetris +
           kUpdatingReadme + "Error opening log file for appending\n" +
           " Done processing.\n",
       false,
       kGamesCounted,
       "",
       kTextCounted,
       kMaxLog},
      {"board's log whose marker cannot be written",
       {"/u"},
       EnvOp::kWrite,
       "MAX.LOG",
       101,
       0,
       std::string(kBanner) + " Using MAX.LOG\n" + kUpdatingTetris +
           kUpdatingReadme + "Error appending to log file\n" +
           " Done processing.\n",
       false,
       kGamesCounted,
       "",
       kTextCounted,
       kMaxLog},
      {"mailer log that cannot be opened for appending",
       {"/mc:\\bink\\binkley.log", "/bb"},
       EnvOp::kOpenAppend,
       "binkley.log",
       5,
       0,
       std::string(kBanner) + " Using BINKLEY.LOG\n" + kUpdatingReadme +
           "Error openingc:\\bink\\binkley.log for appending\n" +
           " Done processing.\n",
       false,
       kGamesBefore,
       "",
       kTextCounted,
       kMaxLog},
  };
}

TEST_F(DiskFaultsTest, EachFaultGivesItsMessageAndLeavesEveryListWhole) {
  for (const FaultCase& c : FaultCases()) {
    SCOPED_TRACE(c.name);
    MakeBoard();
    // A fault of the disk stays: every try fails alike.
    for (int i = 0; i < kTries; ++i) {
      env().FailOn(c.op, c.path_part, 1, c.dos_error);
    }
    EXPECT_EQ(Run(c.args), c.exit_status);
    EXPECT_EQ(env().console(), c.console);
    if (c.error_line) {
      ASSERT_FALSE(env().injected_failures().empty());
      EXPECT_TRUE(env().errors().starts_with("taly: ")) << env().errors();
      EXPECT_NE(env().errors().find(env().injected_failures()[0].path),
                std::string::npos)
          << env().errors();
      EXPECT_EQ(env().errors().find('\n'), env().errors().size() - 1);
    } else {
      EXPECT_EQ(env().errors(), "");
    }
    EXPECT_EQ(Read(kGamesList), c.games);
    EXPECT_EQ(Read(kTextList), c.text);
    EXPECT_EQ(Exists(kGamesTemp), !c.games_temp.empty());
    if (!c.games_temp.empty()) {
      EXPECT_EQ(Read(kGamesTemp), c.games_temp);
    }
    EXPECT_FALSE(Exists(kTextTemp));
    EXPECT_EQ(Read("MAX.LOG"), c.max_log);
    if (c.earlier_backup_kept) {
      EXPECT_EQ(Read(kGamesBackup), kEarlierBackup);
    } else {
      EXPECT_FALSE(Exists(kGamesBackup));
    }
  }
}

// Serves the files whose path holds `part` so that every read past the
// first `good_bytes` bytes fails, at every opening: a bad spot on the disk.
class BadSpotEnv : public TestEnv {
 public:
  BadSpotEnv(const std::string& directory, std::string part, size_t good_bytes)
      : TestEnv(directory), part_(std::move(part)), good_bytes_(good_bytes) {}

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    Status s = TestEnv::NewSequentialFile(path, file);
    if (s.ok() && path.find(part_) != std::string::npos) {
      *file =
          std::make_unique<BadSpotFile>(std::move(*file), path, good_bytes_);
    }
    return s;
  }

 private:
  class BadSpotFile : public SequentialFile {
   public:
    BadSpotFile(std::unique_ptr<SequentialFile> base, std::string path,
                size_t good_bytes)
        : base_(std::move(base)), path_(std::move(path)), left_(good_bytes) {}
    Status Read(size_t n, std::string* result) override {
      if (left_ == 0) {
        result->clear();
        return Status::Error(kDosDiskReadError,
                             "cannot read " + path_ + ": Input/output error");
      }
      Status s = base_->Read(std::min(n, left_), result);
      if (s.ok()) left_ -= std::min(left_, result->size());
      return s;
    }
    Status Size(int64_t* size) override { return base_->Size(size); }

   private:
    std::unique_ptr<SequentialFile> base_;
    std::string path_;
    size_t left_;
  };

  std::string part_;
  size_t good_bytes_;
};

TEST(DiskFaultsRunTest, ListThatFailsToReadMidwayEndsTheRunAndStaysWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string console;
  };
  const std::vector<Case> cases = {
      {"maintenance", {"/i"}, kMaintenanceStart + kGamesProgress},
      {"counter update", {"/u"}, std::string(kBanner) + " Using MAX.LOG\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The first line reads; the read after it fails.
    BadSpotEnv env(dir.path(), "GAMES\\FILES.BBS", 20);
    LocalTime now;
    now.year = 2026;
    now.month = 12;
    now.day = 15;
    env.set_now(now);
    env.set_free_bytes(1000000);
    env.WriteHostFile("AREA.DAT",
                      MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"},
                                   {"2", "C:\\FILES\\TEXT\\", "", "Text"}}));
    env.WriteHostFile(kGamesList, kGamesBefore);
    env.WriteHostFile(kGamesBackup, kEarlierBackup);
    env.WriteHostFile(kTextList, kTextBefore);
    env.WriteHostFile("MAX.LOG", kMaxLog);

    EXPECT_EQ(RunTaly(&env, c.args), 1);
    EXPECT_EQ(env.console(), c.console);
    EXPECT_EQ(env.errors(),
              "taly: cannot read C:\\FILES\\GAMES\\FILES.BBS: Input/output "
              "error\n");
    EXPECT_EQ(env.ReadHostFile(kGamesList), kGamesBefore);
    EXPECT_FALSE(env.HostFileExists(kGamesTemp));
    EXPECT_EQ(env.ReadHostFile(kGamesBackup), kEarlierBackup);
    // The run ended: the next list and the log are as they were, so the
    // next run counts these downloads.
    EXPECT_EQ(env.ReadHostFile(kTextList), kTextBefore);
    EXPECT_EQ(env.ReadHostFile("MAX.LOG"), kMaxLog);
  }
}

struct LogFaultCase {
  const char* name;
  std::vector<std::string> args;
  EnvOp op;
  int exit_status;
  std::string console;
  std::string errors;       // "": a line that starts with "taly: ", if any
  std::string games, text;  // after the run that was done without a fault
};

// TALY.LOG fails as the case says; then, once it can be written again, a
// run finishes the work: each download counted once, whatever the ended run
// had done.
void CheckActivityLogFault(DiskFaultsTest& t, const LogFaultCase& c) {
  SCOPED_TRACE(c.name);
  t.MakeBoard();
  t.env().WriteHostFile("TALY.LOG", kLogHeader);
  for (int i = 0; i < kTries; ++i) {
    t.env().FailOn(c.op, "TALY.LOG", 1, 101);
  }
  EXPECT_EQ(t.Run(c.args), c.exit_status);
  EXPECT_EQ(t.env().console(), c.console);
  // A run that ends on a failure says why on standard error; one that went on
  // and left something undone (3) has said it on the console.
  if (c.errors.empty() && c.exit_status != 0 && c.exit_status != 3) {
    EXPECT_TRUE(t.env().errors().starts_with("taly: ")) << t.env().errors();
  } else {
    EXPECT_EQ(t.env().errors(), c.errors);
  }
  EXPECT_EQ(t.Read("TALY.LOG"), kLogHeader);
  EXPECT_FALSE(t.Exists(kGamesTemp));
  EXPECT_FALSE(t.Exists(kTextTemp));
  // Every list is whole: as it was, or as the run had to leave it.
  const std::string games = t.Read(kGamesList);
  const std::string text = t.Read(kTextList);
  EXPECT_TRUE(games == kGamesBefore || games == c.games) << games;
  EXPECT_TRUE(text == kTextBefore || text == c.text) << text;

  t.env().ClearFailures();
  t.env().clear_console();
  EXPECT_EQ(t.Run(c.args), 0);
  EXPECT_EQ(t.Read(kGamesList), c.games);
  EXPECT_EQ(t.Read(kTextList), c.text);
  const std::string log = t.Read("MAX.LOG");
  if (c.args[0] == "/u") {
    EXPECT_EQ(log, std::string(kMaxLog) + kMaxLogMarker + "\r\n");
  } else {
    EXPECT_EQ(log, kMaxLog);
  }
}

TEST_F(DiskFaultsTest, ActivityLogThatCannotBeOpenedForAppending) {
  // Said, and the run goes on until it has a line to write. A maintenance
  // run writes none but ends with 3, its record left undone; a counted
  // download has its line, and the run ends at the first one.
  const std::vector<LogFaultCase> cases = {
      {"maintenance",
       {"/i", "/f"},
       EnvOp::kOpenAppend,
       3,
       std::string(kBanner) + "Error opening log file for appending.\n" +
           kMaintenanceStart.substr(std::string(kBanner).size()) +
           kGamesProgress + "\n" + kTextProgress +
           "\n 4 Files processed. \n Done processing.\n",
       "",
       kGamesAdded,
       kTextAdded},
      {"counting",
       {"/u", "/f"},
       EnvOp::kOpenAppend,
       1,
       std::string(kBanner) + "Error opening log file for appending.\n" +
           " Using MAX.LOG\n Using TALY.LOG\n" + kUpdatingTetris,
       "taly: cannot write to TALY.LOG: the log is not open\n",
       kGamesCounted,
       kTextCounted},
  };
  for (const LogFaultCase& c : cases) CheckActivityLogFault(*this, c);
}

// A line of TALY.LOG that cannot be written ends the run. The log scan
// counts its downloads in batches and writes each batch's lines before it
// replaces its lists, so the lists keep their old counts and the next run,
// finding no new marker, counts the same downloads once.
TEST_F(DiskFaultsTest, ActivityLogLineThatCannotBeWritten) {
  CheckActivityLogFault(
      *this, {"counting",
              {"/u", "/f"},
              EnvOp::kWrite,
              1,
              std::string(kBanner) + " Using MAX.LOG\n Using TALY.LOG\n" +
                  kUpdatingTetris,
              "",
              kGamesCounted,
              kTextCounted});
}

}  // namespace
}  // namespace taly
