// The plan of a batch: which texts name one list, and which lists the batch
// must leave to counting one by one.
#include "counting/batch_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_env.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

// A board with two lists, a hard link, a linked directory and a link to a
// list; the scanned log is a scan file.
class BatchPlanTest : public ::testing::Test {
 protected:
  BatchPlanTest() : env_(dir_.path()), plan_(&env_) {
    env_.WriteHostFile("c/A/FILES.BBS", "x\r\n");
    env_.WriteHostFile("c/B/FILES.BBS", "x\r\n");
    env_.WriteHostFile("c/LOG.TXT", "log\r\n");
    fs::create_hard_link(env_.HostPath("c/A/FILES.BBS"),
                         env_.HostPath("c/A/HARD.BBS"));
    fs::create_directory_symlink(env_.HostPath("c/A"),
                                 env_.HostPath("c/ALIAS"));
    fs::create_symlink(env_.HostPath("c/B/FILES.BBS"),
                       env_.HostPath("c/B/LINK.BBS"));
    plan_.AddScanFile("C:\\LOG.TXT");
  }

  bool Add(const std::string& path, const std::string& name = "F.ZIP") {
    return plan_.AddDownload(path, CountedDownload{"", "", name, true});
  }
  // The group of each entry, in order.
  std::vector<uint32_t> Groups() const {
    std::vector<uint32_t> groups;
    for (const BatchPlan::Entry& e : plan_.entries()) {
      groups.push_back(e.list == BatchPlan::kNoList
                           ? BatchPlan::kNoList
                           : plan_.lists()[e.list].group);
    }
    return groups;
  }

  TempDir dir_;
  TestEnv env_;
  BatchPlan plan_;
};

TEST_F(BatchPlanTest, TextsAreGroupedByTheDirectoryEntryTheyName) {
  struct Case {
    const char* path;
    uint32_t group;
  };
  const std::vector<Case> cases = {
      {"C:\\A\\FILES.BBS", 0},     {"C:\\B\\FILES.BBS", 1},
      {"c:\\a\\files.bbs", 0},      // another case
      {"C:\\ALIAS\\FILES.BBS", 0},  // through a linked directory
      {"C:\\A\\HARD.BBS", 2},       // another entry of the same file
      {"C:\\A\\NONE.BBS", 3},       // nothing there yet: by its text
      {"c:\\a\\none.bbs", 3},      {"C:\\A\\FILES.BBS", 0},
  };
  std::vector<uint32_t> expected;
  for (const Case& c : cases) {
    ASSERT_TRUE(Add(c.path)) << c.path;
    expected.push_back(c.group);
  }
  plan_.AddMessage("Update error: x");
  expected.push_back(BatchPlan::kNoList);
  EXPECT_EQ(Groups(), expected);
  ASSERT_EQ(plan_.groups().size(), 4u);
  EXPECT_EQ(plan_.groups()[0].list_path, "C:\\A\\FILES.BBS");
  EXPECT_EQ(plan_.groups()[0].members, (std::vector<uint32_t>{0, 2, 3, 7}));
  EXPECT_EQ(plan_.entries().back().message, "Update error: x");
  EXPECT_EQ(plan_.lists().size(), 7u);  // one per distinct text
}

TEST_F(BatchPlanTest, ListsTheScanCouldReadAreLeftToCountingOneByOne) {
  struct Case {
    const char* first;   // planned before; null: none
    const char* second;  // refused
  };
  const std::vector<Case> cases = {
      {nullptr, "C:\\B\\LINK.BBS"},              // a link to a list
      {nullptr, "C:\\LOG.TXT"},                  // a scan file
      {"C:\\A\\FILES.BBS", "C:\\A\\FILES.$$$"},  // another's temporary file
      {"C:\\A\\FILES.$$$", "c:\\a\\files.bbs"},  // whose temporary file is one
  };
  for (const Case& c : cases) {
    plan_.Clear();
    if (c.first != nullptr) {
      ASSERT_TRUE(Add(c.first)) << c.first;
    }
    EXPECT_FALSE(Add(c.second)) << c.second;
    EXPECT_EQ(plan_.entries().size(), c.first != nullptr ? 1u : 0u);
  }
  // Clear() forgets the batch but not the scan files.
  plan_.Clear();
  EXPECT_TRUE(plan_.entries().empty());
  EXPECT_TRUE(plan_.groups().empty());
  EXPECT_TRUE(Add("C:\\A\\FILES.$$$"));
  EXPECT_FALSE(Add("C:\\LOG.TXT"));
}

}  // namespace
}  // namespace taly
