// Reads a text file line by line. A line ends at a carriage return (a line
// feed right after it belongs to the line end) or at a lone line feed. A last
// line without a line end is a line.
//
// A Ctrl-Z (byte 26) that nothing but Ctrl-Z, CR, LF or NUL bytes follow is
// the DOS end-of-file mark: nothing from it on is read, but the text in front
// of it on its line is still the last line. Any other Ctrl-Z is an ordinary
// byte of its line, and the lines after it are read as any others.
//
// The reader also tells the file's line-end style from its first line end,
// so that lines written back into the file keep it.
#ifndef TALY_FILELIST_LINE_READER_H_
#define TALY_FILELIST_LINE_READER_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "filelist/line_output.h"
#include "platform/env.h"
#include "util/simd_level.h"

namespace taly {

// How the lines TALY writes into a file end: the DOS CR LF, or the lone LF
// of a file written on Unix.
enum class LineEnd { kCrLf, kLf };

constexpr std::string_view LineEndBytes(LineEnd end) {
  return end == LineEnd::kLf ? "\n" : "\r\n";
}

// How lines are taken from the file.
struct LineReading {
  // 0: no line is cut. Else a line keeps its first max_length bytes and the
  // rest up to its end is skipped, so that memory stays bounded whatever
  // the file holds.
  size_t max_length = 0;
  // Ctrl-Z bytes at the start of a line are dropped (the line stays).
  bool drop_leading_ctrl_z = false;
};

// The longest line of a log that is kept whole: a log line holds a date,
// a time, a few words and at most one path, and a host path is at most 4,096
// bytes (PATH_MAX on Linux), so twice that keeps every real log line; the
// DOS design kept 255.
inline constexpr size_t kLogLineLength = 8192;

// Logs: lines up to kLogLineLength, and a line that the board appended after
// an editor's end-of-file mark is read without the mark. Lists are read with
// the default LineReading: whole lines, every byte.
inline constexpr LineReading kLogLines{kLogLineLength, true};

// Bytes read from a file, in room that stays from piece to piece and that
// nothing but the reads fills.
class ReadBuffer {
 public:
  const char* data() const { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  char operator[](size_t i) const { return data_[i]; }
  operator std::string_view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  // Room for n bytes from the start, what it held given up: a read puts
  // them there, then set_size() tells how many came.
  char* Room(size_t n) {
    size_ = 0;
    if (capacity_ < n) {
      data_.reset(new char[n]);
      capacity_ = n;
    }
    return data_.get();
  }
  void set_size(size_t size) { size_ = size; }
  void Append(std::string_view bytes) {
    if (capacity_ - size_ < bytes.size()) {
      const size_t capacity = std::max(size_ + bytes.size(), 2 * capacity_);
      std::unique_ptr<char[]> data(new char[capacity]);
      if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
      data_ = std::move(data);
      capacity_ = capacity;
    }
    if (!bytes.empty())
      std::memcpy(data_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Bit i % 64 of stops[i / 64] set where text[i] is a CR, LF or Ctrl-Z and
// cleared elsewhere, for the (size + 63) / 64 words that cover text; the
// bits past size are cleared. With the instructions of `level`, which must
// run here (SimdLevelRuns()): every level gives the same words.
void MarkLineStops(SimdLevel level, const char* text, size_t size,
                   uint64_t* stops);

class LineReader {
 public:
  // The file is not owned. Telling an end-of-file mark from a Ctrl-Z in the
  // middle looks ahead with ReadAt (by Read, for a file that cannot).
  explicit LineReader(SequentialFile* file, LineReading reading = {});

  // True and the next line (without its line end); false at the end of the
  // file or when a read failed (then status() is not OK).
  bool ReadLine(std::string* line);
  // The same, without a copy where it can: *line views the line where it
  // lies in the piece read, valid until the next read. A line that does not
  // lie whole in one piece, or that the reading changes, is put together in
  // *storage and *line views that.
  bool ReadLine(std::string_view* line, std::string* storage) {
    // A reading with a length limit takes the general way: it may cut.
    return (reading_.max_length == 0 && ViewUsualLine(line)) ||
           ReadLineInto(line, storage);
  }
  // ReadLine(line, storage) for a reading that cuts lines (a log's): a line
  // no longer than the limit is viewed where it lies too, as the general
  // way would give it (no byte of it is cut).
  bool ReadCutLine(std::string_view* line, std::string* storage) {
    return ViewUsualLine(line) || ReadLineInto(line, storage);
  }
  // Lines handed on as they lie in the piece read, many at once: appends to
  // *out, each with its line end as read, the lines from here on that
  // pass(line) accepts and whose line end is exactly LineEndBytes(end) (so
  // that they read as ReadLine() followed by that line end would write
  // them). Stops before the first other line, and before a line that does
  // not lie whole in the piece: ReadLine() reads that one. Reads nothing;
  // the number of lines appended.
  template <typename Pass>
  size_t PassLines(LineEnd end, Pass pass, LineOutput* out) {
    if (pos_ >= buffer_.size() || skip_line_feed_ || reading_.max_length != 0 ||
        stops_size_ != buffer_.size()) {
      return 0;
    }
    return end == LineEnd::kLf ? PassLinesEnding<LineEnd::kLf>(pass, out)
                               : PassLinesEnding<LineEnd::kCrLf>(pass, out);
  }
  // Lines as ReadLine() hands them out, many at once: each line from here
  // on that lies whole in the piece read goes to edit(line), which appends
  // its result to *out, and then LineEndBytes(end) is appended, until *out
  // holds `limit` bytes or more. Stops before a line that ReadLine() is to
  // read (one that does not lie whole in the piece, one with a Ctrl-Z, any
  // line before the first line end was read, any with a length limit), and
  // after a line that edit() refused (false then: the line is taken, its
  // output undefined). Reads nothing.
  template <typename Edit>
  bool EditLines(LineEnd end, Edit edit, LineOutput* out, size_t limit) {
    // Two bytes written whatever the end, one or both kept.
    const char end_char = end == LineEnd::kLf ? '\n' : '\r';
    const size_t end_size = LineEndBytes(end).size();
    return EditEndedLines(
        [&](std::string_view line) {
          if (!edit(line)) return false;
          char* const to = out->Extend(2);
          to[0] = end_char;
          to[1] = '\n';
          out->Commit(end_size);
          return true;
        },
        out, limit);
  }
  // EditLines() for an edit that writes each line's end itself: the same
  // lines go to edit(line), which appends its result and the line end to
  // *out, until *out holds `limit` bytes or more. The piece's marks are
  // held where the stores of the edit do not make them read again.
  template <typename Edit>
  bool EditEndedLines(Edit edit, LineOutput* out, size_t limit) {
    if (pos_ >= buffer_.size() || skip_line_feed_ || !line_end_seen_ ||
        reading_.max_length != 0 || stops_size_ != buffer_.size()) {
      return true;
    }
    const char* const data = buffer_.data();
    const size_t size = buffer_.size();
    const uint64_t* const stops = stops_.get();
    const size_t words = stop_words_;
    size_t at = pos_;
    bool edited = true;
    while (out->size() < limit) {
      size_t word = at / 64;
      if (word >= words) break;
      uint64_t bits = stops[word] & (~uint64_t{0} << (at % 64));
      while (bits == 0 && ++word < words) bits = stops[word];
      if (bits == 0) break;
      const size_t stop =
          word * 64 + static_cast<size_t>(std::countr_zero(bits));
      size_t next = stop + 1;
      if (data[stop] == '\r') {
        // Its LF, when one follows, is to be seen in this piece.
        if (next == size) break;
        if (data[next] == '\n') ++next;
      } else if (data[stop] != '\n') {
        break;  // a Ctrl-Z
      }
      edited = edit(std::string_view(data + at, stop - at));
      at = next;
      if (!edited) break;
    }
    pos_ = at;
    return edited;
  }
  const Status& status() const { return status_; }
  // The file's style by its first line end: kLf once the first line end
  // read is a lone LF; kCrLf when it is a CR (with or without an LF after
  // it), and as long as no line end has been read.
  LineEnd first_line_end() const { return first_line_end_; }

 private:
  // The usual line: whole in the piece, ended by a CR or LF and no longer
  // than the reading's limit, viewed where it lies. False, with nothing
  // read, for anything else (a Ctrl-Z, the end of the piece, an LF of the
  // last piece's CR still to skip, a longer line): the general way reads
  // that.
  [[gnu::always_inline]] bool ViewUsualLine(std::string_view* line) {
    if (pos_ >= buffer_.size() || skip_line_feed_ ||
        stops_size_ != buffer_.size()) {
      return false;
    }
    const size_t stop = NextStop(pos_);
    if (stop == std::string_view::npos || buffer_[stop] == '\x1a' ||
        (reading_.max_length != 0 && stop - pos_ > reading_.max_length)) {
      return false;
    }
    *line = std::string_view(buffer_.data() + pos_, stop - pos_);
    pos_ = stop + 1;
    if (buffer_[stop] == '\r') {
      if (pos_ < buffer_.size()) {
        if (buffer_[pos_] == '\n') ++pos_;
      } else {
        skip_line_feed_ = true;
      }
    }
    if (!line_end_seen_) NoteFirstLineEnd(buffer_[stop]);
    return true;
  }
  bool Fill();
  // A CR LF as a 16-bit word read from memory.
  static constexpr uint16_t kCrLfPair =
      std::bit_cast<uint16_t>(std::array<char, 2>{'\r', '\n'});
  // PassLines() for lines that end in kEnd, once it is known that the
  // buffer has lines to pass and its stops are marked. The stops are taken
  // from stops_ a word at a time, each cleared once its line is passed;
  // the loop walks pointers (the word, the piece's byte of its bit 0, the
  // line's start) so that few values stay live across it.
  // Flattened: pass() and what it calls are inlined into the loop, as they
  // are asked of nearly every line. Not inlined itself: in a caller's large
  // loop the registers of this one would be spilled to memory.
  template <LineEnd kEnd, typename Pass>
  [[gnu::flatten, gnu::noinline]] size_t PassLinesEnding(Pass pass,
                                                         LineOutput* out) {
    const char* const data = buffer_.data();
    // The piece's last byte: a CR there has no LF after it in the piece.
    const char* const last = data + buffer_.size() - 1;
    const uint64_t* word = stops_.get() + pos_ / 64;
    const uint64_t* const words_end = stops_.get() + stop_words_;
    const char* base = data + (pos_ & ~size_t{63});  // *word's bit 0
    const char* at = data + pos_;
    size_t lines = 0;
    uint64_t bits = *word & (~uint64_t{0} << (pos_ % 64));
    while (true) {
      while (bits == 0) {
        if (++word == words_end) goto passed;
        bits = *word;
        base += 64;
      }
      const char* const stop =
          base + static_cast<unsigned>(std::countr_zero(bits));
      const char* next;
      if constexpr (kEnd == LineEnd::kLf) {
        // A lone LF: an LF after a CR is no stop of its own.
        if (*stop != '\n') break;
        next = stop + 1;
        bits &= bits - 1;
      } else {
        // Both bytes of the CR LF in one compare.
        if (stop >= last) break;
        uint16_t pair;
        std::memcpy(&pair, stop, sizeof pair);
        if (pair != kCrLfPair) break;
        next = stop + 2;
        // The CR's bit, then its LF's: the next bit of the word, or bit 0 of
        // the next word, which the piece has (stop < last), when the CR's
        // was the word's last.
        bits &= bits - 1;
        if (bits != 0) [[likely]] {
          bits &= bits - 1;
        } else {
          bits = *++word & ~uint64_t{1};
          base += 64;
        }
      }
      if (!pass(std::string_view(at, static_cast<size_t>(stop - at)))) break;
      at = next;
      ++lines;
    }
  passed:
    if (lines > 0) {
      if (!line_end_seen_) NoteFirstLineEnd(kEnd == LineEnd::kLf ? '\n' : '\r');
      const char* const start = data + pos_;
      out->Append(std::string_view(start, static_cast<size_t>(at - start)));
      pos_ = static_cast<size_t>(at - data);
    }
    return lines;
  }
  // ReadLine() of a line that does not lie whole in the piece.
  bool ReadLineInto(std::string_view* line, std::string* storage);
  void NoteFirstLineEnd(char end) {
    // An LF right after a CR was skipped: an LF here is a lone one.
    line_end_seen_ = true;
    if (end == '\n') first_line_end_ = LineEnd::kLf;
  }
  // The index of the first CR, LF or Ctrl-Z in buffer_ at or after `from`,
  // or npos: looked up in stops_, which is made once for each piece read
  // (and made again when the buffer grew).
  size_t NextStop(size_t from) {
    if (stops_size_ != buffer_.size()) MarkStops();
    size_t word = from / 64;
    if (word >= stop_words_) return std::string_view::npos;
    uint64_t bits = stops_[word] & (~uint64_t{0} << (from % 64));
    while (bits == 0) {
      if (++word == stop_words_) return std::string_view::npos;
      bits = stops_[word];
    }
    return word * 64 + static_cast<size_t>(std::countr_zero(bits));
  }
  // Marks in stops_ where buffer_ holds a CR, LF or Ctrl-Z.
  void MarkStops();
  // Whether the Ctrl-Z at buffer_[index] is the end-of-file mark. Not OK
  // status_ when the look ahead failed.
  bool IsEndOfFileMark(size_t index);
  // Reserves the rest of a line that goes on past the buffer (*line holds
  // its beginning and the buffer up to pos_ has been taken).
  void ReserveForLongLine(std::string* line);
  // Adds text to the line, up to the limit.
  void Append(std::string* line, std::string_view text) const {
    if (reading_.max_length == 0) {
      line->append(text);
    } else if (line->size() < reading_.max_length) {
      line->append(text.substr(0, reading_.max_length - line->size()));
    }
  }

  SequentialFile* file_;
  LineReading reading_;
  ReadBuffer buffer_;
  // Bit i % 64 of stops_[i / 64]: buffer_[i] is a CR, LF or Ctrl-Z; made for
  // the first stops_size_ bytes of buffer_.
  // stop_words_ words in use; room for stop_room_ (never filled first).
  std::unique_ptr<uint64_t[]> stops_;
  size_t stop_words_ = 0;
  size_t stop_room_ = 0;
  size_t stops_size_ = 0;
  size_t pos_ = 0;
  // The file offset of buffer_[0].
  int64_t buffer_offset_ = 0;
  // Every Ctrl-Z before this file offset is known to be an ordinary byte:
  // a byte other than Ctrl-Z, CR, LF or NUL stands here.
  int64_t ordinary_before_ = 0;
  bool at_end_ = false;
  bool skip_line_feed_ = false;
  bool line_end_seen_ = false;
  LineEnd first_line_end_ = LineEnd::kCrLf;
  Status status_;
};

}  // namespace taly

#endif  // TALY_FILELIST_LINE_READER_H_
