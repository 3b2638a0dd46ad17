/*
 * Checks the path helpers in util/board_path.h against tables of inputs and expected results, one
 * helper per test. Directory keys are compared for equality, logged paths are split into directory
 * and name, the start of a logged name is checked against a brute-force scan, a name is joined to
 * a directory, and paths are classed as full or relative. No state is shared between tests.
 */
#include "util/board_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taly {
namespace {

TEST(DirectoryKeyTest, ComparesAsDosComparesDirectories) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // The keys ignore case, treat backslash and slash alike, merge runs of separators and drop a
  // trailing one. A root keeps its separator, so "C:\" and "C:" differ, and so do "/" and "".
  const std::vector<Case> cases = {
      {"C:\\FILES\\UTIL\\", "c:\\files\\util\\", true},
      {"C:\\FILES\\UTIL\\", "C:\\FILES\\UTIL", true},
      {"C:\\FILES\\UTIL\\", "C:/FILES//UTIL/", true},
      {"C:\\FILES\\GAMES\\/", "C:\\FILES\\GAMES\\", true},
      {"//tmp/silt-run//FILES/UTIL/", "/tmp/silt-run/FILES/UTIL", true},
      {"files\\util\\/", "FILES/UTIL", true},
      {"/var/max/files/testa", "/var/max/files/testa/", true},
      {"C:\\", "C:", false},  // the root is not the current directory
      {"C:\\", "C:\\\\", true},
      {"/", "//", true},
      {"/", "", false},
      {"C:\\FILES\\UTIL\\", "D:\\FILES\\UTIL\\", false},
      {"C:\\FILES\\UTIL\\", "C:\\FILES\\UTILS\\", false},
      {"/files/util", "files/util", false},
      // Code page 437 letters compare without case too.
      {"C:\\\x84RGER\\", "C:\\\x8eRGER\\", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DirectoryKey(c.a) == DirectoryKey(c.b), c.same)
        << c.a << " vs " << c.b;
  }
  EXPECT_EQ(DirectoryKey("c:\\files\\\\util\\"), "C:/FILES/UTIL");
  EXPECT_EQ(DirectoryKey("C:\\"), "C:/");
}

TEST(SplitLoggedPathTest, PartsAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* directory;
    const char* name;
  };
  // The directory keeps its trailing separators as written. A path with no separator gets "\" as
  // its directory, and a bare drive such as "C:FOO.ZIP" gets "C:\".
  const std::vector<Case> cases = {
      {"C:\\FILES\\UTIL\\FOO.ZIP", "C:\\FILES\\UTIL\\", "FOO.ZIP"},
      {"C:\\FOO.ZIP", "C:\\", "FOO.ZIP"},
      {"C:FOO.ZIP", "C:\\", "FOO.ZIP"},
      {"FOO.ZIP", "\\", "FOO.ZIP"},
      {"", "\\", ""},
      {"/var/max/files/util/FOO.ZIP", "/var/max/files/util/", "FOO.ZIP"},
      {"//bbs//FILES/UTIL/FOO.ZIP", "//bbs//FILES/UTIL/", "FOO.ZIP"},
      {"C:\\FILES\\GAMES\\/TETRIS.ZIP", "C:\\FILES\\GAMES\\/", "TETRIS.ZIP"},
      {"files\\util\\/A.ZIP", "files\\util\\/", "A.ZIP"},
      {"/var/max/files/utilFOO.ZIP", "/var/max/files/", "utilFOO.ZIP"},
      {"/FOO.ZIP", "/", "FOO.ZIP"},
  };
  for (const Case& c : cases) {
    std::string directory, name;
    SplitLoggedPath(c.path, &directory, &name);
    EXPECT_EQ(directory, c.directory) << c.path;
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// A name is kept to its first 64 characters, as PathFileName keeps one,
// also when the texts written into are reused from one path to the next.
TEST(SplitLoggedPathTest, KeepsTheNameAsPathFileNameDoes) {
  // The name is 74 characters, so both the last six N's and ".ZIP" fall past the 64 kept.
  const std::string long_name = std::string(70, 'N') + ".ZIP";
  struct Case {
    std::string path;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"C:\\FILES\\" + long_name, std::string(64, 'N')},
      {"C:\\A\\B.ZIP", "B.ZIP"},
      {"/files/" + long_name, std::string(64, 'N')},
      {"X.ZIP", "X.ZIP"},
      {"C:", ""},
  };
  // These are declared outside the loop so each call writes into strings still holding the
  // previous result. A short name after a long one must replace it whole.
  std::string directory, name;
  for (const Case& c : cases) {
    SplitLoggedPath(c.path, &directory, &name);
    EXPECT_EQ(name, c.name) << c.path;
  }
}

// The name begins after the last "\\", "/", ":" or NUL, wherever it stands
// in paths of every length up to a few blocks of sixteen, with other stops
// before it or none.
TEST(LoggedNameStartTest, AfterTheLastStopAtEveryPlace) {
  for (size_t size = 0; size <= 50; ++size) {
    for (size_t at = 0; at <= size; ++at) {
      for (char stop : {'\\', '/', ':', '\0'}) {
        std::string path(size, 'n');
        if (at < size) path[at] = stop;
        // Puts a backslash at index 3 before the stop under test, so the expected start must come
        // from the last stop, not the first.
        if (size > 20 && at > 3) path[3] = '\\';  // an earlier stop
        // Reference result: one past the last stop found by a plain scan, or 0 when there is none.
        size_t want = 0;
        for (size_t i = 0; i < path.size(); ++i) {
          const char c = path[i];
          if (c == '\\' || c == '/' || c == ':' || c == '\0') want = i + 1;
        }
        EXPECT_EQ(LoggedNameStart(path), want)
            << "size " << size << ", stop at " << at;
      }
    }
  }
}

// A backslash is added after a path that uses backslashes, and a slash otherwise ("C:" gets "/").
// Nothing is added after a trailing separator, and an empty path yields the name alone.
TEST(JoinWithSeparatorTest, AddsTheSeparatorThePathUses) {
  EXPECT_EQ(JoinWithSeparator("/max/files/util", "files.bbs"),
            "/max/files/util/files.bbs");
  EXPECT_EQ(JoinWithSeparator("/max/files/util/", "files.bbs"),
            "/max/files/util/files.bbs");
  EXPECT_EQ(JoinWithSeparator("C:\\FILES\\UTIL", "files.bbs"),
            "C:\\FILES\\UTIL\\files.bbs");
  EXPECT_EQ(JoinWithSeparator("C:\\FILES\\GAMES\\/", "files.bbs"),
            "C:\\FILES\\GAMES\\/files.bbs");
  EXPECT_EQ(JoinWithSeparator("C:", "files.bbs"), "C:/files.bbs");
  EXPECT_EQ(JoinWithSeparator("", "files.bbs"), "files.bbs");
}

TEST(IsFullAreaPathTest, DriveOrHostRoot) {
  for (const char* full : {"C:\\X\\", "c:x", "/var/max/", "//bbs//"}) {
    EXPECT_TRUE(IsFullAreaPath(full)) << full;
  }
  // A leading backslash does not count as full. In "AB:C" the colon is not at index 1, so it is no
  // drive.
  for (const char* relative :
       {"files\\util\\/", "files/docs/", "\\MAX\\X\\", "", "AB:C"}) {
    EXPECT_FALSE(IsFullAreaPath(relative)) << relative;
  }
}

}  // namespace
}  // namespace taly
