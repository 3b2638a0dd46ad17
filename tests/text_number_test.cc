#include "util/text_number.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace taly {
namespace {

// One text read by the three converters. `long_value` is the 32-bit number
// on success or the error position on failure; the 16-bit forms must give its
// low 16 bits.
struct ReadCase {
  std::string text;
  bool ok;
  int32_t long_value;
};

TEST(TextToNumberTest, SharedReadingRule) {
  const std::vector<ReadCase> cases = {
      {"12", true, 12},
      {"  12  ", true, 12},
      {"0", true, 0},
      {"+7", true, 7},
      {"-7", true, -7},
      {"   -42", true, -42},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483647", true, -2147483647},
      {"$1F", true, 31},
      {"$1f", true, 31},
      {"$aBcD", true, 0xABCD},
      {"-$1", true, -1},
      {"+$10", true, 16},
      {"$7FFFFFFF", true, 2147483647},
      {"$FFFFFFFF", true, -1},
      {"$80000000", true, std::numeric_limits<int32_t>::min()},
      {"-$FFFFFFFF", true, 1},
      {"$0000000001", true, 1},  // leading zeros do not count
      {"70000", true, 70000},
      {"40000", true, 40000},
      // Failures: the position of the first character that cannot be used.
      {"12a", false, 3},
      {"  12a  ", false, 5},
      {"a12", false, 1},
      {"1 2", false, 2},
      {"12.5", false, 3},
      {"\t12", false, 1},  // only the blank is skipped
      {"12\t", false, 3},
      {"$1G", false, 3},
      {"$G", false, 2},
      {"+-5", false, 2},
      {"- 5", false, 2},
      {"$-5", false, 2},
      // The text ends where a digit is still required: one past the end.
      {"", false, 1},
      {"    ", false, 1},
      {"-", false, 2},
      {"+", false, 2},
      {"  -  ", false, 4},
      {"$", false, 2},
      {"-$", false, 3},
      // A digit that makes the value too large.
      {"2147483648", false, 10},
      {"-2147483648", false, 11},
      {"99999999999", false, 10},
      {"  2147483650", false, 12},
      {"$100000000", false, 10},
      {"$FFFFFFFFF", false, 10},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    int32_t long_value = 12345;
    EXPECT_EQ(TextToLong(c.text, &long_value), c.ok);
    EXPECT_EQ(long_value, c.long_value);

    int16_t integer_value = 12345;
    EXPECT_EQ(TextToInteger(c.text, &integer_value), c.ok);
    EXPECT_EQ(integer_value, static_cast<int16_t>(c.long_value));

    uint16_t word_value = 12345;
    EXPECT_EQ(TextToWord(c.text, &word_value), c.ok);
    EXPECT_EQ(word_value, static_cast<uint16_t>(c.long_value));
  }
}

TEST(TextToNumberTest, SixteenBitFormsKeepTheLowBitsUnchecked) {
  uint16_t word = 0;
  EXPECT_TRUE(TextToWord("70000", &word));
  EXPECT_EQ(word, 4464);
  EXPECT_TRUE(TextToWord("-1", &word));
  EXPECT_EQ(word, 65535);

  int16_t integer = 0;
  EXPECT_TRUE(TextToInteger("40000", &integer));
  EXPECT_EQ(integer, -25536);
  EXPECT_TRUE(TextToInteger("$FFFF", &integer));
  EXPECT_EQ(integer, -1);
  EXPECT_TRUE(TextToInteger("12", &integer));
  EXPECT_EQ(integer, 12);
}

TEST(IntegerToTextTest, DecimalWithoutPadding) {
  struct Case {
    int64_t value;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {0, "0"},
      {7, "7"},
      {-7, "-7"},
      {9999, "9999"},
      {2147483647, "2147483647"},
      {-2147483647 - 1, "-2147483648"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntegerToText(c.value), c.expected);
  }
}

}  // namespace
}  // namespace taly
