// Which of many downloaded file names a list line begins with. The counter
// update raises every line that begins with the file's name, in any mix of
// case; a batch of downloads asks this once per line for all its names
// instead of comparing each name in turn.
//
// Most lines of a list begin with none of the names: their first three
// characters, folded to upper case, already say so for nearly all of them
// (one bit each in a small table, hashed; names of one or two characters,
// rare, have tables of their own). For the others the line's first
// characters, as many as the shortest name has (at most eight), are folded
// to upper case into one integer and looked up once in an open-addressing
// table of the names' beginnings; the few names that share a beginning are
// compared on. No text is made per line, and setting the matcher to new
// names takes a few dozen steps per name, in room kept from the names
// before.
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
  // of a list are; true when it may begin with one. A caller asking it
  // before Match saves the lookup for most lines.
  bool MayMatch(std::string_view line) const {
    if (line.size() >= 3 &&
        TestBit(triples_.data(),
                TripleBit(Upper(line[0]), Upper(line[1]), Upper(line[2])))) {
      return true;
    }
    return has_short_names_ && MayMatchShortName(line);
  }
  // True when the line begins with name i.
  bool Begins(std::string_view line, uint32_t i) const;
  // The length of the longest name: a change of a line after this many
  // characters cannot change which names it begins with.
  size_t max_length() const { return max_length_; }

 private:
  // One upper-case name, the same for one or more indexes.
  struct Distinct {
    uint32_t start;  // its text is upper_text_[start, start + size)
    uint32_t size;
    // Its indexes, ascending: first, same_next_[first], ... up to last.
    uint32_t first;
    uint32_t last;
    // The next distinct name with the same key, or kNone.
    uint32_t next;
  };
  // A slot of the table: the first distinct name of a key + 1 (0: empty).
  struct Slot {
    uint64_t key;
    uint32_t head;
  };

  unsigned Upper(char c) const { return upper_[static_cast<unsigned char>(c)]; }
  static size_t TripleBit(unsigned a, unsigned b, unsigned c) {
    return ((a << 16 | b << 8 | c) * 0x9e3779b1u) >> 16;
  }
  static bool TestBit(const uint64_t* bits, size_t n) {
    return (bits[n / 64] >> (n % 64)) & 1;
  }
  static void SetBit(uint64_t* bits, size_t n) {
    bits[n / 64] |= uint64_t{1} << (n % 64);
  }
  // MayMatch for the names of one or two characters.
  bool MayMatchShortName(std::string_view line) const;
  // The first key_length_ characters of `text` (which has that many) in
  // upper case, one byte each; `fold` when `text` is not in upper case yet.
  uint64_t KeyOf(const char* text, bool fold) const;
  size_t SlotOf(uint64_t key) const {
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> table_shift_);
  }
  // Clears the bits the names held now set in the quick-no tables.
  void ClearQuickBits();

  static constexpr uint32_t kNone = UINT32_MAX;

  std::array<unsigned char, 256> upper_{};  // UpperChar of each character
  std::string upper_text_;                  // the distinct upper-case names
  std::vector<Distinct> distinct_;
  // Each index's distinct name (kNone: an empty name), and the next index
  // of the same distinct name (kNone: the last).
  std::vector<uint32_t> distinct_of_;
  std::vector<uint32_t> same_next_;
  std::vector<Slot> table_;
  unsigned table_shift_ = 60;  // 64 - log2 of table_.size()
  // The names are looked up by their first this many characters: those of
  // the shortest name (but for empty ones), at most eight.
  size_t key_length_ = 0;
  size_t max_length_ = 0;
  // The quick no: a bit for the first three characters of each name of
  // three or more (hashed); for the names of one and two characters, rare,
  // a bit for each.
  std::vector<uint64_t> triples_;
  bool has_short_names_ = false;
  std::array<uint64_t, 4> singles_{};
  std::vector<uint64_t> pairs_;
};

}  // namespace taly

#endif  // TALY_COUNTING_FILE_NAME_MATCHER_H_
