#include "platform/console.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace taly
