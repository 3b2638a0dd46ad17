#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_env.h"

namespace taly {
namespace {

TEST(ConsoleTest, PlainOutputHasNoEscapesAndBreaksLinesForColumnOne) {
  TempDir dir;
  TestEnv env(dir.path());
  Console console(&env);
  console.Clear();
  console.WriteLine("one");
  console.GotoXY(1, console.Row());  // empty line: nothing written
  console.Write("Processing a");
  console.ClearToEndOfRow();
  console.GotoXY(1, console.Row());  // text on the line: a line end first
  console.Write("Processing b");
  console.GotoXY(1, 5);
  console.WarningBeep();
  EXPECT_EQ(env.console(), "one\nProcessing a\nProcessing b\n");
  EXPECT_TRUE(env.sleeps().empty());
}

TEST(ConsoleTest, TerminalOutputDrawsWithAnsiSequences) {
  TempDir dir;
  TestEnv env(dir.path());
  env.set_terminal(true);
  Console console(&env);
  console.Clear();
  console.WriteLine("one");
  EXPECT_EQ(console.Row(), 2);
  console.Write("Processing a");
  console.GotoXY(1, console.Row());
  console.ClearToEndOfRow();
  console.GotoXY(1, 5);
  console.WarningBeep();
  EXPECT_EQ(env.console(),
            "\x1b[2J\x1b[Hone\nProcessing a\r\x1b[K\x1b[5;1H\a\a");
  EXPECT_EQ(console.Row(), 5);
}

// Text written in one piece moves the cursor as the same text written a
// character at a time: a row per line end, and a line end before column 1
// only when the last line holds text.
TEST(ConsoleTest, PiecesOfManyLinesMoveTheCursorAsTheirCharacters) {
  struct Case {
    std::vector<std::string> pieces;
    int row;
    bool ends_line;  // GotoXY(1, row) writes a line end
  };
  const Case cases[] = {
      {{"a\nb\nc\n"}, 4, false},  {{"a\nb\nc"}, 3, true},
      {{"\n\n\n"}, 4, false},     {{"ab", "cd\nef"}, 2, true},
      {{"ab", "cd\n"}, 2, false}, {{"x", ""}, 1, true},
      {{"", "\n"}, 2, false},
  };
  for (const Case& c : cases) {
    TempDir dir;
    TestEnv env(dir.path());
    Console console(&env);
    std::string written;
    for (const std::string& piece : c.pieces) {
      console.Write(piece);
      written += piece;
    }
    EXPECT_EQ(console.Row(), c.row) << written;
    console.GotoXY(1, console.Row());
    EXPECT_EQ(env.console(), c.ends_line ? written + "\n" : written);
  }
}

// Pieces of thousands of lines, of every length around the sixteen
// characters looked at together, move the cursor a row for each line end
// and stand after the characters of the last line.
TEST(ConsoleTest, LongPiecesMoveTheCursorARowForEachLineEnd) {
  for (size_t width = 0; width <= 40; ++width) {
    TempDir dir;
    TestEnv env(dir.path());
    Console console(&env);
    std::string piece;
    for (int line = 0; line < 300; ++line) {
      piece += std::string(width, 'x') + "\n";
    }
    console.Write(piece);
    console.Write(piece + std::string(width, 'y'));
    EXPECT_EQ(console.Row(), 601) << width;
    console.GotoXY(1, console.Row());
    EXPECT_EQ(env.console(),
              piece + piece + std::string(width, 'y') + (width > 0 ? "\n" : ""))
        << width;
  }
}

}  // namespace
}  // namespace taly
