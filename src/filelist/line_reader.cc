#include "filelist/line_reader.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/simd_level.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(TALY_X86_64_SIMD)
#include <immintrin.h>
#endif

namespace taly {
namespace {

// The file is read in pieces of this size, so memory stays bounded by the
// longest line plus one piece.
constexpr size_t kChunkSize = 64 * 1024;

// Room reserved beyond a long line's length, for the few bytes a counter
// field and the line end add to it where it stands.
constexpr size_t kLineSlack = 16;

constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';
constexpr char kEndOfFile = 26;  // Ctrl-Z

// Eight bytes at a time: a mask with the high bit set in each byte of
// `word` that is zero. Borrows can also mark bytes above a zero byte, never
// below the first one, so the lowest marked byte is exact.
constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;
inline uint64_t ZeroBytes(uint64_t word) {
  return (word - kOnes) & ~word & kHighBits;
}

// The index of the first byte at which the scan of a line stops (CR, LF or
// Ctrl-Z), or npos.
size_t FindLineStop(std::string_view text) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the processor has the instructions.
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i lf = _mm_set1_epi8(kLineFeed);
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  for (; i + 16 <= text.size(); i += 16) {
    const __m128i bytes =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const __m128i stops = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, cr), _mm_cmpeq_epi8(bytes, lf)),
        _mm_cmpeq_epi8(bytes, eof));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      const uint64_t stops = ZeroBytes(word ^ (kOnes * kCarriageReturn)) |
                             ZeroBytes(word ^ (kOnes * kLineFeed)) |
                             ZeroBytes(word ^ (kOnes * kEndOfFile));
      if (stops != 0) return i + std::countr_zero(stops) / 8;
    }
  }
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == kCarriageReturn || c == kLineFeed || c == kEndOfFile) return i;
  }
  return std::string_view::npos;
}

// True for the bytes that may follow an end-of-file mark.
inline bool MayFollowMark(char c) {
  return c == kEndOfFile || c == kCarriageReturn || c == kLineFeed || c == 0;
}

// The index of the first byte from `from` on that may not follow an
// end-of-file mark, or npos. Runs of NUL bytes (a crash leftover can hold
// gigabytes of them) are passed eight at a time.
size_t FindNotAfterMark(std::string_view text, size_t from) {
  size_t i = from;
  while (i < text.size()) {
    if (i + 8 <= text.size()) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      if (word == 0) {
        i += 8;
        continue;
      }
    }
    if (!MayFollowMark(text[i])) return i;
    ++i;
  }
  return std::string_view::npos;
}

// Marking the stops of whole 64-byte blocks, one bit mask word to a
// block, with the vector instructions of each width. Each returns how many
// bytes it marked: all of the whole blocks in `size`.
//
// An LF and a Ctrl-Z differ in bit 4 alone (0x0A, 0x1A): with that bit set,
// one compare finds both, and exactly them.
static_assert((kLineFeed | 0x10) == kEndOfFile);

#if defined(TALY_X86_64_SIMD)
size_t MarkBlocksSse2(const char* text, size_t size, uint64_t* stops) {
  const __m128i cr = _mm_set1_epi8(kCarriageReturn);
  const __m128i bit4 = _mm_set1_epi8(0x10);
  const __m128i eof = _mm_set1_epi8(kEndOfFile);
  size_t i = 0;
  for (; i + 64 <= size; i += 64) {
    uint64_t word = 0;
    for (size_t k = 0; k < 64; k += 16) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + k));
      const __m128i found =
          _mm_or_si128(_mm_cmpeq_epi8(bytes, cr),
                       _mm_cmpeq_epi8(_mm_or_si128(bytes, bit4), eof));
      word |=
          static_cast<uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found)))
          << k;
    }
    stops[i / 64] = word;
  }
  return i;
}

__attribute__((target("avx2"))) size_t MarkBlocksAvx2(const char* text,
                                                      size_t size,
                                                      uint64_t* stops) {
  const __m256i cr = _mm256_set1_epi8(kCarriageReturn);
  const __m256i bit4 = _mm256_set1_epi8(0x10);
  const __m256i eof = _mm256_set1_epi8(kEndOfFile);
  const size_t blocks = size / 64;
  for (size_t b = 0; b < blocks; ++b) {
    const char* const block = text + 64 * b;
    const __m256i low =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    const __m256i high =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    const __m256i found_low =
        _mm256_or_si256(_mm256_cmpeq_epi8(low, cr),
                        _mm256_cmpeq_epi8(_mm256_or_si256(low, bit4), eof));
    const __m256i found_high =
        _mm256_or_si256(_mm256_cmpeq_epi8(high, cr),
                        _mm256_cmpeq_epi8(_mm256_or_si256(high, bit4), eof));
    stops[b] = static_cast<uint32_t>(_mm256_movemask_epi8(found_low)) |
               static_cast<uint64_t>(
                   static_cast<uint32_t>(_mm256_movemask_epi8(found_high)))
                   << 32;
  }
  return 64 * blocks;
}
#endif

}  // namespace

void MarkLineStops(SimdLevel level, const char* text, size_t size,
                   uint64_t* stops) {
  size_t i = 0;
  switch (level) {
#if defined(TALY_X86_64_SIMD)
    case SimdLevel::kSse2:
      i = MarkBlocksSse2(text, size, stops);
      break;
    case SimdLevel::kAvx2:
      i = MarkBlocksAvx2(text, size, stops);
      break;
#endif
    default:
      break;
  }
  // The bytes after the whole blocks (all of them on the portable way),
  // bit by bit into words filled with zeros first.
  std::fill(stops + i / 64, stops + (size + 63) / 64, uint64_t{0});
  for (; i < size; ++i) {
    const char c = text[i];
    if (c == kCarriageReturn || c == kLineFeed || c == kEndOfFile) {
      stops[i / 64] |= uint64_t{1} << (i % 64);
    }
  }
}

void LineReader::MarkStops() {
  const size_t size = buffer_.size();
  // The room stays from piece to piece and is never filled as a whole.
  stop_words_ = (size + 63) / 64;
  if (stop_room_ < stop_words_) {
    stops_.reset(new uint64_t[stop_words_]);
    stop_room_ = stop_words_;
  }
  static const SimdLevel level = BestSimdLevel();
  MarkLineStops(level, buffer_.data(), size, stops_.get());
  stops_size_ = size;
}

LineReader::LineReader(SequentialFile* file, LineReading reading)
    : file_(file), reading_(reading) {}

bool LineReader::Fill() {
  if (at_end_) return false;
  buffer_offset_ += static_cast<int64_t>(buffer_.size());
  // The buffer's room is read into as it is: it is never filled first.
  pos_ = 0;
  size_t got = 0;
  Status s = file_->ReadInto(kChunkSize, buffer_.Room(kChunkSize), &got);
  if (!s.ok()) {
    status_ = s;
    at_end_ = true;
    return false;
  }
  buffer_.set_size(got);
  if (buffer_.empty()) {
    at_end_ = true;
    return false;
  }
  MarkStops();
  return true;
}

bool LineReader::IsEndOfFileMark(size_t index) {
  if (buffer_offset_ + static_cast<int64_t>(index) < ordinary_before_) {
    return false;
  }
  size_t other = FindNotAfterMark(buffer_, index + 1);
  if (other != std::string_view::npos) {
    ordinary_before_ = buffer_offset_ + static_cast<int64_t>(other);
    return false;
  }
  // The rest of the buffer may follow a mark: look further. ReadAt leaves
  // the reading where it is, so that only a bounded piece is held however
  // long the run; a file that cannot read at an offset is read on instead,
  // into the buffer.
  int64_t ahead_offset = buffer_offset_ + static_cast<int64_t>(buffer_.size());
  bool by_read = false;
  std::string ahead;
  while (true) {
    Status s = by_read ? file_->Read(kChunkSize, &ahead)
                       : file_->ReadAt(ahead_offset, kChunkSize, &ahead);
    if (!s.ok() && !by_read && s.dos_error() == kDosInvalidHandle) {
      by_read = true;
      continue;
    }
    if (!s.ok()) {
      status_ = s;
      return true;
    }
    if (ahead.empty()) return true;
    if (by_read) buffer_.Append(ahead);
    other = FindNotAfterMark(ahead, 0);
    if (other != std::string_view::npos) {
      ordinary_before_ = ahead_offset + static_cast<int64_t>(other);
      return false;
    }
    ahead_offset += static_cast<int64_t>(ahead.size());
  }
}

void LineReader::ReserveForLongLine(std::string* line) {
  // Up to the next CR or LF, or up to a Ctrl-Z that a byte allowed after an
  // end-of-file mark follows (the mark, most likely: the run of NUL bytes a
  // crash leaves after it is not read through). Looked for with ReadAt, which
  // leaves the reading where it is; a file that cannot read at an offset
  // grows the line as it comes, and so does a line that goes on past such
  // a Ctrl-Z after all.
  int64_t offset = buffer_offset_ + static_cast<int64_t>(buffer_.size());
  size_t length = line->size() + (buffer_.size() - pos_);
  std::string ahead;
  bool found = false;
  while (!found) {
    if (!file_->ReadAt(offset, kChunkSize, &ahead).ok() || ahead.empty()) {
      break;
    }
    size_t at = 0;
    while (true) {
      const size_t stop = FindLineStop(std::string_view(ahead).substr(at));
      if (stop == std::string_view::npos) break;
      at += stop;
      if (ahead[at] != kEndOfFile || at + 1 == ahead.size() ||
          MayFollowMark(ahead[at + 1])) {
        found = true;
        break;
      }
      ++at;  // an ordinary Ctrl-Z: text follows it
    }
    length += found ? at : ahead.size();
    offset += static_cast<int64_t>(ahead.size());
  }
  // A fresh string, not reserve() on the line: a string that already holds
  // a large buffer may be given twice its size by reserve().
  std::string whole;
  whole.reserve(length + kLineSlack);
  whole.append(*line);
  line->swap(whole);
}

bool LineReader::ReadLineInto(std::string_view* line, std::string* storage) {
  const bool read = ReadLine(storage);
  *line = *storage;
  return read;
}

bool LineReader::ReadLine(std::string* line) {
  line->clear();
  // True once a byte of this line (text or its end) has been taken.
  bool has_text = false;
  // True while only Ctrl-Z bytes of this line have been taken.
  bool at_line_start = true;
  bool reserved = false;
  while (true) {
    if (pos_ >= buffer_.size() && !Fill()) {
      // End of file or a failed read: a last line without a line end still
      // counts, unless the read failed.
      return status_.ok() && has_text;
    }
    if (skip_line_feed_) {
      skip_line_feed_ = false;
      if (buffer_[pos_] == kLineFeed) {
        ++pos_;
        continue;
      }
    }
    std::string_view rest(buffer_.data() + pos_, buffer_.size() - pos_);
    const size_t found = NextStop(pos_);
    size_t stop =
        found == std::string_view::npos ? std::string_view::npos : found - pos_;
    std::string_view text = rest.substr(0, stop);
    Append(line, text);
    if (!text.empty()) {
      has_text = true;
      at_line_start = false;
    }
    if (stop == std::string_view::npos) {
      pos_ = buffer_.size();
      if (!reserved && reading_.max_length == 0 && line->size() >= kChunkSize) {
        // A long line: its whole length is reserved at once, so that it is
        // never held twice while it grows.
        reserved = true;
        ReserveForLongLine(line);
      }
      continue;
    }
    char end = rest[stop];
    if (end == kEndOfFile) {
      if (IsEndOfFileMark(pos_ + stop)) {
        // Nothing from the mark on is read; the text in front of it on its
        // line is the last line.
        at_end_ = true;
        buffer_offset_ += static_cast<int64_t>(buffer_.size());
        buffer_.clear();
        pos_ = 0;
        return status_.ok() && has_text;
      }
      // An ordinary byte of the line.
      pos_ += stop + 1;
      has_text = true;
      if (!(at_line_start && reading_.drop_leading_ctrl_z)) {
        Append(line, std::string_view(&kEndOfFile, 1));
        at_line_start = false;
      }
      continue;
    }
    pos_ += stop + 1;
    if (end == kCarriageReturn) {
      // The LF of a CR LF is taken now when it is in the buffer, else with
      // the next piece.
      if (pos_ < buffer_.size()) {
        if (buffer_[pos_] == kLineFeed) ++pos_;
      } else {
        skip_line_feed_ = true;
      }
    }
    if (!line_end_seen_) NoteFirstLineEnd(end);
    return true;
  }
}

}  // namespace taly
