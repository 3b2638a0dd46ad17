// Notes the bytes read, so that they can be compared later without holding
// them. Sixty-four bytes at a time as eight 64-bit words, each added to its
// own sum, and each sum added after it to a second one (a Fletcher-style sum
// of sums): a change of one word always changes its first sum, and words
// moved to other places change the second sums. The sums are mixed into one
// value only at the end. The same value however the bytes are split into
// pieces (the reading and the check read in different pieces), and with
// the instructions of every SimdLevel.
#ifndef TALY_FILELIST_BYTE_HASH_H_
#define TALY_FILELIST_BYTE_HASH_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/simd_level.h"

namespace taly {

class ByteHash {
 public:
  // With the widest instructions that run here.
  ByteHash() : level_(BestSimdLevel()) {}
  // With those of `level`, which must run here (SimdLevelRuns()).
  explicit ByteHash(SimdLevel level) : level_(level) {}

  void Add(std::string_view bytes);
  uint64_t Value() const;

  static constexpr size_t kWords = 8;
  static constexpr size_t kBlock = 8 * kWords;

 private:
  // Adds `blocks` blocks of kBlock bytes from `data` to the sums.
  void AddBlocks(const char* data, size_t blocks);

  SimdLevel level_;
  std::array<uint64_t, kWords> sums_{};
  std::array<uint64_t, kWords> sums_of_sums_{};
  std::array<char, kBlock> pending_{};
  size_t pending_size_ = 0;
};

}  // namespace taly

#endif  // TALY_FILELIST_BYTE_HASH_H_
