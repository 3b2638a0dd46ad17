// Whole board directories for end-to-end tests: every file under a
// directory read into a map, so that a test compares all of a board's files
// before and after a run, and line texts built in either line-end style.
#ifndef TALY_TESTS_SUPPORT_BOARD_TREE_H_
#define TALY_TESTS_SUPPORT_BOARD_TREE_H_

#include <map>
#include <string>
#include <vector>

namespace taly {

// Path relative to the root -> content. A directory is listed with a
// trailing "/" and an empty content, so that an empty directory left behind
// is seen too.
using FileTree = std::map<std::string, std::string>;

// Every file and directory under `root` (symbolic links are not followed).
FileTree ReadFileTree(const std::string& root);

// As ReadFileTree, with the content of the count state TALY.STA (which
// holds inode numbers and times of the logs) shown as kCountState.
FileTree ReadBoardTree(const std::string& root);
inline constexpr char kCountState[] = "<count state>";

// One test failure for each path that is missing, extra or different in
// `actual`, with the two contents.
void ExpectSameTree(const FileTree& expected, const FileTree& actual);

// Each line followed by `end`.
std::string Lines(const std::vector<std::string>& lines,
                  const std::string& end);
inline std::string LfLines(const std::vector<std::string>& lines) {
  return Lines(lines, "\n");
}
inline std::string CrLfLines(const std::vector<std::string>& lines) {
  return Lines(lines, "\r\n");
}

// The markers a scan appends to a log whose lines end in LF.
inline constexpr char kLfBbsMarker[] =
    "+ 15 Dec 04:42:13 TALY Begin Vers. 1.037\n\n";
inline constexpr char kLfMailerMarker[] =
    "\n+ 04:42:13  TALY Begin Vers. 1.037\n\n";

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_BOARD_TREE_H_
