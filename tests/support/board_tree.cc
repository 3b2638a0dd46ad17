/*
 * Reads directory trees into maps of path to content and compares them, so a test can check every
 * file of a board after a run. ReadBoardTree hides only the content of the count-state file.
 * ExpectSameTree reports missing, extra and differing paths. Lines builds expected texts.
 */
#include "support/board_tree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace taly {

namespace fs = std::filesystem;

FileTree ReadFileTree(const std::string& root) {
  FileTree tree;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative =
        fs::relative(entry.path(), root).generic_string();
    // Tested before is_directory, which follows links. A link is recorded by its target text, and
    // the default iterator does not descend into it.
    if (entry.is_symlink()) {
      tree[relative] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      tree[relative + "/"] = "";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      tree[relative].assign(std::istreambuf_iterator<char>(in),
                            std::istreambuf_iterator<char>());
    }
  }
  return tree;
}

FileTree ReadBoardTree(const std::string& root) {
  FileTree tree = ReadFileTree(root);
  const auto state = tree.find("TALY.STA");
  // Only the content is masked and the path stays, so a missing or extra TALY.STA still fails the
  // comparison.
  if (state != tree.end()) state->second = kCountState;
  return tree;
}

void ExpectSameTree(const FileTree& expected, const FileTree& actual) {
  for (const auto& [path, content] : expected) {
    const auto it = actual.find(path);
    if (it == actual.end()) {
      ADD_FAILURE() << path << " is missing";
    } else {
      EXPECT_EQ(it->second, content) << path;
    }
  }
  for (const auto& [path, content] : actual) {
    if (expected.count(path) == 0) {
      ADD_FAILURE() << path << " should not be there; it holds:\n" << content;
    }
  }
}

std::string Lines(const std::vector<std::string>& lines,
                  const std::string& end) {
  std::string text;
  for (const std::string& line : lines) text += line + end;
  return text;
}

}  // namespace taly
