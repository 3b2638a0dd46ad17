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
  // On a terminal, shows text at the start of the cursor's row, where the
  // next text written goes: how far a long piece of work is. Whatever is
  // written next (text, a move, a clear) first erases it, so the console
  // reads as if it had never been there. Shown only while the row is empty;
  // nothing is shown elsewhere than on a terminal.
  void ShowProgress(std::string_view text);
  // Erases what ShowProgress drew, if anything.
  void ClearProgress();
  // Two short tones: the bell character, only on a terminal.
  void WarningBeep();
  void Delay(int ms);

 private:
  Env* env_;
  bool terminal_;
  int row_ = 1;
  int column_ = 1;
  bool progress_shown_ = false;
};

}  // namespace taly

#endif  // TALY_PLATFORM_CONSOLE_H_
