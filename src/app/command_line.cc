/*
 * Turns taly's argument list into a RunOptions and a CommandLine result, and prints the usage
 * pages when there are no arguments. ParseCommandLine lowercases each argument and matches it
 * exactly against the plain and mailer switch tables, then gives /w, /c, /n, /l and /m their own
 * rules. An argument containing "verbose" or "debug" goes instead to ParseByPrefix, which applies
 * every switch the text begins with. Both routes share the tables and the setters AskForReport,
 * SetBbsLog and SetMailerLog, so a change to one of them affects both.
 */
#include "app/command_line.h"

#include <string_view>
#include <utility>

#include "util/text_case.h"

namespace taly {
namespace {

// compare() with a count of prefix.size() stops at the end of a shorter text, so "/" does not
// begin with "/c".
bool BeginsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The pair the digit after /c or /n chooses; false for any other switch.
bool SwitchBrackets(const std::string& param, BracketPair* pair) {
  // The size test guards the read of param[2]: "/c3" gives {'{','}'}, while "/c" or "/c5" gives
  // false.
  return param.size() >= 3 && BracketsOfDigit(param[2], pair);
}

}  // namespace

// Only '1' to '4' are accepted; any other character returns false without writing *pair, so a
// caller's earlier Brackets stays as it was.
bool BracketsOfDigit(char digit, BracketPair* pair) {
  switch (digit) {
    case '1':
      *pair = {'[', ']'};
      return true;
    case '2':
      *pair = {'(', ')'};
      return true;
    case '3':
      *pair = {'{', '}'};
      return true;
    case '4':
      *pair = {'<', '>'};
      return true;
    default:
      return false;
  }
}

// Built once on the first call, as a function-local static; ShowUsagePages prints the three pages
// in order with a pause between them.
const std::vector<std::vector<std::string>>& UsagePages() {
  static const std::vector<std::vector<std::string>> kPages = {
      {
          "",
          " Usage: taly /r /i /llogfile /mlogfile /z /c1,2,3,4 /n1,2,3,4 /u "
          "/f verbose",
          "        /c1    bracket type is: [] ",
          "        /c2    bracket type is: ()   (default)",
          "        /c3    bracket type is: {} ",
          "        /c4    bracket type is: <> ",
          "",
          "        /i     Scan all listed FILES.BBS and add initialised",
          "               counters.",
          "",
          "        /n1    change bracket type to []",
          "        /n2    change bracket type to ()",
          "        /n3    change bracket type to {}",
          "        /n4    change bracket type to <>",
          "",
          "        /o     do NOT save the old FILES.BBS as FILES.OLD. Use",
          "               if disk space is short.",
          "",
          "        /r     remove any old counters of style selected",
          "               by the /c command.",
          "",
      },
      {
          "",
          "        /t     Scans the FILES.BBS and removes extra spaces.",
          "",
          "        /w     A file TALY.RPT is created from a scan of all",
          "               the FILES.BBS  listed in AREA.DAT. Indicates the",
          "               the relative popularity of the respective file",
          "               areas. Should be used on is own if default brackets",
          "               are being used, otherwise the /c1-4 switch should be "
          "set.",
          "",
          "        /z     Use leading zeros instead of spaces ie [0001].",
          "",
          "        /u     Update counts in FILES.BBS. Reads MAX.LOG",
          "               Should be run after each caller logs off.",
          "",
          "        /f     Writes to a log (TALY.LOG) any updated files.",
          "",
          "        /bx     Mailer type: /bb for Binkley, /bf for FD, /bd for "
          "Dbridge.",
          "",
          "        /mMailerlogfile",
          "               Specifies the Mailer log file to scan. No default.",
          "",
      },
      {
          "",
          "        /lBbslogfile",
          "               Specifies the log file to scan, default MAX.LOG.",
          "",
          "        verbose",
          "               Gives more information as it runs.",
          "",
          "                    ###  ###  ###  ###",
      },
  };
  return kPages;
}

void ShowUsagePages(Console* console) {
  const auto& pages = UsagePages();
  for (size_t page = 0; page < pages.size(); ++page) {
    // The pages wait for a key only where a person reads them: into a
    // file, a pipe or a script they run on without the prompt.
    if (page > 0 && console->CanPause()) {
      console->WriteLine("Any key for more... ");
      console->ReadKey();
      console->Clear();
    }
    for (const std::string& line : pages[page]) console->WriteLine(line);
  }
}

namespace {

constexpr char kBadCommandLine[] = "Bad command line parameters: nothing done.";
constexpr char kBadBrackets[] =
    "Incorrect switch parameters. Should be /c1 /c2 /c3 /c4";
constexpr char kBadNewBrackets[] =
    "Incorrect switch parameters. Should be /n1 /n2 /n3 /n4";

// The switches without a value, exactly as they are typed (in any case).
struct PlainSwitch {
  std::string_view text;
  // A pointer to the RunOptions flag that the switch sets, applied as o.*field.
  bool RunOptions::*field;
  // Only /f leaves this false, so "taly /f" on its own sets no ActionGiven and ends as kBad.
  bool asks_for_work;
};
constexpr PlainSwitch kPlainSwitches[] = {
    {"/r", &RunOptions::RemoveCounters, true},
    {"/o", &RunOptions::NoBackup, true},
    {"/z", &RunOptions::LeadingZeros, true},
    {"/t", &RunOptions::StripSpaces, true},
    {"/i", &RunOptions::AddCounters, true},
    {"/u", &RunOptions::CountBbsDownloads, true},
    {"/f", &RunOptions::KeepActivityLog, false},
};

struct MailerSwitch {
  std::string_view text;
  MailerKind kind;
};
constexpr MailerSwitch kMailerSwitches[] = {
    {"/bf", MailerKind::FD},
    {"/bb", MailerKind::Binkley},
    {"/bd", MailerKind::Dbridge},
    {"/bk", MailerKind::Binkd},
};

// Arguments are handled in order, so "/i /w" ends with AddCounters off, while "/w /i" keeps both
// WriteReport and AddCounters.
void AskForReport(RunOptions& o) {
  o.WriteReport = o.ActionGiven = true;
  o.AddCounters = o.CountBbsDownloads = o.StripSpaces = false;
}

// The path is stored as the caller passes it: the typed case for "/l path", but the lowercased
// text for "/lpath".
void SetBbsLog(RunOptions& o, std::string path) {
  o.BbsLogPath = std::move(path);
  o.BbsLogGiven = o.ActionGiven = true;
}

void SetMailerLog(RunOptions& o, std::string path) {
  o.MailerLogPath = std::move(path);
  o.MailerLogGiven = o.ActionGiven = true;
}

// A parameter that holds "verbose" or "debug", taken as the board's DOS
// tools took every parameter: each switch it begins with has its effect.
void ParseByPrefix(const std::string& p, Console* console, RunOptions& o) {
  // The checks are not exclusive: one parameter can set brackets, flags and a log at once. A bad
  // /c or /n digit here only prints a message and records no problem.
  if (BeginsWith(p, "/c")) {
    if (SwitchBrackets(p, &o.Brackets)) {
      o.ActionGiven = true;
    } else {
      console->WriteLine(kBadBrackets);
    }
  }
  for (const PlainSwitch& s : kPlainSwitches) {
    if (BeginsWith(p, s.text)) {
      o.*s.field = true;
      if (s.asks_for_work) o.ActionGiven = true;
    }
  }
  // The log path is everything after the two switch characters, including the "verbose" or "debug"
  // text the parameter holds.
  if (BeginsWith(p, "/l") && p.size() > 3) SetBbsLog(o, p.substr(2));
  for (const MailerSwitch& s : kMailerSwitches) {
    if (BeginsWith(p, s.text)) o.Mailer = s.kind;
  }
  if (BeginsWith(p, "/m") && p.size() > 3) SetMailerLog(o, p.substr(2));
  if (BeginsWith(p, "/w")) AskForReport(o);
  if (BeginsWith(p, "/n")) {
    if (SwitchBrackets(p, &o.Brackets)) {
      o.ChangeBracketStyle = o.ActionGiven = true;
    } else {
      console->WriteLine(kBadNewBrackets);
    }
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             Console* console, RunOptions* options,
                             std::string* problem) {
  *options = RunOptions();
  problem->clear();
  if (args.empty()) {
    ShowUsagePages(console);
    return CommandLine::kUsageShown;
  }
  RunOptions& o = *options;
  // The first parameter that is not understood is the one named.
  auto refuse = [&](const std::string& why) {
    if (problem->empty()) *problem = "taly: " + why;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Matching uses the lowercased text, but the messages quote arg as it was typed.
    const std::string p = LowerText(arg);
    if (Contains(p, "verbose") || Contains(p, "debug")) {
      if (Contains(p, "verbose")) o.Verbose = true;
      if (Contains(p, "debug")) o.Debug = true;
      ParseByPrefix(p, console, o);
      continue;
    }
    bool known = false;
    for (const PlainSwitch& s : kPlainSwitches) {
      if (p == s.text) {
        o.*s.field = true;
        if (s.asks_for_work) o.ActionGiven = true;
        known = true;
      }
    }
    for (const MailerSwitch& s : kMailerSwitches) {
      if (p == s.text) {
        o.Mailer = s.kind;
        known = true;
      }
    }
    if (known) continue;
    if (p == "/w") {
      AskForReport(o);
    } else if (BeginsWith(p, "/c") || BeginsWith(p, "/n")) {
      BracketPair pair;
      // Exactly three characters are needed here, so "/c22" is refused, though ParseByPrefix would
      // take it.
      if (p.size() == 3 && BracketsOfDigit(p[2], &pair)) {
        o.Brackets = pair;
        o.ActionGiven = true;
        // In this branch p[1] can only be 'c' or 'n'; both set Brackets, and only /n also asks for
        // the style change.
        if (p[1] == 'n') o.ChangeBracketStyle = true;
      } else {
        console->WriteLine(p[1] == 'c' ? kBadBrackets : kBadNewBrackets);
        refuse("not a switch of taly: " + arg +
               " (/c and /n take one digit, 1 to 4)");
      }
    } else if (p == "/l" || p == "/m") {
      // The path is the next parameter, as it is typed.
      if (i + 1 == args.size()) {
        refuse(arg + " needs a path after it: the " +
               (p == "/l" ? "board's log" : "mailer's log") + " to scan");
      } else if (p == "/l") {
        SetBbsLog(o, args[++i]);
      } else {
        SetMailerLog(o, args[++i]);
      }
    } else if (BeginsWith(p, "/l")) {
      SetBbsLog(o, p.substr(2));
    } else if (BeginsWith(p, "/m")) {
      SetMailerLog(o, p.substr(2));
    } else {
      refuse("not a switch of taly: " + arg + " (taly --help lists them)");
    }
  }
  // A refusal wins over any work asked for: "/u /x" returns kBad.
  if (o.ActionGiven && problem->empty()) return CommandLine::kRun;
  // This default message covers runs where no argument was refused but none asked for work, such
  // as "taly /f" or "taly /bb".
  if (problem->empty()) {
    *problem =
        "taly: no switch asks for work: give /u, /m, /i, /t, /r, /n, /z, /o "
        "or /w (taly --help lists them)";
  }
  // Printed both for refused runs and for runs that ask for no work.
  console->WriteLine(kBadCommandLine);
  return CommandLine::kBad;
}

}  // namespace taly
