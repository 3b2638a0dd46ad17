/*
 * Tests the reader of the board's file area database. ParseFareaDat turns the bytes of FAREA.DAT,
 * with the bytes of FAREA.IDX when given, into FileArea records, and OpenFareaReader serves the
 * same areas through an AreaReader built from the run context. Inputs are built with the writer
 * helpers MakeFareaRecord, MakeFareaDat and MakeFareaIdx, then patched byte by byte so that damage
 * sits at known offsets. Parse results are judged on the area names kept, the damaged flag, the
 * byte offset of the damage and the reason text. The fixture tests also check the console,
 * damage_reported and left_undone.
 */
#include "areas/farea_dat.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/board_fixture.h"
#include "support/farea_dat_writer.h"

namespace taly {
namespace {

// Collects the area names in file order, so a whole parse can be compared against a single vector.
std::vector<std::string> Names(const std::vector<FileArea>& areas) {
  std::vector<std::string> names;
  for (const FileArea& area : areas) names.push_back(area.AreaName);
  return names;
}

// Writes a 16-bit value low byte first at byte offset at. The caller must leave two bytes in
// range, because std::string's operator[] does no bounds check.
void PutU16(std::string* data, size_t at, uint16_t value) {
  (*data)[at] = static_cast<char>(value & 0xff);
  (*data)[at + 1] = static_cast<char>(value >> 8);
}

// The record of area UTIL as the DOS compiler wrote it.
std::string WorkedExampleRecord() {
  // The 64-byte header is these 36 bytes plus the 28 zero bytes appended below. Heap offsets count
  // from the heap's first byte. So name 1 points at "UTIL" just past the leading NUL, acs 6 at
  // "Demoted" and desc 0x0E (14) at "General Utilities". Down 0x20 (32) points at the first path
  // and up 0x32 (50) at the second. List 0 points at the empty string. cbHeap 0x47 (71) is the 32
  // plus 39 heap bytes.
  std::string record = {
      0x40, 0x00, 0x00, 0x00, 0x47, 0x00, 0x00, 0x00,  // cbArea novr cbHeap div
      0x06, 0x00, 0x01, 0x00, 0x20, 0x00, 0x32, 0x00,  // acs name down up
      0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00,  // list desc menus
      0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x00, 0x00,  // barricades cbPrior
      0x00, 0x01, 0x00, 0x00};                         // attribs date style
  record.append(28, '\0');
  record += std::string("\0UTIL\0Demoted\0General Utilities\0", 32);
  record +=
      std::string("C:\\MAX\\FILE\\UTIL\\\0C:\\MAX\\FILE\\UNCHECK\\\0", 39);
  return record;
}

TEST(ParseFareaDatTest, ReadsTheBoardsOwnRecordByteForByte) {
  const std::string record = WorkedExampleRecord();
  // 64 header bytes plus 71 heap bytes make 135, and novr is 0, so no override bytes follow the
  // heap.
  ASSERT_EQ(record.size(), 135u);
  // The 4-byte id comes first and a second record follows. NEXT is only found if UTIL's length is
  // taken as exactly 135, so the second record checks the chaining.
  const std::string dat = std::string("\x3A\x95\x01\x1A") + record +
                          MakeFareaRecord({"NEXT", "C:\\MAX\\FILE\\NEXT\\"});
  const FareaAreas parsed = ParseFareaDat(dat, nullptr);
  EXPECT_FALSE(parsed.damaged) << parsed.damage_reason;
  ASSERT_EQ(parsed.areas.size(), 2u);
  const FileArea& util = parsed.areas[0];
  EXPECT_EQ(util.AreaName, "UTIL");
  EXPECT_EQ(util.AreaInfo, "General Utilities");
  EXPECT_EQ(util.DownloadPath, "C:\\MAX\\FILE\\UTIL\\");
  // The list offset points at the empty string, so ListPath is built as the download path plus
  // files.bbs, and LookupListPath matches it.
  EXPECT_EQ(util.ListPath, "C:\\MAX\\FILE\\UTIL\\files.bbs");
  EXPECT_EQ(util.LookupListPath, "C:\\MAX\\FILE\\UTIL\\files.bbs");
  // The next record starts 135 bytes on.
  EXPECT_EQ(parsed.areas[1].AreaName, "NEXT");

  // The test writer lays a record out the same way (it leaves cbPrior 0).
  std::string written = MakeFareaRecord(
      {"UTIL", "C:\\MAX\\FILE\\UTIL\\", "", "General Utilities", 0x0100});
  // cbPrior is the word at byte 28 (0x64, that is 100, in the record above). The writer leaves it
  // 0, so it is patched before the byte-for-byte comparison.
  PutU16(&written, 28, 100);
  EXPECT_EQ(written, record);
}

// The three areas carry 2, 0 and 3 overrides in their sixth field. They are parsed with both
// override sizes, with and without the index. Every combination must give the same areas, so the
// parser has to find the size either way.
TEST(ParseFareaDatTest, OverrideSizeFromTheIndexOrFromTheChain) {
  const std::vector<TestFarea> areas = {
      {"GAMES", "C:\\FILES\\GAMES\\", "", "Games", 0, 2},
      {"UTIL", "C:\\FILES\\UTIL\\", "C:\\LISTS\\UTIL.BBS", "Tools", 0, 0},
      {"DOCS", "/bbs/files/docs/", "", "Documents", 0, 3},
  };
  for (int override_size : {8, 12}) {
    for (bool with_index : {false, true}) {
      SCOPED_TRACE(testing::Message() << override_size << "-byte overrides"
                                      << (with_index ? ", index" : ""));
      const std::string idx = MakeFareaIdx(areas, override_size);
      const FareaAreas parsed = ParseFareaDat(
          MakeFareaDat(areas, override_size), with_index ? &idx : nullptr);
      EXPECT_FALSE(parsed.damaged) << parsed.damage_reason;
      EXPECT_EQ(Names(parsed.areas),
                (std::vector<std::string>{"GAMES", "UTIL", "DOCS"}));
      ASSERT_EQ(parsed.areas.size(), 3u);
      EXPECT_EQ(parsed.areas[0].ListPath, "C:\\FILES\\GAMES\\files.bbs");
      // UTIL stores its own list path, which is used as is instead of a derived one.
      EXPECT_EQ(parsed.areas[1].ListPath, "C:\\LISTS\\UTIL.BBS");
      EXPECT_EQ(parsed.areas[2].AreaInfo, "Documents");
      EXPECT_EQ(parsed.areas[2].ListPath, "/bbs/files/docs/files.bbs");
    }
  }
}

// Two records that chain to the end of the file with 8-byte and with
// 12-byte overrides alike: read with 8, the first record ends 4 bytes early,
// where its heap holds the start of a 64-byte header whose heap size is the
// second record's first word, and that record is padded to end just there.
std::vector<TestFarea> AreasThatChainBothWays() {
  std::vector<TestFarea> areas = {
      {"A", "C:\\A\\", "", "", 0, 1, 0, std::string("\x40\0\0\0", 4)},
      {"B", "C:\\B\\"},
  };
  // In the 12-byte layout B is padded to 124 bytes. Read with 8-byte overrides, A ends 4 bytes
  // early. The phantom header found there, 64 bytes plus a heap the size of B's first word (its
  // header size, 64), spans 4 + 124 = 128 bytes. It therefore ends exactly at the file's end, like
  // the true chain.
  areas[1].heap_tail.assign(124 - MakeFareaRecord(areas[1], 12).size(), '\0');
  return areas;
}

// Both override sizes chain cleanly to the end of this file, so only the index can show that the
// records use 12 bytes. The expected A and B are the 12-byte reading.
TEST(ParseFareaDatTest, TheIndexSettlesWhatTheChainCannot) {
  const std::vector<TestFarea> areas = AreasThatChainBothWays();
  const std::string dat = MakeFareaDat(areas, 12);
  const std::string idx = MakeFareaIdx(areas, 12);
  const FareaAreas parsed = ParseFareaDat(dat, &idx);
  EXPECT_FALSE(parsed.damaged) << parsed.damage_reason;
  EXPECT_EQ(Names(parsed.areas), (std::vector<std::string>{"A", "B"}));
}

TEST(ParseFareaDatTest, AnIndexThatDoesNotFitLeavesItToTheChain) {
  const std::vector<TestFarea> areas = {
      {"GAMES", "C:\\FILES\\GAMES\\", "", "Games", 0, 2},
      {"UTIL", "C:\\FILES\\UTIL\\", "", "Tools", 0, 1},
      {"DOCS", "C:\\FILES\\DOCS\\", "", "Documents"},
  };
  const std::string dat = MakeFareaDat(areas, 12);
  const std::string good = MakeFareaIdx(areas, 12);
  // Taking each entry of this index as 24 bytes, this swaps the first two entries and keeps the
  // rest as they were.
  std::string reordered =
      good.substr(24, 24) + good.substr(0, 24) + good.substr(48);
  struct Case {
    const char* label;
    std::string idx;
  };
  // Each index fails to fit in its own way. The parse must ignore it, fall back to chaining, and
  // still find all three areas without damage.
  const std::vector<Case> cases = {
      {"the index of another layout", MakeFareaIdx(areas, 8)},
      {"an index of other areas", MakeFareaIdx({areas[0]}, 12)},
      {"an index cut inside an entry", good.substr(0, good.size() - 1)},
      {"entries out of file order", reordered},
      {"an empty index", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const FareaAreas parsed = ParseFareaDat(dat, &c.idx);
    EXPECT_FALSE(parsed.damaged) << parsed.damage_reason;
    EXPECT_EQ(Names(parsed.areas),
              (std::vector<std::string>{"GAMES", "UTIL", "DOCS"}));
  }
}

// Records whose attribute word is 0x4000 or 0x8000 are left out, while TOP with 0x0108 is kept.
// Dotted names pass through unchanged.
TEST(ParseFareaDatTest, SkipsDivisionRecords) {
  const FareaAreas parsed =
      ParseFareaDat(MakeFareaDat({
                        {"misc", "", "misc\\progdiv", "Miscellany", 0x4000},
                        {"misc.TOOLS", "files\\tools\\/", "", "Tools"},
                        {"misc.deep", "", "", "Inner", 0x4000},
                        {"misc.deep.OLD", "files\\old\\/", "", "Old"},
                        {"", "", "", "", 0x8000},
                        {"misc", "", "", "", 0x8000},
                        {"TOP", "files\\top\\/", "", "Top level", 0x0108},
                    }),
                    nullptr);
  EXPECT_FALSE(parsed.damaged);
  EXPECT_EQ(Names(parsed.areas),
            (std::vector<std::string>{"misc.TOOLS", "misc.deep.OLD", "TOP"}));
}

TEST(ParseFareaDatTest, KeepsPathsAsStored) {
  struct Case {
    std::string download;
    std::string list;
    std::string expected_list;
  };
  // With no stored list path, files.bbs is appended to the download path exactly as written. A
  // missing final separator is supplied from the last separator in the path, so C:\MIXED/NOSEP
  // gets a slash. A stored list path is used unchanged, and an empty download path with no list
  // gives an empty ListPath.
  const std::vector<Case> cases = {
      {"C:\\FILES\\GAMES\\/", "", "C:\\FILES\\GAMES\\/files.bbs"},
      {"files\\util\\/", "", "files\\util\\/files.bbs"},
      {"files/docs/", "", "files/docs/files.bbs"},
      {"//bbs//FILES/GAMES/", "", "//bbs//FILES/GAMES/files.bbs"},
      {"C:\\FILES\\GAMES\\", "", "C:\\FILES\\GAMES\\files.bbs"},
      {"C:\\FILES\\NOSEP", "", "C:\\FILES\\NOSEP\\files.bbs"},
      {"/var/max/files/testa", "", "/var/max/files/testa/files.bbs"},
      {"C:\\MIXED/NOSEP", "", "C:\\MIXED/NOSEP/files.bbs"},
      {"files/x/", "lists\\x.bbs", "lists\\x.bbs"},
      {"", "C:\\LISTS\\ONLY.BBS", "C:\\LISTS\\ONLY.BBS"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.download + " | " + c.list);
    const FareaAreas parsed = ParseFareaDat(
        MakeFareaDat({{"X", c.download, c.list, "Info"}}), nullptr);
    ASSERT_EQ(parsed.areas.size(), 1u);
    EXPECT_EQ(parsed.areas[0].DownloadPath, c.download);
    EXPECT_EQ(parsed.areas[0].ListPath, c.expected_list);
    EXPECT_EQ(parsed.areas[0].LookupListPath, c.expected_list);
  }
}

// Each case checks three things: that the areas before the damage are kept, that damage_offset is
// the start of the damaged record, and that the reason names the rule that record broke.
TEST(ParseFareaDatTest, DamageKeepsTheAreasBeforeIt) {
  const std::vector<TestFarea> areas = {
      {"ONE", "C:\\ONE\\", "", "First"},
      {"TWO", "C:\\TWO\\", "C:\\L\\TWO.BBS", "Second"},
      {"THREE", "C:\\THREE\\", "", "Third"},
  };
  const std::string dat = MakeFareaDat(areas);
  // two is the byte offset of TWO's record, which is the 4-byte id plus ONE's whole record. three
  // is where THREE's record starts.
  const size_t two = 4 + MakeFareaRecord(areas[0]).size();
  const size_t three = two + MakeFareaRecord(areas[1]).size();
  // The writer adds no overrides here, so TWO's heap size is its record length minus the 64-byte
  // header. An offset equal to that size points one byte past the heap.
  const uint16_t two_heap_size =
      static_cast<uint16_t>(MakeFareaRecord(areas[1]).size() - 64);
  const auto patched = [&](size_t at, uint16_t value) {
    std::string copy = dat;
    PutU16(&copy, at, value);
    return copy;
  };
  // The last byte of TWO's record is the NUL after its list path. Replacing it with X leaves that
  // string running to the heap's end with no terminator.
  std::string unterminated = dat.substr(0, three);
  unterminated.back() = 'X';  // the NUL of TWO's list path, its last string
  unterminated += dat.substr(three);

  std::vector<TestFarea> with_overrides = areas;
  with_overrides[0].overrides = 2;
  with_overrides[1].overrides = 1;
  // In the 12-byte layout ONE and TWO carry overrides, so three12 is THREE's start in that file
  // rather than three.
  const std::string dat12 = MakeFareaDat(with_overrides, 12);
  const size_t three12 = 4 + MakeFareaRecord(with_overrides[0], 12).size() +
                         MakeFareaRecord(with_overrides[1], 12).size();

  std::vector<TestFarea> long_header = areas;
  // TWO gets a header 6 bytes longer than 64, and that must be accepted without damage.
  long_header[1].extra_header_bytes = 6;

  const std::vector<std::string> none;
  const std::vector<std::string> one = {"ONE"};
  const std::vector<std::string> two_areas = {"ONE", "TWO"};
  const std::vector<std::string> all = {"ONE", "TWO", "THREE"};
  const std::string idx = MakeFareaIdx(areas);
  struct Case {
    const char* label;
    std::string dat;
    const std::string* idx;
    std::vector<std::string> names;
    bool damaged;
    uint64_t offset;
    std::string reason;
  };
  // The patches follow the header layout of the worked record: two+0 is the header size, +4 the
  // heap size, +10 the name, +12 the download path and +18 the description. Fewer than 4 bytes
  // count as a wrong id. The id alone is undamaged and yields no areas.
  const std::vector<Case> cases = {
      {"wrong id", "\x3A\x95\x01\x1B" + dat.substr(4), nullptr, none, true, 0,
       "a wrong id"},
      {"id cut short", dat.substr(0, 3), nullptr, none, true, 0, "a wrong id"},
      {"empty file", "", nullptr, none, true, 0, "a wrong id"},
      {"only the id", dat.substr(0, 4), nullptr, none, false, 0, ""},
      {"last record cut", dat.substr(0, dat.size() - 1), nullptr, two_areas,
       true, three, "a record past the end of the file"},
      {"header cut", dat.substr(0, two + 30), nullptr, one, true, two,
       "a record past the end of the file"},
      {"heap size past the end", patched(two + 4, 0xFFFF), nullptr, one, true,
       two, "a record past the end of the file"},
      {"download path offset at the heap's end",
       patched(two + 12, two_heap_size), nullptr, one, true, two,
       "a heap offset outside its heap"},
      {"name offset far outside", patched(two + 10, 0xFFFF), nullptr, one, true,
       two, "a heap offset outside its heap"},
      {"heap offset outside, with the index", patched(two + 18, two_heap_size),
       &idx, one, true, two, "a heap offset outside its heap"},
      {"string without its NUL", unterminated, nullptr, one, true, two,
       "a string without its end in its heap"},
      {"header size 63", patched(two, 63), nullptr, one, true, two,
       "a record header shorter than 64 bytes"},
      {"header size 0", patched(two, 0), nullptr, one, true, two,
       "a record header shorter than 64 bytes"},
      {"12-byte overrides, last record cut", dat12.substr(0, dat12.size() - 5),
       nullptr, two_areas, true, three12, "a record past the end of the file"},
      {"header longer than 64 bytes", MakeFareaDat(long_header), nullptr, all,
       false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const FareaAreas parsed = ParseFareaDat(c.dat, c.idx);
    EXPECT_EQ(Names(parsed.areas), c.names);
    EXPECT_EQ(parsed.damaged, c.damaged);
    EXPECT_EQ(parsed.damage_offset, c.offset);
    EXPECT_EQ(parsed.damage_reason, c.reason);
  }
}

// Points the board at FAREA.DAT through the run context, so OpenFareaReader reads it from the test
// environment.
class FareaReaderTest : public BoardFixture {
 protected:
  FareaReaderTest() {
    ctx().board.kind = AreaSourceKind::kFareaDat;
    ctx().board.path = kFareaDatName;
  }

  // Opens the reader and takes every area from it.
  Status ReadAll(std::vector<FileArea>* areas) {
    // An open failure is returned as is. Otherwise reader->status() after the loop tells a failed
    // read apart from the plain end of the areas.
    areas->clear();
    std::unique_ptr<AreaReader> reader;
    Status s = OpenFareaReader(ctx(), &reader);
    if (!s.ok()) return s;
    FileArea area;
    while (reader->Next(&area)) areas->push_back(area);
    return reader->status();
  }
};

// The files are written in lower case, yet the reader finds both. The index then picks the 12-byte
// layout, which the chain alone could not settle.
TEST_F(FareaReaderTest, ReadsTheIndexBesideTheLowerCaseFiles) {
  const std::vector<TestFarea> areas = AreasThatChainBothWays();
  env().WriteHostFile("farea.dat", MakeFareaDat(areas, 12));
  env().WriteHostFile("farea.idx", MakeFareaIdx(areas, 12));
  std::vector<FileArea> read;
  ASSERT_TRUE(ReadAll(&read).ok());
  EXPECT_EQ(Names(read), (std::vector<std::string>{"A", "B"}));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[1].ListPath, "C:\\B\\files.bbs");
  EXPECT_EQ(env().errors(), "");
  EXPECT_FALSE(ctx().left_undone);
}

// A failure to open or read the index is not an error. The areas come from chaining, the result
// stays ok and nothing is printed.
TEST_F(FareaReaderTest, AnUnreadableIndexIsPassedOver) {
  const std::vector<TestFarea> areas = {
      {"GAMES", "C:\\FILES\\GAMES\\", "", "Games", 0, 2},
      {"UTIL", "C:\\FILES\\UTIL\\", "", "Tools"},
  };
  env().WriteHostFile("FAREA.DAT", MakeFareaDat(areas, 12));
  env().WriteHostFile("FAREA.IDX", MakeFareaIdx(areas, 12));
  for (EnvOp op : {EnvOp::kOpenRead, EnvOp::kRead}) {
    env().FailOn(op, kFareaIdxName);
    std::vector<FileArea> read;
    ASSERT_TRUE(ReadAll(&read).ok());
    EXPECT_EQ(Names(read), (std::vector<std::string>{"GAMES", "UTIL"}));
    EXPECT_EQ(env().injected_failures().size(), op == EnvOp::kRead ? 2u : 1u);
  }
  EXPECT_EQ(env().errors(), "");
}

// With no FAREA.DAT the open fails with file-not-found, and an injected read failure comes back as
// its DOS error. Neither case prints anything or marks the run undone.
TEST_F(FareaReaderTest, FailuresOfFareaDatAreReturned) {
  std::vector<FileArea> read;
  Status missing = ReadAll(&read);
  EXPECT_EQ(missing.dos_error(), kDosFileNotFound);

  env().WriteHostFile("FAREA.DAT", MakeFareaDat({{"X", "C:\\X\\"}}));
  env().FailOn(EnvOp::kRead, kFareaDatName, 1, kDosDiskReadError);
  Status failed_read = ReadAll(&read);
  EXPECT_EQ(failed_read.dos_error(), kDosDiskReadError);
  EXPECT_EQ(env().errors(), "");
  EXPECT_FALSE(ctx().left_undone);
}

TEST_F(FareaReaderTest, DamageIsReportedOnceAndLeavesTheRunUndone) {
  const std::vector<TestFarea> areas = {{"ONE", "C:\\ONE\\"},
                                        {"TWO", "C:\\TWO\\"}};
  std::string dat = MakeFareaDat(areas);
  const size_t two = 4 + MakeFareaRecord(areas[0]).size();
  // Setting TWO's download offset to 0x7FFF puts it far outside its heap, so TWO is damaged at
  // offset two.
  PutU16(&dat, two + 12, 0x7FFF);
  env().WriteHostFile("FAREA.DAT", dat);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<FileArea> read;
    ASSERT_TRUE(ReadAll(&read).ok());
    EXPECT_EQ(Names(read), (std::vector<std::string>{"ONE"}));
  }
  // Both passes return ONE, but the message is printed only once. Afterwards damage_reported
  // records the report and left_undone marks the run.
  EXPECT_EQ(env().errors(), "taly: FAREA.DAT is damaged at byte " +
                                std::to_string(two) +
                                " (a heap offset outside its heap); the areas "
                                "before it are used\n");
  EXPECT_TRUE(ctx().board.damage_reported);
  EXPECT_TRUE(ctx().left_undone);
}

}  // namespace
}  // namespace taly
