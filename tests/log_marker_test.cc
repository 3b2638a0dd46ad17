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
  const std::string far(200, 'x');
  const Case cases[] = {
      {"", "+ M\r\n\r\n"},
      {"A\r\n", "A\r\n+ M\r\n\r\n"},
      {"A\n", "A\n+ M\r\n\r\n"},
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
    EXPECT_EQ(AppendLinesToLog(&env, "MAX.LOG", {"+ M", ""}),
              c.after == c.before ? LogAppendResult::kNotAtLineEnd
                                  : LogAppendResult::kAppended);
    EXPECT_EQ(env.ReadHostFile("MAX.LOG"), c.after) << c.before;
  }
}

TEST(LogMarkerTest, MarkerIsFlushedAndFailuresAreTold) {
  TempDir dir;
  TestEnv env(dir.path());
  env.WriteHostFile("MAX.LOG", "A\r\n");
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
  uint64_t last = 99;
  env.WriteHostFile("MAX.LOG",
                    "a\r\n+ TALY Begin 1\r\n\r\nb\nTALY Begin\rc\r\n");
  EXPECT_EQ(FindLastMarker(&env, "MAX.LOG", &last), LogReadResult::kRead);
  EXPECT_EQ(last, 5u);
  env.WriteHostFile("MAX.LOG", "a\r\nb\r\n");
  EXPECT_EQ(FindLastMarker(&env, "MAX.LOG", &last), LogReadResult::kRead);
  EXPECT_EQ(last, 0u);
  EXPECT_EQ(FindLastMarker(&env, "NONE.LOG", &last),
            LogReadResult::kCannotOpen);
  env.FailOn(EnvOp::kRead, "MAX.LOG");
  EXPECT_EQ(FindLastMarker(&env, "MAX.LOG", &last), LogReadResult::kCannotRead);
}

}  // namespace
}  // namespace taly
