// Links planted at names TALY creates, pointing outside the board, redirect
// no write: the temporary file of a counter update, the popularity report
// and the activity log. (The rewrite's temporary and backup names are
// covered with the maintenance tests.) A list that is a link is updated
// where it lives; pipes and devices are refused without waiting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "support/counted_board.h"
#include "support/run_binary.h"
#include "support/test_env.h"

namespace taly {
namespace {

namespace fs = std::filesystem;

std::set<std::string> Entries(const std::string& directory) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

TEST(SymlinkE2eTest, LinksAtNamesTalyCreatesAreNotFollowed) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string link;  // relative to the board
    bool target_exists;
  };
  const std::string temp = "c/FILES/A1/FILES.$$$";
  const std::vector<Case> cases = {
      {"/u, link at the list's temporary name", {"/u"}, temp, true},
      {"/u, dangling link at the list's temporary name", {"/u"}, temp, false},
      {"/u /f, link at the temporary name", {"/u", "/f"}, temp, true},
      {"/w, link at TALY.RPT", {"/w"}, "TALY.RPT", true},
      {"/w, dangling link at TALY.RPT", {"/w"}, "TALY.RPT", false},
      {"/u /f, link at TALY.LOG", {"/u", "/f"}, "TALY.LOG", true},
  };
  const std::string outside_text = "outside the board\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string root = dir.path();
    CountedBoard layout(1, 3);
    layout.set_start_count(4);
    layout.WriteTo(root);
    WriteWholeFile(root + "/MAX.LOG",
                   CountedBoard::DownloadLine(1, "A1F00001.ZIP", 5));
    // Beside drive C:'s root, so outside every directory of the board.
    fs::create_directories(root + "/outside");
    const std::string target = root + "/outside/target.txt";
    if (c.target_exists) WriteWholeFile(target, outside_text);
    fs::create_symlink(target, root + "/" + c.link);

    BinaryRun run;
    run.directory = root;
    run.args = c.args;
    run.env["TALY_DRIVE_C"] = root + "/c";
    BinaryResult r = RunBinary(run);
    EXPECT_EQ(r.exit_status, 0) << r.out << r.err;

    // Nothing written outside the board.
    if (c.target_exists) {
      EXPECT_EQ(Entries(root + "/outside"),
                std::set<std::string>{"target.txt"});
      EXPECT_EQ(ReadWholeFile(target), outside_text);
    } else {
      EXPECT_TRUE(Entries(root + "/outside").empty());
    }
    // The name holds TALY's own file, or nothing for a temporary file.
    const std::string at_link = root + "/" + c.link;
    EXPECT_FALSE(fs::is_symlink(at_link));
    if (c.link == temp) {
      EXPECT_FALSE(fs::exists(fs::symlink_status(at_link)));
    } else {
      EXPECT_TRUE(fs::is_regular_file(at_link));
      EXPECT_FALSE(ReadWholeFile(at_link).empty());
    }
    const std::string list =
        ReadWholeFile(root + "/" + CountedBoard::ListHost(1));
    const bool counts = c.args != std::vector<std::string>{"/w"};
    EXPECT_NE(
        list.find("A1F00001.ZIP (   " + std::string(counts ? "5" : "4") + ")"),
        std::string::npos)
        << list;
    EXPECT_FALSE(fs::is_symlink(root + "/" + CountedBoard::ListHost(1)));
  }
}

TEST(SymlinkE2eTest, AListThatIsALinkIsUpdatedWhereItLives) {
  TempDir dir;
  const std::string root = dir.path();
  CountedBoard layout(1, 3);
  layout.set_start_count(4);
  layout.WriteTo(root);
  const std::string link = root + "/" + CountedBoard::ListHost(1);
  const std::string kept = root + "/lists/games.lst";
  fs::create_directories(root + "/lists");
  fs::rename(link, kept);
  fs::create_symlink(kept, link);
  const std::string before = ReadWholeFile(kept);
  WriteWholeFile(root + "/MAX.LOG",
                 CountedBoard::DownloadLine(1, "A1F00001.ZIP", 5));

  BinaryRun run;
  run.directory = root;
  run.env["TALY_DRIVE_C"] = root + "/c";
  run.args = {"/u"};
  BinaryResult r = RunBinary(run);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;
  const std::string counted = ReadWholeFile(kept);
  run.args = {"/t"};
  r = RunBinary(run);
  EXPECT_EQ(r.exit_status, 0) << r.out << r.err;

  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), kept);
  EXPECT_NE(ReadWholeFile(kept).find("A1F00001.ZIP (   5)"), std::string::npos)
      << ReadWholeFile(kept);
  EXPECT_EQ(Entries(root + "/lists"), std::set<std::string>{"games.lst"});
  // The backup beside the link holds the list as the rewrite found it.
  const std::string backup = link.substr(0, link.size() - 3) + "OLD";
  EXPECT_EQ(ReadWholeFile(backup), counted);
  EXPECT_NE(counted, before);
}

TEST(SymlinkE2eTest, PipesAndDevicesAreRefusedWithoutWaiting) {
  struct Case {
    const char* label;
    std::vector<std::string> args;
    std::string name;  // relative to the board
    bool device;       // a link to /dev/zero, else a pipe
    const char* shown;
  };
  const std::string list = CountedBoard::ListHost(1);
  const std::vector<Case> cases = {
      {"/u, the list a pipe", {"/u"}, list, false, "Cant open"},
      {"/t, the list /dev/zero", {"/t"}, list, true, "Cant open"},
      {"/w, the list /dev/zero", {"/w"}, list, true, "Cant open"},
      {"/u, the log a pipe", {"/u"}, "MAX.LOG", false, ""},
      {"/u /f, TALY.LOG a pipe", {"/u", "/f"}, "TALY.LOG", false, ""},
      {"/w, TALY.RPT a pipe", {"/w"}, "TALY.RPT", false, ""},
      {"/t, AREA.DAT a pipe", {"/t"}, "AREA.DAT", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string root = dir.path();
    CountedBoard layout(1, 3);
    layout.WriteTo(root);
    WriteWholeFile(root + "/MAX.LOG",
                   CountedBoard::DownloadLine(1, "A1F00001.ZIP", 5));
    const std::string at = root + "/" + c.name;
    fs::remove(at);
    if (c.device) {
      fs::create_symlink("/dev/zero", at);
    } else {
      ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
    }
    BinaryRun run;
    run.directory = root;
    run.env["TALY_DRIVE_C"] = root + "/c";
    run.args = c.args;
    BinaryResult r = RunBinary(run);
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    // The pipe or link is still there, never replaced by a file.
    struct stat st;
    ASSERT_EQ(::lstat(at.c_str(), &st), 0);
    EXPECT_TRUE(c.device ? S_ISLNK(st.st_mode) : S_ISFIFO(st.st_mode));
  }
}

}  // namespace
}  // namespace taly
