// TALY.RPT, the popularity report: one line per area with the sum of the
// counters in its list.
#ifndef TALY_FILELIST_POPULARITY_REPORT_H_
#define TALY_FILELIST_POPULARITY_REPORT_H_

#include <string>

#include "platform/env.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

inline constexpr char kReportName[] = "TALY.RPT";

// Writes the two header lines into the open report, then an empty console
// line.
Status WriteReportHeader(RunContext& ctx, WritableFile* report);

// Adds up the counters of the list at list_path and writes the area's line
// into the report. A list that cannot be opened is shown and gets no line.
// Adds each counter added up to ctx.files_processed. A non-OK result ends the
// run.
Status TotalAreaDownloads(RunContext& ctx, WritableFile* report,
                          const std::string& area_info,
                          const std::string& area_name,
                          const std::string& list_path);

}  // namespace taly

#endif  // TALY_FILELIST_POPULARITY_REPORT_H_
