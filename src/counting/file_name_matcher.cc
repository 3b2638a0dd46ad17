#include "counting/file_name_matcher.h"

#include <algorithm>

#include "util/text_case.h"

namespace taly {
namespace {

constexpr size_t kPairBits = 256 * 256;
constexpr size_t kTripleBits = 256 * 256;

// The hash of a name, one character at a time (64-bit FNV-1a).
constexpr uint64_t kHashStart = 0xcbf29ce484222325ull;
uint64_t HashStep(uint64_t hash, unsigned c) {
  return (hash ^ c) * 0x100000001b3ull;
}

void SetBit(uint64_t* bits, size_t n) {
  bits[n / 64] |= uint64_t{1} << (n % 64);
}

}  // namespace

FileNameMatcher::FileNameMatcher()
    : pairs_(kPairBits / 64, 0),
      triples_(kTripleBits / 64, 0),
      raw_pairs_(kPairBits / 64, 0) {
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
  }
  name_starts_.push_back(0);
  table_.assign(16, 0);
}

FileNameMatcher::FileNameMatcher(const std::vector<std::string_view>& names)
    : FileNameMatcher() {
  Reset(names);
}

void FileNameMatcher::MarkRawPairs(std::string_view upper) {
  const unsigned a = static_cast<unsigned char>(upper[0]);
  for (unsigned i = raw_starts_[a]; i < raw_starts_[a + 1]; ++i) {
    const unsigned x = raws_[i];
    if (upper.size() == 1) {
      // Any second character: the four words of x's pairs whole.
      for (unsigned w = 0; w < 4; ++w) raw_pairs_[x * 4 + w] = ~0ull;
      continue;
    }
    const unsigned b = static_cast<unsigned char>(upper[1]);
    for (unsigned k = raw_starts_[b]; k < raw_starts_[b + 1]; ++k) {
      SetBit(raw_pairs_.data(), x << 8 | raws_[k]);
    }
  }
}

void FileNameMatcher::ClearQuickBits() {
  single_.fill(0);
  // Eight kilobytes cleared at once: each name set bits for every case of
  // its first two characters, which would be found again one by one.
  std::fill(raw_pairs_.begin(), raw_pairs_.end(), 0);
  for (uint32_t i = 0; i + 1 < name_starts_.size(); ++i) {
    const std::string_view upper = UpperName(i);
    if (upper.size() < 2) continue;
    const unsigned a = static_cast<unsigned char>(upper[0]);
    const unsigned b = static_cast<unsigned char>(upper[1]);
    if (upper.size() == 2) {
      pairs_[(a << 8 | b) / 64] = 0;
    } else {
      triples_[TripleBit(a, b, static_cast<unsigned char>(upper[2])) / 64] = 0;
    }
  }
}

void FileNameMatcher::Reset(const std::vector<std::string_view>& names) {
  ClearQuickBits();
  upper_text_.clear();
  name_starts_.clear();
  distinct_.clear();
  indexes_.clear();
  max_length_ = 0;
  prefix_length_ = 0;
  name_starts_.reserve(names.size() + 1);
  size_t total = 0;
  for (std::string_view name : names) total += name.size();
  // The upper-case names written into room made once.
  upper_text_.resize(total);
  char* upper = upper_text_.data();
  size_t start = 0;
  for (std::string_view name : names) {
    name_starts_.push_back(static_cast<uint32_t>(start));
    for (size_t k = 0; k < name.size(); ++k) {
      upper[start + k] = static_cast<char>(Upper(name[k]));
    }
    start += name.size();
    max_length_ = std::max(max_length_, name.size());
    if (!name.empty() &&
        (prefix_length_ == 0 || name.size() < prefix_length_)) {
      prefix_length_ = name.size();
    }
  }
  name_starts_.push_back(static_cast<uint32_t>(upper_text_.size()));

  // Room for twice the names: short probe runs.
  size_t slots = 16;
  while (slots < 2 * names.size()) slots *= 2;
  table_.assign(slots, 0);
  distinct_of_.assign(names.size(), kNone);
  counts_.clear();
  // Each name's distinct name, then the indexes of each in one run.
  for (uint32_t i = 0; i < names.size(); ++i) {
    const std::string_view upper = UpperName(i);
    if (upper.empty()) continue;
    MarkRawPairs(upper);
    const unsigned a = static_cast<unsigned char>(upper[0]);
    if (upper.size() == 1) {
      SetBit(single_.data(), a);
    } else if (upper.size() == 2) {
      SetBit(pairs_.data(), a << 8 | static_cast<unsigned char>(upper[1]));
    } else {
      SetBit(triples_.data(), TripleBit(a, static_cast<unsigned char>(upper[1]),
                                        static_cast<unsigned char>(upper[2])));
    }
    // The names of this beginning, then the one equal to this name.
    // The name is in upper case already: hashed and compared as it is.
    const std::string_view prefix = upper.substr(0, prefix_length_);
    size_t slot = SlotOf(PrefixHash(prefix, /*fold=*/false));
    while (table_[slot] != 0 &&
           !std::equal(prefix.begin(), prefix.end(),
                       UpperName(distinct_[table_[slot] - 1].name).begin())) {
      slot = (slot + 1) & (table_.size() - 1);
    }
    uint32_t d = kNone;
    uint32_t last = kNone;
    for (uint32_t c = table_[slot] == 0 ? kNone : table_[slot] - 1; c != kNone;
         c = distinct_[c].next) {
      if (UpperName(distinct_[c].name) == upper) {
        d = c;
        break;
      }
      last = c;
    }
    if (d == kNone) {
      d = static_cast<uint32_t>(distinct_.size());
      distinct_.push_back(Distinct{i, 0, 0, kNone});
      counts_.push_back(0);
      if (last == kNone) {
        table_[slot] = d + 1;
      } else {
        distinct_[last].next = d;
      }
    }
    distinct_of_[i] = d;
    ++counts_[d];
  }
  uint32_t next = 0;
  for (uint32_t d = 0; d < distinct_.size(); ++d) {
    distinct_[d].first = distinct_[d].end = next;
    next += counts_[d];
  }
  indexes_.resize(next);
  for (uint32_t i = 0; i < names.size(); ++i) {
    if (distinct_of_[i] != kNone) {
      indexes_[distinct_[distinct_of_[i]].end++] = i;
    }
  }
}

uint64_t FileNameMatcher::PrefixHash(std::string_view text, bool fold) const {
  uint64_t hash = kHashStart;
  for (size_t k = 0; k < prefix_length_; ++k) {
    const unsigned c = static_cast<unsigned char>(text[k]);
    hash = HashStep(hash, fold ? Upper(text[k]) : c);
  }
  return hash;
}

bool FileNameMatcher::SamePrefix(std::string_view text,
                                 std::string_view upper) const {
  for (size_t k = 0; k < prefix_length_; ++k) {
    if (Upper(text[k]) != static_cast<unsigned char>(upper[k])) return false;
  }
  return true;
}

void FileNameMatcher::Match(std::string_view line,
                            std::vector<uint32_t>* matches) const {
  if (!MayMatch(line) || line.size() < prefix_length_ || prefix_length_ == 0) {
    return;
  }
  // One lookup by the line's first characters, as many as the shortest
  // name has: every name the line begins with begins so.
  size_t slot = SlotOf(PrefixHash(line, /*fold=*/true));
  while (table_[slot] != 0 &&
         !SamePrefix(line, UpperName(distinct_[table_[slot] - 1].name))) {
    slot = (slot + 1) & (table_.size() - 1);
  }
  if (table_[slot] == 0) return;
  const size_t start = matches->size();
  size_t groups = 0;
  for (uint32_t c = table_[slot] - 1; c != kNone; c = distinct_[c].next) {
    const Distinct& d = distinct_[c];
    const std::string_view name = UpperName(d.name);
    if (name.size() > line.size()) continue;
    size_t k = prefix_length_;
    while (k < name.size() &&
           Upper(line[k]) == static_cast<unsigned char>(name[k])) {
      ++k;
    }
    if (k < name.size()) continue;
    matches->insert(matches->end(), indexes_.begin() + d.first,
                    indexes_.begin() + d.end);
    ++groups;
  }
  // Each name's indexes are ascending; names of one beginning interleave.
  if (groups > 1) std::sort(matches->begin() + start, matches->end());
}

bool FileNameMatcher::Begins(std::string_view line, uint32_t i) const {
  const std::string_view name = UpperName(i);
  if (name.empty() || line.size() < name.size()) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    if (Upper(line[k]) != static_cast<unsigned char>(name[k])) return false;
  }
  return true;
}

}  // namespace taly
