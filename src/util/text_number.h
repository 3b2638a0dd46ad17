// Conversions between text and numbers.
#ifndef TALY_UTIL_TEXT_NUMBER_H_
#define TALY_UTIL_TEXT_NUMBER_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace taly {

// The three readers share one rule: trailing blanks dropped, leading blanks
// skipped, an optional sign, then decimal digits (magnitude at most
// 2147483647) or "$" and hexadecimal digits (at most 32 bits), reaching the end
// of the text. On success *value holds the number (the 16-bit forms keep its
// low 16 bits, unchecked) and the result is true. On failure the result is
// false and *value holds the 1-based position of the first character that
// cannot be used (one past the end when a digit is still required).
bool TextToInteger(std::string_view text, int16_t* value);
bool TextToWord(std::string_view text, uint16_t* value);
bool TextToLong(std::string_view text, int32_t* value);

// The value in decimal, "-" in front of a negative one, no padding.
std::string IntegerToText(int64_t value);

}  // namespace taly

#endif  // TALY_UTIL_TEXT_NUMBER_H_
