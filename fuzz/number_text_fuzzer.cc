// Fuzzes number pictures, the text-number conversions and the calendar
// helpers: arbitrary masks, values and texts.
//
// Input (read with FuzzedDataProvider): the numbers are taken from the end of
// the data, the text (also used as a picture mask and a date picture) is what
// remains at its front.
#include <fuzzer/FuzzedDataProvider.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "util/date_time.h"
#include "util/number_format.h"
#include "util/text_number.h"

namespace taly {
namespace {

bool IsPictureCharacter(char c) {
  return kNumberPictureCharacters.find(c) != std::string_view::npos;
}

// Digits of a value's magnitude.
size_t MagnitudeDigits(int64_t value) {
  uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value)
                                 : static_cast<uint64_t>(value);
  size_t digits = 1;
  while (magnitude >= 10) {
    magnitude /= 10;
    ++digits;
  }
  return digits;
}

std::string WithoutCharacters(std::string_view text, std::string_view drop) {
  std::string result;
  for (char c : text) {
    if (drop.find(c) == std::string_view::npos) result += c;
  }
  return result;
}

// Any mask: the result has the mask's length, the characters around the
// field are copied, and the field shows only digits, fill, signs and
// separators.
void CheckAnyMask(std::string_view mask, const std::string& result) {
  FUZZ_CHECK(result.size() == mask.size(), mask);
  size_t begin = 0;
  while (begin < mask.size() && !IsPictureCharacter(mask[begin])) ++begin;
  size_t end = begin;
  while (end < mask.size() && IsPictureCharacter(mask[end])) ++end;
  if (begin == mask.size()) {
    FUZZ_CHECK(result == mask, mask);
    return;
  }
  for (size_t i = 0; i < mask.size(); ++i) {
    if (i < begin || i >= end) {
      FUZZ_CHECK(result[i] == mask[i], mask);
    } else {
      FUZZ_CHECK(std::string_view("0123456789 *$-+,.").find(result[i]) !=
                     std::string_view::npos,
                 mask);
    }
  }
}

// "#...#" with a "," between groups of three, `digits` positions in all.
std::string GroupedMask(size_t digits) {
  std::string mask;
  for (size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) mask += ',';
    mask += '#';
  }
  return mask;
}

void CheckIntegerPictures(int64_t value, size_t digits) {
  const std::string expected = IntegerToText(value);
  const size_t length = MagnitudeDigits(value);
  const bool negative = value < 0;

  // Blank fill with group separators: fits when the digits and a floating
  // minus find room.
  const std::string grouped = GroupedMask(digits);
  const std::string shown = FormatNumber(grouped, value);
  CheckAnyMask(grouped, shown);
  const bool fits = length + (negative ? 1 : 0) <= digits;
  FUZZ_CHECK((shown.find('*') == std::string::npos) == fits, shown);
  if (fits) {
    FUZZ_CHECK(WithoutCharacters(shown, " ,") == expected, shown);
    // No separator stands left of the first digit or sign.
    const size_t first = shown.find_first_not_of(' ');
    FUZZ_CHECK(first != std::string::npos && shown[first] != ',', shown);
  } else {
    FUZZ_CHECK(WithoutCharacters(shown, "*,").empty(), shown);
  }

  // Zero fill: no sign at all without a sign position.
  const std::string zeros(digits, '@');
  const std::string zero_shown = FormatNumber(zeros, value);
  if (length <= digits) {
    std::string magnitude = negative ? expected.substr(1) : expected;
    FUZZ_CHECK(zero_shown == std::string(digits - length, '0') + magnitude,
               zero_shown);
  } else {
    FUZZ_CHECK(zero_shown == std::string(digits, '*'), zero_shown);
  }

  // A sign position of its own: the digits need no room for a minus.
  const std::string signed_mask = std::string(digits, '#') + "+";
  const std::string signed_shown = FormatNumber(signed_mask, value);
  FUZZ_CHECK(signed_shown.back() == (negative ? '-' : '+'), signed_shown);
  FUZZ_CHECK(
      (signed_shown.find('*') == std::string::npos) == (length <= digits),
      signed_shown);
}

void CheckRealPicture(double value, size_t whole, size_t decimals) {
  std::string mask(whole, '#');
  mask += '.';
  mask.append(decimals, '#');
  const std::string shown = FormatNumber(mask, value);
  CheckAnyMask(mask, shown);
  FUZZ_CHECK(shown[whole] == '.', shown);
  if (!std::isfinite(value)) {
    FUZZ_CHECK(WithoutCharacters(shown, "*.").empty(), shown);
    return;
  }
  // Without a digit position nothing fits, and nothing but the point shows.
  if (shown.find('*') != std::string::npos || whole + decimals == 0) {
    FUZZ_CHECK(WithoutCharacters(shown, "*.").empty(), shown);
    return;
  }
  // The shown number is the value rounded at the last shown decimal.
  const std::string text = WithoutCharacters(shown, " ");
  char* end = nullptr;
  const double shown_value = std::strtod(text.c_str(), &end);
  FUZZ_CHECK(end == text.c_str() + text.size(), shown);
  const double tolerance =
      0.5 * std::pow(10.0, -static_cast<double>(decimals)) +
      4 * std::fabs(value) * std::numeric_limits<double>::epsilon() + 1e-300;
  FUZZ_CHECK(std::fabs(shown_value - value) <= tolerance * (1 + 1e-9), shown);
  if (text.front() == '-') {
    FUZZ_CHECK(value < 0 && shown_value != 0, shown);
  }
}

// One reading of a text by the three converters.
struct Reading {
  bool ok;
  int32_t long_value;
  int16_t integer_value;
  uint16_t word_value;
};

Reading ReadAll(std::string_view text) {
  Reading r{};
  r.ok = TextToLong(text, &r.long_value);
  const bool integer_ok = TextToInteger(text, &r.integer_value);
  const bool word_ok = TextToWord(text, &r.word_value);
  FUZZ_CHECK(integer_ok == r.ok && word_ok == r.ok, text);
  // The 16-bit forms carry the low 16 bits of the value, or of the error
  // position.
  FUZZ_CHECK(static_cast<uint16_t>(r.integer_value) ==
                 static_cast<uint16_t>(r.long_value),
             text);
  FUZZ_CHECK(r.word_value == static_cast<uint16_t>(r.long_value), text);
  return r;
}

// The reading rule again, told differently: trim, sign, "$", then the digits
// as std::from_chars reads them.
bool ReferenceRead(std::string_view text, uint32_t* value) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  uint64_t limit = 2147483647;
  if (!text.empty() && text.front() == '$') {
    base = 16;
    limit = 0xFFFFFFFF;
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (char c : text) {
    const bool digit =
        (c >= '0' && c <= '9') ||
        (base == 16 && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
    if (!digit) return false;  // also rules out a second sign or blank
  }
  uint64_t magnitude = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
  if (error != std::errc() || end != text.data() + text.size()) return false;
  if (magnitude > limit) return false;
  const uint32_t m = static_cast<uint32_t>(magnitude);
  *value = negative ? uint32_t{0} - m : m;
  return true;
}

void CheckTextToNumber(std::string_view text) {
  const Reading r = ReadAll(text);
  std::string_view trimmed = text;
  while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
  if (!r.ok) {
    FUZZ_CHECK(r.long_value >= 1 &&
                   static_cast<size_t>(r.long_value) <= trimmed.size() + 1,
               text);
  }
  uint32_t reference = 0;
  const bool reference_ok = ReferenceRead(text, &reference);
  FUZZ_CHECK(reference_ok == r.ok, text);
  if (r.ok) {
    FUZZ_CHECK(static_cast<uint32_t>(r.long_value) == reference, text);
  }
  // A canonical decimal text reads back as itself.
  if (r.ok && !trimmed.empty() &&
      trimmed.find_first_not_of("-0123456789") == std::string_view::npos) {
    const std::string_view digits =
        trimmed.front() == '-' ? trimmed.substr(1) : trimmed;
    const bool canonical =
        !digits.empty() && digits.find('-') == std::string_view::npos &&
        (digits == "0" ? trimmed.front() != '-' : digits.front() != '0');
    if (canonical) FUZZ_CHECK(IntegerToText(r.long_value) == trimmed, text);
  }
}

void CheckRoundTrips(int32_t value, int64_t wide) {
  const std::string text = IntegerToText(value);
  const Reading r = ReadAll(text);
  if (value == std::numeric_limits<int32_t>::min()) {
    // Its magnitude is one more than the largest the reader takes: the last
    // digit is the one that makes it too large.
    FUZZ_CHECK(!r.ok && r.long_value == 11, text);
  } else {
    FUZZ_CHECK(r.ok && r.long_value == value, text);
    const Reading padded = ReadAll("  " + text + "   ");
    FUZZ_CHECK(padded.ok && padded.long_value == value, text);
  }
  char hex[16];
  std::snprintf(hex, sizeof(hex), "$%X", static_cast<uint32_t>(value));
  const Reading h = ReadAll(hex);
  FUZZ_CHECK(h.ok && h.long_value == value, hex);
  const Reading negated = ReadAll(std::string("-") + hex);
  FUZZ_CHECK(negated.ok && static_cast<uint32_t>(negated.long_value) ==
                               uint32_t{0} - static_cast<uint32_t>(value),
             hex);

  const std::string wide_text = IntegerToText(wide);
  int64_t back = 0;
  auto [end, error] = std::from_chars(
      wide_text.data(), wide_text.data() + wide_text.size(), back);
  FUZZ_CHECK(error == std::errc() &&
                 end == wide_text.data() + wide_text.size() && back == wide,
             wide_text);
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30,
                                    31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

void CheckDates(FuzzedDataProvider& input, std::string_view picture) {
  const DayNumber day_number =
      input.ConsumeIntegralInRange<DayNumber>(0, 876581);
  int year = 0;
  int month = 0;
  int day = 0;
  DateOfDayNumber(day_number, &year, &month, &day);
  FUZZ_CHECK(year >= 1600 && year <= 3999 && month >= 1 && month <= 12 &&
                 day >= 1 && day <= DaysInMonth(year, month),
             picture);
  FUZZ_CHECK(DayNumberOf(year, month, day) == day_number, picture);
  if (day_number > 0) {
    // Consecutive day numbers are consecutive dates.
    int y = 0;
    int m = 0;
    int d = 0;
    DateOfDayNumber(day_number - 1, &y, &m, &d);
    const bool next_day = (y == year && m == month && d + 1 == day) ||
                          (day == 1 && d == DaysInMonth(y, m) &&
                           ((y == year && m + 1 == month) ||
                            (y + 1 == year && m == 12 && month == 1)));
    FUZZ_CHECK(next_day, picture);
  }

  const int y = input.ConsumeIntegralInRange(1600, 3999);
  const int m = input.ConsumeIntegralInRange(1, 12);
  const int d = input.ConsumeIntegralInRange(1, DaysInMonth(y, m));
  DateOfDayNumber(DayNumberOf(y, m, d), &year, &month, &day);
  FUZZ_CHECK(year == y && month == m && day == d, picture);

  FUZZ_CHECK(FormatDate(picture, day_number).size() == picture.size(), picture);
  const int hour = input.ConsumeIntegral<int>();
  const int minute = input.ConsumeIntegral<int>();
  const int second = input.ConsumeIntegral<int>();
  FUZZ_CHECK(
      FormatTimeOfDay(picture, hour, minute, second).size() == picture.size(),
      picture);
  const int h = input.ConsumeIntegralInRange(0, 23);
  const int mi = input.ConsumeIntegralInRange(0, 59);
  const int s = input.ConsumeIntegralInRange(0, 59);
  const int hs = input.ConsumeIntegralInRange(0, 99);
  const int32_t ms = MillisecondsOfDay(h, mi, s, hs);
  FUZZ_CHECK(ms >= 0 && ms < 86400000 && ms % 10 == 0, picture);
}

}  // namespace
}  // namespace taly

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace taly;
  FuzzedDataProvider input(data, size);
  const int64_t wide = input.ConsumeIntegral<int64_t>();
  double real = 0;
  const uint64_t bits = input.ConsumeIntegral<uint64_t>();
  std::memcpy(&real, &bits, sizeof(real));
  const size_t digits = input.ConsumeIntegralInRange<size_t>(1, 25);
  const size_t whole = input.ConsumeIntegralInRange<size_t>(0, 24);
  const size_t decimals = input.ConsumeIntegralInRange<size_t>(0, 12);
  const int32_t narrow = input.ConsumeIntegral<int32_t>();
  const double small = input.ConsumeFloatingPointInRange<double>(-1e7, 1e7);

  FuzzedDataProvider dates(data, size);
  const std::string text = input.ConsumeRemainingBytesAsString();

  CheckAnyMask(text, FormatNumber(text, wide));
  CheckAnyMask(text, FormatNumber(text, real));
  CheckAnyMask(text, FormatNumber(text, narrow));
  CheckIntegerPictures(wide, digits);
  CheckIntegerPictures(narrow, digits);
  CheckRealPicture(real, whole, decimals);
  CheckRealPicture(small, whole, decimals);
  CheckTextToNumber(text);
  CheckRoundTrips(narrow, wide);
  CheckDates(dates, text);
  return 0;
}
