// Which of many downloaded file names a list line begins with. The counter
// update raises every line that begins with the file's name, in any mix of
// case; a batch of downloads asks this once per line for all its names
// instead of comparing each name in turn.
//
// Most lines of a list begin with none of the names: their first two
// characters as they stand already say so for most (one bit for each pair,
// set for every case of the names' first two), their first three upper-case
// characters for nearly all others (one bit each in small tables). For the
// others the line's first characters, as many as the shortest name has,
// are folded to upper case and hashed, and looked up once in an
// open-addressing table of the names' beginnings of that length; the few
// names that share a beginning are compared on. No text is made per line.
#ifndef TALY_COUNTING_FILE_NAME_MATCHER_H_
#define TALY_COUNTING_FILE_NAME_MATCHER_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace taly {

class FileNameMatcher {
 public:
  // Matches no line until Reset.
  FileNameMatcher();
  // names[i] is the i-th name, in the case the log wrote it. An empty name
  // matches no line.
  explicit FileNameMatcher(const std::vector<std::string_view>& names);

  // Matches `names` from now on, as a matcher made for them would. A batch
  // reuses one matcher for all its lists: the bits the names before set are
  // cleared one by one and the tables keep their room, instead of fresh
  // tables zeroed for every list.
  void Reset(const std::vector<std::string_view>& names);

  // Appends to *matches, in ascending order, the index of every name the
  // line begins with (compared in upper case, as UpperText makes it).
  void Match(std::string_view line, std::vector<uint32_t>* matches) const;
  // False for a line that begins with none of the names, which most lines
  // of a list are; true when it may begin with one. Match asks it first; a
  // caller asking it before Match saves the call for most lines.
  bool MayMatch(std::string_view line) const {
    if (line.empty()) return false;
    // The first two characters as they stand: one bit for any case.
    if (line.size() >= 2 &&
        !TestBit(raw_pairs_.data(), static_cast<unsigned char>(line[0]) << 8 |
                                        static_cast<unsigned char>(line[1]))) {
      return false;
    }
    const unsigned a = Upper(line[0]);
    if (TestBit(single_.data(), a)) return true;
    if (line.size() < 2) return false;
    const unsigned b = Upper(line[1]);
    return TestBit(pairs_.data(), a << 8 | b) ||
           (line.size() >= 3 &&
            TestBit(triples_.data(), TripleBit(a, b, Upper(line[2]))));
  }
  // True when the line begins with name i.
  bool Begins(std::string_view line, uint32_t i) const;
  // The length of the longest name: a change of a line after this many
  // characters cannot change which names it begins with.
  size_t max_length() const { return max_length_; }

 private:
  // One upper-case name and the indexes of the names equal to it.
  struct Distinct {
    uint32_t name;   // index of its first name
    uint32_t first;  // its indexes are indexes_[first, end)
    uint32_t end;
    // The next distinct name with the same first prefix_length_
    // characters, or kNone.
    uint32_t next;
  };

  unsigned Upper(char c) const { return upper_[static_cast<unsigned char>(c)]; }
  static size_t TripleBit(unsigned a, unsigned b, unsigned c) {
    return ((a << 16 | b << 8 | c) * 0x9e3779b1u) >> 16;
  }
  static bool TestBit(const uint64_t* bits, size_t n) {
    return (bits[n / 64] >> (n % 64)) & 1;
  }
  std::string_view UpperName(uint32_t i) const {
    return std::string_view(upper_text_)
        .substr(name_starts_[i], name_starts_[i + 1] - name_starts_[i]);
  }
  // Clears the quick-no bits of the names held now.
  void ClearQuickBits();
  // Sets the bits of raw_pairs_ for the upper-case name: every pair of
  // characters whose upper case begins it (for a name of one character,
  // that character and any other).
  void MarkRawPairs(std::string_view upper);
  // The hash of the first prefix_length_ characters of `text` (which has
  // that many), folded to upper case when `fold`.
  uint64_t PrefixHash(std::string_view text, bool fold) const;
  // True when `text` begins with the first prefix_length_ characters of the
  // upper-case `upper`, in any case.
  bool SamePrefix(std::string_view text, std::string_view upper) const;
  // The slot of a hash in table_.
  size_t SlotOf(uint64_t hash) const {
    return static_cast<size_t>(hash ^ (hash >> 29)) & (table_.size() - 1);
  }

  static constexpr uint32_t kNone = UINT32_MAX;

  std::array<unsigned char, 256> upper_{};  // UpperChar of each character
  std::string upper_text_;                  // the upper-case names, in order
  std::vector<uint32_t> name_starts_;       // name i is [starts[i], [i + 1])
  std::vector<Distinct> distinct_;
  std::vector<uint32_t> indexes_;  // each distinct name's indexes, ascending
  // The first distinct name of each beginning + 1; 0: an empty slot.
  std::vector<uint32_t> table_;
  // The length of the shortest name (but for empty ones): the names are
  // looked up by their first this many characters.
  size_t prefix_length_ = 0;
  size_t max_length_ = 0;
  // A quick no for most lines, as bits: the one-character names, the
  // two-character names, and the first three characters of longer names
  // (hashed).
  std::array<uint64_t, 4> single_{};
  std::vector<uint64_t> pairs_;
  std::vector<uint64_t> triples_;
  // A quicker no, before those: a bit for each pair of characters as a line
  // has them, set for every case of every name's first two characters.
  std::vector<uint64_t> raw_pairs_;
  // The characters whose upper case is u: raws_[raw_starts_[u], [u + 1]).
  std::array<uint16_t, 257> raw_starts_{};
  std::array<unsigned char, 256> raws_{};
  // Scratch space of Reset: each name's distinct name, and how many names
  // each distinct name has.
  std::vector<uint32_t> distinct_of_;
  std::vector<uint32_t> counts_;
};

}  // namespace taly

#endif  // TALY_COUNTING_FILE_NAME_MATCHER_H_
