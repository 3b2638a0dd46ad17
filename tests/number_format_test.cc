#include "util/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace taly {
namespace {

struct IntegerCase {
  std::string mask;
  int64_t value;
  std::string expected;
};

struct RealCase {
  std::string mask;
  double value;
  std::string expected;
};

std::string Blanks(size_t n) { return std::string(n, ' '); }

constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin64 = std::numeric_limits<int64_t>::min();

// The masks the program prints counts and totals with.
TEST(FormatNumberTest, IntegerFormWithTheProgramsMasks) {
  const std::vector<IntegerCase> cases = {
      {"###,###,###", 0, Blanks(10) + "0"},
      {"###,###,###", 1234, Blanks(6) + "1,234"},
      {"###,###,###", 1234567, Blanks(2) + "1,234,567"},
      {"###,###,###", 999999999, "999,999,999"},
      {"###,###,###", 1000000000, "***,***,***"},
      {"###,###,###", 2147483647, "***,***,***"},
      {"###,###,###", kMax64, "***,***,***"},
      {"###,###,###", -1234, Blanks(5) + "-1,234"},
      {"###,###,###", -123456, Blanks(3) + "-123,456"},
      {"###,###,###", 999, Blanks(8) + "999"},
      {"###,###,###", 1000, Blanks(6) + "1,000"},
      {"###,###,###", -99999999, "-99,999,999"},
      {"###,###,###", -999999999, "***,***,***"},
      {"###,###", 54321, " 54,321"},
      {"###,###", 999999, "999,999"},
      {"###,###", 1000000, "***,***"},
      {"###,###", kMax64, "***,***"},
      {"###", 42, " 42"},
      {"###", 999, "999"},
      {"###", 1000, "***"},
      {"###", -100, "***"},
      {"###", -999, "***"},
      {"###", -99, "-99"},
      {"###", -1, " -1"},
      {"###", 0, "  0"},
      {"#####", 0, "    0"},
      {"#####", 99999, "99999"},
      {"#####", 100000, "*****"},
      {"#####", -9999, "-9999"},
      {"#####", -10000, "*****"},
      {"#####", kMin64, "*****"},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE("mask \"" + c.mask + "\" value " + std::to_string(c.value));
    std::string result = FormatNumber(c.mask, c.value);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(result.size(), c.mask.size());
  }
}

TEST(FormatNumberTest, IntegerFormIsExactOverSixtyFourBits) {
  const std::string mask = "###,###,###,###,###,###,###";  // 21 digits
  const std::vector<IntegerCase> cases = {
      {mask, kMax64, "  9,223,372,036,854,775,807"},
      {mask, kMin64, " -9,223,372,036,854,775,808"},
      // 2^53 + 1 has no exact double.
      {mask, 9007199254740993, "      9,007,199,254,740,993"},
      {"###################", kMax64, "9223372036854775807"},
      {"###################", kMin64, "*******************"},
      {"####################", kMin64, "-9223372036854775808"},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE("mask \"" + c.mask + "\" value " + std::to_string(c.value));
    EXPECT_EQ(FormatNumber(c.mask, c.value), c.expected);
  }
}

TEST(FormatNumberTest, IntegerFormPictureRules) {
  const std::vector<IntegerCase> cases = {
      // No picture character: the mask comes back as it is.
      {"", 5, ""},
      {"abc", 5, "abc"},
      {"files: none", 1234, "files: none"},
      // Characters around the field are copied.
      {"Total: ### files", 42, "Total:  42 files"},
      {"[#####]", 12345, "[12345]"},
      {"[#####]", 123456, "[*****]"},
      {"(###) ###", 7, "(  7) ###"},  // only the first field is filled
      // Zero fill: zeros lead, separators stay between zeros, no sign.
      {"@@@@@", 42, "00042"},
      {"@@@,@@@", 5, "000,005"},
      {"@@@", -5, "005"},
      {"#@#", 5, "005"},
      // Asterisk fill: separators in the leading part take the fill too.
      {"*****", 42, "***42"},
      {"***,***", 5, "******5"},
      {"***,***", 1234, "**1,234"},
      {"***", -5, "**5"},
      {"@@*", 5, "**5"},  // the last fill character wins
      // Floating currency sign.
      {"$$$$", 123, "$123"},
      {"$$$$", 5, "  $5"},
      {"$$$$", 1234, "****"},
      {"$$$$", 12345, "****"},
      {"$$$$", -12, "-$12"},
      {"$$$$", -123, "****"},
      {"$$$,$$$", 1234, " $1,234"},
      {"$$$,$$$", -1234, "-$1,234"},
      {"$$$,$$$", 12, "    $12"},
      {"$***", 5, "**$5"},
      {"$@@@", 5, "0005"},  // zero fill places no currency sign
      // Sign positions of the mask's own.
      {"+###", 5, "+  5"},
      {"+###", 0, "+  0"},
      {"+###", -5, "-  5"},
      {"###-", 5, "  5 "},
      {"###-", -5, "  5-"},
      {"-###", -999, "-999"},
      {"###+", 1000, "***+"},
      {"###-", -1000, "***-"},
      {"@@@-", -5, "005-"},
      // A "." in the mask is a group separator as well.
      {"###.###", 1234, "  1.234"},
      // A field that does not reach the end of the mask keeps its decimal
      // point: the added "." is not part of it.
      {"#.## kB", 5, "5.00 kB"},
      // No digit position: nothing fits.
      {"+", 5, "+"},
      {"-", -5, "-"},
      {",", 5, ","},
  };
  for (const IntegerCase& c : cases) {
    SCOPED_TRACE("mask \"" + c.mask + "\" value " + std::to_string(c.value));
    std::string result = FormatNumber(c.mask, c.value);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(result.size(), c.mask.size());
  }
}

TEST(FormatNumberTest, IntOverloadMatchesTheSixtyFourBitForm) {
  EXPECT_EQ(FormatNumber("###,###,###", 1234), Blanks(6) + "1,234");
  EXPECT_EQ(FormatNumber("###,###,###", -2147483647 - 1), "***,***,***");
}

TEST(FormatNumberTest, RealForm) {
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInfinity = std::numeric_limits<double>::infinity();
  const std::vector<RealCase> cases = {
      // The elapsed-time picture.
      {"##.##", 3.14159, " 3.14"},
      {"##.##", 0.005, " 0.01"},
      {"##.##", 9.999, "10.00"},
      {"##.##", 99.995, "**.**"},
      {"##.##", 99.994, "99.99"},
      {"##.##", 100.0, "**.**"},
      {"##.##", 1e300, "**.**"},
      {"##.##", -1.5, "-1.50"},
      {"##.##", -9.999, "**.**"},  // -10.00 needs a leading blank
      {"##.##", 0.0, " 0.00"},
      {"##.##", 0.004, " 0.00"},
      {"##.##", 1.005, " 1.01"},  // half up on the decimal value shown
      {"##.##", 2.675, " 2.68"},
      // A value that rounds to zero shows no minus sign.
      {"##.##", -0.001, " 0.00"},
      {"##.##", -0.0, " 0.00"},
      {"###", -0.4, "  0"},
      // Values that cannot be written at all.
      {"##.##", kNaN, "**.**"},
      {"##.##", kInfinity, "**.**"},
      {"+##.##", -kInfinity, "-**.**"},
      // No decimals: rounded half up to a whole number.
      {"###", 2.5, "  3"},
      {"###", 2.4, "  2"},
      {"###", 999.5, "***"},
      // Group separators left of the decimal point.
      {"#,###.##", 1234.5, "1,234.50"},
      {"#,###.##", 12.345, "   12.35"},
      {"#,###.##", -12.5, "  -12.50"},
      {"#,###.##", -123.5, " -123.50"},
      {"#,###.##", -1234.5, "*,***.**"},
      {"@,@@@.@@", 12.5, "0,012.50"},
      {"*,***.**", 12.5, "***12.50"},
      {"$,$$$.$$", 12.5, "  $12.50"},
      // The last separator is the decimal point, whichever it is.
      {"###,##", 1.5, "  1,50"},
      {"###.", 7.0, "  7."},
      // A fraction keeps its leading zero, which needs a digit position.
      {".##", 0.5, ".**"},
      {"#.##", 0.5, "0.50"},
      // Sign positions and text around the field.
      {"Time: ##.## s", 1.25, "Time:  1.25 s"},
      {"##.##-", -1.25, " 1.25-"},
      {"+##.##", 1.25, "+ 1.25"},
      {"no picture", 1.0, "no picture"},
      {"", 1.0, ""},
  };
  for (const RealCase& c : cases) {
    SCOPED_TRACE("mask \"" + c.mask + "\" value " + std::to_string(c.value));
    std::string result = FormatNumber(c.mask, c.value);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(result.size(), c.mask.size());
  }
}

}  // namespace
}  // namespace taly
