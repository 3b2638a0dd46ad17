#include "filelist/line_transforms.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/text_case.h"
#include "util/words.h"

namespace taly {

namespace {

using line_transforms_internal::Copy64;
using line_transforms_internal::InsideBrackets;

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
  for (std::string_view flag : kFlagWords) {
    if (word.size() != flag.size()) continue;
    size_t i = 0;
    while (i < word.size() && UpperChar(word[i]) == flag[i]) ++i;
    if (i == word.size()) return true;
  }
  return false;
}

// A mask with the high bit set in each byte of `word` equal to c; exact
// (no carry crosses a byte).
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kLowBits = 0x7f7f7f7f7f7f7f7full;
inline uint64_t EqualBytes(uint64_t word, char c) {
  const uint64_t v = word ^ (kOnes * static_cast<unsigned char>(c));
  return ~(((v & kLowBits) + kLowBits) | v | kLowBits);
}

inline uint64_t Load8(const char* p) {
  uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

// The first position in [from, limit) where StripExtraSpaces has to look
// closer: the open or close character, or (outside the brackets) a blank
// followed by a blank; `limit` when there is none. Reads text[limit].
size_t NextStripEvent(const char* text, size_t from, size_t limit,
                      BracketPair pair, bool inside) {
  size_t i = from;
#if defined(__SSE2__)
  // Sixteen characters at a time where the processor has the instructions.
  const __m128i open = _mm_set1_epi8(pair.open);
  const __m128i close = _mm_set1_epi8(pair.close);
  const __m128i blank = _mm_set1_epi8(' ');
  // The events among the sixteen characters from p on, one bit each.
  auto events_at = [&](size_t p) {
    const __m128i chars =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
    __m128i events =
        _mm_or_si128(_mm_cmpeq_epi8(chars, open), _mm_cmpeq_epi8(chars, close));
    if (!inside) {
      const __m128i after =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p + 1));
      events =
          _mm_or_si128(events, _mm_and_si128(_mm_cmpeq_epi8(chars, blank),
                                             _mm_cmpeq_epi8(after, blank)));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(events));
  };
  for (; i + 16 <= limit; i += 16) {
    const unsigned mask = events_at(i);
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
  if (i < limit && limit >= 16) {
    // The last sixteen characters before the limit, those in front of i
    // masked off: no character-by-character tail.
    const size_t p = limit - 16;
    const unsigned mask = events_at(p) & ~((1u << (i - p)) - 1);
    return mask != 0 ? p + static_cast<size_t>(std::countr_zero(mask)) : limit;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= limit; i += 8) {
      const uint64_t word = Load8(text + i);
      uint64_t events =
          EqualBytes(word, pair.open) | EqualBytes(word, pair.close);
      if (!inside) {
        events |= EqualBytes(word, ' ') & EqualBytes(Load8(text + i + 1), ' ');
      }
      if (events != 0) return i + std::countr_zero(events) / 8;
    }
  }
  for (; i < limit; ++i) {
    const char c = text[i];
    if (c == pair.open || c == pair.close ||
        (!inside && c == ' ' && text[i + 1] == ' ')) {
      return i;
    }
  }
  return limit;
}

// Moves n characters from `from` down to `to`: to <= from, or the two
// do not overlap. Short runs, the usual ones, without a call.
inline void MoveDown(char* to, const char* from, size_t n) {
  if (to == from) return;
#if defined(__SSE2__)
  if (n > 16 && n <= 256) {
    // Sixteen at a time from the front: each piece is read before the
    // pieces written so far can reach it, as they lie lower. The last
    // sixteen, which an earlier piece may overwrite, are read first.
    const __m128i tail =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n - 16));
    for (size_t k = 0; k + 16 <= n; k += 16) {
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(to + k),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n - 16), tail);
    return;
  }
#endif
  if (n > 16) {
    std::memmove(to, from, n);
    return;
  }
  if (n >= 8) {
    // Two eight-byte pieces that may overlap, both read before either is
    // written.
    const uint64_t head = Load8(from);
    const uint64_t tail = Load8(from + n - 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + n - 8, &tail, 8);
    return;
  }
  if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + n - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + n - 4, &tail, 4);
    return;
  }
  for (size_t k = 0; k < n; ++k) to[k] = from[k];
}

}  // namespace

void RemoveCounterInPlace(std::string* line, size_t open_pos,
                          size_t close_pos) {
  // Positions that cannot come from FindCounterField change nothing.
  if (open_pos == 0 || close_pos < open_pos || open_pos > line->size()) {
    return;
  }
  line->erase(open_pos - 1, close_pos - open_pos + 1);
}

std::string RemoveCounter(std::string_view line, size_t open_pos,
                          size_t close_pos) {
  std::string result(line);
  RemoveCounterInPlace(&result, open_pos, close_pos);
  return result;
}

namespace {

// The 0-based index of the first character at or after `from` that is (or,
// with blank false, is not) a blank; the line's length when there is none.
size_t NextWhere(std::string_view line, size_t from, bool blank) {
  if (blank) return std::min(line.find(' ', from), line.size());
  while (from < line.size() && (line[from] == ' ') != blank) ++from;
  return from;
}

// Where InsertCounter puts the field in a file line, and which part of
// " (   0) " (the field with a blank on each side, in `padded`) goes there.
struct CounterInsertion {
  size_t index;
  std::string_view field;
};

// Bit k: text[k] is a blank, for k below min(text's length, 64).
uint64_t HeadBlanks(std::string_view text) {
  const size_t n = std::min<size_t>(text.size(), 64);
  uint64_t mask = 0;
  size_t k = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    const __m128i blank = _mm_set1_epi8(' ');
    auto lanes = [&](size_t at) {
      return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(
                             text.data() + at)),
                         blank))));
    };
    for (; k + 16 <= n; k += 16) mask |= lanes(k) << k;
    // The last piece read as the sixteen characters before n, its first
    // lanes (seen already) dropped.
    if (k < n) mask |= (lanes(n - 16) >> (k + 16 - n)) << k;
    return mask;
  }
#endif
  for (; k < n; ++k) {
    if (text[k] == ' ') mask |= uint64_t{1} << k;
  }
  return mask;
}

CounterInsertion FindCounterInsertion(std::string_view text, BracketPair pair,
                                      bool leading_zeros, char (&padded)[8],
                                      uint64_t blanks) {
  padded[0] = ' ';
  padded[1] = pair.open;
  std::memset(padded + 2, leading_zeros ? '0' : ' ', 3);
  padded[5] = '0';
  padded[6] = pair.close;
  padded[7] = ' ';
  const std::string_view with_blanks(padded, sizeof padded);
  const std::string_view with_blank_after = with_blanks.substr(1);

  // The words are runs of non-blanks (kWordDelimiters), found in the mask
  // of the line's first 64 characters (`blanks`, as HeadBlanks() makes it)
  // and, past them, one at a time.
  const size_t seen = std::min<size_t>(text.size(), 64);
  const uint64_t in_head =
      seen == 64 ? ~uint64_t{0} : (uint64_t{1} << seen) - 1;
  auto next_where = [&](size_t from, bool blank) {
    if (from < seen) {
      const uint64_t wanted =
          (blank ? blanks : ~blanks) & in_head & (~uint64_t{0} << from);
      if (wanted != 0) return static_cast<size_t>(std::countr_zero(wanted));
      from = seen;
    }
    return NextWhere(text, from, blank);
  };
  const size_t first_start = next_where(0, false);
  const size_t first_end = next_where(first_start, true);
  const size_t second_start = next_where(first_end, false);
  if (second_start == text.size()) {
    // One word or none.
    return {text.size(), with_blanks};
  }
  const size_t second_end = next_where(second_start, true);
  const std::string_view second =
      text.substr(second_start, second_end - second_start);
  if (IsFlagWord(second)) {
    // After the character that follows the flag word.
    return {std::min(second_end + 1, text.size()), with_blanks};
  }
  return {second_start, with_blank_after};
}

void InsertCounterInPlace(std::string* line, BracketPair pair,
                          bool leading_zeros) {
  if (!IsFileLine(*line)) return;
  char padded[8];
  const CounterInsertion at = FindCounterInsertion(*line, pair, leading_zeros,
                                                   padded, HeadBlanks(*line));
  line->insert(at.index, at.field);
}

std::string InsertCounter(std::string_view line, BracketPair pair,
                          bool leading_zeros) {
  std::string result(line);
  InsertCounterInPlace(&result, pair, leading_zeros);
  return result;
}

// True when the line's first open and close characters enclose a count (four
// digits or blanks) and stand exactly where InsertCounter puts a field, after
// a file name so long that such a field lies beyond where FindCounterField
// looks: without this a field would be added on every maintenance run.
bool HoldsInsertedCounter(std::string_view line, BracketPair pair,
                          bool leading_zeros) {
  // The cheap look first: most lines that get here have no such field.
  const size_t open = line.find(pair.open);
  if (open == std::string_view::npos || line.find(pair.close) != open + 5 ||
      line.substr(open + 1, 4).find_first_not_of(" 0123456789") !=
          std::string_view::npos) {
    return false;
  }
  // Only after a first word so long that no field after it is ever found;
  // a field too far right after a shorter name is the sysop's and stays
  // where it is, with a fresh one added as ever.
  const std::string first_word = WordAt(1, line, kWordDelimiters);
  const std::string nearest =
      first_word + ' ' + pair.open + "   0" + pair.close;
  size_t open_pos = 0;
  size_t close_pos = 0;
  if (FindCounterField(nearest, pair, &open_pos, &close_pos)) return false;

  // The line as InsertCounter would make it again, with whatever count the
  // field holds now.
  std::string fresh(line);
  fresh.replace(open + 1, 4, FreshCountText(leading_zeros));
  // The field went in with a blank after it, or with a blank on each side
  // (after a flag word, or at the end of a one-word line).
  if (line.substr(open + 5, 2) == std::string({pair.close, ' '})) {
    std::string before = fresh;
    before.erase(open, 7);
    if (InsertCounter(before, pair, leading_zeros) == fresh) return true;
  }
  if (open > 0 && line[open - 1] == ' ' &&
      line.substr(open + 5, 2) == std::string({pair.close, ' '})) {
    std::string before = fresh;
    before.erase(open - 1, 8);
    if (InsertCounter(before, pair, leading_zeros) == fresh) return true;
  }
  return false;
}

}  // namespace

void AddCounterInPlace(std::string* line, BracketPair pair,
                       bool leading_zeros) {
  if (HoldsInsertedCounter(*line, pair, leading_zeros)) return;
  InsertCounterInPlace(line, pair, leading_zeros);
}

void AddCounterTo(std::string_view line, BracketPair pair, bool leading_zeros,
                  std::string* out) {
  if (!IsFileLine(line) || HoldsInsertedCounter(line, pair, leading_zeros)) {
    out->assign(line);
    return;
  }
  char padded[8];
  const CounterInsertion at =
      FindCounterInsertion(line, pair, leading_zeros, padded, HeadBlanks(line));
  // Put together in its place: the line is not copied and then moved up
  // behind the field.
  out->resize(line.size() + at.field.size());
  char* const to = out->data();
  std::memcpy(to, line.data(), at.index);
  std::memcpy(to + at.index, at.field.data(), at.field.size());
  std::memcpy(to + at.index + at.field.size(), line.data() + at.index,
              line.size() - at.index);
}

bool AddCounterToShortLine(const ShortLine& line, BracketPair pair,
                           bool leading_zeros, ShortLine* out) {
  const std::string_view text(line.bytes, line.size);
  if (!IsFileLine(text)) {
    *out = line;
    return true;
  }
  // A line without an open character holds no field that an earlier run
  // inserted; any other is left to AddCounterTo().
  if (line.open != 0) return false;
  // Where FindCounterInsertion() puts the field, from the blanks' mask: the
  // first word begins the line (a file line begins with no blank).
  const size_t size = line.size;
  const uint64_t blanks = line.blank;  // no bit at or past size
  const uint64_t in_line =
      size == 64 ? ~uint64_t{0} : (uint64_t{1} << size) - 1;
  const size_t first_end =
      blanks == 0 ? size : static_cast<size_t>(std::countr_zero(blanks));
  const uint64_t second =
      first_end == 64 ? 0 : ~blanks & in_line & (~uint64_t{0} << first_end);
  size_t index = size;  // with the blank on each side of the field
  size_t field = 8;
  if (second != 0) {
    const size_t second_start = static_cast<size_t>(std::countr_zero(second));
    const uint64_t after = blanks & (~uint64_t{0} << second_start);
    const size_t second_end =
        after == 0 ? size : static_cast<size_t>(std::countr_zero(after));
    if (text[second_start] == '/' &&
        IsFlagWord(text.substr(second_start, second_end - second_start))) {
      index = std::min(second_end + 1, size);
    } else {
      index = second_start;  // with the blank after it
      field = 7;
    }
  }
  if (size + field > kShortLineMax) return false;
  // " (   0) " (or its "0000"), and where its blanks and the pair's
  // characters stand; the field is its last `field` characters.
  alignas(16) char padded[16] = {' ', pair.open, 0, 0, 0, '0', pair.close, ' '};
  std::memset(padded + 2, leading_zeros ? '0' : ' ', 3);
  const char* const from = padded + (8 - field);
  uint64_t field_blank = 0;
  uint64_t field_open = 0;
  uint64_t field_close = 0;
#if defined(__SSE2__)
  {
    const __m128i chars =
        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(padded));
    const auto lanes = [&](char c) {
      return static_cast<uint64_t>(
          static_cast<unsigned>(
              _mm_movemask_epi8(_mm_cmpeq_epi8(chars, _mm_set1_epi8(c)))) &
          0xffu);
    };
    field_blank = lanes(' ');
    field_open = lanes(pair.open);
    field_close = lanes(pair.close);
  }
#else
  for (size_t k = 0; k < 8; ++k) {
    if (padded[k] == ' ') field_blank |= uint64_t{1} << k;
    if (padded[k] == pair.open) field_open |= uint64_t{1} << k;
    if (padded[k] == pair.close) field_close |= uint64_t{1} << k;
  }
#endif
  const unsigned skip = static_cast<unsigned>(8 - field);
  // The bytes: the head, the field (as eight bytes), then the tail moved up
  // behind it over what the field's eight bytes wrote past it (the room
  // after each lets them be moved as 64 bytes).
  Copy64(out->bytes, line.bytes);
  std::memcpy(out->bytes + index, from, 8);
  Copy64(out->bytes + index + field, line.bytes + index);
  out->size = size + field;
  // The masks the same way, with the field's own bits.
  const uint64_t head = (uint64_t{1} << index) - 1;
  const auto moved = [&](uint64_t mask, uint64_t own) {
    return (mask & head) | ((mask & ~head) << field) | ((own >> skip) << index);
  };
  out->blank = moved(line.blank, field_blank);
  out->open = moved(line.open, field_open);
  out->close = moved(line.close, field_close);
  return true;
}

std::string AddCounter(std::string_view line, BracketPair pair,
                       bool leading_zeros) {
  std::string result(line);
  AddCounterInPlace(&result, pair, leading_zeros);
  return result;
}

namespace {

// The scan for any pair, also one whose open or close character is a blank
// or whose two characters are the same.
void StripExtraSpacesAnyPair(std::string* line, BracketPair pair) {
  // The scan deletes one blank at a time and never starts in the last two
  // places of the line as it stands at that moment. To stay linear on long
  // lines the kept characters are compacted in place: text[0, kept) is what
  // the scan has passed, and text[next, size) is what it has not reached.
  // The line as it currently stands is their concatenation, so the scan
  // position i satisfies "i < Length - 2" exactly when more than three
  // characters remain unreached, that is while next < limit.
  //
  // Only three kinds of character can change what the scan does: the open
  // and close characters, and outside the brackets a blank followed by a
  // blank. The runs between them are moved in one piece, found several
  // characters at a time; each such character takes the step of the scan.
  char* const text = line->data();
  const size_t size = line->size();
  const size_t limit = size > 3 ? size - 3 : 0;
  size_t kept = 0;
  size_t next = 0;
  bool inside = false;
  while (next < limit) {
    const size_t stop = NextStripEvent(text, next, limit, pair, inside);
    MoveDown(text + kept, text + next, stop - next);
    kept += stop - next;
    next = stop;
    if (next == limit) break;
    // One step of the scan, at a character that may change its course.
    const char c = text[next];
    if (c == pair.open) inside = true;
    if (c == pair.close && inside) inside = false;
    if (!inside && c == ' ') {
      while (next < limit && text[next] == ' ' && text[next + 1] == ' ') {
        ++next;  // deletes the blank at the scan position
      }
    }
    text[kept++] = text[next++];
  }
  MoveDown(text + kept, text + next, size - next);
  kept += size - next;
  line->resize(kept);

  if (!line->empty() && line->front() == pair.open) line->clear();
}

// Where the open and close characters stand, and where a blank is followed by
// a blank, among n <= 64 positions of text from `from` on: bit k stands for
// text[from + k]. Reads text[from + n] and, on a line of sixteen characters
// or more, text before `from`.
struct StripMasks {
  uint64_t open = 0;
  uint64_t close = 0;
  uint64_t blank_pair = 0;
};

#if defined(__SSE2__)
// Sixteen copies of c, made in registers: _mm_set1_epi8 of a character that
// was just stored with its pair is read back from memory at a cost.
inline __m128i Splat(char c) {
  const uint32_t four = 0x01010101u * static_cast<unsigned char>(c);
  return _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int>(four)), 0);
}
#endif

[[gnu::always_inline]] inline StripMasks FindStripMasks(const char* text,
                                                        size_t from, size_t n,
                                                        BracketPair pair) {
  StripMasks masks;
  size_t k = 0;
#if defined(__SSE2__)
  const __m128i open = Splat(pair.open);
  const __m128i close = Splat(pair.close);
  const __m128i blank = _mm_set1_epi8(' ');
  const size_t end = from + n;
  if (end >= 16) {
    // The blanks, the pairs made of them at the end.
    uint64_t blanks = 0;
    auto add = [&](const char* at, unsigned skip, size_t shift) {
      const __m128i chars =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      auto lanes = [&](__m128i c) {
        return static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
                                         _mm_cmpeq_epi8(chars, c))) >>
                                     skip)
               << shift;
      };
      masks.open |= lanes(open);
      masks.close |= lanes(close);
      blanks |= lanes(blank);
    };
    for (; k + 16 <= n; k += 16) add(text + from + k, 0, k);
    if (k < n) {
      // The last piece is read as the sixteen characters before the end,
      // its first lanes (seen already) dropped.
      add(text + end - 16, static_cast<unsigned>(k + 16 - n), k);
    }
    // A blank is followed by a blank: the next bit, or text[end] for the
    // last one.
    const uint64_t next_blank = uint64_t{text[end] == ' '} << (n - 1);
    masks.blank_pair = blanks & ((blanks >> 1) | next_blank);
    return masks;
  }
#endif
  for (; k < n; ++k) {
    const char c = text[from + k];
    const uint64_t bit = uint64_t{1} << k;
    if (c == pair.open) masks.open |= bit;
    if (c == pair.close) masks.close |= bit;
    if (c == ' ' && text[from + k + 1] == ' ') masks.blank_pair |= bit;
  }
  return masks;
}

// Shrinks the runs of blanks of text[0, size) for a PlainPair() into dst,
// which is text itself or (kApart) has room for size + kStripToSlack bytes
// apart from it; the length kept. The line is not emptied for its first
// character here.
template <bool kApart>
size_t StripPlainPair(const char* text, size_t size, char* dst,
                      BracketPair pair) {
  // The scan deletes, one at a time, each blank followed by a blank outside
  // the brackets, and never starts in the last three places of the line as
  // it stands; since the deleted blanks are always followed by the blank that
  // takes their place, this is the same as: the blanks before the line's
  // last three places that are followed by a blank and that lie outside the
  // brackets go. (A bracket character is no blank, so the blanks it follows
  // or precedes do not change.) Outside means: no open character since the
  // line began, or a close character after the last one.
  //
  // The line is looked at 64 positions at a time: one mask per kind of
  // character, the stretches inside the brackets found from them, and
  // the runs of deleted blanks taken out by moving the kept text between
  // them down.
  const size_t limit = size > 3 ? size - 3 : 0;
  size_t kept = 0;  // text[0, kept) is the result so far
  size_t next = 0;  // text[next, size) has not been moved yet
  bool inside = false;
  for (size_t from = 0; from < limit; from += 64) {
    const size_t n = std::min<size_t>(64, limit - from);
    const StripMasks masks = FindStripMasks(text, from, n, pair);
    uint64_t deleted = masks.blank_pair;
    if (deleted == 0 && (masks.open | masks.close) == 0) continue;
    const uint64_t in = InsideBrackets(masks.open, masks.close, inside);
    deleted &= ~in;
    inside = ((in >> (n - 1)) & 1) != 0;
    // Take out the runs of deleted blanks.
    while (deleted != 0) {
      const int k = std::countr_zero(deleted);
      const int run = std::countr_one(deleted >> k);
      const size_t at = from + static_cast<size_t>(k);
#if defined(__SSE2__)
      if (kApart && at - next <= 16 && next + 16 <= size) {
        // A short run in one piece of sixteen: what lands past it is
        // overwritten by what follows, or lies past the result.
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(dst + kept),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + next)));
      } else {
        MoveDown(dst + kept, text + next, at - next);
      }
#else
      MoveDown(dst + kept, text + next, at - next);
#endif
      kept += at - next;
      next = at + static_cast<size_t>(run);
      deleted = run + k >= 64 ? 0 : deleted & (~uint64_t{0} << (k + run));
    }
  }
  MoveDown(dst + kept, text + next, size - next);
  return kept + (size - next);
}

}  // namespace

void StripExtraSpacesInPlace(std::string* line, BracketPair pair) {
  if (!PlainPair(pair)) {
    StripExtraSpacesAnyPair(line, pair);
    return;
  }
  line->resize(
      StripPlainPair<false>(line->data(), line->size(), line->data(), pair));
  if (!line->empty() && line->front() == pair.open) line->clear();
}

size_t StripExtraSpacesTo(std::string_view line, BracketPair pair, char* dst) {
  size_t kept;
  if (PlainPair(pair)) {
    kept = StripPlainPair<true>(line.data(), line.size(), dst, pair);
  } else {
    std::string copy(line);
    StripExtraSpacesAnyPair(&copy, pair);
    kept = copy.size();
    if (kept > 0) std::memcpy(dst, copy.data(), kept);
  }
  return kept > 0 && dst[0] == pair.open ? 0 : kept;
}

size_t StripShortLineTo(const ShortLine& line, BracketPair pair, char* dst) {
  if (!PlainPair(pair)) {
    return StripExtraSpacesTo(std::string_view(line.bytes, line.size), pair,
                              dst);
  }
  return StripPlainShortLineTo(line, dst);
}

std::string StripExtraSpaces(std::string_view line, BracketPair pair) {
  std::string result(line);
  StripExtraSpacesInPlace(&result, pair);
  return result;
}

void ChangeBracketsIn(char* text, size_t size, BracketPair pair) {
  const std::string_view line(text, size);
  if (line.empty() || line.front() == ' ') return;
  for (const BracketPair& style : kBracketStyles) {
    const size_t o = line.find(style.open);
    if (o == std::string_view::npos) continue;
    const size_t c = line.find(style.close);
    if (c == std::string_view::npos) continue;
    if (o < c && c <= o + kMaxBracketDistance) {
      text[o] = pair.open;
      text[c] = pair.close;
      return;
    }
  }
}

void ChangeBracketsInPlace(std::string* line, BracketPair pair) {
  ChangeBracketsIn(line->data(), line->size(), pair);
}

std::string ChangeBrackets(std::string_view line, BracketPair pair) {
  std::string result(line);
  ChangeBracketsInPlace(&result, pair);
  return result;
}

}  // namespace taly
