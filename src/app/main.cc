// taly: download counters in a bulletin board's file lists.
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host_commands.h"
#include "app/run.h"
#include "platform/env.h"
#include "run/stop_request.h"

namespace {

extern "C" void OnStopSignal(int signal) {
  if (taly::HandleStopSignal()) return;
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// While downloads are counted, SIGINT, SIGTERM and SIGHUP stop the run at
// its next clean stopping point (between two lists of a batch, between two
// lines of a log) instead of ending it in the middle of a batch; at other
// times they end it as usual.
void StopCleanlyOnSignals() {
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    sigaction(signal, &action, nullptr);
  }
}

}  // namespace

int main(int argc, char** argv) {
  StopCleanlyOnSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<taly::Env> env = taly::NewHostEnv();
  if (std::optional<int> status = taly::RunHostCommand(env.get(), args)) {
    return *status;
  }
  return taly::RunTaly(env.get(), args);
}
