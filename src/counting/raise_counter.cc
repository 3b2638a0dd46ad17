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
#include "util/clock.h"
#include "util/date_time.h"
#include "util/dos_path.h"
#include "util/file_query.h"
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

struct Download {
  const std::string& caller_name;
  const std::string& log_time;
  const std::string& file_name;
  bool is_bbs_download;
};

// The counters one read of the list raised, in list order: their new count
// texts. They are shown and logged once, for the read whose result is kept,
// so that a list read again after the board changed it is not counted twice.
using RaisedCounts = std::vector<std::string>;

bool BeginsWithName(const std::string& line, const std::string& upper_name) {
  return line.size() >= upper_name.size() &&
         UpperText(std::string_view(line).substr(0, upper_name.size())) ==
             upper_name;
}

// " Updating: " on the console and, with /f, the "DL:   " or "Freq: " line.
Status ShowRaisedCounts(RunContext& ctx, const Download& download,
                        const RaisedCounts& counts) {
  const BracketPair pair = ctx.options.Brackets;
  const std::string padded =
      PadLeftWith(" " + download.file_name, '.', kPaddedNameWidth);
  for (const std::string& count : counts) {
    const std::string field =
        std::string(1, pair.open) + count + std::string(1, pair.close);
    ctx.console.WriteLine(" Updating: " + padded + " " + field);
    if (!ctx.options.KeepActivityLog) continue;
    Status s;
    if (download.is_bbs_download) {
      s = ctx.log.WriteLine("DL:   " + download.log_time + " " + padded + " " +
                            field + download.caller_name);
    } else {
      s = ctx.log.WriteLine(
          "Freq: " + FormatDate("dd nnn", TodayDate(ctx.env)) + " " +
          download.log_time + " " + padded + " " + field);
    }
    if (!s.ok()) return s;
  }
  return Status::OK();
}

enum class LineResult { kWritten, kNotANumber };

// Raises the counter on the file's line. Gives kNotANumber when the four
// characters after the first open bracket are no count.
LineResult RaiseCounterOnLine(const RunOptions& options, std::string* line,
                              RaisedCounts* counts) {
  const BracketPair pair = options.Brackets;
  if (line->find(pair.open) == std::string::npos) {
    *line = AddCounter(*line, pair, options.LeadingZeros);
  }
  const size_t open = line->find(pair.open);
  // A line AddCounter leaves alone (a name that begins with a blank or a
  // hyphen) still has no bracket: there is no counter to raise.
  if (open == std::string::npos) return LineResult::kWritten;

  const std::string count = line->substr(open + 1, 4);
  line->erase(open + 1, 4);
  std::string new_count;
  if (count == "    ") {
    // A field left blank becomes a fresh counter; this download is not added.
    new_count = FreshCountText(options.LeadingZeros);
  } else {
    uint16_t value = 0;
    if (!TextToWord(count, &value)) return LineResult::kNotANumber;
    const uint32_t raised =
        std::min<uint32_t>(static_cast<uint32_t>(value) + 1, kLargestCount);
    new_count =
        PadLeftWith(IntegerToText(raised), options.LeadingZeros ? '0' : ' ', 4);
  }
  counts->push_back(new_count);
  line->insert(open + 1, new_count);
  return LineResult::kWritten;
}

// One read of the list and, when it gets that far, its replacement. Sets
// *read_again when the list changed while it was read.
Status UpdateOnce(RunContext& ctx, const std::string& list_path,
                  const Download& download, bool* read_again) {
  *read_again = false;
  ListReplacer replacer(ctx.env, list_path, WithExtension(list_path, "$$$"));
  if (!replacer.OpenList().ok()) {
    ctx.console.WriteLine("Cant open " + list_path);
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
    ctx.console.WriteLine(" Not enough disk space to update: " + list_path);
    ctx.console.WriteLine(space_line);
    ctx.console.WriteLine();
    ctx.console.WarningBeep();
    if (!ctx.options.KeepActivityLog) return Status::OK();
    Status s =
        ctx.log.WriteLine("Not enough disk space to update: " + list_path);
    if (!s.ok()) return s;
    return ctx.log.WriteLine("Space left on drive " + drive + ": " + free_text +
                             "Files.bbs size: " + size_text);
  }
  if (ctx.options.Verbose) ctx.console.WriteLine(space_line);

  if (!replacer.CreateTemp().ok()) {
    ctx.console.WriteLine("Cant update " + replacer.temp_path());
    return Status::OK();
  }

  const std::string upper_name = UpperText(download.file_name);
  RaisedCounts counts;
  LineReader reader(replacer.list());
  std::string line;
  while (reader.ReadLine(&line)) {
    if (BeginsWithName(line, upper_name) &&
        RaiseCounterOnLine(ctx.options, &line, &counts) ==
            LineResult::kNotANumber) {
      // No message; the list stays as it is and the partial copy goes.
      replacer.DiscardTemp();
      return ShowRaisedCounts(ctx, download, counts);
    }
    if (!replacer.WriteLine(line).ok()) {
      replacer.DiscardTemp();
      Status s = ShowRaisedCounts(ctx, download, counts);
      ctx.console.WriteLine(" Cant write to Temporary file");
      return s;
    }
  }
  if (!reader.status().ok()) {
    replacer.DiscardTemp();
    Status s = ShowRaisedCounts(ctx, download, counts);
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
    Status shown = ShowRaisedCounts(ctx, download, counts);
    if (replacer.failed_step() == ReplaceStep::kSyncTemp) {
      // The lines did not reach the disk: a failed write.
      ctx.console.WriteLine(" Cant write to Temporary file");
      return shown;
    }
    return shown.ok() ? s : shown;
  }

  s = ShowRaisedCounts(ctx, download, counts);
  if (!s.ok()) {
    replacer.DiscardTemp();
    return s;
  }
  s = replacer.Install();
  if (!s.ok() && replacer.failed_step() == ReplaceStep::kRename) {
    ctx.console.WriteLine(" Cant rename temporary file");
    return Status::OK();
  }
  return s;
}

}  // namespace

Status RaiseCounter(RunContext& ctx, const std::string& caller_name,
                    const std::string& log_time, const std::string& directory,
                    const std::string& file_name, bool is_bbs_download) {
  // Every line begins with an empty name: such a call changes nothing.
  if (file_name.empty()) return Status::OK();

  std::string list_path = directory;
  std::string list_name;
  bool found = false;
  Status s = FindAreaOfDirectory(ctx, &list_path, &list_name, &found);
  if (!s.ok()) return s;
  if (!found) {
    if (!ctx.options.MailerLogGiven) {
      ctx.console.WriteLine("Update error: " + list_path + file_name);
    }
    return Status::OK();
  }
  list_path += list_name;

  const Download download{caller_name, log_time, file_name, is_bbs_download};
  for (int attempt = 0; attempt < kMaxListReadTries; ++attempt) {
    bool read_again = false;
    s = UpdateOnce(ctx, list_path, download, &read_again);
    if (!read_again) return s;
  }
  // The board kept changing the list: it stays as the board wrote it.
  ctx.console.WriteLine(" Cant rename temporary file");
  return Status::OK();
}

}  // namespace taly
