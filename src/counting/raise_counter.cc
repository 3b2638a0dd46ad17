#include "counting/raise_counter.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "areas/area_lookup.h"
#include "filelist/line_transforms.h"
#include "filelist/list_update.h"
#include "platform/clock.h"
#include "util/date_time.h"
#include "util/dos_path.h"
#include "util/text_case.h"
#include "util/text_number.h"

namespace taly {
namespace {

// The padded name is at least this long: dots, a blank and the file name.
constexpr size_t kPaddedNameWidth = 16;
constexpr std::string_view kUpdating = " Updating: ";

// Raises the counter on every line that begins with the file's name. The
// counters one read raised are shown only for the read that stands, so that
// a list read again after the board changed it is not counted twice.
class RaiseEdit : public ListEdit {
 public:
  RaiseEdit(RunContext& ctx, const CountedDownload& download,
            UpdateReport* report)
      : ctx_(ctx),
        download_(download),
        upper_name_(UpperText(download.file_name)),
        report_(report) {}

  void BeginRead() override {
    counts_.clear();
    not_a_number_ = false;
  }
  bool EditLine(std::string* line) override {
    if (!BeginsWithName(*line)) return true;
    char new_count[4];
    size_t changed_from = 0;
    switch (RaiseCountOnLine(ctx_.options, line, new_count, &changed_from)) {
      case LineRaise::kNotANumber:
        // No message; the list stays as it is and the partial copy goes.
        not_a_number_ = true;
        return false;
      case LineRaise::kRaised:
        counts_.append(new_count, sizeof new_count);
        return true;
      case LineRaise::kNoCounter:
        return true;
    }
    return true;
  }
  Status Settle() override {
    settled_ = true;
    return ReportRaisedCounts(ctx_, download_, counts_, report_);
  }
  bool settled() const { return settled_; }
  bool not_a_number() const { return not_a_number_; }

 private:
  bool BeginsWithName(const std::string& line) const {
    if (line.size() < upper_name_.size()) return false;
    for (size_t i = 0; i < upper_name_.size(); ++i) {
      if (UpperChar(line[i]) != upper_name_[i]) return false;
    }
    return true;
  }

  RunContext& ctx_;
  const CountedDownload& download_;
  const std::string upper_name_;
  UpdateReport* report_;
  std::string counts_;  // the new count texts, four characters each
  bool not_a_number_ = false;
  bool settled_ = false;
};

}  // namespace

namespace {

// Writes `text` at `at` and returns the end of it. The texts of a report
// line are short (a name, a time, a caller's name): they are copied in two
// overlapping moves of a fixed size, not by a call per text.
inline char* PutText(char* at, std::string_view text) {
  const char* const from = text.data();
  const size_t size = text.size();
  if (size >= 16 && size <= 32) {
    std::memcpy(at, from, 16);
    std::memcpy(at + size - 16, from + size - 16, 16);
  } else if (size >= 8 && size < 16) {
    std::memcpy(at, from, 8);
    std::memcpy(at + size - 8, from + size - 8, 8);
  } else if (size >= 4 && size < 8) {
    std::memcpy(at, from, 4);
    std::memcpy(at + size - 4, from + size - 4, 4);
  } else if (size > 0 && size < 4) {
    at[0] = from[0];
    at[size / 2] = from[size / 2];
    at[size - 1] = from[size - 1];
  } else if (size > 32) {
    std::memcpy(at, from, size);
  }
  return at + size;
}

}  // namespace

LineRaise RaiseOtherCount(const RunOptions& options, std::string* line,
                          size_t open, char* new_count, size_t* changed_from) {
  const BracketPair pair = options.Brackets;
  *changed_from = open + 1;
  if (open == std::string::npos) {
    AddCounterInPlace(line, pair, options.LeadingZeros);
    open = line->find(pair.open);
    *changed_from = 0;
  }
  // A line AddCounter leaves alone (a name that begins with a blank or a
  // hyphen) still has no bracket: there is no counter to raise.
  if (open == std::string::npos) return LineRaise::kNoCounter;

  // The count is overwritten where it stands: no copy of the line, however
  // long it is.
  const std::string_view count = std::string_view(*line).substr(open + 1, 4);
  if (count == "    ") {
    // A field left blank becomes a fresh counter; this download is not added.
    FreshCountText(options.LeadingZeros).copy(new_count, 4);
  } else {
    uint16_t value = 0;
    if (!PlainCount(count, &value) && !TextToWord(count, &value)) {
      line->erase(open + 1, 4);
      return LineRaise::kNotANumber;
    }
    PutCount(
        std::min<uint32_t>(static_cast<uint32_t>(value) + 1, kLargestCount),
        options.LeadingZeros, new_count);
  }
  if (count.size() == 4) {
    const size_t same = WriteOverCount(line->data() + open + 1, new_count);
    *changed_from = same == 4 ? std::string::npos : open + 1 + same;
  } else {
    line->replace(open + 1, count.size(), new_count, 4);
  }
  return LineRaise::kRaised;
}

LineRaise RaiseCountOnLine(const RunOptions& options, std::string* line,
                           std::string* new_count) {
  char count[4];
  size_t changed_from = 0;
  const LineRaise raise = RaiseCountOnLine(options, line, count, &changed_from);
  if (raise == LineRaise::kRaised) new_count->assign(count, sizeof count);
  return raise;
}

Status ReportRaisedCounts(RunContext& ctx, const DownloadText& download,
                          std::string_view counts, UpdateReport* report) {
  RaisedCountLines lines(ctx);
  return lines.Report(download, counts, report);
}

void RaisedCountLines::Measure(const DownloadText& download) {
  brackets_ = ctx_.options.Brackets;
  const size_t name_size = download.file_name.size();
  // The name with a blank before it, padded on the left with dots.
  const size_t named = name_size + 1;
  dots_ = named < kPaddedNameWidth ? kPaddedNameWidth - named : 0;
  // The padded name and the counter field: dots, a blank, the name, a
  // blank, the field of six characters.
  field_size_ = dots_ + name_size + 8;
  console_size_ = kUpdating.size() + field_size_ + 1;
  log_size_ = 0;
  if (!ctx_.options.KeepActivityLog) return;
  if (download.is_bbs_download) {
    // "DL:   ", the log time, a blank, the field, the caller's name.
    log_size_ = 6 + download.log_time.size() + 1 + field_size_ +
                download.caller_name.size() + 2;
  } else {
    // "Freq: ", the date, a blank, the log time, a blank, the field.
    date_ = FormatDate("dd nnn", TodayDate(ctx_.env));
    log_size_ =
        6 + date_.size() + 1 + download.log_time.size() + 1 + field_size_ + 2;
  }
}

void RaisedCountLines::Write(const DownloadText& download, const char* count,
                             char* console, char* log) const {
  char* at = PutText(console, kUpdating);
  const char* const field = at;
  // Fewer than sixteen dots, written as sixteen: the name goes over the
  // ones beyond.
  static_assert(kPaddedNameWidth == 16);
  std::memcpy(at, "................", 16);
  at += dots_;
  *at++ = ' ';
  at = PutText(at, download.file_name);
  *at++ = ' ';
  *at++ = brackets_.open;
  std::memcpy(at, count, 4);
  at += 4;
  *at++ = brackets_.close;
  *at = '\n';
  if (log_size_ == 0) return;
  if (download.is_bbs_download) {
    at = PutText(log, "DL:   ");
    at = PutText(at, download.log_time);
    *at++ = ' ';
    at = PutText(at, std::string_view(field, field_size_));
    at = PutText(at, download.caller_name);
  } else {
    at = PutText(log, "Freq: ");
    at = PutText(at, date_);
    *at++ = ' ';
    at = PutText(at, download.log_time);
    *at++ = ' ';
    at = PutText(at, std::string_view(field, field_size_));
  }
  std::memcpy(at, "\r\n", 2);
}

Status RaisedCountLines::Report(const DownloadText& download,
                                std::string_view counts, UpdateReport* report) {
  if (counts.size() < 4) return Status::OK();
  Measure(download);
  if (text_.size() < console_size_ + log_size_) {
    text_.resize(console_size_ + log_size_);
  }
  char* const console = text_.data();
  char* const log = console + console_size_;
  for (size_t at = 0; at + 4 <= counts.size(); at += 4) {
    Write(download, counts.data() + at, console, log);
    report->ConsoleLine(std::string_view(console, console_size_ - 1));
    if (log_size_ == 0) continue;
    Status s = report->LogLine(std::string_view(log, log_size_ - 2));
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status RaisedCountLines::ReportGathered(const DownloadText& download,
                                        std::string_view counts,
                                        GatheredReport* report) {
  // The one status of the call, returned where it is made.
  Status failure;
  if (counts.size() < 4) return failure;
  Measure(download);
  for (size_t at = 0; at + 4 <= counts.size(); at += 4) {
    char* console = nullptr;
    char* log = nullptr;
    report->LineRooms(console_size_, &console, log_size_, &log);
    Write(download, counts.data() + at, console, log);
    if (!report->EndLines(log_size_ != 0, &failure)) break;
  }
  return failure;
}

ReplaceMessages CounterUpdateMessages(const std::string& list_path) {
  ReplaceMessages messages;
  messages.cant_open = "Cant open " + list_path;
  messages.cant_create_temp = "Cant update " + WithExtension(list_path, "$$$");
  messages.cant_write_temp = " Cant write to Temporary file";
  messages.cant_rename = " Cant rename temporary file";
  messages.space = SpaceCheck::kShowShortage;
  messages.space_texts.shortage =
      " Space left on drive %c: %f bytes. Files.bbs size: %s bytes.";
  messages.space_texts.verbose[0] = messages.space_texts.shortage;
  return messages;
}

Status RaiseCounterInList(RunContext& ctx, const std::string& list_path,
                          const CountedDownload& download, UpdateReport* report,
                          bool* left, bool* shown) {
  RaiseEdit edit(ctx, download, report);
  UpdateEnd end = UpdateEnd::kLeft;
  Status s = UpdateList(ctx, ListTarget{list_path, BackupPlan{}},
                        CounterUpdateMessages(list_path), edit, *report, &end);
  if (left != nullptr) {
    *left = end != UpdateEnd::kReplaced && !edit.not_a_number();
  }
  if (shown != nullptr) *shown = edit.settled();
  return s;
}

Status FindListOfDownload(RunContext& ctx, const std::string& directory,
                          std::string* file_name, std::string* list_path,
                          bool* found) {
  std::string trimmed = directory;
  Status s = FindAreaOfDirectory(ctx, &trimmed, file_name, list_path, found);
  if (IsAreaDatMissing(s)) {
    ctx.console.WriteLine(CantFindAreaSourceLine(ctx.board));
  }
  if (!s.ok()) return s;
  if (!*found && !ctx.options.MailerLogGiven) {
    ctx.console.WriteLine("Update error: " + trimmed + *file_name);
  }
  return Status::OK();
}

Status RaiseCounter(RunContext& ctx, const std::string& caller_name,
                    const std::string& log_time, const std::string& directory,
                    const std::string& file_name, bool is_bbs_download) {
  // Every line begins with an empty name: such a call changes nothing.
  if (file_name.empty()) return Status::OK();

  std::string list_path;
  std::string name = file_name;
  bool found = false;
  Status s = FindListOfDownload(ctx, directory, &name, &list_path, &found);
  if (!s.ok() || !found) return s;

  DirectReport report(ctx);
  return RaiseCounterInList(
      ctx, list_path,
      CountedDownload{caller_name, log_time, name, is_bbs_download}, &report);
}

}  // namespace taly
