#include "filelist/line_transforms.h"

#include <algorithm>
#include <array>

#include "util/text_case.h"
#include "util/words.h"

namespace taly {

namespace {

// Second words that belong with the file name; compared in upper case.
constexpr std::array<std::string_view, 4> kFlagWords = {"/BT", "/B", "/T",
                                                        "/TB"};

// The bracket styles ChangeBrackets converts, in the order it tries them.
constexpr std::array<BracketPair, 4> kBracketStyles = {
    BracketPair{'(', ')'}, BracketPair{'[', ']'}, BracketPair{'{', '}'},
    BracketPair{'<', '>'}};

// A style's group qualifies when its close character stands one to five
// places after its open character.
constexpr size_t kMaxBracketDistance = 5;

bool IsFlagWord(std::string_view word) {
  const std::string upper = UpperText(word);
  for (std::string_view flag : kFlagWords) {
    if (upper == flag) return true;
  }
  return false;
}

}  // namespace

std::string RemoveCounter(std::string_view line, size_t open_pos,
                          size_t close_pos) {
  std::string result(line);
  // Positions that cannot come from FindCounterField change nothing.
  if (open_pos == 0 || close_pos < open_pos || open_pos > result.size()) {
    return result;
  }
  result.erase(open_pos - 1, close_pos - open_pos + 1);
  return result;
}

std::string AddCounter(std::string_view line, BracketPair pair,
                       bool leading_zeros) {
  std::string result(line);
  if (!IsFileLine(line)) return result;

  std::string field;
  field += pair.open;
  field += FreshCountText(leading_zeros);
  field += pair.close;

  if (CountWords(line, kWordDelimiters) <= 1) {
    result += ' ' + field + ' ';
    return result;
  }
  const size_t second_pos = WordStart(2, line, kWordDelimiters);
  const std::string second = WordAt(2, line, kWordDelimiters);
  if (IsFlagWord(second)) {
    // After the character that follows the flag word: 1-based position
    // second_pos + length + 1, which is 0-based index second_pos + length.
    const size_t index = std::min(second_pos + second.size(), result.size());
    result.insert(index, ' ' + field + ' ');
  } else {
    result.insert(second_pos - 1, field + ' ');
  }
  return result;
}

std::string StripExtraSpaces(std::string_view line, BracketPair pair) {
  // The scan deletes one blank at a time and never starts in the last two
  // places of the line as it stands at that moment. To stay linear on long
  // lines the kept characters are compacted in place: result[0, kept) is what
  // the scan has passed, and result[next, size) is what it has not reached.
  // The line as it currently stands is their concatenation, so the scan
  // position i satisfies "i < Length - 2" exactly when more than three
  // characters remain unreached.
  std::string result(line);
  char* const text = result.data();
  const size_t size = result.size();
  size_t kept = 0;
  size_t next = 0;
  bool inside = false;
  while (size - next > 3) {
    const char c = text[next];
    if (c == pair.open) inside = true;
    if (c == pair.close && inside) inside = false;
    if (!inside && c == ' ') {
      while (size - next > 3 && text[next] == ' ' && text[next + 1] == ' ') {
        ++next;  // deletes the blank at the scan position
      }
    }
    text[kept++] = text[next++];
  }
  while (next < size) text[kept++] = text[next++];
  result.resize(kept);

  if (!result.empty() && result.front() == pair.open) result.clear();
  return result;
}

std::string ChangeBrackets(std::string_view line, BracketPair pair) {
  std::string result(line);
  if (result.empty() || result.front() == ' ') return result;
  for (const BracketPair& style : kBracketStyles) {
    const size_t o = result.find(style.open);
    const size_t c = result.find(style.close);
    if (o == std::string::npos || c == std::string::npos) continue;
    if (o < c && c <= o + kMaxBracketDistance) {
      result[o] = pair.open;
      result[c] = pair.close;
      return result;
    }
  }
  return result;
}

}  // namespace taly
