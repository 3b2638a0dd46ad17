#include "counting/raise_counter.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "areas/area_dat.h"
#include "filelist/line_reader.h"
#include "filelist/line_transforms.h"
#include "filelist/list_line.h"
#include "filelist/list_replace.h"
#include "platform/clock.h"
#include "platform/file_query.h"
#include "util/date_time.h"
#include "util/dos_path.h"
#include "util/number_format.h"
#include "util/text_case.h"
#include "util/text_number.h"

namespace taly {
namespace {

constexpr char kBytesPicture[] = "###,###,###";
constexpr char kListSizePicture[] = "###,###";
// Room the copy needs on the list's drive beyond the list's own size.
constexpr int64_t kSpaceMargin = 100;
// The largest count the four characters of a counter field hold; a counter
// that shows it stays there.
constexpr uint32_t kLargestCount = 9999;
// The padded name is at least this long: dots, a blank and the file name.
constexpr size_t kPaddedNameWidth = 16;

bool BeginsWithName(const std::string& line, const std::string& upper_name) {
  return line.size() >= upper_name.size() &&
         UpperText(std::string_view(line).substr(0, upper_name.size())) ==
             upper_name;
}

// One read of the list and, when it gets that far, its replacement. Sets
// *read_again when the list changed while it was read. The counters one read
// raised are shown only for the read whose result is kept, so that a list
// read again after the board changed it is not counted twice.
Status UpdateOnce(RunContext& ctx, const std::string& list_path,
                  const CountedDownload& download, UpdateReport* report,
                  bool* read_again) {
  *read_again = false;
  ListReplacer replacer(ctx.env, list_path, WithExtension(list_path, "$$$"));
  if (!replacer.OpenList().ok()) {
    report->ConsoleLine("Cant open " + list_path);
    return Status::OK();
  }

  const int64_t free = FreeDiskBytes(ctx.env, list_path);
  const int64_t size = TextFileSize(replacer.list());
  const std::string drive(1, UpperChar(list_path[0]));
  const std::string free_text = FormatNumber(kBytesPicture, free) + " bytes.";
  const std::string size_text =
      FormatNumber(kListSizePicture, size) + " bytes.";
  const std::string space_line = " Space left on drive " + drive + ": " +
                                 free_text + " Files.bbs size: " + size_text;
  if (size + kSpaceMargin > free) {
    report->ConsoleLine(" Not enough disk space to update: " + list_path);
    report->ConsoleLine(space_line);
    report->ConsoleLine("");
    report->WarningBeep();
    if (!ctx.options.KeepActivityLog) return Status::OK();
    Status s = report->LogLine("Not enough disk space to update: " + list_path);
    if (!s.ok()) return s;
    return report->LogLine("Space left on drive " + drive + ": " + free_text +
                           "Files.bbs size: " + size_text);
  }
  if (ctx.options.Verbose) report->ConsoleLine(space_line);

  if (!replacer.CreateTemp().ok()) {
    report->ConsoleLine("Cant update " + replacer.temp_path());
    return Status::OK();
  }

  const std::string upper_name = UpperText(download.file_name);
  std::string counts;  // the new count texts, four characters each
  std::string new_count;
  LineReader reader(replacer.list());
  std::string line;
  while (reader.ReadLine(&line)) {
    if (BeginsWithName(line, upper_name)) {
      LineRaise raised = RaiseCountOnLine(ctx.options, &line, &new_count);
      if (raised == LineRaise::kNotANumber) {
        // No message; the list stays as it is and the partial copy goes.
        replacer.DiscardTemp();
        return ReportRaisedCounts(ctx, download, counts, report);
      }
      if (raised == LineRaise::kRaised) counts += new_count;
    }
    if (!replacer.WriteLine(line).ok()) {
      replacer.DiscardTemp();
      Status s = ReportRaisedCounts(ctx, download, counts, report);
      report->ConsoleLine(" Cant write to Temporary file");
      return s;
    }
  }
  if (!reader.status().ok()) {
    replacer.DiscardTemp();
    Status s = ReportRaisedCounts(ctx, download, counts, report);
    return s.ok() ? reader.status() : s;
  }
  replacer.CloseList();

  Status s = replacer.FinishTemp(BackupPlan{});
  if (!s.ok()) {
    replacer.DiscardTemp();
    if (replacer.failed_step() == ReplaceStep::kListChanged) {
      *read_again = true;
      return Status::OK();
    }
    Status shown = ReportRaisedCounts(ctx, download, counts, report);
    if (replacer.failed_step() == ReplaceStep::kSyncTemp) {
      // The lines did not reach the disk: a failed write.
      report->ConsoleLine(" Cant write to Temporary file");
      return shown;
    }
    return shown.ok() ? s : shown;
  }

  s = ReportRaisedCounts(ctx, download, counts, report);
  if (!s.ok()) {
    replacer.DiscardTemp();
    return s;
  }
  s = replacer.Install();
  if (!s.ok() && replacer.failed_step() == ReplaceStep::kRename) {
    report->ConsoleLine(" Cant rename temporary file");
    return Status::OK();
  }
  return s;
}

}  // namespace

LineRaise RaiseCountOnLine(const RunOptions& options, std::string* line,
                           std::string* new_count) {
  const BracketPair pair = options.Brackets;
  if (line->find(pair.open) == std::string::npos) {
    *line = AddCounter(*line, pair, options.LeadingZeros);
  }
  const size_t open = line->find(pair.open);
  // A line AddCounter leaves alone (a name that begins with a blank or a
  // hyphen) still has no bracket: there is no counter to raise.
  if (open == std::string::npos) return LineRaise::kNoCounter;

  const std::string count = line->substr(open + 1, 4);
  line->erase(open + 1, 4);
  if (count == "    ") {
    // A field left blank becomes a fresh counter; this download is not added.
    *new_count = FreshCountText(options.LeadingZeros);
  } else {
    uint16_t value = 0;
    if (!TextToWord(count, &value)) return LineRaise::kNotANumber;
    const uint32_t raised =
        std::min<uint32_t>(static_cast<uint32_t>(value) + 1, kLargestCount);
    *new_count =
        PadLeftWith(IntegerToText(raised), options.LeadingZeros ? '0' : ' ', 4);
  }
  line->insert(open + 1, *new_count);
  return LineRaise::kRaised;
}

Status ReportRaisedCounts(RunContext& ctx, const CountedDownload& download,
                          std::string_view counts, UpdateReport* report) {
  const BracketPair pair = ctx.options.Brackets;
  const std::string padded =
      PadLeftWith(" " + download.file_name, '.', kPaddedNameWidth);
  for (size_t at = 0; at + 4 <= counts.size(); at += 4) {
    std::string field(1, pair.open);
    field.append(counts.substr(at, 4));
    field.push_back(pair.close);
    report->ConsoleLine(" Updating: " + padded + " " + field);
    if (!ctx.options.KeepActivityLog) continue;
    Status s;
    if (download.is_bbs_download) {
      s = report->LogLine("DL:   " + download.log_time + " " + padded + " " +
                          field + download.caller_name);
    } else {
      s = report->LogLine("Freq: " + FormatDate("dd nnn", TodayDate(ctx.env)) +
                          " " + download.log_time + " " + padded + " " + field);
    }
    if (!s.ok()) return s;
  }
  return Status::OK();
}

Status RaiseCounterInList(RunContext& ctx, const std::string& list_path,
                          const CountedDownload& download,
                          UpdateReport* report) {
  for (int attempt = 0; attempt < kMaxListReadTries; ++attempt) {
    bool read_again = false;
    Status s = UpdateOnce(ctx, list_path, download, report, &read_again);
    if (!read_again) return s;
  }
  // The board kept changing the list: it stays as the board wrote it.
  report->ConsoleLine(" Cant rename temporary file");
  return Status::OK();
}

Status RaiseCounter(RunContext& ctx, const std::string& caller_name,
                    const std::string& log_time, const std::string& directory,
                    const std::string& file_name, bool is_bbs_download) {
  // Every line begins with an empty name: such a call changes nothing.
  if (file_name.empty()) return Status::OK();

  std::string list_path = directory;
  std::string list_name;
  bool found = false;
  Status s = FindAreaOfDirectory(ctx, &list_path, &list_name, &found);
  if (IsAreaDatMissing(s)) ctx.console.WriteLine(kCantFindAreaDat);
  if (!s.ok()) return s;
  if (!found) {
    if (!ctx.options.MailerLogGiven) {
      ctx.console.WriteLine("Update error: " + list_path + file_name);
    }
    return Status::OK();
  }
  list_path += list_name;

  DirectReport report(ctx);
  return RaiseCounterInList(
      ctx, list_path,
      CountedDownload{caller_name, log_time, file_name, is_bbs_download},
      &report);
}

}  // namespace taly
