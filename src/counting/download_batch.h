// Counting the downloads of one log scan in batches. A catch-up scan finds
// tens of thousands of downloads over hundreds of lists; counted one by one,
// each costs a read of AREA.DAT and a full read, write and flush of its list.
// A batch reads AREA.DAT once per scan and updates each list once per batch,
// applying all of that list's downloads in log order in one pass, and shows
// the console and activity log lines in log order: everything the sysop can
// see is what counting each download on its own (RaiseCounter) gives. A
// pending download is a compact record (BatchPlan), so a batch holds a whole
// catch-up scan of a hundred thousand downloads and more.
//
// Where one pass cannot tell that result (a count that is no number, little
// disk space, a list that cannot be opened or whose temporary file cannot be
// made, a read or write that fails), the downloads of that list are counted
// one by one instead; where the scan could read what an update writes (a
// list that is AREA.DAT, TALY.LOG or the log, a list reached through a link,
// a list that is another's temporary file), the rest of the scan is.
//
// With the activity log (/f), each download's line is written before its
// list is replaced, as counting one by one does: a batch first reads each
// list once, learning the counts while it writes the new list to its
// temporary file (flushed and closed, the list kept open for the lines the
// board adds meanwhile), writes the lines, and only then puts the new lists
// in place. So a log line that cannot be written ends the run with none of
// the batch's lists changed, and the next run, which starts again from the
// same marker, counts none of them twice. A list with one download is
// counted one by one at its place. A list whose new copy cannot be finished
// (its temporary file cannot be written or flushed, the list changed while
// it was read), and the lists beyond kMaxPrepared, are read again when the
// lines are written and updated then; one that fails then says so once,
// after the lines of the batch.
#ifndef TALY_COUNTING_DOWNLOAD_BATCH_H_
#define TALY_COUNTING_DOWNLOAD_BATCH_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "areas/area_lookup.h"
#include "counting/batch_plan.h"
#include "counting/count_state.h"
#include "counting/file_name_matcher.h"
#include "counting/raise_counter.h"
#include "counting/update_report.h"
#include "filelist/list_replace.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

enum class CountingMode {
  kBatched,   // each list once per batch
  kOneByOne,  // RaiseCounter for each download, as it comes
};

class DownloadBatch {
 public:
  // The pending downloads that make a batch apply itself: memory grows with
  // the pending downloads (a compact record each, some 55 bytes), never with
  // the size of the lists.
  static constexpr size_t kMaxPending = size_t{1} << 18;
  // The most lists whose new copies a batch holds ready at once with the
  // activity log: each keeps its list open until it is put in place, and a
  // process may have 1024 files open on many hosts.
  static constexpr size_t kMaxPrepared = 512;

  // `scanned_log` is the path of the log being scanned. Debug and verbose
  // output (written per download, with the free space of the moment) and an
  // activity log asked for but not open count one by one.
  DownloadBatch(RunContext& ctx, std::string scanned_log, CountingMode mode,
                size_t max_pending = kMaxPending);
  DownloadBatch(const DownloadBatch&) = delete;
  DownloadBatch& operator=(const DownloadBatch&) = delete;

  // The scan is to read `bytes` of log: room is made at once for as many
  // pending downloads as so much log can hold (up to the most a batch
  // holds), so that they never move as they come, and a short scan (the
  // usual run after a call) takes no more than it needs.
  void ExpectLogBytes(uint64_t bytes);

  // Counts one download as RaiseCounter would, now or at the next Flush. A
  // non-OK result ends the run; what came before it has been applied and
  // shown. A directory that does not end in a separator gets "\" (see
  // SplitLoggedPath). The texts are copied: they may go once Add returns.
  Status Add(std::string_view caller_name, std::string_view log_time,
             std::string_view directory, std::string_view file_name,
             bool is_bbs_download) {
    DownloadText text;
    text.caller_name = caller_name;
    text.log_time = log_time;
    text.file_name = file_name;
    text.is_bbs_download = is_bbs_download;
    // A directory text the log gave before, that an area has as its own,
    // goes straight to the plan's list of that area: the usual download of
    // a catch-up scan, added where the scan finds it.
    if (!one_by_one_ && !file_name.empty() &&
        plan_.AddByDirectory(directory, text)) {
      return plan_.entries().size() >= max_pending_ ? Flush() : Status::OK();
    }
    return AddLookedUp(directory, text);
  }
  // Applies the pending downloads and shows their lines. A non-OK result
  // ends the run.
  Status Flush();

  // From here on each batch is journaled and its outcome recorded in
  // `state` (saved after each batch): the log counted up to `base` and
  // lines_read() lines after it, the downloads left for a later run. The
  // state must outlive the batch.
  void RecordIn(CountState* state, const LogPosition& base) {
    state_ = state;
    base_ = base;
  }
  // The scan read one more line; its downloads are added next.
  void LineRead() { ++lines_read_; }
  // Applies what is pending; the log is counted up to `end` (a line
  // boundary).
  Status Finish(const LogPosition& end);

  bool one_by_one() const { return one_by_one_; }

 private:
  using Group = BatchPlan::Group;
  // What became of one entry of the plan: applied in one pass, the first of
  // its new count texts (four characters each; the others, rare, are in
  // more_counts_); counted one by one, its lines as they came in recorded_.
  // Four bytes, one per download of a catch-up scan.
  struct Outcome {
    // Zeros until a count is learnt: a count text is digits and blanks.
    char first_count[4] = {};
    bool counted() const { return first_count[0] != '\0'; }
  };
  // How one group of the plan is applied.
  struct GroupRun {
    bool one_by_one = false;
    // Without the activity log: the new list is in place, and its
    // downloads' lines are shown from their counts.
    bool replaced = false;
    // Lines the counts were learnt from; the lines the board appends after
    // them are copied as they are.
    uint64_t counted_lines = UINT64_MAX;
    // With the activity log: the new list, written and flushed, ready to be
    // put in place; null when the list is updated after the lines instead.
    std::unique_ptr<ListReplacer> prepared;
  };

  Status Load();
  // Add for a download whose directory text the plan does not know yet,
  // or counted one by one: the area is looked up.
  Status AddLookedUp(std::string_view directory, const DownloadText& download);
  // Flush, with the log counted up to base_ and `lines` lines after it.
  Status FlushTo(uint64_t lines);
  Status FlushAt(const LogPosition& position);
  // Counts one download at once (one by one), journaled when recorded.
  Status CountNow(const CountedDownload& download,
                  const std::string& directory);
  // The journal of a batch of `entries`, ready for its list replacements.
  Status BeginJournal(const LogPosition& position,
                      std::vector<LeftDownload> entries, CountJournal* journal);
  // Records the outcome of a batch (`applied` is what applying it gave) in
  // the state and ends its journal.
  Status Settle(const LogPosition& position, CountJournal* journal,
                Status applied);
  void Applying(std::vector<uint32_t> entries);
  void Left(const CountedDownload& download, const std::string& list_path,
            bool logged);

  // Without the activity log: each list updated, then all lines shown.
  Status ApplyThenShow();
  Status UpdateGroup(const Group& group, GroupRun* run);
  Status UpdateOneByOne(const Group& group);
  Status ShowOutcomes();

  // With the activity log: the counts learnt, all lines shown, then each
  // list updated.
  Status ShowThenApply();
  void CountGroup(const Group& group, GroupRun* run);
  // Reads the list once, learning the counts while writing its new copy.
  void PrepareGroup(const Group& group, GroupRun* run);
  Status ApplyCountedGroup(const Group& group, const GroupRun& run);
  Status InstallPrepared(const Group& group, ListReplacer* replacer);
  void DiscardPrepared();

  // All downloads of the group raised on one line, in log order. False when
  // a count is no number. Asked only of lines the matcher's MayMatch
  // accepts: the others, most lines, are turned away before.
  bool RaiseOnLine(const Group& group, const FileNameMatcher& names,
                   std::string* line);
  // Raises the counter of one download on the line; *changed_from as
  // RaiseCountOnLine tells it.
  // Inlined into RaiseOnLine: a call of its own cost some twenty
  // instructions per download.
  [[gnu::always_inline]] inline bool RaiseFor(uint32_t member,
                                              std::string* line,
                                              size_t* changed_from);
  // The batch's one matcher, set to the group's names; valid until the
  // next call.
  const FileNameMatcher& MatcherOf(const Group& group);
  void ClearCounts(const Group& group);
  // The new count texts of entry i, four characters each; valid until the
  // next call.
  // CountsOf() and TextOf() are inlined: the lines of a batch ask them of
  // every download.
  [[gnu::always_inline]] inline std::string_view CountsOf(uint32_t i);
  // The texts of a download entry, where the plan keeps them.
  [[gnu::always_inline]] inline DownloadText TextOf(
      const BatchPlan::Entry& entry) const;

  RunContext& ctx_;
  std::string scanned_log_;
  size_t max_pending_;
  bool one_by_one_;
  bool loaded_ = false;
  AreaIndex areas_;
  BatchPlan plan_;
  std::vector<Outcome> outcomes_;  // one per entry of the plan
  std::unordered_map<uint32_t, std::string> more_counts_;
  std::unordered_map<uint32_t, std::unique_ptr<RecordedReport>> recorded_;
  std::vector<GroupRun> runs_;  // one per group of the plan
  RaisedCountLines count_lines_;

  // Recording (RecordIn).
  CountState* state_ = nullptr;
  LogPosition base_;
  uint64_t lines_read_ = 0;
  CountJournal* journal_ = nullptr;  // of the batch being applied
  std::vector<LeftDownload> left_;   // of the batch being applied

  // The plan's list text of each list path the area index keeps.
  std::unordered_map<const std::string*, uint32_t> plan_lists_;
  // Scratch space of Add.
  CountedDownload download_;
  std::string directory_;
  std::string trimmed_;
  std::string name_;

  // Scratch space of the line pass.
  std::vector<uint32_t> matches_;
  FileNameMatcher matcher_;
  std::vector<std::string_view> group_names_;
  std::string counts_;
};

}  // namespace taly

#endif  // TALY_COUNTING_DOWNLOAD_BATCH_H_
