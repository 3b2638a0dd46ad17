#include "counting/file_name_matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/text_case.h"

namespace taly {
namespace {

std::vector<uint32_t> MatchesOf(const FileNameMatcher& matcher,
                                std::string_view line) {
  std::vector<uint32_t> matches;
  matcher.Match(line, &matches);
  return matches;
}

TEST(FileNameMatcherTest, MatchesTheNamesALineBeginsWith) {
  struct Case {
    std::string name;
    std::vector<std::string_view> names;
    std::string line;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"one name", {"FOO.ZIP"}, "FOO.ZIP     (   3) A tool", {0}},
      {"any mix of case", {"foo.zip"}, "Foo.Zip (   3) A tool", {0}},
      {"another name", {"FOO.ZIP"}, "BAR.ZIP (   3)", {}},
      {"the line is the name", {"FOO.ZIP"}, "FOO.ZIP", {0}},
      {"the line is shorter than the name", {"FOO.ZIP"}, "FOO.ZI", {}},
      // The line only has to begin with the name: no blank need follow.
      {"a longer name on the line", {"FOO"}, "FOO.ZIP (   3)", {0}},
      {"the same first two letters", {"FOO.ZIP"}, "FOX.ZIP", {}},
      {"a name repeated in other case",
       {"FOO.ZIP", "BAR.ZIP", "foo.zip"},
       "FOO.ZIP",
       {0, 2}},
      // Names of several lengths come out in index order.
      {"names of several lengths",
       {"FOO.ZIP", "F", "FOO", "BAR", "fo"},
       "FOO.ZIP x",
       {0, 1, 2, 4}},
      {"a one-letter name", {"X"}, "x.zip", {0}},
      {"a one-letter line", {"X", "XY"}, "x", {0}},
      {"an empty name matches nothing", {"", "A"}, "A.ZIP", {1}},
      {"an empty line", {"A", ""}, "", {}},
      // Code page 437: a small a umlaut is the capital A umlaut; a small e
      // acute, which has no capital, is a plain E.
      {"accented letters", {"K\x84SE.ZIP"}, "K\x8ESE.ZIP (   1)", {0}},
      {"an accent without a capital", {"CAF\x82.ZIP"}, "Cafe.zip", {0}},
      {"a blank first", {"FOO.ZIP"}, " FOO.ZIP", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileNameMatcher matcher(c.names);
    EXPECT_EQ(MatchesOf(matcher, c.line), c.expected);
    // Begins says the same of each name.
    for (uint32_t i = 0; i < c.names.size(); ++i) {
      const bool listed = std::find(c.expected.begin(), c.expected.end(), i) !=
                          c.expected.end();
      EXPECT_EQ(matcher.Begins(c.line, i), listed) << "name " << i;
    }
  }
}

// Against the plain rule, over names and lines drawn from a few letters, so
// that shared first letters, shared prefixes and case mixes are common.
TEST(FileNameMatcherTest, AgreesWithComparingInUpperCase) {
  const std::string letters = "aAbB.\x82\x90";
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  auto draw = [&](size_t max_length) {
    std::string text(next() % (max_length + 1), ' ');
    for (char& c : text) c = letters[next() % letters.size()];
    return text;
  };
  // Every round also sets one reused matcher to its names.
  FileNameMatcher reused;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> owned;
    for (uint32_t n = next() % 12; n > 0; --n) owned.push_back(draw(5));
    const std::vector<std::string_view> names(owned.begin(), owned.end());
    FileNameMatcher matcher(names);
    reused.Reset(names);
    size_t longest = 0;
    for (const std::string& name : owned) {
      longest = std::max(longest, name.size());
    }
    EXPECT_EQ(matcher.max_length(), longest);
    for (int k = 0; k < 50; ++k) {
      const std::string line = draw(7);
      std::vector<uint32_t> expected;
      for (uint32_t i = 0; i < owned.size(); ++i) {
        const std::string upper = UpperText(owned[i]);
        if (!upper.empty() && UpperText(line).starts_with(upper)) {
          expected.push_back(i);
        }
      }
      ASSERT_EQ(MatchesOf(matcher, line), expected) << "line " << line;
      ASSERT_EQ(MatchesOf(reused, line), expected) << "line " << line;
      // The quick test never turns away a line that begins with a name.
      if (!expected.empty()) {
        ASSERT_TRUE(matcher.MayMatch(line)) << "line " << line;
        ASSERT_TRUE(reused.MayMatch(line)) << "line " << line;
      }
    }
  }
}

// The names are looked up by their first characters, as many as the
// shortest name has but at most eight: names that share them, names longer
// than eight characters, and lines that end where a name does.
TEST(FileNameMatcherTest, NamesThatShareTheirFirstCharacters) {
  struct Case {
    std::string name;
    std::vector<std::string_view> names;
    std::string line;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"one beginning, several lengths",
       {"GAME", "GAME.EXE", "GAMES.ZIP"},
       "game.exe (   1)",
       {0, 1}},
      {"the longer name is not the line's",
       {"GAME", "GAMES.ZIP"},
       "GAMES",
       {0}},
      {"long names alike in their first eight",
       {"LONGNAME1.ZIP", "LONGNAME2.ZIP", "longname1.zip"},
       "LongName1.Zip (  12) Tools",
       {0, 2}},
      {"a long name that differs after eight",
       {"LONGNAME1.ZIP", "LONGNAME2.ZIP"},
       "LONGNAME3.ZIP",
       {}},
      {"a name at the line's end", {"FOO.ZIP", "FOO.ZIPX"}, "foo.zip", {0}},
      {"an 8.3 name and a longer one",
       {"README.TXT", "README.TXT.BAK"},
       "readme.txt.bak (   2)",
       {0, 1}},
      {"a line shorter than every name",
       {"ABCDEFGHIJ", "ABCDEFGHI"},
       "ABCDEFG",
       {}},
      {"a two-letter name looks the others up by two",
       {"ABCDEFGH", "ab"},
       "abcdefgh x",
       {0, 1}},
      {"a line of two letters", {"ABCDEFGH", "ab"}, "AB", {1}},
      {"the same first three, another fourth", {"ABC.ZIP"}, "ABD.ZIP", {}},
      {"the same first three, another end", {"ABC.ZIP"}, "abc.zi", {}},
      {"an accented first letter", {"\x84PFEL.ZIP"}, "\x8epfel.zip", {0}},
      // A small e acute is a plain E; the capital E acute stays itself.
      {"an accent in the key", {"CAF\x82"}, "CAFE.ZIP", {0}},
      {"a capital accent is not the plain letter", {"CAF\x82"}, "CAF\x90", {}},
      {"blanks first", {"FOO.ZIP", "F"}, "  FOO.ZIP", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileNameMatcher matcher(c.names);
    EXPECT_EQ(MatchesOf(matcher, c.line), c.expected);
    if (!c.expected.empty()) {
      EXPECT_TRUE(matcher.MayMatch(c.line));
    }
    for (uint32_t i = 0; i < c.names.size(); ++i) {
      const bool listed = std::find(c.expected.begin(), c.expected.end(), i) !=
                          c.expected.end();
      EXPECT_EQ(matcher.Begins(c.line, i), listed) << "name " << i;
    }
  }
}

// The quick test turns away lines whose first three characters begin no
// name, and lines too short for any name.
TEST(FileNameMatcherTest, QuickNoForLinesThatBeginNoName) {
  const FileNameMatcher matcher(
      std::vector<std::string_view>{"FOO.ZIP", "BAR.ARJ", "QUUX.LZH"});
  for (std::string_view line : {"", "F", "FO", "FOX.ZIP", "  FOO.ZIP",
                                "                | more", "BAZ.ARJ", "QUA"}) {
    EXPECT_FALSE(matcher.MayMatch(line)) << line;
  }
  for (std::string_view line : {"foo", "Bar.arj", "QUUX"}) {
    EXPECT_TRUE(matcher.MayMatch(line)) << line;
  }
}

// Against the plain rule with names of up to a dozen characters, longer
// than the eight a lookup takes, over few letters so that they share long
// beginnings.
TEST(FileNameMatcherTest, AgreesWithComparingInUpperCaseForLongNames) {
  const std::string letters = "aA.\x84\x8e";
  uint32_t seed = 11;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  auto draw = [&](size_t min_length, size_t max_length) {
    std::string text(min_length + next() % (max_length - min_length + 1), ' ');
    for (char& c : text) c = letters[next() % letters.size()];
    return text;
  };
  FileNameMatcher reused;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> owned;
    for (uint32_t n = 1 + next() % 10; n > 0; --n) owned.push_back(draw(6, 12));
    const std::vector<std::string_view> names(owned.begin(), owned.end());
    reused.Reset(names);
    for (int k = 0; k < 50; ++k) {
      // Half the lines begin with a name, as it is or longer.
      std::string line = draw(4, 14);
      if (k % 2 == 0)
        line = owned[next() % owned.size()] + line.substr(0, k % 3);
      std::vector<uint32_t> expected;
      for (uint32_t i = 0; i < owned.size(); ++i) {
        if (UpperText(line).starts_with(UpperText(owned[i]))) {
          expected.push_back(i);
        }
      }
      ASSERT_EQ(MatchesOf(reused, line), expected) << "line " << line;
      if (!expected.empty()) {
        ASSERT_TRUE(reused.MayMatch(line)) << line;
      }
    }
  }
}

// Names and lines of eight characters and more are folded eight at once
// while they are ASCII: every character folds as UpperChar folds it, also
// those next to the letters ("@", "[", "`", "{") and those of 128 and up.
TEST(FileNameMatcherTest, EveryCharacterFoldsAsUpperCharFoldsIt) {
  for (unsigned c = 1; c < 256; ++c) {
    const char x = static_cast<char>(c);
    const std::string name = "N" + std::string(8, x) + ".Z";
    const std::vector<std::string_view> names = {name};
    const FileNameMatcher matcher(names);
    for (const char y : {x, UpperChar(x), static_cast<char>(c ^ 0x20),
                         static_cast<char>(c + 1)}) {
      const std::string line = "n" + std::string(8, y) + ".z (   1)";
      const bool expected = UpperText(line).starts_with(UpperText(name));
      EXPECT_EQ(MatchesOf(matcher, line).size(), expected ? 1u : 0u)
          << "characters " << c << " and " << static_cast<unsigned char>(y);
    }
  }
}

// Names looked up by the same first characters (as many as the shortest
// name has) are told apart by the rest of each.
TEST(FileNameMatcherTest, TellsApartNamesThatBeginAlike) {
  const std::vector<std::string_view> names = {"AB1.ZIP", "ab2.zip", "AB",
                                               "ab1.zip", "ABX"};
  FileNameMatcher matcher(names);
  struct Case {
    std::string line;
    std::vector<uint32_t> expected;
  };
  const std::vector<Case> cases = {
      {"Ab1.Zip (   2)", {0, 2, 3}},
      {"AB2.ZIP", {1, 2}},
      {"AB", {2}},
      {"ABX.ZIP", {2, 4}},
      {"AB3.ZIP", {2}},
      {"A", {}},
      {"XB1.ZIP", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MatchesOf(matcher, c.line), c.expected) << c.line;
  }
}

// One matcher set to one group of names after another matches each group
// as a matcher made for it: nothing of the names before is left.
TEST(FileNameMatcherTest, ResetForgetsTheNamesBefore) {
  FileNameMatcher matcher;
  EXPECT_EQ(MatchesOf(matcher, "FOO.ZIP"), std::vector<uint32_t>{});
  EXPECT_EQ(matcher.max_length(), 0u);

  struct Step {
    std::vector<std::string_view> names;
    std::string line;
    std::vector<uint32_t> expected;
  };
  const std::vector<Step> steps = {
      {{"FOO.ZIP", "F", "fo", "BAR.ZIP"}, "foo.zip x", {0, 1, 2}},
      // The same line, none of the names now; "F" and "fo" set the table of
      // single letters and of pairs before.
      {{"BAR.ZIP"}, "foo.zip x", {}},
      {{"BAR.ZIP"}, "F", {}},
      {{}, "BAR.ZIP", {}},
      {{"x", "bar", "BAR.ZIP", "bar"}, "BAR.ZIP", {1, 2, 3}},
      {{"FOO.ZIP"}, "BAR.ZIP", {}},
      {{"FOO.ZIP"}, "FOO.ZIP", {0}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.line);
    matcher.Reset(step.names);
    EXPECT_EQ(MatchesOf(matcher, step.line), step.expected);
    EXPECT_EQ(MatchesOf(matcher, step.line),
              MatchesOf(FileNameMatcher(step.names), step.line));
    for (uint32_t i = 0; i < step.names.size(); ++i) {
      EXPECT_EQ(matcher.Begins(step.line, i),
                FileNameMatcher(step.names).Begins(step.line, i));
    }
  }
}

TEST(FileNameMatcherTest, AppendsToWhatIsThere) {
  FileNameMatcher matcher({"A", "AB"});
  std::vector<uint32_t> matches = {7};
  matcher.Match("ABC", &matches);
  EXPECT_EQ(matches, (std::vector<uint32_t>{7, 0, 1}));
}

}  // namespace
}  // namespace taly
