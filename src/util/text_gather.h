// Text gathered line by line and taken whole: each line is written in place
// at the end of what is gathered, into room made for its known size, not
// formed elsewhere and copied in.
#ifndef TALY_UTIL_TEXT_GATHER_H_
#define TALY_UTIL_TEXT_GATHER_H_

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace taly {

class TextGather {
 public:
  // `size` more bytes at the end of the text, which the caller writes before
  // anything else is asked of it.
  char* Room(size_t size) {
    if (capacity_ - size_ < size) Grow(size);
    char* const at = data_.get() + size_;
    size_ += size;
    return at;
  }
  void Append(std::string_view text) {
    if (!text.empty()) std::memcpy(Room(text.size()), text.data(), text.size());
  }
  std::string_view text() const { return std::string_view(data_.get(), size_); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  void clear() { size_ = 0; }

 private:
  // Made at least twice as large; what is gathered moves along.
  void Grow(size_t size) {
    size_t capacity = capacity_ < 256 ? 256 : 2 * capacity_;
    if (capacity - size_ < size) capacity = size_ + size;
    auto data = std::make_unique_for_overwrite<char[]>(capacity);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace taly

#endif  // TALY_UTIL_TEXT_GATHER_H_
