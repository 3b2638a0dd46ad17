// Number pictures: a mask such as "###,###,###" or "##.##" filled with a
// value. See doc/formats.md for the picture rules.
#ifndef TALY_UTIL_NUMBER_FORMAT_H_
#define TALY_UTIL_NUMBER_FORMAT_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace taly {

// The eight characters that are special in a picture.
inline constexpr std::string_view kNumberPictureCharacters = "#@*$-+,.";

// Real form: the mask's field of picture characters is filled with the value,
// rounded half up at the last shown decimal. The result has exactly as many
// characters as the mask. A value that does not fit (or is not finite) shows
// "*" in every digit position. A negative value that rounds to zero shows no
// minus sign.
std::string FormatNumber(std::string_view mask, double value);

// Integer form: the real form of the mask with one "." added at its end, that
// last character removed from the result; so every "," and "." of a field
// that reaches the end of the mask is a group separator. Exact for any 64-bit
// value.
std::string FormatNumber(std::string_view mask, int64_t value);
inline std::string FormatNumber(std::string_view mask, int value) {
  return FormatNumber(mask, static_cast<int64_t>(value));
}

}  // namespace taly

#endif  // TALY_UTIL_NUMBER_FORMAT_H_
