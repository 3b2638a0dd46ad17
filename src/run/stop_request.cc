/*
 * Holds two flags that signal handlers can set: a stop request, and a count of live StopDeferral
 * objects. A stop signal becomes a request only while at least one deferral lives.
 */
#include "run/stop_request.h"

namespace taly {
namespace {

volatile std::sig_atomic_t stop_requested = 0;
volatile std::sig_atomic_t deferrals = 0;

}  // namespace

bool HandleStopSignal() {
  // With no deferral alive, the caller lets the signal act as usual.
  if (deferrals == 0) return false;
  stop_requested = 1;
  return true;
}

void RequestStop() { stop_requested = 1; }

StopDeferral::StopDeferral() { deferrals = deferrals + 1; }
StopDeferral::~StopDeferral() { deferrals = deferrals - 1; }

bool StopRequested() { return stop_requested != 0; }

Status StoppedOnRequest() {
  return Status::EndRun(
      3, "stopped on request; the next run finishes the counting");
}

}  // namespace taly
