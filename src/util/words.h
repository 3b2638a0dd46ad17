// Words: maximal runs of characters that are not in a delimiter set.
#ifndef TALY_UTIL_WORDS_H_
#define TALY_UTIL_WORDS_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace taly {

// The delimiter set every caller uses: the blank alone (a tab is part of a
// word).
inline constexpr std::string_view kWordDelimiters = " ";

size_t CountWords(std::string_view text, std::string_view delimiters);
// 1-based position of the n-th word; 0 for n == 0 or fewer than n words.
size_t WordStart(size_t n, std::string_view text, std::string_view delimiters);
// The n-th word; empty when there is none.
std::string WordAt(size_t n, std::string_view text,
                   std::string_view delimiters);

}  // namespace taly

#endif  // TALY_UTIL_WORDS_H_
