// Which of many downloaded file names a list line begins with. The counter
// update raises every line that begins with the file's name, in any mix of
// case; a batch of downloads asks this once per line for all its names
// instead of comparing each name in turn.
//
// Most lines of a list begin with none of the names: their first two
// characters as they stand already say so for most (one bit for each pair,
// set for every case of the names' first two), their first three folded to
// upper case for nearly all others (one bit each in a small table, hashed;
// names of one or two characters, rare, have tables of their own). For the
// others the line's first characters, as many as the shortest name has (at most
// eight), are folded to upper case into one integer and looked up once in an
// open-addressing table of the names' beginnings; the few names that share a
// beginning are compared on. No text is made per line, and setting the matcher
// to new names takes a few dozen steps per name, in room kept from the names
// before.
#ifndef TALY_COUNTING_FILE_NAME_MATCHER_H_
#define TALY_COUNTING_FILE_NAME_MATCHER_H_

#include <array>
#include <bit>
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
  // MayMatch with the quick-no tables' addresses taken once. A loop that
  // asks it of many lines keeps them in registers instead of loading them
  // from the matcher for every line. Valid until the matcher is Reset.
  class QuickTest {
   public:
    explicit QuickTest(const FileNameMatcher& matcher)
        : raw_pairs_(matcher.raw_pairs_.data()),
          triples_(matcher.triples_.data()),
          upper_(matcher.upper_.data()),
          matcher_(&matcher) {}

    bool MayMatch(std::string_view line) const {
      if (line.size() >= 2) {
        // The first two characters as one index, the first in the high byte.
        const unsigned pair = static_cast<unsigned char>(line[0]) << 8 |
                              static_cast<unsigned char>(line[1]);
        if (!TestBit(raw_pairs_, pair)) return false;
        if (line.size() >= 3 &&
            TestBit(triples_,
                    TripleBit(upper_[pair >> 8], upper_[pair & 0xff],
                              upper_[static_cast<unsigned char>(line[2])]))) {
          return true;
        }
      }
      return matcher_->has_short_names_ && matcher_->MayMatchShortName(line);
    }

   private:
    const uint64_t* raw_pairs_;
    const uint64_t* triples_;
    const unsigned char* upper_;
    const FileNameMatcher* matcher_;
  };

  // False for a line that begins with none of the names, which most lines
  // of a list are; true when it may begin with one. A caller asking it
  // before Match saves the lookup for most lines.
  bool MayMatch(std::string_view line) const {
    return QuickTest(*this).MayMatch(line);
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
  // A slot of the table: the first distinct name of a key. Only the slots
  // of the names held now, those of round_, are in use: the table is not
  // cleared for new names.
  struct Slot {
    uint64_t key = 0;
    uint32_t head = 0;
    uint32_t round = 0;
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
  // The first key_length_ characters of a line (which has that many) in
  // upper case, one byte each, the first in the lowest.
  uint64_t LineKey(const char* line) const;
  // The same of a name in upper case, with at least eight bytes readable
  // from `upper`.
  uint64_t NameKey(const char* upper) const;
  size_t SlotOf(uint64_t key) const {
    return static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> table_shift_);
  }
  // The slot of a key, or the empty slot where it goes.
  size_t FindSlot(uint64_t key) const {
    size_t slot = SlotOf(key);
    while (table_[slot].round == round_ && table_[slot].key != key) {
      slot = (slot + 1) & table_mask_;
    }
    return slot;
  }
  // Clears the bits the names held now set in the quick-no tables.
  void ClearQuickBits();
  // Sets the bits of raw_pairs_ for the names' first two characters noted
  // in firsts_, seconds_ and any_second_: every pair of characters whose
  // upper case begins a name (for a name of one character, that character
  // and any other). The pairs of each first character are written whole.
  void MarkRawPairs();
  // Calls f(c) for every character c of a set of 256 bits.
  template <typename F>
  static void ForEachOf(const std::array<uint64_t, 4>& set, F f) {
    for (unsigned w = 0; w < 4; ++w) {
      for (uint64_t bits = set[w]; bits != 0; bits &= bits - 1) {
        f(w * 64 + static_cast<unsigned>(std::countr_zero(bits)));
      }
    }
  }

  static constexpr uint32_t kNone = UINT32_MAX;

  std::array<unsigned char, 256> upper_{};  // UpperChar of each character
  std::string upper_text_;                  // the distinct upper-case names
  std::vector<Distinct> distinct_;
  // Each index's distinct name (kNone: an empty name), and the next index
  // of the same distinct name (kNone: the last).
  std::vector<uint32_t> distinct_of_;
  std::vector<uint32_t> same_next_;
  // The first table_mask_ + 1 slots (a power of two) are the table.
  std::vector<Slot> table_;
  size_t table_mask_ = 0;
  unsigned table_shift_ = 64;  // 64 - log2 of the table's slots
  uint32_t round_ = 0;
  // The names are looked up by their first this many characters: those of
  // the shortest name (but for empty ones), at most eight.
  size_t key_length_ = 0;
  uint64_t key_mask_ = 0;  // the bytes of a key: key_length_ of the eight
  size_t max_length_ = 0;
  // The quick no: a bit for each pair of characters as a line has them,
  // set for every case of every name's first two characters; a bit for the
  // first three characters of each name of three or more (hashed); for the
  // names of one and two characters, rare, a bit for each.
  std::vector<uint64_t> raw_pairs_;
  // The names' first characters (in upper case), the second characters of
  // each, and those that begin a name of one character.
  std::array<uint64_t, 4> firsts_{};
  std::vector<std::array<uint64_t, 4>> seconds_;
  std::array<uint64_t, 4> any_second_{};
  std::vector<uint64_t> triples_;
  bool has_short_names_ = false;
  std::array<uint64_t, 4> singles_{};
  std::vector<uint64_t> pairs_;
  // The characters whose upper case is u: raws_[raw_starts_[u], [u + 1]),
  // and as 256 bits in raw_sets_[u].
  std::array<uint16_t, 257> raw_starts_{};
  std::array<unsigned char, 256> raws_{};
  std::array<std::array<uint64_t, 4>, 256> raw_sets_{};
};

}  // namespace taly

#endif  // TALY_COUNTING_FILE_NAME_MATCHER_H_
