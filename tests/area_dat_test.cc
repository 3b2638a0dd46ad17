/*
 * Tests the AREA.DAT layer: decoding one record, deciding whether a path is full, choosing an
 * area's list file, and reading records one after another. RecordFilledWith places texts at the
 * record's field offsets, while MakeAreaDat builds whole files. ReadWatchEnv sits between the
 * reader and the test Env. It records the largest read asked for and can cut every read short, so
 * the reader has to build each record from pieces. The reader tests go through NamesRead, which
 * runs the record-length probe, then Open, then Next until it returns false, and checks the status
 * at the end.
 */
#include "areas/area_dat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/area_dat_writer.h"
#include "support/counted_board.h"
#include "support/test_env.h"

namespace taly {
namespace {

// A record with every byte set to `fill` and the given texts placed at the
// field offsets (the rest of each field keeps the fill).
std::string RecordFilledWith(char fill, const std::string& name,
                             const std::string& download,
                             const std::string& list, const std::string& info) {
  // The record starts as nothing but fill, and each replace overwrites exactly the text's length,
  // so the field's tail keeps the fill. The offsets 8, 398, 638 and 718 are where the four fields
  // start: a 40-byte name and three 80-byte paths or texts.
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
  // This path is exactly 80 bytes and starts with "C:", so it fills its field with no padding left
  // to trim.
  std::string full_width_path(80, 'P');
  full_width_path[0] = 'C';
  full_width_path[1] = ':';
  // The text is built by appending because a literal "AB\0CD" passed to std::string would stop at
  // the NUL.
  std::string with_inner_nul("AB");
  with_inner_nul += '\0';
  with_inner_nul += "CD";
  // The stored length 0x1234 can be read back only if its two bytes are taken low byte first. In
  // the filled records the length bytes are plain fill, which gives 0x2020 for blanks, 0x1f1f for
  // 0x1f and 0 for NUL.
  std::string record_length_case = MakeAreaDat({{"1", "", "", ""}}, 0x1234);
  // The "\x01" "3" split keeps '3' out of the hex escape, because a hex escape goes on through
  // every hex digit that follows. The cases expect blanks, tabs and control characters to be
  // trimmed from both ends, but not a NUL inside the text.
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
    // ParseAreaRecord is fed exactly one record, so a wrong-sized fixture fails here and is not
    // mistaken for a parsing fault.
    ASSERT_EQ(c.record.size(), kAreaRecordSize);
    AreaRecord got = ParseAreaRecord(c.record);
    EXPECT_EQ(got.AreaRecordLength, c.expected.AreaRecordLength);
    EXPECT_EQ(got.AreaName, c.expected.AreaName);
    EXPECT_EQ(got.DownloadPath, c.expected.DownloadPath);
    EXPECT_EQ(got.ListFilePath, c.expected.ListFilePath);
    EXPECT_EQ(got.AreaInfo, c.expected.AreaInfo);
  }
}

// Every byte outside the four field spans is 'x', so reading one byte too many or starting one
// byte early would bring an 'x' into a field.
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

// The cases expect a full path to be either exactly one character followed by ':' (any character,
// so "1:2" counts) or a text that begins with "/". A colon in any other place, a lone letter and
// the empty text are all not full.
TEST(IsFullPathTest, DriveOrHostRoot) {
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
      // A host path from "/" is a full path, doubled separators and all.
      {"/bbs/files/", true},
      {"//tmp/silt-run//FILES/UTIL/", true},
      {"files/util/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsFullPath(c.text), c.expected) << c.text;
  }
}

// The expected order: a full list path is used whatever the download path is. Failing that, a full
// download path gets "FILES.BBS" appended. Otherwise there is no list.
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
      {"//bbs//FILES/UTIL/", "", "//bbs//FILES/UTIL/FILES.BBS"},
      {"/bbs/files/", "/bbs/lists/util.lst", "/bbs/lists/util.lst"},
      {"files/util/", "", std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh AreaRecord for each case, so only the two paths under test are set.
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

  // Every open is counted, failed ones included, before the real file is opened. Only a successful
  // open is wrapped.
  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    ++opens_;
    std::unique_ptr<SequentialFile> base;
    Status s = target()->NewSequentialFile(path, &base);
    if (!s.ok()) return s;
    *file = std::make_unique<WatchedFile>(this, std::move(base));
    return s;
  }

  // The largest size asked of Read, taken before piece shortens it, so it shows what the reader
  // asked for rather than what it got.
  size_t largest_read = 0;
  size_t piece = 0;  // 0: reads as asked
  int opens_ = 0;

 private:
  class WatchedFile : public SequentialFile {
   public:
    WatchedFile(ReadWatchEnv* env, std::unique_ptr<SequentialFile> base)
        : env_(env), base_(std::move(base)) {}
    // The request is recorded first, then capped at piece, so a reader that asks for a whole
    // record may get back less than it asked for.
    Status Read(size_t n, std::string* result) override {
      env_->largest_read = std::max(env_->largest_read, n);
      if (env_->piece != 0) n = std::min(n, env_->piece);
      return base_->Read(n, result);
    }
    Status Size(int64_t* size) override { return base_->Size(size); }

   private:
    // Not owned. The ReadWatchEnv must outlive every file it hands out.
    ReadWatchEnv* env_;
    std::unique_ptr<SequentialFile> base_;
  };
};

class AreaDatReaderTest : public ::testing::Test {
 protected:
  AreaDatReaderTest() : env_(dir_.path()) {}

  // The names of the areas read, after the start-up probe of the record
  // length.
  std::vector<std::string> NamesRead(RunContext& ctx) {
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void. The probe runs first because it stores ctx.board.area_record_length, the step the
    // reader takes between records.
    EXPECT_TRUE(ReadAreaRecordLength(ctx).ok());
    AreaDatReader reader;
    EXPECT_TRUE(reader.Open(ctx).ok());
    std::vector<std::string> names;
    FileArea area;
    while (reader.Next(&area)) names.push_back(area.AreaName);
    EXPECT_TRUE(reader.status().ok());
    // After the end, Next must keep returning false rather than start over.
    EXPECT_FALSE(reader.Next(&area));
    return names;
  }

  // dir_ is declared before env_, so the directory exists before the env built on its path.
  TempDir dir_;
  TestEnv env_;
};

TEST_F(AreaDatReaderTest, YieldsWholeRecordsInFileOrder) {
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    env_.WriteHostFile("AREA.DAT", c.data);
    RunContext ctx(&env_);
    EXPECT_EQ(NamesRead(ctx), c.names);
  }
}

// The records are as long as the first one says, from 1120 to 4096 bytes;
// any other stored length steps by 1120.
TEST_F(AreaDatReaderTest, StepsByTheStoredRecordLength) {
  const std::vector<TestArea> areas = {{"1", "/bbs/a/", "", ""},
                                       {"2", "/bbs/b/", "", ""},
                                       {"3", "/bbs/c/", "", ""}};
  struct Case {
    uint16_t stored;
    size_t step;
  };
  for (const Case& c : std::vector<Case>{{1120, 1120},
                                         {1248, 1248},
                                         {4096, 4096},
                                         {1119, 1120},
                                         {4097, 1120},
                                         {0, 1120}}) {
    SCOPED_TRACE(c.stored);
    const std::string data = MakeAreaDat(areas, c.stored);
    // Stored lengths outside 1120 to 4096 give a 1120-byte step, so for example 1119 yields 3 ×
    // 1120 = 3360 bytes. This checks the fixture's layout before the reader is judged.
    ASSERT_EQ(data.size(), 3 * c.step);
    env_.WriteHostFile("AREA.DAT", data);
    RunContext ctx(&env_);
    EXPECT_EQ(NamesRead(ctx), (std::vector<std::string>{"1", "2", "3"}));
    // The raw stored value is kept even when it is out of range and the reader falls back to 1120,
    // as with 4097 or 0.
    EXPECT_EQ(ctx.board.area_record_length, c.stored);
  }
}

// Expected: a record is skipped when its name is empty, or when its privilege is 11 and its
// download path is empty. Privilege 11 with a download path ("2") and an empty path with another
// privilege ("MSG") are both kept.
TEST_F(AreaDatReaderTest, SkipsDivisionRecords) {
  env_.WriteHostFile(
      "AREA.DAT",
      MakeAreaDat({{"DIV", "", "MISC\\DIVDISP", "a division", 0x000B},
                   {"1", "C:\\A\\", "", "in the division"},
                   {"", "", "", "division end"},
                   {"", "C:\\NONAME\\", "", "no name"},
                   {"2", "C:\\B\\", "", "privilege 11 with files", 0x000B},
                   {"MSG", "", "", "a message area"}}));
  RunContext ctx(&env_);
  EXPECT_EQ(NamesRead(ctx), (std::vector<std::string>{"1", "2", "MSG"}));
}

// The AREA.DAT the Unix port's config compiler wrote: 1248-byte records,
// host paths with doubled separators, a message area after the file areas.
TEST_F(AreaDatReaderTest, ReadsTheUnixPortsAreaDat) {
  env_.WriteHostFile("AREA.DAT", ReadWholeFile(std::string(TALY_TEST_DATA_DIR) +
                                               "/unix-silt/AREA.DAT"));
  RunContext ctx(&env_);
  ASSERT_TRUE(ReadAreaRecordLength(ctx).ok());
  // The fixture's first record stores 1248, inside the accepted range, so the reader steps by
  // 1248.
  EXPECT_EQ(ctx.board.area_record_length, 1248);
  AreaDatReader reader;
  ASSERT_TRUE(reader.Open(ctx).ok());
  std::vector<std::string> got;
  FileArea area;
  while (reader.Next(&area)) {
    got.push_back(area.AreaName + "|" + area.DownloadPath + "|" +
                  area.ListPath + "|" + area.AreaInfo);
  }
  EXPECT_TRUE(reader.status().ok());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "1|//tmp/silt-run//FILES/NEW/|"
                     "//tmp/silt-run//FILES/NEW/FILES.BBS|New Uploads",
                     "2|//tmp/silt-run//FILES/UTIL/|"
                     "//tmp/silt-run//LISTS/UTIL.LST|Utilities",
                     "GAMES|//tmp/silt-run//FILES/GAMES/|"
                     "//tmp/silt-run//FILES/GAMES/FILES.BBS|"
                     "Games and Diversions",
                     "cdrom|//tmp/silt-run//cdrom/pub/|"
                     "//tmp/silt-run//cdrom/pub/FILES.BBS|"
                     "Lower-case name, CD-ROM area",
                     // MUFFIN, a message area, has privilege 11 and no
                     // download path: it reads as a division record.
                 }));
}

TEST_F(AreaDatReaderTest, ReadsOneRecordAtATimeAndCopesWithShortReads) {
  std::vector<TestArea> specs;
  for (int i = 1; i <= 20; ++i) {
    specs.push_back({std::to_string(i), "C:\\F\\", "", ""});
  }
  env_.WriteHostFile("AREA.DAT", MakeAreaDat(specs) + "tail");
  // Pieces of 0 (reads as asked), 7, and 1119, which is one byte under a record, so every record
  // takes at least two reads. The "tail" after the 20 records is too short to count as a record.
  for (size_t piece : {size_t{0}, size_t{7}, size_t{1119}}) {
    SCOPED_TRACE(piece);
    RunContext ctx(&env_);
    ReadWatchEnv watch(&env_);
    watch.piece = piece;
    // Set after ctx is built, so every open and read from here on goes through the watcher to
    // env_.
    ctx.env = &watch;
    std::vector<std::string> names = NamesRead(ctx);
    ASSERT_EQ(names.size(), 20u);
    EXPECT_EQ(names.front(), "1");
    EXPECT_EQ(names.back(), "20");
    // The reader never asks for more than one record at a time, even with 20 records and a tail in
    // the file.
    EXPECT_LE(watch.largest_read, kAreaRecordSize);
  }
}

TEST_F(AreaDatReaderTest, OpenFailureCarriesTheDosError) {
  RunContext ctx(&env_);
  AreaDatReader reader;
  // Nothing was written to this fixture's directory, so AREA.DAT is missing and the DOS error is
  // file not found.
  Status s = reader.Open(ctx);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(s.dos_error(), kDosFileNotFound);
  FileArea area;
  EXPECT_FALSE(reader.Next(&area));
}

TEST_F(AreaDatReaderTest, ReadFailureEndsTheWalkWithItsStatus) {
  env_.WriteHostFile("AREA.DAT", MakeAreaDat({{"1", "C:\\A\\", "", ""},
                                              {"2", "C:\\B\\", "", ""}}));
  // The second read fails. With reads as asked, that is the one for the second record, so the
  // first Next still succeeds.
  env_.FailOn(EnvOp::kRead, "AREA.DAT", 2, kDosDiskReadError);
  RunContext ctx(&env_);
  AreaDatReader reader;
  ASSERT_TRUE(reader.Open(ctx).ok());
  FileArea area;
  EXPECT_TRUE(reader.Next(&area));
  EXPECT_FALSE(reader.Next(&area));
  EXPECT_EQ(reader.status().dos_error(), kDosDiskReadError);
  EXPECT_FALSE(reader.Next(&area));
}

}  // namespace
}  // namespace taly
