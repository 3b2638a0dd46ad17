// taly: download counters in a bulletin board's file lists.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host_commands.h"
#include "app/run.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<taly::Env> env = taly::NewHostEnv();
  if (std::optional<int> status = taly::RunHostCommand(env.get(), args)) {
    return *status;
  }
  return taly::RunTaly(env.get(), args);
}
