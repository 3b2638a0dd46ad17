/*
 * Checks the DOS path helpers against a table of paths, where each row gives the expected file
 * name, directory, extension and the result of putting "OLD" in place of the extension. Further
 * tests cover where FindExtensionDot reports the dot, the 64-character limit on file names, NUL
 * acting as a separator, and the new extension being cut to four characters.
 */
#include "util/dos_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace taly {
namespace {

struct PathCase {
  std::string path;
  std::string file_name;
  std::string directory;
  std::string extension;
  std::string with_old;  // WithExtension(path, "OLD")
};

TEST(DosPathTest, TakesPathsApart) {
  const std::vector<PathCase> cases = {
      {"C:\\FILES\\GAMES\\FILES.BBS", "FILES.BBS", "C:\\FILES\\GAMES", "BBS",
       "C:\\FILES\\GAMES\\FILES.OLD"},
      {"C:\\FILES.BBS", "FILES.BBS", "C:\\", "BBS", "C:\\FILES.OLD"},
      {"C:FILES.BBS", "FILES.BBS", "C:", "BBS", "C:FILES.OLD"},
      {"\\FILES.BBS", "FILES.BBS", "\\", "BBS", "\\FILES.OLD"},
      {"FILES.BBS", "FILES.BBS", "", "BBS", "FILES.OLD"},
      {"C:\\DL.2\\README", "README", "C:\\DL.2", "", "C:\\DL.2\\README.OLD"},
      {"C:\\FILES\\", "", "C:\\FILES", "", "C:\\FILES\\.OLD"},
      {"ARCHIVE.TAR.GZ", "ARCHIVE.TAR.GZ", "", "GZ", "ARCHIVE.TAR.OLD"},
      // More than the table: letter case and "/" are left alone.
      {"c:\\files\\area1.lst", "area1.lst", "c:\\files", "lst",
       "c:\\files\\area1.OLD"},
      {"C:/FILES/FILES.BBS", "/FILES/FILES.BBS", "C:", "BBS",
       "C:/FILES/FILES.OLD"},
      {"FILES.LONGEXT", "FILES.LONGEXT", "", "LON", "FILES.OLD"},
      {"FILES.", "FILES.", "", "", "FILES.OLD"},
      {"C:\\", "", "C:\\", "", "C:\\.OLD"},
      {"C:", "", "C:", "", "C:.OLD"},
      {"\\", "", "\\", "", "\\.OLD"},
      {"\\\\SERVER\\FILES.BBS", "FILES.BBS", "\\\\SERVER", "BBS",
       "\\\\SERVER\\FILES.OLD"},
      {"", "", "", "", ""},
  };
  for (const PathCase& c : cases) {
    // Names the path in any failure, so one bad row of the table can be found among the many
    // checked by this loop.
    SCOPED_TRACE("path \"" + c.path + "\"");
    EXPECT_EQ(PathFileName(c.path), c.file_name);
    EXPECT_EQ(PathDirectory(c.path), c.directory);
    EXPECT_EQ(PathExtension(c.path), c.extension);
    EXPECT_EQ(WithExtension(c.path, "OLD"), c.with_old);
  }
}

TEST(DosPathTest, FindExtensionDot) {
  struct Case {
    std::string path;
    bool has_extension;
    size_t dot_pos;
  };
  const std::vector<Case> cases = {
      {"FILES.BBS", true, 6},
      {"C:\\DL.2\\README", false, 6},  // the dot of a directory name
      {"README", false, 0},
      {"", false, 0},
      {"A.B.C", true, 4},
      {"X.", true, 2},
      // A "\" more than 64 characters after the dot is not looked at.
      {"A." + std::string(64, 'x') + "\\B", true, 2},
      {"A." + std::string(63, 'x') + "\\B", false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("path \"" + c.path + "\"");
    // dot_pos starts at 99 so the test can see that a position is written even when no extension
    // is found, such as 6 for the directory dot in "C:\\DL.2\\README" and 0 for "README".
    size_t dot_pos = 99;
    EXPECT_EQ(FindExtensionDot(c.path, &dot_pos), c.has_extension);
    EXPECT_EQ(dot_pos, c.dot_pos);
  }
}

TEST(DosPathTest, FileNameIsAtMostSixtyFourCharacters) {
  const std::string name(70, 'N');
  // Seventy N's after "C:\\" come back as only the first 64.
  EXPECT_EQ(PathFileName("C:\\" + name), std::string(64, 'N'));
}

TEST(DosPathTest, NulIsASeparator) {
  // The length 10 is given so the string keeps its embedded NUL and the "B.TXT" after it, which a
  // bare char pointer would drop.
  const std::string path("C:\\A\0B.TXT", 10);
  EXPECT_EQ(PathFileName(path), "B.TXT");
}

TEST(DosPathTest, WithExtensionCutsTheNewExtensionToFourCharacters) {
  EXPECT_EQ(WithExtension("FILES.BBS", "$$$"), "FILES.$$$");
  EXPECT_EQ(WithExtension("FILES.BBS", "ABCDEF"), "FILES.ABCD");
  // "ABCDEF" becomes "ABCD" even when the path had no extension to replace.
  EXPECT_EQ(WithExtension("FILES", "ABCDEF"), "FILES.ABCD");
  EXPECT_EQ(WithExtension("FILES.BBS", ""), "FILES.");
  EXPECT_EQ(WithExtension("AREA1.LST", "OLD"), "AREA1.OLD");
}

}  // namespace
}  // namespace taly
