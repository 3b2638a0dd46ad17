/*
 * Checks that a rewritten file list differs from its earlier text only in raised download
 * counters. IsListBetween splits both texts with SplitCrLfLines and compares them line by line;
 * for a line with a counter it uses CounterOf, NameOf and WithCounter to require that only the
 * four-character field after the first '(' moved, within its allowed range.
 */
#include "support/list_check.h"

#include <cstdio>
#include <map>

namespace taly {

bool SplitCrLfLines(const std::string& text, std::vector<std::string>* lines) {
  lines->clear();
  size_t start = 0;
  while (start < text.size()) {
    // A lone LF, a CR not followed by LF, or a last line without CR LF each fail; an empty text
    // gives no lines and true.
    const size_t cr = text.find_first_of("\r\n", start);
    if (cr == std::string::npos || text[cr] != '\r' || cr + 1 >= text.size() ||
        text[cr + 1] != '\n') {
      return false;
    }
    lines->push_back(text.substr(start, cr - start));
    start = cr + 2;
  }
  return true;
}

bool CounterOf(const std::string& line, int* count) {
  const size_t open = line.find('(');
  // The field is exactly four characters between the first '(' and a ')' five places on: "(  12)"
  // and "(0012)" give 12, while "( 1 2)" and "(    )" fail.
  if (open == std::string::npos || open + 5 >= line.size() ||
      line[open + 5] != ')') {
    return false;
  }
  int value = 0;
  bool digits = false;
  for (size_t i = open + 1; i < open + 5; ++i) {
    const char c = line[i];
    if (c >= '0' && c <= '9') {
      value = value * 10 + (c - '0');
      digits = true;
    } else if (c != ' ' || digits) {
      return false;
    }
  }
  if (!digits) return false;
  *count = value;
  return true;
}

std::string WithCounter(const std::string& line, int count) {
  const size_t open = line.find('(');
  char field[8];
  std::snprintf(field, sizeof field, "%4d", count);
  std::string result = line;
  result.replace(open + 1, 4, field);
  return result;
}

std::string NameOf(const std::string& line) {
  return line.substr(0, line.find(' '));
}

bool IsListBetween(const std::string& before, const std::string& list,
                   const std::vector<std::pair<std::string, int>>& raised,
                   std::string* why) {
  // A name listed twice in raised keeps its first count, since the map's range constructor does
  // not replace an existing key.
  std::map<std::string, int> most(raised.begin(), raised.end());
  std::vector<std::string> old_lines, lines;
  if (!SplitCrLfLines(before, &old_lines)) {
    *why = "the list before is not made of CR LF lines";
    return false;
  }
  if (!SplitCrLfLines(list, &lines)) {
    *why = "a line without CR LF (cut or joined)";
    return false;
  }
  if (lines.size() != old_lines.size()) {
    *why = std::to_string(lines.size()) + " lines instead of " +
           std::to_string(old_lines.size());
    return false;
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& old_line = old_lines[i];
    int old_count = 0;
    int count = 0;
    if (!CounterOf(old_line, &old_count)) {
      if (lines[i] != old_line) {
        *why = "line " + std::to_string(i + 1) + " changed: " + lines[i];
        return false;
      }
      continue;
    }
    auto it = most.find(NameOf(old_line));
    // E.g. an old count of 5 with 3 downloads of that file accepts 5 to 8; a file absent from
    // raised must keep its count.
    const int limit = old_count + (it == most.end() ? 0 : it->second);
    // Comparing with WithCounter(old_line, count) also fails any change outside the counter field.
    if (!CounterOf(lines[i], &count) || count < old_count || count > limit ||
        lines[i] != WithCounter(old_line, count)) {
      *why = "line " + std::to_string(i + 1) + " is not \"" + old_line +
             "\" counted up to " + std::to_string(limit) + " times: \"" +
             lines[i] + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace taly
