#include "filelist/list_line.h"

namespace taly {

namespace {

// A counter field is only looked for this far into a line: its close
// character must stand at position 25 or earlier.
constexpr size_t kLastCloseCharPos = 25;

// The width of the count text between the brackets.
constexpr size_t kCountTextWidth = 4;

constexpr char kBackspace = 8;

// 1-based position of the first c in line, 0 when there is none.
size_t FirstPos(std::string_view line, char c) {
  const size_t index = line.find(c);
  return index == std::string_view::npos ? 0 : index + 1;
}

}  // namespace

bool IsFileLine(std::string_view line) {
  if (line.empty()) return false;
  const char first = line.front();
  return first != ' ' && first != '-' && first != kBackspace;
}

bool FindCounterField(std::string_view line, BracketPair pair, size_t* open_pos,
                      size_t* close_pos) {
  // Both characters must stand within the first kLastCloseCharPos places,
  // so the rest of a long line is never looked at.
  line = line.substr(0, kLastCloseCharPos);
  const size_t o = FirstPos(line, pair.open);
  const size_t c = FirstPos(line, pair.close);
  if (o == 0 || c != o + kCountTextWidth + 1 || c > kLastCloseCharPos) {
    return false;
  }
  *open_pos = o;
  *close_pos = c;
  return true;
}

std::string FreshCountText(bool leading_zeros) {
  return leading_zeros ? "0000" : "   0";
}

}  // namespace taly
