#include "filelist/list_replace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/test_env.h"

namespace taly {
namespace {

constexpr char kList[] = "C:\\F\\FILES.BBS";
constexpr char kTemp[] = "C:\\F\\FILES.$$$";
constexpr char kBackup[] = "C:\\F\\FILES.OLD";

ino_t InodeOf(const std::string& host) {
  struct stat st;
  return ::stat(host.c_str(), &st) == 0 ? st.st_ino : 0;
}

class ListReplacerTest : public ::testing::Test {
 protected:
  ListReplacerTest() : env_(dir_.path()) {
    env_.WriteHostFile("c/F/FILES.BBS", "old\r\n");
  }
  TempDir dir_;
  TestEnv env_;
};

TEST_F(ListReplacerTest, BackupIsTheListAsReadAndTheListKeepsItsName) {
  const ino_t read_inode = InodeOf(env_.HostPath("c/F/FILES.BBS"));
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(replacer.OpenList().ok());
  ASSERT_TRUE(replacer.CreateTemp().ok());
  ASSERT_TRUE(replacer.WriteLine("new").ok());
  ASSERT_TRUE(replacer.FinishTemp({kBackup, true}).ok());
  // Until the rename the list's name holds the previous content.
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "old\r\n");
  ASSERT_TRUE(replacer.Install().ok());
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "new\r\n");
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.OLD"), "old\r\n");
  EXPECT_EQ(InodeOf(env_.HostPath("c/F/FILES.OLD")), read_inode);
  EXPECT_FALSE(env_.HostFileExists("c/F/FILES.$$$"));
}

TEST_F(ListReplacerTest, ListReplacedByAnotherFileOfTheSameSizeAndTime) {
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(replacer.OpenList().ok());
  ASSERT_TRUE(replacer.CreateTemp().ok());
  ASSERT_TRUE(replacer.WriteLine("new").ok());
  // Another program puts a different file of the same size and time there.
  const std::string list = env_.HostPath("c/F/FILES.BBS");
  const std::string other = env_.HostPath("c/F/OTHER");
  env_.WriteHostFile("c/F/OTHER", "xyz\r\n");
  std::filesystem::last_write_time(other,
                                   std::filesystem::last_write_time(list));
  std::filesystem::rename(other, list);
  EXPECT_FALSE(replacer.FinishTemp({}).ok());
  EXPECT_EQ(replacer.failed_step(), ReplaceStep::kListChanged);
  replacer.DiscardTemp();
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.BBS"), "xyz\r\n");
  EXPECT_FALSE(env_.HostFileExists("c/F/FILES.$$$"));
}

TEST_F(ListReplacerTest, DiscardLeavesATemporaryFileItDidNotMake) {
  env_.WriteHostFile("c/F/FILES.$$$", "someone else's\r\n");
  env_.FailOn(EnvOp::kCreate, "$$$");
  ListReplacer replacer(&env_, kList, kTemp);
  ASSERT_TRUE(replacer.OpenList().ok());
  EXPECT_FALSE(replacer.CreateTemp().ok());
  EXPECT_EQ(replacer.failed_step(), ReplaceStep::kCreateTemp);
  replacer.DiscardTemp();
  EXPECT_EQ(env_.ReadHostFile("c/F/FILES.$$$"), "someone else's\r\n");
}

TEST(SameDosPathTest, IgnoresLetterCaseOnly) {
  EXPECT_TRUE(SameDosPath("C:\\F\\FILES.BBS", "c:\\f\\files.bbs"));
  EXPECT_FALSE(SameDosPath("C:\\F\\FILES.BBS", "C:\\F\\FILES.BB"));
  EXPECT_FALSE(SameDosPath("C:\\F\\FILES.BBS", "C:\\G\\FILES.BBS"));
}

}  // namespace
}  // namespace taly
