#include "filelist/list_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace taly {
namespace {

constexpr BracketPair kParens{'(', ')'};
constexpr BracketPair kSquare{'[', ']'};

TEST(IsFileLineTest, ClassifiesByFirstCharacter) {
  struct Case {
    std::string line;
    bool is_file_line;
  };
  const std::vector<Case> cases = {
      {"", false},
      {" FOO.ZIP (   0) Great game", false},
      {" ", false},
      {"-----------------------------", false},
      {"-FOO.ZIP", false},
      {"\bFOO.ZIP Great game", false},
      {"\tFOO.ZIP Great game", true},
      {"FOO.ZIP (   0) Great game", true},
      {"FOO.ZIP", true},
      {"(   0) FOO.ZIP", true},
      {"|continued description", true},
      {"\x80XYZ.ZIP code page 437 name", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line: \"" + c.line + "\"");
    EXPECT_EQ(IsFileLine(c.line), c.is_file_line);
  }
}

TEST(FindCounterFieldTest, AppliesTheDetectionRule) {
  struct Case {
    std::string line;
    BracketPair pair;
    bool found;
    size_t open_pos;
    size_t close_pos;
  };
  // "FOO.ZIP" padded with blanks so that the open bracket stands at 20 / 21.
  const std::string open_at_20 = "FOO.ZIP" + std::string(12, ' ');
  const std::string open_at_21 = "FOO.ZIP" + std::string(13, ' ');
  const std::vector<Case> cases = {
      {"FOO.ZIP (   0) Great game", kParens, true, 9, 14},
      {"FOO.ZIP (   0) Great game", kSquare, false, 0, 0},
      {"FOO.ZIP [0012] Great game", kSquare, true, 9, 14},
      {"(   0) FOO.ZIP", kParens, true, 1, 6},
      {open_at_20 + "(   3) Game", kParens, true, 20, 25},
      {open_at_21 + "(   3) Game", kParens, false, 0, 0},
      // The first "(" and the first ")" hide the well-formed field after them.
      {"A(1).ZIP (   3) Tool", kParens, false, 0, 0},
      {"FOO.ZIP ) (   3) Tool", kParens, false, 0, 0},
      {"FOO.ZIP (12) Old style", kParens, false, 0, 0},
      {"FOO.ZIP (   12) Too wide", kParens, false, 0, 0},
      // The count text itself is not examined.
      {"FOO.ZIP (abcd) Game", kParens, true, 9, 14},
      {"FOO.ZIP (   3 Game", kParens, false, 0, 0},
      {"FOO.ZIP    3) Game", kParens, false, 0, 0},
      {"", kParens, false, 0, 0},
      {"FOO.ZIP (   3) " + std::string(400, 'x'), kParens, true, 9, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("line: \"" + c.line + "\" pair: " + c.pair.open +
                 c.pair.close);
    size_t open_pos = 0;
    size_t close_pos = 0;
    ASSERT_EQ(FindCounterField(c.line, c.pair, &open_pos, &close_pos), c.found);
    if (c.found) {
      EXPECT_EQ(open_pos, c.open_pos);
      EXPECT_EQ(close_pos, c.close_pos);
      EXPECT_EQ(close_pos, open_pos + 5);
    }
  }
}

// Lines of 0 to 64 characters with two marks (each an open or a close
// character, or a second copy of one) at every pair of places, against the
// rule read straight from the first open and close characters; from the
// line and, for a line of 16 or more, from its masks.
TEST(FindCounterFieldTest, FollowsTheRuleWhereverTheBracketsStand) {
  for (size_t length = 0; length <= 64; ++length) {
    for (size_t p = 0; p < length; ++p) {
      for (size_t q = p; q < length; ++q) {
        for (char a : {'(', ')'}) {
          for (char b : {'(', ')'}) {
            std::string line(length, 'x');
            line[p] = a;
            line[q] = b;
            const size_t o = line.find('(');
            const size_t c = line.find(')');
            const bool expected = o != std::string::npos &&
                                  c != std::string::npos && c == o + 5 &&
                                  c + 1 <= 25;
            size_t open_pos = 0;
            size_t close_pos = 0;
            ASSERT_EQ(FindCounterField(line, kParens, &open_pos, &close_pos),
                      expected)
                << "line: \"" << line << "\"";
            if (expected) {
              EXPECT_EQ(open_pos, o + 1);
              EXPECT_EQ(close_pos, c + 1);
            }
            // The same answer from the masks of a line read at once.
            if (length < kShortLineMin) continue;
            ShortLine masked;
            ReadShortLine(line, kParens, &masked);
            size_t masked_open = 0;
            size_t masked_close = 0;
            ASSERT_EQ(FindCounterFieldIn(masked, &masked_open, &masked_close),
                      expected)
                << "line: \"" << line << "\"";
            EXPECT_EQ(masked_open, expected ? o + 1 : 0);
            EXPECT_EQ(masked_close, expected ? c + 1 : 0);
            EXPECT_EQ(HasCounterFieldIn(masked), expected)
                << "line: \"" << line << "\"";
          }
        }
      }
    }
  }
}

// The same rule from the masks of a line a little longer than the usual
// one, read in two words, with marks at every pair of places.
TEST(FindCounterFieldTest, FollowsTheRuleOnLinesReadInTwoWords) {
  for (size_t length : {65, 80, 127, 128}) {
    for (size_t p = 0; p < length; ++p) {
      for (size_t q = p; q < length; ++q) {
        for (char a : {'(', ')'}) {
          for (char b : {'(', ')'}) {
            std::string line(length, 'x');
            line[p] = a;
            line[q] = b;
            size_t open_pos = 0;
            size_t close_pos = 0;
            const bool expected =
                FindCounterField(line, kParens, &open_pos, &close_pos);
            WideLine wide;
            ReadWideLine(line, kParens, &wide);
            ASSERT_EQ(HasCounterFieldIn(wide), expected)
                << "line: \"" << line << "\"";
            // The masks stand where the characters do.
            uint64_t open[2] = {0, 0};
            uint64_t close[2] = {0, 0};
            for (size_t k : {p, q}) {
              uint64_t* const marks = line[k] == '(' ? open : close;
              marks[k / 64] |= uint64_t{1} << (k % 64);
            }
            for (int w = 0; w < 2; ++w) {
              ASSERT_EQ(wide.open[w], open[w]) << "line: \"" << line << "\"";
              ASSERT_EQ(wide.close[w], close[w]) << "line: \"" << line << "\"";
              ASSERT_EQ(wide.blank[w], 0u) << "line: \"" << line << "\"";
            }
          }
        }
      }
    }
  }
}

TEST(FindCounterFieldTest, FieldHoldsTheCountText) {
  const std::string line = "FOO.ZIP (   0) Great game";
  size_t open_pos = 0;
  size_t close_pos = 0;
  ASSERT_TRUE(FindCounterField(line, kParens, &open_pos, &close_pos));
  EXPECT_EQ(line.substr(open_pos, close_pos - open_pos - 1), "   0");
}

TEST(FreshCountTextTest, BlankOrZeroFilled) {
  EXPECT_EQ(FreshCountText(false), "   0");
  EXPECT_EQ(FreshCountText(true), "0000");
}

}  // namespace
}  // namespace taly
