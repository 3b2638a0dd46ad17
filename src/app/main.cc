// taly: download counters in a bulletin board's file lists.
#include <string>
#include <vector>

#include "app/run.h"
#include "platform/env.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::unique_ptr<taly::Env> env = taly::NewHostEnv();
  return taly::RunTaly(env.get(), args);
}
