/*
 * Tests RewriteFileList, which rewrites a file list through a temporary .$$$ copy and keeps the
 * old list as the .OLD backup. It edits each file line according to the counter, spacing and
 * bracket switches in RunOptions. BoardFixture gives each test a fresh board, an environment that
 * maps DOS paths such as C:\FILES\FILES.BBS to host paths under a lower-case drive directory, a
 * captured console, and hooks that make chosen operations fail. The tests check the rewritten
 * lines against the per-line transform functions, the file names used and avoided, the disk space
 * check, the progress output, and that any injected failure leaves either the old or the new list
 * whole.
 */
#include "filelist/file_list_rewrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "filelist/line_transforms.h"
#include "filelist/list_line.h"
#include "filelist/list_replace.h"
#include "run/run_context.h"
#include "support/board_fixture.h"
#include "support/test_env.h"

namespace taly {
namespace {

// kList is the DOS path given to the rewrite. The kHost constants are where the environment keeps
// the list, its temporary copy and its backup.
constexpr char kList[] = "C:\\FILES\\FILES.BBS";
constexpr char kHostList[] = "c/FILES/FILES.BBS";
constexpr char kHostTemp[] = "c/FILES/FILES.$$$";
constexpr char kHostBackup[] = "c/FILES/FILES.OLD";

const BracketPair kParens{'(', ')'};
const BracketPair kSquare{'[', ']'};

// A board directory with one list, a roomy drive and a captured console.
class RewriteTest : public BoardFixture {
 protected:
  // Reset builds a new board, so one test body can run several independent rewrites by calling it
  // before each case.
  RewriteTest() { Reset(); }

  void Reset() { NewBoard(); }

  RunOptions& options() { return ctx_->options; }

  // The returned Status fails only when the run ends. Failures reported with a console message
  // still return ok in the tests below.
  Status Rewrite(const std::string& path = kList) {
    return RewriteFileList(*ctx_, path);
  }
};

// Holds the five switches plus the bracket pair, all off with parentheses by default, so a case
// names only what it sets.
struct Switches {
  bool remove = false, add = false, strip = false, change = false,
       zeros = false;
  BracketPair pair = kParens;
};

void Apply(const Switches& sw, RunOptions* options) {
  options->RemoveCounters = sw.remove;
  options->AddCounters = sw.add;
  options->StripSpaces = sw.strip;
  options->ChangeBracketStyle = sw.change;
  options->LeadingZeros = sw.zeros;
  options->Brackets = sw.pair;
}

struct CombinationCase {
  const char* name;
  Switches switches;
  std::string line;
  std::string expected;
};

TEST_F(RewriteTest, SwitchCombinations) {
  // The labels name switch combinations. When the counter's open bracket sits at column 20 (7 name
  // bytes plus 13 spaces), it is not taken as the counter, so a new one is added. At column 19 it
  // is found and the line is kept. A found counter stops adding, so removal plus adding leaves a
  // double space. A counter in the other bracket style is ignored by removal.
  const std::vector<CombinationCase> cases = {
      {"/r /t",
       {.remove = true, .strip = true},
       "FOO.ZIP (  12) Great game",
       "FOO.ZIP Great game"},
      {"/r keeps fields of another style",
       {.remove = true},
       "FOO.ZIP [  12] Great game",
       "FOO.ZIP [  12] Great game"},
      {"/c1 /r removes square fields",
       {.remove = true, .pair = kSquare},
       "FOO.ZIP [  12] Great game",
       "FOO.ZIP  Great game"},
      {"/r /i on a line with a field",
       {.remove = true, .add = true},
       "FOO.ZIP (  12) Great game",
       "FOO.ZIP  Great game"},
      {"/r /i on a line without",
       {.remove = true, .add = true},
       "FOO.ZIP Great game",
       "FOO.ZIP (   0) Great game"},
      {"/i /t after a flag word",
       {.add = true, .strip = true},
       "FOO.ZIP /B Great game",
       "FOO.ZIP /B (   0) Great game"},
      {"/i /n1",
       {.add = true, .change = true, .pair = kSquare},
       "FOO.ZIP (   3) Great game",
       "FOO.ZIP [   0] [   3] Great game"},
      {"/t /n1",
       {.strip = true, .change = true, .pair = kSquare},
       "FOO.ZIP (   3) Great game",
       "FOO.ZIP [ 3] Great game"},
      {"/i with a field too far right",
       {.add = true},
       "FOO.ZIP             (   3) x",
       "FOO.ZIP             (   0) (   3) x"},
      {"/i after a name too long for a field to be found",
       {.add = true},
       "A_LONG_FILE_NAME_19 (   3) x",
       "A_LONG_FILE_NAME_19 (   3) x"},
      {"/i with a field just in reach",
       {.add = true},
       "FOO.ZIP            (   3) x",
       "FOO.ZIP            (   3) x"},
      {"/i /z",
       {.add = true, .zeros = true, .pair = kSquare},
       "FOO.ZIP Great game",
       "FOO.ZIP [0000] Great game"},
      {"no transform (/z alone)",
       {.zeros = true},
       "FOO.ZIP  (  12)   Great game  ",
       "FOO.ZIP  (  12)   Great game  "},
      {"/i leaves a non-file line",
       {.add = true},
       " continued description",
       " continued description"},
      {"/t leaves a hyphen line",
       {.strip = true},
       "-  a   b   c  d",
       "-  a   b   c  d"},
  };
  // Each case starts from a fresh board and checks three outcomes: the new line, the backup
  // holding the original line, and the temporary file gone.
  for (const CombinationCase& c : cases) {
    Reset();
    Apply(c.switches, &options());
    env().WriteHostFile(kHostList, c.line + "\r\n");
    ASSERT_TRUE(Rewrite().ok()) << c.name;
    EXPECT_EQ(Read(kHostList), c.expected + "\r\n") << c.name;
    EXPECT_EQ(Read(kHostBackup), c.line + "\r\n") << c.name;
    EXPECT_FALSE(Exists(kHostTemp)) << c.name;
  }
}

TEST_F(RewriteTest, CountsEachFileLineOnceAndPassesOtherLines) {
  options().AddCounters = true;
  const std::string list =
      "FOO.ZIP Game\r\n"
      "\r\n"
      " continued\r\n"
      "-------\r\n"
      "\x08"
      "backspace\r\n"
      "\tTAB.ZIP tabbed\r\n"
      "BAR.ZIP (   1) Counted\r\n";
  env().WriteHostFile(kHostList, list);
  // Starting at 7 shows that the rewrite adds to the count. FOO, TAB (a tab before the name still
  // counts) and BAR (already counted) add 3. The blank, indented, dashed and backspace lines pass
  // through uncounted.
  ctx().files_processed = 7;
  ASSERT_TRUE(Rewrite().ok());
  EXPECT_EQ(ctx().files_processed, 7u + 3u);
  EXPECT_EQ(Read(kHostList),
            "FOO.ZIP (   0) Game\r\n"
            "\r\n"
            " continued\r\n"
            "-------\r\n"
            "\x08"
            "backspace\r\n"
            "\tTAB.ZIP (   0) tabbed\r\n"
            "BAR.ZIP (   1) Counted\r\n");
}

TEST_F(RewriteTest, ReadingRulesAndEveryByteOfLongLines) {
  // Unix line ends (kept: the first line end is an LF), a 300-character
  // line whose end lies past 255, a Ctrl-Z inside a line (a byte of it; the
  // lines after it stay), and an end-of-file mark that is not part of the
  // list.
  std::string long_line = "BIG.ZIP " + std::string(280, 'd') + " END";
  options().AddCounters = true;
  env().WriteHostFile(kHostList, "A.ZIP one\n" + long_line +
                                     "\nC.ZIP last\x1a"
                                     "still C\r\nD.ZIP after\r\n\x1a");
  ASSERT_TRUE(Rewrite().ok());
  // The CRLF after "still C" comes out as an LF like every other line end, and the trailing Ctrl-Z
  // does not reach the copy.
  EXPECT_EQ(Read(kHostList),
            "A.ZIP (   0) one\n"
            "BIG.ZIP (   0) " +
                std::string(280, 'd') +
                " END\n"
                "C.ZIP (   0) last\x1a"
                "still C\n"
                "D.ZIP (   0) after\n");
}

// What the per-line functions make of one line, in the rewrite's order.
std::string TransformedByThePerLineFunctions(std::string line,
                                             const RunOptions& options) {
  // Reference model for one line. The counter field is searched once, before any edit, so removing
  // and adding never both apply. Stripping and the bracket change then run in that order.
  if (!IsFileLine(line)) return line;
  size_t open_pos = 0;
  size_t close_pos = 0;
  const bool found =
      FindCounterField(line, options.Brackets, &open_pos, &close_pos);
  if (found && options.RemoveCounters) {
    RemoveCounterInPlace(&line, open_pos, close_pos);
  }
  if (!found && options.AddCounters) {
    AddCounterInPlace(&line, options.Brackets, options.LeadingZeros);
  }
  if (options.StripSpaces) StripExtraSpacesInPlace(&line, options.Brackets);
  if (options.ChangeBracketStyle) {
    ChangeBracketsInPlace(&line, options.Brackets);
  }
  return line;
}

// Lists of random lines, edited from the pieces read straight into the
// copy, against the per-line functions: every switch combination, every
// line end, ordinary Ctrl-Z bytes, lines across read pieces and lines longer
// than a read; lines edited one at a time and, where the copy gathers runs
// of lines, many at once.
TEST_F(RewriteTest, EveryLineAsThePerLineFunctionsMakeIt) {
  // A fixed-seed linear congruential generator, so every run builds the same lists. It returns the
  // high bits because the low bits of such a generator cycle quickly.
  uint32_t seed = 31337;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // The words include lone brackets, flag words, Ctrl-Z and backspace bytes, and counters in both
  // styles, so the field search meets near misses.
  const std::vector<std::string> words = {"FOO.ZIP",
                                          "(  12)",
                                          "[0003]",
                                          "(   0)",
                                          "/B",
                                          "/tb",
                                          "{x}",
                                          "<a>",
                                          "(",
                                          ")",
                                          "]",
                                          "\x1a"
                                          "z",
                                          "Great",
                                          "game",
                                          "-",
                                          "\x08"};
  const std::vector<std::string> ends = {"\r\n", "\n", "\r"};
  for (int round = 0; round < 24; ++round) {
    Reset();
    // Gathered writes are on for rounds 0–2, 6–8 and so on (round / 3 even), so both write paths
    // see every kind of list.
    env().set_gathered_writes((round / 3) % 2 == 0);
    Switches sw;
    // Bits 0–3 of the round pick remove, add, strip and change. Rounds 16 and up always strip.
    // Every third round adds leading zeros, and rounds 3, 7, 11 and so on use square brackets.
    sw.remove = round & 1;
    sw.add = round & 2;
    sw.strip = round & 4 || round >= 16;
    sw.change = round & 8;
    sw.zeros = round % 3 == 0;
    sw.pair = round % 4 == 3 ? kSquare : kParens;
    Apply(sw, &options());
    std::string list;
    std::string expected;
    const std::string style = round % 2 == 0 ? "\r\n" : "\n";
    uint64_t file_lines = 0;
    // Lists reach at least 150000 bytes, or 300000 in the last round, so many lines straddle the
    // pieces the rewrite reads.
    for (int n = 0; list.size() < (round == 23 ? 300000u : 150000u); ++n) {
      std::string line;
      const uint32_t count = next() % 12;
      for (uint32_t w = 0; w < count; ++w) {
        line += std::string(next() % 4 == 0 ? next() % 6 : 1, ' ');
        line += words[next() % words.size()];
      }
      if (next() % 2 == 0) line += std::string(next() % 5, ' ');
      // About one line in 400 gets 70000 more bytes, more than one read takes in.
      if (next() % 400 == 0) line += std::string(70000, 'L');
      if (IsFileLine(line)) ++file_lines;
      // The first line end sets the style of the copy. An LF right after
      // a CR would end no line of its own.
      std::string end = n == 0 ? style : ends[next() % ends.size()];
      // An empty line ending in LF right after a CR would merge into that CR's line end. It gets a
      // CRLF so that it stays a line of its own.
      if (line.empty() && end == "\n" && !list.empty() && list.back() == '\r') {
        end = "\r\n";
      }
      list += line + end;
      // Every expected line ends in the first line's style, whatever end it had in the input.
      expected += TransformedByThePerLineFunctions(line, options()) + style;
    }
    env().WriteHostFile(kHostList, list);
    ctx().files_processed = 0;
    ASSERT_TRUE(Rewrite().ok()) << "round " << round;
    ASSERT_EQ(Read(kHostList), expected) << "round " << round;
    EXPECT_EQ(ctx().files_processed, file_lines) << "round " << round;
  }
}

// An empty list is still swapped. The list stays as an empty file, and the earlier backup is
// replaced by the empty original.
TEST_F(RewriteTest, EmptyListIsSwappedLikeAnyOther) {
  env().WriteHostFile(kHostList, "");
  env().WriteHostFile(kHostBackup, "earlier backup\r\n");
  ASSERT_TRUE(Rewrite().ok());
  EXPECT_TRUE(Exists(kHostList));
  EXPECT_EQ(Read(kHostList), "");
  EXPECT_EQ(Read(kHostBackup), "");
}

// The backup and temporary names replace the list's extension, or are appended when it has none.
// The list keeps its own name, and no .BBS name is ever created.
TEST_F(RewriteTest, ListKeepsItsOwnNameWhateverItsExtension) {
  struct NameCase {
    const char* path;
    const char* host_list;
    const char* host_backup;
    const char* host_temp;
    const char* host_bbs;  // what the DOS design would have made
  };
  const std::vector<NameCase> cases = {
      {"D:\\LISTS\\AREA1.LST", "d/LISTS/AREA1.LST", "d/LISTS/AREA1.OLD",
       "d/LISTS/AREA1.$$$", "d/LISTS/AREA1.BBS"},
      {"C:\\FILES\\LIST", "c/FILES/LIST", "c/FILES/LIST.OLD",
       "c/FILES/LIST.$$$", "c/FILES/LIST.BBS"},
  };
  for (const NameCase& c : cases) {
    Reset();
    options().AddCounters = true;
    env().WriteHostFile(c.host_list, "FOO.ZIP Game\r\n");
    ASSERT_TRUE(Rewrite(c.path).ok()) << c.path;
    EXPECT_EQ(Read(c.host_list), "FOO.ZIP (   0) Game\r\n") << c.path;
    EXPECT_EQ(Read(c.host_backup), "FOO.ZIP Game\r\n") << c.path;
    EXPECT_FALSE(Exists(c.host_temp)) << c.path;
    EXPECT_FALSE(Exists(c.host_bbs)) << c.path;
  }
}

TEST_F(RewriteTest, ListNamedLikeItsBackupOrTemporaryFileIsNeverLost) {
  // A list whose own name is its backup name is rewritten without a backup;
  // one whose name is the temporary name is copied through the next
  // temporary name.
  options().AddCounters = true;
  env().WriteHostFile("c/L/AREA.OLD", "FOO.ZIP Game\r\n");
  ASSERT_TRUE(Rewrite("C:\\L\\AREA.OLD").ok());
  EXPECT_EQ(Read("c/L/AREA.OLD"), "FOO.ZIP (   0) Game\r\n");
  EXPECT_FALSE(Exists("c/L/AREA.$$$"));

  env().WriteHostFile("c/M/AREA.$$$", "FOO.ZIP Game\r\n");
  ASSERT_TRUE(Rewrite("C:\\M\\area.$$$").ok());
  EXPECT_EQ(Read("c/M/AREA.$$$"), "FOO.ZIP (   0) Game\r\n");
  // The backup takes the letter case of the given path, area.OLD, while the list itself is found
  // as AREA.$$$. No $$1 copy remains afterwards.
  EXPECT_EQ(Read("c/M/area.OLD"), "FOO.ZIP Game\r\n");
  EXPECT_FALSE(Exists("c/M/AREA.$$1"));
}

// Another area's list, AREA.DAT, a log or TALY's own file at the backup or
// temporary name of a list is never touched: no backup then, and another
// temporary name.
TEST_F(RewriteTest, BackupAndTemporaryNamesNeverTakeAnotherFileOfTheBoard) {
  options().AddCounters = true;
  const std::string games = "GAMES.ZIP Game\r\n";
  const std::string other = "OTHER.ZIP (   7) Other area\r\n";
  struct Case {
    const char* other_name;  // host name beside GAMES.BBS
    BoardFileKind kind;
    const char* message;
  };
  // The clashing file keeps its content whether it is registered as a list or as another kind, and
  // in either letter case. Only a clash at the backup name prints a message.
  const Case cases[] = {
      {"GAMES.OLD", BoardFileKind::kList,
       "\nNo backup made: C:\\G\\GAMES.OLD is another file of the board\n"},
      {"games.old", BoardFileKind::kOther,
       "\nNo backup made: C:\\G\\GAMES.OLD is another file of the board\n"},
      {"GAMES.$$$", BoardFileKind::kList, ""},
      {"games.$$$", BoardFileKind::kOther, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.other_name);
    std::filesystem::remove_all(env().HostPath("c/G"));
    env().WriteHostFile("c/G/GAMES.BBS", games);
    env().WriteHostFile(std::string("c/G/") + c.other_name, other);
    // board_files is rebuilt for each case, so the board knows only GAMES.BBS and the one other
    // file.
    ctx().board_files = BoardFiles();
    ctx().board_files.Add(&env(), "C:\\G\\GAMES.BBS", BoardFileKind::kList);
    ctx().board_files.Add(&env(), std::string("C:\\G\\") + c.other_name,
                          c.kind);
    env().clear_console();
    ASSERT_TRUE(Rewrite("C:\\G\\GAMES.BBS").ok());
    EXPECT_EQ(Read("c/G/GAMES.BBS"), "GAMES.ZIP (   0) Game\r\n");
    EXPECT_EQ(Read(std::string("c/G/") + c.other_name), other);
    EXPECT_FALSE(Exists("c/G/GAMES.$$1"));
    const std::string message = c.message;
    // The message must start at offset 25, right after the 25-character "Processing
    // c:\g\games.bbs". When no message is expected, "No backup" must not appear at all.
    EXPECT_EQ(env().console().find(message.empty() ? "No backup" : message),
              message.empty() ? std::string::npos : 25)
        << env().console();
  }
}

TEST_F(RewriteTest, ListFoundInAnotherLetterCaseIsReplacedInPlace) {
  options().AddCounters = true;
  env().WriteHostFile("c/files/files.bbs", "FOO.ZIP Game\r\n");
  ASSERT_TRUE(Rewrite().ok());
  EXPECT_EQ(Read("c/files/files.bbs"), "FOO.ZIP (   0) Game\r\n");
  std::vector<std::string> names;
  for (const auto& entry :
       std::filesystem::directory_iterator(env().HostPath("c/files"))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  // The list keeps its lower-case host name, the backup is made in the given path's case as
  // FILES.OLD, and nothing else is left in the directory.
  EXPECT_EQ(names, (std::vector<std::string>{"FILES.OLD", "files.bbs"}));
}

// With NoBackup the earlier backup is removed rather than kept.
TEST_F(RewriteTest, NoBackupErasesAnEarlierBackupAndKeepsNone) {
  options().NoBackup = true;
  options().AddCounters = true;
  env().WriteHostFile(kHostList, "FOO.ZIP Game\r\n");
  env().WriteHostFile(kHostBackup, "earlier backup\r\n");
  ASSERT_TRUE(Rewrite().ok());
  EXPECT_EQ(Read(kHostList), "FOO.ZIP (   0) Game\r\n");
  EXPECT_FALSE(Exists(kHostBackup));
  EXPECT_FALSE(Exists(kHostTemp));
}

TEST_F(RewriteTest, BackupReplacesAnEarlierOneAndIsNotTheNewList) {
  options().AddCounters = true;
  env().WriteHostFile(kHostList, "FOO.ZIP Game\r\n");
  env().WriteHostFile(kHostBackup, "earlier backup\r\n");
  ASSERT_TRUE(Rewrite().ok());
  // The counter is already present on the second pass, so the list stays the same and the backup
  // now holds the first rewrite's output.
  ASSERT_TRUE(Rewrite().ok());  // a second rewrite changes nothing more
  EXPECT_EQ(Read(kHostList), "FOO.ZIP (   0) Game\r\n");
  EXPECT_EQ(Read(kHostBackup), "FOO.ZIP (   0) Game\r\n");
  struct stat list_st, backup_st;
  ASSERT_EQ(::stat(env().HostPath(kHostList).c_str(), &list_st), 0);
  ASSERT_EQ(::stat(env().HostPath(kHostBackup).c_str(), &backup_st), 0);
  // Different inodes show that the list and the backup end up as separate files, not two names for
  // one file.
  EXPECT_NE(list_st.st_ino, backup_st.st_ino);
}

// A symlink to a missing file at the backup name is replaced by the backup, and nothing is created
// at the link's target.
TEST_F(RewriteTest, DanglingLinkAtBackupNameIsReplaced) {
  env().WriteHostFile(kHostList, "FOO.ZIP Game\r\n");
  std::filesystem::create_symlink(env().HostPath("nowhere/none"),
                                  env().HostPath(kHostBackup));
  ASSERT_TRUE(Rewrite().ok());
  EXPECT_EQ(Read(kHostBackup), "FOO.ZIP Game\r\n");
  EXPECT_FALSE(Exists("nowhere/none"));
}

// The rewrite needs free space of at least the list size plus 100 bytes. 14 + 100 passes. 14 + 99
// = 113 falls short and leaves the list, temporary and backup names as they were.
TEST_F(RewriteTest, DiskSpaceTestAtTheMargin) {
  const std::string list = "FOO.ZIP Game\r\n";  // 14 bytes
  env().WriteHostFile(kHostList, list);
  env().set_free_bytes(14 + 100);
  ASSERT_TRUE(Rewrite().ok());
  EXPECT_TRUE(Exists(kHostBackup));
  EXPECT_EQ(env().console(), "Processing c:\\files\\files.bbs");

  Reset();
  env().WriteHostFile(kHostList, list);
  env().set_free_bytes(14 + 99);
  options().KeepActivityLog = true;
  // NoBackup does not skip the space check.
  options().NoBackup = true;  // the test is made all the same
  ASSERT_TRUE(ctx().log.Open(&env(), &ctx().console).ok());
  env().clear_console();
  ASSERT_TRUE(Rewrite().ok());
  ASSERT_TRUE(ctx().log.Close().ok());
  // Opening the activity log before the rewrite writes its header. The console and log lines then
  // differ in wording and number width.
  EXPECT_EQ(env().console(),
            " Not enough disk space to update: C:\\FILES\\FILES.BBS\n"
            "Space left on C         113 bytes.Files.bbs size:     14 bytes.\n"
            "\n");
  EXPECT_EQ(
      Read("TALY.LOG"),
      "TALY Vers. 1.037 Log  Created 01 Jan 00:00:00\r\n" +
          std::string(45, '=') + "\r\n" +
          "Not enough disk space to update: C:\\FILES\\FILES.BBS\r\n"
          "Space left on drive C:         113 bytes.Files.bbs size:      14"
          " bytes.\r\n");
  EXPECT_EQ(Read(kHostList), list);
  EXPECT_FALSE(Exists(kHostTemp));
  EXPECT_FALSE(Exists(kHostBackup));
}

TEST_F(RewriteTest, ShortageBeepsOnATerminal) {
  env().set_terminal(true);
  // The run context is rebuilt after the terminal flag is set, so that it is made with the
  // terminal in place.
  ctx_ = std::make_unique<RunContext>(env_.get());
  env().WriteHostFile(kHostList, "FOO.ZIP Game\r\n");
  env().set_free_bytes(0);
  ASSERT_TRUE(Rewrite().ok());
  EXPECT_NE(env().console().find('\a'), std::string::npos);
}

TEST_F(RewriteTest, VerboseLinesFollowTheProgressOfTheListBefore) {
  options().Verbose = true;
  env().WriteHostFile(kHostList, "FOO.ZIP Game\r\n");
  env().WriteHostFile("d/L/AREA1.LST", "BAR.ZIP Tool\r\n");
  env().set_free_bytes(1234567);
  ASSERT_TRUE(Rewrite().ok());
  ASSERT_TRUE(Rewrite("D:\\L\\AREA1.LST").ok());
  // Verbose lines come before each progress line. The progress line has no line end, so the next
  // list's output follows on the same row. Free space is printed with thousands separators.
  EXPECT_EQ(env().console(),
            "Space left:      1,234,567 bytes.\n"
            "Files.bbs size:         14 bytes.\n"
            "Processing c:\\files\\files.bbs"
            "Space left:      1,234,567 bytes.\n"
            "Files.bbs size:         14 bytes.\n"
            "Processing d:\\l\\area1.lst");
}

TEST_F(RewriteTest, ProgressOnATerminalOverwritesItsRow) {
  env().set_terminal(true);
  ctx_ = std::make_unique<RunContext>(env_.get());
  env().WriteHostFile(kHostList, "FOO.ZIP Game\r\n");
  ASSERT_TRUE(Rewrite().ok());
  // On a terminal the progress starts with a carriage return and ends with the
  // erase-to-end-of-line escape, so each list overwrites the row.
  EXPECT_EQ(env().console(), "\rProcessing c:\\files\\files.bbs\x1b[K");
}

// One failure of one operation, and what the rewrite then shows and leaves.
struct FailureCase {
  const char* name;
  EnvOp op;
  const char* path_part;
  int nth;
  bool no_backup;
  std::string message;  // after "Processing ..."; empty: none
  bool run_ends;        // a non-OK result
  bool list_is_new;     // else the previous content
  const char* backup;   // expected backup content, null: none
  bool temp_kept;       // the new content stays under the temporary name
};

// Failures before any writing print a message, keep the run going and leave the old list and
// earlier backup. Read, write, sync, close and permission failures end the run. From the backup
// erase on, a failure leaves the new content under the temporary name. A failed directory flush
// ends the run after the new list is already in place.
TEST_F(RewriteTest, EachFailureLeavesAWholeListAndSaysWhy) {
  const std::string old_list = "FOO.ZIP Game\r\n";
  const std::string new_list = "FOO.ZIP (   0) Game\r\n";
  const std::string earlier = "earlier backup\r\n";
  const std::vector<FailureCase> cases = {
      {"list identity", EnvOp::kGetFileInfo, "FILES.BBS", 1, false,
       "\nCant open C:\\FILES\\FILES.BBS\n", false, false, "earlier", false},
      {"list open", EnvOp::kOpenRead, "FILES.BBS", 1, false,
       "\nCant open C:\\FILES\\FILES.BBS\n", false, false, "earlier", false},
      {"temporary create", EnvOp::kCreate, "$$$", 1, false,
       "\nCant open temporary file ($$$)c:\\files\\files.bbs\n", false, false,
       "earlier", false},
      {"list read", EnvOp::kRead, "FILES.BBS", 1, false, "", true, false,
       "earlier", false},
      {"temporary write", EnvOp::kWrite, "$$$", 1, false, "", true, false,
       "earlier", false},
      {"temporary sync", EnvOp::kSync, "$$$", 1, false, "", true, false,
       "earlier", false},
      {"temporary close", EnvOp::kClose, "$$$", 1, false, "", true, false,
       "earlier", false},
      {"permissions", EnvOp::kCopyPermissions, "$$$", 1, false, "", true, false,
       "earlier", false},
      {"backup erase", EnvOp::kRemove, "FILES.OLD", 1, false,
       "\nCant delete file c:\\files\\files.old\n", false, false, "earlier",
       true},
      {"backup erase with /o", EnvOp::kRemove, "FILES.OLD", 1, true,
       "\nCant delete file c:\\files\\files.old\n", false, false, "earlier",
       true},
      {"backup link", EnvOp::kLink, "FILES.OLD", 1, false,
       "\nCant rename .BBS to .OLD in directory c:\\files\\files.bbs\n", false,
       false, nullptr, true},
      {"final rename", EnvOp::kRename, "$$$", 1, false,
       "\nCant rename .$$$ to .BBS in directory c:\\files\\files.bbs\n", false,
       false, "old", true},
      {"final rename with /o", EnvOp::kRename, "$$$", 1, true,
       "\nCant rename .$$$ to .BBS in directory c:\\files\\files.bbs\n", false,
       false, nullptr, true},
      {"directory flush", EnvOp::kSyncDirectory, "FILES", 1, false, "", true,
       true, "old", false},
  };
  for (const FailureCase& c : cases) {
    Reset();
    options().AddCounters = true;
    options().NoBackup = c.no_backup;
    env().WriteHostFile(kHostList, old_list);
    env().WriteHostFile(kHostBackup, earlier);
    env().FailOn(c.op, c.path_part, c.nth);
    Status s = Rewrite();
    EXPECT_EQ(s.ok(), !c.run_ends) << c.name << ": " << s.message();
    EXPECT_EQ(Read(kHostList), c.list_is_new ? new_list : old_list) << c.name;
    const std::string progress = "Processing c:\\files\\files.bbs";
    std::string console = env().console();
    // The progress line is cut off, so that only the message after it is compared.
    if (console.rfind(progress, 0) == 0) console.erase(0, progress.size());
    EXPECT_EQ(console, c.message) << c.name;
    if (c.backup == nullptr) {
      EXPECT_FALSE(Exists(kHostBackup)) << c.name;
    } else {
      EXPECT_EQ(Read(kHostBackup),
                std::string(c.backup) == "old" ? old_list : earlier)
          << c.name;
    }
    EXPECT_EQ(Exists(kHostTemp), c.temp_kept) << c.name;
    if (c.temp_kept) {
      EXPECT_EQ(Read(kHostTemp), new_list) << c.name;
    }
  }
}

// The message a failure of the first failed operation leads to, or "" when
// the run ends instead (every later operation fails too).
std::string ExpectedMessage(const TestEnv::InjectedFailure& f, bool no_backup) {
  // Which file failed is told only by its name appearing in the failed path.
  const bool on_list = f.path.find("FILES.BBS") != std::string::npos;
  const bool on_backup = f.path.find("FILES.OLD") != std::string::npos;
  switch (f.op) {
    case EnvOp::kGetFileInfo:
      // The list's identity before reading, or the check before the rename,
      // which reads the list again and fails to open it.
      if (on_list) return "Cant open C:\\FILES\\FILES.BBS";
      // A backup name that cannot be looked at is taken as free; with /o
      // the rewrite goes on to the check, which then fails like the above.
      if (on_backup && no_backup) return "Cant open C:\\FILES\\FILES.BBS";
      if (on_backup) {
        return "Cant rename .BBS to .OLD in directory c:\\files\\files.bbs";
      }
      break;
    case EnvOp::kOpenRead:
      return "Cant open C:\\FILES\\FILES.BBS";
    case EnvOp::kCreate:
      return "Cant open temporary file ($$$)c:\\files\\files.bbs";
    case EnvOp::kRemove:
      return "Cant delete file c:\\files\\files.old";
    case EnvOp::kLink:
      return "Cant rename .BBS to .OLD in directory c:\\files\\files.bbs";
    case EnvOp::kRename:
      return "Cant rename .$$$ to .BBS in directory c:\\files\\files.bbs";
    default:
      break;
  }
  return "";
}

TEST_F(RewriteTest, FailingEveryOperationInTurnNeverLosesTheList) {
  const std::string old_list = "FOO.ZIP Game\r\nBAR.ZIP Tool\r\n";
  const std::string new_list = "FOO.ZIP (   0) Game\r\nBAR.ZIP (   0) Tool\r\n";
  const std::string earlier = "earlier backup\r\n";
  for (bool no_backup : {false, true}) {
    Reset();
    options().AddCounters = true;
    options().NoBackup = no_backup;
    env().WriteHostFile(kHostList, old_list);
    env().WriteHostFile(kHostBackup, earlier);
    ASSERT_TRUE(Rewrite().ok());
    // A clean run counts the environment operations one rewrite makes. Each later run then fails
    // every operation after the first n, for n from 0 to that count, with and without a backup.
    const int64_t total = env().operation_count();
    ASSERT_GT(total, 8);

    for (int64_t n = 0; n <= total; ++n) {
      Reset();
      options().AddCounters = true;
      options().NoBackup = no_backup;
      env().WriteHostFile(kHostList, old_list);
      env().WriteHostFile(kHostBackup, earlier);
      env().FailAfter(n);
      Status s = Rewrite();
      const std::string list = Read(kHostList);
      const std::string where =
          "n=" + std::to_string(n) + (no_backup ? " /o" : "");
      // Whatever fails, the list is whole: either its old content or its new content, never a mix
      // and never missing.
      ASSERT_TRUE(list == old_list || list == new_list) << where;
      // With n equal to the count, no operation fails.
      if (n == total) {
        EXPECT_TRUE(s.ok()) << where;
        EXPECT_EQ(list, new_list) << where;
        EXPECT_TRUE(env().injected_failures().empty()) << where;
        continue;
      }
      ASSERT_FALSE(env().injected_failures().empty()) << where;
      const std::string message =
          ExpectedMessage(env().injected_failures().front(), no_backup);
      // An empty expected message means the first failure ends the run. Otherwise the run goes on,
      // the list stays old and the message appears on a line of its own.
      if (message.empty()) {
        EXPECT_FALSE(s.ok()) << where;
      } else {
        EXPECT_TRUE(s.ok()) << where;
        EXPECT_EQ(list, old_list) << where;
        EXPECT_NE(env().console().find("\n" + message + "\n"),
                  std::string::npos)
            << where << ": " << env().console();
      }
      // A backup, when present, holds either the earlier backup or the old list, and it must be
      // the old list once the new list is in place. A new list with no backup is allowed only with
      // NoBackup.
      if (Exists(kHostBackup)) {
        const std::string backup = Read(kHostBackup);
        EXPECT_TRUE(backup == earlier || backup == old_list) << where;
        if (list == new_list) {
          EXPECT_EQ(backup, old_list) << where;
        }
      } else if (list == new_list) {
        EXPECT_TRUE(no_backup) << where;
      }
    }
  }
}

TEST_F(RewriteTest, LineAddedByTheBoardDuringTheRewriteSurvives) {
  options().AddCounters = true;
  env().WriteHostFile(kHostList, "FOO.ZIP Game\r\n");
  int appended = 0;
  // At the first sync of the temporary file, the hook appends an upload line to the list, as the
  // board might during a rewrite.
  env().set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSync && path.find("$$$") != std::string::npos &&
        appended == 0) {
      ++appended;
      env().WriteHostFile(kHostList, "FOO.ZIP Game\r\nNEW.ZIP Uploaded\r\n");
    }
  });
  ASSERT_TRUE(Rewrite().ok());
  EXPECT_EQ(appended, 1);
  // The rewrite notices the change and copies the list again, so the new line also gets a counter.
  // The backup holds the list as the board left it.
  EXPECT_EQ(Read(kHostList),
            "FOO.ZIP (   0) Game\r\nNEW.ZIP (   0) Uploaded\r\n");
  EXPECT_EQ(Read(kHostBackup), "FOO.ZIP Game\r\nNEW.ZIP Uploaded\r\n");
  EXPECT_FALSE(Exists(kHostTemp));
  EXPECT_EQ(ctx().files_processed, 2u);  // the stale read is not counted
}

TEST_F(RewriteTest, ListThatKeepsChangingIsLeftAsTheBoardWroteIt) {
  options().AddCounters = true;
  std::string board = "FOO.ZIP Game\r\n";
  env().WriteHostFile(kHostList, board);
  int appended = 0;
  // Every sync appends another line, so each copy the rewrite makes is already stale.
  env().set_operation_hook([&](EnvOp op, const std::string& path) {
    if (op == EnvOp::kSync && path.find("$$$") != std::string::npos) {
      ++appended;
      board += "NEW" + std::to_string(appended) + ".ZIP Uploaded\r\n";
      env().WriteHostFile(kHostList, board);
    }
  });
  ASSERT_TRUE(Rewrite().ok());
  // After kMaxListReadTries copies the rewrite gives up. It leaves the list exactly as the board
  // wrote it, removes the temporary file and reports the rename as failed, while the run itself
  // stays ok.
  EXPECT_EQ(appended, kMaxListReadTries);
  EXPECT_EQ(Read(kHostList), board);
  EXPECT_FALSE(Exists(kHostTemp));
  EXPECT_TRUE(env().console().ends_with(
      "\nCant rename .$$$ to .BBS in directory c:\\files\\files.bbs\n"))
      << env().console();
}

}  // namespace
}  // namespace taly
