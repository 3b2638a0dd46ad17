#include "platform/console.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace taly {
namespace {

// How many "\n" the text holds.
size_t CountLineEnds(std::string_view text) {
  const char* at = text.data();
  const char* const end = at + text.size();
  size_t count = 0;
#if defined(__SSE2__)
  // Sixteen characters at a time: each of sixteen counters takes one from
  // every "\n" in its column, and they are summed before they could wrap.
  const __m128i line_end = _mm_set1_epi8('\n');
  while (end - at >= 16) {
    const size_t blocks = std::min<size_t>((end - at) / 16, 255);
    __m128i counts = _mm_setzero_si128();
    for (size_t i = 0; i < blocks; ++i, at += 16) {
      const __m128i bytes =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(bytes, line_end));
    }
    const __m128i sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<size_t>(_mm_extract_epi16(sums, 4));
  }
#endif
  return count + static_cast<size_t>(std::count(at, end, '\n'));
}

}  // namespace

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
  // whose ends are counted in one sweep over the text, and whose last line
  // is found from the end.
  const char* const begin = text.data();
  const char* const end = begin + text.size();
  row_ += static_cast<int>(CountLineEnds(text));
  const char* line = end;
  while (line != begin && line[-1] != '\n') --line;
  const int rest = static_cast<int>(end - line);
  column_ = line != begin ? 1 + rest : column_ + rest;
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
