#include "counting/file_name_matcher.h"

#include <algorithm>

#include "util/text_case.h"

namespace taly {
namespace {

constexpr size_t kPairCount = 256 * 256;

unsigned UpperCode(char c) { return static_cast<unsigned char>(UpperChar(c)); }

void SetBit(uint64_t* bits, size_t n) {
  bits[n / 64] |= uint64_t{1} << (n % 64);
}

bool TestBit(const uint64_t* bits, size_t n) {
  return (bits[n / 64] >> (n % 64)) & 1;
}

}  // namespace

FileNameMatcher::FileNameMatcher(const std::vector<std::string_view>& names)
    : first_pairs_(kPairCount / 64, 0) {
  upper_names_.reserve(names.size());
  for (uint32_t i = 0; i < names.size(); ++i) {
    std::string upper = UpperText(names[i]);
    if (upper.empty()) {
      upper_names_.push_back(upper);
      continue;
    }
    if (upper.size() == 1) {
      SetBit(first_chars_.data(), UpperCode(upper[0]));
    } else {
      SetBit(first_pairs_.data(),
             UpperCode(upper[0]) << 8 | UpperCode(upper[1]));
    }
    if (std::find(lengths_.begin(), lengths_.end(), upper.size()) ==
        lengths_.end()) {
      lengths_.push_back(upper.size());
    }
    max_length_ = std::max(max_length_, upper.size());
    indexes_[upper].push_back(i);
    upper_names_.push_back(std::move(upper));
  }
  std::sort(lengths_.begin(), lengths_.end());
}

void FileNameMatcher::Match(std::string_view line,
                            std::vector<uint32_t>* matches) const {
  if (line.empty()) return;
  const unsigned first = UpperCode(line[0]);
  const bool maybe =
      TestBit(first_chars_.data(), first) ||
      (line.size() >= 2 &&
       TestBit(first_pairs_.data(), first << 8 | UpperCode(line[1])));
  if (!maybe) return;

  const size_t start = matches->size();
  size_t groups = 0;
  std::string key;
  for (size_t length : lengths_) {
    if (length > line.size()) break;
    while (key.size() < length) key.push_back(UpperChar(line[key.size()]));
    auto it = indexes_.find(key);
    if (it == indexes_.end()) continue;
    matches->insert(matches->end(), it->second.begin(), it->second.end());
    ++groups;
  }
  // Each name's indexes are ascending; names of several lengths interleave.
  if (groups > 1) std::sort(matches->begin() + start, matches->end());
}

bool FileNameMatcher::Begins(std::string_view line, uint32_t i) const {
  const std::string& name = upper_names_[i];
  if (name.empty() || line.size() < name.size()) return false;
  for (size_t k = 0; k < name.size(); ++k) {
    if (UpperChar(line[k]) != name[k]) return false;
  }
  return true;
}

}  // namespace taly
