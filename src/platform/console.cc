#include "platform/console.h"

#include <cstring>
#include <string>

namespace taly {

Console::Console(Env* env) : env_(env), terminal_(env->ConsoleIsTerminal()) {}

void Console::Clear() {
  ClearProgress();
  if (terminal_) env_->WriteConsole("\x1b[2J\x1b[H");
  row_ = 1;
  column_ = 1;
}

void Console::Write(std::string_view text) {
  if (text.empty()) return;
  ClearProgress();
  env_->WriteConsole(text);
  // The cursor moves down a row for each line end and stands after the
  // characters of the last line: a batch writes thousands of lines at once,
  // which are looked at a line at a time, not a character at a time.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  const char* line = begin;
  bool ended = false;
  for (const char* at;
       (at = static_cast<const char*>(std::memchr(line, '\n', end - line))) !=
       nullptr;
       line = at + 1) {
    ++row_;
    ended = true;
  }
  const int rest = static_cast<int>(end - line);
  column_ = ended ? 1 + rest : column_ + rest;
}

void Console::WriteLine(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  Write(line);
}

void Console::GotoXY(int column, int row) {
  ClearProgress();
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
  ClearProgress();
  if (terminal_) env_->WriteConsole("\x1b[K");
}

void Console::ShowProgress(std::string_view text) {
  if (!terminal_ || column_ != 1) return;
  std::string drawn = "\r";
  drawn.append(text);
  drawn.append("\x1b[K");
  env_->WriteConsole(drawn);
  progress_shown_ = true;
}

void Console::ClearProgress() {
  if (!progress_shown_) return;
  progress_shown_ = false;
  env_->WriteConsole("\r\x1b[K");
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
