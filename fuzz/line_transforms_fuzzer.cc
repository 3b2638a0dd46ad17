// Fuzzes the file list line rules and the four line transforms with
// arbitrary lines and bracket pairs, checking what each rule promises.
//
// Input: byte 0 chooses the pair (bits 0-1: the style "()", "[]", "{}" or
// "<>"; bit 2: leading zeros; bit 3: the pair is bytes 1 and 2 instead),
// bytes 1 and 2 are also the positions given to a RemoveCounter that did not
// come from FindCounterField, byte 3 is unused; the rest is the line.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "filelist/line_transforms.h"
#include "filelist/list_line.h"
#include "fuzz_check.h"
#include "util/text_case.h"
#include "util/words.h"

namespace taly {
namespace {

constexpr size_t kHeaderSize = 4;

constexpr std::array<BracketPair, 4> kStyles = {
    BracketPair{'(', ')'}, BracketPair{'[', ']'}, BracketPair{'{', '}'},
    BracketPair{'<', '>'}};

constexpr std::array<std::string_view, 4> kFlagWords = {"/B", "/T", "/BT",
                                                        "/TB"};

bool IsFlagWord(std::string_view word) {
  const std::string upper = UpperText(word);
  for (std::string_view flag : kFlagWords) {
    if (upper == flag) return true;
  }
  return false;
}

// The blank-removal scan exactly as the line rules state it, one deletion at
// a time on the line as it stands (quadratic; a reference for the linear
// implementation).
std::string ReferenceStripExtraSpaces(std::string_view line, BracketPair pair) {
  std::string s(line);
  bool inside = false;
  // i is 0-based here: "i < Length - 2" with 1-based i reads i + 3 < Length.
  for (size_t i = 0; i + 3 < s.size(); ++i) {
    if (s[i] == pair.open) inside = true;
    if (s[i] == pair.close && inside) inside = false;
    while (!inside && i + 3 < s.size() && s[i] == ' ' && s[i + 1] == ' ') {
      s.erase(i, 1);
    }
  }
  if (!s.empty() && s.front() == pair.open) s.clear();
  return s;
}

// True when `shorter` is `longer` with `count` bytes taken out at one place.
bool IsOneDeletion(std::string_view longer, std::string_view shorter,
                   size_t count) {
  if (longer.size() != shorter.size() + count) return false;
  size_t same = 0;
  while (same < shorter.size() && longer[same] == shorter[same]) ++same;
  return longer.substr(same + count) == shorter.substr(same);
}

void CheckFindCounterField(std::string_view line, BracketPair pair) {
  size_t open_pos = 0;
  size_t close_pos = 0;
  const bool found = FindCounterField(line, pair, &open_pos, &close_pos);
  const size_t first_open = line.find(pair.open);
  const size_t first_close = line.find(pair.close);
  const bool expected = first_open != std::string_view::npos &&
                        first_close != std::string_view::npos &&
                        first_close == first_open + 5 && first_close + 1 <= 25;
  FUZZ_CHECK(found == expected, line);
  if (!found) return;
  FUZZ_CHECK(open_pos >= 1 && close_pos == open_pos + 5 && close_pos <= 25,
             line);
  FUZZ_CHECK(line[open_pos - 1] == pair.open, line);
  FUZZ_CHECK(line[close_pos - 1] == pair.close, line);

  // Removing the field takes out exactly its six bytes and nothing else.
  const std::string removed = RemoveCounter(line, open_pos, close_pos);
  FUZZ_CHECK(removed.size() + 6 == line.size(), line);
  FUZZ_CHECK(removed == std::string(line.substr(0, open_pos - 1)) +
                            std::string(line.substr(close_pos)),
             line);
}

void CheckRemoveCounterAnyPositions(std::string_view line, size_t open_pos,
                                    size_t close_pos) {
  const std::string result = RemoveCounter(line, open_pos, close_pos);
  if (open_pos == 0 || close_pos < open_pos || open_pos > line.size()) {
    FUZZ_CHECK(result == line, line);
    return;
  }
  const size_t end = close_pos < line.size() ? close_pos : line.size();
  FUZZ_CHECK(IsOneDeletion(line, result, end - open_pos + 1), line);
  FUZZ_CHECK(result.substr(0, open_pos - 1) == line.substr(0, open_pos - 1),
             line);
}

void CheckAddCounter(std::string_view line, BracketPair pair,
                     bool leading_zeros) {
  const std::string result = AddCounter(line, pair, leading_zeros);
  if (!IsFileLine(line)) {
    FUZZ_CHECK(result == line, line);
    return;
  }
  if (result == line) {
    // Left as it is only when the line already holds the field that adding
    // one puts there, a count in it, beyond where the detection rule looks.
    size_t open_pos = 0;
    size_t close_pos = 0;
    FUZZ_CHECK(!FindCounterField(line, pair, &open_pos, &close_pos), line);
    const size_t open = line.find(pair.open);
    FUZZ_CHECK(open != std::string_view::npos && open + 5 < line.size() &&
                   line[open + 5] == pair.close,
               line);
    for (size_t k = open + 1; k <= open + 4; ++k) {
      FUZZ_CHECK(line[k] == ' ' || (line[k] >= '0' && line[k] <= '9'), line);
    }
    return;
  }
  std::string field;
  field += pair.open;
  field += FreshCountText(leading_zeros);
  field += pair.close;

  const size_t words = CountWords(line, kWordDelimiters);
  FUZZ_CHECK(words >= 1, line);  // a file line begins with a non-blank
  size_t field_index = 0;        // 0-based index of the new open character
  if (words == 1) {
    // Appended: blank, field, blank; trailing blanks stay in front.
    FUZZ_CHECK(result == std::string(line) + " " + field + " ", line);
    field_index = line.size() + 1;
  } else {
    const size_t second_pos = WordStart(2, line, kWordDelimiters);
    const std::string second = WordAt(2, line, kWordDelimiters);
    if (IsFlagWord(second)) {
      // Blank, field, blank after the character that follows the flag word
      // (appended when the flag word ends the line).
      FUZZ_CHECK(result.size() == line.size() + 8, line);
      size_t index = second_pos + second.size();
      if (index > line.size()) index = line.size();
      FUZZ_CHECK(result == std::string(line.substr(0, index)) + " " + field +
                               " " + std::string(line.substr(index)),
                 line);
      field_index = index + 1;
    } else {
      // Field and blank where the second word began.
      FUZZ_CHECK(result.size() == line.size() + 7, line);
      FUZZ_CHECK(result == std::string(line.substr(0, second_pos - 1)) + field +
                               " " + std::string(line.substr(second_pos - 1)),
                 line);
      field_index = second_pos - 1;
    }
  }
  // Nothing of the line is lost: the result is the line with one insertion.
  FUZZ_CHECK(IsOneDeletion(result, line, result.size() - line.size()), line);

  // A field added to a line free of the pair's characters is the field the
  // detection rule finds, when it stands early enough.
  const bool pair_free =
      pair.open != pair.close && pair.open != ' ' && pair.close != ' ' &&
      line.find(pair.open) == std::string_view::npos &&
      line.find(pair.close) == std::string_view::npos &&
      FreshCountText(leading_zeros).find(pair.open) == std::string::npos &&
      FreshCountText(leading_zeros).find(pair.close) == std::string::npos;
  if (pair_free) {
    size_t open_pos = 0;
    size_t close_pos = 0;
    const bool found = FindCounterField(result, pair, &open_pos, &close_pos);
    FUZZ_CHECK(found == (field_index + 6 <= 25), line);
    if (found) FUZZ_CHECK(open_pos == field_index + 1, line);
  }
}

void CheckStripExtraSpaces(std::string_view line, BracketPair pair) {
  const std::string result = StripExtraSpaces(line, pair);
  FUZZ_CHECK(result.size() <= line.size(), line);
  if (line.size() <= 3) {
    // Not scanned: unchanged, or empty when it begins with the open character.
    FUZZ_CHECK(result == line || (result.empty() && line.front() == pair.open),
               line);
  }
  if (!result.empty()) {
    FUZZ_CHECK(result.front() != pair.open, line);
    // Only blanks go: every other byte stays, in order.
    size_t j = 0;
    for (char c : line) {
      if (j < result.size() && result[j] == c) {
        ++j;
      } else {
        FUZZ_CHECK(c == ' ', line);
      }
    }
    FUZZ_CHECK(j == result.size(), line);
  }
  if (line.size() <= 512) {
    FUZZ_CHECK(result == ReferenceStripExtraSpaces(line, pair), line);
  }
}

void CheckChangeBrackets(std::string_view line, BracketPair pair) {
  const std::string result = ChangeBrackets(line, pair);
  FUZZ_CHECK(result.size() == line.size(), line);
  if (line.empty() || line.front() == ' ') {
    FUZZ_CHECK(result == line, line);
    return;
  }
  // At most one group changes: its open and close characters, both of one
  // style, become the pair's, the open one first, one to five places apart.
  size_t changed[2] = {0, 0};
  size_t count = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (result[i] == line[i]) continue;
    FUZZ_CHECK(count < 2, line);
    changed[count++] = i;
  }
  if (count == 0) return;
  // A style may already use one of the pair's characters, so one of the two
  // places may show no change.
  bool style_found = false;
  for (const BracketPair& style : kStyles) {
    const size_t o = line.find(style.open);
    const size_t c = line.find(style.close);
    if (o == std::string_view::npos || c == std::string_view::npos) continue;
    if (!(o < c && c <= o + 5)) continue;
    // The first qualifying style is the one changed.
    FUZZ_CHECK(result[o] == pair.open && result[c] == pair.close, line);
    for (size_t k = 0; k < count; ++k) {
      FUZZ_CHECK(changed[k] == o || changed[k] == c, line);
    }
    style_found = true;
    break;
  }
  FUZZ_CHECK(style_found, line);
}

}  // namespace
}  // namespace taly

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace taly;
  if (size < kHeaderSize) return 0;
  const uint8_t choice = data[0];
  BracketPair pair = kStyles[choice & 3];
  const bool leading_zeros = (choice & 4) != 0;
  if ((choice & 8) != 0) {
    pair.open = static_cast<char>(data[1]);
    pair.close = static_cast<char>(data[2]);
  }
  const std::string_view line(reinterpret_cast<const char*>(data) + kHeaderSize,
                              size - kHeaderSize);

  FUZZ_CHECK(IsFileLine(line) == !(line.empty() || line.front() == ' ' ||
                                   line.front() == '-' || line.front() == 8),
             line);
  CheckFindCounterField(line, pair);
  CheckRemoveCounterAnyPositions(line, data[1], data[2]);
  CheckRemoveCounterAnyPositions(line, data[1], SIZE_MAX);
  CheckAddCounter(line, pair, leading_zeros);
  CheckStripExtraSpaces(line, pair);
  CheckChangeBrackets(line, pair);

  // The order of the rewrite: remove, add, strip, change brackets.
  std::string chained(line);
  size_t open_pos = 0;
  size_t close_pos = 0;
  if (FindCounterField(chained, pair, &open_pos, &close_pos)) {
    chained = RemoveCounter(chained, open_pos, close_pos);
  }
  chained = AddCounter(chained, pair, leading_zeros);
  CheckStripExtraSpaces(chained, pair);
  chained = StripExtraSpaces(chained, pair);
  CheckChangeBrackets(chained, pair);
  return 0;
}
