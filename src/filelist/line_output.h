// The bytes of lines on their way to a file, written straight where they
// go: a line's edit puts its result here without a string of its own, and
// the whole run goes to the file in one write.
#ifndef TALY_FILELIST_LINE_OUTPUT_H_
#define TALY_FILELIST_LINE_OUTPUT_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace taly {

class LineOutput {
 public:
  // `first_capacity`: the room made at the first byte, enough for the
  // usual run so that it is not grown through copies.
  explicit LineOutput(size_t first_capacity = 4096)
      : first_capacity_(first_capacity) {}
  LineOutput(const LineOutput&) = delete;
  LineOutput& operator=(const LineOutput&) = delete;

  size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }

  // Room for n more bytes after the end: where they go. Commit() then adds
  // the ones written; the room stays valid until the next Extend().
  char* Extend(size_t n) {
    if (capacity_ - size_ < n) Grow(n);
    return data_.get() + size_;
  }
  void Commit(size_t n) { size_ += n; }

  void Append(std::string_view bytes) {
    CopyTo(Extend(bytes.size()), bytes);
    size_ += bytes.size();
  }
  // Append(), then a line end: the first `end_size` bytes (0 to 2) of
  // end_first followed by an LF.
  void AppendLine(std::string_view bytes, char end_first, size_t end_size) {
    const size_t n = bytes.size();
    char* const to = Extend(n + 2);
    CopyTo(to, bytes);
    to[n] = end_first;
    to[n + 1] = '\n';
    size_ += n + end_size;
  }

  // Lets go of the storage.
  void Release() {
    data_.reset();
    size_ = 0;
    capacity_ = 0;
  }

 private:
  static void CopyTo(char* to, std::string_view bytes) {
    const size_t n = bytes.size();
#if defined(__SSE2__)
    if (n >= 16 && n <= 64) {
      // The usual line, without a call: four pieces of sixteen at 0, 16,
      // 32 and 48, each moved back so that it ends at the line's end (the
      // pieces that overlap write the same bytes again).
      for (size_t k = 0; k < 64; k += 16) {
        const size_t at = k < n - 16 ? k : n - 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                         _mm_loadu_si128(reinterpret_cast<const __m128i*>(
                             bytes.data() + at)));
      }
      return;
    }
#endif
    if (n > 0) std::memcpy(to, bytes.data(), n);
  }

  void Grow(size_t n) {
    size_t capacity = capacity_ == 0 ? first_capacity_ : capacity_ * 2;
    if (capacity < size_ + n) capacity = size_ + n;
    // Uninitialised: every byte is written before it is used.
    std::unique_ptr<char[]> data(new char[capacity]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  size_t first_capacity_;
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace taly

#endif  // TALY_FILELIST_LINE_OUTPUT_H_
