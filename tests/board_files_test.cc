#include "platform/board_files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/env.h"
#include "support/test_env.h"

namespace taly {
namespace {

// Counts the lookups of names that reach the host.
class CountingEnv : public EnvWrapper {
 public:
  explicit CountingEnv(Env* target) : EnvWrapper(target) {}
  Status GetFileInfo(const std::string& path, FileInfo* info) override {
    ++lookups;
    return EnvWrapper::GetFileInfo(path, info);
  }
  int lookups = 0;
};

class BoardFilesTest : public ::testing::Test {
 protected:
  void Write(const std::string& relative) {
    std::filesystem::path p = dir_.path() + "/c/" + relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << "x";
  }
  std::unique_ptr<Env> MakeEnv() {
    std::filesystem::create_directories(dir_.path() + "/board");
    HostEnvSettings settings;
    settings.current_directory = dir_.path() + "/board";
    settings.drive_roots['C' - 'A'] = dir_.path() + "/c";
    return NewHostEnv(settings);
  }

  TempDir dir_;
};

TEST_F(BoardFilesTest, NamesAreToldAsTheBoardsListsAndOtherFiles) {
  Write("a/files.bbs");
  Write("b/files.bbs");
  Write("b/other.bbs");
  Write("area.dat");
  // A second name of area B's list, as a leftover temporary name would be.
  ASSERT_EQ(::link((dir_.path() + "/c/b/files.bbs").c_str(),
                   (dir_.path() + "/c/a/files.$$1").c_str()),
            0);
  auto env = MakeEnv();
  BoardFiles files;
  files.Add(env.get(), "C:\\AREA.DAT", BoardFileKind::kOther);
  files.Add(env.get(), "C:\\A\\FILES.BBS", BoardFileKind::kList);
  files.Add(env.get(), "C:\\B\\FILES.BBS", BoardFileKind::kList);
  // A list that does not exist yet, named like another list's temporary
  // file.
  files.Add(env.get(), "C:\\B\\FILES.$$$", BoardFileKind::kList);

  struct Case {
    const char* path;
    BoardFileKind kind;
  };
  const Case cases[] = {
      {"C:\\A\\FILES.$$$", BoardFileKind::kNone},
      {"C:\\b\\files.$$$", BoardFileKind::kList},  // by name, nothing there
      {"C:\\A\\FILES.$$1", BoardFileKind::kList},  // the same file
      {"C:\\B\\FILES.BBS", BoardFileKind::kList},
      {"c:\\area.dat", BoardFileKind::kOther},
      {"C:\\B\\OTHER.BBS", BoardFileKind::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files.KindOf(env.get(), c.path), c.kind) << c.path;
  }
  EXPECT_TRUE(files.IsOtherFile(env.get(), "C:\\AREA.DAT"));
  EXPECT_FALSE(files.IsOtherFile(env.get(), "C:\\A\\FILES.BBS"));
}

TEST_F(BoardFilesTest, AManyListBoardIsLookedUpOnlyAsFarAsAQuestionNeeds) {
  auto host = MakeEnv();
  CountingEnv env(host.get());
  BoardFiles files;
  for (int i = 0; i < 100; ++i) {
    Write("area" + std::to_string(i) + "/files.bbs");
    files.Add(&env, "C:\\AREA" + std::to_string(i) + "\\FILES.BBS",
              BoardFileKind::kList);
  }
  files.Add(&env, "C:\\AREA1\\NOTES.$$$", BoardFileKind::kList);
  env.lookups = 0;
  // Nothing is at the temporary name: only the lists of its last name are
  // looked up.
  EXPECT_EQ(files.KindOf(&env, "C:\\AREA7\\FILES.$$$"), BoardFileKind::kNone);
  EXPECT_LT(env.lookups, 10);
  EXPECT_EQ(files.KindOf(&env, "C:\\area1\\notes.$$$"), BoardFileKind::kList);
  // A file that is there may be any list under another name: all are looked
  // up, once.
  EXPECT_EQ(files.KindOf(&env, "C:\\AREA3\\FILES.BBS"), BoardFileKind::kList);
  const int after_all = env.lookups;
  EXPECT_GE(after_all, 100);
  EXPECT_EQ(files.KindOf(&env, "C:\\AREA4\\FILES.BBS"), BoardFileKind::kList);
  EXPECT_LT(env.lookups - after_all, 10);
}

}  // namespace
}  // namespace taly
