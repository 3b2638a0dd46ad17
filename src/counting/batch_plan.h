// The plan of a batch of downloads: which list gets which downloads, in log
// order, and which lists must be counted one by one instead. A list path as
// AREA.DAT gives it is a list text; several texts may name one list (the same
// text in another case, a path through a linked directory), and the plan
// groups them by the directory entry they name: a list is replaced by
// renaming over its entry, so two texts that name one entry are one list,
// while two entries of one file (hard links) part at the first update.
//
// A catch-up scan plans a hundred thousand downloads and more in one batch,
// so an entry is a compact record of 12 bytes: the file's name and the log
// time side by side in pieces of shared text, each after its length, and
// the caller's name there once for the downloads of one call (no table of
// names to look each caller up in, no allocation per download), and
// the entries in pieces that never move (no copy of them all as they grow);
// file_name() shows the name where it is kept, download() gives the whole
// download back when it is needed.
#ifndef TALY_COUNTING_BATCH_PLAN_H_
#define TALY_COUNTING_BATCH_PLAN_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "counting/raise_counter.h"
#include "platform/env.h"

namespace taly {

class BatchPlan {
 public:
  static constexpr uint32_t kNoList = (uint32_t{1} << 31) - 1;

  // One entry of the batch in log order: a download, or a console line only.
  struct Entry {
    // Index into lists(); kNoList: message only. A batch has fewer lists
    // than entries, far fewer than kNoList. Both fields are of one type, so
    // that they share one word under every compiler's layout of bit fields
    // (MinGW lays out fields of different types in words of their own).
    uint32_t list : 31 = kNoList;
    uint32_t is_bbs_download : 1 = 1;
    // Where the file's name lies in the shared text, the log time after it;
    // of a console line, the line's number among the messages.
    uint32_t text = 0;
    uint32_t caller = 0;  // where the caller's name lies in the shared text
  };
  static_assert(sizeof(Entry) == 12);
  struct ListText {
    std::string path;
    uint32_t group;  // index into groups()
  };
  // One file list and the entries of its downloads, in log order.
  struct Group {
    std::string list_path;  // the first text that named it
    std::vector<uint32_t> members;
    // The list's host name and facts as the plan looked them up, when a
    // file was there: later steps reuse them instead of looking again.
    bool found = false;
    std::string host;
    FileInfo info;
  };

  explicit BatchPlan(Env* env) : env_(env) {}

  // A file the scan reads or writes besides the lists (AREA.DAT, the log
  // scanned, TALY.LOG): an update of a list that is one of them would change
  // what the scan reads next. Kept by Clear().
  void AddScanFile(const std::string& path);

  // Plans the download for the list at list_path. False when it cannot be
  // planned and the rest of the scan is counted one by one: a list reached
  // through a symbolic link (it is the file linked to until the first update
  // replaces the link), a list that is a scan file, a list that is, or whose
  // temporary file is, another list's temporary file.
  bool AddDownload(const std::string& list_path,
                   const CountedDownload& download);
  // The same, and *list is the index of the list text the download went to:
  // later downloads for that text may go to AddToList instead.
  bool AddDownload(const std::string& list_path,
                   const CountedDownload& download, uint32_t* list);
  // Plans the download for list text `list` (an index AddDownload gave
  // since the last Clear), without looking the text up again.
  void AddToList(uint32_t list, const DownloadText& download);
  // From now on until Clear, the downloads from the directory text
  // `directory` (as the log gives it) go to list text `list`.
  void KnowDirectory(std::string_view directory, uint32_t list);
  // Plans the download for the list text of `directory`, when KnowDirectory
  // gave it one since the last Clear: one lookup of the directory's text,
  // the usual way of a download in a catch-up scan. False when it has none.
  bool AddByDirectory(std::string_view directory, const DownloadText& download);
  // A console line in its place among the downloads.
  void AddMessage(std::string line);

  const std::vector<Entry>& entries() const { return entries_; }
  // Room for this many entries, made once: a batch's entries then never
  // move, and the room takes memory only as they fill it.
  void Reserve(size_t entries) { entries_.reserve(entries); }
  // The download of an entry, whole.
  CountedDownload download(const Entry& entry) const;
  // The file's name of a download entry, valid until Clear().
  std::string_view file_name(const Entry& entry) const {
    return TextFrom(TextAt(entry.text));
  }
  std::string_view log_time(const Entry& entry) const {
    const std::string_view name = file_name(entry);
    return TextFrom(name.data() + name.size());
  }
  std::string_view caller_name(const Entry& entry) const {
    return TextFrom(TextAt(entry.caller));
  }
  // The console line of a message entry, valid until Clear().
  const std::string& message(const Entry& entry) const {
    return messages_[entry.text];
  }
  const std::vector<ListText>& lists() const { return lists_; }
  // Each group's members are put together from the entries when asked
  // for: counted as the downloads come, then gathered in one pass, each
  // group's in room of just their number (no vectors that double as they
  // grow, leaving the room they grew out of behind).
  const std::vector<Group>& groups() const {
    if (gathered_ != entries_.size()) GatherMembers();
    return groups_;
  }
  const Group& GroupOf(const Entry& entry) const {
    return groups()[lists_[entry.list].group];
  }
  // Forgets the batch; the scan files stay.
  void Clear();

 private:
  using FileId = std::pair<uint64_t, uint64_t>;  // device, inode
  // A directory entry: its directory's device and inode, and its name.
  using EntryKey = std::tuple<uint64_t, uint64_t, std::string>;
  enum class Kind { kNone, kFile, kLink };

  // What is at the path: a file (and its identity), a symbolic link, or
  // nothing that can be read as a file.
  Kind GetFileId(const std::string& path, FileId* id) const;
  // The entry a path names; false when it cannot be resolved.
  bool GetEntryKey(const std::string& path, EntryKey* key) const;
  bool SameEntry(uint32_t group, const std::string& list_path);
  // Keeps the texts in the shared text, one after another in one piece,
  // each after its length; the position of the first.
  // Inlined where it is called: once or twice per download.
  [[gnu::always_inline]] inline uint32_t AddText(std::string_view first,
                                                 std::string_view second = {});
  // AddToList, inlined where it is called.
  [[gnu::always_inline]] inline void AddEntry(uint32_t list,
                                              const DownloadText& download);
  // AddText where a new slot or a length of more than one byte is needed.
  uint32_t AddTextInNewSlot(std::string_view first, std::string_view second);
  const char* TextAt(uint32_t position) const {
    return text_slots_[position / kTextSlot].get() + position % kTextSlot;
  }
  // The text kept at `at`: its length in groups of seven bits, the lowest
  // first (one byte for a text shorter than 128 bytes), then its bytes.
  static std::string_view TextFrom(const char* at) {
    // The usual text, of one byte of length, without the loop.
    const unsigned char first = static_cast<unsigned char>(*at);
    if (first < 0x80) return std::string_view(at + 1, first);
    size_t size = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char byte = static_cast<unsigned char>(*at++);
      size |= static_cast<size_t>(byte & 0x7f) << shift;
      if (byte < 0x80) break;
    }
    return std::string_view(at, size);
  }

  // What is at the path, as GetFileId() tells, with its host name and facts
  // (*found when a file or link is there).
  Kind LookUpList(const std::string& path, FileId* id, std::string* host,
                  FileInfo* info, bool* found) const;
  // The list text's index, or false when the rest is counted one by one.
  bool FindList(const std::string& list_path, uint32_t* list);
  // Adds the entries from gathered_ on to their groups' members.
  void GatherMembers() const;

  Env* env_;
  std::set<FileId> scan_files_;
  std::vector<Entry> entries_;
  // Files' names, log times and callers' names, one after another, in slots of
  // kTextSlot bytes: a position is a slot's number and the offset in it. A text
  // is never split: a text that does not fit in what is left of a slot begins
  // the next, and one longer than a slot gets as many slots as it needs in
  // one piece (the first holds it, the others stay empty).
  static constexpr uint32_t kTextSlot = 64 * 1024;
  std::vector<std::unique_ptr<char[]>> text_slots_;
  uint32_t text_end_ = 0;  // the position after the last text
  // The caller's name of the last download, where it is kept (and its
  // text there): the next download of the same call shares it.
  uint32_t last_caller_ = 0;
  std::string_view last_caller_text_;
  bool has_caller_ = false;
  // A directory text of KnowDirectory: an open-addressing table, at most
  // half full. A text of up to sixteen bytes is told apart by its size and
  // its first and last eight bytes (overlapping, or the bytes of a shorter
  // text side by side) alone; a longer one is compared whole.
  struct DirectorySlot {
    uint64_t first = 0;
    uint64_t last = 0;
    uint32_t size = 0;
    uint32_t list = kNoList;  // kNoList: a free slot
    uint32_t start = 0;       // the text is directory_texts_[start, + size)
  };
  // The slot of the text, or the free slot where it goes.
  [[gnu::always_inline]] inline size_t FindDirectory(std::string_view directory,
                                                     uint64_t first,
                                                     uint64_t last) const;
  std::vector<DirectorySlot> directory_slots_;  // 2^directory_bits_ slots
  unsigned directory_bits_ = 0;
  size_t known_directories_ = 0;
  std::string directory_texts_;  // the texts longer than sixteen bytes
  std::deque<std::string> messages_;
  std::vector<ListText> lists_;
  // Members gathered by groups() (see there).
  mutable std::vector<Group> groups_;
  // The entries before this one are among their groups' members; the
  // downloads after it of each group.
  mutable size_t gathered_ = 0;
  mutable std::vector<uint32_t> to_gather_;
  std::vector<std::optional<EntryKey>> entry_keys_;  // learnt when shared
  std::unordered_map<std::string, uint32_t> list_of_text_;
  std::map<FileId, std::vector<uint32_t>> groups_of_file_;
  std::unordered_map<std::string, uint32_t> missing_groups_;  // upper path
  // Upper-case paths of the lists and of their temporary files: no list
  // may be another one's temporary file.
  std::set<std::string> list_texts_;
  std::set<std::string> temp_texts_;
};

}  // namespace taly

#endif  // TALY_COUNTING_BATCH_PLAN_H_
