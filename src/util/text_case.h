// Character case for code page 437, padding and trimming.
#ifndef TALY_UTIL_TEXT_CASE_H_
#define TALY_UTIL_TEXT_CASE_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace taly {

// "a" to "z" become capitals; codes 128 to 165 follow the built-in code page
// 437 table (accented small letters without a capital become the plain
// capital); all other codes stay.
char UpperChar(char c);
std::string UpperText(std::string_view text);
// True when the host takes both for the same name: equal with the letters
// "A" to "Z" compared without case and every other byte as it is. The host
// looks names up this way (an exact entry first, then one that matches so),
// so two paths that compare equal here reach the same file. The board's own
// texts (download directories) are compared as UpperText folds them instead.
bool SameNameIgnoringCase(std::string_view a, std::string_view b);
// "A" to "Z" become small letters; codes 128 to 165 follow the built-in lower
// case table.
std::string LowerText(std::string_view text);
// (width - length) copies of pad in front of the text; a text at least as
// long as width is returned unchanged, never cut.
std::string PadLeftWith(std::string_view text, char pad, size_t width);
// The text without the characters of codes 0 to 32 at either end.
std::string TrimBlanks(std::string_view text);

}  // namespace taly

#endif  // TALY_UTIL_TEXT_CASE_H_
