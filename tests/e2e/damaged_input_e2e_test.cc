// Damaged and hostile input against the built binary: AREA.DAT of random
// bytes and of odd lengths, lists and logs with NUL bytes, lines of a
// megabyte, missing line ends, Ctrl-Z in odd places, names full of brackets,
// odd download lines, empty logs and logs that are directories. No run may
// crash (its exit status is 0 or the documented failure, never a signal),
// no list may be lost or damaged, and where the result is defined it is
// compared byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/e2e_board.h"
#include "support/expected_texts.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

const char kAdding[] = "\n\nAdding counters to new file description\n";
const char kDone[] = " Done processing.\n";
const char kUsing[] = " Using MAX.LOG\n";

const char kGamesList[] = "c/FILES/GAMES/FILES.BBS";
const char kTextList[] = "c/FILES/TEXT/FILES.BBS";
const char kUtilList[] = "c/LISTS/UTIL.LST";

const char kGames[] =
    "TETRIS.ZIP (   3) Falling blocks\r\nPACMAN.ZIP Eat the dots\r\n";
const char kGamesAdded[] =
    "TETRIS.ZIP (   3) Falling blocks\r\nPACMAN.ZIP (   0) Eat the dots\r\n";
const char kText[] = "README.TXT (   1) Read me\r\nFAQ.TXT Questions\r\n";
const char kTextAdded[] =
    "README.TXT (   1) Read me\r\nFAQ.TXT (   0) Questions\r\n";
const char kUtil[] = "PKZIP.EXE Packer\r\n";
const char kUtilAdded[] = "PKZIP.EXE (   0) Packer\r\n";

const std::vector<TestArea> kAreas = {
    {"1", "C:\\FILES\\GAMES\\", "", "Games"},
    {"2", "C:\\FILES\\UTIL\\", "C:\\LISTS\\UTIL.LST", "Utilities"},
    {"3", "C:\\FILES\\TEXT\\", "", "Text"},
};

// True when the run ended by itself: an exit status, not a signal, and (in
// a sanitizer build) without a report of a memory or undefined behaviour
// error.
bool Exited(const BinaryResult& r) {
  return r.exit_status >= 0 && r.err.find("Sanitizer") == std::string::npos &&
         r.err.find("runtime error:") == std::string::npos;
}

// The exit status of a run on a damaged board: 3 when the console says that
// a list could not be opened, created, replaced or used (it is left for a
// later run or the sysop), else 0.
int StatusOfDamagedRun(const BinaryResult& r) {
  const bool left = r.out.find("Cant ") != std::string::npos ||
                    r.out.find("left alone") != std::string::npos;
  return left ? 3 : 0;
}

// The board of these tests: three areas with a list each.
class Board : public E2eBoard {
 public:
  Board() {
    Write("AREA.DAT", MakeAreaDat(kAreas));
    Write(kGamesList, kGames);
    Write(kTextList, kText);
    Write(kUtilList, kUtil);
  }
  bool Exists(const std::string& relative) const {
    return fs::exists(fs::symlink_status(Host(relative)));
  }
  // Every file under the board, with its content.
  std::map<std::string, std::string> Files() const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      if (!entry.is_regular_file()) continue;
      const std::string relative =
          entry.path().string().substr(dir_.path().size() + 1);
      if (relative.starts_with(".taly-test-")) continue;
      files[relative] = Read(relative);
    }
    return files;
  }
};

// ---------------------------------------------------------------------------
// AREA.DAT

// Random bytes, seeded: whole records, a few records and a half, and records
// whose path fields hold a drive and random text. The three lists must come
// through every run whole: as they were or as /i makes them.
TEST(DamagedInputE2eTest, AreaDatOfRandomBytes) {
  int runs = 0;
  for (uint32_t seed = 1; seed <= 12; ++seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(0, 255);
    const size_t sizes[] = {1120, 3 * 1120, 5000, 1120 * 4 + 17};
    const size_t size = sizes[seed % 4];
    std::string area_dat(size, '\0');
    for (char& c : area_dat) c = static_cast<char>(byte(random));
    if (seed % 3 == 0) {
      // Drive letters at the path fields, so that the paths are looked up.
      for (size_t record = 0; record + 1120 <= size; record += 1120) {
        for (size_t field : {398, 638}) {
          area_dat[record + field] = 'C';
          area_dat[record + field + 1] = ':';
          area_dat[record + field + 2] = '\\';
        }
      }
    }
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"/i"}, {"/w"}, {"/u"}}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " " + args[0]);
      Board board;
      board.Write("AREA.DAT", area_dat);
      board.Write(
          "MAX.LOG",
          "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n");
      BinaryResult r = board.Run(args);
      ++runs;
      ASSERT_TRUE(Exited(r)) << r.out << r.err;
      EXPECT_EQ(r.exit_status, StatusOfDamagedRun(r)) << r.out << r.err;
      EXPECT_EQ(board.Read(kGamesList), kGames);
      EXPECT_EQ(board.Read(kTextList), kText);
      EXPECT_EQ(board.Read(kUtilList), kUtil);
    }
  }
  std::printf("[ figures  ] AREA.DAT of random bytes: %d runs\n", runs);
}

// A valid AREA.DAT with bytes changed at random (seeded), in the path fields
// above all, NUL bytes included. Whatever the paths become, no list is lost
// or damaged: each is as it was or as /i makes it.
TEST(DamagedInputE2eTest, AreaDatWithChangedBytes) {
  const std::string valid = MakeAreaDat(kAreas);
  int runs = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 random(seed);
    std::string area_dat = valid;
    const int changes = 1 + static_cast<int>(random() % 6);
    for (int i = 0; i < changes; ++i) {
      const size_t record = 1120 * (random() % 3);
      const size_t field = random() % 2 == 0 ? 398 : 638;
      const size_t at = record + field + random() % 30;
      const char choices[] = {
          '\0', '\0', '\\',   ':', '.',
          'C',  ' ',  '\x1a', '/', static_cast<char>(random() % 256)};
      area_dat[at] = choices[random() % sizeof choices];
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    Board board;
    board.Write("AREA.DAT", area_dat);
    BinaryResult r = board.Run({"/i"});
    ++runs;
    ASSERT_TRUE(Exited(r)) << r.out << r.err;
    EXPECT_EQ(r.exit_status, StatusOfDamagedRun(r)) << r.out << r.err;
    const std::string games = board.Read(kGamesList);
    const std::string text = board.Read(kTextList);
    const std::string util = board.Read(kUtilList);
    EXPECT_TRUE(games == kGames || games == kGamesAdded) << games;
    EXPECT_TRUE(text == kText || text == kTextAdded) << text;
    EXPECT_TRUE(util == kUtil || util == kUtilAdded)
        << "[" << util << "] " << board.Exists(kUtilList) << r.out;
  }
  std::printf("[ figures  ] AREA.DAT with changed bytes: %d runs\n", runs);
}

// A NUL inside a list path: on any host the path names a file only up to the
// NUL, so the names made from the whole path (the temporary file, the
// backup) could name the list itself. Such a list cannot be opened: the pass
// says so, with the path up to the NUL, and touches no file; a download into
// the area is no area's.
TEST(DamagedInputE2eTest, NulInsideAListPathTouchesNoFile) {
  struct Case {
    const char* label;
    std::string download_path;
    std::string list_path;
    std::string shown;  // the path as far as it can be shown
  };
  const std::string nul(1, '\0');
  const std::vector<Case> cases = {
      {"list file path", "C:\\FILES\\GAMES\\",
       "C:\\FILES\\GAMES\\FILES.BBS" + nul + "\\OTHER\\LIST.TXT",
       "C:\\FILES\\GAMES\\FILES.BBS"},
      {"list file path ending in junk", "C:\\FILES\\GAMES\\",
       "C:\\FILES\\GAMES\\FILES.BBS" + nul + "junk",
       "C:\\FILES\\GAMES\\FILES.BBS"},
      {"download path", "C:\\FILES\\GAMES\\" + nul + "\\X\\", "",
       "C:\\FILES\\GAMES\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("AREA.DAT",
                MakeAreaDat({{"1", c.download_path, c.list_path, "Games"},
                             {"3", "C:\\FILES\\TEXT\\", "", "Text"}}));
    board.Write("MAX.LOG",
                "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n");
    BinaryResult r = board.Run({"/i"});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, std::string(kBanner) + kAdding + "\nCant open " + c.shown +
                         "\nProcessing c:\\files\\text\\files.bbs\n"
                         " 2 Files processed. \n" +
                         kDone);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board.Read(kGamesList), kGames);
    EXPECT_EQ(board.Read(kTextList), kTextAdded);
    EXPECT_FALSE(board.Exists("c/FILES/GAMES/FILES.$$$"));
    EXPECT_FALSE(board.Exists("c/FILES/GAMES/FILES.OLD"));

    r = board.Run({"/w"});
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_NE(r.out.find("\nCant open " + c.shown + "\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(board.Read(kGamesList), kGames);

    r = board.Run({"/u"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + kUsing +
                         "Update error: C:\\FILES\\GAMES\\TETRIS.ZIP\n" +
                         kDone);
    EXPECT_EQ(board.Read(kGamesList), kGames);
  }
}

// Names that collide: an AREA.DAT that names AREA.DAT, the log or TALY.LOG
// as a list gets none of them rewritten; a list at another list's temporary
// or backup name is never used as one.
TEST(DamagedInputE2eTest, BoardFilesNamedAsListsAreNeverRewrittenOrTaken) {
  Board board;
  const std::string log =
      "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP\r\n";
  const std::string other = "OTHER.ZIP (   7) Another area\r\n";
  board.Write("MAX.LOG", log);
  board.Write("TALY.LOG", "earlier log\r\n");
  board.Write("c/FILES/GAMES/FILES.$$$", other);
  board.Write("c/FILES/GAMES/FILES.OLD", other);
  const std::string area_dat = MakeAreaDat({
      {"1", "C:\\FILES\\GAMES\\", "", "Games"},
      {"2", "C:\\X\\", "D:\\AREA.DAT", "Itself"},
      {"3", "C:\\Y\\", "D:\\MAX.LOG", "Log"},
      {"4", "C:\\Z\\", "d:\\taly.log", "Own log"},
      {"5", "C:\\V\\", "C:\\FILES\\GAMES\\FILES.$$$", "At temp"},
      {"6", "C:\\W\\", "C:\\FILES\\GAMES\\FILES.OLD", "At backup"},
  });
  board.Write("AREA.DAT", area_dat);

  // Drive D: is the board's directory itself.
  BinaryRun run = board.RunIn("", {"/u", "/f"});
  run.env["TALY_DRIVE_D"] = board.path();
  BinaryResult r = RunBinary(run);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  EXPECT_NE(board.Read(kGamesList).find("TETRIS.ZIP (   4)"),
            std::string::npos);
  EXPECT_EQ(board.Read("c/FILES/GAMES/FILES.$$$"), other);
  EXPECT_FALSE(board.Exists("c/FILES/GAMES/FILES.$$1"));

  run.args = {"/t", "/f"};
  r = RunBinary(run);
  // The areas whose list is another file of the board need the sysop.
  EXPECT_EQ(r.exit_status, 3) << r.out << r.err;
  EXPECT_EQ(board.Read("AREA.DAT"), area_dat);
  EXPECT_EQ(board.Read("MAX.LOG").substr(0, log.size()), log);
  EXPECT_EQ(board.Read("TALY.LOG").substr(0, 13), "earlier log\r\n");
  for (const char* name : {"AREA.DAT", "MAX.LOG", "TALY.LOG"}) {
    EXPECT_NE(
        r.out.find(std::string("Not a file list, left alone: D:\\") + name),
        std::string::npos)
        << name << r.out;
  }
  EXPECT_EQ(board.Read("c/FILES/GAMES/FILES.$$$"), other);
  EXPECT_EQ(board.Read("c/FILES/GAMES/FILES.OLD"), other);
  EXPECT_NE(r.out.find("No backup made: C:\\FILES\\GAMES\\FILES.OLD is "
                       "another file of the board"),
            std::string::npos)
      << r.out;
}

// AREA.DAT of odd lengths: shorter than the record length field ends the run
// at once; a trailing part of a record is no area.
TEST(DamagedInputE2eTest, AreaDatOfOddLengths) {
  const std::string valid = MakeAreaDat(kAreas);
  for (size_t size = 0; size <= 5; ++size) {
    SCOPED_TRACE("size " + std::to_string(size));
    Board board;
    board.Write("AREA.DAT", valid.substr(0, size));
    BinaryResult r = board.Run({"/i"});
    EXPECT_EQ(r.exit_status, 10);
    EXPECT_EQ(r.out, kBanner);
    EXPECT_EQ(r.err,
              "taly: cannot read AREA.DAT: the file is shorter than one "
              "record head\n");
    EXPECT_EQ(board.Read(kGamesList), kGames);
  }
  struct Case {
    size_t size;
    std::string out;
    std::string games, util, text;
  };
  const std::string none =
      std::string(kBanner) + kAdding + "\n 0 Files processed. \n" + kDone;
  const std::string first = std::string(kBanner) + kAdding +
                            "Processing c:\\files\\games\\files.bbs\n"
                            " 2 Files processed. \n" +
                            kDone;
  const std::string two = std::string(kBanner) + kAdding +
                          "Processing c:\\files\\games\\files.bbs\n"
                          "Processing c:\\lists\\util.lst\n"
                          " 3 Files processed. \n" +
                          kDone;
  const std::vector<Case> cases = {
      {1119, none, kGames, kUtil, kText},
      {1120, first, kGamesAdded, kUtil, kText},
      {1121, first, kGamesAdded, kUtil, kText},
      {2239, first, kGamesAdded, kUtil, kText},
      {3359, two, kGamesAdded, kUtilAdded, kText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    Board board;
    board.Write("AREA.DAT", valid.substr(0, c.size));
    BinaryResult r = board.Run({"/i"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board.Read(kGamesList), c.games);
    EXPECT_EQ(board.Read(kUtilList), c.util);
    EXPECT_EQ(board.Read(kTextList), c.text);
  }
}

// ---------------------------------------------------------------------------
// File lists

// A board of one area, GAMES, whose list is given.
struct OneListBoard : Board {
  explicit OneListBoard(const std::string& list) {
    Write("AREA.DAT", MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"}}));
    Write(kGamesList, list);
  }
};

struct ListCase {
  const char* label;
  std::vector<std::string> args;
  std::string list;
  std::string expected;  // the list after the run
  std::string status_lines;
  int files;
};

TEST(DamagedInputE2eTest, ListsWithDamagedBytesComeBackWhole) {
  const std::string nul(1, '\0');
  const std::string mega(1 << 20, 'x');
  const std::string parens(1000, '(');
  const std::vector<ListCase> cases = {
      {"NUL bytes pass through",
       {"/i"},
       "FOO" + nul + ".ZIP Game\r\n" + nul + nul + nul + "\r\nBAR.ZIP" + nul +
           "(   1)" + nul + "x\r\n",
       "FOO" + nul + ".ZIP (   0) Game\r\n" + nul + nul + nul +
           " (   0) \r\nBAR.ZIP" + nul + "(   1)" + nul + "x\r\n",
       kAdding,
       3},
      {"a line of a megabyte",
       {"/i"},
       "BIG.ZIP " + mega + "\r\nSMALL.ZIP x\r\n",
       "BIG.ZIP (   0) " + mega + "\r\nSMALL.ZIP (   0) x\r\n",
       kAdding,
       2},
      {"a megabyte without a blank or a line end",
       {"/i"},
       mega,
       mega + " (   0) \r\n",
       kAdding,
       1},
      {"a megabyte of blanks in a description",
       {"/t"},
       "BIG.ZIP" + std::string(1 << 20, ' ') + "end\r\n",
       "BIG.ZIP end\r\n",
       "\n\nRemoving extra spaces from FILES.BBS\n",
       1},
      {"no line end at all",
       {"/i"},
       "TETRIS.ZIP Falling blocks",
       "TETRIS.ZIP (   0) Falling blocks\r\n",
       kAdding,
       1},
      {"only Ctrl-Z", {"/i"}, "\x1a\x1a\x1a", "", kAdding, 0},
      {"names full of brackets, /i",
       {"/i"},
       "((((.ZIP Game\r\n[)(].ZIP Game\r\n" + parens + "\r\n",
       "((((.ZIP (   0) Game\r\n[)(].ZIP (   0) Game\r\n" + parens +
           " (   0) \r\n",
       kAdding,
       3},
      {"names full of brackets, /r",
       {"/r"},
       "((((.ZIP Game\r\n[)(].ZIP Game\r\n" + parens + "\r\n",
       "((((.ZIP Game\r\n[)(].ZIP Game\r\n" + parens + "\r\n",
       "\n\nRemoving counters of type ()\n",
       3},
      {"names full of brackets, /n1",
       {"/n1"},
       "((((.ZIP Game\r\n[)(].ZIP Game\r\n" + parens + ")\r\n",
       "((((.ZIP Game\r\n[)(].ZIP Game\r\n" + parens + ")\r\n",
       "\n\nChanging bracket type to []\n",
       3},
      // An open character with no close character after it protects the
      // rest of the line; a line that begins with the open character of the
      // pair in force is emptied (the designed clean-up of a line that
      // begins with a counter field).
      {"names full of brackets, /t",
       {"/t"},
       "((((.ZIP   Game  x\r\n[)(].ZIP   Game  x\r\n" + parens + "   x  y\r\n",
       "\r\n[)(].ZIP   Game  x\r\n\r\n",
       "\n\nRemoving extra spaces from FILES.BBS\n",
       3},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.label);
    OneListBoard board(c.list);
    BinaryResult r = board.Run(c.args);
    ASSERT_TRUE(Exited(r));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + c.status_lines +
                         "Processing c:\\files\\games\\files.bbs\n " +
                         std::to_string(c.files) + " Files processed. \n" +
                         kDone);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(board.Read(kGamesList) == c.expected)
        << "list of " << board.Read(kGamesList).size() << " bytes";
    // The backup holds every byte the list held.
    EXPECT_TRUE(board.Read("c/FILES/GAMES/FILES.OLD") == c.list);
  }
}

// ---------------------------------------------------------------------------
// Logs

struct LogCase {
  const char* label;
  std::string list;     // GAMES' list before
  std::string max_log;  // MAX.LOG before
  std::string out;      // the console between " Using MAX.LOG" and the end
  std::string list_after;
  std::string log_after;
};

const char kTetris[] = "TETRIS.ZIP (   3) Falling blocks\r\n";
const char kTetrisRaised[] = "TETRIS.ZIP (   4) Falling blocks\r\n";
const char kDownload[] =
    "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TETRIS.ZIP";
const char kUpdating[] = " Updating: ..... TETRIS.ZIP (   4)\n";

std::vector<LogCase> LogCases() {
  const std::string nul(1, '\0');
  const std::string download = std::string(kDownload) + "\r\n";
  const std::string mega(1 << 20, 'y');
  const std::string parens_list =
      "((((.ZIP Game\r\n[)(].ZIP Game\r\n" + std::string(kTetris);
  return {
      // A NUL in front of "=" makes no download line; one in a path
      // separates its parts, as a backslash does.
      {"NUL bytes around a download line", kTetris,
       nul + download + download.substr(0, 30) + nul + download.substr(30) +
           std::string(300, '\0') + "\r\n" + download,
       "Update error: C:" + nul + "\\FILES\\GAMES\\TETRIS.ZIP\n" + kUpdating,
       kTetrisRaised, ""},
      {"a NUL inside the file name", kTetris,
       "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\TET" + nul +
           "RIS.ZIP\r\n",
       "Update error: C:\\FILES\\GAMES\\TET" + nul + "\\RIS.ZIP\n", kTetris,
       ""},
      {"a line of a megabyte before the download", kTetris,
       "+ " + mega + "\r\n" + download, kUpdating, kTetrisRaised, ""},
      {"a download line of a megabyte", kTetris,
       "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\" + mega + ".ZIP\r\n", "",
       kTetris, ""},
      // The board is still writing it: counted once it is whole.
      {"a last line without a line end", kTetris, kDownload, "", kTetris, "="},
      // A line the board wrote after an editor's end-of-file mark is read
      // without the mark.
      {"Ctrl-Z as the first byte", kTetris, "\x1a" + download, kUpdating,
       kTetrisRaised, ""},
      {"Ctrl-Z in the middle of a line", kTetris,
       download + "= 15 Dec 04:0\x1a"
                  "1:17 MAX  DL-Z C:\\FILES\\GAMES\\"
                  "TETRIS.ZIP\r\n",
       kUpdating, kTetrisRaised, ""},
      // A Ctrl-Z in the middle of a list is a byte of its line: every line
      // after it stays.
      {"Ctrl-Z in the middle of a list line",
       "TETRIS.ZIP (   3) Fall\x1aing blocks\r\nPACMAN.ZIP x\r\n", download,
       kUpdating, "TETRIS.ZIP (   4) Fall\x1aing blocks\r\nPACMAN.ZIP x\r\n",
       ""},
      {"Ctrl-Z as the last byte", kTetris, download + "\x1a", kUpdating,
       kTetrisRaised, ""},
      // Only the last one is the end of the log: the download after the
      // others counts.
      {"many Ctrl-Z", kTetris, download + "\x1a\x1a\x1a" + download + "\x1a",
       std::string(kUpdating) + " Updating: ..... TETRIS.ZIP (   5)\n",
       "TETRIS.ZIP (   5) Falling blocks\r\n", ""},
      {"an empty log", kTetris, "", "", kTetris, "="},
      {"names full of brackets", parens_list,
       "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\((((.ZIP\r\n"
       "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\[)(].ZIP\r\n"
       "= 15 Dec 04:01:17 MAX  DL-Z C:\\FILES\\GAMES\\" +
           std::string(1000, '(') + "\r\n" + download,
       kUpdating,
       "((((.ZIP Game\r\n[)(].ZIP Game\r\n" + std::string(kTetrisRaised), ""},
      {"a download path without a backslash", kTetris,
       "= 15 Dec 04:01:17 MAX  DL-Z TETRIS.ZIP\r\n"
       "= 15 Dec 04:01:17 MAX  DL-Z C:TETRIS.ZIP\r\n",
       "Update error: \\TETRIS.ZIP\nUpdate error: C:\\TETRIS.ZIP\n", kTetris,
       ""},
      {"\"DL-\" at position 24 and nothing after", kTetris,
       "= 15 Dec 04:01:17 MAX  DL-\r\n= 15 Dec 04:01:17 MAX  DL-Z\r\n"
       "= 15 Dec 04:01:17 MAX  DL-Z \r\n",
       "", kTetris, ""},
  };
}

TEST(DamagedInputE2eTest, DamagedLogsCountWhatTheyCanAndLoseNoList) {
  for (const LogCase& c : LogCases()) {
    SCOPED_TRACE(c.label);
    OneListBoard board(c.list);
    board.Write("MAX.LOG", c.max_log);
    BinaryResult r = board.Run({"/u"});
    ASSERT_TRUE(Exited(r));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.out == std::string(kBanner) + kUsing + c.out + kDone)
        << r.out.substr(0, 2000);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board.Read(kGamesList), c.list_after);
    // "" : the marker follows the log; "=": the log is as it was.
    const std::string log = board.Read("MAX.LOG");
    if (c.log_after == "=") {
      EXPECT_TRUE(log == c.max_log);
    } else if (c.log_after.empty()) {
      EXPECT_TRUE(log.ends_with(kBbsMarker)) << log.size();
    } else {
      EXPECT_TRUE(log == c.log_after);
    }
  }
}

// A Ctrl-Z in the middle of a log, far from its end (an editor's end mark
// with the board's later lines after it): the lines after it are counted, and
// the markers appended after them are seen by the next scans, so no download
// is counted again however often TALY runs.
TEST(DamagedInputE2eTest, CtrlZInTheMiddleOfALogCountsEachDownloadOnce) {
  const std::string log =
      std::string(kDownload) + "\r\n\x1a" + "+ 15 Dec 04:02:00 MAX  " +
      std::string(150, 'x') +
      "\r\n= 15 Dec 04:03:00 MAX  DL-Z C:\\FILES\\GAMES\\PACMAN.ZIP\r\n";
  OneListBoard board(std::string(kTetris) + "PACMAN.ZIP (   7) Eat\r\n");
  board.Write("MAX.LOG", log);
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    BinaryResult r = board.Run({"/u"});
    ASSERT_TRUE(Exited(r));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, std::string(kBanner) + kUsing +
                         (run == 1 ? std::string(kUpdating) +
                                         " Updating: ..... PACMAN.ZIP (   8)\n"
                                   : "") +
                         kDone);
    EXPECT_EQ(board.Read(kGamesList),
              std::string(kTetrisRaised) + "PACMAN.ZIP (   8) Eat\r\n");
  }
  // Nothing of the board's was cut; one marker per run followed.
  std::string markers;
  for (int run = 1; run <= 3; ++run) markers += kBbsMarker;
  EXPECT_TRUE(board.Read("MAX.LOG") == log + markers);
}

// Logs that are directories, and a list that is one.
TEST(DamagedInputE2eTest, LogsAndListsThatAreDirectories) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    const char* directory;  // made a directory
    std::string out;
  };
  const std::vector<Case> cases = {
      {"MAX.LOG",
       {"/u"},
       "MAX.LOG",
       std::string(kBanner) + " Cant find Maximus Log File \n" + kDone},
      {"the log named by /l",
       {"/u", "/lc:\\logs\\node1.log"},
       "c/LOGS/NODE1.LOG",
       std::string(kBanner) + " Cant find Maximus Log File \n" + kDone},
      {"the mailer log",
       {"/mc:\\logs\\fd.log", "/bf"},
       "c/LOGS/FD.LOG",
       std::string(kBanner) + " Cant find Mailer Log \n" + kDone},
      {"the list, counting",
       {"/u"},
       kGamesList,
       std::string(kBanner) + kUsing +
           "Cant open C:\\FILES\\GAMES\\FILES.BBS\n" + kDone},
      {"the list, maintenance",
       {"/i"},
       kGamesList,
       std::string(kBanner) + kAdding +
           "\nCant open C:\\FILES\\GAMES\\FILES.BBS\n\n 0 Files processed. \n" +
           kDone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Board board;
    board.Write("AREA.DAT",
                MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"}}));
    board.Write("MAX.LOG", std::string(kDownload) + "\r\n");
    fs::remove(board.Host(kGamesList));
    if (std::string(c.directory) != kGamesList) {
      board.Write(kGamesList, kTetris);
    }
    fs::remove(board.Host(c.directory));
    fs::create_directories(board.Host(c.directory));
    BinaryResult r = board.Run(c.args);
    ASSERT_TRUE(Exited(r));
    // A log or a list that cannot be opened is left undone; a download
    // whose list cannot be opened is left for a later run.
    EXPECT_EQ(r.exit_status, 3);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::is_directory(board.Host(c.directory)));
    if (std::string(c.directory) != kGamesList) {
      EXPECT_EQ(board.Read(kGamesList), kTetris);
    }
  }
}

// Damaged mailer logs: sent lines cut short, NUL bytes, a megabyte line.
// Nothing is counted from them and the marker block follows.
TEST(DamagedInputE2eTest, DamagedMailerLogs) {
  const std::string nul(1, '\0');
  const std::string mega(1 << 20, 'z');
  struct Case {
    const char* label;
    std::string kind;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"FD", "/bf",
       "* 02:14:03  Sent\r\n* 02:14:03  Sent \r\n* 02:14:03  Sent ;x\r\n"
       "* 02:1" +
           nul + "  Sent C:\\FILES\\GAMES\\" + nul + "\r\n*" + mega + "\r\n"},
      {"Binkley", "/bb",
       "+ 15 Dec 01:02:40 BINK File Request\r\n"
       "+ 15 Dec 01:02:58 BINK Sent\r\n"
       "+ 15 Dec 01:02:40 BINK File Request\r\n"
       "+ 15 Dec 01:02:58 BINK Sent-ZAP:\r\n"
       "+ 15 Dec 01:02:40 BINK File Request " +
           mega + "\r\n+ 15 Dec 01:02:58 BINK Sent-ZAP: " + nul + "\r\n"},
      {"Dbridge", "/bd",
       "x FREQ\r\nZ32-S:\r\nx FREQ\r\n0123456789012345Z32-S:,\r\n"
       "File(s) requested:\r\n" +
           mega + " FREQ Z32-S: a, b\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OneListBoard board(kTetris);
    board.Write("c/LOGS/MAILER.LOG", c.log);
    BinaryResult r = board.Run({"/mc:\\logs\\mailer.log", c.kind, "/f"});
    ASSERT_TRUE(Exited(r));
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_TRUE(r.out.starts_with(std::string(kBanner) +
                                  "\n Using MAILER.LOG\n Using TALY.LOG\n"))
        << r.out.substr(0, 500);
    EXPECT_TRUE(r.out.ends_with(kDone));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(board.Read(kGamesList), kTetris);
    EXPECT_EQ(board.Read("c/LOGS/MAILER.LOG"), c.log + kMailerMarker);
  }
}

}  // namespace
}  // namespace taly
