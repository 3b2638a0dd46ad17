// The screen as the program uses it: clear, write, the cursor's row, move to
// a column and row, clear to the end of the row, one key, the warning beep.
// On a terminal it draws with ANSI sequences and tracks the cursor itself; on
// anything else it writes plain text and never an escape sequence.
#ifndef TALY_PLATFORM_CONSOLE_H_
#define TALY_PLATFORM_CONSOLE_H_

#include <string_view>

#include "platform/env.h"

namespace taly {

class Console {
 public:
  explicit Console(Env* env);

  void Clear();
  // Writes text; a "\n" in it ends a line.
  void Write(std::string_view text);
  // Writes text and a line end.
  void WriteLine(std::string_view text = {});
  // The cursor's row, from 1 at the top of the screen.
  int Row() const { return row_; }
  // Moves the cursor. Without a terminal, a move to column 1 ends the current
  // line first when it holds text, and nothing else is written.
  void GotoXY(int column, int row);
  void ClearToEndOfRow();
  // One key press (-1 when the input is closed); never waits on a closed or
  // empty standard input.
  int ReadKey();
  // True when a pause for a key waits for a person: standard input and
  // standard output are both terminals.
  bool CanPause();
  // True when standard output is a terminal: a line may be drawn over.
  bool IsTerminal() const { return terminal_; }
  // Two short tones: the bell character, only on a terminal.
  void WarningBeep();
  void Delay(int ms);

 private:
  Env* env_;
  bool terminal_;
  int row_ = 1;
  int column_ = 1;
};

}  // namespace taly

#endif  // TALY_PLATFORM_CONSOLE_H_
