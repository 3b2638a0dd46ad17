#include "util/number_format.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>

namespace taly {

namespace {

bool IsPictureCharacter(char c) {
  return kNumberPictureCharacters.find(c) != std::string_view::npos;
}

bool IsDigitPosition(char c) {
  return c == '#' || c == '@' || c == '*' || c == '$';
}

bool IsSeparator(char c) { return c == ',' || c == '.'; }

bool IsSignPosition(char c) { return c == '+' || c == '-'; }

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

// What the scan of a picture's field found.
struct Field {
  size_t begin = 0;  // index of the first picture character
  size_t end = 0;    // index one past the last one
  char fill = ' ';
  bool currency = false;
  bool has_sign_position = false;
  size_t decimal_point = std::string_view::npos;  // index of the last separator
  int digit_positions = 0;
  int decimals = 0;
};

// Finds the field (the first unbroken run of picture characters) and reads
// its fill kind, currency sign, sign positions and decimals. False when the
// mask has no picture character at all.
bool ScanField(std::string_view mask, Field* field) {
  size_t begin = 0;
  while (begin < mask.size() && !IsPictureCharacter(mask[begin])) ++begin;
  if (begin == mask.size()) return false;
  size_t end = begin;
  while (end < mask.size() && IsPictureCharacter(mask[end])) ++end;

  Field f;
  f.begin = begin;
  f.end = end;
  for (size_t i = begin; i < end; ++i) {
    char c = mask[i];
    if (c == '*') f.fill = '*';
    if (c == '@') f.fill = '0';
    if (c == '$') f.currency = true;
    if (IsSignPosition(c)) f.has_sign_position = true;
    if (IsSeparator(c)) f.decimal_point = i;
    if (IsDigitPosition(c)) ++f.digit_positions;
  }
  // With zero fill the leading positions are all zeros: no room for a sign.
  if (f.fill == '0') f.currency = false;
  if (f.decimal_point != std::string_view::npos) {
    for (size_t i = f.decimal_point + 1; i < end; ++i) {
      if (IsDigitPosition(mask[i])) ++f.decimals;
    }
  }
  *field = f;
  return true;
}

// The value to show: its magnitude as decimal text (no sign, no padding) and
// its sign. An empty text stands for a value that cannot be written at all
// (not a number, infinite).
struct Magnitude {
  std::string text;
  bool negative = false;
};

// Fills the field of the mask with the magnitude, whose text has exactly
// field.decimals decimals (and a "." before them when there are any).
std::string FillPicture(std::string_view mask, const Field& field,
                        const Magnitude& magnitude) {
  std::string result(mask);
  const bool negative = magnitude.negative;
  const bool floating_minus =
      negative && !field.has_sign_position && field.fill == ' ';
  const size_t width =
      static_cast<size_t>(field.digit_positions) + (field.decimals > 0 ? 1 : 0);
  const size_t room = (field.currency ? 1 : 0) + (floating_minus ? 1 : 0);

  bool fits = !magnitude.text.empty() && magnitude.text.size() <= width;
  std::string digits;
  if (fits) {
    size_t leading = width - magnitude.text.size();
    if (leading < room) {
      fits = false;
    } else {
      digits.assign(leading, field.fill);
      digits += magnitude.text;
      size_t next = leading;  // the leading positions are [0, leading)
      if (field.currency) digits[--next] = '$';
      if (floating_minus) digits[--next] = '-';
    }
  }

  auto sign_character = [&](char position) {
    if (position == '+') return negative ? '-' : '+';
    return negative ? '-' : ' ';
  };

  if (!fits) {
    for (size_t i = field.begin; i < field.end; ++i) {
      char c = mask[i];
      if (IsDigitPosition(c)) result[i] = '*';
      if (IsSignPosition(c)) result[i] = sign_character(c);
    }
    return result;
  }

  // Right to left; the digit text is used from its end, its own decimal
  // point skipped (the mask's decimal point stands for it).
  size_t remaining = digits.size();
  auto next_from_digits = [&]() -> char {
    if (remaining > 0 && digits[remaining - 1] == '.') --remaining;
    return remaining > 0 ? digits[remaining - 1] : field.fill;
  };
  auto take = [&]() -> char {
    char c = next_from_digits();
    if (remaining > 0) --remaining;
    return c;
  };
  for (size_t i = field.end; i-- > field.begin;) {
    char c = mask[i];
    if (IsSignPosition(c)) {
      result[i] = sign_character(c);
    } else if (IsDigitPosition(c)) {
      result[i] = take();
    } else if (i != field.decimal_point) {
      // A group separator (every separator but the last one, which is the
      // decimal point and stays) shows only while digits of the number remain
      // to its left; otherwise it takes the place of one more leading
      // position.
      if (!IsDecimalDigit(next_from_digits())) result[i] = take();
    }
  }
  return result;
}

// Shortest decimal text that reads back as the value, in fixed notation.
std::string ShortestFixed(double magnitude) {
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), magnitude,
                                    std::chars_format::fixed);
  if (error != std::errc()) return std::string();
  return std::string(buffer, end);
}

// Rounds a non-negative decimal text half up to `decimals` decimals and
// writes it with exactly that many (no "." when there are none).
std::string RoundHalfUp(const std::string& text, int decimals) {
  size_t point = text.find('.');
  std::string whole = text.substr(0, point);
  std::string fraction =
      point == std::string::npos ? std::string() : text.substr(point + 1);
  bool round_up = fraction.size() > static_cast<size_t>(decimals) &&
                  fraction[decimals] >= '5';
  fraction.resize(decimals, '0');
  std::string digits = whole + fraction;
  if (round_up) {
    size_t i = digits.size();
    while (i > 0) {
      --i;
      if (digits[i] == '9') {
        digits[i] = '0';
      } else {
        ++digits[i];
        break;
      }
      if (i == 0) digits.insert(digits.begin(), '1');
    }
  }
  size_t whole_length = digits.size() - decimals;
  std::string result = digits.substr(0, whole_length);
  if (decimals > 0) {
    result.push_back('.');
    result.append(digits, whole_length);
  }
  return result;
}

bool IsAllZero(const std::string& text) {
  for (char c : text) {
    if (IsDecimalDigit(c) && c != '0') return false;
  }
  return true;
}

std::string MagnitudeText(uint64_t magnitude) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), magnitude);
  (void)error;
  return std::string(buffer, end);
}

}  // namespace

std::string FormatNumber(std::string_view mask, double value) {
  Field field;
  if (!ScanField(mask, &field)) return std::string(mask);

  Magnitude magnitude;
  magnitude.negative = std::signbit(value) && !std::isnan(value);
  if (std::isfinite(value)) {
    magnitude.text =
        RoundHalfUp(ShortestFixed(std::fabs(value)), field.decimals);
    // A value that rounds to zero shows no minus sign: "-0.00" would be a
    // negative zero on the screen.
    if (IsAllZero(magnitude.text)) magnitude.negative = false;
  }
  return FillPicture(mask, field, magnitude);
}

std::string FormatNumber(std::string_view mask, int64_t value) {
  if (mask.empty()) return std::string();
  // The integer form is the real form of the mask with a "." added at its
  // end, which turns every "," and "." of the mask into a group separator;
  // the added character is removed again.
  std::string extended(mask);
  extended += '.';
  Field field;
  if (!ScanField(extended, &field)) return std::string(mask);

  Magnitude magnitude;
  magnitude.negative = value < 0;
  uint64_t absolute = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value)
                                : static_cast<uint64_t>(value);
  magnitude.text = MagnitudeText(absolute);
  if (field.decimals > 0) {
    magnitude.text += '.';
    magnitude.text.append(static_cast<size_t>(field.decimals), '0');
  }
  std::string result = FillPicture(extended, field, magnitude);
  result.pop_back();
  return result;
}

}  // namespace taly
