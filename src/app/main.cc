// taly: download counters in a bulletin board's file lists.
#include <csignal>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/host_commands.h"
#include "app/run.h"
#include "platform/env.h"
#include "run/stop_request.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// CommandLineToArgvW:
#include <shellapi.h>
#endif

namespace {

#ifdef _WIN32
// Ctrl+C, Ctrl+Break and the console's closing stop the run at its next
// clean stopping point while downloads are counted; at other times they end
// it as usual.
BOOL WINAPI OnConsoleControl(DWORD event) {
  (void)event;
  return taly::HandleStopSignal() ? TRUE : FALSE;
}

void StopCleanlyOnSignals() { ::SetConsoleCtrlHandler(OnConsoleControl, TRUE); }

// The parameters as typed, converted to bytes with the OEM code page as the
// Env converts names (the C runtime's argv has the ANSI code page's bytes,
// which would name other files where the two differ).
std::vector<std::string> Arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + 1, argv + argc);
  std::vector<std::string> args;
  for (int i = 1; i < count; ++i) {
    const int length = static_cast<int>(std::wcslen(wide[i]));
    const int n = ::WideCharToMultiByte(CP_OEMCP, 0, wide[i], length, nullptr,
                                        0, nullptr, nullptr);
    std::string arg(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_OEMCP, 0, wide[i], length, arg.data(), n, nullptr,
                          nullptr);
    args.push_back(std::move(arg));
  }
  ::LocalFree(wide);
  return args;
}
#else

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

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}
#endif

}  // namespace

int main(int argc, char** argv) {
  StopCleanlyOnSignals();
  std::vector<std::string> args = Arguments(argc, argv);
  std::unique_ptr<taly::Env> env = taly::NewHostEnv();
  if (std::optional<int> status = taly::RunHostCommand(env.get(), args)) {
    return *status;
  }
  return taly::RunTaly(env.get(), args);
}
