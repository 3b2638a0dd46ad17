// Raising one file's download counter in its area's file list.
#ifndef TALY_COUNTING_RAISE_COUNTER_H_
#define TALY_COUNTING_RAISE_COUNTER_H_

#include <string>

#include "app/run_context.h"
#include "util/status.h"

namespace taly {

// Finds the area whose download directory is `directory` (ending in "\"),
// raises the counter on every line of its list that begins with file_name
// (case ignored), shows " Updating: " and, with /f, writes a "DL:   " (BBS
// download) or "Freq: " (mailer) line to the activity log. Failures that
// concern this list are shown and the call returns OK; a non-OK result ends
// the run (AREA.DAT unreadable: exit status 10; activity log unwritable).
Status RaiseCounter(RunContext& ctx, const std::string& caller_name,
                    const std::string& log_time, const std::string& directory,
                    const std::string& file_name, bool is_bbs_download);

}  // namespace taly

#endif  // TALY_COUNTING_RAISE_COUNTER_H_
