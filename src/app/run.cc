#include "app/run.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "app/command_line.h"
#include "areas/area_pass.h"
#include "areas/area_source.h"
#include "counting/bbs_log_scan.h"
#include "counting/count_recovery.h"
#include "counting/mailer_log_scan.h"
#include "run/activity_log.h"
#include "run/exit_status.h"
#include "run/run_context.h"
#include "run/stop_request.h"
#include "run/version.h"
#include "util/number_format.h"
#include "util/text_case.h"

namespace taly {
namespace {

void ShowBanner(Console* console) {
  console->WriteLine();
  console->WriteLine(std::string("TALY Download Counter and Stripper ") +
                     "(native host edition) " + kVersionText);
  console->WriteLine(PadLeftWith("=", '=', 70));
}

// Ends the run for a failure: the message (when the console has not said it
// already) on standard error, the activity log closed, the exit status.
int EndRun(RunContext& ctx, const Status& failure) {
  if (!failure.message().empty()) {
    ctx.env->WriteError("taly: " + failure.message());
  }
  (void)ctx.log.Close();
  return failure.exit_status();
}

Status RunPasses(RunContext& ctx) {
  const RunOptions& o = ctx.options;
  // What an earlier run left of its counting is finished first, before any
  // pass changes a list; a run that counts also retries the downloads left
  // for a later run.
  Status s =
      CompleteEarlierCounting(ctx, o.CountBbsDownloads || o.MailerLogGiven);
  if (!s.ok()) return s;
  if (o.RemoveCounters || o.StripSpaces || o.ChangeBracketStyle ||
      o.AddCounters || o.WriteReport || o.LeadingZeros) {
    s = RunAreaPass(ctx);
    if (!s.ok()) return s;
  }
  // The counting stops cleanly on a stop signal.
  StopDeferral deferral;
  if (o.CountBbsDownloads) {
    s = ScanBbsLog(ctx);
    if (!s.ok()) return s;
    if (StopRequested()) return StoppedOnRequest();
  }
  if (o.MailerLogGiven) s = ScanMailerLog(ctx);
  if (s.ok() && StopRequested()) return StoppedOnRequest();
  return s;
}

}  // namespace

int RunTaly(Env* env, const std::vector<std::string>& args) {
  RunContext ctx(env);
  ctx.console.Clear();
  ShowBanner(&ctx.console);
  std::string problem;
  switch (ParseCommandLine(args, &ctx.console, &ctx.options, &problem)) {
    case CommandLine::kRun:
      break;
    case CommandLine::kUsageShown:
      return 0;
    case CommandLine::kBad:
      env->WriteError(problem);
      return kBadCommandLineExit;
  }

  Status s = ProbeAreaSource(ctx);
  if (!s.ok() && s.dos_error() > 0) {
    // Without its areas the run can do nothing: it ends here, with the
    // status of an area source that cannot be read.
    s = Status::EndRun(kAreaDatMissingExit, s.message());
  }
  if (!s.ok()) return EndRun(ctx, s);
  // The NG board names its log in its configuration; /l still chooses.
  if (!ctx.options.BbsLogGiven && !ctx.board.log_file.empty()) {
    ctx.options.BbsLogPath = ctx.board.log_file;
  }
  // Runs against the same board take turns: each holds a lock on the
  // board's directory (where the area source is) from here to its end. The
  // directory is never replaced, as AREA.DAT may be by an editor's save.
  std::unique_ptr<FileLock> lock;
  s = env->LockFile(".", &lock);
  if (!s.ok()) return EndRun(ctx, s);

  NoteBoardFiles(ctx);

  // Timed on the monotonic clock: a change of the time of day during the run
  // (daylight saving, midnight) does not enter the elapsed time.
  const int64_t start = env->MonotonicMilliseconds();
  if (ctx.options.KeepActivityLog) {
    s = ctx.log.Open(env, &ctx.console);
    if (!s.ok()) return EndRun(ctx, s);
    // A log that could not be opened for appending was said on the console
    // and the run goes on; it has left the activity record undone.
    if (!ctx.log.is_open()) ctx.left_undone = true;
  }
  s = RunPasses(ctx);
  if (!s.ok()) return EndRun(ctx, s);

  ctx.console.WriteLine(" Done processing.");
  s = ctx.log.Close();
  if (!s.ok()) return EndRun(ctx, s);
  if (ctx.options.Verbose) {
    // In hundredths of a second, and never negative.
    const int64_t hundredths =
        std::max<int64_t>(0, env->MonotonicMilliseconds() - start) / 10;
    ctx.console.WriteLine(" Elapsed time = " +
                          FormatNumber("##.##", hundredths / 100.0) + " secs.");
  }
  // Something is left for a later run to finish.
  return ctx.left_undone ? kLeftUndoneExit : kExitDone;
}

}  // namespace taly
