#include "util/words.h"

namespace taly {

namespace {

bool IsDelimiter(char c, std::string_view delimiters) {
  // Nearly always a single blank: one comparison instead of a search.
  if (delimiters.size() == 1) return c == delimiters[0];
  return delimiters.find(c) != std::string_view::npos;
}

// Walks the words of the text: calls visit(start) with the 0-based index of
// each word's first character until visit returns false.
template <typename Visit>
void WalkWords(std::string_view text, std::string_view delimiters,
               Visit visit) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsDelimiter(text[i], delimiters)) ++i;
    if (i == text.size()) return;
    if (!visit(i)) return;
    while (i < text.size() && !IsDelimiter(text[i], delimiters)) ++i;
  }
}

}  // namespace

size_t CountWords(std::string_view text, std::string_view delimiters) {
  size_t count = 0;
  WalkWords(text, delimiters, [&count](size_t) {
    ++count;
    return true;
  });
  return count;
}

size_t WordStart(size_t n, std::string_view text, std::string_view delimiters) {
  if (n == 0) return 0;
  size_t count = 0;
  size_t position = 0;
  WalkWords(text, delimiters, [&](size_t start) {
    if (++count < n) return true;
    position = start + 1;
    return false;
  });
  return position;
}

std::string WordAt(size_t n, std::string_view text,
                   std::string_view delimiters) {
  size_t start = WordStart(n, text, delimiters);
  if (start == 0) return std::string();
  size_t end = start - 1;
  while (end < text.size() && !IsDelimiter(text[end], delimiters)) ++end;
  return std::string(text.substr(start - 1, end - (start - 1)));
}

}  // namespace taly
