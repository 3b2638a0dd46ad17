#include "filelist/popularity_report.h"

#include <cstdint>
#include <memory>

#include "filelist/line_reader.h"
#include "filelist/list_line.h"
#include "run/activity_log.h"
#include "util/number_format.h"
#include "util/text_case.h"
#include "util/text_number.h"

namespace taly {
namespace {

// The screen row on which each area's progress overwrites the last one.
constexpr int kProgressRow = 5;

// "Area nnn - D/L count ttttt  info ": the number in columns 6 to 8, the
// total in columns 22 to 26, the info from column 29. A total that does not
// fit its five columns shows asterisks.
std::string AreaLine(int32_t area_number, int64_t total,
                     const std::string& area_info) {
  return "Area " + FormatNumber("###", static_cast<int64_t>(area_number)) +
         " - D/L count " + FormatNumber("#####", total) + "  " + area_info +
         " ";
}

}  // namespace

Status WriteReportHeader(RunContext& ctx, WritableFile* report) {
  Status s = report->Append(HeaderTitleLine(ctx.env) + "\r\n");
  if (!s.ok()) return s;
  // The rule is measured on a freshly formatted date and time, as long as
  // the title line.
  s = report->Append(HeaderRuleLine(ctx.env) + "\r\n");
  if (!s.ok()) return s;
  ctx.console.WriteLine();
  return Status::OK();
}

Status TotalAreaDownloads(RunContext& ctx, WritableFile* report,
                          const std::string& area_info,
                          const std::string& area_name,
                          const std::string& list_path) {
  std::unique_ptr<SequentialFile> list;
  if (!ctx.env->NewSequentialFile(list_path, &list).ok()) {
    ctx.console.WriteLine();
    ctx.console.WriteLine("Cant open " + UpperText(list_path));
    ctx.left_undone = true;
    return Status::OK();
  }

  // An area name that is not a number gives the position of its first
  // unusable character, which then stands for the area number.
  int32_t area_number = 0;
  (void)TextToLong(TrimBlanks(area_name), &area_number);

  ctx.console.GotoXY(1, kProgressRow);
  ctx.console.Write("Totaling Area: " +
                    FormatNumber("###", static_cast<int64_t>(area_number)) +
                    " " + UpperText(list_path) + " ");
  ctx.console.ClearToEndOfRow();

  const BracketPair pair = ctx.options.Brackets;
  int64_t total = 0;
  LineReader reader(list.get());
  std::string line;
  while (reader.ReadLine(&line)) {
    if (!IsFileLine(line)) continue;
    size_t open_pos = 0;
    size_t close_pos = 0;
    if (!FindCounterField(line, pair, &open_pos, &close_pos)) continue;
    // The count text stands between the brackets (positions are 1-based).
    int16_t count = 0;
    if (!TextToInteger(std::string_view(line).substr(open_pos, 4), &count)) {
      continue;
    }
    total += count;
    ++ctx.files_processed;
  }
  if (!reader.status().ok()) return reader.status();
  list.reset();

  return report->Append(AreaLine(area_number, total, area_info) + "\r\n");
}

}  // namespace taly
