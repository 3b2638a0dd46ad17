#include "filelist/line_reader.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace taly {
namespace {

// The file is read in pieces of this size, so memory stays bounded by the
// longest line plus one piece.
constexpr size_t kChunkSize = 64 * 1024;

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

}  // namespace

LineReader::LineReader(SequentialFile* file, size_t max_length)
    : file_(file), max_length_(max_length) {}

bool LineReader::Fill() {
  if (at_end_) return false;
  buffer_.clear();
  pos_ = 0;
  Status s = file_->Read(kChunkSize, &buffer_);
  if (!s.ok()) {
    status_ = s;
    buffer_.clear();
    at_end_ = true;
    return false;
  }
  if (buffer_.empty()) {
    at_end_ = true;
    return false;
  }
  return true;
}

bool LineReader::ReadLine(std::string* line) {
  line->clear();
  // True once a byte of this line (text or its end) has been taken.
  bool has_text = false;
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
    size_t stop = FindLineStop(rest);
    std::string_view text = rest.substr(0, stop);
    if (max_length_ == 0) {
      line->append(text);
    } else if (line->size() < max_length_) {
      line->append(text.substr(0, max_length_ - line->size()));
    }
    if (!text.empty()) has_text = true;
    if (stop == std::string_view::npos) {
      pos_ = buffer_.size();
      continue;
    }
    char end = rest[stop];
    pos_ += stop + 1;
    if (end == kEndOfFile) {
      // Nothing after a Ctrl-Z is read; the text in front of it on its line
      // is the last line.
      at_end_ = true;
      buffer_.clear();
      pos_ = 0;
      return has_text;
    }
    if (end == kCarriageReturn) skip_line_feed_ = true;
    return true;
  }
}

}  // namespace taly
