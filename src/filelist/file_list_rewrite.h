// Maintenance of one file list: the line transforms asked for by /r, /i, /t
// and /n applied to every file line, the previous list kept as the backup
// (FILES.OLD) unless /o, and the new list put in place in one atomic step.
#ifndef TALY_FILELIST_FILE_LIST_REWRITE_H_
#define TALY_FILELIST_FILE_LIST_REWRITE_H_

#include <string>

#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// Rewrites the list at list_path. Failures that concern this list are shown
// on the console and the call returns OK, so that the area pass goes on; a
// non-OK result ends the run. Adds each file line written to
// ctx.files_processed.
Status RewriteFileList(RunContext& ctx, const std::string& list_path);

}  // namespace taly

#endif  // TALY_FILELIST_FILE_LIST_REWRITE_H_
