/*
 * Tests RaiseCounter, which finds a download's area through AREA.DAT and raises the bracketed
 * four-character count after the file name on each line of that area's list that begins with the
 * name. It then puts the changed list in place by way of a .$$$ temporary file. Each test rebuilds
 * the board with Reset, writes a list into the host tree, calls Raise, and checks the list bytes,
 * the console text, the TALY.LOG lines and any leftover files. Failure tests make environment
 * operations fail, picked by kind and path part or from the Nth operation on, and require the list
 * to stay whole, either old or new. The last tests call RaisedCountLines, GatheredReport and
 * RaiseCountOnLine directly.
 */
#include "counting/raise_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filelist/list_replace.h"
#include "run/run_context.h"
#include "support/area_dat_writer.h"
#include "support/board_fixture.h"
#include "support/test_env.h"

namespace taly {
namespace {

// Host paths mirror the DOS paths, with the drive as a lower-case top directory:
// C:\FILES\GAMES\FILES.BBS is stored at c/FILES/GAMES/FILES.BBS. The temporary copy and the backup
// share the list's base name, with .$$$ and .OLD.
constexpr char kGames[] = "C:\\FILES\\GAMES\\";
constexpr char kHostList[] = "c/FILES/GAMES/FILES.BBS";
constexpr char kHostTemp[] = "c/FILES/GAMES/FILES.$$$";
constexpr char kHostBackup[] = "c/FILES/GAMES/FILES.OLD";
constexpr char kUtil[] = "C:\\FILES\\UTIL\\";
// UTIL names its own list, D:\LISTS\UTIL.LST, in AREA.DAT, so it is stored under d/ and not in the
// area's directory.
constexpr char kHostUtilList[] = "d/LISTS/UTIL.LST";

// The leading blank matters: the DL log line puts the caller directly after the closing bracket,
// so this blank is the only separator.
constexpr char kCaller[] = " John Doe";
// A BBS time already carries day and month and is logged as given; a mailer time is only the clock
// time, and the Freq line puts the day and month of the fixed clock in front of it.
constexpr char kBbsTime[] = "05 Dec 10:11:12";
constexpr char kMailerTime[] = "10:11:12";

// A board with two areas: GAMES with FILES.BBS in its download directory,
// UTIL with a list file of its own on drive D:.
class RaiseCounterTest : public BoardFixture {
 protected:
  // Each test starts from a fresh board, so no test has to set up AREA.DAT itself.
  RaiseCounterTest() { Reset(); }

  // Fixes the clock so that Freq log lines are predictable, and writes the two areas. GAMES has an
  // empty list field, so its list is FILES.BBS in its directory. Loops call this for every case so
  // that lists, options and console text do not carry over between cases.
  void Reset() {
    NewBoard();
    LocalTime now;
    now.year = 2024;
    now.month = 12;
    now.day = 6;
    now.hour = 9;
    env_->set_now(now);
    env_->WriteHostFile(
        "AREA.DAT", MakeAreaDat({{"1", kGames, "", "Games"},
                                 {"2", kUtil, "D:\\LISTS\\UTIL.LST", "Util"}}));
  }

  // Opens TALY.LOG (with its header) and forgets the console text so far.
  void KeepLog() {
    // The option must be set before Open, or no log is kept.
    ctx().options.KeepActivityLog = true;
    ASSERT_TRUE(ctx().log.Open(env_.get(), &ctx().console).ok());
    // Clearing here keeps any console text from opening the log out of later comparisons.
    env().clear_console();
  }
  // The lines written to TALY.LOG after its two header lines.
  std::string LogLines() {
    // Closing first makes sure every line written so far is in the file before it is read.
    EXPECT_TRUE(ctx().log.Close().ok());
    std::string log = Read("TALY.LOG");
    size_t first = log.find("\r\n");
    size_t second = log.find("\r\n", first + 2);
    // Skips past the second CRLF. For a log "H1\r\nH2\r\nL\r\n", first is 2 and second is 6, so
    // the result is "L\r\n".
    return log.substr(second + 2);
  }

  Status Raise(const std::string& file_name,
               const std::string& directory = kGames, bool bbs = true) {
    // bbs=false stands for a mailer file request: no caller, and only a clock time.
    return RaiseCounter(*ctx_, bbs ? kCaller : "", bbs ? kBbsTime : kMailerTime,
                        directory, file_name, bbs);
  }
};

// The count goes from 4 to 5 and the rest of the line is kept. The console shows the name as it
// was passed in, dot-padded, and neither the temporary file nor a backup is left behind.
TEST_F(RaiseCounterTest, WorkedExample) {
  env().WriteHostFile(kHostList, "FOO.ZIP  (   4) Great game\r\n");
  ASSERT_TRUE(Raise("foo.zip").ok());
  EXPECT_EQ(Read(kHostList), "FOO.ZIP  (   5) Great game\r\n");
  EXPECT_EQ(env().console(), " Updating: ........ foo.zip (   5)\n");
  EXPECT_FALSE(Exists(kHostTemp));
  EXPECT_FALSE(Exists(kHostBackup));
}

struct LineCase {
  const char* name;
  std::string line;
  std::string expected;  // the line afterwards
  std::string shown;     // the counter on the " Updating: " line; "": none
  bool zeros = false;
  // The bracket pair in force. Only a field opened with its first character counts as the count
  // field.
  BracketPair pair = {'(', ')'};
};

// Each list starts with a BAR.ZIP line that must never change, so only the line that begins with
// the name can be touched.
TEST_F(RaiseCounterTest, CounterOnTheFilesLine) {
  // The table covers several rules. A missing field is added and then raised, so it shows 1. A /b
  // flag word is passed over, and the field goes after it with an extra blank. An open bracket
  // after an ordinary word, a two-digit old-style field, or the other bracket style is not taken
  // as the count. The count sticks at 9999, and the /z option decides between blanks and zeros.
  const std::vector<LineCase> cases = {
      {"raised", "FOO.ZIP (  12) Game", "FOO.ZIP (  13) Game", "(  13)"},
      {"four blanks become a fresh counter", "FOO.ZIP (    ) Game",
       "FOO.ZIP (   0) Game", "(   0)"},
      {"four blanks with /z", "FOO.ZIP (    ) Game", "FOO.ZIP (0000) Game",
       "(0000)", true},
      {"no bracket: added, then raised", "FOO.ZIP Great game",
       "FOO.ZIP (   1) Great game", "(   1)"},
      {"no bracket with /z", "FOO.ZIP Great game", "FOO.ZIP (0001) Great game",
       "(0001)", true},
      {"name alone", "FOO.ZIP", "FOO.ZIP (   1) ", "(   1)"},
      {"after a flag word", "FOO.ZIP /b Game", "FOO.ZIP /b  (   1) Game",
       "(   1)"},
      {"other style gets a second counter", "FOO.ZIP [  12] Game",
       "FOO.ZIP (   1) [  12] Game", "(   1)"},
      {"pair in force",
       "FOO.ZIP [  12] Game",
       "FOO.ZIP [  13] Game",
       "[  13]",
       false,
       {'[', ']'}},
      {"zeros rewritten with blanks", "FOO.ZIP (0012) Game",
       "FOO.ZIP (  13) Game", "(  13)"},
      {"blanks rewritten with zeros", "FOO.ZIP (  12) Game",
       "FOO.ZIP (0013) Game", "(0013)", true},
      {"9998 reaches 9999", "FOO.ZIP (9998) Game", "FOO.ZIP (9999) Game",
       "(9999)"},
      {"9999 stays 9999", "FOO.ZIP (9999) Game", "FOO.ZIP (9999) Game",
       "(9999)"},
      {"9999 stays 9999 with /z", "FOO.ZIP (9999) Game", "FOO.ZIP (9999) Game",
       "(9999)", true},
      {"field far right still found", "FOO.ZIP                    (   7) x",
       "FOO.ZIP                    (   8) x", "(   8)"},
      {"line ends inside the field", "FOO.ZIP (  7", "FOO.ZIP (   8", "(   8)"},
      {"open bracket before a word: no count", "FOO.ZIP Game (new) beta",
       "FOO.ZIP Game (new) beta", ""},
      {"old short field: no count", "FOO.ZIP (12) Old style",
       "FOO.ZIP (12) Old style", ""},
      {"case of the name ignored", "foo.ZIP (   1) x", "foo.ZIP (   2) x",
       "(   2)"},
  };
  for (const LineCase& c : cases) {
    Reset();
    ctx().options.LeadingZeros = c.zeros;
    ctx().options.Brackets = c.pair;
    env().WriteHostFile(kHostList,
                        "BAR.ZIP (   3) Other\r\n" + c.line + "\r\n");
    ASSERT_TRUE(Raise("foo.zip").ok()) << c.name;
    EXPECT_EQ(Read(kHostList), "BAR.ZIP (   3) Other\r\n" + c.expected + "\r\n")
        << c.name;
    // An empty shown value means that no " Updating: " line may appear at all.
    EXPECT_EQ(
        env().console(),
        c.shown.empty() ? "" : " Updating: ........ foo.zip " + c.shown + "\n")
        << c.name;
    EXPECT_FALSE(Exists(kHostTemp)) << c.name;
  }
}

// A match means the line begins with the name, with case ignored. A line starting with a blank is
// a continuation and is never matched. FOO.ZIPPED also begins with FOO.ZIP, so it is raised too.
// Each raised line prints its own console line, in list order, always with the name as passed in.
TEST_F(RaiseCounterTest, EveryLineThatBeginsWithTheNameIsRaised) {
  env().WriteHostFile(kHostList,
                      "FOO.ZIP (   1) One\r\n"
                      " FOO.ZIP (   1) continuation, not a match\r\n"
                      "FOO.ZIPPED (  20) Longer name\r\n"
                      "BAR.ZIP (   5) Other\r\n"
                      "Foo.Zip (   9) Again\r\n");
  ASSERT_TRUE(Raise("FOO.ZIP").ok());
  EXPECT_EQ(Read(kHostList),
            "FOO.ZIP (   2) One\r\n"
            " FOO.ZIP (   1) continuation, not a match\r\n"
            "FOO.ZIPPED (  21) Longer name\r\n"
            "BAR.ZIP (   5) Other\r\n"
            "Foo.Zip (  10) Again\r\n");
  EXPECT_EQ(env().console(),
            " Updating: ........ FOO.ZIP (   2)\n"
            " Updating: ........ FOO.ZIP (  21)\n"
            " Updating: ........ FOO.ZIP (  10)\n");
}

// Names shorter than 15 characters get 15 minus their length in dots, then a blank, so that "A"
// fills 16 characters. Names of 15 or more characters get no dots and are never cut.
TEST_F(RaiseCounterTest, PaddedNameOnTheConsole) {
  struct NameCase {
    std::string name;
    std::string padded;
  };
  const std::vector<NameCase> cases = {
      {"A", ".............. A"},
      {"ABCDEFGHIJKLMN", ". ABCDEFGHIJKLMN"},
      {"ABCDEFGHIJKLMNO", " ABCDEFGHIJKLMNO"},
      {"ABCDEFGHIJKLMNOPQ", " ABCDEFGHIJKLMNOPQ"},
  };
  for (const NameCase& c : cases) {
    Reset();
    env().WriteHostFile(kHostList, c.name + " (   1) x\r\n");
    ASSERT_TRUE(Raise(c.name).ok());
    EXPECT_EQ(env().console(), " Updating: " + c.padded + " (   2)\n");
  }
}

// The second Raise reads the count the first one wrote, so the log shows 5 and then 6. The bbs run
// writes "DL:" with its time and the caller; the mailer run writes "Freq:" with the clock's day
// and month and no caller.
TEST_F(RaiseCounterTest, ActivityLogLines) {
  env().WriteHostFile(kHostList, "FOO.ZIP (   4) Game\r\n");
  KeepLog();
  ASSERT_TRUE(Raise("foo.zip", kGames, /*bbs=*/true).ok());
  ASSERT_TRUE(Raise("foo.zip", kGames, /*bbs=*/false).ok());
  EXPECT_EQ(LogLines(),
            "DL:   05 Dec 10:11:12 ........ foo.zip (   5) John Doe\r\n"
            "Freq: 06 Dec 10:11:12 ........ foo.zip (   6)\r\n");
  EXPECT_EQ(Read(kHostList), "FOO.ZIP (   6) Game\r\n");
}

// A directory that matches no area is reported with the blanks around it trimmed, and Raise still
// succeeds. Once MailerLogGiven is set, that report is dropped for both kinds of download. The
// GAMES list is never touched.
TEST_F(RaiseCounterTest, DirectoryOfNoArea) {
  env().WriteHostFile(kHostList, "FOO.ZIP (   4) Game\r\n");
  ASSERT_TRUE(Raise("foo.zip", "  C:\\FILES\\NONE\\ ").ok());
  EXPECT_EQ(env().console(), "Update error: C:\\FILES\\NONE\\foo.zip\n");

  for (bool bbs : {true, false}) {
    env().clear_console();
    ctx().options.MailerLogGiven = true;
    ASSERT_TRUE(Raise("foo.zip", "C:\\FILES\\NONE\\", bbs).ok());
    EXPECT_EQ(env().console(), "");
  }
  EXPECT_EQ(Read(kHostList), "FOO.ZIP (   4) Game\r\n");
}

// Without AREA.DAT nothing can be matched, so the whole run ends with exit status 10 and not just
// this update.
TEST_F(RaiseCounterTest, MissingAreaDatEndsTheRunWithStatus10) {
  std::filesystem::remove(env().HostPath("AREA.DAT"));
  Status s = Raise("foo.zip");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.exit_status(), 10);
  EXPECT_EQ(env().console(), "Cant find AREA.DAT \n");
}

// A missing list is reported by its DOS path, the run goes on, and no temporary file is created.
TEST_F(RaiseCounterTest, ListThatCannotBeOpened) {
  ASSERT_TRUE(Raise("foo.zip").ok());
  EXPECT_EQ(env().console(), "Cant open C:\\FILES\\GAMES\\FILES.BBS\n");
  EXPECT_FALSE(Exists(kHostTemp));
}

// An empty name matches nothing, not even the empty line or the line that starts with a blank, so
// nothing is written anywhere.
TEST_F(RaiseCounterTest, EmptyFileNameChangesNothing) {
  const std::string list = "FOO.ZIP (   4) Game\r\n\r\n (   1)\r\n";
  env().WriteHostFile(kHostList, list);
  KeepLog();
  ASSERT_TRUE(Raise("").ok());
  EXPECT_EQ(Read(kHostList), list);
  EXPECT_EQ(env().console(), "");
  EXPECT_EQ(LogLines(), "");
  EXPECT_FALSE(Exists(kHostTemp));
}

// The update needs at least 100 bytes free beyond the list's size. The list here is 21 bytes, so
// 121 free bytes are enough and 120 are not. Verbose prints the space line before the update.
TEST_F(RaiseCounterTest, DiskSpace) {
  const std::string list = "FOO.ZIP (   4) Game\r\n";  // 21 bytes
  env().WriteHostFile(kHostList, list);
  env().set_free_bytes(21 + 100);
  ctx().options.Verbose = true;
  ASSERT_TRUE(Raise("foo.zip").ok());
  EXPECT_EQ(env().console(),
            " Space left on drive C:         121 bytes. Files.bbs size:      21"
            " bytes.\n"
            " Updating: ........ foo.zip (   5)\n");

  // When space runs short, the list stays as it was. The reason goes to the console, followed by
  // an empty line, and to the log; the log's space line has no blank before "Files.bbs".
  Reset();
  env().WriteHostFile(kHostList, list);
  env().set_free_bytes(21 + 99);
  KeepLog();
  ASSERT_TRUE(Raise("foo.zip").ok());
  EXPECT_EQ(env().console(),
            " Not enough disk space to update: C:\\FILES\\GAMES\\FILES.BBS\n"
            " Space left on drive C:         120 bytes. Files.bbs size:      21"
            " bytes.\n"
            "\n");
  EXPECT_EQ(LogLines(),
            "Not enough disk space to update: C:\\FILES\\GAMES\\FILES.BBS\r\n"
            "Space left on drive C:         120 bytes.Files.bbs size:      21"
            " bytes.\r\n");
  EXPECT_EQ(Read(kHostList), list);
  EXPECT_FALSE(Exists(kHostTemp));
}

// Two raises take the count from 1 to 3. The list is rewritten under its own name, and no .BBS,
// .OLD or .$$$ file is left next to it, whether NoBackup is set or not.
TEST_F(RaiseCounterTest, ListOfItsOwnKeepsItsNameAndNoBackupIsMade) {
  env().WriteHostFile(kHostUtilList, "TOOL.ARC (   1) Tool\r\n");
  for (bool no_backup : {false, true}) {
    ctx().options.NoBackup = no_backup;
    ASSERT_TRUE(Raise("TOOL.ARC", kUtil).ok());
  }
  EXPECT_EQ(Read(kHostUtilList), "TOOL.ARC (   3) Tool\r\n");
  EXPECT_FALSE(Exists("d/LISTS/UTIL.BBS"));
  EXPECT_FALSE(Exists("d/LISTS/UTIL.OLD"));
  EXPECT_FALSE(Exists("d/LISTS/UTIL.$$$"));
}

// Lines of 270 and more than 300 bytes come through whole, and the last line, which has no line
// end, gets one.
TEST_F(RaiseCounterTest, EveryByteOfTheListIsKept) {
  const std::string tail(300, 'd');
  env().WriteHostFile(kHostList, "A.ZIP one\n" + std::string(270, 'x') +
                                     "\nFOO.ZIP (   1) " + tail +
                                     "\nlast line");
  ASSERT_TRUE(Raise("foo.zip").ok());
  // The list's first line end is an LF: every line ends in LF.
  EXPECT_EQ(Read(kHostList), "A.ZIP one\n" + std::string(270, 'x') +
                                 "\nFOO.ZIP (   2) " + tail + "\nlast line\n");
}

// "(new)" on the second line stops the whole update after the first line was already counted.
// Raise still succeeds, the list stays byte for byte, and the temporary file is removed.
TEST_F(RaiseCounterTest, CountThatIsNoNumberLeavesTheListAndNoCopy) {
  // The first line was raised before the second stopped the update; its
  // console line stays although the list is not replaced.
  const std::string list = "FOO.ZIP (   1) a\r\nFOO.ZIP (new) b\r\n";
  env().WriteHostFile(kHostList, list);
  ASSERT_TRUE(Raise("foo.zip").ok());
  EXPECT_EQ(Read(kHostList), list);
  EXPECT_EQ(env().console(), " Updating: ........ foo.zip (   2)\n");
  EXPECT_FALSE(Exists(kHostTemp));
}

// The op and path_part fields choose the one operation that fails. updating_shown tells whether
// the console line was printed before the failure, run_ends whether Raise returns an error,
// list_is_new whether the list was already replaced, and temp_left whether the .$$$ file, holding
// the new list, remains.
struct FailureCase {
  const char* name;
  EnvOp op;
  const char* path_part;
  std::string message;  // the console after the " Updating: " line
  bool updating_shown;
  bool run_ends;
  bool list_is_new;
  bool temp_left;
};

// A failed read, close, permission copy or log write ends the run with the old list in place. A
// failed directory flush after the rename ends the run, but the new list is already in place. A
// failed rename leaves the finished temporary file behind and the run goes on. No case ever leaves
// a backup.
TEST_F(RaiseCounterTest, EachFailureLeavesAWholeListAndSaysWhy) {
  const std::string old_list = "FOO.ZIP (   4) Game\r\n";
  const std::string new_list = "FOO.ZIP (   5) Game\r\n";
  const std::vector<FailureCase> cases = {
      {"list identity", EnvOp::kGetFileInfo, "FILES.BBS",
       "Cant open C:\\FILES\\GAMES\\FILES.BBS\n", false, false, false, false},
      {"list open", EnvOp::kOpenRead, "FILES.BBS",
       "Cant open C:\\FILES\\GAMES\\FILES.BBS\n", false, false, false, false},
      {"temporary create", EnvOp::kCreate, "$$$",
       "Cant update C:\\FILES\\GAMES\\FILES.$$$\n", false, false, false, false},
      {"list read", EnvOp::kRead, "FILES.BBS", "", false, true, false, false},
      {"temporary write", EnvOp::kWrite, "$$$",
       " Cant write to Temporary file\n", true, false, false, false},
      {"temporary sync", EnvOp::kSync, "$$$", " Cant write to Temporary file\n",
       true, false, false, false},
      {"temporary close", EnvOp::kClose, "$$$", "", true, true, false, false},
      {"permissions", EnvOp::kCopyPermissions, "$$$", "", true, true, false,
       false},
      {"activity log", EnvOp::kWrite, "TALY.LOG", "", true, true, false, false},
      {"rename", EnvOp::kRename, "$$$", " Cant rename temporary file\n", true,
       false, false, true},
      {"directory flush", EnvOp::kSyncDirectory, "FILES.BBS", "", true, true,
       true, false},
  };
  for (const FailureCase& c : cases) {
    Reset();
    env().WriteHostFile(kHostList, old_list);
    KeepLog();
    env().FailOn(c.op, c.path_part);
    Status s = Raise("foo.zip");
    EXPECT_EQ(s.ok(), !c.run_ends) << c.name << ": " << s.message();
    EXPECT_EQ(Read(kHostList), c.list_is_new ? new_list : old_list) << c.name;
    EXPECT_EQ(env().console(),
              (c.updating_shown ? " Updating: ........ foo.zip (   5)\n" : "") +
                  c.message)
        << c.name;
    EXPECT_EQ(Exists(kHostTemp), c.temp_left) << c.name;
    if (c.temp_left) {
      EXPECT_EQ(Read(kHostTemp), new_list) << c.name;
    }
    EXPECT_FALSE(Exists(kHostBackup)) << c.name;
  }
}

// What a failure of the first failed operation leads to. Every later
// operation fails too, so after a failed write of the temporary file the
// activity log line for a counter already raised cannot be written either:
// whether the run then ends depends on where the write failed.
struct Expected {
  std::string message;  // the console ends with it; "": the run ends
  bool run_may_end = false;
};

// Matches the path by substring, so both FILES.BBS and the $$$ file are recognised in any
// directory. A rename failure gets its message whatever path it hits. Every unlisted pairing
// returns an empty message, which means the run must end.
Expected ExpectedOutcome(const TestEnv::InjectedFailure& f) {
  const bool on_list = f.path.find("FILES.BBS") != std::string::npos;
  const bool on_temp = f.path.find("$$$") != std::string::npos;
  switch (f.op) {
    case EnvOp::kGetFileInfo:
      // Before reading, or the check before the rename, which then reads the
      // list again and cannot.
      if (on_list) return {"Cant open C:\\FILES\\GAMES\\FILES.BBS\n"};
      break;
    case EnvOp::kOpenRead:
      if (on_list) return {"Cant open C:\\FILES\\GAMES\\FILES.BBS\n"};
      break;
    case EnvOp::kCreate:
      if (on_temp) return {"Cant update C:\\FILES\\GAMES\\FILES.$$$\n"};
      break;
    case EnvOp::kWrite:
    case EnvOp::kSync:
      if (on_temp) return {" Cant write to Temporary file\n", true};
      break;
    case EnvOp::kRename:
      return {" Cant rename temporary file\n"};
    default:
      break;
  }
  return {};
}

// A clean run first counts its operations. The loop then makes every operation fail from the nth
// one on, for each n up to that count. At n equal to total nothing fails, so the run succeeds with
// the new list. For every n, the list must be one of the two whole versions.
TEST_F(RaiseCounterTest, FailingEveryOperationInTurnNeverLosesTheList) {
  const std::string old_list =
      "BAR.ZIP (   1) Other\r\nFOO.ZIP (   4) Game\r\n";
  const std::string new_list =
      "BAR.ZIP (   1) Other\r\nFOO.ZIP (   5) Game\r\n";
  env().WriteHostFile(kHostList, old_list);
  KeepLog();
  const int64_t start = env().operation_count();
  ASSERT_TRUE(Raise("foo.zip").ok());
  const int64_t total = env().operation_count() - start;
  // Makes sure the sweep covers a real update and not a run that stopped early.
  ASSERT_GT(total, 10);

  for (int64_t n = 0; n <= total; ++n) {
    Reset();
    env().WriteHostFile(kHostList, old_list);
    KeepLog();
    // The operation count keeps growing over Reset and the earlier runs, so the failure point is
    // set as an absolute count.
    env().FailAfter(env().operation_count() + n);
    Status s = Raise("foo.zip");
    const std::string list = Read(kHostList);
    const std::string where = "n=" + std::to_string(n);
    ASSERT_TRUE(list == old_list || list == new_list) << where;
    EXPECT_FALSE(Exists(kHostBackup)) << where;
    if (n == total) {
      EXPECT_TRUE(s.ok()) << where;
      EXPECT_EQ(list, new_list) << where;
      continue;
    }
    // Every n below total falls within the clean run's operations, so a failure must have been
    // injected.
    ASSERT_FALSE(env().injected_failures().empty()) << where;
    const TestEnv::InjectedFailure& first = env().injected_failures().front();
    const Expected expected = ExpectedOutcome(first);
    if (expected.message.empty()) {
      EXPECT_FALSE(s.ok()) << where << " op " << static_cast<int>(first.op)
                           << " " << first.path;
      continue;
    }
    if (!expected.run_may_end) {
      EXPECT_TRUE(s.ok()) << where;
    }
    // A run that goes on after an explained failure must not have replaced the list.
    EXPECT_EQ(list, old_list) << where;
    EXPECT_NE(env().console().find(expected.message), std::string::npos)
        << where << ": " << env().console();
  }
}

TEST_F(RaiseCounterTest, LineAddedByTheBoardDuringTheUpdateSurvives) {
  env().WriteHostFile(kHostList, "FOO.ZIP (   4) Game\r\n");
  KeepLog();
  int appended = 0;
  // The hook acts only on the first sync of the temporary file, adding a line as if the board had
  // taken an upload mid-update.
  env().set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSync && path.find("$$$") != std::string::npos &&
        appended == 0) {
      ++appended;
      env().WriteHostFile(kHostList,
                          "FOO.ZIP (   4) Game\r\nNEW.ZIP Uploaded\r\n");
    }
  });
  ASSERT_TRUE(Raise("foo.zip").ok());
  EXPECT_EQ(appended, 1);
  // Raise noticed that the list had changed, built the copy again from the new list, and kept
  // NEW.ZIP. FOO.ZIP was raised from 4 to 5 only once.
  EXPECT_EQ(Read(kHostList), "FOO.ZIP (   5) Game\r\nNEW.ZIP Uploaded\r\n");
  // Counted once, although the list was read twice.
  EXPECT_EQ(env().console(), " Updating: ........ foo.zip (   5)\n");
  EXPECT_EQ(LogLines(),
            "DL:   05 Dec 10:11:12 ........ foo.zip (   5) John Doe\r\n");
  EXPECT_FALSE(Exists(kHostTemp));
}

TEST_F(RaiseCounterTest, ListThatKeepsChangingIsLeftAsTheBoardWroteIt) {
  std::string board = "FOO.ZIP (   4) Game\r\n";
  env().WriteHostFile(kHostList, board);
  KeepLog();
  int appended = 0;
  // This hook adds a line on every sync of the temporary file, so the list changes on every try.
  env().set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSync && path.find("$$$") != std::string::npos) {
      ++appended;
      board += "NEW" + std::to_string(appended) + ".ZIP Uploaded\r\n";
      env().WriteHostFile(kHostList, board);
    }
  });
  ASSERT_TRUE(Raise("foo.zip").ok());
  // The update gives up after kMaxListReadTries tries. It leaves the list as the board last wrote
  // it, removes the temporary file and writes no log line.
  EXPECT_EQ(appended, kMaxListReadTries);
  EXPECT_EQ(Read(kHostList), board);
  EXPECT_EQ(env().console(), " Cant rename temporary file\n");
  EXPECT_EQ(LogLines(), "");
  EXPECT_FALSE(Exists(kHostTemp));
}

// Keeps the lines given to it.
class LinesKept : public UpdateReport {
 public:
  void ConsoleLine(std::string_view line) override {
    console += std::string(line) + "\n";
  }
  void WarningBeep() override { console += "<beep>"; }
  Status LogLine(std::string_view line) override {
    log += std::string(line) + "\r\n";
    return Status::OK();
  }
  std::string console;
  std::string log;
};

// One RaisedCountLines reports download after download whose texts are
// each of every length from none to longer than a line's usual pieces,
// longer and shorter than the one before: each line holds its own texts
// only, and every count given.
TEST_F(RaiseCounterTest, ReportedLinesHoldTextsOfEveryLength) {
  ctx().options.KeepActivityLog = true;
  // One object serves every report, so any text left over from the previous report would show up
  // in the next one's lines.
  RaisedCountLines lines(ctx());
  for (int round = 0; round < 2; ++round) {
    for (size_t size = 0; size <= 40; ++size) {
      // Long and short texts in turn, the name the other way round.
      const size_t other = round == 0 ? 40 - size : size;
      const std::string name(other, static_cast<char>('A' + size % 26));
      const std::string caller(size, static_cast<char>('a' + size % 26));
      const std::string time(size % 20, static_cast<char>('0' + size % 10));
      for (const bool bbs : {true, false}) {
        CountedDownload download{caller, time, name, bbs};
        LinesKept kept;
        // The count text holds two four-character counts, so each report gives two console lines
        // and two log lines.
        ASSERT_TRUE(lines.Report(download, "   7  12", &kept).ok());
        // The same padding rule as on the console: 15 minus the name's length in dots, and none
        // for names of 15 or more.
        const std::string dots(name.size() + 1 < 16 ? 15 - name.size() : 0,
                               '.');
        std::string console;
        std::string log;
        for (const char* count : {"   7", "  12"}) {
          const std::string field = dots + " " + name + " (" + count + ")";
          console += " Updating: " + field + "\n";
          log += bbs ? "DL:   " + time + " " + field + caller + "\r\n"
                     : "Freq: 06 Dec " + time + " " + field + "\r\n";
        }
        EXPECT_EQ(kept.console, console) << size << " " << bbs;
        EXPECT_EQ(kept.log, log) << size << " " << bbs;
      }
    }
  }
}

// A gathered report gets, download after download, the very lines a report
// of each line gets, whether the log hands its file each line or pieces of
// many (which end mid-line), and the log holds all of them once closed.
TEST_F(RaiseCounterTest, GatheredLinesAreTheReportedLines) {
  // Runs once with the environment writing each line by itself and once with it writing gathered
  // pieces.
  for (const bool gathered : {false, true}) {
    Reset();
    env().set_gathered_writes(gathered);
    KeepLog();
    RaisedCountLines lines(ctx());
    LinesKept kept;
    {
      // The report is scoped so that it is destroyed before the console and the log are compared
      // below.
      GatheredReport report(ctx());
      // Some 300 KB of log lines: pieces of 64 KB end within lines.
      for (int round = 0; round < 12; ++round) {
        for (size_t size = 0; size <= 40; ++size) {
          const std::string name(40 - size, static_cast<char>('A' + size % 26));
          const std::string caller(size, static_cast<char>('a' + round));
          const std::string time(size % 20, static_cast<char>('0' + size % 10));
          for (const bool bbs : {true, false}) {
            const CountedDownload download{caller, time, name, bbs};
            // Every third download reports two counts; the others report one.
            const std::string_view counts = size % 3 == 0 ? "   1  12" : "9999";
            ASSERT_TRUE(lines.Report(download, counts, &kept).ok());
            ASSERT_TRUE(lines.ReportGathered(download, counts, &report).ok());
          }
        }
      }
    }
    EXPECT_EQ(env().console(), kept.console) << gathered;
    EXPECT_EQ(LogLines(), kept.log) << gathered;
  }
}

// A log line that cannot be written fails the report, and the console lines
// gathered before it are shown by then.
TEST_F(RaiseCounterTest, GatheredLineThatCannotBeWrittenFails) {
  KeepLog();
  // Every log write fails, including the one for the first line.
  env().FailOn(EnvOp::kWrite, "TALY.LOG");
  RaisedCountLines lines(ctx());
  GatheredReport report(ctx());
  const CountedDownload download{kCaller, kBbsTime, "FOO.ZIP", true};
  EXPECT_FALSE(lines.ReportGathered(download, "   5", &report).ok());
  // The console line was shown before the log write failed.
  EXPECT_EQ(env().console(), " Updating: ........ FOO.ZIP (   5)\n");
}

// The count field as the four characters after the bracket: blanks and
// digits read as numbers, the rest by the general number rules, whatever
// way the field is read.
TEST(RaiseCountOnLineTest, FieldsOfBlanksDigitsAndOthers) {
  struct Case {
    std::string field;
    LineRaise raise;
    std::string count;  // the new count text when raised
  };
  // Trailing blanks and a + sign still read as a number. A leading $ reads as hex, so $00A is 10
  // and is raised to 11. A blank between digits, a trailing letter, a lone sign or a colon gives
  // kNotANumber. Without /z the new count is blank-padded: 0042 becomes "  43".
  const std::vector<Case> cases = {
      {"   7", LineRaise::kRaised, "   8"},
      {"0042", LineRaise::kRaised, "  43"},
      {"0000", LineRaise::kRaised, "   1"},
      {" 999", LineRaise::kRaised, "1000"},
      {"9999", LineRaise::kRaised, "9999"},
      {"12  ", LineRaise::kRaised, "  13"},
      {"  +5", LineRaise::kRaised, "   6"},
      {"$00A", LineRaise::kRaised, "  11"},
      {" 1 2", LineRaise::kNotANumber, ""},
      {"  7x", LineRaise::kNotANumber, ""},
      {"   -", LineRaise::kNotANumber, ""},
      {"1:00", LineRaise::kNotANumber, ""},
  };
  // Default options: no leading zeros and the default bracket pair.
  RunOptions options;
  for (const Case& c : cases) {
    std::string line = "FOO.ZIP (" + c.field + ") Game";
    std::string count;
    // Here only the new count text is asked for; the line is changed in place.
    EXPECT_EQ(RaiseCountOnLine(options, &line, &count), c.raise) << c.field;
    if (c.raise != LineRaise::kRaised) continue;
    EXPECT_EQ(count, c.count) << c.field;
    EXPECT_EQ(line, "FOO.ZIP (" + c.count + ") Game") << c.field;
  }
}

// Every count a field can hold, raised with and without /z, comes out as
// the number one higher (stopping at 9999) printed four wide, whatever way
// the field held it; the place of the first changed character is told.
TEST(RaiseCountOnLineTest, EveryCountRaisedAndItsFirstChangeTold) {
  for (const bool zeros : {false, true}) {
    RunOptions options;
    options.LeadingZeros = zeros;
    // Every count from 0 to 9999 is tried, held both blank-padded and zero-padded, under both
    // settings of /z.
    for (int count = 0; count <= 9999; ++count) {
      for (const char* held : {"%4d", "%04d"}) {
        char field[8];
        std::snprintf(field, sizeof field, held, count);
        char expected[8];
        // The expected count stops at 9999, so 9999 raised stays 9999.
        std::snprintf(expected, sizeof expected, zeros ? "%04d" : "%4d",
                      std::min(count + 1, 9999));
        const std::string before = std::string("FOO.ZIP (") + field + ") Game";
        std::string line = before;
        // Exactly four characters with no terminator, which is why it is compared through
        // std::string(new_count, 4).
        char new_count[4];
        size_t changed_from = 0;
        ASSERT_EQ(RaiseCountOnLine(options, &line, new_count, &changed_from),
                  LineRaise::kRaised)
            << field;
        ASSERT_EQ(std::string(new_count, 4), expected) << field;
        ASSERT_EQ(line, std::string("FOO.ZIP (") + expected + ") Game")
            << field;
        // The first differing index is found by walking the old and new lines together. "FOO.ZIP
        // (" is 9 characters, so "   7" to "   8" first changes at 12, and "   5" to "0006" under
        // /z first changes at 9.
        size_t first_change = 0;
        while (first_change < line.size() &&
               line[first_change] == before[first_change]) {
          ++first_change;
        }
        // An unchanged line, such as 9999 held zero-padded, must report npos and no index.
        ASSERT_EQ(changed_from, first_change == line.size() ? std::string::npos
                                                            : first_change)
            << field;
      }
    }
  }
}

}  // namespace
}  // namespace taly
