// The settings of one run, taken from the command line and only read after.
#ifndef TALY_RUN_RUN_OPTIONS_H_
#define TALY_RUN_RUN_OPTIONS_H_

#include <string>

#include "util/bracket_pair.h"

namespace taly {

// The values keep the names the design gives them; Binkd is the binkd mailer.
enum class MailerKind { None, Binkley, FD, Dbridge, Binkd };

struct RunOptions {
  BracketPair Brackets;                  // /c1../c4, /n1../n4
  bool RemoveCounters = false;           // /r
  bool AddCounters = false;              // /i
  bool StripSpaces = false;              // /t
  bool ChangeBracketStyle = false;       // /n1../n4
  bool LeadingZeros = false;             // /z
  bool NoBackup = false;                 // /o
  bool WriteReport = false;              // /w
  bool CountBbsDownloads = false;        // /u
  std::string BbsLogPath = "MAX.LOG";    // /l<path>, lower case
  bool BbsLogGiven = false;              // /l<path> was given
  bool MailerLogGiven = false;           // /m<path>
  std::string MailerLogPath;             // /m<path>, lower case
  MailerKind Mailer = MailerKind::None;  // /bb, /bf, /bd, /bk
  bool KeepActivityLog = false;          // /f
  bool Verbose = false;                  // a parameter containing "verbose"
  bool Debug = false;                    // a parameter containing "debug"
  bool ActionGiven = false;              // some switch asked for work
};

}  // namespace taly

#endif  // TALY_RUN_RUN_OPTIONS_H_
