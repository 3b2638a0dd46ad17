/*
 * Tests the reading of the board's TOML configuration. JoinNgPath joins paths onto sys_path,
 * ParseNgFileAreas turns area and division tables into FileArea records, and ParseNgSystem reads
 * the top-level keys. Parse failures must share one message shape and exit status. The
 * file-reading functions ReadNgSystem and OpenNgAreaReader are checked against example data and
 * against injected failures through BoardFixture's environment and context.
 */
#include "areas/ng_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/test_env.h"

namespace taly {
namespace {

// The fields of an area, for comparing whole lists of areas.
struct Area {
  std::string name, info, download, list;
  bool operator==(const Area&) const = default;
};

// Lets gtest print an Area when a list comparison fails.
std::ostream& operator<<(std::ostream& out, const Area& a) {
  return out << "{" << a.name << " | " << a.info << " | " << a.download << " | "
             << a.list << "}";
}

// Projects parsed areas onto Area and checks, for each one, that LookupListPath equals ListPath.
std::vector<Area> Summarize(const std::vector<FileArea>& areas) {
  std::vector<Area> summary;
  for (const FileArea& a : areas) {
    EXPECT_EQ(a.LookupListPath, a.ListPath) << a.AreaName;
    summary.push_back({a.AreaName, a.AreaInfo, a.DownloadPath, a.ListPath});
  }
  return summary;
}

// Reads in binary mode, so the bytes, line ends included, reach the parser unchanged.
std::string ReadTestData(const std::string& name) {
  std::ifstream in(std::string(TALY_TEST_DATA_DIR) + "/" + name,
                   std::ios::binary);
  EXPECT_TRUE(in.good()) << name;
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

TEST(JoinNgPathTest, JoinsRelativeValuesOntoSysPathAsWritten) {
  struct Case {
    const char* sys_path;
    const char* value;
    const char* expected;
  };
  // A value starting with "/" or "\", or with a letter and a colon, is kept as it is. Any other
  // value, even "1:files" or ":files", is joined with one "/". An empty sys_path leaves the value
  // alone, and an empty value stays empty rather than becoming sys_path.
  const std::vector<Case> cases = {
      {"/var/max", "files/testa", "/var/max/files/testa"},
      {"/var/max", "files/testb/", "/var/max/files/testb/"},
      {"/var/max", "log/max.log", "/var/max/log/max.log"},
      // The board joins with one "/" whatever sys_path ends in.
      {"/var/max/", "files", "/var/max//files"},
      {"/var/max", "./files", "/var/max/./files"},
      {"/var/max", "/srv/files/", "/srv/files/"},
      {"/var/max", "\\FILES\\", "\\FILES\\"},
      {"/var/max", "C:\\MAX\\FILES\\", "C:\\MAX\\FILES\\"},
      {"/var/max", "d:files", "d:files"},
      {"/var/max", "1:files", "/var/max/1:files"},
      {"/var/max", ":files", "/var/max/:files"},
      {"", "files/testa", "files/testa"},
      {"", "/srv/files", "/srv/files"},
      {"/var/max", "", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JoinNgPath(c.sys_path, c.value), c.expected)
        << c.sys_path << " + " << c.value;
  }
}

TEST(ParseNgFileAreasTest, NamesJoinsAndListsOfAreas) {
  struct Case {
    const char* label;
    std::string sys_path;
    std::string text;
    std::vector<Area> expected;
  };
  // Without filelist, the list is the joined download path plus files.bbs. A "/" is put between
  // them unless the path already ends in "/" or "\", as "files/b\" shows. A filelist is joined
  // like download and replaces that list; with neither key there is no list. A division is matched
  // by key with case kept, and names its areas key.name in file order.
  const std::vector<Case> cases = {
      {"top level: no division key, or an empty one",
       "/var/max",
       "[[area]]\nname = \"Uploads\"\ndescription = \"New\"\n"
       "download = \"files/up\"\n"
       "[[area]]\nname = \"Misc\"\ndivision = \"\"\ndownload = "
       "\"files/misc/\"\n",
       {{"Uploads", "New", "/var/max/files/up", "/var/max/files/up/files.bbs"},
        {"Misc", "", "/var/max/files/misc/", "/var/max/files/misc/files.bbs"}}},
      {"an area in a division is key.name, the name's case kept",
       "/var/max",
       "[[division]]\nkey = \"tdiv\"\nname = \"Test division\"\n"
       "[[area]]\nname = \"INNER\"\ndivision = \"tdiv\"\n"
       "download = \"files/testa\"\n",
       {{"tdiv.INNER", "", "/var/max/files/testa",
         "/var/max/files/testa/files.bbs"}}},
      {"an area whose division matches no key is left out",
       "/var/max",
       "[[division]]\nkey = \"games\"\n"
       "[[area]]\nname = \"Lost\"\ndivision = \"gamez\"\ndownload = \"a\"\n"
       "[[area]]\nname = \"Case\"\ndivision = \"Games\"\ndownload = \"b\"\n"
       "[[area]]\nname = \"Kept\"\ndivision = \"games\"\ndownload = \"c\"\n",
       {{"games.Kept", "", "/var/max/c", "/var/max/c/files.bbs"}}},
      {"areas come in file order, wherever their division is declared",
       "/var/max",
       "[[area]]\nname = \"Late\"\ndivision = \"util\"\ndownload = \"u\"\n"
       "[[area]]\nname = \"Top\"\ndownload = \"t\"\n"
       "[[division]]\nkey = \"util\"\n"
       "[[area]]\nname = \"Other\"\ndivision = \"util\"\ndownload = \"o\"\n",
       {{"util.Late", "", "/var/max/u", "/var/max/u/files.bbs"},
        {"Top", "", "/var/max/t", "/var/max/t/files.bbs"},
        {"util.Other", "", "/var/max/o", "/var/max/o/files.bbs"}}},
      {"an own list, relative or full; no download and no list: no list",
       "/var/max",
       "[[area]]\nname = \"A\"\ndownload = \"files/a\"\n"
       "filelist = \"etc/lists/a.bbs\"\n"
       "[[area]]\nname = \"B\"\ndownload = \"/srv/b/\"\n"
       "filelist = \"/srv/lists/B.BBS\"\n"
       "[[area]]\nname = \"C\"\ndownload = \"\"\nfilelist = \"\"\n"
       "[[area]]\nname = \"D\"\nfilelist = \"lists/d.bbs\"\n",
       {{"A", "", "/var/max/files/a", "/var/max/etc/lists/a.bbs"},
        {"B", "", "/srv/b/", "/srv/lists/B.BBS"},
        {"C", "", "", ""},
        {"D", "", "", "/var/max/lists/d.bbs"}}},
      {"no sys_path: paths stay relative to the current directory",
       "",
       "[[area]]\nname = \"A\"\ndownload = \"files/a\"\n"
       "[[area]]\nname = \"B\"\ndownload = \"files/b\\\\\"\n",
       {{"A", "", "files/a", "files/a/files.bbs"},
        {"B", "", "files/b\\", "files/b\\files.bbs"}}},
      {"the other keys of an area change nothing",
       "/var/max",
       "[[area]]\nname = \"Cd\"\nacs = \"Normal\"\nmenu = \"FILE\"\n"
       "upload = \"files/up\"\nbarricade = \"etc/bar\"\ntypes = [\"CD\", "
       "\"Hidden\"]\ndownload = \"/mnt/cd\"\n",
       {{"Cd", "", "/mnt/cd", "/mnt/cd/files.bbs"}}},
      {"text beyond ASCII, a multi-line description",
       "/var/max",
       "[[area]]\nname = \"Spiele\"\ndescription = \"\"\"\\\n"
       "  \xc3\xbc"
       "ber 100 Spiele f\xc3\xbcr DOS\"\"\"\n"
       "download = \"files/spiele/\xc3\xa4lter\"\n",
       {{"Spiele",
         "\xc3\xbc"
         "ber 100 Spiele f\xc3\xbcr DOS",
         "/var/max/files/spiele/\xc3\xa4lter",
         "/var/max/files/spiele/\xc3\xa4lter/files.bbs"}}},
      {"no areas", "/var/max", "# nothing yet\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The stale entry proves that parsing replaces the vector's contents rather than appending to
    // them.
    std::vector<FileArea> areas = {FileArea{"stale", "", "", "", ""}};
    ASSERT_TRUE(
        ParseNgFileAreas(c.text, "areas.toml", c.sys_path, &areas).ok());
    EXPECT_EQ(Summarize(areas), c.expected);
  }
}

TEST(ParseNgFileAreasTest, ValuesOfTheWrongTypeCountAsMissing) {
  struct Case {
    const char* label;
    std::string text;
    std::vector<Area> expected;
  };
  // A value of the wrong TOML type acts like a missing key. For name or division the area is
  // dropped, for download there is no list either, and filelist or description becomes empty. An
  // area key that is not an array of tables gives no areas, and non-table elements are skipped.
  const std::vector<Case> cases = {
      {"a name that is no text or empty: the area is left out",
       "[[area]]\nname = 5\ndownload = \"a\"\n"
       "[[area]]\nname = \"\"\ndownload = \"b\"\n"
       "[[area]]\ndownload = \"c\"\n",
       {}},
      {"a division that is no text: the area is left out",
       "[[division]]\nkey = \"1\"\n"
       "[[area]]\nname = \"A\"\ndivision = 1\ndownload = \"a\"\n",
       {}},
      {"a division key that is no text matches nothing",
       "[[division]]\nkey = 1\n"
       "[[area]]\nname = \"A\"\ndivision = \"1\"\ndownload = \"a\"\n",
       {}},
      {"a download that is no text: no download, no list",
       "[[area]]\nname = \"A\"\ndownload = 7\n"
       "[[area]]\nname = \"B\"\ndownload = [\"files/b\"]\n",
       {{"A", "", "", ""}, {"B", "", "", ""}}},
      {"a filelist or description that is no text: as if empty",
       "[[area]]\nname = \"A\"\ndownload = \"a\"\nfilelist = true\n"
       "description = { text = \"x\" }\n",
       {{"A", "", "/var/max/a", "/var/max/a/files.bbs"}}},
      {"area as a plain key rather than tables: no areas",
       "area = \"files\"\n",
       {}},
      {"elements of the area array that are no tables are passed over",
       "area = [ 1, { name = \"A\", download = \"a\" } ]\n",
       {{"A", "", "/var/max/a", "/var/max/a/files.bbs"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<FileArea> areas;
    ASSERT_TRUE(
        ParseNgFileAreas(c.text, "areas.toml", "/var/max", &areas).ok());
    EXPECT_EQ(Summarize(areas), c.expected);
  }
}

TEST(ParseNgSystemTest, ReadsTopLevelTextKeys) {
  struct Case {
    const char* text;
    NgSystem expected;
  };
  // Only top-level text values count, in either quote style; numbers, arrays and keys inside a
  // table such as [paths] leave the field empty.
  const std::vector<Case> cases = {
      {"sys_path = \"/var/max\"\nlog_file = \"log/max.log\"\n",
       {"/var/max", "log/max.log"}},
      {"log_file = '/var/log/max.log'\n", {"", "/var/log/max.log"}},
      {"sys_path = 1\nlog_file = [\"log\"]\n", {"", ""}},
      {"[paths]\nsys_path = \"/var/max\"\nlog_file = \"log/max.log\"\n",
       {"", ""}},
      {"", {"", ""}},
  };
  for (const Case& c : cases) {
    // Starting from stale values shows that every field is overwritten, with empty text for a
    // missing key.
    NgSystem system{"stale", "stale"};
    ASSERT_TRUE(ParseNgSystem(c.text, "maximus.toml", &system).ok()) << c.text;
    EXPECT_EQ(system.sys_path, c.expected.sys_path) << c.text;
    EXPECT_EQ(system.log_file, c.expected.log_file) << c.text;
  }
}

TEST(NgConfigParseErrorTest, NamesFileLineAndColumnAndEndsTheRunWith10) {
  struct Case {
    std::string text;
    const char* place;  // "line:column"
  };
  // Each text is malformed TOML, so both parsers must fail on it with the same place.
  const std::vector<Case> cases = {
      {"sys_path = \"/var/max\"\nlog_file =\n", "2:11"},
      {"# areas\n[[area]]\nname = \"open\n", "3:13"},
      {"[[area]]\nname = \"A\"\nname = \"B\"\n", "3:8"},
      {"area = 1\n[[area]]\n", "2:1"},
      // The reason quotes the line end it saw; the message stays one line.
      {"sys_path = t\nlog_file = 1\n", "1:13"},
      // The parser places a byte that is no UTF-8 on the one before it.
      {"sys_path = \"/var/\xff\"\n", "1:17"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    NgSystem system;
    const Status system_status =
        ParseNgSystem(c.text, "config/maximus.toml", &system);
    std::vector<FileArea> areas;
    const Status areas_status = ParseNgFileAreas(
        c.text, "config/areas/file/areas.toml", "/var/max", &areas);
    for (const auto& [status, path] :
         {std::pair(&system_status, "config/maximus.toml"),
          std::pair(&areas_status, "config/areas/file/areas.toml")}) {
      ASSERT_FALSE(status->ok());
      EXPECT_EQ(status->exit_status(), kNgConfigErrorExit);
      // The message must begin with the path as passed in, then the line and column, then a reason
      // longer than five characters.
      const std::string prefix = std::string(path) + ":" + c.place + ": ";
      const std::string& message = status->message();
      EXPECT_EQ(message.substr(0, prefix.size()), prefix) << message;
      EXPECT_GT(message.size(), prefix.size() + 5) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    }
  }
}

// BoardFixture supplies the environment and run context that the file-reading functions take.
class NgConfigEnvTest : public BoardFixture {};

TEST_F(NgConfigEnvTest, ReadsTheExampleBoard) {
  env().WriteHostFile(kNgSystemConfig, ReadTestData("ng/maximus.toml"));
  env().WriteHostFile(kNgFileAreas, ReadTestData("ng/areas.toml"));

  NgSystem system;
  ASSERT_TRUE(ReadNgSystem(ctx(), &system).ok());
  EXPECT_EQ(system.sys_path, "/var/max");
  // log_file stays relative in NgSystem; joining it is left to JoinNgPath.
  EXPECT_EQ(JoinNgPath(system.sys_path, system.log_file),
            "/var/max/log/max.log");

  // The expected area paths start with /var/max, the sys_path stored here before the reader is
  // opened.
  ctx().board.system_directory = system.sys_path;
  std::unique_ptr<AreaReader> reader;
  ASSERT_TRUE(OpenNgAreaReader(ctx(), &reader).ok());
  std::vector<FileArea> areas;
  FileArea area;
  while (reader->Next(&area)) areas.push_back(area);
  EXPECT_TRUE(reader->status().ok());
  const std::vector<Area> expected = {
      {"Uploads", "New uploads, not yet checked", "/var/max/files/uploads/",
       "/var/max/files/uploads/files.bbs"},
      {"games.Arcade", "Arcade games", "/var/max/files/games/arcade",
       "/var/max/files/games/arcade/files.bbs"},
      {"util.Archivers", "Packers and archivers", "/var/max/files/util/arc/",
       "/var/max/etc/lists/archivers.bbs"},
      {"util.Simtel", "Simtel CD-ROM, volume 1", "/mnt/cdrom/simtel",
       "/mnt/cdrom/simtel/files.bbs"},
  };
  EXPECT_EQ(Summarize(areas), expected);
  // Once the areas run out, Next keeps returning false.
  EXPECT_FALSE(reader->Next(&area));
}

TEST_F(NgConfigEnvTest, FailuresOfTheFilesComeBackAsTheirStatus) {
  // Missing: the open's DOS error, for "Unable to open ...".
  NgSystem system;
  Status s = ReadNgSystem(ctx(), &system);
  // With no config directory at all, opening fails with path-not-found.
  EXPECT_EQ(s.dos_error(), kDosPathNotFound);
  // Writing a sibling file puts config/areas/file in place, so the missing areas.toml now gives
  // file-not-found.
  env().WriteHostFile("config/areas/file/msg.toml", "");
  std::unique_ptr<AreaReader> reader;
  s = OpenNgAreaReader(ctx(), &reader);
  EXPECT_EQ(s.dos_error(), kDosFileNotFound);
  // On any failure the reader stays null.
  EXPECT_EQ(reader, nullptr);

  // A failed read.
  env().WriteHostFile(kNgFileAreas, "[[area]]\nname = \"A\"\n");
  env().FailOn(EnvOp::kRead, "areas.toml", 1, kDosDiskReadError);
  s = OpenNgAreaReader(ctx(), &reader);
  // The DOS error injected into the first read comes back unchanged.
  EXPECT_EQ(s.dos_error(), kDosDiskReadError);
  EXPECT_EQ(reader, nullptr);

  // A file that does not parse names itself as TALY opened it.
  env().WriteHostFile(kNgFileAreas, "[[area]]\nname = \"A\n");
  s = OpenNgAreaReader(ctx(), &reader);
  EXPECT_EQ(s.exit_status(), kNgConfigErrorExit);
  EXPECT_EQ(s.message().rfind("config/areas/file/areas.toml:2:", 0), 0u)
      << s.message();
  EXPECT_EQ(reader, nullptr);
}

}  // namespace
}  // namespace taly
