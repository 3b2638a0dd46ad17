// The four changes that maintenance and counting make to one file line. Pure
// functions; no line is ever cut (a result may be longer than 255 bytes).
#ifndef TALY_FILELIST_LINE_TRANSFORMS_H_
#define TALY_FILELIST_LINE_TRANSFORMS_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "filelist/list_line.h"

namespace taly {

// Deletes positions open_pos..close_pos (1-based, inclusive), as
// FindCounterField found them; the blanks around the field stay. Positions
// that lie outside the line (open_pos 0, close_pos < open_pos, open_pos past
// the end) change nothing; a close_pos past the end deletes to the end.
std::string RemoveCounter(std::string_view line, size_t open_pos,
                          size_t close_pos);

// Inserts a fresh counter field after the file name, or after the flag word
// (/B, /T, /BT, /TB in any case). A non-file line comes back unchanged, and
// so does a line whose file name is so long that FindCounterField finds no
// field after it and that holds, in exactly that place, the field an earlier
// AddCounter put there (whatever its count): maintenance adds it only once.
// Looks for no other existing field.
std::string AddCounter(std::string_view line, BracketPair pair,
                       bool leading_zeros);

// Shrinks runs of blanks outside the pair's brackets; a line that then begins
// with the open character becomes empty. Linear in the line's length.
std::string StripExtraSpaces(std::string_view line, BracketPair pair);

// Turns the first short bracketed group of the first style, in the order
// () [] {} <>, whose close character stands one to five places after its open
// character, into the pair in force.
std::string ChangeBrackets(std::string_view line, BracketPair pair);

// The same changes made to the line where it stands, without a copy of it:
// the maintenance pass and the counting run these on every line they read.
void RemoveCounterInPlace(std::string* line, size_t open_pos, size_t close_pos);
void AddCounterInPlace(std::string* line, BracketPair pair, bool leading_zeros);
void StripExtraSpacesInPlace(std::string* line, BracketPair pair);
// AddCounter's result put in *out (its content replaced), whose room is
// reused from line to line.
void AddCounterTo(std::string_view line, BracketPair pair, bool leading_zeros,
                  std::string* out);
void ChangeBracketsInPlace(std::string* line, BracketPair pair);

// StripExtraSpaces written into dst, which has room for the whole line and
// kStripToSlack bytes more and does not overlap it: the length of the
// result. The bytes of dst past the result may have been written.
inline constexpr size_t kStripToSlack = 16;
size_t StripExtraSpacesTo(std::string_view line, BracketPair pair, char* dst);
// StripExtraSpacesTo() of a line read with ReadShortLine(), from its masks,
// into dst, which has room for kShortLineRoom bytes.
inline constexpr size_t kShortLineRoom = 2 * kShortLineMax;
size_t StripShortLineTo(const ShortLine& line, BracketPair pair, char* dst);
// AddCounterTo() of a line read with ReadShortLine(), into *out with its
// masks; false (and *out undefined) when the line is left to AddCounterTo():
// one with an open character, or one that would grow past kShortLineMax.
bool AddCounterToShortLine(const ShortLine& line, BracketPair pair,
                           bool leading_zeros, ShortLine* out);
// ChangeBracketsInPlace for the size bytes at text.
void ChangeBracketsIn(char* text, size_t size, BracketPair pair);

}  // namespace taly

#endif  // TALY_FILELIST_LINE_TRANSFORMS_H_
