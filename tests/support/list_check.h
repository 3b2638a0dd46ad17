// Reading file lists back in reliability tests: the lines, the counter on a
// line, and whether a list is whole.
#ifndef TALY_TESTS_SUPPORT_LIST_CHECK_H_
#define TALY_TESTS_SUPPORT_LIST_CHECK_H_

#include <string>
#include <vector>

namespace taly {

// Splits a text into its CR LF lines. False when a line does not end with
// CR LF or holds a lone CR or LF: a list TALY wrote never does.
bool SplitCrLfLines(const std::string& text, std::vector<std::string>* lines);

// The count in a line's counter field "(nnnn)" (blanks or zeros before the
// digits), false when the line has none.
bool CounterOf(const std::string& line, int* count);

// The line with its counter field showing count (blanks before the digits).
std::string WithCounter(const std::string& line, int count);

// The file name at the start of a file line (up to the first blank).
std::string NameOf(const std::string& line);

// Whether `list` is `before` with each file's counter raised by at most the
// number of its downloads (raised[name]; names in upper case) and nothing
// else changed. On false, *why says what is wrong.
bool IsListBetween(const std::string& before, const std::string& list,
                   const std::vector<std::pair<std::string, int>>& raised,
                   std::string* why);

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_LIST_CHECK_H_
