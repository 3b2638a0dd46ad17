// The four changes that maintenance and counting make to one file line. Pure
// functions; no line is ever cut (a result may be longer than 255 bytes).
#ifndef TALY_FILELIST_LINE_TRANSFORMS_H_
#define TALY_FILELIST_LINE_TRANSFORMS_H_

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// True for the pairs whose two characters differ and are no blanks: those
// that StripPlainShortLineTo() takes.
inline bool PlainPair(BracketPair pair) {
  return pair.open != ' ' && pair.close != ' ' && pair.open != pair.close;
}
// StripShortLineTo() for a PlainPair(), made where it is called: the
// rewrite runs it on nearly every line.
inline size_t StripPlainShortLineTo(const ShortLine& line, char* dst);
// StripExtraSpacesTo() of a line read with ReadWideLine(), for a
// PlainPair(), into dst, which has room for kWideLineRoom bytes.
inline constexpr size_t kWideLineRoom = 2 * kWideLineMax;
inline size_t StripPlainWideLineTo(const WideLine& line, char* dst);
// AddCounterTo() of a line read with ReadShortLine(), into *out with its
// masks; false (and *out undefined) when the line is left to AddCounterTo():
// one with an open character, or one that would grow past kShortLineMax.
bool AddCounterToShortLine(const ShortLine& line, BracketPair pair,
                           bool leading_zeros, ShortLine* out);
// ChangeBracketsInPlace for the size bytes at text.
void ChangeBracketsIn(char* text, size_t size, BracketPair pair);

namespace line_transforms_internal {

// Copies 64 bytes.
inline void Copy64(char* to, const char* from) {
#if defined(__SSE2__)
  for (size_t k = 0; k < 64; k += 16) {
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(to + k),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
  }
#else
  std::memcpy(to, from, 64);
#endif
}

// The places of a window of 64 that lie inside the brackets, from where the
// open and close characters stand in it and whether the window began
// inside: those whose nearest bracket character at or before them is an
// open one, or, with none in the window, all of them when the window began
// inside. Each step hands the state on to the places up to twice as far
// from a bracket character, without a branch on where the brackets stand.
inline uint64_t InsideBrackets(uint64_t open, uint64_t close, bool inside) {
  if (!inside && open != 0 && (open & (open - 1)) == 0 &&
      (close & (close - 1)) == 0 && open < close) {
    // The usual line: one open character, and one close character after
    // it; inside is from the one up to the other.
    return close - open;
  }
  uint64_t in = open;
  uint64_t known = open | close;
  for (int step = 1; step < 64; step *= 2) {
    in |= (in << step) & ~known;
    known |= known << step;
  }
  if (inside) in |= ~known;
  return in;
}

}  // namespace line_transforms_internal

inline size_t StripPlainShortLineTo(const ShortLine& line, char* dst) {
  using line_transforms_internal::Copy64;
  // As the scan: the blanks before the last three places that a blank
  // follows and that lie outside the brackets go. The line keeps its first
  // character (a blank there goes only for the blank after it), so it is
  // emptied exactly when that is the open character.
  if ((line.open & 1) != 0) return 0;
  const size_t size = line.size;
  const uint64_t window = (uint64_t{1} << (size - 3)) - 1;
  uint64_t deleted = line.blank & (line.blank >> 1) & window;
  const char* const text = line.bytes;
  if (deleted == 0) {
    Copy64(dst, text);
    return size;
  }
  const uint64_t open = line.open & window;
  const uint64_t close = line.close & window;
  if ((open | close) != 0) {
    deleted &= ~line_transforms_internal::InsideBrackets(open, close, false);
  }
  // The kept stretches between the runs of deleted blanks, each moved as
  // 64 bytes: what lands past a stretch is overwritten by the next one or
  // lies past the result, and line.bytes has room to be read past its end.
  // Adding a run's lowest bit to the mask clears the run and sets the bit
  // just past it (never past bit 63: the window ends three places early).
  size_t kept = 0;
  size_t next = 0;
  while (deleted != 0) {
    const size_t at = static_cast<size_t>(std::countr_zero(deleted));
    const uint64_t past = deleted + (deleted & (~deleted + 1));
    Copy64(dst + kept, text + next);
    kept += at - next;
    next = static_cast<size_t>(std::countr_zero(past));
    deleted &= past;
  }
  Copy64(dst + kept, text + next);
  return kept + (size - next);
}

inline size_t StripPlainWideLineTo(const WideLine& line, char* dst) {
  using line_transforms_internal::Copy64;
  using line_transforms_internal::InsideBrackets;
  // As StripPlainShortLineTo(), over two words of masks.
  if ((line.open[0] & 1) != 0) return 0;
  const size_t size = line.size;
  const size_t limit = size - 3;  // 62 to 125
  const uint64_t window[2] = {
      limit >= 64 ? ~uint64_t{0} : (uint64_t{1} << limit) - 1,
      limit > 64 ? (uint64_t{1} << (limit - 64)) - 1 : 0};
  const uint64_t* const blank = line.blank;
  uint64_t deleted[2] = {
      blank[0] & ((blank[0] >> 1) | (blank[1] << 63)) & window[0],
      blank[1] & (blank[1] >> 1) & window[1]};
  const uint64_t open[2] = {line.open[0] & window[0], line.open[1] & window[1]};
  const uint64_t close[2] = {line.close[0] & window[0],
                             line.close[1] & window[1]};
  if ((deleted[0] | deleted[1]) != 0 &&
      (open[0] | open[1] | close[0] | close[1]) != 0) {
    const uint64_t in = InsideBrackets(open[0], close[0], false);
    deleted[0] &= ~in;
    const bool inside = (in >> 63) != 0;
    if ((open[1] | close[1]) != 0) {
      deleted[1] &= ~InsideBrackets(open[1], close[1], inside);
    } else if (inside) {
      deleted[1] = 0;
    }
  }
  // The kept stretches, each moved as 128 bytes, as in the short line; a
  // run across the words' border is taken as two.
  const char* const text = line.bytes;
  size_t kept = 0;
  size_t next = 0;
  for (size_t w = 0; w < 2; ++w) {
    uint64_t mask = deleted[w];
    while (mask != 0) {
      const size_t at = 64 * w + static_cast<size_t>(std::countr_zero(mask));
      const uint64_t past = mask + (mask & (~mask + 1));
      Copy64(dst + kept, text + next);
      Copy64(dst + kept + 64, text + next + 64);
      kept += at - next;
      next = 64 * w + static_cast<size_t>(std::countr_zero(past));
      mask &= past;
    }
  }
  Copy64(dst + kept, text + next);
  Copy64(dst + kept + 64, text + next + 64);
  return kept + (size - next);
}

}  // namespace taly

#endif  // TALY_FILELIST_LINE_TRANSFORMS_H_
