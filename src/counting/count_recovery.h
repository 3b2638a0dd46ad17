// The start of a run: what earlier runs left of their counting is finished
// before anything else touches the lists.
#ifndef TALY_COUNTING_COUNT_RECOVERY_H_
#define TALY_COUNTING_COUNT_RECOVERY_H_

#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// Completes the batch of a run that ended before its outcome was recorded
// (its journal is on disk): a list that holds the batch's counts already
// (it is the file the journal recorded before replacing it) is done, the
// others get their downloads now, and the log is counted as far as that
// run would have counted it. With retry_left, the downloads that earlier
// runs left for a host failure are counted next; those that fail again stay
// left (ctx.left_undone). A non-OK result ends the run.
Status CompleteEarlierCounting(RunContext& ctx, bool retry_left);

}  // namespace taly

#endif  // TALY_COUNTING_COUNT_RECOVERY_H_
