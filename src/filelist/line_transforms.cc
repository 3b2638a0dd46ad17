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
  for (; i + 16 <= limit; i += 16) {
    const __m128i chars =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
    __m128i events =
        _mm_or_si128(_mm_cmpeq_epi8(chars, open), _mm_cmpeq_epi8(chars, close));
    if (!inside) {
      const __m128i after =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
      events =
          _mm_or_si128(events, _mm_and_si128(_mm_cmpeq_epi8(chars, blank),
                                             _mm_cmpeq_epi8(after, blank)));
    }
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(events));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
  if (i < limit && limit >= 16) {
    // The last sixteen characters before the limit, those in front of i
    // masked off: no character-by-character tail.
    const size_t p = limit - 16;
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
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(events)) &
                          ~((1u << (i - p)) - 1);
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

// Moves n characters from text[from] down to text[to] (to <= from); short
// runs, the usual ones, without a call.
inline void MoveDown(char* text, size_t to, size_t from, size_t n) {
  if (to == from) return;
  if (n > 16) {
    std::memmove(text + to, text + from, n);
    return;
  }
  if (n >= 8) {
    // Two eight-byte pieces that may overlap, both read before either is
    // written.
    const uint64_t head = Load8(text + from);
    const uint64_t tail = Load8(text + from + n - 8);
    std::memcpy(text + to, &head, 8);
    std::memcpy(text + to + n - 8, &tail, 8);
    return;
  }
  for (size_t k = 0; k < n; ++k) text[to + k] = text[from + k];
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
  while (from < line.size() && (line[from] == ' ') != blank) ++from;
  return from;
}

void InsertCounterInPlace(std::string* line, BracketPair pair,
                          bool leading_zeros) {
  if (!IsFileLine(*line)) return;
  // " (   0) ": the field with a blank on each side; the insertions below
  // take the part of it they need.
  char padded[8] = {' ', pair.open, ' ', ' ', ' ', '0', pair.close, ' '};
  if (leading_zeros) std::memset(padded + 2, '0', 3);
  const std::string_view with_blanks(padded, sizeof padded);
  const std::string_view with_blank_after = with_blanks.substr(1);

  // The words are runs of non-blanks (kWordDelimiters).
  const std::string_view text(*line);
  const size_t first_start = NextWhere(text, 0, false);
  const size_t first_end = NextWhere(text, first_start, true);
  const size_t second_start = NextWhere(text, first_end, false);
  if (second_start == text.size()) {
    // One word or none.
    line->append(with_blanks);
    return;
  }
  const size_t second_end = NextWhere(text, second_start, true);
  const std::string_view second =
      text.substr(second_start, second_end - second_start);
  if (IsFlagWord(second)) {
    // After the character that follows the flag word.
    const size_t index = std::min(second_end + 1, line->size());
    line->insert(index, with_blanks);
  } else {
    line->insert(second_start, with_blank_after);
  }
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

std::string AddCounter(std::string_view line, BracketPair pair,
                       bool leading_zeros) {
  std::string result(line);
  AddCounterInPlace(&result, pair, leading_zeros);
  return result;
}

void StripExtraSpacesInPlace(std::string* line, BracketPair pair) {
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
    MoveDown(text, kept, next, stop - next);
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
  MoveDown(text, kept, next, size - next);
  kept += size - next;
  line->resize(kept);

  if (!line->empty() && line->front() == pair.open) line->clear();
}

std::string StripExtraSpaces(std::string_view line, BracketPair pair) {
  std::string result(line);
  StripExtraSpacesInPlace(&result, pair);
  return result;
}

void ChangeBracketsInPlace(std::string* line, BracketPair pair) {
  if (line->empty() || line->front() == ' ') return;
  for (const BracketPair& style : kBracketStyles) {
    const size_t o = line->find(style.open);
    if (o == std::string::npos) continue;
    const size_t c = line->find(style.close);
    if (c == std::string::npos) continue;
    if (o < c && c <= o + kMaxBracketDistance) {
      (*line)[o] = pair.open;
      (*line)[c] = pair.close;
      return;
    }
  }
}

std::string ChangeBrackets(std::string_view line, BracketPair pair) {
  std::string result(line);
  ChangeBracketsInPlace(&result, pair);
  return result;
}

}  // namespace taly
