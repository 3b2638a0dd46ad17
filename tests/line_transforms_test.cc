#include "filelist/line_transforms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "filelist/list_line.h"

namespace taly {
namespace {

constexpr BracketPair kParens{'(', ')'};
constexpr BracketPair kSquare{'[', ']'};

std::string Describe(const std::string& line, BracketPair pair) {
  return "line: \"" + line + "\" pair: " + pair.open + pair.close;
}

// A description of single-blank separated words, exactly `length` bytes long,
// so that no transform has a reason to change it.
std::string LongDescription(size_t length) {
  std::string text;
  for (size_t i = 0; text.size() < length; ++i) {
    text += (i % 6 == 5) ? ' ' : static_cast<char>('a' + i % 26);
  }
  text.resize(length);
  text.back() = 'z';
  return text;
}

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

TEST(RemoveCounterTest, DeletesTheFieldAndKeepsTheBlanksAroundIt) {
  struct Case {
    std::string line;
    size_t open_pos;
    size_t close_pos;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"FOO.ZIP (  12) Great game", 9, 14, "FOO.ZIP  Great game"},
      {"(   0) FOO.ZIP", 1, 6, " FOO.ZIP"},
      {"FOO.ZIP (   0)", 9, 14, "FOO.ZIP "},
      {"FOO.ZIP [0012] Great game", 9, 14, "FOO.ZIP  Great game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line: \"" + c.line + "\"");
    EXPECT_EQ(RemoveCounter(c.line, c.open_pos, c.close_pos), c.expected);
  }
}

TEST(RemoveCounterTest, PositionsOutsideTheLineAreSafe) {
  struct Case {
    std::string line;
    size_t open_pos;
    size_t close_pos;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"FOO.ZIP (  12) Game", 0, 0, "FOO.ZIP (  12) Game"},
      {"FOO.ZIP (  12) Game", 14, 9, "FOO.ZIP (  12) Game"},
      {"FOO.ZIP", 9, 14, "FOO.ZIP"},
      {"", 1, 6, ""},
      {"FOO.ZIP (  1", 9, 14, "FOO.ZIP "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line: \"" + c.line + "\"");
    EXPECT_EQ(RemoveCounter(c.line, c.open_pos, c.close_pos), c.expected);
  }
}

TEST(AddCounterTest, InsertsAFreshField) {
  struct Case {
    std::string line;
    BracketPair pair;
    bool leading_zeros;
    std::string expected;
  };
  const std::vector<Case> cases = {
      // One word: appended, ending with a blank.
      {"FOO.ZIP", kParens, false, "FOO.ZIP (   0) "},
      {"FOO.ZIP   ", kParens, false, "FOO.ZIP    (   0) "},
      // At the start of the second word.
      {"FOO.ZIP Great game", kParens, false, "FOO.ZIP (   0) Great game"},
      {"FOO.ZIP   Great game", kParens, false, "FOO.ZIP   (   0) Great game"},
      {"FOO.ZIP /X Great game", kParens, false, "FOO.ZIP (   0) /X Great game"},
      {"FOO.ZIP /BX Great game", kParens, false,
       "FOO.ZIP (   0) /BX Great game"},
      {"FOO.ZIP /BTX Great game", kParens, false,
       "FOO.ZIP (   0) /BTX Great game"},
      // After the character that follows a flag word, in any case.
      {"FOO.ZIP /b Great game", kParens, false,
       "FOO.ZIP /b  (   0) Great game"},
      {"FOO.ZIP /TB  Great game", kParens, false,
       "FOO.ZIP /TB  (   0)  Great game"},
      {"FOO.ZIP /T Great game", kParens, false,
       "FOO.ZIP /T  (   0) Great game"},
      {"FOO.ZIP /Bt Great game", kParens, false,
       "FOO.ZIP /Bt  (   0) Great game"},
      // Flag word last: appended.
      {"FOO.ZIP /BT", kParens, false, "FOO.ZIP /BT (   0) "},
      {"FOO.ZIP /T ", kParens, false, "FOO.ZIP /T  (   0) "},
      // Leading zeros and other pairs.
      {"FOO.ZIP Great game", kSquare, true, "FOO.ZIP [0000] Great game"},
      {"FOO.ZIP /B", kParens, true, "FOO.ZIP /B (0000) "},
      {"FOO.ZIP Great game", BracketPair{'<', '>'}, false,
       "FOO.ZIP <   0> Great game"},
      // A tab is part of a word: the first word runs up to the first blank.
      {"FOO.ZIP\tGreat game", kParens, false, "FOO.ZIP\tGreat (   0) game"},
      // Non-file lines come back unchanged.
      {"", kParens, false, ""},
      {" FOO.ZIP Great game", kParens, false, " FOO.ZIP Great game"},
      {"-- Games --", kParens, false, "-- Games --"},
      {"\bFOO.ZIP Great game", kParens, false, "\bFOO.ZIP Great game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.line, c.pair));
    EXPECT_EQ(AddCounter(c.line, c.pair, c.leading_zeros), c.expected);
  }
}

TEST(AddCounterTest, KeepsEveryByteOfALongLine) {
  // 250 characters in, 257 out: nothing is cut at 255.
  const std::string description = LongDescription(242);
  const std::string line = "FOO.ZIP " + description;
  ASSERT_EQ(line.size(), 250u);
  const std::string result = AddCounter(line, kParens, false);
  EXPECT_EQ(result, "FOO.ZIP (   0) " + description);
  EXPECT_EQ(result.size(), 257u);

  const std::string one_word = "F" + std::string(299, 'X');
  EXPECT_EQ(AddCounter(one_word, kParens, false), one_word + " (   0) ");
}

TEST(AddCounterTest, AddsTheFieldOnlyOnceAfterALongName) {
  // After a name of 19 characters or more any field lies beyond where
  // FindCounterField looks; maintenance run again must not add a second one,
  // whatever the field counts by then.
  const std::string name19 = "ABCDEFGHIJKLMNO.ZIP";
  const std::string name30 = "A_VERY_LONG_FILE_NAME_OF_30.ZI";
  ASSERT_EQ(name19.size(), 19u);
  ASSERT_EQ(name30.size(), 30u);
  const std::vector<std::string> lines = {
      name19 + " Great game",    name30 + " Great game",       name30,
      name30 + "   Great  game", name30 + " /B Great game",    name30 + " /tb",
      name30 + " /X Great game", name19 + "\tGreat game here",
  };
  for (const std::string& line : lines) {
    for (BracketPair pair : {kParens, kSquare}) {
      for (bool leading_zeros : {false, true}) {
        SCOPED_TRACE(Describe(line, pair) + (leading_zeros ? " /l" : ""));
        const std::string once = AddCounter(line, pair, leading_zeros);
        ASSERT_NE(once, line);
        size_t open_pos = 0;
        size_t close_pos = 0;
        EXPECT_FALSE(FindCounterField(once, pair, &open_pos, &close_pos));
        EXPECT_EQ(AddCounter(once, pair, leading_zeros), once);
        // A maintenance run with the other /l setting, and a field that
        // counted downloads meanwhile.
        EXPECT_EQ(AddCounter(once, pair, !leading_zeros), once);
        std::string counted = once;
        counted.replace(counted.find(pair.open) + 1, 4, "  12");
        EXPECT_EQ(AddCounter(counted, pair, leading_zeros), counted);
      }
    }
  }
}

// Where a fresh field goes, found one character at a time: after the first
// word, or after the character that follows a flag word in second place, or
// with a blank on each side at the end of a line of one word.
std::string InsertedStepByStep(const std::string& line, BracketPair pair,
                               bool leading_zeros) {
  const std::string field = std::string(1, pair.open) +
                            (leading_zeros ? "0000" : "   0") + pair.close;
  size_t first_end = 0;
  while (first_end < line.size() && line[first_end] != ' ') ++first_end;
  size_t second = first_end;
  while (second < line.size() && line[second] == ' ') ++second;
  if (second == line.size()) return line + " " + field + " ";
  size_t second_end = second;
  while (second_end < line.size() && line[second_end] != ' ') ++second_end;
  std::string word = line.substr(second, second_end - second);
  for (char& c : word) c = static_cast<char>(std::toupper(c));
  if (word == "/B" || word == "/T" || word == "/BT" || word == "/TB") {
    const size_t at = std::min(second_end + 1, line.size());
    return line.substr(0, at) + " " + field + " " + line.substr(at);
  }
  return line.substr(0, second) + field + " " + line.substr(second);
}

// The field put together in a reused string, as the rewrite does, against
// AddCounter and, where a field is added, against the words found one
// character at a time: random lines of words, flag words, blanks, brackets
// and fields (some after names too long for a field to be found, some
// words longer than the 64 characters looked at in one piece), with the
// string holding a longer or a shorter earlier result.
TEST(AddCounterTest, PutTogetherElsewhereMatchesAddCounter) {
  const std::vector<std::string> pieces = {" ",
                                           "  ",
                                           "FILE.ZIP",
                                           "/B",
                                           "/t",
                                           "/bT",
                                           "/TB",
                                           "/X",
                                           "/BTB",
                                           "(",
                                           ")",
                                           "[",
                                           "]",
                                           "(   0)",
                                           "[0012]",
                                           "-",
                                           "desc",
                                           "x",
                                           "( 7)",
                                           "LONGER_THAN_TWENTY_CHARS.ZIP",
                                           std::string(70, 'w')};
  // The last pair's characters stand in a fresh field and in flag words.
  const std::vector<BracketPair> pairs = {kParens, kSquare,
                                          BracketPair{'0', '/'}};
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  std::string out = std::string(400, '#');
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const uint32_t count = next() % 9;
    for (uint32_t k = 0; k < count; ++k) line += pieces[next() % pieces.size()];
    for (BracketPair pair : pairs) {
      for (bool leading_zeros : {false, true}) {
        AddCounterTo(line, pair, leading_zeros, &out);
        ASSERT_EQ(out, AddCounter(line, pair, leading_zeros))
            << "line \"" << line << "\" pair " << pair.open << pair.close
            << " zeros " << leading_zeros;
        if (out != line) {
          ASSERT_EQ(out, InsertedStepByStep(line, pair, leading_zeros))
              << "line \"" << line << "\"";
        }
        // Put together from a short line's masks: the same bytes, and the
        // masks of the result as read afresh.
        if (line.size() >= kShortLineMin && line.size() <= kShortLineMax) {
          ShortLine masked;
          ReadShortLine(line, pair, &masked);
          ShortLine added;
          if (AddCounterToShortLine(masked, pair, leading_zeros, &added)) {
            ASSERT_EQ(std::string(added.bytes, added.size), out)
                << "line \"" << line << "\"";
            ShortLine fresh;
            ReadShortLine(out, pair, &fresh);
            EXPECT_EQ(added.blank, fresh.blank) << "line \"" << line << "\"";
            EXPECT_EQ(added.open, fresh.open) << "line \"" << line << "\"";
            EXPECT_EQ(added.close, fresh.close) << "line \"" << line << "\"";
          } else {
            // Left to AddCounterTo only for these reasons.
            ASSERT_TRUE(line.find(pair.open) != std::string::npos ||
                        out.size() > kShortLineMax)
                << "line \"" << line << "\"";
          }
        }
        // What AddCounter leaves alone the second time is left alone here.
        const std::string once = out;
        AddCounterTo(once, pair, leading_zeros, &out);
        ASSERT_EQ(out, AddCounter(once, pair, leading_zeros))
            << "line \"" << once << "\"";
      }
    }
  }
}

TEST(AddCounterTest, AddsAFieldBesideBracketsThatAreNoCount) {
  // Brackets of the description that hold no count, or that stand elsewhere
  // than a field would, are not taken for one; nor is a field after a name
  // short enough for a field after it to be found (the sysop put it there).
  const std::string name = "A_VERY_LONG_FILE_NAME_OF_30.ZI";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {name + " (abcd) game", name + " (   0) (abcd) game"},
      {name + " Game (   1) more", name + " (   0) Game (   1) more"},
      {name + " /B (   1) game", name + " /B  (   0) (   1) game"},
      {"A(1).ZIP (   0) game", "A(1).ZIP (   0) (   0) game"},
      {"LONGNAME.ZIP        (   5) x", "LONGNAME.ZIP        (   0) (   5) x"},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(AddCounter(line, kParens, false), expected);
  }
}

TEST(StripExtraSpacesTest, ShrinksBlankRunsOutsideBrackets) {
  struct Case {
    std::string line;
    BracketPair pair;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"FOO.ZIP    (   3)   Great    game   here", kParens,
       "FOO.ZIP (   3) Great game here"},
      // A run that ends the line keeps three blanks.
      {"FOO.ZIP Great game    ", kParens, "FOO.ZIP Great game   "},
      {"FOO.ZIP Great game   ", kParens, "FOO.ZIP Great game   "},
      {"FOO.ZIP  ", kParens, "FOO.ZIP  "},
      // A run before a single last character keeps two blanks.
      {"A    B", kParens, "A  B"},
      {"a  b", kParens, "a  b"},
      {"FOO.ZIP  x", kParens, "FOO.ZIP  x"},
      {"FOO.ZIP      x", kParens, "FOO.ZIP  x"},
      {"FOO.ZIP  xy", kParens, "FOO.ZIP xy"},
      // Lines of three characters or fewer are not scanned.
      {"A  ", kParens, "A  "},
      {"   ", kParens, "   "},
      {"", kParens, ""},
      // An open character without a close character protects the rest.
      {"FOO.ZIP   (   3   Great    game", kParens,
       "FOO.ZIP (   3   Great    game"},
      // Brackets of other styles protect nothing.
      {"FOO.ZIP [   3]  Great    game  x", kParens,
       "FOO.ZIP [ 3] Great game  x"},
      {"FOO.ZIP (   3) Game", kSquare, "FOO.ZIP ( 3) Game"},
      {"FOO.ZIP [   3]  Great    game", kSquare, "FOO.ZIP [   3] Great game"},
      // A close character before any open character has no effect.
      {"FOO.ZIP )  (   3)  x  y", kParens, "FOO.ZIP ) (   3) x  y"},
      // Every pair protects its own blanks.
      {"A  (  1)  B  (  2)  CC", kParens, "A (  1) B (  2) CC"},
      // A line that begins with the open character becomes empty.
      {"(   0) orphan   line", kParens, ""},
      {"(   0)", kParens, ""},
      {"[0000] FOO.ZIP", kSquare, ""},
      {"[0000] FOO.ZIP", kParens, "[0000] FOO.ZIP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.line, c.pair));
    EXPECT_EQ(StripExtraSpaces(c.line, c.pair), c.expected);
  }
}

// The scan as the line format describes it, one deleted blank at a time.
std::string StripExtraSpacesStepByStep(std::string line, BracketPair pair) {
  bool inside = false;
  long i = 1;
  auto length = [&line] { return static_cast<long>(line.size()); };
  auto at = [&line](long pos) { return line[pos - 1]; };
  while (i < length() - 2) {
    if (at(i) == pair.open) inside = true;
    if (at(i) == pair.close && inside) inside = false;
    while (!inside && i < length() - 2 && at(i) == ' ' && at(i + 1) == ' ') {
      line.erase(i - 1, 1);
    }
    ++i;
  }
  if (!line.empty() && line.front() == pair.open) return "";
  return line;
}

TEST(StripExtraSpacesTest, MatchesTheStepByStepScanOnAllShortLines) {
  const std::string alphabet = " ()x";
  for (size_t length = 0; length <= 8; ++length) {
    std::vector<size_t> digits(length, 0);
    while (true) {
      std::string line;
      for (size_t d : digits) line += alphabet[d];
      ASSERT_EQ(StripExtraSpaces(line, kParens),
                StripExtraSpacesStepByStep(line, kParens))
          << "line: \"" << line << "\"";
      size_t k = 0;
      while (k < length && ++digits[k] == alphabet.size()) digits[k++] = 0;
      if (k == length) break;
    }
  }
}

// The scan looks at eight characters at a time on lines longer than eleven
// (it never starts in the last three places). Lines of 9 to 40 characters
// with two characters of interest at every pair of places put them at, before
// and across the eight-character boundaries, in the same word and in
// different words: a blank pair split by a boundary, a bracket opened in one
// word and closed in a later one.
TEST(StripExtraSpacesTest, MatchesTheStepByStepScanWithTwoMarkedPlaces) {
  const std::string marks = " ()";
  for (size_t length = 9; length <= 40; ++length) {
    for (size_t p = 0; p < length; ++p) {
      for (size_t q = p + 1; q < length; ++q) {
        for (char a : marks) {
          for (char b : marks) {
            std::string line(length, 'x');
            line[p] = a;
            line[q] = b;
            ASSERT_EQ(StripExtraSpaces(line, kParens),
                      StripExtraSpacesStepByStep(line, kParens))
                << "line: \"" << line << "\"";
          }
        }
      }
    }
  }
}

// Runs of blanks of every length from every place, outside the brackets,
// inside them, and after an unclosed open bracket, so that runs start, end
// and lie wholly within eight-character words.
TEST(StripExtraSpacesTest, MatchesTheStepByStepScanOnRunsOfBlanks) {
  for (size_t length = 9; length <= 40; ++length) {
    for (size_t from = 0; from < length; ++from) {
      for (size_t to = from + 1; to <= length; ++to) {
        std::string plain(length, 'x');
        for (size_t i = from; i < to; ++i) plain[i] = ' ';
        std::vector<std::string> lines = {plain};
        if (from > 0) {
          std::string opened = plain;
          opened[from - 1] = '(';
          lines.push_back(opened);
          if (to < length) {
            std::string closed = opened;
            closed[to] = ')';
            lines.push_back(closed);
          }
        }
        for (const std::string& line : lines) {
          ASSERT_EQ(StripExtraSpaces(line, kParens),
                    StripExtraSpacesStepByStep(line, kParens))
              << "line: \"" << line << "\"";
        }
      }
    }
  }
}

// Lines of every length up to 64 drawn from blanks, brackets and letters,
// with many events in one word and words with none.
TEST(StripExtraSpacesTest, MatchesTheStepByStepScanOnMixedLongLines) {
  const std::string alphabet = "  ()xy[]";
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int n = 0; n < 20000; ++n) {
    std::string line(9 + next() % 56, 'x');
    // Some lines have only a few marked places, others are dense.
    const uint32_t density = 1 + next() % 8;
    for (char& c : line) {
      if (next() % 8 < density) c = alphabet[next() % alphabet.size()];
    }
    for (BracketPair pair : {kParens, kSquare}) {
      ASSERT_EQ(StripExtraSpaces(line, pair),
                StripExtraSpacesStepByStep(line, pair))
          << Describe(line, pair);
    }
  }
}

// Lines of 60 to 300 characters, so that blank runs and bracketed stretches
// begin in one 64-character piece and end in a later one; with the usual
// pairs and with pairs whose characters are blanks or the same character.
TEST(StripExtraSpacesTest, MatchesTheStepByStepScanAcrossPieces) {
  const std::string alphabet = "    ()xy[]";
  const std::vector<BracketPair> pairs = {
      kParens, kSquare, BracketPair{' ', ')'}, BracketPair{'(', ' '},
      BracketPair{'x', 'x'}};
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  for (int n = 0; n < 5000; ++n) {
    std::string line(60 + next() % 241, 'x');
    const uint32_t density = 1 + next() % 16;
    for (char& c : line) {
      if (next() % 32 < density) c = alphabet[next() % alphabet.size()];
    }
    // Long runs of blanks now and then, across the piece boundaries.
    if (next() % 2 == 0) {
      const size_t from = next() % line.size();
      const size_t length = std::min<size_t>(next() % 150, line.size() - from);
      line.replace(from, length, length, ' ');
    }
    for (BracketPair pair : pairs) {
      ASSERT_EQ(StripExtraSpaces(line, pair),
                StripExtraSpacesStepByStep(line, pair))
          << Describe(line, pair);
    }
  }
}

// The stripping written into another buffer, as the rewrite does, against
// the scan step by step: random lines of every length up to 300 with every
// pair; nothing is written past the result's room (the line's length and
// kStripToSlack, or that of the masks' ways).
TEST(StripExtraSpacesTest, WrittenElsewhereMatchesTheStepByStepScan) {
  const std::string alphabet = "   ()xy[]";
  const std::vector<BracketPair> pairs = {
      kParens, kSquare, BracketPair{' ', ')'}, BracketPair{'x', 'x'}};
  uint32_t seed = 4242;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  constexpr char kGuard = '#';
  for (int n = 0; n < 20000; ++n) {
    std::string line(next() % 301, 'x');
    const uint32_t density = 1 + next() % 16;
    for (char& c : line) {
      if (next() % 16 < density) c = alphabet[next() % alphabet.size()];
    }
    for (BracketPair pair : pairs) {
      const size_t room = line.size() + kStripToSlack;
      std::string out(room + 32, kGuard);
      const size_t size = StripExtraSpacesTo(line, pair, out.data());
      ASSERT_EQ(out.substr(0, size), StripExtraSpacesStepByStep(line, pair))
          << Describe(line, pair);
      ASSERT_EQ(out.substr(room), std::string(32, kGuard))
          << Describe(line, pair);
      // A line a little longer, with a plain pair, is also stripped from
      // its masks in two words.
      if (line.size() > kShortLineMax && line.size() <= kWideLineMax &&
          PlainPair(pair)) {
        WideLine wide;
        ReadWideLine(line, pair, &wide);
        std::string from_wide(kWideLineRoom + 32, kGuard);
        const size_t wide_size = StripPlainWideLineTo(wide, from_wide.data());
        ASSERT_EQ(from_wide.substr(0, wide_size), out.substr(0, size))
            << Describe(line, pair);
        ASSERT_EQ(from_wide.substr(kWideLineRoom), std::string(32, kGuard))
            << Describe(line, pair);
      }
      // A line short enough is also stripped from its masks.
      if (line.size() < kShortLineMin || line.size() > kShortLineMax) continue;
      ShortLine masked;
      ReadShortLine(line, pair, &masked);
      std::string from_masks(kShortLineRoom + 32, kGuard);
      const size_t masked_size =
          StripShortLineTo(masked, pair, from_masks.data());
      ASSERT_EQ(from_masks.substr(0, masked_size), out.substr(0, size))
          << Describe(line, pair);
      ASSERT_EQ(from_masks.substr(kShortLineRoom), std::string(32, kGuard))
          << Describe(line, pair);
    }
  }
}

TEST(StripExtraSpacesTest, ScansLongLinesToTheirEnd) {
  const std::string description = LongDescription(300);
  EXPECT_EQ(StripExtraSpaces("FOO.ZIP   (   3)   " + description, kParens),
            "FOO.ZIP (   3) " + description);
  // Blanks far beyond the 255th character are stripped like any others.
  const std::string head = LongDescription(280);
  EXPECT_EQ(StripExtraSpaces(head + "    tail  end", kParens),
            head + " tail end");
  // A long run of blanks.
  EXPECT_EQ(StripExtraSpaces("A" + std::string(100000, ' ') + "BC", kParens),
            "A BC");
}

TEST(ChangeBracketsTest, ConvertsTheFirstShortGroup) {
  struct Case {
    std::string line;
    BracketPair pair;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"FOO.ZIP (  12) Great game", kSquare, "FOO.ZIP [  12] Great game"},
      {"FOO.ZIP <  12> Great game", kSquare, "FOO.ZIP [  12] Great game"},
      {"FOO.ZIP Game (new) beta", kSquare, "FOO.ZIP Game [new] beta"},
      {"FOO.ZIP (see below) Game", kSquare, "FOO.ZIP (see below) Game"},
      {"FOO.ZIP {  12} (new)", kSquare, "FOO.ZIP {  12} [new]"},
      {"FOO.ZIP ) (  12) Game", kSquare, "FOO.ZIP ) (  12) Game"},
      {"FOO.ZIP [  12] (new)", kSquare, "FOO.ZIP [  12] [new]"},
      // Nothing between the brackets qualifies; five characters do not.
      {"FOO.ZIP () x", kSquare, "FOO.ZIP [] x"},
      {"FOO.ZIP (abcd) x", kSquare, "FOO.ZIP [abcd] x"},
      {"FOO.ZIP (abcde) x", kSquare, "FOO.ZIP (abcde) x"},
      // Only the first occurrence of each character is looked at.
      {"FOO.ZIP (see below) (  12)", kSquare, "FOO.ZIP (see below) (  12)"},
      // The style in force is tried like the others and changes nothing.
      {"FOO.ZIP [  12] (see below)", kSquare, "FOO.ZIP [  12] (see below)"},
      {"FOO.ZIP <0012> Game", kParens, "FOO.ZIP (0012) Game"},
      {"FOO.ZIP {   3} Game", BracketPair{'<', '>'}, "FOO.ZIP <   3> Game"},
      // Empty lines and lines beginning with a blank stay as they are.
      {"", kSquare, ""},
      {" FOO.ZIP (  12) Great game", kSquare, " FOO.ZIP (  12) Great game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.line, c.pair));
    EXPECT_EQ(ChangeBrackets(c.line, c.pair), c.expected);
  }
}

TEST(ChangeBracketsTest, HasNoPositionLimit) {
  const std::string head = "FOO.ZIP " + LongDescription(300) + " ";
  const std::string tail = " " + LongDescription(200);
  EXPECT_EQ(ChangeBrackets(head + "(  12)" + tail, kSquare),
            head + "[  12]" + tail);
}

TEST(LineTransformsTest, LongLinesKeepTheirTail) {
  const std::string tail = LongDescription(400);
  const std::string with_field = "FOO.ZIP (  12) Great game " + tail;
  const std::string without_field = "FOO.ZIP Great game " + tail;

  EXPECT_EQ(RemoveCounter(with_field, 9, 14), "FOO.ZIP  Great game " + tail);
  EXPECT_EQ(AddCounter(without_field, kParens, false),
            "FOO.ZIP (   0) Great game " + tail);
  EXPECT_EQ(StripExtraSpaces("FOO.ZIP  (  12)  Great game " + tail, kParens),
            "FOO.ZIP (  12) Great game " + tail);
  EXPECT_EQ(ChangeBrackets(with_field, kSquare),
            "FOO.ZIP [  12] Great game " + tail);

  for (const std::string& result : {RemoveCounter(with_field, 9, 14),
                                    AddCounter(without_field, kParens, true),
                                    StripExtraSpaces(with_field, kParens),
                                    ChangeBrackets(with_field, kSquare)}) {
    EXPECT_TRUE(EndsWith(result, tail));
    EXPECT_GT(result.size(), 255u);
  }
}

// Which transforms a rewrite asks for: /r, /i, /t and /n.
struct Switches {
  bool remove = false;
  bool add = false;
  bool strip = false;
  bool change = false;
};

// One file line through the transforms in the order a rewrite applies them;
// a single FindCounterField answer decides both removing and adding.
std::string ApplySwitches(const std::string& line, Switches switches,
                          BracketPair pair, bool leading_zeros) {
  if (!IsFileLine(line)) return line;
  size_t open_pos = 0;
  size_t close_pos = 0;
  const bool found = FindCounterField(line, pair, &open_pos, &close_pos);
  std::string result = line;
  if (found && switches.remove) {
    result = RemoveCounter(result, open_pos, close_pos);
  }
  if (!found && switches.add) {
    result = AddCounter(result, pair, leading_zeros);
  }
  if (switches.strip) result = StripExtraSpaces(result, pair);
  if (switches.change) result = ChangeBrackets(result, pair);
  return result;
}

TEST(LineTransformsTest, CombineInRewriteOrder) {
  struct Case {
    std::string line;
    Switches switches;
    BracketPair pair;
    std::string expected;
  };
  const Switches r{.remove = true};
  const Switches rt{.remove = true, .strip = true};
  const Switches ri{.remove = true, .add = true};
  const Switches i{.add = true};
  const Switches it{.add = true, .strip = true};
  const Switches in{.add = true, .change = true};
  const Switches tn{.strip = true, .change = true};
  const Switches all{
      .remove = true, .add = true, .strip = true, .change = true};
  const std::vector<Case> cases = {
      {"FOO.ZIP (  12) Great game", rt, kParens, "FOO.ZIP Great game"},
      // /r finds only fields in the pair in force.
      {"FOO.ZIP [  12] Great game", r, kParens, "FOO.ZIP [  12] Great game"},
      {"FOO.ZIP [  12] Great game", r, kSquare, "FOO.ZIP  Great game"},
      // /r and /i: a removed field is not replaced; a missing one is added.
      {"FOO.ZIP (  12) Great game", ri, kParens, "FOO.ZIP  Great game"},
      {"FOO.ZIP Great game", ri, kParens, "FOO.ZIP (   0) Great game"},
      {"FOO.ZIP /B Great game", it, kParens, "FOO.ZIP /B (   0) Great game"},
      {"FOO.ZIP (   3) Great game", in, kSquare,
       "FOO.ZIP [   0] [   3] Great game"},
      {"FOO.ZIP (   3) Great game", tn, kSquare, "FOO.ZIP [ 3] Great game"},
      // A field too far right is not found, so a second one is inserted;
      // unless the name is so long that no field after it is ever found and
      // the field stands where /i puts one (a second run adds none).
      {"VERYLONGNAME.ZIP     (   3) Game", i, kParens,
       "VERYLONGNAME.ZIP     (   0) (   3) Game"},
      {"VERY_LONG_NAME_19CH (   3) Game", i, kParens,
       "VERY_LONG_NAME_19CH (   3) Game"},
      // An existing field is left alone by /i.
      {"FOO.ZIP (   3) Great game", i, kParens, "FOO.ZIP (   3) Great game"},
      // Non-file lines pass through whatever is asked.
      {"", all, kSquare, ""},
      {" (   3)  continued   text", all, kSquare, " (   3)  continued   text"},
      {"-- (   3)  header  --", all, kSquare, "-- (   3)  header  --"},
      {"\b(   3)  x  y  z", all, kSquare, "\b(   3)  x  y  z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Describe(c.line, c.pair));
    EXPECT_EQ(ApplySwitches(c.line, c.switches, c.pair, false), c.expected);
  }
}

}  // namespace
}  // namespace taly
