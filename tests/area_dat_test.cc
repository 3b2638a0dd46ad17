#include "areas/area_dat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/test_env.h"

namespace taly {
namespace {

// A record with every byte set to `fill` and the given texts placed at the
// field offsets (the rest of each field keeps the fill).
std::string RecordFilledWith(char fill, const std::string& name,
                             const std::string& download,
                             const std::string& list, const std::string& info) {
  std::string record(kAreaRecordSize, fill);
  record.replace(8, name.size(), name);
  record.replace(398, download.size(), download);
  record.replace(638, list.size(), list);
  record.replace(718, info.size(), info);
  return record;
}

TEST(ParseAreaRecordTest, TakesFieldsAtTheirOffsetsAndTrimsPadding) {
  struct Case {
    const char* label;
    std::string record;
    AreaRecord expected;
  };
  std::string full_width_path(80, 'P');
  full_width_path[0] = 'C';
  full_width_path[1] = ':';
  std::string with_inner_nul("AB");
  with_inner_nul += '\0';
  with_inner_nul += "CD";
  std::string record_length_case = MakeAreaDat({{"1", "", "", ""}}, 0x1234);
  const std::vector<Case> cases = {
      {"nul padded",
       MakeAreaDat({{"12", "C:\\FILES\\GAMES\\", "D:\\L\\G.LST", "Games"}}),
       {1120, "12", "C:\\FILES\\GAMES\\", "D:\\L\\G.LST", "Games"}},
      {"blank padded and blanks in front",
       RecordFilledWith(' ', "  7", " c:\\files\\", "", "\tInfo text "),
       {0x2020, "7", "c:\\files\\", "", "Info text"}},
      {"control characters around the text are trimmed",
       RecordFilledWith('\x1f',
                        "\x01"
                        "3",
                        "C:\\X\\", "\x0d", "Info"),
       {0x1f1f, "3", "C:\\X\\", "", "Info"}},
      {"a NUL inside the text does not end it",
       RecordFilledWith('\0', with_inner_nul, "", "", ""),
       {0, with_inner_nul, "", "", ""}},
      {"a field filled to its full width",
       RecordFilledWith('\0', std::string(40, 'N'), full_width_path,
                        full_width_path, std::string(80, 'I')),
       {0, std::string(40, 'N'), full_width_path, full_width_path,
        std::string(80, 'I')}},
      {"letter case stays as stored",
       MakeAreaDat({{"Games", "c:\\Files\\Games\\", "", "MiXeD"}}),
       {1120, "Games", "c:\\Files\\Games\\", "", "MiXeD"}},
      {"record length low byte first",
       record_length_case,
       {0x1234, "1", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_EQ(c.record.size(), kAreaRecordSize);
    AreaRecord got = ParseAreaRecord(c.record);
    EXPECT_EQ(got.AreaRecordLength, c.expected.AreaRecordLength);
    EXPECT_EQ(got.AreaName, c.expected.AreaName);
    EXPECT_EQ(got.DownloadPath, c.expected.DownloadPath);
    EXPECT_EQ(got.ListFilePath, c.expected.ListFilePath);
    EXPECT_EQ(got.AreaInfo, c.expected.AreaInfo);
  }
}

TEST(ParseAreaRecordTest, FieldsDoNotRunIntoEachOther) {
  // The byte right after each field belongs to something else.
  std::string record(kAreaRecordSize, 'x');
  record.replace(8, 40, std::string(40, ' '));
  record.replace(398, 80, std::string(80, ' '));
  record.replace(638, 80, std::string(80, ' '));
  record.replace(718, 80, std::string(80, ' '));
  AreaRecord got = ParseAreaRecord(record);
  EXPECT_EQ(got.AreaName, "");
  EXPECT_EQ(got.DownloadPath, "");
  EXPECT_EQ(got.ListFilePath, "");
  EXPECT_EQ(got.AreaInfo, "");
}

TEST(IsFullPathTest, FirstColonMustBeTheSecondCharacter) {
  struct Case {
    const char* text;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"C:\\FILES\\GAMES\\", true},
      {"c:files.bbs", true},
      {"C:", true},
      {"D:\\LISTS\\GAMES.LST", true},
      {"\\LISTS\\GAMES.LST", false},
      {"FILES\\GAMES\\", false},
      {"", false},
      {"C", false},
      {":", false},
      {":C:\\", false},
      {"AB:C\\", false},
      {"GAMES:C:\\X", false},
      {"1:2", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFullPath(c.text), c.expected) << c.text;
  }
}

TEST(AreaListPathTest, ListFileThenFilesBbsThenNone) {
  struct Case {
    const char* download;
    const char* list;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"C:\\FILES\\GAMES\\", "D:\\LISTS\\GAMES.LST", "D:\\LISTS\\GAMES.LST"},
      {"C:\\FILES\\GAMES\\", "", "C:\\FILES\\GAMES\\FILES.BBS"},
      {"C:\\FILES\\GAMES\\", "\\LISTS\\GAMES.LST",
       "C:\\FILES\\GAMES\\FILES.BBS"},
      // No separator is added: the stored path is taken as it is.
      {"C:\\FILES\\GAMES", "", "C:\\FILES\\GAMESFILES.BBS"},
      {"", "D:\\LISTS\\GAMES.LST", "D:\\LISTS\\GAMES.LST"},
      {"\\FILES\\GAMES\\", "D:\\L.LST", "D:\\L.LST"},
      {"\\FILES\\GAMES\\", "", std::nullopt},
      {"", "", std::nullopt},
      {"FILES:X\\", "LIST:Y", std::nullopt},
  };
  for (const Case& c : cases) {
    AreaRecord area;
    area.DownloadPath = c.download;
    area.ListFilePath = c.list;
    EXPECT_EQ(AreaListPath(area), c.expected)
        << "download " << c.download << " list " << c.list;
  }
}

// Records what AREA.DAT's readers ask for, and can deliver reads in small
// pieces: the reader must put a record together from short reads.
class ReadWatchEnv : public EnvWrapper {
 public:
  explicit ReadWatchEnv(Env* target) : EnvWrapper(target) {}

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    ++opens_;
    std::unique_ptr<SequentialFile> base;
    Status s = target()->NewSequentialFile(path, &base);
    if (!s.ok()) return s;
    *file = std::make_unique<WatchedFile>(this, std::move(base));
    return s;
  }

  size_t largest_read = 0;
  size_t piece = 0;  // 0: reads as asked
  int opens_ = 0;

 private:
  class WatchedFile : public SequentialFile {
   public:
    WatchedFile(ReadWatchEnv* env, std::unique_ptr<SequentialFile> base)
        : env_(env), base_(std::move(base)) {}
    Status Read(size_t n, std::string* result) override {
      env_->largest_read = std::max(env_->largest_read, n);
      if (env_->piece != 0) n = std::min(n, env_->piece);
      return base_->Read(n, result);
    }
    Status Size(int64_t* size) override { return base_->Size(size); }

   private:
    ReadWatchEnv* env_;
    std::unique_ptr<SequentialFile> base_;
  };
};

class AreaRecordReaderTest : public ::testing::Test {
 protected:
  AreaRecordReaderTest() : env_(dir_.path()) {}

  std::vector<std::string> NamesRead(RunContext& ctx) {
    AreaRecordReader reader;
    EXPECT_TRUE(reader.Open(ctx).ok());
    std::vector<std::string> names;
    AreaRecord area;
    while (reader.Next(&area)) names.push_back(area.AreaName);
    EXPECT_TRUE(reader.status().ok());
    EXPECT_FALSE(reader.Next(&area));
    return names;
  }

  TempDir dir_;
  TestEnv env_;
};

TEST_F(AreaRecordReaderTest, YieldsWholeRecordsInFileOrder) {
  const std::string three = MakeAreaDat({{"1", "C:\\A\\", "", "one"},
                                         {"2", "C:\\B\\", "", "two"},
                                         {"3", "C:\\C\\", "", "three"}});
  struct Case {
    const char* label;
    std::string data;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"three records", three, {"1", "2", "3"}},
      {"a trailing part of a record is ignored",
       three + std::string(500, 'x'),
       {"1", "2", "3"}},
      {"one byte short of the third record",
       three.substr(0, 3 * 1120 - 1),
       {"1", "2"}},
      {"shorter than one record", three.substr(0, 1119), {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env_.WriteHostFile("AREA.DAT", c.data);
    RunContext ctx(&env_);
    EXPECT_EQ(NamesRead(ctx), c.names);
  }
}

TEST_F(AreaRecordReaderTest, ReadsOneRecordAtATimeAndCopesWithShortReads) {
  std::vector<TestArea> specs;
  for (int i = 1; i <= 20; ++i) {
    specs.push_back({std::to_string(i), "C:\\F\\", "", ""});
  }
  env_.WriteHostFile("AREA.DAT", MakeAreaDat(specs) + "tail");
  for (size_t piece : {size_t{0}, size_t{7}, size_t{1119}}) {
    SCOPED_TRACE(piece);
    RunContext ctx(&env_);
    ReadWatchEnv watch(&env_);
    watch.piece = piece;
    ctx.env = &watch;
    std::vector<std::string> names = NamesRead(ctx);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), "1");
    EXPECT_EQ(names.back(), "20");
    EXPECT_LE(watch.largest_read, kAreaRecordSize);
  }
}

TEST_F(AreaRecordReaderTest, OpenFailureCarriesTheDosError) {
  RunContext ctx(&env_);
  AreaRecordReader reader;
  Status s = reader.Open(ctx);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.dos_error(), kDosFileNotFound);
  AreaRecord area;
  EXPECT_FALSE(reader.Next(&area));
}

TEST_F(AreaRecordReaderTest, ReadFailureEndsTheWalkWithItsStatus) {
  env_.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\A\\", "", ""},
                                              {"2", "C:\\B\\", "", ""}}));
  env_.FailOn(EnvOp::kRead, "AREA.DAT", 2, kDosDiskReadError);
  RunContext ctx(&env_);
  AreaRecordReader reader;
  ASSERT_TRUE(reader.Open(ctx).ok());
  AreaRecord area;
  EXPECT_TRUE(reader.Next(&area));
  EXPECT_FALSE(reader.Next(&area));
  EXPECT_EQ(reader.status().dos_error(), kDosDiskReadError);
  EXPECT_FALSE(reader.Next(&area));
}

class FindAreaOfDirectoryTest : public ::testing::Test {
 protected:
  FindAreaOfDirectoryTest() : env_(dir_.path()) {}

  TempDir dir_;
  TestEnv env_;
};

TEST_F(FindAreaOfDirectoryTest, MatchesAndGivesTheListPath) {
  env_.WriteHostFile(
      "AREA.DAT",
      MakeAreaDat({
          {"1", "c:\\files\\games\\", "", "lower case"},
          {"2", "C:\\FILES\\UTIL\\", "D:\\LISTS\\UTIL.LST", "own list"},
          {"3", "C:\\FILES\\DOCS\\", "\\LISTS\\DOCS.LST", "list without drive"},
          {"4", "\\FILES\\NODRIVE\\", "D:\\LISTS\\ND.LST", "download no drive"},
          {"5", "C:\\FILES\\TWICE\\", "", "first of two"},
          {"6", "C:\\FILES\\TWICE\\", "D:\\LISTS\\TWICE.LST", "second"},
          {"7", "C:\\FILES\\SLASH\\", "", "with backslash"},
      }));
  struct Case {
    const char* directory;
    bool found;
    const char* directory_after;
    const char* list_name_after;  // "?" stands for the untouched value
  };
  const std::vector<Case> cases = {
      {"C:\\FILES\\GAMES\\", true, "c:\\files\\games\\", "FILES.BBS"},
      {"c:\\Files\\Games\\", true, "c:\\files\\games\\", "FILES.BBS"},
      {"  C:\\FILES\\GAMES\\ ", true, "c:\\files\\games\\", "FILES.BBS"},
      {"C:\\FILES\\UTIL\\", true, "D:\\LISTS\\UTIL.LST", ""},
      {"C:\\FILES\\DOCS\\", true, "C:\\FILES\\DOCS\\", "FILES.BBS"},
      // The list file counts only when the download path is full too.
      {"\\FILES\\NODRIVE\\", true, "\\FILES\\NODRIVE\\", "FILES.BBS"},
      {"C:\\FILES\\TWICE\\", true, "C:\\FILES\\TWICE\\", "FILES.BBS"},
      {"C:\\FILES\\SLASH", false, "C:\\FILES\\SLASH", "?"},
      {" C:\\FILES\\NONE\\  ", false, "C:\\FILES\\NONE\\", "?"},
      {"C:\\FILES\\", false, "C:\\FILES\\", "?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    RunContext ctx(&env_);
    std::string directory = c.directory;
    std::string list_name = "?";
    bool found = !c.found;
    ASSERT_TRUE(FindAreaOfDirectory(ctx, &directory, &list_name, &found).ok());
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(directory, c.directory_after);
    EXPECT_EQ(list_name, c.list_name_after);
    EXPECT_EQ(env_.console(), "");
  }
}

TEST_F(FindAreaOfDirectoryTest, EmptyAreaDatFindsNothingAndStillTrims) {
  env_.WriteHostFile("AREA.DAT", std::string(1000, '\0'));
  RunContext ctx(&env_);
  std::string directory = " C:\\FILES\\ ";
  std::string list_name = "unchanged";
  bool found = true;
  ASSERT_TRUE(FindAreaOfDirectory(ctx, &directory, &list_name, &found).ok());
  EXPECT_FALSE(found);
  EXPECT_EQ(directory, "C:\\FILES\\");
  EXPECT_EQ(list_name, "unchanged");
}

TEST_F(FindAreaOfDirectoryTest, MissingAreaDatEndsTheRunWithStatus10) {
  RunContext ctx(&env_);
  ctx.options.Debug = true;
  std::string directory = "C:\\FILES\\";
  std::string list_name;
  bool found = true;
  Status s = FindAreaOfDirectory(ctx, &directory, &list_name, &found);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.exit_status(), 10);
  EXPECT_EQ(s.message(), "");
  EXPECT_FALSE(found);
  EXPECT_TRUE(IsAreaDatMissing(s));
  EXPECT_EQ(env_.console(), "FFL 1\n");
}

TEST_F(FindAreaOfDirectoryTest, DebugTraceAndFreshReadEachCall) {
  env_.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\A\\", "", ""}}));
  RunContext ctx(&env_);
  ctx.options.Debug = true;
  ReadWatchEnv watch(&env_);
  ctx.env = &watch;
  for (int call = 1; call <= 2; ++call) {
    std::string directory = "C:\\A\\";
    std::string list_name;
    bool found = false;
    ASSERT_TRUE(FindAreaOfDirectory(ctx, &directory, &list_name, &found).ok());
    EXPECT_TRUE(found);
    EXPECT_EQ(watch.opens_, call);
  }
  EXPECT_EQ(env_.console(), "FFL 1\nFFL 1\n");
}

TEST_F(FindAreaOfDirectoryTest, FailedReadEndsTheRun) {
  env_.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\A\\", "", ""}}));
  env_.FailOn(EnvOp::kRead, "AREA.DAT", 1, kDosDiskReadError);
  RunContext ctx(&env_);
  std::string directory = "C:\\A\\";
  std::string list_name;
  bool found = true;
  Status s = FindAreaOfDirectory(ctx, &directory, &list_name, &found);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.dos_error(), kDosDiskReadError);
  EXPECT_FALSE(found);
}

// A NUL inside a list path: the host would read the path only up to the NUL,
// and the temporary and backup names made from it could name the list
// itself. Such a path names no list, for the area pass and for both lookups;
// the first area of the directory still decides.
TEST_F(FindAreaOfDirectoryTest, ListPathWithANulNamesNoList) {
  const std::string nul(1, '\0');
  const std::string bad_list = "C:\\G\\FILES.BBS" + nul + "\\X\\L.TXT";
  const std::string bad_download = "C:\\B\\" + nul + "\\";
  env_.WriteHostFile(
      "AREA.DAT",
      MakeAreaDat({{"1", "C:\\G\\", bad_list, "list file"},
                   {"2", bad_download, "", "download path"},
                   {"3", "C:\\G\\", "", "second area of the directory"},
                   {"4", "C:\\OK\\", "", "sound"}}));
  AreaRecord area;
  area.DownloadPath = "C:\\G\\";
  area.ListFilePath = bad_list;
  EXPECT_EQ(AreaListPath(area), std::nullopt);
  area.DownloadPath = bad_download;
  area.ListFilePath = "";
  EXPECT_EQ(AreaListPath(area), std::nullopt);

  RunContext ctx(&env_);
  AreaIndex index;
  ASSERT_TRUE(index.Load(ctx).ok());
  struct Case {
    std::string directory;
    bool found;
    std::string list;  // directory + list name when found
  };
  const std::vector<Case> cases = {
      {"C:\\G\\", false, ""},
      {bad_download, false, ""},
      {"C:\\OK\\", true, "C:\\OK\\FILES.BBS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.directory);
    std::string directory = c.directory;
    std::string list_name = "?";
    bool found = !c.found;
    ASSERT_TRUE(FindAreaOfDirectory(ctx, &directory, &list_name, &found).ok());
    EXPECT_EQ(found, c.found);
    if (found) {
      EXPECT_EQ(directory + list_name, c.list);
    } else {
      EXPECT_EQ(directory, c.directory);
      EXPECT_EQ(list_name, "?");
    }
    std::string indexed = c.directory;
    std::string list_path;
    ASSERT_TRUE(index.Find(&indexed, &list_path, &found).ok());
    EXPECT_EQ(found, c.found);
    if (found) {
      EXPECT_EQ(list_path, c.list);
    }
  }
}

}  // namespace
}  // namespace taly
