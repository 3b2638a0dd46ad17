#include "util/words.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taly {
namespace {

struct WordsCase {
  std::string text;
  std::vector<std::string> words;  // every word, in order
  std::vector<size_t> starts;      // their 1-based positions
};

TEST(WordsTest, WalkWithTheBlankDelimiter) {
  const std::vector<WordsCase> cases = {
      {"", {}, {}},
      {"     ", {}, {}},
      {"one", {"one"}, {1}},
      {"one two", {"one", "two"}, {1, 5}},
      {"  one   two  ", {"one", "two"}, {3, 9}},
      {"FOO.ZIP [  3] A game",
       {"FOO.ZIP", "[", "3]", "A", "game"},
       {1, 9, 12, 15, 17}},
      // A tab is not a delimiter: it belongs to the word.
      {"a\tb c", {"a\tb", "c"}, {1, 5}},
      {"\t", {"\t"}, {1}},
      {" x", {"x"}, {2}},
  };
  for (const WordsCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    ASSERT_EQ(CountWords(c.text, kWordDelimiters), c.words.size());
    for (size_t n = 1; n <= c.words.size(); ++n) {
      EXPECT_EQ(WordStart(n, c.text, kWordDelimiters), c.starts[n - 1]);
      EXPECT_EQ(WordAt(n, c.text, kWordDelimiters), c.words[n - 1]);
    }
    // Word 0 and words past the last are not there.
    EXPECT_EQ(WordStart(0, c.text, kWordDelimiters), 0u);
    EXPECT_EQ(WordAt(0, c.text, kWordDelimiters), "");
    size_t past = c.words.size() + 1;
    EXPECT_EQ(WordStart(past, c.text, kWordDelimiters), 0u);
    EXPECT_EQ(WordAt(past, c.text, kWordDelimiters), "");
  }
}

TEST(WordsTest, OtherDelimiterSets) {
  const std::string text = "C:\\FILES\\\\GAMES\\FOO.ZIP";
  EXPECT_EQ(CountWords(text, "\\"), 4u);
  EXPECT_EQ(WordAt(3, text, "\\"), "GAMES");
  EXPECT_EQ(WordStart(3, text, "\\"), 11u);
  EXPECT_EQ(CountWords("a,b;;c", ",;"), 3u);
  EXPECT_EQ(WordAt(3, "a,b;;c", ",;"), "c");
  // An empty delimiter set makes the whole text one word.
  EXPECT_EQ(CountWords("a b", ""), 1u);
  EXPECT_EQ(WordAt(1, "a b", ""), "a b");
}

}  // namespace
}  // namespace taly
