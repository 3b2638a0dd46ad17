// Raising one file's download counter in its area's file list.
#ifndef TALY_COUNTING_RAISE_COUNTER_H_
#define TALY_COUNTING_RAISE_COUNTER_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "counting/count_field.h"
#include "counting/update_report.h"
#include "filelist/list_update.h"
#include "run/run_context.h"
#include "util/bracket_pair.h"
#include "util/status.h"

namespace taly {

// One file found sent in a log: who fetched it and when (both only for the
// activity log), its name as the log wrote it, and whether a caller
// downloaded it from the board (true) or a mailer sent it (false).
struct CountedDownload {
  std::string caller_name;
  std::string log_time;
  std::string file_name;
  bool is_bbs_download = true;
};

// The same download as texts kept elsewhere show it.
struct DownloadText {
  DownloadText() = default;
  DownloadText(const CountedDownload& d)  // NOLINT: a view of it
      : caller_name(d.caller_name),
        log_time(d.log_time),
        file_name(d.file_name),
        is_bbs_download(d.is_bbs_download) {}
  std::string_view caller_name;
  std::string_view log_time;
  std::string_view file_name;
  bool is_bbs_download = true;
};

// Finds the area whose download directory is `directory` (ending in "\"),
// raises the counter on every line of its list that begins with file_name
// (case ignored), shows " Updating: " and, with /f, writes a "DL:   " (BBS
// download) or "Freq: " (mailer) line to the activity log. Failures that
// concern this list are shown and the call returns OK; a non-OK result ends
// the run (AREA.DAT unreadable: exit status 10; activity log unwritable).
Status RaiseCounter(RunContext& ctx, const std::string& caller_name,
                    const std::string& log_time, const std::string& directory,
                    const std::string& file_name, bool is_bbs_download);

// The area lookup of RaiseCounter: *found, the list's path and the name the
// area gives the file (see FindAreaOfDirectory), or the "Update error: "
// line shown (not for a mailer's log). A non-OK result ends the run.
Status FindListOfDownload(RunContext& ctx, const std::string& directory,
                          std::string* file_name, std::string* list_path,
                          bool* found);

// The update of RaiseCounter once the list is known: one full read of the
// list at list_path, the copy with the counters raised, and its replacement.
// Its messages go to `report`. The list is read again (a few times) when the
// board changed it meanwhile. download.file_name must not be empty. *left
// (when not null) tells whether the list stayed as it was for a cause of the
// host (it cannot be opened, little disk space, its copy cannot be made,
// written or renamed, the board kept changing it): the download is not
// counted and a later run may count it. A count that is no number is no
// such cause. *shown (when not null) tells whether the update's lines were
// given to `report` (a failed write still shows them, as designed).
Status RaiseCounterInList(RunContext& ctx, const std::string& list_path,
                          const CountedDownload& download, UpdateReport* report,
                          bool* left = nullptr, bool* shown = nullptr);

// The messages of a counter update of the list at list_path.
ReplaceMessages CounterUpdateMessages(const std::string& list_path);

enum class LineRaise {
  kNoCounter,   // the line has no counter and gets none: left as it was
  kRaised,      // *new_count holds the new count text, four characters
  kNotANumber,  // the four characters after the first open bracket are no
                // count: the update of this list must give up
};

// Raises the counter on a line that begins with the downloaded file's name:
// a line without an open bracket of the pair in force first gets a fresh
// counter; the four characters after the first open bracket are the count.
// Four blanks become a fresh count (this download is not added); a count
// stops at 9999. On kNotANumber the line may be changed and must be dropped.
LineRaise RaiseCountOnLine(const RunOptions& options, std::string* line,
                           std::string* new_count);
// RaiseCountOnLine of a line that is not the usual one: no open bracket
// (open is npos), a field of blanks, or a count that is not written as
// blanks and digits. `open` is the place of the first open bracket.
LineRaise RaiseOtherCount(const RunOptions& options, std::string* line,
                          size_t open, char* new_count, size_t* changed_from);
// The same, with the new count text in new_count[0, 4) and, for kRaised and
// kNoCounter, *changed_from set to a place of the line before which no
// character changed (npos: none did). A caller that knows which names the
// line began with knows them still when the place is past the longest name.
// Inline: a batch raises a count per download.
inline LineRaise RaiseCountOnLine(const RunOptions& options, std::string* line,
                                  char* new_count, size_t* changed_from) {
  const size_t open = FindOpenBracket(*line, options.Brackets.open);
  uint16_t value = 0;
  // The usual line: an open bracket and a count of blanks and digits after
  // it, raised and written over in place.
  if (open != std::string::npos && line->size() - open > 4 &&
      PlainCount(std::string_view(line->data() + open + 1, 4), &value)) {
    PutCount(
        std::min<uint32_t>(static_cast<uint32_t>(value) + 1, kLargestCount),
        options.LeadingZeros, new_count);
    const size_t same = WriteOverCount(line->data() + open + 1, new_count);
    *changed_from = same == 4 ? std::string::npos : open + 1 + same;
    return LineRaise::kRaised;
  }
  return RaiseOtherCount(options, line, open, new_count, changed_from);
}

// The messages of the counters one update raised: `counts` holds their new
// count texts, four characters each, in list order. For each, the console
// line " Updating: " and, with /f, the activity log line.
Status ReportRaisedCounts(RunContext& ctx, const DownloadText& download,
                          std::string_view counts, UpdateReport* report);

// ReportRaisedCounts for one download after another, as a batch shows a
// hundred thousand of them: a download's console line and activity log
// line are measured once and written in one pass, the log line taking the
// padded name and counter field from the console line; given a gathered
// report, each line is written where the report gathers it.
class RaisedCountLines {
 public:
  explicit RaisedCountLines(RunContext& ctx) : ctx_(ctx) {}

  Status Report(const DownloadText& download, std::string_view counts,
                UpdateReport* report);
  // The same to a gathered report.
  Status ReportGathered(const DownloadText& download, std::string_view counts,
                        GatheredReport* report);

 private:
  // Sets the sizes of the download's lines and what they are made of.
  // Measure() and Write() are inlined: a call of their own cost some
  // forty instructions per download.
  [[gnu::always_inline]] inline void Measure(const DownloadText& download);
  // Writes the lines as measured, with the count text count[0, 4): the
  // console line and "\n" at `console`, the log line and "\r\n" at `log`
  // when there is one.
  [[gnu::always_inline]] inline void Write(const DownloadText& download,
                                           const char* count, char* console,
                                           char* log) const;

  RunContext& ctx_;
  // The lines of Report(): the console line, then the log line; never made
  // smaller.
  std::string text_;
  // As Measure() found them: the sizes of the lines with their ends (a
  // log_size_ of 0: no log line), the size of the padded name and counter
  // field, how many dots pad the name, the brackets, a mailer's date.
  size_t console_size_ = 0;
  size_t log_size_ = 0;
  size_t field_size_ = 0;
  size_t dots_ = 0;
  BracketPair brackets_;
  std::string date_;
};

}  // namespace taly

#endif  // TALY_COUNTING_RAISE_COUNTER_H_
