/*
 * Checks AppendLinesToLog and FindLastMarker against MAX.LOG in a temporary directory. Each case
 * writes the log through TestEnv, calls one helper, and compares both the result code and the
 * file's bytes afterwards. AppendLinesToLog adds marker lines to the end of the log.
 * FindLastMarker reports the number of the last line holding a marker. TestEnv::FailOn makes
 * chosen opens, reads and flushes fail, so the error results are covered too.
 */
#include "counting/log_marker.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace taly {
namespace {

TEST(LogMarkerTest, MarkerNeverRunsTogetherWithTheBoardsLastLine) {
  struct Case {
    std::string before;
    std::string after;
  };
  // 200 bytes put a line end, or a Ctrl-Z, well back from the end of the file.
  const std::string far(200, 'x');
  const Case cases[] = {
      {"", "+ M\r\n\r\n"},
      {"A\r\n", "A\r\n+ M\r\n\r\n"},
      {"A\n", "A\n+ M\n\n"},
      {"A", "A"},  // unended last line: the board is writing it
      {"A\r\n\x1a", "A\r\n+ M\r\n\r\n"},
      {"A\x1a", "A\r\n+ M\r\n\r\n"},
      {"\x1a", "+ M\r\n\r\n"},
      {far + "\r\n\x1a", far + "\r\n+ M\r\n\r\n"},
      {std::string(127, 'y') + "\x1a",
       std::string(127, 'y') + "\r\n+ M\r\n\r\n"},
      {"\x1a" + far, "\x1a" + far},  // Ctrl-Z too far back: an open line
  };
  TempDir dir;
  TestEnv env(dir.path());
  for (const Case& c : cases) {
    env.WriteHostFile("MAX.LOG", c.before);
    // A case whose file must stay unchanged expects kNotAtLineEnd; every other case expects
    // kAppended. The Ctrl-Z cases show that a final Ctrl-Z is dropped and the marker is written in
    // its place, with CR LF added when the text before it has no line end.
    EXPECT_EQ(AppendLinesToLog(&env, "MAX.LOG", {"+ M", ""}),
              c.after == c.before ? LogAppendResult::kNotAtLineEnd
                                  : LogAppendResult::kAppended);
    EXPECT_EQ(env.ReadHostFile("MAX.LOG"), c.after) << c.before;
  }
}

TEST(LogMarkerTest, MarkerEndsItsLinesAsTheLogsLastLineEnds) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // The log is read backwards in pieces of 4,096 bytes.
  const std::string piece(4095, 'y');
  // The marker copies the last line end it finds, LF or CR LF. A lone CR still ends the line, but
  // the marker then uses CR LF, as it does when there is no line end at all. A final Ctrl-Z, with
  // any line end after it, is dropped. The piece-sized runs of y put the deciding line end at or
  // across the border of a 4,096-byte piece.
  const Case cases[] = {
      {"LF after CR LF", "A\r\nB\n", "A\r\nB\n+ M\n\n"},
      {"CR LF after LF", "A\nB\r\n", "A\nB\r\n+ M\r\n\r\n"},
      {"lone CR", "A\nB\r", "A\nB\r+ M\r\n\r\n"},
      {"LF and a mark", "A\n\x1a\r\n", "A\n+ M\n\n"},
      {"line closed by a mark", "A\nB\x1a", "A\nB\n+ M\n\n"},
      {"no line end before a mark", "B\x1a", "B\r\n+ M\r\n\r\n"},
      {"LF a piece back", "A\n" + piece + "y\x1a",
       "A\n" + piece + "y\n+ M\n\n"},
      {"LF at a piece's start", "AB\n" + piece + "\x1a",
       "AB\n" + piece + "\n+ M\n\n"},
      {"CR LF split between pieces", "A\r\n" + piece + "\x1a",
       "A\r\n" + piece + "\r\n+ M\r\n\r\n"},
  };
  TempDir dir;
  TestEnv env(dir.path());
  for (const Case& c : cases) {
    env.WriteHostFile("MAX.LOG", c.before);
    EXPECT_EQ(AppendLinesToLog(&env, "MAX.LOG", {"+ M", ""}),
              LogAppendResult::kAppended)
        << c.name;
    EXPECT_EQ(env.ReadHostFile("MAX.LOG"), c.after) << c.name;
  }
}

TEST(LogMarkerTest, MarkerIsFlushedAndFailuresAreTold) {
  TempDir dir;
  TestEnv env(dir.path());
  env.WriteHostFile("MAX.LOG", "A\r\n");
  // A failed flush gives kCannotWrite rather than success. A log that cannot be opened for
  // appending, or that does not exist, gives kCannotOpen, so appending never creates the file.
  env.FailOn(EnvOp::kSync, "MAX.LOG");
  EXPECT_EQ(AppendLinesToLog(&env, "MAX.LOG", {"+ M"}),
            LogAppendResult::kCannotWrite);
  env.FailOn(EnvOp::kOpenAppend, "MAX.LOG");
  EXPECT_EQ(AppendLinesToLog(&env, "MAX.LOG", {"+ M"}),
            LogAppendResult::kCannotOpen);
  EXPECT_EQ(AppendLinesToLog(&env, "NONE.LOG", {"+ M"}),
            LogAppendResult::kCannotOpen);
}

TEST(LogMarkerTest, LastMarkerIsTheLastLineHoldingOne) {
  TempDir dir;
  TestEnv env(dir.path());
  // Starts at 99 so each check proves that FindLastMarker wrote the result, 0 included.
  uint64_t last = 99;
  env.WriteHostFile("MAX.LOG",
                    "a\r\n+ TALY Begin 1\r\n\r\nb\nTALY Begin\rc\r\n");
  EXPECT_EQ(FindLastMarker(&env, "MAX.LOG", &last), LogReadResult::kRead);
  EXPECT_EQ(last, 5u);
  env.WriteHostFile("MAX.LOG", "a\r\nb\r\n");
  EXPECT_EQ(FindLastMarker(&env, "MAX.LOG", &last), LogReadResult::kRead);
  // A log with no marker line reads fine and gives 0.
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(FindLastMarker(&env, "NONE.LOG", &last),
            LogReadResult::kCannotOpen);
  env.FailOn(EnvOp::kRead, "MAX.LOG");
  EXPECT_EQ(FindLastMarker(&env, "MAX.LOG", &last), LogReadResult::kCannotRead);
}

}  // namespace
}  // namespace taly
