#include "platform/console.h"

#include <string>

namespace taly {

Console::Console(Env* env) : env_(env), terminal_(env->ConsoleIsTerminal()) {}

void Console::Clear() {
  if (terminal_) env_->WriteConsole("\x1b[2J\x1b[H");
  row_ = 1;
  column_ = 1;
}

void Console::Write(std::string_view text) {
  if (text.empty()) return;
  env_->WriteConsole(text);
  for (char c : text) {
    if (c == '\n') {
      ++row_;
      column_ = 1;
    } else {
      ++column_;
    }
  }
}

void Console::WriteLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  Write(line);
}

void Console::GotoXY(int column, int row) {
  if (!terminal_) {
    if (column == 1 && column_ > 1) Write("\n");
    return;
  }
  if (row == row_) {
    env_->WriteConsole("\r");
    if (column > 1) env_->WriteConsole("\x1b[" + std::to_string(column) + "G");
  } else {
    env_->WriteConsole("\x1b[" + std::to_string(row) + ";" +
                       std::to_string(column) + "H");
  }
  row_ = row;
  column_ = column;
}

void Console::ClearToEndOfRow() {
  if (terminal_) env_->WriteConsole("\x1b[K");
}

int Console::ReadKey() { return env_->ReadKey(); }

bool Console::CanPause() { return terminal_ && env_->KeyboardIsTerminal(); }

void Console::WarningBeep() {
  if (!terminal_) return;
  env_->WriteConsole("\a");
  env_->SleepMilliseconds(40);
  env_->WriteConsole("\a");
  env_->SleepMilliseconds(20);
}

void Console::Delay(int ms) { env_->SleepMilliseconds(ms); }

}  // namespace taly
