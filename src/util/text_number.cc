#include "util/text_number.h"

#include <charconv>
#include <cstddef>

namespace taly {

namespace {

constexpr uint32_t kLargestMagnitude = 2147483647;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The reading rule the three converters share. On success *result holds the
// 32-bit value; on failure *error_position holds the 1-based position (in the
// text without its trailing blanks) of the first character that cannot be
// used.
bool ReadNumber(std::string_view text, uint32_t* result,
                size_t* error_position) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const bool hexadecimal = i < text.size() && text[i] == '$';
  if (hexadecimal) ++i;

  uint64_t value = 0;
  const size_t first_digit = i;
  for (; i < text.size(); ++i) {
    int digit = hexadecimal
                    ? HexDigitValue(text[i])
                    : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (digit < 0) break;
    value = value * (hexadecimal ? 16 : 10) + static_cast<uint64_t>(digit);
    const uint64_t limit =
        hexadecimal ? uint64_t{0xFFFFFFFF} : uint64_t{kLargestMagnitude};
    if (value > limit) {
      *error_position = i + 1;
      return false;
    }
  }
  // No digit at all, or something after the digits: the position of the
  // character that stopped the reading (one past the end when the text ended).
  if (i == first_digit || i < text.size()) {
    *error_position = i + 1;
    return false;
  }
  uint32_t magnitude = static_cast<uint32_t>(value);
  *result = negative ? uint32_t{0} - magnitude : magnitude;
  return true;
}

}  // namespace

bool TextToInteger(std::string_view text, int16_t* value) {
  uint32_t number = 0;
  size_t error_position = 0;
  if (!ReadNumber(text, &number, &error_position)) {
    *value = static_cast<int16_t>(error_position);
    return false;
  }
  *value = static_cast<int16_t>(static_cast<uint16_t>(number));
  return true;
}

bool TextToWord(std::string_view text, uint16_t* value) {
  uint32_t number = 0;
  size_t error_position = 0;
  if (!ReadNumber(text, &number, &error_position)) {
    *value = static_cast<uint16_t>(error_position);
    return false;
  }
  *value = static_cast<uint16_t>(number);
  return true;
}

bool TextToLong(std::string_view text, int32_t* value) {
  uint32_t number = 0;
  size_t error_position = 0;
  if (!ReadNumber(text, &number, &error_position)) {
    *value = static_cast<int32_t>(error_position);
    return false;
  }
  *value = static_cast<int32_t>(number);
  return true;
}

std::string IntegerToText(int64_t value) {
  char buffer[24];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof(buffer), value);
  (void)error;
  return std::string(buffer, end);
}

}  // namespace taly
