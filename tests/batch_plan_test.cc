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
  EXPECT_EQ(plan_.message(plan_.entries().back()), "Update error: x");
  EXPECT_EQ(plan_.lists().size(), 7u);  // one per distinct text
}

// Each group's members are its entries in log order, however often they are
// asked for while downloads and messages are still being added, and after
// Clear() none of the last batch's remain.
TEST_F(BatchPlanTest, MembersAreEachGroupsEntriesInLogOrder) {
  // Paths of each step's downloads ("" a message); after each step the
  // members are asked for.
  const std::vector<std::vector<const char*>> steps = {
      {"C:\\A\\FILES.BBS", "C:\\B\\FILES.BBS", "C:\\A\\FILES.BBS"},
      {},
      {"", "C:\\B\\FILES.BBS"},
      {"C:\\A\\NONE.BBS", "C:\\A\\FILES.BBS", "", "C:\\A\\NONE.BBS"},
  };
  for (int round = 0; round < 2; ++round) {
    plan_.Clear();
    std::vector<std::vector<uint32_t>> expected;
    for (const auto& step : steps) {
      for (const char* path : step) {
        const auto entry = static_cast<uint32_t>(plan_.entries().size());
        if (*path == '\0') {
          plan_.AddMessage("Update error: x");
          continue;
        }
        ASSERT_TRUE(Add(path)) << path;
        const uint32_t group = plan_.lists()[plan_.entries().back().list].group;
        if (group == expected.size()) expected.emplace_back();
        expected[group].push_back(entry);
      }
      ASSERT_EQ(plan_.groups().size(), expected.size());
      for (size_t g = 0; g < expected.size(); ++g) {
        EXPECT_EQ(plan_.groups()[g].members, expected[g]) << g;
      }
    }
    EXPECT_EQ(expected.size(), 3u);
  }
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

// Names and log times are kept side by side in pieces of shared text: every
// download comes back whole, whether its text fills a piece to the last
// byte, begins the next one, or is longer than a piece; and after Clear().
TEST_F(BatchPlanTest, EveryDownloadComesBackWhole) {
  std::vector<CountedDownload> downloads;
  for (size_t size : {9u, 70000u, 12u, 65536u, 1u, 200000u, 7u}) {
    downloads.push_back({"Caller " + std::to_string(size % 3), "12:00",
                         std::string(size, static_cast<char>('A' + size % 26)),
                         size % 2 == 0});
  }
  // Thousands of short ones cross many boundaries; the last two fill a
  // piece to its last byte.
  for (int i = 0; i < 20000; ++i) {
    downloads.push_back(
        {"C", std::to_string(i), "N" + std::to_string(i) + ".ZIP", true});
  }
  downloads.push_back({"C", "", std::string(65536 - 3, 'Q'), true});
  downloads.push_back({"C", "", "ABC", true});
  for (int round = 0; round < 2; ++round) {
    plan_.Clear();
    for (const CountedDownload& d : downloads) {
      ASSERT_TRUE(plan_.AddDownload("C:\\A\\FILES.BBS", d));
    }
    ASSERT_EQ(plan_.entries().size(), downloads.size());
    for (size_t i = 0; i < downloads.size(); ++i) {
      SCOPED_TRACE(i);
      const BatchPlan::Entry& entry = plan_.entries()[i];
      const CountedDownload back = plan_.download(entry);
      EXPECT_EQ(back.file_name, downloads[i].file_name);
      EXPECT_EQ(back.log_time, downloads[i].log_time);
      EXPECT_EQ(back.caller_name, downloads[i].caller_name);
      EXPECT_EQ(back.is_bbs_download, downloads[i].is_bbs_download);
      EXPECT_EQ(plan_.file_name(entry), downloads[i].file_name);
    }
  }
}

// Texts of every length up to forty bytes, and callers' names that differ
// from the one before in one byte only, at each place: each comes back as
// it was given (a caller's name is shared only by the same name).
TEST_F(BatchPlanTest, ShortTextsOfEveryLengthComeBackWhole) {
  std::vector<CountedDownload> downloads;
  for (size_t size = 0; size <= 40; ++size) {
    const std::string text(size, static_cast<char>('a' + size % 26));
    downloads.push_back({text, text, text + "!", true});
    for (size_t at = 0; at < size; ++at) {
      std::string caller = text;
      caller[at] = 'Z';
      downloads.push_back({caller, "", "N", true});
      downloads.push_back({text, std::string(at, '1'), "N", true});
    }
  }
  for (const CountedDownload& d : downloads) {
    ASSERT_TRUE(plan_.AddDownload("C:\\A\\FILES.BBS", d));
  }
  ASSERT_EQ(plan_.entries().size(), downloads.size());
  for (size_t i = 0; i < downloads.size(); ++i) {
    const CountedDownload back = plan_.download(plan_.entries()[i]);
    ASSERT_EQ(back.caller_name, downloads[i].caller_name) << i;
    ASSERT_EQ(back.log_time, downloads[i].log_time) << i;
    ASSERT_EQ(back.file_name, downloads[i].file_name) << i;
  }
}

TEST_F(BatchPlanTest, DirectoryTextsFindTheListTheyWereGivenUntilClear) {
  // Texts of every length the table tells apart in its own way (shorter
  // than eight bytes, eight to sixteen, longer), texts that differ in one
  // byte only (first, middle or last), and enough of them that the table
  // grows while they are added.
  std::vector<std::string> texts = {"",
                                    "C:\\",
                                    "D:\\",
                                    "C:\\FILES\\",
                                    "C:\\FILES/",
                                    "C:\\FILES\\A0001\\",
                                    "C:\\FILES\\A0002\\",
                                    "C:\\FILES\\UTIL\\DOS\\X\\",
                                    "C:\\FILES\\UTAL\\DOS\\X\\",
                                    "D:\\FILES\\UTIL\\DOS\\X\\",
                                    "C:\\FILES\\UTIL\\DOS\\Y\\"};
  for (int i = 0; i < 300; ++i) {
    texts.push_back("C:\\FILES\\LONGER\\A" + std::to_string(i) + "\\");
  }
  const CountedDownload download{" A B", "time", "F.ZIP", true};
  for (int round = 0; round < 2; ++round) {
    plan_.Clear();
    ASSERT_TRUE(Add("C:\\A\\FILES.BBS"));
    ASSERT_TRUE(Add("C:\\B\\FILES.BBS"));
    // Every other text is known, to list (i / 2) % 2; the last one known
    // is given the other list after.
    size_t last = 0;
    for (size_t i = 0; i < texts.size(); i += 2) {
      EXPECT_FALSE(plan_.AddByDirectory(texts[i], download)) << texts[i];
      plan_.KnowDirectory(texts[i], static_cast<uint32_t>((i / 2) % 2));
      last = i;
    }
    plan_.KnowDirectory(texts[last], static_cast<uint32_t>((last / 2 + 1) % 2));
    for (size_t i = 0; i < texts.size(); ++i) {
      const size_t entries = plan_.entries().size();
      const bool known = i % 2 == 0;
      EXPECT_EQ(plan_.AddByDirectory(texts[i], download), known) << texts[i];
      ASSERT_EQ(plan_.entries().size(), entries + (known ? 1 : 0));
      if (!known) continue;
      const size_t list = i == last ? (i / 2 + 1) % 2 : (i / 2) % 2;
      EXPECT_EQ(plan_.entries().back().list, list) << texts[i];
      EXPECT_EQ(plan_.file_name(plan_.entries().back()), "F.ZIP");
      EXPECT_EQ(plan_.log_time(plan_.entries().back()), "time");
      EXPECT_EQ(plan_.caller_name(plan_.entries().back()), " A B");
    }
    // Clear() forgets them.
    plan_.Clear();
    for (const std::string& text : texts) {
      EXPECT_FALSE(plan_.AddByDirectory(text, download)) << text;
    }
  }
}

}  // namespace
}  // namespace taly
