#include "app/command_line.h"

#include "util/text_case.h"

namespace taly {
namespace {

bool BeginsWith(const std::string& text, std::string_view prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// The pair the digit after /c or /n chooses; false for any other switch.
bool SwitchBrackets(const std::string& param, BracketPair* pair) {
  return param.size() >= 3 && BracketsOfDigit(param[2], pair);
}

}  // namespace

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
    if (page > 0) {
      console->WriteLine("Any key for more... ");
      console->ReadKey();
      console->Clear();
    }
    for (const std::string& line : pages[page]) console->WriteLine(line);
  }
}

bool ParseCommandLine(const std::vector<std::string>& args, Console* console,
                      RunOptions* options) {
  *options = RunOptions();
  if (args.empty()) {
    ShowUsagePages(console);
    return false;
  }
  RunOptions& o = *options;
  for (const std::string& arg : args) {
    std::string p = LowerText(arg);
    if (Contains(p, "verbose")) o.Verbose = true;
    if (Contains(p, "debug")) o.Debug = true;
    if (BeginsWith(p, "/c")) {
      if (SwitchBrackets(p, &o.Brackets)) {
        o.ActionGiven = true;
      } else {
        console->WriteLine(
            "Incorrect switch parameters. Should be /c1 /c2 /c3 /c4");
      }
    }
    if (BeginsWith(p, "/r")) o.RemoveCounters = o.ActionGiven = true;
    if (BeginsWith(p, "/o")) o.NoBackup = o.ActionGiven = true;
    if (BeginsWith(p, "/z")) o.LeadingZeros = o.ActionGiven = true;
    if (BeginsWith(p, "/t")) o.StripSpaces = o.ActionGiven = true;
    if (BeginsWith(p, "/i")) o.AddCounters = o.ActionGiven = true;
    if (BeginsWith(p, "/u")) o.CountBbsDownloads = o.ActionGiven = true;
    if (BeginsWith(p, "/f")) o.KeepActivityLog = true;
    if (BeginsWith(p, "/l") && p.size() > 3) {
      o.BbsLogPath = p.substr(2);
      o.BbsLogGiven = true;
      o.ActionGiven = true;
    }
    if (BeginsWith(p, "/bf")) o.Mailer = MailerKind::FD;
    if (BeginsWith(p, "/bb")) o.Mailer = MailerKind::Binkley;
    if (BeginsWith(p, "/bd")) o.Mailer = MailerKind::Dbridge;
    if (BeginsWith(p, "/bk")) o.Mailer = MailerKind::Binkd;
    if (BeginsWith(p, "/m") && p.size() > 3) {
      o.MailerLogPath = p.substr(2);
      o.MailerLogGiven = o.ActionGiven = true;
    }
    if (BeginsWith(p, "/w")) {
      o.WriteReport = o.ActionGiven = true;
      o.AddCounters = o.CountBbsDownloads = o.StripSpaces = false;
    }
    if (BeginsWith(p, "/n")) {
      if (SwitchBrackets(p, &o.Brackets)) {
        o.ChangeBracketStyle = o.ActionGiven = true;
      } else {
        console->WriteLine(
            "Incorrect switch parameters. Should be /n1 /n2 /n3 /n4");
      }
    }
  }
  if (o.ActionGiven) return true;
  console->WriteLine("Bad command line parameters: nothing done.");
  return false;
}

}  // namespace taly
