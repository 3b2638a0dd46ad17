// Counting the downloads of one log scan in batches. A catch-up scan finds
// tens of thousands of downloads over hundreds of lists; counted one by one,
// each costs a read of AREA.DAT and a full read, write and flush of its list.
// A batch reads AREA.DAT once per scan and updates each list once per batch,
// applying all of that list's downloads in log order in one pass, and then
// shows the console and activity log lines in log order: everything the
// sysop can see is what counting each download on its own (RaiseCounter)
// gives. Where one pass cannot tell that result, the batch counts the
// downloads of that list, or of the rest of the scan, one by one instead.
#ifndef TALY_COUNTING_DOWNLOAD_BATCH_H_
#define TALY_COUNTING_DOWNLOAD_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/run_context.h"
#include "areas/area_dat.h"
#include "counting/file_name_matcher.h"
#include "counting/raise_counter.h"
#include "counting/update_report.h"
#include "util/status.h"

namespace taly {

enum class CountingMode {
  kBatched,   // each list once per batch
  kOneByOne,  // RaiseCounter for each download, as it comes
};

class DownloadBatch {
 public:
  // The pending downloads that make a batch apply itself: memory grows with
  // the pending downloads, never with the size of the lists.
  static constexpr size_t kMaxPending = 32768;

  // `scanned_log` is the path of the log being scanned. Debug and verbose
  // output (written per download, with the free space of the moment) and an
  // activity log asked for but not open count one by one.
  DownloadBatch(RunContext& ctx, std::string scanned_log, CountingMode mode,
                size_t max_pending = kMaxPending);
  DownloadBatch(const DownloadBatch&) = delete;
  DownloadBatch& operator=(const DownloadBatch&) = delete;

  // Counts one download as RaiseCounter would, now or at the next Flush. A
  // non-OK result ends the run; what came before it has been applied and
  // shown.
  Status Add(const std::string& caller_name, const std::string& log_time,
             const std::string& directory, const std::string& file_name,
             bool is_bbs_download);
  // Applies the pending downloads and shows their lines. A non-OK result
  // ends the run.
  Status Flush();

  bool one_by_one() const { return one_by_one_; }

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  struct Pending {
    CountedDownload download;
    uint32_t list = kNone;  // index into lists_; kNone: a message only
    bool done = false;
    // Applied in one pass: the new count texts, four characters each.
    std::string counts;
    // Counted one by one (or a message only): its lines as they came.
    std::unique_ptr<RecordedReport> recorded;
  };
  // A list path as AREA.DAT gives it; several texts may name one file.
  struct ListText {
    std::string path;
    uint32_t group;
  };
  // One file list and the pending downloads it holds, in log order.
  struct Group {
    std::string list_path;
    std::vector<uint32_t> members;
  };
  enum class Outcome { kDone, kReadAgain, kOneByOne };
  using FileId = std::pair<uint64_t, uint64_t>;  // device, inode
  // A directory entry: its directory's device and inode, and its name. A
  // list is replaced by renaming over its entry, so two texts that name one
  // entry are one list, while two entries of one file (hard links) part at
  // the first update.
  using EntryKey = std::tuple<uint64_t, uint64_t, std::string>;

  Status Load();
  // The entry a path names (its name as given when nothing is there yet);
  // false when the path cannot be resolved.
  bool GetEntryKey(const std::string& path, EntryKey* key) const;
  // The list text's index, or false when the list may be a file that the
  // scan itself reads or writes otherwise (AREA.DAT, TALY.LOG, the log, the
  // temporary file of another list): then the rest is counted one by one.
  bool FindList(const std::string& list_path, uint32_t* list);
  Status UpdateGroup(const Group& group);
  Outcome UpdateGroupOnce(const Group& group, const FileNameMatcher& names,
                          Status* failure);
  // All downloads of the group raised on one line, in log order. False when
  // a count is no number.
  bool RaiseOnLine(const Group& group, const FileNameMatcher& names,
                   std::string* line);
  bool RaiseFor(uint32_t member, std::string* line);
  Status UpdateOneByOne(const Group& group);
  Status ShowPending();
  void Clear();

  RunContext& ctx_;
  std::string scanned_log_;
  size_t max_pending_;
  bool one_by_one_;
  bool loaded_ = false;
  AreaIndex areas_;
  std::set<FileId> scan_files_;

  std::vector<Pending> pending_;
  std::vector<ListText> lists_;
  std::vector<Group> groups_;
  std::unordered_map<std::string, uint32_t> list_of_text_;
  std::map<EntryKey, uint32_t> group_of_entry_;
  // The entries of the lists and of their temporary files, names in upper
  // case: no list may be another one's temporary file.
  std::set<EntryKey> list_entries_;
  std::set<EntryKey> temp_entries_;

  // Scratch space of the line pass.
  std::vector<uint32_t> matches_;
  std::string head_;
  std::string new_count_;
};

}  // namespace taly

#endif  // TALY_COUNTING_DOWNLOAD_BATCH_H_
