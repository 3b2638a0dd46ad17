#include "areas/area_lookup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/test_env.h"
#include "util/text_case.h"

namespace taly {
namespace {

class AreaLookupTest : public ::testing::Test {
 protected:
  AreaLookupTest() : env_(dir_.path()) {}

  struct Result {
    Status status;
    bool found = false;
    std::string directory;  // trimmed
    std::string file_name;
    std::string list_path;
  };

  Result Lookup(RunContext& ctx, const std::string& directory,
                const std::string& name) {
    Result r;
    r.directory = directory;
    r.file_name = name;
    r.list_path = "?";
    r.found = true;
    r.status = FindAreaOfDirectory(ctx, &r.directory, &r.file_name,
                                   &r.list_path, &r.found);
    return r;
  }

  Result Indexed(const AreaIndex& index, const std::string& directory,
                 const std::string& name) {
    Result r;
    r.directory = directory;
    r.file_name = name;
    r.list_path = "?";
    r.found = true;
    r.status = index.Find(&r.directory, &r.file_name, &r.list_path, &r.found);
    return r;
  }

  TempDir dir_;
  TestEnv env_;
};

// Each case is asked of the lookup that reads the source and of the index
// that read it once: both give the same.
TEST_F(AreaLookupTest, DirectoryMatchesAsDosComparesIt) {
  env_.WriteHostFile(
      "AREA.DAT",
      MakeAreaDat({
          {"1", "c:\\files\\games\\", "", "lower case"},
          {"2", "C:\\FILES\\UTIL\\", "D:\\LISTS\\UTIL.LST", "own list"},
          {"3", "C:\\FILES\\DOCS\\", "\\LISTS\\DOCS.LST", "list without drive"},
          {"4", "\\FILES\\NODRIVE\\", "D:\\LISTS\\ND.LST", "download no drive"},
          {"5", "C:\\FILES\\TWICE\\", "", "first of two"},
          {"6", "C:\\FILES\\TWICE\\", "D:\\LISTS\\TWICE.LST", "second"},
          {"7", "//bbs//FILES/UNIX/", "", "host path, doubled separators"},
          {"8", "C:\\FILES\\NOSEP", "", "no trailing separator"},
      }));
  struct Case {
    const char* directory;
    const char* list;  // nullptr: not found
  };
  const std::vector<Case> cases = {
      {"C:\\FILES\\GAMES\\", "c:\\files\\games\\FILES.BBS"},
      {"c:\\Files\\Games\\", "c:\\files\\games\\FILES.BBS"},
      {"  C:\\FILES\\GAMES\\ ", "c:\\files\\games\\FILES.BBS"},
      {"C:/FILES//GAMES/", "c:\\files\\games\\FILES.BBS"},
      {"C:\\FILES\\UTIL\\", "D:\\LISTS\\UTIL.LST"},
      {"C:\\FILES\\DOCS\\", "C:\\FILES\\DOCS\\FILES.BBS"},
      // The list file counts only when the download path is full too.
      {"\\FILES\\NODRIVE\\", "\\FILES\\NODRIVE\\FILES.BBS"},
      {"C:\\FILES\\TWICE\\", "C:\\FILES\\TWICE\\FILES.BBS"},
      {"/bbs/files/unix/", "//bbs//FILES/UNIX/FILES.BBS"},
      {"//bbs//FILES/UNIX/", "//bbs//FILES/UNIX/FILES.BBS"},
      // "\\" and "/" are one separator in the comparison.
      {"\\bbs\\files\\unix\\", "//bbs//FILES/UNIX/FILES.BBS"},
      {"C:\\FILES\\NOSEP\\", "C:\\FILES\\NOSEPFILES.BBS"},
      {" C:\\FILES\\NONE\\  ", nullptr},
      {"C:\\FILES\\", nullptr},
  };
  RunContext ctx(&env_);
  AreaIndex index;
  ASSERT_TRUE(index.Load(ctx).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    for (const Result& r : {Lookup(ctx, c.directory, "FOO.ZIP"),
                            Indexed(index, c.directory, "FOO.ZIP")}) {
      ASSERT_TRUE(r.status.ok());
      EXPECT_EQ(r.found, c.list != nullptr);
      EXPECT_EQ(r.directory, TrimBlanks(c.directory));
      EXPECT_EQ(r.file_name, "FOO.ZIP");
      if (c.list != nullptr) {
        EXPECT_EQ(r.list_path, c.list);
      }
    }
  }
  EXPECT_EQ(env_.console(), "");
}

// A board that glues a download path without its trailing separator to the
// name logs "/max/files/utilFOO.ZIP": the longest such download path that
// the logged path begins with, followed directly by a name, gives the area,
// unless an area has the logged directory itself.
TEST_F(AreaLookupTest, GluedPathFindsTheLongestDownloadPath) {
  env_.WriteHostFile(
      "AREA.DAT",
      MakeAreaDat({
          {"u", "/max/files/u", "", "short prefix"},
          {"util", "/max/files/util", "", "glued"},
          {"utilx", "/max/files/utilx/", "", "ends in a separator"},
          {"top", "/max/files/", "/max/lists/top.lst", "the parent itself"},
          {"docs", "/max/files/docs", "", "glued, no parent area"},
          {"deep", "/max/more/deep", "", "glued"},
      }));
  struct Case {
    const char* directory;
    const char* name;
    const char* list;  // nullptr: not found
    const char* name_after;
  };
  const std::vector<Case> cases = {
      // An area of the directory wins over a glued path.
      {"/max/files/", "utilFOO.ZIP", "/max/lists/top.lst", "utilFOO.ZIP"},
      {"/max/more/", "deepFOO.ZIP", "/max/more/deepFILES.BBS", "FOO.ZIP"},
      {"/MAX/MORE/", "DeepFoo.zip", "/max/more/deepFILES.BBS", "Foo.zip"},
      {"/max//more/", "deepX", "/max/more/deepFILES.BBS", "X"},
      // A path with a separator after the glued part is not glued.
      {"/max/more/deepsub/", "FOO.ZIP", nullptr, "FOO.ZIP"},
      // Only the download path itself, nothing after it: no name.
      {"/max/more/", "deep", nullptr, "deep"},
      {"/max/other/", "FOO.ZIP", nullptr, "FOO.ZIP"},
  };
  RunContext ctx(&env_);
  AreaIndex index;
  ASSERT_TRUE(index.Load(ctx).ok());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + c.name);
    for (const Result& r : {Lookup(ctx, c.directory, c.name),
                            Indexed(index, c.directory, c.name)}) {
      ASSERT_TRUE(r.status.ok());
      EXPECT_EQ(r.found, c.list != nullptr);
      EXPECT_EQ(r.file_name, c.name_after);
      if (c.list != nullptr) {
        EXPECT_EQ(r.list_path, c.list);
      }
    }
  }
}

// The index answers a directory it was asked before from what it learnt:
// every text of the directory, in any order and asked again, gives what the
// lookup gives, and a directory without an area of its own still looks at
// each file's name for a glued path.
TEST_F(AreaLookupTest, IndexAsksAgainGiveTheSame) {
  env_.WriteHostFile(
      "AREA.DAT",
      MakeAreaDat({
          {"1", "C:\\FILES\\UTIL\\", "D:\\LISTS\\UTIL.LST", "own list"},
          {"2", "C:\\FILES\\GAMES\\", "", "no list"},
          {"3", "C:\\FILES\\G", "", "glued"},
      }));
  const std::vector<std::pair<std::string, std::string>> asks = {
      {"C:\\FILES\\UTIL\\", "A.ZIP"},
      {"c:\\files\\util\\", "B.ZIP"},
      {" C:\\FILES\\UTIL\\ ", "C.ZIP"},
      {"C:\\FILES\\", "GOO.ZIP"},
      {"C:\\FILES\\", "FOO.ZIP"},
      {"C:\\FILES\\GAMES\\", "D.ZIP"},
      {"C:\\FILES\\", "G"},
      {"C:\\FILES\\", "gX.ZIP"},
  };
  RunContext ctx(&env_);
  AreaIndex index;
  ASSERT_TRUE(index.Load(ctx).ok());
  for (int round = 0; round < 2; ++round) {
    for (size_t i = 0; i < asks.size(); ++i) {
      const auto& [directory, name] =
          round == 0 ? asks[i] : asks[asks.size() - 1 - i];
      SCOPED_TRACE(directory + name);
      const Result want = Lookup(ctx, directory, name);
      const Result got = Indexed(index, directory, name);
      ASSERT_TRUE(got.status.ok());
      EXPECT_EQ(got.found, want.found);
      EXPECT_EQ(got.directory, want.directory);
      EXPECT_EQ(got.file_name, want.file_name);
      if (want.found) {
        EXPECT_EQ(got.list_path, want.list_path);
      }
    }
  }
}

TEST_F(AreaLookupTest, GluedPathLongestWinsWhateverTheOrder) {
  env_.WriteHostFile("AREA.DAT",
                     MakeAreaDat({{"u", "/f/u", "", ""},
                                  {"util", "/f/util", "/l/util.lst", ""},
                                  {"ut", "/f/ut", "", ""}}));
  RunContext ctx(&env_);
  AreaIndex index;
  ASSERT_TRUE(index.Load(ctx).ok());
  for (const Result& r :
       {Lookup(ctx, "/f/", "utilA.ZIP"), Indexed(index, "/f/", "utilA.ZIP")}) {
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.list_path, "/l/util.lst");
    EXPECT_EQ(r.file_name, "A.ZIP");
  }
}

TEST_F(AreaLookupTest, MissingSourceEndsTheRunWithStatus10) {
  RunContext ctx(&env_);
  ctx.options.Debug = true;
  Result r = Lookup(ctx, "C:\\FILES\\", "A.ZIP");
  EXPECT_FALSE(r.status.ok());
  EXPECT_EQ(r.status.exit_status(), 10);
  EXPECT_EQ(r.status.message(), "");
  EXPECT_FALSE(r.found);
  EXPECT_TRUE(IsAreaDatMissing(r.status));
  EXPECT_EQ(env_.console(), "FFL 1\n");
  AreaIndex index;
  EXPECT_TRUE(IsAreaDatMissing(index.Load(ctx)));
}

TEST_F(AreaLookupTest, EachLookupReadsTheSourceAfresh) {
  RunContext ctx(&env_);
  ctx.options.Debug = true;
  env_.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\A\\", "", ""}}));
  EXPECT_TRUE(Lookup(ctx, "C:\\A\\", "X").found);
  env_.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\B\\", "", ""}}));
  EXPECT_FALSE(Lookup(ctx, "C:\\A\\", "X").found);
  EXPECT_EQ(env_.console(), "FFL 1\nFFL 1\n");
}

// A failed read ends the run, unless the directory was found before it.
TEST_F(AreaLookupTest, FailedReadEndsTheRun) {
  env_.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\A\\", "", ""},
                                              {"2", "C:\\B\\", "", ""}}));
  env_.FailOn(EnvOp::kRead, "AREA.DAT", 2, kDosDiskReadError);
  RunContext ctx(&env_);
  Result r = Lookup(ctx, "C:\\B\\", "X");
  EXPECT_EQ(r.status.dos_error(), kDosDiskReadError);
  EXPECT_FALSE(r.found);

  env_.FailOn(EnvOp::kRead, "AREA.DAT", 2, kDosDiskReadError);
  AreaIndex index;
  ASSERT_TRUE(index.Load(ctx).ok());
  EXPECT_TRUE(Indexed(index, "C:\\A\\", "X").found);
  r = Indexed(index, "C:\\B\\", "X");
  EXPECT_EQ(r.status.dos_error(), kDosDiskReadError);
  EXPECT_FALSE(r.found);
}

// A NUL inside a list path: the host would read the path only up to the NUL,
// and the temporary and backup names made from it could name the list
// itself. Such a path names no list, for the area pass and for both lookups;
// the first area of the directory still decides.
TEST_F(AreaLookupTest, ListPathWithANulNamesNoList) {
  const std::string nul(1, '\0');
  const std::string bad_list = "C:\\G\\FILES.BBS" + nul + "\\X\\L.TXT";
  const std::string bad_download = "C:\\B\\" + nul + "\\";
  env_.WriteHostFile(
      "AREA.DAT",
      MakeAreaDat({{"1", "C:\\G\\", bad_list, "list file"},
                   {"2", bad_download, "", "download path"},
                   {"3", "C:\\G\\", "", "second area of the directory"},
                   {"4", "C:\\OK\\", "", "sound"}}));
  RunContext ctx(&env_);
  AreaIndex index;
  ASSERT_TRUE(index.Load(ctx).ok());
  struct Case {
    std::string directory;
    const char* list;  // nullptr: not found
  };
  const std::vector<Case> cases = {
      {"C:\\G\\", nullptr},
      {bad_download, nullptr},
      {"C:\\OK\\", "C:\\OK\\FILES.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    for (const Result& r :
         {Lookup(ctx, c.directory, "X"), Indexed(index, c.directory, "X")}) {
      ASSERT_TRUE(r.status.ok());
      EXPECT_EQ(r.found, c.list != nullptr);
      if (c.list != nullptr) {
        EXPECT_EQ(r.list_path, c.list);
      }
    }
  }
}

}  // namespace
}  // namespace taly
