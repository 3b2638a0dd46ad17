#include "counting/batch_plan.h"

#include <algorithm>
#include <cstring>

#include "util/dos_path.h"
#include "util/text_case.h"

namespace taly {

BatchPlan::Kind BatchPlan::GetFileId(const std::string& path,
                                     FileId* id) const {
  FileInfo info;
  if (!env_->GetFileInfo(path, &info).ok() || info.is_directory) {
    return Kind::kNone;
  }
  if (info.is_symlink) return Kind::kLink;
  *id = {info.device, info.inode};
  return Kind::kFile;
}

BatchPlan::Kind BatchPlan::LookUpList(const std::string& path, FileId* id,
                                      std::string* host, FileInfo* info,
                                      bool* found) const {
  // The name, the host name and the facts in one lookup.
  *found = false;
  bool exists = false;
  if (!env_->LookUp(path, host, info, &exists).ok() || !exists ||
      info->is_directory) {
    return Kind::kNone;
  }
  *found = true;
  if (info->is_symlink) return Kind::kLink;
  *id = {info->device, info->inode};
  return Kind::kFile;
}

void BatchPlan::AddScanFile(const std::string& path) {
  FileId id;
  if (GetFileId(path, &id) == Kind::kFile) scan_files_.insert(id);
}

bool BatchPlan::AddDownload(const std::string& list_path,
                            const CountedDownload& download) {
  uint32_t list = kNoList;
  return AddDownload(list_path, download, &list);
}

bool BatchPlan::AddDownload(const std::string& list_path,
                            const CountedDownload& download, uint32_t* list) {
  if (!FindList(list_path, list)) return false;
  AddEntry(*list, download);
  return true;
}

void BatchPlan::AddToList(uint32_t list, const DownloadText& download) {
  AddEntry(list, download);
}

namespace {

// The bytes of `text` from `at` on as a word, 8 of them.
[[gnu::always_inline]] inline uint64_t WordAt(const char* text, size_t at) {
  uint64_t word;
  std::memcpy(&word, text + at, sizeof word);
  return word;
}

[[gnu::always_inline]] inline void PutWord(uint64_t word, char* to) {
  std::memcpy(to, &word, sizeof word);
}

// Copies the text to `to` as std::copy would, and gives the end. The usual
// texts of a download (a file's name, a log time, a caller's name) are of
// eight to thirty-two bytes: each is moved by words, the last of which
// overlap the ones before, instead of a call per text.
[[gnu::always_inline]] inline char* CopyText(std::string_view text, char* to) {
  const char* const from = text.data();
  const size_t n = text.size();
  if (n >= 8 && n <= 16) {
    const uint64_t head = WordAt(from, 0);
    const uint64_t tail = WordAt(from, n - 8);
    PutWord(head, to);
    PutWord(tail, to + n - 8);
  } else if (n > 16 && n <= 32) {
    const uint64_t first = WordAt(from, 0);
    const uint64_t second = WordAt(from, 8);
    const uint64_t third = WordAt(from, n - 16);
    const uint64_t fourth = WordAt(from, n - 8);
    PutWord(first, to);
    PutWord(second, to + 8);
    PutWord(third, to + n - 16);
    PutWord(fourth, to + n - 8);
  } else if (n != 0) {
    std::memcpy(to, from, n);
  }
  return to + n;
}

// a == b, for texts of eight to thirty-two bytes (the usual caller's name)
// by words, without a call.
[[gnu::always_inline]] inline bool SameText(std::string_view a,
                                            std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* const x = a.data();
  const char* const y = b.data();
  if (n >= 8 && n <= 16) {
    return ((WordAt(x, 0) ^ WordAt(y, 0)) |
            (WordAt(x, n - 8) ^ WordAt(y, n - 8))) == 0;
  }
  if (n > 16 && n <= 32) {
    return ((WordAt(x, 0) ^ WordAt(y, 0)) | (WordAt(x, 8) ^ WordAt(y, 8)) |
            (WordAt(x, n - 16) ^ WordAt(y, n - 16)) |
            (WordAt(x, n - 8) ^ WordAt(y, n - 8))) == 0;
  }
  return a == b;
}

}  // namespace

void BatchPlan::AddEntry(uint32_t list, const DownloadText& download) {
  ++to_gather_[lists_[list].group];
  Entry entry;
  entry.list = list;
  // Each download's texts go after the last one's; a caller's downloads
  // follow one another in the log, and share one copy of the name.
  entry.text = AddText(download.file_name, download.log_time);
  if (!has_caller_ || !SameText(last_caller_text_, download.caller_name)) {
    last_caller_ = AddText(download.caller_name);
    last_caller_text_ = TextFrom(TextAt(last_caller_));
    has_caller_ = true;
  }
  entry.caller = last_caller_;
  entry.is_bbs_download = download.is_bbs_download;
  entries_.push_back(entry);
}

namespace {

// Where a table of directory texts of 2^bits slots looks first for a text
// of `size` bytes with these end words: the highest bits of the product,
// which every bit of the words changes (the texts of one board differ in a
// few bytes of the last word, mostly).
size_t DirectorySlotOf(uint64_t first, uint64_t last, size_t size,
                       unsigned bits) {
  const uint64_t hash =
      (((first ^ size) * 0x9e3779b97f4a7c15ull) ^ last) * 0xbf58476d1ce4e5b9ull;
  return static_cast<size_t>(hash >> (64 - bits));
}

// The first and last eight bytes of a text, overlapping in one of eight to
// sixteen; a shorter text's bytes side by side in the first, the last zero.
void EndWords(std::string_view text, uint64_t* first, uint64_t* last) {
  *first = 0;
  *last = 0;
  if (text.size() < 8) {
    std::memcpy(first, text.data(), text.size());
    return;
  }
  std::memcpy(first, text.data(), sizeof *first);
  std::memcpy(last, text.data() + text.size() - 8, sizeof *last);
}

}  // namespace

size_t BatchPlan::FindDirectory(std::string_view directory, uint64_t first,
                                uint64_t last) const {
  const size_t mask = directory_slots_.size() - 1;
  for (size_t slot =
           DirectorySlotOf(first, last, directory.size(), directory_bits_);
       ; slot = (slot + 1) & mask) {
    const DirectorySlot& known = directory_slots_[slot];
    if (known.list == kNoList) return slot;
    if (known.first == first && known.last == last &&
        known.size == directory.size() &&
        (directory.size() <= 16 ||
         std::memcmp(directory_texts_.data() + known.start, directory.data(),
                     directory.size()) == 0)) {
      return slot;
    }
  }
}

bool BatchPlan::AddByDirectory(std::string_view directory,
                               const DownloadText& download) {
  if (known_directories_ == 0) return false;
  uint64_t first;
  uint64_t last;
  EndWords(directory, &first, &last);
  const DirectorySlot& known =
      directory_slots_[FindDirectory(directory, first, last)];
  if (known.list == kNoList) return false;
  AddEntry(known.list, download);
  return true;
}

void BatchPlan::KnowDirectory(std::string_view directory, uint32_t list) {
  if (2 * (known_directories_ + 1) > directory_slots_.size()) {
    // Twice the room, the texts known placed again.
    directory_bits_ = directory_slots_.empty() ? 6 : directory_bits_ + 1;
    std::vector<DirectorySlot> known(size_t{1} << directory_bits_);
    known.swap(directory_slots_);
    const size_t mask = directory_slots_.size() - 1;
    for (const DirectorySlot& slot : known) {
      if (slot.list == kNoList) continue;
      size_t at =
          DirectorySlotOf(slot.first, slot.last, slot.size, directory_bits_);
      while (directory_slots_[at].list != kNoList) at = (at + 1) & mask;
      directory_slots_[at] = slot;
    }
  }
  uint64_t first;
  uint64_t last;
  EndWords(directory, &first, &last);
  DirectorySlot& slot = directory_slots_[FindDirectory(directory, first, last)];
  if (slot.list == kNoList) {
    ++known_directories_;
    slot.first = first;
    slot.last = last;
    slot.size = static_cast<uint32_t>(directory.size());
    slot.start = static_cast<uint32_t>(directory_texts_.size());
    if (directory.size() > 16) directory_texts_.append(directory);
  }
  slot.list = list;
}

CountedDownload BatchPlan::download(const Entry& entry) const {
  CountedDownload d;
  if (entry.list == kNoList) return d;
  d.caller_name = caller_name(entry);
  d.file_name = file_name(entry);
  d.log_time = log_time(entry);
  d.is_bbs_download = entry.is_bbs_download;
  return d;
}

namespace {

// The bytes of a text's length as TextFrom() reads it.
size_t LengthBytes(size_t size) {
  size_t bytes = 1;
  while (size >= 0x80) {
    size >>= 7;
    ++bytes;
  }
  return bytes;
}

char* PutText(std::string_view text, char* at) {
  size_t size = text.size();
  while (size >= 0x80) {
    *at++ = static_cast<char>(0x80 | (size & 0x7f));
    size >>= 7;
  }
  *at++ = static_cast<char>(size);
  return std::copy(text.begin(), text.end(), at);
}

}  // namespace

uint32_t BatchPlan::AddText(std::string_view first, std::string_view second) {
  // The usual texts, each shorter than 128 bytes (its length one byte), go
  // straight after the last ones in the slot begun.
  const size_t size = first.size() + second.size() + 2;
  const uint32_t used = text_end_ % kTextSlot;
  if (first.size() < 0x80 && second.size() < 0x80 && used != 0 &&
      used + size <= kTextSlot) {
    // A slot begun is the last one made: a text of several slots leaves
    // none begun.
    char* at = text_slots_.back().get() + used;
    *at++ = static_cast<char>(first.size());
    at = CopyText(first, at);
    *at++ = static_cast<char>(second.size());
    CopyText(second, at);
    const uint32_t position = text_end_;
    text_end_ += static_cast<uint32_t>(size);
    return position;
  }
  return AddTextInNewSlot(first, second);
}

uint32_t BatchPlan::AddTextInNewSlot(std::string_view first,
                                     std::string_view second) {
  const size_t size = LengthBytes(first.size()) + first.size() +
                      LengthBytes(second.size()) + second.size();
  const uint32_t used = text_end_ % kTextSlot;
  uint32_t position = text_end_;
  if (used == 0 || used + size > kTextSlot) {
    // A new slot, or as many as the text needs; a text after one that took
    // several slots begins a new slot too.
    position = static_cast<uint32_t>(text_slots_.size()) * kTextSlot;
    const size_t slots =
        std::max<size_t>(1, (size + kTextSlot - 1) / kTextSlot);
    text_slots_.emplace_back(new char[slots * kTextSlot]);
    text_slots_.resize(text_slots_.size() + slots - 1);
  }
  char* at = text_slots_[position / kTextSlot].get() + position % kTextSlot;
  at = PutText(first, at);
  PutText(second, at);
  text_end_ = size > kTextSlot
                  ? static_cast<uint32_t>(text_slots_.size()) * kTextSlot
                  : position + static_cast<uint32_t>(size);
  return position;
}

void BatchPlan::GatherMembers() const {
  // Each group's members made their full size at once, then filled in log
  // order through a cursor per group.
  std::vector<uint32_t*> next(groups_.size());
  for (size_t g = 0; g < groups_.size(); ++g) {
    std::vector<uint32_t>& members = groups_[g].members;
    const size_t had = members.size();
    members.resize(had + to_gather_[g]);
    next[g] = members.data() + had;
    to_gather_[g] = 0;
  }
  for (size_t i = gathered_; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    if (entry.list == kNoList) continue;
    *next[lists_[entry.list].group]++ = static_cast<uint32_t>(i);
  }
  gathered_ = entries_.size();
}

void BatchPlan::AddMessage(std::string line) {
  Entry entry;
  entry.text = static_cast<uint32_t>(messages_.size());
  messages_.push_back(std::move(line));
  entries_.push_back(entry);
}

bool BatchPlan::GetEntryKey(const std::string& path, EntryKey* key) const {
  std::string host;
  if (!env_->ResolvePath(path, &host).ok()) return false;
  const size_t slash = host.rfind('/');
  if (slash == std::string::npos) return false;
  FileInfo directory;
  // "/." names the directory itself, also when it was reached by a link.
  if (!env_->GetFileInfo(host.substr(0, slash) + "/.", &directory).ok()) {
    return false;
  }
  *key = {directory.device, directory.inode, host.substr(slash + 1)};
  return true;
}

bool BatchPlan::SameEntry(uint32_t group, const std::string& list_path) {
  std::optional<EntryKey>& known = entry_keys_[group];
  if (!known.has_value()) {
    known.emplace();
    if (!GetEntryKey(groups_[group].list_path, &*known)) return false;
  }
  EntryKey key;
  return GetEntryKey(list_path, &key) && key == *known;
}

bool BatchPlan::FindList(const std::string& list_path, uint32_t* list) {
  auto known = list_of_text_.find(list_path);
  if (known != list_of_text_.end()) {
    *list = known->second;
    return true;
  }
  // An entry has room for list indexes below kNoList: any more lists (never
  // in a batch of the usual size) are counted one by one.
  if (lists_.size() >= kNoList) return false;
  // Counted one by one, each download sees a link or a scan file as it
  // comes.
  FileId id;
  std::string host;
  FileInfo info;
  bool found = false;
  const Kind kind = LookUpList(list_path, &id, &host, &info, &found);
  if (kind == Kind::kLink) return false;
  if (kind == Kind::kFile && scan_files_.count(id) != 0) return false;
  // A temporary file made for one list must not be, or become, another list
  // of the batch.
  std::string upper = UpperText(list_path);
  std::string upper_temp = UpperText(WithExtension(list_path, "$$$"));
  if (temp_texts_.count(upper) != 0 || list_texts_.count(upper_temp) != 0) {
    return false;
  }

  uint32_t group = kNoList;
  if (kind == Kind::kFile) {
    std::vector<uint32_t>& same_file = groups_of_file_[id];
    for (uint32_t candidate : same_file) {
      // Mostly the same text in another case; hard links are told apart by
      // their directory entries.
      if (SameEntry(candidate, list_path)) group = candidate;
    }
    if (group == kNoList) {
      group = static_cast<uint32_t>(groups_.size());
      same_file.push_back(group);
    }
  } else {
    // Nothing to read there (yet): grouped by the text, and counted one by
    // one when the batch finds it cannot open it.
    group =
        missing_groups_.emplace(upper, static_cast<uint32_t>(groups_.size()))
            .first->second;
  }
  if (group == groups_.size()) {
    Group& made = groups_.emplace_back();
    made.list_path = list_path;
    if (kind == Kind::kFile) {
      made.found = found;
      made.host = std::move(host);
      made.info = info;
    }
    entry_keys_.emplace_back();
    to_gather_.push_back(0);
  }
  list_texts_.insert(std::move(upper));
  temp_texts_.insert(std::move(upper_temp));
  *list = static_cast<uint32_t>(lists_.size());
  lists_.push_back(ListText{list_path, group});
  list_of_text_.emplace(list_path, *list);
  return true;
}

void BatchPlan::Clear() {
  entries_.clear();
  text_slots_.clear();
  text_end_ = 0;
  has_caller_ = false;
  last_caller_text_ = {};
  if (known_directories_ != 0) {
    for (DirectorySlot& slot : directory_slots_) slot.list = kNoList;
    known_directories_ = 0;
  }
  directory_texts_.clear();
  messages_.clear();
  lists_.clear();
  groups_.clear();
  gathered_ = 0;
  to_gather_.clear();
  entry_keys_.clear();
  list_of_text_.clear();
  groups_of_file_.clear();
  missing_groups_.clear();
  list_texts_.clear();
  temp_texts_.clear();
}

}  // namespace taly
