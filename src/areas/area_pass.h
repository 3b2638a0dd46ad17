// The area pass: every file area's list handed to maintenance or, with /w,
// to the popularity report.
#ifndef TALY_AREAS_AREA_PASS_H_
#define TALY_AREAS_AREA_PASS_H_

#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// Notes the board's files in ctx.board_files: every area's list, AREA.DAT,
// the board's log and the mailer log, TALY.LOG and TALY.RPT. Quiet: an AREA.DAT
// that cannot be read gives only the files that could be noted.
void NoteBoardFiles(RunContext& ctx);

// Walks all records of AREA.DAT once, in file order. A non-OK result ends
// the run (exit status 10 when AREA.DAT cannot be opened).
Status RunAreaPass(RunContext& ctx);

}  // namespace taly

#endif  // TALY_AREAS_AREA_PASS_H_
