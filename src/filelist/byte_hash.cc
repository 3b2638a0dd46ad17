/*
 * Add() passes bytes through a 64-byte pending block so that only whole blocks reach AddBlocks(),
 * which picks a portable, SSE2 or AVX2 loop by level_. All three loops add word w of each block to
 * sums[w], then the new sums[w] to sums_of_sums[w], with wrapping 64-bit adds, so they end with
 * the same sums. Value() folds the sixteen sums and then the pending bytes into one 64-bit value
 * and leaves the state unchanged, so Add() may be called again after it.
 */
#include "filelist/byte_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(TALY_X86_64_SIMD)
#include <immintrin.h>
#endif

namespace taly {
namespace {

constexpr uint64_t kPrime = 1099511628211ull;
constexpr uint64_t kOffset = 14695981039346656037ull;
constexpr size_t kWords = ByteHash::kWords;
constexpr size_t kBlock = ByteHash::kBlock;
static_assert(kWords == 8);

uint64_t Mix(uint64_t hash, uint64_t word) {
  // The multiply carries low bits upward only; the rotation brings the high bits, which depend on
  // all lower ones, down before the next word is mixed.
  return std::rotl((hash ^ word) * kPrime, 31);
}

// The block step of each width: adds `blocks` blocks of kBlock bytes from
// `data` to sums[w] (word w of each block) and each new sums[w] to
// sums_of_sums[w]. The sums are held in registers over the loop: stores to
// the arrays could change the bytes as far as the compiler knows, so that
// it would keep them in memory.
void AddBlocksPortable(const char* data, size_t blocks, uint64_t* sums,
                       uint64_t* sums_of_sums) {
  std::array<uint64_t, kWords> sum;
  std::array<uint64_t, kWords> sum_of_sums;
  std::memcpy(sum.data(), sums, sizeof sum);
  std::memcpy(sum_of_sums.data(), sums_of_sums, sizeof sum_of_sums);
  // Two blocks whose word 0 is a and then b give sum[0] = a+b and sum_of_sums[0] = 2a+b; with the
  // blocks swapped the first sum stays a+b but the second becomes 2b+a.
  for (size_t b = 0; b < blocks; ++b, data += kBlock) {
    for (size_t w = 0; w < kWords; ++w) {
      uint64_t word;
      // memcpy reads the word at any alignment, in the host's byte order, as the vector loads do.
      std::memcpy(&word, data + 8 * w, sizeof word);
      sum[w] += word;
      sum_of_sums[w] += sum[w];
    }
  }
  std::memcpy(sums, sum.data(), sizeof sum);
  std::memcpy(sums_of_sums, sum_of_sums.data(), sizeof sum_of_sums);
}

#if defined(TALY_X86_64_SIMD)
// Two words to a register, with the 64-bit vector adds; each register
// named, so that none of them is kept in memory.
void AddBlocksSse2(const char* data, size_t blocks, uint64_t* sums,
                   uint64_t* sums_of_sums) {
#define TALY_LOAD(from) _mm_loadu_si128(reinterpret_cast<const __m128i*>(from))
#define TALY_STORE(to, value) \
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), value)
  // sum0 to sum3 hold sums words 0-1, 2-3, 4-5 and 6-7, and each 16-byte load adds the block's
  // matching word pair to the same lanes.
  __m128i sum0 = TALY_LOAD(sums), sum1 = TALY_LOAD(sums + 2);
  __m128i sum2 = TALY_LOAD(sums + 4), sum3 = TALY_LOAD(sums + 6);
  __m128i twice0 = TALY_LOAD(sums_of_sums);
  __m128i twice1 = TALY_LOAD(sums_of_sums + 2);
  __m128i twice2 = TALY_LOAD(sums_of_sums + 4);
  __m128i twice3 = TALY_LOAD(sums_of_sums + 6);
  for (const char* const end = data + blocks * kBlock; data != end;
       data += kBlock) {
    sum0 = _mm_add_epi64(sum0, TALY_LOAD(data));
    sum1 = _mm_add_epi64(sum1, TALY_LOAD(data + 16));
    sum2 = _mm_add_epi64(sum2, TALY_LOAD(data + 32));
    sum3 = _mm_add_epi64(sum3, TALY_LOAD(data + 48));
    twice0 = _mm_add_epi64(twice0, sum0);
    twice1 = _mm_add_epi64(twice1, sum1);
    twice2 = _mm_add_epi64(twice2, sum2);
    twice3 = _mm_add_epi64(twice3, sum3);
  }
  TALY_STORE(sums, sum0);
  TALY_STORE(sums + 2, sum1);
  TALY_STORE(sums + 4, sum2);
  TALY_STORE(sums + 6, sum3);
  TALY_STORE(sums_of_sums, twice0);
  TALY_STORE(sums_of_sums + 2, twice1);
  TALY_STORE(sums_of_sums + 4, twice2);
  TALY_STORE(sums_of_sums + 6, twice3);
#undef TALY_LOAD
#undef TALY_STORE
}

// Four words to a register.
__attribute__((target("avx2"))) void AddBlocksAvx2(const char* data,
                                                   size_t blocks,
                                                   uint64_t* sums,
                                                   uint64_t* sums_of_sums) {
#define TALY_LOAD(from) \
  _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from))
#define TALY_STORE(to, value) \
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), value)
  // The same split at four words to a register: sum0 holds words 0-3 and sum1 words 4-7.
  __m256i sum0 = TALY_LOAD(sums), sum1 = TALY_LOAD(sums + 4);
  __m256i twice0 = TALY_LOAD(sums_of_sums);
  __m256i twice1 = TALY_LOAD(sums_of_sums + 4);
  for (const char* const end = data + blocks * kBlock; data != end;
       data += kBlock) {
    sum0 = _mm256_add_epi64(sum0, TALY_LOAD(data));
    sum1 = _mm256_add_epi64(sum1, TALY_LOAD(data + 32));
    twice0 = _mm256_add_epi64(twice0, sum0);
    twice1 = _mm256_add_epi64(twice1, sum1);
  }
  TALY_STORE(sums, sum0);
  TALY_STORE(sums + 4, sum1);
  TALY_STORE(sums_of_sums, twice0);
  TALY_STORE(sums_of_sums + 4, twice1);
#undef TALY_LOAD
#undef TALY_STORE
}
#endif

}  // namespace

void ByteHash::Add(std::string_view bytes) {
  size_t k = 0;
  // Pending bytes are filled up to a whole block first; 10 pending and 20 added make 30 pending,
  // and the call ends there.
  if (pending_size_ > 0) {
    k = std::min(kBlock - pending_size_, bytes.size());
    std::memcpy(pending_.data() + pending_size_, bytes.data(), k);
    pending_size_ += k;
    if (pending_size_ < kBlock) return;
    AddBlocks(pending_.data(), 1);
    pending_size_ = 0;
  }
  // With 10 pending and 200 added, k = 54 fills that block, then (200 - 54) / 64 = 2 blocks
  // follow, k becomes 182, and the last 18 bytes are kept.
  const size_t blocks = (bytes.size() - k) / kBlock;
  AddBlocks(bytes.data() + k, blocks);
  k += blocks * kBlock;
  pending_size_ = bytes.size() - k;
  std::memcpy(pending_.data(), bytes.data() + k, pending_size_);
}

uint64_t ByteHash::Value() const {
  uint64_t hash = kOffset;
  for (uint64_t sum : sums_) hash = Mix(hash, sum);
  for (uint64_t sum : sums_of_sums_) hash = Mix(hash, sum);
  // The last partial block is hashed byte by byte, without padding, so 3 pending bytes take 3
  // xor-and-multiply steps.
  for (size_t i = 0; i < pending_size_; ++i) {
    hash = (hash ^ static_cast<unsigned char>(pending_[i])) * kPrime;
  }
  return hash;
}

void ByteHash::AddBlocks(const char* data, size_t blocks) {
  // A piece with no whole block skips loading and storing the sums.
  if (blocks == 0) return;
  // Without TALY_X86_64_SIMD every level takes the portable loop.
  switch (level_) {
#if defined(TALY_X86_64_SIMD)
    case SimdLevel::kSse2:
      return AddBlocksSse2(data, blocks, sums_.data(), sums_of_sums_.data());
    case SimdLevel::kAvx2:
      return AddBlocksAvx2(data, blocks, sums_.data(), sums_of_sums_.data());
#endif
    default:
      return AddBlocksPortable(data, blocks, sums_.data(),
                               sums_of_sums_.data());
  }
}

}  // namespace taly
