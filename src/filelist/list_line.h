// The lines of a file list and the counter field on a file line. The byte
// format is described in doc/formats.md.
#ifndef TALY_FILELIST_LIST_LINE_H_
#define TALY_FILELIST_LIST_LINE_H_

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// A line of kShortLineMin to kShortLineMax bytes looked at once: its bytes
// with room after them, and where its blanks and the pair's characters
// stand (bit k stands for byte k). The usual file line is such a line; the
// counter-field rule and the stripping of blanks both work from these masks,
// so that the line is scanned once.
inline constexpr size_t kShortLineMin = 16;
inline constexpr size_t kShortLineMax = 64;
struct ShortLine {
  // The line in bytes[0, size); what follows is undefined. The room past it
  // lets any part of the line be moved as 64 bytes at once, also after a
  // counter field was put in front of it.
  alignas(16) char bytes[2 * kShortLineMax + 16];
  size_t size;
  uint64_t blank;
  uint64_t open;
  uint64_t close;
};

#if defined(__SSE2__)
// Sixteen copies of c.
inline __m128i SplatByte(char c) {
  const uint32_t four = 0x01010101u * static_cast<unsigned char>(c);
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(four)), 0);
}

// A bit for each of the sixteen bytes of chars that equals its byte of c.
inline uint64_t EqualLanes(__m128i chars, __m128i c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chars, c)));
}
#endif

// Fills *out from `line`, which holds kShortLineMin to kShortLineMax bytes.
// Reads no byte outside the line.
inline void ReadShortLine(std::string_view line, BracketPair pair,
                          ShortLine* out) {
  const size_t size = line.size();
  out->size = size;
#if defined(__SSE2__)
  // Four pieces of sixteen at 0, 16, 32 and 48, each moved back so that it
  // ends in the line: a piece that overlaps another marks the same bits
  // again and stores the same bytes.
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i open = SplatByte(pair.open);
  const __m128i close = SplatByte(pair.close);
  uint64_t blanks = 0;
  uint64_t opens = 0;
  uint64_t closes = 0;
  for (size_t k = 0; k < kShortLineMax; k += 16) {
    const size_t at = std::min(k, size - 16);
    const __m128i chars =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out->bytes + at), chars);
    blanks |= EqualLanes(chars, blank) << at;
    opens |= EqualLanes(chars, open) << at;
    closes |= EqualLanes(chars, close) << at;
  }
  out->blank = blanks;
  out->open = opens;
  out->close = closes;
#else
  std::memcpy(out->bytes, line.data(), size);
  out->blank = out->open = out->close = 0;
  for (size_t k = 0; k < size; ++k) {
    const uint64_t bit = uint64_t{1} << k;
    if (line[k] == ' ') out->blank |= bit;
    if (line[k] == pair.open) out->open |= bit;
    if (line[k] == pair.close) out->close |= bit;
  }
#endif
}

// A line of more than kShortLineMax and up to kWideLineMax bytes looked at
// once, as a ShortLine is: word w of each mask stands for bytes 64 * w on.
// Lines a little longer than the usual one are common enough to be read so.
inline constexpr size_t kWideLineMax = 128;
struct WideLine {
  // The line in bytes[0, size); the room past it lets any part of it be
  // moved as 128 bytes at once.
  alignas(16) char bytes[2 * kWideLineMax + 16];
  size_t size;
  uint64_t blank[2];
  uint64_t open[2];
  uint64_t close[2];
};

// Fills *out from `line`, which holds more than kShortLineMax and up to
// kWideLineMax bytes. Reads no byte outside the line.
inline void ReadWideLine(std::string_view line, BracketPair pair,
                         WideLine* out) {
  const size_t size = line.size();
  out->size = size;
  for (int w = 0; w < 2; ++w) {
    out->blank[w] = out->open[w] = out->close[w] = 0;
  }
#if defined(__SSE2__)
  const __m128i blank = _mm_set1_epi8(' ');
  const __m128i open = SplatByte(pair.open);
  const __m128i close = SplatByte(pair.close);
  // The first 64 bytes in four pieces of sixteen.
  for (size_t at = 0; at < 64; at += 16) {
    const __m128i chars =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out->bytes + at), chars);
    out->blank[0] |= EqualLanes(chars, blank) << at;
    out->open[0] |= EqualLanes(chars, open) << at;
    out->close[0] |= EqualLanes(chars, close) << at;
  }
  // The rest in as many pieces as it takes, the last moved back so that it
  // ends in the line, its bits before byte 64 (seen already) dropped.
  for (size_t k = 64; k < size; k += 16) {
    const size_t at = std::min(k, size - 16);
    const __m128i chars =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data() + at));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out->bytes + at), chars);
    const auto moved = [&](uint64_t bits) {
      return at >= 64 ? bits << (at - 64) : bits >> (64 - at);
    };
    out->blank[1] |= moved(EqualLanes(chars, blank));
    out->open[1] |= moved(EqualLanes(chars, open));
    out->close[1] |= moved(EqualLanes(chars, close));
  }
#else
  std::memcpy(out->bytes, line.data(), size);
  for (size_t k = 0; k < size; ++k) {
    const uint64_t bit = uint64_t{1} << (k % 64);
    if (line[k] == ' ') out->blank[k / 64] |= bit;
    if (line[k] == pair.open) out->open[k / 64] |= bit;
    if (line[k] == pair.close) out->close[k / 64] |= bit;
  }
#endif
}

// FindCounterField() of a ShortLine, from its masks.
inline bool FindCounterFieldIn(const ShortLine& line, size_t* open_pos,
                               size_t* close_pos) {
  // Only the first 25 places count.
  constexpr uint64_t kHead = (uint64_t{1} << 25) - 1;
  const uint64_t opens = line.open & kHead;
  const uint64_t closes = line.close & kHead;
  if (opens == 0 || closes == 0) return false;
  const size_t o = static_cast<size_t>(std::countr_zero(opens)) + 1;
  const size_t c = static_cast<size_t>(std::countr_zero(closes)) + 1;
  if (c != o + 5) return false;
  *open_pos = o;
  *close_pos = c;
  return true;
}

// FindCounterField() of a ShortLine, from its masks, without the places.
inline bool HasCounterFieldIn(const ShortLine& line) {
  constexpr uint64_t kHead = (uint64_t{1} << 25) - 1;
  const uint64_t opens = line.open & kHead;
  const uint64_t closes = line.close & kHead;
  // The first close character stands five places after the first open
  // character (with no open character, no bit is set on either side).
  return opens != 0 && (closes & (~closes + 1)) == (opens & (~opens + 1)) << 5;
}

// The same for a WideLine.
inline bool HasCounterFieldIn(const WideLine& line) {
  constexpr uint64_t kHead = (uint64_t{1} << 25) - 1;
  const uint64_t opens = line.open[0] & kHead;
  const uint64_t closes = line.close[0] & kHead;
  return opens != 0 && (closes & (~closes + 1)) == (opens & (~opens + 1)) << 5;
}

// A fresh counter's four characters: "0000" with leading zeros, else "   0".
std::string FreshCountText(bool leading_zeros);

}  // namespace taly

#endif  // TALY_FILELIST_LIST_LINE_H_
