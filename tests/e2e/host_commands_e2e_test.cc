// --help, --version and --areas, the sysop's commands on a modern host.
#include <gtest/gtest.h>

#include "support/area_dat_writer.h"
#include "support/e2e_board.h"

namespace taly {
namespace {

// Each test gets its own E2eBoard, so files written by one test never reach another.
class HostCommandsE2eTest : public ::testing::Test {
 protected:
  E2eBoard board_;
};

// Both commands answer at once with status 0 and never wait for a key, so they can run unattended.
TEST_F(HostCommandsE2eTest, VersionAndHelpExitZeroWithoutPausing) {
  BinaryResult version = board_.Run({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out, "taly Vers. 1.037\n");

  BinaryResult help = board_.Run({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out.find("Any key"), std::string::npos);
  // A position of 0 means the help text starts with an empty line followed by the usage line.
  EXPECT_EQ(help.out.find("\n Usage: taly /r /i"), 0u);
  EXPECT_NE(help.out.find("TALY_DRIVE_C"), std::string::npos);
  // Neither command may create TALY.LOG.
  EXPECT_FALSE(board_.env().HostFileExists("TALY.LOG"));
}

TEST_F(HostCommandsE2eTest, AreasShowWhereEachListResolves) {
  // Area 1's list is written below, area 2 is on drive D, area 3's directory is never created, and
  // area 4's path has no drive.
  board_.Write("AREA.DAT", MakeAreaDat({
                               {"1", "C:\\FILES\\GAMES\\", "", "Games"},
                               {"2", "D:\\UTIL\\", "", "Utilities"},
                               {"3", "C:\\FILES\\GONE\\", "", ""},
                               {"4", "\\NODRIVE\\", "", "No list"},
                           }));
  // Of these three lines, the one starting with a space counts as a comment, which leaves 2 file
  // lines; only GAME.ZIP has a counter.
  board_.Write("c/files/games/files.bbs",
               "GAME.ZIP (   1) A game\r\n"
               "OTHER.ZIP Another\r\n"
               " a comment\r\n");
  BinaryResult r = board_.Run({"--areas"});
  // Three lists cannot be reached: the check fails.
  EXPECT_EQ(r.exit_status, 3);
  // Drive C maps to the board's "c" directory, so host paths in the report are built from it.
  const std::string c = board_.path() + "/c";
  EXPECT_EQ(r.out,
            "Areas from AREA.DAT (records of 1120 bytes)\n"
            "Area 1 (1) Games\n"
            "  files: C:\\FILES\\GAMES\\\n"
            "  list:  C:\\FILES\\GAMES\\FILES.BBS\n"
            "  host:  " +
                c +
                "/files/games/files.bbs\n"
                "  2 file lines, 1 with a counter ()\n"
                "Area 2 (2) Utilities\n"
                "  files: D:\\UTIL\\\n"
                "  list:  D:\\UTIL\\FILES.BBS\n"
                "  host:  does not resolve: cannot open D:\\UTIL\\FILES.BBS: "
                "drive D: is not mapped\n"
                "Area 3 (3)\n"
                "  files: C:\\FILES\\GONE\\\n"
                "  list:  C:\\FILES\\GONE\\FILES.BBS\n"
                "  host:  does not resolve: cannot open "
                "C:\\FILES\\GONE\\FILES.BBS: directory " +
                c +
                "/files/GONE not found\n"
                "Area 4 (4) No list\n"
                "  files: \\NODRIVE\\\n"
                "  no list: neither the list file nor the download path is a "
                "full path (a drive, or a host path from /)\n"
                "4 areas.\n");
  // The hint for drive D comes first, then the summary of unreachable lists.
  EXPECT_EQ(r.err,
            "taly: drive D: is not mapped; set TALY_DRIVE_D to the directory "
            "that holds it\n"
            "taly: 3 of 4 areas have a list that cannot be reached\n");
}

// A host command takes no pass switch: nothing is done, the status says
// so, and standard error names the parameter.
TEST_F(HostCommandsE2eTest, HostCommandWithAPassSwitchDoesNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // The second element of each case's args is the parameter that gets rejected; --areas accepts
  // only /c1 to /c4.
  const Case cases[] = {
      {{"--areas", "/i"}, "taly: --areas takes no switch but /c1../c4, not /i"},
      {{"--areas", "/c1", "/c9"},
       "taly: --areas takes no switch but /c1../c4, not /c9"},
      {{"--version", "/w"}, "taly: --version takes no other parameter, not /w"},
      {{"--help", "/u"}, "taly: --help takes no other parameter, not /u"},
  };
  const std::string list = "GAME.ZIP A game\r\n";
  for (const Case& c : cases) {
    // A failure is labelled with the switch that caused it.
    SCOPED_TRACE(c.args[1]);
    // The board is written again for every case, so each case starts from the same files.
    board_.Write("AREA.DAT",
                 MakeAreaDat({{"1", "C:\\FILES\\GAMES\\", "", "Games"}}));
    board_.Write("c/FILES/GAMES/FILES.BBS", list);
    BinaryResult r = board_.Run(c.args);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "Bad command line parameters: nothing done.\n");
    EXPECT_EQ(r.err, c.error + "\n");
    // An unchanged list and a missing TALY.RPT show that the run did nothing.
    EXPECT_EQ(board_.Read("c/FILES/GAMES/FILES.BBS"), list);
    EXPECT_FALSE(board_.env().HostFileExists("TALY.RPT"));
  }
}

TEST_F(HostCommandsE2eTest, AreasWithoutAreaDatFails) {
  // With no AREA.DAT in the current directory, the run ends with status 10 and prints nothing on
  // standard output.
  BinaryResult r = board_.Run({"--areas"});
  EXPECT_EQ(r.exit_status, 10);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "taly: cannot open AREA.DAT in the current directory: File not "
            "found\n");
}

}  // namespace
}  // namespace taly
