// The command line: switches into RunOptions, and the usage pages.
#ifndef TALY_APP_COMMAND_LINE_H_
#define TALY_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "platform/console.h"
#include "run/run_options.h"
#include "util/bracket_pair.h"

namespace taly {

// What the command line asks for.
enum class CommandLine {
  kRun,         // at least one switch that asks for work, and nothing else
  kUsageShown,  // no parameters: the usage pages were shown
  kBad,         // a parameter that is not understood, or no work asked for
};

// Fills *options from the parameters (without the program name). With no
// parameters it shows the usage pages, with their key pauses. A parameter
// that is not a switch of TALY, or a command line without a switch that
// asks for work, makes it say "Bad command line parameters: nothing done."
// and put into *problem the line for standard error that names the
// parameter (or says that no work was asked for).
//
// /l and /m take the path joined to them (/lc:\max\max.log, taken in lower
// case as the board's DOS tools did) or, standing alone, the next parameter
// as it is typed (/l /srv/bbs/max.log). A parameter that contains "verbose"
// or "debug" may hold any switch as well, as it always could
// (/lc:\verbose\max.log).
CommandLine ParseCommandLine(const std::vector<std::string>& args,
                             Console* console, RunOptions* options,
                             std::string* problem);

// The bracket pair the digit of /c1../c4 and /n1../n4 chooses: 1 [], 2 (),
// 3 {}, 4 <>. False, and *pair unchanged, for any other character.
bool BracketsOfDigit(char digit, BracketPair* pair);

// The usage text, page by page (each line without its line end).
const std::vector<std::vector<std::string>>& UsagePages();

// The usage pages with their "Any key for more... " pauses.
void ShowUsagePages(Console* console);

}  // namespace taly

#endif  // TALY_APP_COMMAND_LINE_H_
