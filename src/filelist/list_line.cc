#include "filelist/list_line.h"

#include <bit>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace taly {

namespace {

// A counter field is only looked for this far into a line: its close
// character must stand at position 25 or earlier.
constexpr size_t kLastCloseCharPos = 25;

// The width of the count text between the brackets.
constexpr size_t kCountTextWidth = 4;

// 1-based position of the first c in line, 0 when there is none.
size_t FirstPos(std::string_view line, char c) {
  const size_t index = line.find(c);
  return index == std::string_view::npos ? 0 : index + 1;
}

#if defined(__SSE2__)
// Sixteen copies of c, made in registers.
inline __m128i Splat(char c) {
  const uint32_t four = 0x01010101u * static_cast<unsigned char>(c);
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(four)), 0);
}

// Where the bytes of `wanted` stand among `bytes`: bit k for lane k.
inline uint32_t Lanes(__m128i bytes, __m128i wanted) {
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, wanted)));
}

// The 1-based positions of the first open and close characters of a head
// of 16 to 32 bytes (0 for none), from two loads that may overlap: every
// line is looked at in the same few steps, without a call.
void FirstPositions(std::string_view head, BracketPair pair, size_t* o,
                    size_t* c) {
  const size_t n = head.size();
  const __m128i front =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(head.data()));
  const __m128i back =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(head.data() + n - 16));
  const unsigned shift = static_cast<unsigned>(n - 16);
  const __m128i open = Splat(pair.open);
  const __m128i close = Splat(pair.close);
  const uint32_t opens = Lanes(front, open) | (Lanes(back, open) << shift);
  const uint32_t closes = Lanes(front, close) | (Lanes(back, close) << shift);
  *o = opens == 0 ? 0 : static_cast<size_t>(std::countr_zero(opens)) + 1;
  *c = closes == 0 ? 0 : static_cast<size_t>(std::countr_zero(closes)) + 1;
}
#endif

}  // namespace

bool FindCounterField(std::string_view line, BracketPair pair, size_t* open_pos,
                      size_t* close_pos) {
  // Both characters must stand within the first kLastCloseCharPos places,
  // so the rest of a long line is never looked at.
  line = line.substr(0, kLastCloseCharPos);
  size_t o = 0;
  size_t c = 0;
#if defined(__SSE2__)
  if (line.size() >= 16) {
    FirstPositions(line, pair, &o, &c);
  } else {
    o = FirstPos(line, pair.open);
    c = FirstPos(line, pair.close);
  }
#else
  o = FirstPos(line, pair.open);
  c = FirstPos(line, pair.close);
#endif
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
