// The lines of a file list and the counter field on a file line. The byte
// format is described in doc/formats.md.
#ifndef TALY_FILELIST_LIST_LINE_H_
#define TALY_FILELIST_LIST_LINE_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "util/bracket_pair.h"

namespace taly {

// False for an empty line and for a line that begins with a blank, a hyphen
// or a backspace (byte 8); true for every other line.
inline bool IsFileLine(std::string_view line) {
  if (line.empty()) return false;
  const char first = line.front();
  return first != ' ' && first != '-' && first != 8;  // 8: backspace
}

// The detection rule: with o the first open character and c the first close
// character of the pair (1-based), the line holds a counter field exactly when
// o != 0, c == o + 5 and c < 26. On true, *open_pos = o and *close_pos = c.
bool FindCounterField(std::string_view line, BracketPair pair, size_t* open_pos,
                      size_t* close_pos);

// A fresh counter's four characters: "0000" with leading zeros, else "   0".
std::string FreshCountText(bool leading_zeros);

}  // namespace taly

#endif  // TALY_FILELIST_LIST_LINE_H_
