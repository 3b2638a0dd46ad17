#include "app/command_line.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace taly {
namespace {

struct Parsed {
  bool result;
  RunOptions options;
  std::string console;
};

Parsed Parse(const std::vector<std::string>& args) {
  TempDir dir;
  TestEnv env(dir.path());
  Console console(&env);
  Parsed p;
  p.result = ParseCommandLine(args, &console, &p.options);
  p.console = env.console();
  return p;
}

const char kBadLine[] = "Bad command line parameters: nothing done.\n";
const char kBadC[] = "Incorrect switch parameters. Should be /c1 /c2 /c3 /c4\n";
const char kBadN[] = "Incorrect switch parameters. Should be /n1 /n2 /n3 /n4\n";

TEST(CommandLineTest, AcceptsOrRejectsWithTheRightMessage) {
  struct Case {
    std::vector<std::string> args;
    bool result;
    std::string console;
  };
  const Case cases[] = {
      {{"/f"}, false, kBadLine},
      {{"verbose"}, false, kBadLine},
      {{"debug"}, false, kBadLine},
      {{"/f", "verbose"}, false, kBadLine},
      {{"/bb"}, false, kBadLine},
      {{"/lx"}, false, kBadLine},
      {{"/l"}, false, kBadLine},
      {{"/ma"}, false, kBadLine},
      {{"/mab"}, true, ""},
      {{"/x", "/b", "word"}, false, kBadLine},
      {{"/c5"}, false, std::string(kBadC) + kBadLine},
      {{"/c"}, false, std::string(kBadC) + kBadLine},
      {{"/cx"}, false, std::string(kBadC) + kBadLine},
      {{"/n9"}, false, std::string(kBadN) + kBadLine},
      {{"/c5", "/i"}, true, kBadC},
      {{"/o"}, true, ""},
      {{"/c1"}, true, ""},
      {{"/lmax.log"}, true, ""},
      {{"/mc:\\bink.log"}, true, ""},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.result, c.result) << c.args[0];
    EXPECT_EQ(p.console, c.console) << c.args[0];
  }
}

TEST(CommandLineTest, BracketSwitchesShareOnePair) {
  struct Case {
    std::vector<std::string> args;
    char open, close;
    bool change;
  };
  const Case cases[] = {
      {{"/C1"}, '[', ']', false},       {{"/c1x"}, '[', ']', false},
      {{"/c3"}, '{', '}', false},       {{"/c4"}, '<', '>', false},
      {{"/c2"}, '(', ')', false},       {{"/c1", "/n3"}, '{', '}', true},
      {{"/n3", "/c1"}, '[', ']', true}, {{"/c5", "/i"}, '(', ')', false},
      {{"/n4"}, '<', '>', true},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.options.Brackets.open, c.open) << c.args[0];
    EXPECT_EQ(p.options.Brackets.close, c.close) << c.args[0];
    EXPECT_EQ(p.options.ChangeBracketStyle, c.change) << c.args[0];
  }
}

TEST(CommandLineTest, SwitchesSetTheirFieldsInAnyCase) {
  Parsed p = Parse({"/I", "/U", "/R", "/O", "/Z", "/T", "/F", "VERBOSE"});
  EXPECT_TRUE(p.result);
  EXPECT_TRUE(p.options.AddCounters);
  EXPECT_TRUE(p.options.CountBbsDownloads);
  EXPECT_TRUE(p.options.RemoveCounters);
  EXPECT_TRUE(p.options.NoBackup);
  EXPECT_TRUE(p.options.LeadingZeros);
  EXPECT_TRUE(p.options.StripSpaces);
  EXPECT_TRUE(p.options.KeepActivityLog);
  EXPECT_TRUE(p.options.Verbose);
  EXPECT_FALSE(p.options.Debug);
  EXPECT_FALSE(p.options.WriteReport);
}

TEST(CommandLineTest, ReportClearsEarlierRequestsOnly) {
  Parsed before = Parse({"/i", "/u", "/t", "/r", "/z", "/o", "/n1", "/w"});
  EXPECT_FALSE(before.options.AddCounters);
  EXPECT_FALSE(before.options.CountBbsDownloads);
  EXPECT_FALSE(before.options.StripSpaces);
  EXPECT_TRUE(before.options.RemoveCounters);
  EXPECT_TRUE(before.options.LeadingZeros);
  EXPECT_TRUE(before.options.NoBackup);
  EXPECT_TRUE(before.options.ChangeBracketStyle);
  EXPECT_TRUE(before.options.WriteReport);

  Parsed after = Parse({"/w", "/i", "/u"});
  EXPECT_TRUE(after.options.AddCounters);
  EXPECT_TRUE(after.options.CountBbsDownloads);
  EXPECT_TRUE(after.options.WriteReport);
}

TEST(CommandLineTest, PathsAreTakenInLowerCase) {
  Parsed p =
      Parse({"/lC:\\MAX\\MAX.LOG", "/mD:\\BINK\\BINK.LOG", "/bb", "/bf"});
  EXPECT_EQ(p.options.BbsLogPath, "c:\\max\\max.log");
  EXPECT_EQ(p.options.MailerLogPath, "d:\\bink\\bink.log");
  EXPECT_TRUE(p.options.MailerLogGiven);
  EXPECT_EQ(p.options.Mailer, MailerKind::FD);

  Parsed debug = Parse({"/ldebug.log"});
  EXPECT_EQ(debug.options.BbsLogPath, "debug.log");
  EXPECT_TRUE(debug.options.Debug);

  Parsed verbose = Parse({"/lc:\\verbose\\max.log"});
  EXPECT_TRUE(verbose.options.Verbose);
  EXPECT_EQ(verbose.options.BbsLogPath, "c:\\verbose\\max.log");

  Parsed defaults = Parse({"/u"});
  EXPECT_EQ(defaults.options.BbsLogPath, "MAX.LOG");
  EXPECT_EQ(defaults.options.Mailer, MailerKind::None);
  EXPECT_FALSE(defaults.options.MailerLogGiven);
}

TEST(CommandLineTest, TheLastMailerSwitchWins) {
  struct Case {
    std::vector<std::string> args;
    MailerKind kind;
  };
  const Case cases[] = {
      {{"/mx.log", "/bk"}, MailerKind::Binkd},
      {{"/BK", "/mx.log"}, MailerKind::Binkd},
      {{"/mx.log", "/bk", "/bb"}, MailerKind::Binkley},
      {{"/mx.log", "/bf", "/bk"}, MailerKind::Binkd},
      {{"/mx.log", "/bk", "/bd"}, MailerKind::Dbridge},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_TRUE(p.result) << c.args[1];
    EXPECT_EQ(p.options.Mailer, c.kind) << c.args[1];
  }
  // A mailer switch alone asks for no work.
  EXPECT_FALSE(Parse({"/bk"}).result);
}

TEST(CommandLineTest, UsagePagesPauseTwiceAndNeverWaitOnClosedInput) {
  TempDir dir;
  TestEnv env(dir.path());
  env.set_terminal(false);
  Console console(&env);
  RunOptions options;
  options.Verbose = true;
  EXPECT_FALSE(ParseCommandLine({}, &console, &options));
  EXPECT_FALSE(options.Verbose);  // the defaults, untouched by the pages
  const std::string& out = env.console();
  size_t first = out.find("Any key for more... \n");
  ASSERT_NE(first, std::string::npos);
  size_t second = out.find("Any key for more... \n", first + 1);
  ASSERT_NE(second, std::string::npos);
  EXPECT_EQ(out.find("Any key", second + 1), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 40),
            "\n                    ###  ###  ###  ###\n");
}

TEST(CommandLineTest, UsagePagesClearTheScreenAfterEachKeyOnATerminal) {
  TempDir dir;
  TestEnv env(dir.path());
  env.set_terminal(true);
  env.queue_keys("\x1b[");  // a two-code key answers both pauses
  Console console(&env);
  RunOptions options;
  ParseCommandLine({}, &console, &options);
  const std::string& out = env.console();
  size_t pause = out.find("Any key for more... \n\x1b[2J\x1b[H\n");
  ASSERT_NE(pause, std::string::npos);
  EXPECT_NE(out.find("Any key for more... \n\x1b[2J\x1b[H\n", pause + 1),
            std::string::npos);
}

}  // namespace
}  // namespace taly
