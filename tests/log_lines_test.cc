/*
 * Tests for the log-line recognisers: download, caller and sent-file lines, error and marker
 * lines, D-prefixed request tracking through ScanDbridgeLine, QWK names and the splitting of a
 * sent path into name and directory. Most lines are built with LineWith, which places each text at
 * a fixed 1-based column, so a case can move one field by a single column and show that
 * recognition depends on exact positions. Tables of SentLineCase run through ExpectSentLines for
 * every parser with the ParseBbsDownloadLine signature. Several tests compare against a plain
 * reference computed in the test, such as std::string::find, a blank-splitting word list or
 * PathExtension. The last test feeds every prefix of real lines to every recogniser.
 */
#include "counting/log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/board_path.h"
#include "util/dos_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

// Lays out a log line: each text at its 1-based position, blanks between.
std::string LineWith(const std::vector<std::pair<size_t, std::string>>& parts) {
  // Parts must be given in rising position order. Each replace runs to npos, so a part at a
  // position inside the current line cuts off everything after it. Positions start at 1.
  std::string line;
  for (const auto& [position, text] : parts) {
    // Pads with blanks only when the text starts past the current end. Trace for
    // {1,"="},{3,"ab"},{6,"c"}: "=" is padded to "= ", which becomes "= ab", is padded to "= ab "
    // and becomes "= ab c".
    if (line.size() < position - 1) line.resize(position - 1, ' ');
    line.replace(position - 1, std::string::npos, text);
  }
  return line;
}

// Fifteen characters, so placed at position 3 the time fills columns 3 to 17 and leaves 18 blank
// before the field at 19.
constexpr char kBbsTime[] = "15 Dec 04:42:13";
constexpr char kPath[] = "C:\\FILES\\UTIL\\FOO.ZIP";

// A line and what a recogniser of sent files finds in it.
struct SentLineCase {
  std::string name;
  std::string line;
  bool is_sent;  // the line is recognised
  std::string log_time;
  std::string path;
};

// Any parser with this signature can be checked against a table.
void ExpectSentLines(bool (*parse)(std::string_view, SentFile*),
                     const std::vector<SentLineCase>& cases) {
  for (const SentLineCase& c : cases) {
    SCOPED_TRACE(c.name + ": \"" + c.line + "\"");
    SentFile sent;
    // ASSERT_EQ returns from this helper on the first mismatch, so the cases after it are not run.
    // SCOPED_TRACE names the case in the failure.
    ASSERT_EQ(parse(c.line, &sent), c.is_sent);
    if (c.is_sent) {
      EXPECT_EQ(sent.log_time, c.log_time);
      EXPECT_EQ(sent.path, c.path);
    }
  }
}

// Trace: "=" becomes "= " then "= ab", is padded to "= ab " and gets "c" at column 6.
TEST(LineWithTest, PlacesTextsAtTheirPositions) {
  EXPECT_EQ(LineWith({{1, "="}, {3, "ab"}, {6, "c"}}), "= ab c");
}

// In the columns, "abcd" fills 19 to 22, "DL-x" starts at 24 and the path at 29. SentFileName
// takes the text after the last backslash, and SentFileDirectory keeps the trailing backslash.
TEST(ParseBbsDownloadLineTest, WorkedExample) {
  const std::string line =
      "= 15 Dec 04:42:13 abcd DL-x C:\\FILES\\UTIL\\FOO.ZIP";
  SentFile download;
  ASSERT_TRUE(ParseBbsDownloadLine(line, &download));
  EXPECT_EQ(download.log_time, "15 Dec 04:42:13");
  EXPECT_EQ(download.path, "C:\\FILES\\UTIL\\FOO.ZIP");
  EXPECT_EQ(SentFileName(download.path), "FOO.ZIP");
  EXPECT_EQ(SentFileDirectory(download.path), "C:\\FILES\\UTIL\\");
}

TEST(ParseBbsDownloadLineTest, RecognisesByColumns) {
  // Only a "DL-" at column 24 with "=" at column 1 is a download. The path is the text from column
  // 29, which is 24 plus "DL-" plus two dropped characters, whatever those two hold. A line that
  // ends before 29 yields an empty path, and a path of any length is kept whole.
  const std::vector<SentLineCase> cases = {
      {"DL- at 24",
       LineWith(
           {{1, "="}, {3, kBbsTime}, {19, "abcd"}, {24, "DL-x"}, {29, kPath}}),
       true, kBbsTime, kPath},
      {"DL- at 23",
       LineWith(
           {{1, "="}, {3, kBbsTime}, {19, "abc"}, {23, "DL-x"}, {28, kPath}}),
       false, "", ""},
      {"DL- at 25",
       LineWith(
           {{1, "="}, {3, kBbsTime}, {19, "abcde"}, {25, "DL-x"}, {30, kPath}}),
       false, "", ""},
      {"another first character",
       LineWith({{1, "+"}, {3, kBbsTime}, {24, "DL-x"}, {29, kPath}}), false,
       "", ""},
      {"blank before the =",
       LineWith({{2, "="}, {3, kBbsTime}, {24, "DL-x"}, {29, kPath}}), false,
       "", ""},
      // Only the first "DL-" counts: an earlier one hides the one at 24.
      {"earlier DL-",
       LineWith(
           {{1, "="}, {3, kBbsTime}, {19, "DL-"}, {24, "DL-x"}, {29, kPath}}),
       false, "", ""},
      // A later "DL-" or "=" in the path does no harm.
      {"later DL- and =",
       LineWith(
           {{1, "="}, {3, kBbsTime}, {24, "DL-x"}, {29, "C:\\A=B\\DL-1.ZIP"}}),
       true, kBbsTime, "C:\\A=B\\DL-1.ZIP"},
      {"the two characters after DL- are dropped",
       LineWith({{1, "="}, {3, kBbsTime}, {24, "DL-HZ"}, {29, kPath}}), true,
       kBbsTime, kPath},
      {"nothing after the dropped characters",
       LineWith({{1, "="}, {3, kBbsTime}, {24, "DL-x"}}), true, kBbsTime, ""},
      {"a path longer than 255 characters is kept whole",
       LineWith({{1, "="},
                 {3, kBbsTime},
                 {24, "DL-x"},
                 {29, "C:\\" + std::string(300, 'D') + "\\FOO.ZIP"}}),
       true, kBbsTime, "C:\\" + std::string(300, 'D') + "\\FOO.ZIP"},
      {"empty line", "", false, "", ""},
  };
  ExpectSentLines(ParseBbsDownloadLine, cases);
}

// A line is a download only when its first "DL-" begins at position 24:
// one at any place before it, whole or cut, and the line is none.
TEST(ParseBbsDownloadLineTest, AnEarlierDlAtEveryPlace) {
  // The reference line has "DL-" at column 24, the 0-based index 23.
  const std::string line =
      LineWith({{1, "="}, {3, kBbsTime}, {24, "DL-x"}, {29, kPath}});
  // Index 0 is skipped so that the "=" at column 1 stays. Each text overwrites characters from
  // 0-based index at, which covers columns 2 to 23.
  for (size_t at = 1; at < 23; ++at) {
    for (std::string_view text : {"DL-", "DL", "L-", "D-L"}) {
      std::string changed = line;
      changed.replace(at, text.size(), text);
      // The expectation comes from find rather than from the case. Example: "DL" written at index
      // 22 makes "DLL-x", so no "DL-" is left and the line must be refused. "L-" at index 21
      // leaves "L-DL-x", whose first "DL-" is still at 23.
      const bool want = changed.find("DL-") == 23;
      SentFile sent;
      EXPECT_EQ(ParseBbsDownloadLine(changed, &sent), want)
          << "\"" << changed << "\"";
    }
  }
}

// "Err" and "TALY Begin" anywhere in the line: at its ends, overlapping,
// after a part of either.
TEST(IsErrorLineTest, FindsTheTextWhereverItIs) {
  // Both functions are checked on each line, because a line can hold both texts or neither.
  struct Case {
    std::string_view line;
    bool error;
    bool marker;
  };
  // "EErrr" and "g TALY BegTALY Begin" show that a partial match which fails must not skip the
  // start of the real one.
  const std::vector<Case> cases = {
      {"Err", true, false},
      {"xErr", true, false},
      {"Errx", true, false},
      {"EErrr", true, false},
      {"Er rr Er", false, false},
      {"rrE", false, false},
      {"Er", false, false},
      {"TALY Begin", false, true},
      {"TALY Begi", false, false},
      {"g TALY BegTALY Begin", false, true},
      {"TALY Beginx Err", true, true},
      {"gggggg TALY Begix", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsErrorLine(c.line), c.error) << c.line;
    EXPECT_EQ(IsMarkerLine(c.line), c.marker) << c.line;
  }
}

// "Err" at every place of lines of every length up to a few blocks of
// sixteen, with parts of it around it or alone.
TEST(IsErrorLineTest, FindsTheTextAtEveryPlace) {
  // Reference: the line is an error line exactly when find("Err") succeeds.
  for (size_t size = 0; size <= 50; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      for (std::string_view text : {"Err", "Er", "rr", "E", "ERr"}) {
        std::string line(size, 'x');
        // at can reach size, and replace may grow the line past size. The resize then cuts the
        // text, so a partial "E" or "Er" can sit at the very end.
        line.replace(std::min(at, size), text.size(), text);
        line.resize(size);
        // For lines longer than four, a leading "Er" adds a near miss at the start. Trace for size
        // 5, at 3, "Err": "xxxErr" is cut to "xxxEr" and becomes "ErxEr", which holds no "Err".
        if (size > 4) line.replace(0, 2, "Er");
        const bool want = line.find("Err") != std::string::npos;
        EXPECT_EQ(IsErrorLine(line), want) << "\"" << line << "\"";
      }
    }
  }
}

// Lines long enough for several blocks of the widest search, "Err" at
// every place, and in the last places of a block or across two.
TEST(IsErrorLineTest, FindsTheTextAtEveryPlaceOfALongLine) {
  // The sizes sit just past, at and around multiples of 32 and 64.
  for (size_t size : {33, 34, 35, 63, 64, 65, 66, 67, 97, 130}) {
    // A filler of 'r' means only the placed 'E' can start a match, and a stray "Err" never forms
    // around it.
    const std::string blank(size, 'r');
    EXPECT_FALSE(IsErrorLine(blank)) << size;
    for (size_t at = 0; at + 3 <= size; ++at) {
      std::string line = blank;
      line.replace(at, 3, "Err");
      EXPECT_TRUE(IsErrorLine(line)) << size << " " << at;
      // Upper-casing the last letter makes "ErR", which must not match even with 'r' filler on
      // both sides.
      line[at + 2] = 'R';
      EXPECT_FALSE(IsErrorLine(line)) << size << " " << at;
    }
  }
}

// The match is case-sensitive, and "Err" inside a file name counts as well.
TEST(IsErrorLineTest, LooksForErrInThisCase) {
  EXPECT_TRUE(IsErrorLine("! 15 Dec 04:42:13 MAX  Err 5 opening file"));
  EXPECT_TRUE(
      IsErrorLine("= 15 Dec 04:42:13 abcd DL-x C:\\FILES\\UTIL\\Errata.zip"));
  EXPECT_FALSE(IsErrorLine("! 15 Dec 04:42:13 MAX  ERR 5"));
  EXPECT_FALSE(IsErrorLine("! 15 Dec 04:42:13 MAX  error 5"));
  EXPECT_FALSE(IsErrorLine(""));
}

TEST(ParseCallerLineTest, TakesTheNameBeforeCalling) {
  struct Case {
    std::string line;
    bool is_caller;
    std::string name;
  };
  // The name is words six and seven when the eighth word is exactly "calling". It is returned as a
  // blank before each word. The first character must be '+', so a leading blank refuses the line
  // even though the words are the same.
  const std::vector<Case> cases = {
      {"+ 15 Dec 04:42:13 abcd Firstname Lastname calling", true,
       " Firstname Lastname"},
      {"+ 15 Dec 04:42:13 abcd Firstname Lastname calling (1200 baud)", true,
       " Firstname Lastname"},
      // Runs of blanks separate words like one blank.
      {"+  15 Dec  04:42:13 abcd  Ann   Lee calling", true, " Ann Lee"},
      // Only the blank separates words: a tab is a character of its word.
      {"+ 15 Dec 04:42:13 abcd Ann\tMarie Lee calling", true,
       " Ann\tMarie Lee"},
      // One or three names move "calling" off the eighth word.
      {"+ 15 Dec 04:42:13 abcd Firstname calling", false, ""},
      {"+ 15 Dec 04:42:13 abcd First Middle Last calling", false, ""},
      {"+ 15 Dec 04:42:13 abcd Firstname Lastname Calling", false, ""},
      {"+ 15 Dec 04:42:13 abcd Firstname Lastname callingx", false, ""},
      {" + 15 Dec 04:42:13 abcd Firstname Lastname calling", false, ""},
      {"= 15 Dec 04:42:13 abcd Firstname Lastname calling", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line: \"" + c.line + "\"");
    // The sentinel shows that a refused line leaves the name untouched.
    std::string name = "unchanged";
    ASSERT_EQ(ParseCallerLine(c.line, &name), c.is_caller);
    EXPECT_EQ(name, c.is_caller ? c.name : "unchanged");
  }
}

// Caller lines of every length around 64 characters, "calling" and the
// name at every place of it, runs of blanks of several lengths: the words
// are what splitting at the blanks gives.
TEST(ParseCallerLineTest, WordsAtEveryPlace) {
  for (size_t pad = 0; pad < 70; ++pad) {
    for (size_t blanks : {1u, 2u, 5u}) {
      for (std::string_view tail : {"", " (2400 baud)", "x", " calling"}) {
        const std::string gap(blanks, ' ');
        // With pad 0 the two gaps merge into one run of blanks and the 'M' word disappears.
        // "calling" then becomes the seventh word and the line is refused.
        std::string line = "+ 15 Dec 04:42:13" + gap + std::string(pad, 'M') +
                           gap + "Ann" + gap + "Lee" + gap + "calling";
        line += tail;
        std::vector<std::string> words;
        // Reference splitter: it skips blanks only and takes each word up to the next blank. find
        // gives npos for the last word, so min clamps it to the line's size.
        for (size_t i = 0; i < line.size();) {
          if (line[i] == ' ') {
            ++i;
            continue;
          }
          const size_t end = std::min(line.find(' ', i), line.size());
          words.push_back(line.substr(i, end - i));
          i = end;
        }
        // A tail of "x" turns the eighth word into "callingx" and refuses the line. A tail of "
        // calling" only adds a ninth word.
        const bool want = words.size() >= 8 && words[7] == "calling";
        std::string name = "unchanged";
        ASSERT_EQ(ParseCallerLine(line, &name), want) << "\"" << line << "\"";
        if (want) {
          EXPECT_EQ(name, " " + words[5] + " " + words[6]) << line;
        }
      }
    }
  }
}

TEST(SentFilePathTest, SplitsNameAndDirectory) {
  struct Case {
    std::string path;
    std::string name;
    std::string directory;
  };
  // The name is the text after the last backslash or after a drive colon. A path with neither has
  // the directory "\\". A drive-relative "C:FOO.ZIP" gets "C:\\", a trailing backslash leaves an
  // empty name, and a leading blank stays in the directory.
  const std::vector<Case> cases = {
      {"C:\\FILES\\UTIL\\FOO.ZIP", "FOO.ZIP", "C:\\FILES\\UTIL\\"},
      // A file in a drive root is in the root's directory, not in "C:\\".
      {"C:\\FOO.ZIP", "FOO.ZIP", "C:\\"},
      {"C:FOO.ZIP", "FOO.ZIP", "C:\\"},
      {" C:\\FILES\\FOO.ZIP", "FOO.ZIP", " C:\\FILES\\"},
      {"C:\\FILES\\UTIL\\", "", "C:\\FILES\\UTIL\\"},
      {"FOO.ZIP", "FOO.ZIP", "\\"},
      {"", "", "\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path: \"" + c.path + "\"");
    EXPECT_EQ(SentFileName(c.path), c.name);
    EXPECT_EQ(SentFileDirectory(c.path), c.directory);
  }
}

// Short words, so that "calling" ends at places from the twenty-first
// character to the sixty-third, in lines of every length around them.
TEST(ParseCallerLineTest, ShortLinesOfEveryLength) {
  // Words of size letters, 'a' to 'f', make the line "+ a b c d e f calling" for size 1, which is
  // 21 characters. For size 8 it is 1 + 6*9 + 8 = 63 characters.
  for (size_t size = 1; size <= 8; ++size) {
    for (std::string_view tail : {"", " ", " x", "   (2400 baud)"}) {
      std::string line = "+";
      for (char c = 'a'; c < 'g'; ++c) line += " " + std::string(size, c);
      line += " calling";
      line += tail;
      std::string name = "unchanged";
      ASSERT_TRUE(ParseCallerLine(line, &name)) << "\"" << line << "\"";
      // The name is the fifth and sixth short words, 'e' and 'f', each after one blank.
      EXPECT_EQ(name,
                " " + std::string(size, 'e') + " " + std::string(size, 'f'))
          << line;
      // One word fewer: no caller line, whatever its length.
      const std::string fewer = "+" + line.substr(2 + size);
      // substr(2 + size) starts at the blank before the 'b' word, so "+" is followed by five words
      // and "calling" falls to the seventh place.
      EXPECT_FALSE(ParseCallerLine(fewer, &name)) << "\"" << fewer << "\"";
    }
  }
}

TEST(IsQwkFileTest, AnyCase) {
  // The extension is the (at most) three characters after the last dot.
  for (const char* name : {"MYBBS.QWK", "mybbs.qwk", "MyBbs.QwK", "A.B.qwkz"}) {
    // "A.B.qwkz" counts because only three characters after the last dot are taken.
    EXPECT_TRUE(IsQwkFile(name)) << name;
  }
  for (const char* name : {"MYBBS.ZIP", "QWK", "QWK.ZIP", "MYBBS.QW", "",
                           "A.QWK\\B", "A.QWK.", "QWK."}) {
    // A dot with nothing after it, no dot at all, or a backslash after the dot gives no QWK name.
    EXPECT_FALSE(IsQwkFile(name)) << name;
  }
}

// Names with "QWK" or a part of it after one dot or several, with a "\\"
// after the dot, and with the dot at every place: as the extension rule
// (PathExtension) takes the name.
TEST(IsQwkFileTest, AsTheExtensionRuleSays) {
  // Each name is judged against the upper-cased PathExtension, so the expectation follows whatever
  // that rule gives, including for "/" and trailing blanks.
  std::vector<std::string> names = {
      ".QWK",     ".qwk", "A.QWK\\", "A.QWK/B", "A.Q\\WK", "..QWK", "A.QWK.QWK",
      "A.QWKQWK", "A.QW", "A.Q",     "A.",      "\\.QWK",  "A.QWK "};
  for (size_t at = 0; at <= 8; ++at) {
    std::string name = "ABCDEFGH";
    // The dot moves through every place of an eight-letter name. Example: at 3 gives
    // "ABC.QwKDEFGH". The "\\X" copies put a directory mark after the dot.
    name.insert(at, ".QwK");
    names.push_back(name);
    names.push_back(name + "\\X");
  }
  for (const std::string& name : names) {
    EXPECT_EQ(IsQwkFile(name), UpperText(PathExtension(name)) == "QWK") << name;
  }
}

// The name's start and the QWK rule of a download's path, learnt together,
// as LoggedNameStart and IsQwkFile of the name give them: paths with the
// name's stop at every place of the last sixteen characters and before
// them, names of QWK packets and near misses, a name longer than the most
// kept.
TEST(IsQwkDownloadTest, AsTheNameStartAndTheQwkRuleSay) {
  std::vector<std::string> paths = {
      "",
      "A.QWK",
      "C:A.QWK",
      "C:\\A.QWK",
      "/A.qwk",
      "C:\\BBS\\A.QW",
      "C:\\BBS\\A.QWKX",
      "C:\\BBS\\.QWK",
      "C:\\BBS\\A.QWK\\",
      "C:\\BBS.QWK\\A",
      "C:\\BBS\\A.B.qWk",
      "C:\\BBS\\A.QWK.",
      std::string("C:\\BBS\\A") + '\0' + "B.QWK",
      std::string("C:\\FILES\\BBS\\A") + '\0' + "B.QWK",
      "C:\\FILES\\" + std::string(70, 'N') + ".QWK"};
  // Each name gets paths with a drive and backslash, with a slash, and with no separator at all.
  // Depth 0 makes "C:\\\\MAIL.QWK", "/MAIL.QWK" and the bare name.
  for (const char* name :
       {"MAIL.QWK", "MAIL.ZIP", "MAIL.QwKZ", "M.QW", "MAILQWK", ".QWK"}) {
    for (size_t depth = 0; depth <= 20; ++depth) {
      paths.push_back("C:\\" + std::string(depth, 'D') + "\\" + name);
      paths.push_back(std::string(depth, 'D') + "/" + name);
      paths.push_back(std::string(depth, 'D') + name);
    }
  }
  for (const std::string& path : paths) {
    // The start of 99 must be overwritten for every path, including the empty one and paths with
    // an embedded '\0'.
    size_t start = 99;
    const bool qwk = IsQwkDownload(path, &start);
    EXPECT_EQ(start, LoggedNameStart(path)) << path;
    // The reference cuts the name to kLoggedNameLength characters from LoggedNameStart. A longer
    // name is therefore judged only by that cut.
    EXPECT_EQ(qwk, IsQwkFile(std::string_view(path).substr(
                       LoggedNameStart(path), kLoggedNameLength)))
        << path;
  }
}

TEST(MarkerLineTest, TextsAndRecognition) {
  // The form built with a date has one blank before the marker text, and the time-only form has
  // two.
  EXPECT_EQ(BbsMarkerLine("15 Dec", "04:42:13"),
            "+ 15 Dec 04:42:13 TALY Begin Vers. 1.037");
  EXPECT_EQ(MailerMarkerLine("04:42:13"), "+ 04:42:13  TALY Begin Vers. 1.037");
  EXPECT_TRUE(IsMarkerLine(BbsMarkerLine("15 Dec", "04:42:13")));
  EXPECT_TRUE(IsMarkerLine(MailerMarkerLine("04:42:13")));
  EXPECT_TRUE(IsMarkerLine("xxTALY Beginxx"));
  // Recognition needs the exact case and a single blank between the words.
  EXPECT_FALSE(IsMarkerLine("TALY begin"));
  EXPECT_FALSE(IsMarkerLine("TALY  Begin"));
  EXPECT_FALSE(IsMarkerLine(""));
}

TEST(ParseFdSentLineTest, RecognisesByColumns) {
  // A '*' at column 1 and the first "Sent" at column 13 are required. The path starts right after
  // "Sent", at column 17, so a blank there stays in the path. The path ends before the first ';'
  // or at the line's end.
  const std::vector<SentLineCase> cases = {
      {"cut at the first ;",
       LineWith({{1, "*"},
                 {3, "04:42:13"},
                 {13, "Sent"},
                 {18, "C:\\FILES\\FOO.ZIP; 1234 bytes; 12 cps"}}),
       true, "04:42:13", " C:\\FILES\\FOO.ZIP"},
      {"without ; to the end",
       LineWith({{1, "*"},
                 {3, "04:42:13"},
                 {13, "Sent"},
                 {17, "C:\\FILES\\FOO.ZIP"}}),
       true, "04:42:13", "C:\\FILES\\FOO.ZIP"},
      {"Sent at 12",
       LineWith({{1, "*"},
                 {3, "04:42:13"},
                 {12, "Sent"},
                 {17, "C:\\FILES\\FOO.ZIP"}}),
       false, "", ""},
      {"Sent at 14",
       LineWith({{1, "*"},
                 {3, "04:42:13"},
                 {14, "Sent"},
                 {18, "C:\\FILES\\FOO.ZIP"}}),
       false, "", ""},
      {"another first character",
       LineWith({{1, "+"},
                 {3, "04:42:13"},
                 {13, "Sent"},
                 {17, "C:\\FILES\\FOO.ZIP"}}),
       false, "", ""},
      {"earlier Sent",
       LineWith({{1, "*"}, {3, "Sent"}, {13, "Sent"}, {17, "C:\\X.ZIP"}}),
       false, "", ""},
      {"later * in the path",
       LineWith(
           {{1, "*"}, {3, "04:42:13"}, {13, "Sent"}, {17, "C:\\FILES\\*.ZIP"}}),
       true, "04:42:13", "C:\\FILES\\*.ZIP"},
      {"nothing after Sent",
       LineWith({{1, "*"}, {3, "04:42:13"}, {13, "Sent"}}), true, "04:42:13",
       ""},
  };
  ExpectSentLines(ParseFdSentLine, cases);
}

TEST(ParseBinkleySentLineTest, RecognisesByColumns) {
  // A '+' at column 1 and "Sent" at column 24 are required. The time is taken from columns 10 to
  // 17, and the path from column 34. A line that ends at "Sent" yields an empty path.
  const std::vector<SentLineCase> cases = {
      {"Sent at 24",
       LineWith({{1, "+ 15 Dec"},
                 {10, "04:42:13"},
                 {19, "BINK"},
                 {24, "Sent-Z"},
                 {34, "C:\\FILES\\FOO.ZIP"}}),
       true, "04:42:13", "C:\\FILES\\FOO.ZIP"},
      // Positions 28 to 33 are dropped whatever they hold.
      {"dropped columns",
       LineWith({{1, "+"},
                 {10, "04:42:13"},
                 {24, "Sent123456"},
                 {34, "C:\\FILES\\FOO.ZIP"}}),
       true, "04:42:13", "C:\\FILES\\FOO.ZIP"},
      {"Sent at 23",
       LineWith({{1, "+"},
                 {10, "04:42:13"},
                 {23, "Sent-Z"},
                 {33, "C:\\FILES\\FOO.ZIP"}}),
       false, "", ""},
      {"Sent at 25",
       LineWith({{1, "+"},
                 {10, "04:42:13"},
                 {25, "Sent-Z"},
                 {35, "C:\\FILES\\FOO.ZIP"}}),
       false, "", ""},
      {"another first character",
       LineWith({{1, "*"},
                 {10, "04:42:13"},
                 {24, "Sent-Z"},
                 {34, "C:\\FILES\\FOO.ZIP"}}),
       false, "", ""},
      {"earlier +",
       LineWith({{1, "x+"},
                 {10, "04:42:13"},
                 {24, "Sent-Z"},
                 {34, "C:\\FILES\\FOO.ZIP"}}),
       false, "", ""},
      {"short line", LineWith({{1, "+"}, {10, "04:42:13"}, {24, "Sent"}}), true,
       "04:42:13", ""},
  };
  ExpectSentLines(ParseBinkleySentLine, cases);
  // The request text is matched with its exact case.
  EXPECT_TRUE(IsBinkleyRequestLine("+ 15 Dec 04:42:13 BINK File Request"));
  EXPECT_FALSE(IsBinkleyRequestLine("+ 15 Dec 04:42:13 BINK file request"));
}

TEST(ParseBinkdSentLineTest, TakesThePathUpToTheLastParenthesis) {
  const std::string tail = " (123456, 15432.00 CPS, 2:5020/999@fidonet)";
  const std::string head = "+ 16 Dec 14:25:42 [23456] ";
  // The time follows a two-character mark and a date. After it come a non-empty bracketed id,
  // exactly one blank and "sent: ". The path runs up to the last " (", and a line without that or
  // with an empty path is refused.
  const std::vector<SentLineCase> cases = {
      {"DOS path", head + "sent: " + kPath + tail, true, "14:25:42", kPath},
      {"host path", head + "sent: /var/max/data/files/util/FOO.ZIP" + tail,
       true, "14:25:42", "/var/max/data/files/util/FOO.ZIP"},
      // The last " (" ends the path, whatever the path holds.
      {"blanks and parentheses in the path",
       head + "sent: C:\\MY FILES\\A (1).ZIP" + tail, true, "14:25:42",
       "C:\\MY FILES\\A (1).ZIP"},
      {"any mark, a short process id", "  16 Dec 14:25:42 [7] sent: X.ZIP (1)",
       true, "14:25:42", "X.ZIP"},
      {"no \" (\" after the path", head + "sent: " + kPath, false, "", ""},
      {"no path before \" (\"", head + "sent:  (12, 1.00 CPS)", false, "", ""},
      {"sent: not at the start of the text", head + "xsent: " + kPath + tail,
       false, "", ""},
      {"Sent in another case", head + "Sent: " + kPath + tail, false, "", ""},
      {"received file", head + "rcvd: 4e3a1b2c.req (14, 14.00 CPS, 2:5020/999)",
       false, "", ""},
      {"a queued file",
       "  16 Dec 14:25:34 [23456] parse_response: add file `" +
           std::string(kPath) + "' to queue (sent: x (1))",
       false, "", ""},
      {"no process id",
       "+ 16 Dec 14:25:42 [] sent: " + std::string(kPath) + tail, false, "",
       ""},
      {"no blank after the process id",
       "+ 16 Dec 14:25:42 [23456]sent: " + std::string(kPath) + tail, false, "",
       ""},
      {"a time that is no time",
       "+ 16 Dec 14:25:4x [23456] sent: " + std::string(kPath) + tail, false,
       "", ""},
      {"a Binkley line", "+ 15 Dec 04:40:00 BINK Sent-ZAP: C:\\FOO.ZIP (1)",
       false, "", ""},
      {"the marker", "+ 04:42:13  TALY Begin Vers. 1.037", false, "", ""},
      {"empty line", "", false, "", ""},
  };
  ExpectSentLines(ParseBinkdSentLine, cases);
}

TEST(ScanDbridgeLineTest, FollowsTheRequest) {
  // "Z32-S:" at 17 to 22 is deleted from a noted line.
  const std::string sent =
      LineWith({{1, "04:42:13 DBRIDGE"}, {17, "Z32-S: C:\\FILES\\FOO.ZIP"}});
  // The third word is padded on the left with dots to 18 characters: ".." plus the 16-character
  // path.
  const std::string noted_note =
      "Freq: 04:42:13  DBRIDGE ..C:\\FILES\\FOO.ZIP   **DB log, no count!**";
  struct Case {
    std::string name;
    std::string line;
    bool open_before;
    std::string line_after;
    bool open_after;
    std::string note;  // empty: nothing noted
  };
  // Only the first "FREQ" is checked. At index 1 or later it opens a request, and "FREQ denied"
  // closes one. A sent line is edited and its columns 17 to 22 deleted only while a request is
  // open. The text from its ',' is then cut, the request is closed and a note is made. Without ','
  // the request stays open and nothing is noted. A line with "File(s) requested:" loses its first
  // 36 characters.
  const std::vector<Case> cases = {
      {"FREQ at 2 or later opens", " FREQ from 1:234/5", false,
       " FREQ from 1:234/5", true, ""},
      {"FREQ at 1 does not open", "FREQ from 1:234/5", false,
       "FREQ from 1:234/5", false, ""},
      {"FREQ at 1 leaves an open request open", "FREQ from 1:234/5", true,
       "FREQ from 1:234/5", true, ""},
      {"only the first FREQ is looked at", "FREQ from FREQ", false,
       "FREQ from FREQ", false, ""},
      {"FREQ denied closes", "FREQ denied", true, "FREQ denied", false, ""},
      {"FREQ denied closes what its own FREQ opened", "04:42:13 FREQ denied",
       false, "04:42:13 FREQ denied", false, ""},
      {"sent line with , and a request", sent + ", 1234 bytes", true,
       "04:42:13 DBRIDGE C:\\FILES\\FOO.ZIP", false, noted_note},
      {"sent line with , and no request", sent + ", 1234 bytes", false,
       sent + ", 1234 bytes", false, ""},
      {"sent line without , leaves the request open", sent, true,
       "04:42:13 DBRIDGE C:\\FILES\\FOO.ZIP", true, ""},
      {"a request and its file on one line",
       "04:42:13 FREQ  Z32-S: C:\\FOO.ZIP, 12 bytes", false,
       "04:42:13 FREQ  ZC:\\FOO.ZIP", false,
       "Freq: 04:42:13  FREQ .......ZC:\\FOO.ZIP   **DB log, no count!**"},
      {"File(s) requested: drops 36 characters",
       LineWith({{1, "04:42:13 File(s) requested:"}, {37, "FOO.ZIP BAR.ZIP"}}),
       false, "FOO.ZIP BAR.ZIP", false, ""},
      {"short sent line: nothing to delete", "Z32-S:a,b", true, "Z32-S:a",
       false, "Freq: Z32-S:a   ..................   **DB log, no count!**"},
      {"unrelated line", "04:42:13 connect 14400", true,
       "04:42:13 connect 14400", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ": \"" + c.line + "\"");
    DbridgeLineResult r = ScanDbridgeLine(c.line, c.open_before);
    EXPECT_EQ(r.line, c.line_after);
    EXPECT_EQ(r.request_open, c.open_after);
    EXPECT_EQ(r.noted, !c.note.empty());
    EXPECT_EQ(r.note, c.note);
  }
}

TEST(DbridgeNoteLineTest, PadsTheThirdWordWithDots) {
  // Words are joined as "Freq: ", the first word, two blanks, the second word and one blank. Dots
  // pad the third word to 18 characters, so "c" gets 17. A third word of 18 or more characters
  // gets no dots, and a fourth word is not in the note.
  EXPECT_EQ(DbridgeNoteLine("a b c"),
            "Freq: a  b .................c   **DB log, no count!**");
  const std::string long_word(20, 'x');
  EXPECT_EQ(DbridgeNoteLine("a b " + long_word + " d"),
            "Freq: a  b " + long_word + "   **DB log, no count!**");
}

// Every recogniser takes any cut of a real line without reading past its
// end, and a path it finds is the end of the line or a part of it.
TEST(LogLinesTest, EveryCutOfALineIsSafe) {
  const std::vector<std::string> lines = {
      "= 15 Dec 04:42:13 abcd DL-x C:\\FILES\\UTIL\\FOO.ZIP",
      "+ 15 Dec 04:42:13 abcd Firstname Lastname calling",
      "* 02:14:03  Sent C:\\FILES\\TEXT\\FIDONEWS.ZIP; 31244b, 12 sec",
      "+ 15 Dec 01:02:58 BINK Sent-ZAP: C:\\FILES\\TEXT\\BBSLIST.TXT",
      "+ 16 Dec 14:25:42 [23456] sent: C:\\FILES\\FOO.ZIP (1, 1.00 CPS, 2:5/9)",
      "04:40:00 FREQ File(s) requested: 1234567890 Z32-S: C:\\A.ZIP, 12",
      "+ 15 Dec 04:42:13 TALY Begin Vers. 1.037",
  };
  for (const std::string& full : lines) {
    // Every prefix is tried, from the empty line to the full one, so each column test meets lines
    // that end before, inside and after its fields.
    for (size_t length = 0; length <= full.size(); ++length) {
      const std::string line = full.substr(0, length);
      SCOPED_TRACE("line: \"" + line + "\"");
      SentFile sent;
      if (ParseBbsDownloadLine(line, &sent)) {
        // A found path must occur in the cut line, so it can never come from text past the cut.
        EXPECT_NE(line.find(sent.path), std::string::npos);
      }
      if (ParseFdSentLine(line, &sent)) {
        EXPECT_NE(line.find(sent.path), std::string::npos);
      }
      if (ParseBinkleySentLine(line, &sent)) {
        EXPECT_NE(line.find(sent.path), std::string::npos);
      }
      if (ParseBinkdSentLine(line, &sent)) {
        EXPECT_NE(line.find(sent.path), std::string::npos);
      }
      std::string name;
      ParseCallerLine(line, &name);
      for (bool open : {false, true}) {
        DbridgeLineResult r = ScanDbridgeLine(line, open);
        // Deleting and cutting can only shorten a line, so the result is never longer than the
        // input.
        EXPECT_LE(r.line.size(), line.size());
      }
      // These results are not checked. The calls only have to run on every cut without failing.
      IsMarkerLine(line);
      IsErrorLine(line);
      SentFileDirectory(line);
      IsQwkFile(SentFileName(line));
    }
  }
}

}  // namespace
}  // namespace taly
