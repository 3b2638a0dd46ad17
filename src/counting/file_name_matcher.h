// Which of many downloaded file names a list line begins with. The counter
// update raises every line that begins with the file's name, in any mix of
// case; a batch of downloads asks this once per line for all its names
// instead of comparing each name in turn.
#ifndef TALY_COUNTING_FILE_NAME_MATCHER_H_
#define TALY_COUNTING_FILE_NAME_MATCHER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace taly {

class FileNameMatcher {
 public:
  // names[i] is the i-th name, in the case the log wrote it. An empty name
  // matches no line.
  explicit FileNameMatcher(const std::vector<std::string_view>& names);

  // Appends to *matches, in ascending order, the index of every name the
  // line begins with (compared in upper case, as UpperText makes it).
  void Match(std::string_view line, std::vector<uint32_t>* matches) const;
  // True when the line begins with name i.
  bool Begins(std::string_view line, uint32_t i) const;
  // The length of the longest name: a change of a line after this many
  // characters cannot change which names it begins with.
  size_t max_length() const { return max_length_; }

 private:
  std::vector<std::string> upper_names_;
  // Upper-case name -> the indexes of the names that equal it, ascending.
  std::unordered_map<std::string, std::vector<uint32_t>> indexes_;
  // The distinct name lengths, ascending.
  std::vector<size_t> lengths_;
  size_t max_length_ = 0;
  // A quick no for most lines: the first character of every one-character
  // name, and the first two characters of every longer name, as bits.
  std::array<uint64_t, 4> first_chars_{};
  std::vector<uint64_t> first_pairs_;
};

}  // namespace taly

#endif  // TALY_COUNTING_FILE_NAME_MATCHER_H_
