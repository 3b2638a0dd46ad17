#include "counting/file_name_matcher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "util/text_case.h"

namespace taly {
namespace {

constexpr size_t kPairBits = 256 * 256;
constexpr size_t kTripleBits = 256 * 256;
constexpr size_t kMaxKeyLength = 8;
constexpr size_t kMinSlots = 16;
constexpr bool kLittleEndian = std::endian::native == std::endian::little;

// Eight characters at once, the first in the lowest byte, in upper case as
// UpperChar makes them: false when one is not ASCII (the table folds those).
// Below 128 only "a" to "z" change: each loses the bit of 0x20.
bool FoldAscii(uint64_t word, uint64_t* upper) {
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  if ((word & kHigh) != 0) return false;
  // A byte's high bit: at least "a" (0x61) once 0x1f is added, beyond "z"
  // (0x7a) once 5 is; no byte carries into the next.
  const uint64_t from_a = word + 0x1f1f1f1f1f1f1f1full;
  const uint64_t past_z = word + 0x0505050505050505ull;
  *upper = word ^ ((from_a & ~past_z & kHigh) >> 2);
  return true;
}

uint64_t Load8(const char* text) {
  uint64_t word;
  std::memcpy(&word, text, sizeof word);
  return word;
}

}  // namespace

FileNameMatcher::FileNameMatcher()
    : table_(kMinSlots),
      table_mask_(kMinSlots - 1),
      table_shift_(60),
      round_(1),
      raw_pairs_(kPairBits / 64, 0),
      seconds_(256),
      triples_(kTripleBits / 64, 0),
      pairs_(kPairBits / 64, 0) {
  std::array<uint16_t, 256> counts{};
  for (unsigned c = 0; c < 256; ++c) {
    upper_[c] = static_cast<unsigned char>(UpperChar(static_cast<char>(c)));
    ++counts[upper_[c]];
  }
  for (unsigned u = 0; u < 256; ++u) {
    raw_starts_[u + 1] = static_cast<uint16_t>(raw_starts_[u] + counts[u]);
  }
  std::array<uint16_t, 256> next{};
  for (unsigned c = 0; c < 256; ++c) {
    const unsigned u = upper_[c];
    raws_[raw_starts_[u] + next[u]++] = static_cast<unsigned char>(c);
    SetBit(raw_sets_[u].data(), c);
  }
}

FileNameMatcher::FileNameMatcher(const std::vector<std::string_view>& names)
    : FileNameMatcher() {
  Reset(names);
}

uint64_t FileNameMatcher::LineKey(const char* line) const {
  uint64_t key = 0;
  for (size_t k = 0; k < key_length_; ++k) {
    key |= uint64_t{Upper(line[k])} << (8 * k);
  }
  return key;
}

uint64_t FileNameMatcher::NameKey(const char* upper) const {
  uint64_t key = 0;
  // Eight bytes at once, the first in the lowest.
  if constexpr (kLittleEndian) return Load8(upper) & key_mask_;
  for (size_t k = 0; k < key_length_; ++k) {
    key |= uint64_t{static_cast<unsigned char>(upper[k])} << (8 * k);
  }
  return key;
}

void FileNameMatcher::MarkRawPairs() {
  ForEachOf(firsts_, [this](unsigned a) {
    // Every case of every second character of the names that begin with a.
    std::array<uint64_t, 4> seconds{};
    if (TestBit(any_second_.data(), a)) {
      seconds.fill(~uint64_t{0});
    } else {
      ForEachOf(seconds_[a], [&](unsigned b) {
        for (size_t w = 0; w < 4; ++w) seconds[w] |= raw_sets_[b][w];
      });
    }
    // The pairs of first character x are the four words from x * 4.
    for (unsigned i = raw_starts_[a]; i < raw_starts_[a + 1]; ++i) {
      std::copy(seconds.begin(), seconds.end(),
                raw_pairs_.begin() + raws_[i] * 4);
    }
  });
}

void FileNameMatcher::ClearQuickBits() {
  ForEachOf(firsts_, [this](unsigned a) {
    for (unsigned i = raw_starts_[a]; i < raw_starts_[a + 1]; ++i) {
      std::fill_n(raw_pairs_.begin() + raws_[i] * 4, 4, uint64_t{0});
    }
    seconds_[a].fill(0);
  });
  firsts_.fill(0);
  any_second_.fill(0);
  const char* text = upper_text_.data();
  for (const Distinct& d : distinct_) {
    const auto at = [&](size_t k) {
      return static_cast<unsigned char>(text[d.start + k]);
    };
    if (d.size >= 3) {
      triples_[TripleBit(at(0), at(1), at(2)) / 64] = 0;
    } else if (d.size == 2) {
      pairs_[(at(0) << 8 | at(1)) / 64] = 0;
    }
  }
  singles_.fill(0);
  has_short_names_ = false;
}

void FileNameMatcher::Reset(const std::vector<std::string_view>& names) {
  ClearQuickBits();
  distinct_.clear();
  distinct_of_.resize(names.size());
  same_next_.resize(names.size());
  key_length_ = 0;
  max_length_ = 0;
  size_t total = 0;
  for (std::string_view name : names) {
    total += name.size();
    max_length_ = std::max(max_length_, name.size());
    if (!name.empty() && (key_length_ == 0 || name.size() < key_length_)) {
      key_length_ = name.size();
    }
  }
  key_length_ = std::min(key_length_, kMaxKeyLength);
  key_mask_ = key_length_ == kMaxKeyLength
                  ? ~uint64_t{0}
                  : (uint64_t{1} << (8 * key_length_)) - 1;
  // Room for twice the names: short probe runs. The table keeps its room
  // from one group of names to the next.
  size_t slots = kMinSlots;
  unsigned shift = 60;
  while (slots < 2 * names.size()) {
    slots *= 2;
    --shift;
  }
  if (table_.size() < slots) table_.resize(slots);
  table_mask_ = slots - 1;
  table_shift_ = shift;
  if (++round_ == 0) {
    // Once in four billion rounds: no slot is taken for one of this round.
    std::fill(table_.begin(), table_.end(), Slot{});
    round_ = 1;
  }
  // The upper-case names, written into room made once (with eight bytes
  // more, for NameKey); a name met before gives its text back.
  upper_text_.resize(total + kMaxKeyLength);
  char* const text = upper_text_.data();
  size_t end = 0;
  for (uint32_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    same_next_[i] = kNone;
    if (name.empty()) {
      distinct_of_[i] = kNone;
      continue;
    }
    char* const upper = text + end;
    size_t k = 0;
    // Eight characters at once while they are ASCII.
    for (uint64_t word; kLittleEndian && k + 8 <= name.size() &&
                        FoldAscii(Load8(name.data() + k), &word);
         k += 8) {
      std::memcpy(upper + k, &word, sizeof word);
    }
    for (; k < name.size(); ++k) {
      upper[k] = static_cast<char>(Upper(name[k]));
    }
    const uint64_t key = NameKey(upper);
    const size_t slot = FindSlot(key);
    // The names of this key, then the one equal to this name.
    uint32_t d = kNone;
    uint32_t last = kNone;
    for (uint32_t c = table_[slot].round == round_ ? table_[slot].head : kNone;
         c != kNone; c = distinct_[c].next) {
      const Distinct& other = distinct_[c];
      if (other.size == name.size() &&
          std::memcmp(text + other.start, upper, name.size()) == 0) {
        d = c;
        break;
      }
      last = c;
    }
    distinct_of_[i] = d;
    if (d != kNone) {
      same_next_[distinct_[d].last] = i;
      distinct_[d].last = i;
      continue;
    }
    d = static_cast<uint32_t>(distinct_.size());
    distinct_.push_back(Distinct{static_cast<uint32_t>(end),
                                 static_cast<uint32_t>(name.size()), i, i,
                                 kNone});
    distinct_of_[i] = d;
    end += name.size();
    if (last == kNone) {
      table_[slot] = Slot{key, d, round_};
    } else {
      distinct_[last].next = d;
    }
    const auto at = [upper](size_t k) {
      return static_cast<unsigned char>(upper[k]);
    };
    SetBit(firsts_.data(), at(0));
    if (name.size() >= 2) {
      SetBit(seconds_[at(0)].data(), at(1));
    } else {
      SetBit(any_second_.data(), at(0));
    }
    if (name.size() >= 3) {
      SetBit(triples_.data(), TripleBit(at(0), at(1), at(2)));
    } else if (name.size() == 2) {
      SetBit(pairs_.data(), at(0) << 8 | at(1));
      has_short_names_ = true;
    } else {
      SetBit(singles_.data(), at(0));
      has_short_names_ = true;
    }
  }
  upper_text_.resize(end);
  MarkRawPairs();
}

bool FileNameMatcher::MayMatchShortName(std::string_view line) const {
  if (line.empty()) return false;
  const unsigned a = Upper(line[0]);
  return TestBit(singles_.data(), a) ||
         (line.size() >= 2 && TestBit(pairs_.data(), a << 8 | Upper(line[1])));
}

void FileNameMatcher::Match(std::string_view line,
                            std::vector<uint32_t>* matches) const {
  if (key_length_ == 0 || line.size() < key_length_) return;
  // One lookup by the line's first characters, as many as the key has:
  // every name the line begins with begins so.
  uint64_t key;
  if (kLittleEndian && line.size() >= 8 &&
      FoldAscii(Load8(line.data()), &key)) {
    key &= key_mask_;
  } else {
    key = LineKey(line.data());
  }
  const size_t slot = FindSlot(key);
  if (table_[slot].round != round_) return;
  const size_t start = matches->size();
  size_t groups = 0;
  for (uint32_t c = table_[slot].head; c != kNone; c = distinct_[c].next) {
    const Distinct& d = distinct_[c];
    if (d.size > line.size()) continue;
    const char* const name = upper_text_.data() + d.start;
    size_t k = key_length_;
    while (k < d.size &&
           Upper(line[k]) == static_cast<unsigned char>(name[k])) {
      ++k;
    }
    if (k < d.size) continue;
    for (uint32_t i = d.first; i != kNone; i = same_next_[i]) {
      matches->push_back(i);
    }
    ++groups;
  }
  // Each name's indexes are ascending; names of one key interleave.
  if (groups > 1) std::sort(matches->begin() + start, matches->end());
}

bool FileNameMatcher::Begins(std::string_view line, uint32_t i) const {
  if (distinct_of_[i] == kNone) return false;
  const Distinct& d = distinct_[distinct_of_[i]];
  if (line.size() < d.size) return false;
  const char* const name = upper_text_.data() + d.start;
  for (size_t k = 0; k < d.size; ++k) {
    if (Upper(line[k]) != static_cast<unsigned char>(name[k])) return false;
  }
  return true;
}

}  // namespace taly
