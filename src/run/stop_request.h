// A request to stop the run at the next clean stopping point, made by a
// signal (SIGINT, SIGTERM, SIGHUP): the counting stops between lists, with
// what it did recorded, instead of dying in the middle of a batch.
#ifndef TALY_RUN_STOP_REQUEST_H_
#define TALY_RUN_STOP_REQUEST_H_

#include <csignal>

#include "util/status.h"

namespace taly {

// Safe to call from a signal handler: true when the stop is taken as a
// request (counting is under way), false when the signal should end the
// process as it would without TALY's handler.
bool HandleStopSignal();
void RequestStop();
bool StopRequested();

// While one lives, a stop signal is a request to stop at the next clean
// point (the counting runs under one).
class StopDeferral {
 public:
  StopDeferral();
  ~StopDeferral();
  StopDeferral(const StopDeferral&) = delete;
  StopDeferral& operator=(const StopDeferral&) = delete;
};
// The status that ends a run stopped on request: exit status 3, as the next
// run finishes what this one left.
Status StoppedOnRequest();

}  // namespace taly

#endif  // TALY_RUN_STOP_REQUEST_H_
