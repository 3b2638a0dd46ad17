#include "counting/count_state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "counting/count_field.h"
#include "platform/file_query.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace taly {
namespace {

constexpr char kStateHeader[] = "TALY count state 1";
// The journal is written in format 2 (each list and each caller named once
// where it comes up, the downloads naming their list by its number); one
// of format 1 (every download with its list path and caller), left by an
// earlier TALY that stopped in a batch, is read as well.
constexpr char kJournalHeader[] = "TALY count journal 2";
constexpr char kJournalHeader1[] = "TALY count journal 1";

// True when one of the eight bytes of `word` is a character WriteEscaped
// may have to escape: below 14 (tab, CR and LF among them) or a backslash.
// A byte below 14 or equal to the backslash sets its high bit in the result
// (the borrow of a lower byte may set it for a byte above; the bytes are
// then looked at one by one anyway).
inline bool MayNeedEscape(uint64_t word) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHighs = 0x8080808080808080ull;
  const uint64_t backslashes = word ^ (kOnes * '\\');
  const uint64_t below = (word - kOnes * 14) & ~word;
  const uint64_t equal = (backslashes - kOnes) & ~backslashes;
  return ((below | equal) & kHighs) != 0;
}

// MayNeedEscape() of two words at once.
inline bool MayNeedEscape2(uint64_t first, uint64_t second) {
#if defined(__SSE2__)
  // Sixteen bytes in one register: a byte below 14 is one that the
  // smallest of it and 13 equals.
  const __m128i bytes =
      _mm_set_epi64x(static_cast<int64_t>(second), static_cast<int64_t>(first));
  const __m128i below =
      _mm_cmpeq_epi8(_mm_min_epu8(bytes, _mm_set1_epi8(13)), bytes);
  const __m128i backslash = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
  return _mm_movemask_epi8(_mm_or_si128(below, backslash)) != 0;
#else
  return MayNeedEscape(first) || MayNeedEscape(second);
#endif
}

// The letter an escaped character is written with, after a backslash; 0
// for a character written as it is.
constexpr std::array<char, 256> kEscapeLetter = [] {
  std::array<char, 256> letters{};
  letters['\\'] = '\\';
  letters['\t'] = 't';
  letters['\r'] = 'r';
  letters['\n'] = 'n';
  return letters;
}();

// Writes `value` in decimal at `at`, in `digits` characters (as many as
// it has), two at a time from its end; the end of what it wrote.
inline char* PutDecimal(uint32_t value, uint32_t digits, char* at) {
  char* const end = at + digits;
  char* p = end;
  while (value >= 100) {
    p -= 2;
    std::memcpy(p, &kDigitPairs[2 * (value % 100)], 2);
    value /= 100;
  }
  if (value >= 10) {
    std::memcpy(p - 2, &kDigitPairs[2 * value], 2);
  } else {
    p[-1] = static_cast<char>('0' + value);
  }
  return end;
}

// WriteEscaped() of a field that is not of the usual size, or that may
// hold something to escape.
char* WriteEscapedAtLength(std::string_view text, char* out) {
  const char* in = text.data();
  const char* const end = in + text.size();
  while (in < end) {
    const char* stop = end;
    if (end - in >= 8) {
      uint64_t word;
      std::memcpy(&word, in, sizeof word);
      if (!MayNeedEscape(word)) {
        std::memcpy(out, in, sizeof word);
        in += 8;
        out += 8;
        continue;
      }
      stop = in + 8;
    } else if (text.size() >= 8) {
      // The last few characters of a longer field: the word that ends with
      // them is looked at, the characters before them again.
      uint64_t word;
      std::memcpy(&word, end - 8, sizeof word);
      if (!MayNeedEscape(word)) {
        // Nothing to escape in the last eight: those of them in front of
        // `in` went out as they are, right in front of `out`, so the word
        // is written whole over them and the rest.
        const size_t rest = static_cast<size_t>(end - in);
        std::memcpy(out + rest - sizeof word, &word, sizeof word);
        return out + rest;
      }
    }
    for (; in < stop; ++in) {
      const char c = *in;
      const char letter = kEscapeLetter[static_cast<unsigned char>(c)];
      if (letter == 0) {
        *out++ = c;
      } else {
        *out++ = '\\';
        *out++ = letter;
      }
    }
  }
  return out;
}

// Fields are separated by tabs; a backslash, tab, CR or LF inside a field
// is written as a backslash and a letter. Writes the field at `out` (which
// has room for twice its characters) and returns the end of what it wrote.
inline char* WriteEscaped(std::string_view text, char* out) {
  // A journal of a batch of a hundred thousand downloads holds little to
  // escape: eight bytes at a time say whether they hold anything to look
  // at; those that do not are copied as they are. The usual field (a
  // name, a time, a caller's name) is written here, in the caller: its
  // first and its last eight bytes, overlapping, cover it.
  if (text.size() >= 8 && text.size() <= 16) {
    uint64_t head;
    uint64_t tail;
    std::memcpy(&head, text.data(), sizeof head);
    std::memcpy(&tail, text.data() + text.size() - 8, sizeof tail);
    if (!MayNeedEscape2(head, tail)) {
      std::memcpy(out, &head, sizeof head);
      std::memcpy(out + text.size() - 8, &tail, sizeof tail);
      return out + text.size();
    }
  } else if (text.size() > 16 && text.size() <= 24) {
    // A longer caller's name: three words, the last one overlapping.
    uint64_t words[3];
    std::memcpy(&words[0], text.data(), 2 * sizeof words[0]);
    std::memcpy(&words[2], text.data() + text.size() - 8, sizeof words[2]);
    if (!MayNeedEscape2(words[0], words[1]) && !MayNeedEscape(words[2])) {
      std::memcpy(out, &words[0], 2 * sizeof words[0]);
      std::memcpy(out + text.size() - 8, &words[2], sizeof words[2]);
      return out + text.size();
    }
  } else if (text.size() >= 4 && text.size() < 8) {
    // A short name: its first and its last four bytes, in one word.
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, text.data(), sizeof head);
    std::memcpy(&tail, text.data() + text.size() - 4, sizeof tail);
    const uint64_t word = head | uint64_t{tail} << 32;
    if (!MayNeedEscape2(word, word)) {
      std::memcpy(out, &head, sizeof head);
      std::memcpy(out + text.size() - 4, &tail, sizeof tail);
      return out + text.size();
    }
  }
  return WriteEscapedAtLength(text, out);
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    switch (text[++i]) {
      case 't':
        out.push_back('\t');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 'n':
        out.push_back('\n');
        break;
      default:
        out.push_back(text[i]);
    }
  }
  return out;
}

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    fields.push_back(Unescape(line.substr(start, tab - start)));
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  return fields;
}

// The complete lines of a text: a last line without its line end is left
// out (a record that was being appended when the run ended).
std::vector<std::string_view> CompleteLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string_view::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

template <typename T>
bool Number(const std::string& text, T* value) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), *value);
  return error == std::errc() && end == text.data() + text.size();
}

// Appends the fields as one line: the room for the longest it can be is
// made once, the fields written into it, and the rest cut off.
void AppendLine(std::initializer_list<std::string_view> fields,
                std::string* out) {
  size_t most = 0;
  for (std::string_view field : fields) most += 2 * field.size() + 1;
  const size_t old_size = out->size();
  out->resize(old_size + most);
  char* const begin = out->data();
  char* at = begin + old_size;
  bool first = true;
  for (std::string_view field : fields) {
    if (!first) *at++ = '\t';
    first = false;
    at = WriteEscaped(field, at);
  }
  *at++ = '\n';
  out->resize(static_cast<size_t>(at - begin));
}

std::string Join(std::initializer_list<std::string_view> fields) {
  std::string line;
  AppendLine(fields, &line);
  return line;
}

std::string LogLine(const LogPosition& log) {
  return Join({"log", std::to_string(log.device), std::to_string(log.inode),
               std::to_string(log.offset), std::to_string(log.lines),
               std::to_string(log.tail_hash), log.path});
}

bool ParseLog(const std::vector<std::string>& f, LogPosition* log) {
  return f.size() == 7 && Number(f[1], &log->device) &&
         Number(f[2], &log->inode) && Number(f[3], &log->offset) &&
         Number(f[4], &log->lines) && Number(f[5], &log->tail_hash) &&
         (log->path = f[6], true);
}

// Appends a download's line: the tag, then <logged> <bbs> <list path>
// <caller> <log time> <file name>.
void AppendDownloadLine(std::string_view tag, const DownloadView& d,
                        std::string* out) {
  AppendLine({tag, d.logged ? "1" : "0", d.is_bbs_download ? "1" : "0",
              d.list_path, d.caller_name, d.log_time, d.file_name},
             out);
}

constexpr size_t kMostDigits32 = 10;

// A list as a journal names it: its number, from 0 in the order the lists
// first come up, and the number's decimal text with the tab after it,
// written on every download line of the list. The text's room is copied
// whole, in one move: the bytes past the tab are written over after it.
struct ListNumber {
  uint32_t number = 0;
  uint8_t size = 0;  // the digits and the tab
  std::array<char, 16> digits{};
};

// The numbers of the lists a journal names. The entries of one list share
// their path's text where it is kept (a batch's plan keeps each path once,
// and its texts stay as they are while the journal is written), so a path
// is looked up by where its text begins and its length, in a table of its
// own (a few instructions a download), and by the text itself only the
// first time. Entries that each keep their own text (downloads left by
// earlier runs) are remembered by place only up to kMostKept of them.
class ListNumbers {
 public:
  ListNumbers() : places_(kFirstPlaces) {}

  // The list at `path`; `is_new` says whether this is the first time the
  // journal names it.
  const ListNumber& Of(std::string_view path, bool* is_new) {
    // Every empty path is one list, whether it is kept somewhere or not;
    // the table takes no place at null.
    static constexpr char kNoPath[] = "";
    const char* const text = path.empty() ? kNoPath : path.data();
    Place* place = Find(text);
    if (place->text == text && place->size == path.size()) {
      *is_new = false;
      return lists_[place->list];
    }
    auto [named, inserted] = by_text_.try_emplace(
        std::string(path), static_cast<uint32_t>(lists_.size()));
    *is_new = inserted;
    if (inserted) {
      ListNumber& list = lists_.emplace_back();
      list.number = named->second;
      char* const end =
          std::to_chars(list.digits.data(), list.digits.data() + kMostDigits32,
                        list.number)
              .ptr;
      *end = '\t';
      list.size = static_cast<uint8_t>(end + 1 - list.digits.data());
    }
    if (place->text == text || kept_ < kMostKept) {
      if (place->text != text) {
        ++kept_;
        place->text = text;
        if (2 * kept_ > places_.size()) place = Grow(text);
      }
      place->size = static_cast<uint32_t>(path.size());
      place->list = named->second;
    }
    return lists_[named->second];
  }

  // Room for the lists the views number below `count`.
  void Numbered(uint32_t count) { by_number_.assign(count, kNotNamed); }
  // Of() the list of a view: by its number where the view gives one (the
  // path looked up only the first time the number comes up).
  const ListNumber& Of(const DownloadView& view, bool* is_new) {
    if (view.list >= by_number_.size()) return Of(view.list_path, is_new);
    uint32_t& known = by_number_[view.list];
    if (known != kNotNamed) {
      *is_new = false;
      return lists_[known];
    }
    const ListNumber& list = Of(view.list_path, is_new);
    known = list.number;
    return list;
  }

 private:
  static constexpr uint32_t kNotNamed = UINT32_MAX;
  static constexpr size_t kMostKept = 4096;
  static constexpr size_t kFirstPlaces = 64;  // a power of two
  struct Place {
    const char* text = nullptr;  // where the path's text begins
    uint32_t size = 0;
    uint32_t list = 0;  // index into lists_
  };

  // The place of `text` in places_, or the free one where it would go.
  Place* Find(const char* text) {
    const size_t mask = places_.size() - 1;
    size_t at =
        (reinterpret_cast<uintptr_t>(text) * 0x9e3779b97f4a7c15ull) >> 32 &
        mask;
    while (places_[at].text != text && places_[at].text != nullptr) {
      at = (at + 1) & mask;
    }
    return &places_[at];
  }
  // Doubles the table; the place of `text` in it.
  Place* Grow(const char* text) {
    std::vector<Place> old(2 * places_.size());
    old.swap(places_);
    for (const Place& place : old) {
      if (place.text != nullptr) *Find(place.text) = place;
    }
    return Find(text);
  }

  std::vector<Place> places_;
  size_t kept_ = 0;
  std::vector<ListNumber> lists_;  // by number
  std::unordered_map<std::string, uint32_t> by_text_;
  // The journal's number of each list the views number, by their number.
  std::vector<uint32_t> by_number_;
};

// The most bytes a "list" line can take.
size_t ListLineMost(std::string_view path) {
  return 5 + sizeof(ListNumber::digits) + 2 * path.size() + 1;
}

// Writes the line "list <number> <path>" at `at`; the end of what it wrote.
char* PutListLine(const ListNumber& list, std::string_view path, char* at) {
  std::memcpy(at, "list\t", 5);
  std::memcpy(at + 5, list.digits.data(), list.digits.size());
  at += 5 + list.size;
  at = WriteEscaped(path, at);
  *at++ = '\n';
  return at;
}

// The most bytes a "caller" line can take.
size_t CallerLineMost(std::string_view caller) {
  return 7 + 2 * caller.size() + 1;
}

// Writes the line "caller <name>" at `at`; the end of what it wrote.
char* PutCallerLine(std::string_view caller, char* at) {
  std::memcpy(at, "caller\t", 7);
  at = WriteEscaped(caller, at + 7);
  *at++ = '\n';
  return at;
}

// The most bytes a "d" line can take.
size_t EntryLineMost(const DownloadView& d) {
  return 6 + sizeof(ListNumber::digits) +
         2 * (d.log_time.size() + d.file_name.size()) + 2;
}

// The first six bytes of a "d" line, "d <logged> <bbs> ", by the two flags
// (logged twice, bbs once), in a word of eight: the two bytes past them
// are written over after them.
constexpr std::array<std::array<char, 8>, 4> kEntryHeads = {{
    {'d', '\t', '0', '\t', '0', '\t', 0, 0},
    {'d', '\t', '0', '\t', '1', '\t', 0, 0},
    {'d', '\t', '1', '\t', '0', '\t', 0, 0},
    {'d', '\t', '1', '\t', '1', '\t', 0, 0},
}};

// Writes the line "d <logged> <bbs> <list number> <log time> <file name>"
// of a download whose list and caller are named above it; the end of what
// it wrote.
char* PutEntryLine(const DownloadView& d, const ListNumber& list, char* at) {
  std::memcpy(at, kEntryHeads[2 * d.logged + d.is_bbs_download].data(), 8);
  at += 6;
  std::memcpy(at, list.digits.data(), list.digits.size());
  at += list.size;
  at = WriteEscaped(d.log_time, at);
  *at++ = '\t';
  at = WriteEscaped(d.file_name, at);
  *at++ = '\n';
  return at;
}

DownloadView ViewOf(const LeftDownload& d) {
  return DownloadView{
      d.list_path,          d.download.caller_name,     d.download.log_time,
      d.download.file_name, d.download.is_bbs_download, d.logged};
}

bool ParseDownload(const std::vector<std::string>& f, LeftDownload* d) {
  if (f.size() != 7) return false;
  d->logged = f[1] == "1";
  d->download.is_bbs_download = f[2] == "1";
  d->list_path = f[3];
  d->download.caller_name = f[4];
  d->download.log_time = f[5];
  d->download.file_name = f[6];
  return true;
}

Status Damaged(const char* name) {
  return Status::EndRun(1, std::string(name) +
                               " is damaged; nothing counted (move it away "
                               "to count from the log markers)");
}

// Text is written in pieces of this size.
constexpr size_t kWritePiece = 64 * 1024;
// A piece's room is first made this large: a journal of a few downloads
// touches little memory.
constexpr size_t kFirstRoom = 4096;
// The journal's lines are written into room made this far ahead.
constexpr size_t kRoomAhead = 4096;

// The text of a piece, kept in room that is not cleared when it is made:
// a journal's lines are written straight into it (a std::string would fill
// its new room with zeros first, a hundred thousand lines' worth).
class TextPiece {
 public:
  size_t size() const { return size_; }
  std::string_view text() const { return {data_.get(), size_}; }
  void clear() { size_ = 0; }
  // Room for `most` more bytes at the end of the text; Took() then counts
  // those of them that were written.
  char* Room(size_t most) {
    if (capacity_ - size_ < most) {
      const size_t capacity =
          std::max({2 * capacity_, size_ + most, kFirstRoom});
      auto data = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
      data_ = std::move(data);
      capacity_ = capacity;
    }
    return data_.get() + size_;
  }
  void Took(size_t written) { size_ += written; }
  void Append(std::string_view text) {
    if (text.empty()) return;
    std::memcpy(Room(text.size()), text.data(), text.size());
    size_ += text.size();
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// Writes under `name`, in one atomic step, the text that `produce` appends
// piece by piece to the piece it is given (it returns false after the last
// piece; what it appended is written when the piece holds kWritePiece bytes
// or more).
Status WriteAtomically(Env* env, const std::string& temp,
                       const std::string& name,
                       const std::function<bool(TextPiece*)>& produce) {
  std::unique_ptr<WritableFile> file;
  Status s = env->NewWritableFile(temp, &file);
  TextPiece piece;
  for (bool more = true; s.ok() && more;) {
    more = produce(&piece);
    if (piece.size() >= kWritePiece || (!more && piece.size() > 0)) {
      s = file->Append(piece.text());
      piece.clear();
    }
  }
  if (s.ok()) s = file->Sync();
  if (file != nullptr) {
    Status closed = file->Close();
    if (s.ok()) s = closed;
  }
  if (s.ok()) s = env->RenameFile(temp, name);
  if (s.ok()) s = env->SyncDirectoryOf(name);
  if (!s.ok()) (void)env->RemoveFile(temp);
  return s;
}

Status WriteAtomically(Env* env, const std::string& temp,
                       const std::string& name, const std::string& text) {
  return WriteAtomically(env, temp, name, [&text](TextPiece* piece) {
    piece->Append(text);
    return false;
  });
}

}  // namespace

uint64_t TailHash(std::string_view bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

const LogPosition* CountState::Find(const std::string& path) const {
  for (const LogPosition& log : logs) {
    if (log.path == path) return &log;
  }
  return nullptr;
}

void CountState::Set(const LogPosition& position) {
  for (LogPosition& log : logs) {
    if (log.path == position.path) {
      log = position;
      return;
    }
  }
  logs.push_back(position);
}

Status LoadCountState(Env* env, CountState* state) {
  *state = CountState();
  if (!FileExists(env, kCountStateName)) return Status::OK();
  std::string text;
  Status s = ReadFileToString(env, kCountStateName, &text);
  if (!s.ok()) return s;
  std::vector<std::string_view> lines = CompleteLines(text);
  if (lines.empty() || lines.front() != kStateHeader || lines.back() != "end") {
    return Damaged(kCountStateName);
  }
  for (size_t i = 1; i + 1 < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i]);
    bool good = false;
    if (f[0] == "seq") {
      good = f.size() == 2 && Number(f[1], &state->sequence);
    } else if (f[0] == "log") {
      LogPosition log;
      good = ParseLog(f, &log);
      state->logs.push_back(log);
    } else if (f[0] == "left") {
      LeftDownload left;
      good = ParseDownload(f, &left);
      state->left.push_back(left);
    }
    if (!good) return Damaged(kCountStateName);
  }
  return Status::OK();
}

Status SaveCountState(Env* env, const CountState& state) {
  std::string text = std::string(kStateHeader) + "\n";
  text += Join({"seq", std::to_string(state.sequence)});
  for (const LogPosition& log : state.logs) text += LogLine(log);
  for (const LeftDownload& left : state.left) {
    AppendDownloadLine("left", ViewOf(left), &text);
  }
  text += "end\n";
  return WriteAtomically(env, kCountStateTemp, kCountStateName, text);
}

Status LoadCountJournal(Env* env, CountJournalData* journal, bool* found) {
  *journal = CountJournalData();
  *found = FileExists(env, kCountJournalName);
  if (!*found) return Status::OK();
  std::string text;
  Status s = ReadFileToString(env, kCountJournalName, &text);
  if (!s.ok()) return s;
  std::vector<std::string_view> lines = CompleteLines(text);
  if (lines.empty() ||
      (lines.front() != kJournalHeader && lines.front() != kJournalHeader1)) {
    return Damaged(kCountJournalName);
  }
  const bool format1 = lines.front() == kJournalHeader1;
  // Format 2: the lists named so far, by number, and the caller named last.
  std::vector<std::string> lists;
  std::string caller;
  bool named_caller = false;
  bool begun = false;
  for (size_t i = 1; i < lines.size(); ++i) {
    std::vector<std::string> f = Fields(lines[i]);
    bool good = true;
    if (f[0] == "begun") {
      begun = true;
    } else if (begun && f[0] == "inst" && f.size() >= 3) {
      CountJournalData::Install install;
      good = Number(f[1], &install.device) && Number(f[2], &install.inode);
      for (size_t e = 3; good && e < f.size(); ++e) {
        uint32_t entry = 0;
        good = Number(f[e], &entry) && entry < journal->entries.size();
        install.entries.push_back(entry);
      }
      journal->installs.push_back(install);
    } else if (begun && f[0] == "shown" && f.size() == 2) {
      uint32_t shown = 0;
      good = Number(f[1], &shown);
      journal->shown = std::max(journal->shown, shown);
    } else if (begun) {
      good = false;
    } else if (f[0] == "seq" && f.size() == 3) {
      good = Number(f[1], &journal->sequence);
      journal->from_left = f[2] == "1";
    } else if (f[0] == "opt" && f.size() == 5 && f[1].size() == 1 &&
               f[2].size() == 1) {
      journal->brackets = {f[1][0], f[2][0]};
      journal->leading_zeros = f[3] == "1";
      journal->keep_activity_log = f[4] == "1";
    } else if (f[0] == "log") {
      good = ParseLog(f, &journal->log);
    } else if (format1 && f[0] == "dl") {
      LeftDownload entry;
      good = ParseDownload(f, &entry);
      journal->entries.push_back(entry);
    } else if (!format1 && f[0] == "list" && f.size() == 3) {
      // Lists are numbered in the order they are named, from 0.
      uint32_t number = 0;
      good = Number(f[1], &number) && number == lists.size();
      lists.push_back(std::move(f[2]));
    } else if (!format1 && f[0] == "caller" && f.size() == 2) {
      caller = std::move(f[1]);
      named_caller = true;
    } else if (!format1 && f[0] == "d" && f.size() == 6) {
      uint32_t list = 0;
      good = named_caller && Number(f[3], &list) && list < lists.size();
      if (good) {
        LeftDownload entry;
        entry.logged = f[1] == "1";
        entry.download.is_bbs_download = f[2] == "1";
        entry.list_path = lists[list];
        entry.download.caller_name = caller;
        entry.download.log_time = std::move(f[4]);
        entry.download.file_name = std::move(f[5]);
        journal->entries.push_back(std::move(entry));
      }
    } else {
      good = false;
    }
    if (!good) return Damaged(kCountJournalName);
  }
  if (!begun) return Damaged(kCountJournalName);
  return Status::OK();
}

Status CountJournal::Begin(const CountJournalData& data) {
  return Begin(data, static_cast<uint32_t>(data.entries.size()), 0,
               [&data](uint32_t first, uint32_t n, DownloadView* views) {
                 for (uint32_t i = 0; i < n; ++i) {
                   views[i] = ViewOf(data.entries[first + i]);
                 }
               });
}

Status CountJournal::Begin(const CountJournalData& data, uint32_t count,
                           const std::function<DownloadView(uint32_t)>& entry) {
  return Begin(data, count, 0,
               [&entry](uint32_t first, uint32_t n, DownloadView* views) {
                 for (uint32_t i = 0; i < n; ++i) views[i] = entry(first + i);
               });
}

Status CountJournal::Begin(const CountJournalData& data, uint32_t count,
                           uint32_t list_count, const FillViews& fill) {
  uint32_t next = 0;
  bool head = true;
  ListNumbers lists;
  lists.Numbered(list_count);
  // The views of the entries from `next` on, a block at a time.
  constexpr uint32_t kBlock = 256;
  std::unique_ptr<DownloadView[]> block;
  uint32_t in_block = 0;
  uint32_t block_size = 0;
  // The caller the journal named last, where the view showed it: the
  // downloads of one call share their caller's text.
  std::string_view caller;
  bool named_caller = false;
  auto produce = [&](TextPiece* text) {
    if (head) {
      head = false;
      text->Append(std::string(kJournalHeader) + "\n");
      text->Append(Join(
          {"seq", std::to_string(data.sequence), data.from_left ? "1" : "0"}));
      text->Append(Join({"opt", std::string(1, data.brackets.open),
                         std::string(1, data.brackets.close),
                         data.leading_zeros ? "1" : "0",
                         data.keep_activity_log ? "1" : "0"}));
      if (!data.log.path.empty()) text->Append(LogLine(data.log));
      return true;
    }
    // The lines fill the piece, each written straight into its room: a
    // download's line, after the line naming its list where the list is
    // new, and the line naming its caller where the caller is not the one
    // of the download before. A block's lines are written with what the
    // loop keeps in locals, and room made ahead for several lines: what
    // is reached through the captures or the piece would be read again
    // after every byte written.
    while (next < count && text->size() < kWritePiece) {
      if (in_block == block_size) {
        if (block == nullptr) block = std::make_unique<DownloadView[]>(kBlock);
        block_size = std::min(kBlock, count - next);
        fill(next, block_size, block.get());
        in_block = 0;
      }
      const DownloadView* view = block.get() + in_block;
      const DownloadView* const stop = block.get() + block_size;
      std::string_view last_caller = caller;
      bool has_caller = named_caller;
      size_t before = text->size();
      char* begin = text->Room(kRoomAhead);
      char* at = begin;
      char* room_end = begin + kRoomAhead;
      for (; view < stop &&
             before + static_cast<size_t>(at - begin) < kWritePiece;
           ++view) {
        bool new_list = false;
        const ListNumber& list = lists.Of(*view, &new_list);
        const bool new_caller =
            !has_caller || ((view->caller_name.data() != last_caller.data() ||
                             view->caller_name.size() != last_caller.size()) &&
                            view->caller_name != last_caller);
        const size_t most =
            (new_list ? ListLineMost(view->list_path) : 0) +
            (new_caller ? CallerLineMost(view->caller_name) : 0) +
            EntryLineMost(*view);
        if (static_cast<size_t>(room_end - at) < most) {
          text->Took(static_cast<size_t>(at - begin));
          before = text->size();
          const size_t room = std::max(most, kRoomAhead);
          begin = at = text->Room(room);
          room_end = begin + room;
        }
        if (new_list) at = PutListLine(list, view->list_path, at);
        if (new_caller) {
          at = PutCallerLine(view->caller_name, at);
          last_caller = view->caller_name;
          has_caller = true;
        }
        at = PutEntryLine(*view, list, at);
      }
      text->Took(static_cast<size_t>(at - begin));
      const uint32_t done = static_cast<uint32_t>(view - block.get());
      next += done - in_block;
      in_block = done;
      caller = last_caller;
      named_caller = has_caller;
    }
    if (next < count) return true;
    text->Append("begun\n");
    return false;
  };
  Status s =
      WriteAtomically(env_, kCountJournalTemp, kCountJournalName, produce);
  if (!s.ok()) return s;
  return Resume();
}

Status CountJournal::Resume() {
  return env_->NewAppendableFile(kCountJournalName, &file_);
}

Status CountJournal::Record(const std::string& line) {
  if (file_ == nullptr) {
    return Status::Error(kDosFileNotOpen, std::string(kCountJournalName) +
                                              ": not open for records");
  }
  Status s = file_->Append(line);
  if (s.ok()) s = file_->Sync();
  return s;
}

Status CountJournal::InstallLine(const std::string& temp_path,
                                 const std::vector<uint32_t>& entries,
                                 std::string* line, const FileInfo* known) {
  FileInfo info;
  if (known != nullptr) {
    info = *known;
  } else {
    Status s = env_->GetFileInfo(temp_path, &info);
    if (!s.ok()) return s;
  }
  // The numbers written straight into the line, in room made once for the
  // longest they can be: a list of a batch may have thousands of entries.
  constexpr std::string_view kTag = "inst";
  constexpr size_t kMost64 = 20;  // digits of the largest 64-bit number
  constexpr size_t kMost32 = 10;
  const size_t old_size = line->size();
  line->resize(old_size + kTag.size() + 2 * (1 + kMost64) +
               entries.size() * (1 + kMost32) + 1);
  char* const begin = line->data();
  char* at = begin + old_size;
  std::memcpy(at, kTag.data(), kTag.size());
  at += kTag.size();
  *at++ = '\t';
  at = std::to_chars(at, at + kMost64, info.device).ptr;
  *at++ = '\t';
  at = std::to_chars(at, at + kMost64, info.inode).ptr;
  // The entries of a list come in rising order, so each has as many digits
  // as the one before it, as a rule: the count is looked for again only
  // when the entry leaves the range of the last one.
  uint32_t digits = 1;
  uint64_t low = 0;
  uint64_t high = 10;
  for (uint32_t entry : entries) {
    *at++ = '\t';
    if (entry >= high || entry < low) {
      digits = 1;
      low = 0;
      high = 10;
      while (entry >= high) {
        ++digits;
        low = high;
        high *= 10;
      }
    }
    at = PutDecimal(entry, digits, at);
  }
  *at++ = '\n';
  line->resize(static_cast<size_t>(at - begin));
  return Status::OK();
}

Status CountJournal::Installing(const std::string& temp_path) {
  std::string line;
  Status s = InstallLine(temp_path, applying_, &line);
  if (!s.ok()) return s;
  return Record(line);
}

Status CountJournal::InstallingAll(const std::vector<TempToInstall>& temps) {
  if (file_ == nullptr) return Record("");
  // One line at a time, and one flush for them all.
  std::string line;
  for (const TempToInstall& temp : temps) {
    line.clear();
    FileInfo known;
    known.device = temp.device;
    known.inode = temp.inode;
    Status s = InstallLine(temp.path, *temp.entries, &line,
                           temp.identified ? &known : nullptr);
    if (s.ok()) s = file_->Append(line);
    if (!s.ok()) return s;
  }
  return file_->Sync();
}

Status CountJournal::Shown(uint32_t count) {
  return Record("shown\t" + std::to_string(count) + "\n");
}

Status CountJournal::End() {
  if (file_ != nullptr) {
    (void)file_->Close();
    file_.reset();
  }
  Status s = env_->RemoveFile(kCountJournalName);
  if (s.ok()) s = env_->SyncDirectoryOf(kCountJournalName);
  return s;
}

}  // namespace taly
