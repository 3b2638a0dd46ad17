// The command line: switches into RunOptions, and the usage pages.
#ifndef TALY_APP_COMMAND_LINE_H_
#define TALY_APP_COMMAND_LINE_H_

#include <string>
#include <vector>

#include "platform/console.h"
#include "run/run_options.h"
#include "util/bracket_pair.h"

namespace taly {

// Fills *options from the parameters (without the program name). True when
// at least one switch that asks for work was accepted. With no parameters it
// shows the usage pages, with their key pauses, and returns false; without an
// accepted switch it says "Bad command line parameters: nothing done." and
// returns false.
bool ParseCommandLine(const std::vector<std::string>& args, Console* console,
                      RunOptions* options);

// The bracket pair the digit of /c1../c4 and /n1../n4 chooses: 1 [], 2 (),
// 3 {}, 4 <>. False, and *pair unchanged, for any other character.
bool BracketsOfDigit(char digit, BracketPair* pair);

// The usage text, page by page (each line without its line end).
const std::vector<std::vector<std::string>>& UsagePages();

// The usage pages with their "Any key for more... " pauses.
void ShowUsagePages(Console* console);

}  // namespace taly

#endif  // TALY_APP_COMMAND_LINE_H_
