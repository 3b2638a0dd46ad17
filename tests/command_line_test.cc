/*
 * Runs ParseCommandLine on tables of arguments and checks four things: the returned CommandLine,
 * the RunOptions it fills, the text it writes to the console, and the line it leaves for standard
 * error. The tests cover rejected parameters and their messages, the two ways of giving a log
 * path, the shared bracket pair, switch fields in any case, /w clearing earlier requests, the last
 * mailer switch winning, and whether the usage pages pause.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include "support/test_env.h"

namespace taly {
namespace {

// Collects everything one parse produces, so a case can compare all of it at once.
struct Parsed {
  CommandLine result;
  RunOptions options;
  std::string console;
  std::string problem;
};

// Builds a fresh TempDir, TestEnv and Console for each call. No console text or options carry over
// from one case to the next. The console text is copied out before the directory goes away.
Parsed Parse(const std::vector<std::string>& args) {
  TempDir dir;
  TestEnv env(dir.path());
  Console console(&env);
  Parsed p;
  p.result = ParseCommandLine(args, &console, &p.options, &p.problem);
  p.console = env.console();
  return p;
}

const char kBadLine[] = "Bad command line parameters: nothing done.\n";
// Printed before kBadLine when a /c switch has a bad digit, as the /c cases below expect.
const char kBadC[] = "Incorrect switch parameters. Should be /c1 /c2 /c3 /c4\n";
const char kBadN[] = "Incorrect switch parameters. Should be /n1 /n2 /n3 /n4\n";
constexpr CommandLine kRun = CommandLine::kRun;
constexpr CommandLine kBad = CommandLine::kBad;

TEST(CommandLineTest, AcceptsOrRejectsWithTheRightMessage) {
  struct Case {
    std::vector<std::string> args;
    CommandLine result;
    std::string console;
    std::string problem;  // the line for standard error
  };
  // Given when every switch parsed only sets options (/f, verbose, debug, /bb) and none asks for
  // work.
  const std::string no_work =
      "taly: no switch asks for work: give /u, /m, /i, /t, /r, /n, /z, /o or "
      "/w (taly --help lists them)";
  auto not_a_switch = [](const std::string& arg) {
    return "taly: not a switch of taly: " + arg + " (taly --help lists them)";
  };
  const std::string bad_digit = " (/c and /n take one digit, 1 to 4)";
  // Only /l and /m take the following parameter as a value. After /u, a path standing alone is
  // rejected as not a switch. A bad /c or /n digit rejects the line even when a work switch such
  // as /i is also given. The accepted cases show that /o, /c1, /n4 and a log path can each stand
  // alone.
  const Case cases[] = {
      // Switches that ask for no work on their own.
      {{"/f"}, kBad, kBadLine, no_work},
      {{"verbose"}, kBad, kBadLine, no_work},
      {{"debug"}, kBad, kBadLine, no_work},
      {{"/f", "verbose"}, kBad, kBadLine, no_work},
      {{"/bb"}, kBad, kBadLine, no_work},
      // Parameters that are no switch: nothing is done, whatever else.
      {{"/x", "/b", "word"}, kBad, kBadLine, not_a_switch("/x")},
      {{"-u"}, kBad, kBadLine, not_a_switch("-u")},
      {{"--bogus"}, kBad, kBadLine, not_a_switch("--bogus")},
      {{"/?"}, kBad, kBadLine, not_a_switch("/?")},
      {{"/U", "/uf"}, kBad, kBadLine, not_a_switch("/uf")},
      {{"/u", "/srv/bbs/max.log"},
       kBad,
       kBadLine,
       not_a_switch("/srv/bbs/max.log")},
      {{"/c5"},
       kBad,
       std::string(kBadC) + kBadLine,
       "taly: not a switch of taly: /c5" + bad_digit},
      {{"/c"},
       kBad,
       std::string(kBadC) + kBadLine,
       "taly: not a switch of taly: /c" + bad_digit},
      {{"/c1x"},
       kBad,
       std::string(kBadC) + kBadLine,
       "taly: not a switch of taly: /c1x" + bad_digit},
      {{"/n9"},
       kBad,
       std::string(kBadN) + kBadLine,
       "taly: not a switch of taly: /n9" + bad_digit},
      {{"/c5", "/i"},
       kBad,
       std::string(kBadC) + kBadLine,
       "taly: not a switch of taly: /c5" + bad_digit},
      {{"/u", "/l"},
       kBad,
       kBadLine,
       "taly: /l needs a path after it: the board's log to scan"},
      {{"/M"},
       kBad,
       kBadLine,
       "taly: /M needs a path after it: the mailer's log to scan"},
      // Accepted.
      {{"/o"}, kRun, "", ""},
      {{"/c1"}, kRun, "", ""},
      {{"/N4"}, kRun, "", ""},
      {{"/lx"}, kRun, "", ""},
      {{"/ma"}, kRun, "", ""},
      {{"/lmax.log"}, kRun, "", ""},
      {{"/mc:\\bink.log"}, kRun, "", ""},
      {{"/l", "/srv/bbs/max.log"}, kRun, "", ""},
      {{"/uverbose"}, kRun, "", ""},
  };
  // The last argument labels a failure, since it is the one that differs most between cases.
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    const std::string& last = c.args.back();
    EXPECT_EQ(p.result, c.result) << last;
    EXPECT_EQ(p.console, c.console) << last;
    EXPECT_EQ(p.problem, c.problem) << last;
  }
}

TEST(CommandLineTest, ALogPathStandsJoinedOrAsTheNextParameter) {
  struct Case {
    std::vector<std::string> args;
    std::string bbs_log;
    std::string mailer_log;
  };
  // In the last case the parameters after /l and /m are taken as paths. So /u and /t set nothing,
  // which the checks on CountBbsDownloads and StripSpaces below confirm.
  const Case cases[] = {
      // Joined: taken in lower case, as the board's DOS tools took it.
      {{"/lC:\\MAX\\MAX.LOG", "/mD:\\BINK\\BINK.LOG"},
       "c:\\max\\max.log",
       "d:\\bink\\bink.log"},
      {{"/lx", "/ma"}, "x", "a"},
      // Standing alone: the next parameter, as it is typed, even when it
      // begins with a switch's letters.
      {{"/L", "/srv/BBS/Max.Log", "/m", "/var/log/binkd.log"},
       "/srv/BBS/Max.Log",
       "/var/log/binkd.log"},
      {{"/l", "/u", "/m", "/t"}, "/u", "/t"},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.result, kRun) << c.args[0];
    EXPECT_EQ(p.options.BbsLogPath, c.bbs_log);
    EXPECT_EQ(p.options.MailerLogPath, c.mailer_log);
    EXPECT_TRUE(p.options.BbsLogGiven);
    EXPECT_TRUE(p.options.MailerLogGiven);
    EXPECT_FALSE(p.options.CountBbsDownloads);
    EXPECT_FALSE(p.options.StripSpaces);
  }
}

TEST(CommandLineTest, BracketSwitchesShareOnePair) {
  struct Case {
    std::vector<std::string> args;
    char open, close;
    bool change;
  };
  // The pairs are /c1 "[]", /c2 "()", /c3 "{}" and /c4 "<>". /n picks a pair the same way and also
  // sets ChangeBracketStyle. Whichever bracket switch comes last sets the pair, but once /n has
  // been seen ChangeBracketStyle stays set.
  const Case cases[] = {
      {{"/C1"}, '[', ']', false},       {{"/c3"}, '{', '}', false},
      {{"/c4"}, '<', '>', false},       {{"/c2"}, '(', ')', false},
      {{"/c1", "/n3"}, '{', '}', true}, {{"/n3", "/c1"}, '[', ']', true},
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
  // The fields are set as follows: /I AddCounters, /U CountBbsDownloads, /R RemoveCounters, /O
  // NoBackup, /Z LeadingZeros, /T StripSpaces, /F KeepActivityLog, and VERBOSE Verbose.
  Parsed p = Parse({"/I", "/U", "/R", "/O", "/Z", "/T", "/F", "VERBOSE"});
  EXPECT_EQ(p.result, kRun);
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
  // /w clears /i, /u and /t given before it, but keeps /r, /z, /o and /n. Switches given after /w
  // set their fields as usual.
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

  // A switch word inside a joined log path still takes effect: "debug" here sets Debug, and
  // "verbose" below sets Verbose.
  Parsed debug = Parse({"/ldebug.log"});
  EXPECT_EQ(debug.options.BbsLogPath, "debug.log");
  EXPECT_TRUE(debug.options.Debug);

  Parsed verbose = Parse({"/lc:\\verbose\\max.log"});
  EXPECT_TRUE(verbose.options.Verbose);
  EXPECT_EQ(verbose.options.BbsLogPath, "c:\\verbose\\max.log");

  // With no /l, the board's log defaults to "MAX.LOG", and no mailer is set.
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
  // The order of /m relative to the mailer switch does not matter; only the order among the /b
  // switches decides which mailer is kept.
  const Case cases[] = {
      {{"/mx.log", "/bk"}, MailerKind::Binkd},
      {{"/BK", "/mx.log"}, MailerKind::Binkd},
      {{"/mx.log", "/bk", "/bb"}, MailerKind::Binkley},
      {{"/mx.log", "/bf", "/bk"}, MailerKind::Binkd},
      {{"/mx.log", "/bk", "/bd"}, MailerKind::Dbridge},
  };
  for (const Case& c : cases) {
    Parsed p = Parse(c.args);
    EXPECT_EQ(p.result, kRun) << c.args[1];
    EXPECT_EQ(p.options.Mailer, c.kind) << c.args[1];
  }
  // A mailer switch alone asks for no work.
  EXPECT_EQ(Parse({"/bk"}).result, kBad);
}

// The pages pause for a key only where a person reads them: standard input
// and standard output both terminals. Into a file, a pipe or a script they
// run on, without the prompt and without reading a key.
TEST(CommandLineTest, UsagePagesPauseOnlyBetweenTwoTerminals) {
  struct Case {
    bool out_terminal;
    bool in_terminal;
    bool pauses;
  };
  const Case cases[] = {
      {true, true, true},
      {false, true, false},
      {true, false, false},
      {false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.out_terminal) +
                 std::to_string(c.in_terminal));
    TempDir dir;
    TestEnv env(dir.path());
    env.set_terminal(c.out_terminal);
    env.set_keyboard_terminal(c.in_terminal);
    // Two keys are queued so that each pause can consume one. If both are gone afterwards, at
    // least two pauses read a key.
    env.queue_keys("ab");
    Console console(&env);
    RunOptions options;
    // Set beforehand so the check below shows that showing the pages leaves the options at their
    // defaults rather than as passed in.
    options.Verbose = true;
    std::string problem;
    EXPECT_EQ(ParseCommandLine({}, &console, &options, &problem),
              CommandLine::kUsageShown);
    EXPECT_FALSE(options.Verbose);  // the defaults, untouched by the pages
    EXPECT_EQ(problem, "");
    const std::string& out = env.console();
    // On a terminal each pause is followed by clear-screen and cursor-home sequences.
    const std::string pause = c.out_terminal
                                  ? "Any key for more... \n\x1b[2J\x1b[H\n"
                                  : "Any key for more... \n";
    const size_t first = out.find(pause);
    if (c.pauses) {
      ASSERT_NE(first, std::string::npos);
      EXPECT_NE(out.find(pause, first + 1), std::string::npos);
      EXPECT_EQ(env.ReadKey(), -1);  // both keys were read
    } else {
      EXPECT_EQ(out.find("Any key"), std::string::npos);
      EXPECT_EQ(env.ReadKey(), 'a');  // no key was read
    }
    // The final 40 characters are the closing line of the pages, checked whether or not they
    // paused.
    EXPECT_EQ(out.substr(out.size() - 40),
              "\n                    ###  ###  ###  ###\n");
  }
}

}  // namespace
}  // namespace taly
