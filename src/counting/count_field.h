// The counter field of a list line as the raise of a count reads and writes
// it: four characters after the open bracket. Inline, for the pass over a
// list's lines raises one count per download.
#ifndef TALY_COUNTING_COUNT_FIELD_H_
#define TALY_COUNTING_COUNT_FIELD_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace taly {

// The largest count the four characters of a counter field hold; a counter
// that shows it stays there.
inline constexpr uint32_t kLargestCount = 9999;

// The place of the first `open` in the line (npos: none). The field of a
// list line lies within its first sixteen characters as a rule: they are
// looked at in one step.
inline size_t FindOpenBracket(const std::string& line, char open) {
#if defined(__SSE2__)
  if (line.size() >= 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(line.data()));
    const uint32_t mask = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(open))));
    if (mask != 0) return static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  return line.find(open);
}

// The usual count field: four characters, blanks and then at least one
// digit to its end ("   7", "0042"), read as TextToWord reads it, without
// its general rules. False for any other field.
inline bool PlainCount(std::string_view count, uint16_t* value) {
  if (count.size() != 4) return false;
  size_t i = 0;
  while (i < 4 && count[i] == ' ') ++i;
  if (i == 4) return false;
  uint16_t number = 0;
  for (; i < 4; ++i) {
    const char c = count[i];
    if (c < '0' || c > '9') return false;
    number = static_cast<uint16_t>(number * 10 + (c - '0'));
  }
  *value = number;
  return true;
}

// The two characters of each number below 100, one pair after another: with
// a leading zero (kDigitPairs) or a blank in its place (kBlankedPairs).
constexpr std::array<char, 200> DigitPairs(char lead) {
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs[2 * i] = i < 10 ? lead : static_cast<char>('0' + i / 10);
    pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}
inline constexpr std::array<char, 200> kDigitPairs = DigitPairs('0');
inline constexpr std::array<char, 200> kBlankedPairs = DigitPairs(' ');

// Writes a count of 1 to 9999 as its field shows it: four characters, the
// digits on the right and zeros or blanks in front of them.
inline void PutCount(uint32_t count, bool leading_zeros, char* out) {
  const uint32_t high = count / 100;
  const uint32_t low = count % 100;
  if (leading_zeros) {
    std::memcpy(out, &kDigitPairs[2 * high], 2);
    std::memcpy(out + 2, &kDigitPairs[2 * low], 2);
  } else if (high == 0) {
    std::memcpy(out, "  ", 2);
    std::memcpy(out + 2, &kBlankedPairs[2 * low], 2);
  } else {
    std::memcpy(out, &kBlankedPairs[2 * high], 2);
    std::memcpy(out + 2, &kDigitPairs[2 * low], 2);
  }
}

// Writes new_count over the four characters of the count field at `field`,
// from the first of them that changes; returns how many stay as they were.
inline size_t WriteOverCount(char* field, const char* new_count) {
  size_t same = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The first character that differs is the lowest byte that does.
    uint32_t was;
    uint32_t now;
    std::memcpy(&was, field, 4);
    std::memcpy(&now, new_count, 4);
    if (was == now) return 4;
    same = static_cast<size_t>(std::countr_zero(was ^ now)) / 8;
  } else {
    while (same < 4 && field[same] == new_count[same]) ++same;
    if (same == 4) return 4;
  }
  std::memcpy(field, new_count, 4);
  return same;
}

}  // namespace taly

#endif  // TALY_COUNTING_COUNT_FIELD_H_
