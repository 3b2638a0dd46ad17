// Fuzzes the readers of the board's area files with damaged data: AREA.DAT
// records taken apart, list paths formed, the file read through short reads,
// and the area lookup; and FAREA.DAT (with or without FAREA.IDX) taken apart
// and read through short reads.
//
// Input: byte 0 chooses the form (bit 0: the records are composed from
// fields, see below; else the data is AREA.DAT as it is) and, in the
// composed form, the padding byte (bits 1-2); bytes 1 to 3 are the sizes of
// the reads the file delivers; byte 4 chooses the directory looked up (the
// download path of record byte % 8 in another case and with blanks around,
// or for 255 a directory that no record has). The rest is AREA.DAT, or in
// the composed form fields separated by line feeds, five per record:
// the record length (two bytes), the area name, the download path, the list
// file path and the area information, each written at its offset and cut
// to its width.
//
// The rest is also FAREA.DAT: bit 3 of byte 0 puts the FAREA.DAT id before
// it; bit 4 gives a FAREA.IDX, made of the last (byte 0 >> 5) 24-byte
// entries of the rest (taken off FAREA.DAT), or for 0 entries built from the
// record offsets that 12-byte overrides give.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "areas/area_dat.h"
#include "areas/area_lookup.h"
#include "areas/farea_dat.h"
#include "counting/log_lines.h"
#include "fuzz_check.h"
#include "platform/env.h"
#include "platform/host_path.h"
#include "run/run_context.h"
#include "util/board_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

constexpr size_t kHeaderSize = 5;

struct FieldPlace {
  size_t offset;
  size_t width;
};
constexpr std::array<FieldPlace, 5> kFieldPlaces = {
    FieldPlace{4, 2}, FieldPlace{8, 40}, FieldPlace{398, 80},
    FieldPlace{638, 80}, FieldPlace{718, 80}};

// AREA.DAT in memory, delivered in reads of the given sizes in turn.
class MemoryFile : public SequentialFile {
 public:
  MemoryFile(std::string data, std::vector<size_t> read_sizes)
      : data_(std::move(data)), read_sizes_(std::move(read_sizes)) {}

  Status Read(size_t n, std::string* result) override {
    const size_t piece = read_sizes_[next_++ % read_sizes_.size()];
    const size_t take = std::min({n, piece, data_.size() - offset_});
    result->assign(data_, offset_, take);
    offset_ += take;
    return Status::OK();
  }
  Status Size(int64_t* size) override {
    *size = static_cast<int64_t>(data_.size());
    return Status::OK();
  }

 private:
  std::string data_;
  std::vector<size_t> read_sizes_;
  size_t offset_ = 0;
  size_t next_ = 0;
};

// A host Env with no drive and a silent console whose AREA.DAT is in memory.
class MemoryAreaEnv : public EnvWrapper {
 public:
  MemoryAreaEnv(std::string area_dat, std::vector<size_t> read_sizes)
      : EnvWrapper(nullptr),
        host_(NewHostEnv(HostEnvSettings{})),
        area_dat_(std::move(area_dat)),
        read_sizes_(std::move(read_sizes)) {
    set_target(host_.get());
  }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    FUZZ_CHECK(path == kAreaDatName, path);
    *file = std::make_unique<MemoryFile>(area_dat_, read_sizes_);
    return Status::OK();
  }
  void WriteConsole(std::string_view) override {}
  void WriteError(std::string_view) override {}

 private:
  std::unique_ptr<Env> host_;
  std::string area_dat_;
  std::vector<size_t> read_sizes_;
};

// A host Env whose FAREA.DAT and FAREA.IDX (when given) are in memory, and
// whose standard error is kept.
class MemoryFareaEnv : public EnvWrapper {
 public:
  MemoryFareaEnv(std::string dat, const std::string* idx,
                 std::vector<size_t> read_sizes)
      : EnvWrapper(nullptr),
        host_(NewHostEnv(HostEnvSettings{})),
        dat_(std::move(dat)),
        has_idx_(idx != nullptr),
        idx_(idx != nullptr ? *idx : std::string()),
        read_sizes_(std::move(read_sizes)) {
    set_target(host_.get());
  }

  Status NewSequentialFile(const std::string& path,
                           std::unique_ptr<SequentialFile>* file) override {
    FUZZ_CHECK(path == kFareaDatName || path == kFareaIdxName, path);
    if (path == kFareaIdxName && !has_idx_) {
      return Status::Error(kDosFileNotFound, "no FAREA.IDX");
    }
    *file = std::make_unique<MemoryFile>(path == kFareaDatName ? dat_ : idx_,
                                         read_sizes_);
    return Status::OK();
  }
  void WriteConsole(std::string_view) override {}
  void WriteError(std::string_view line) override {
    errors_ += line;
    errors_ += '\n';
  }
  const std::string& errors() const { return errors_; }

 private:
  std::unique_ptr<Env> host_;
  std::string dat_;
  bool has_idx_;
  std::string idx_;
  std::vector<size_t> read_sizes_;
  std::string errors_;
};

void CheckTextField(std::string_view record, const FieldPlace& place,
                    const std::string& field) {
  const std::string_view raw = record.substr(place.offset, place.width);
  FUZZ_CHECK(field.size() <= place.width, field);
  FUZZ_CHECK(raw.find(field) != std::string_view::npos, field);
  if (!field.empty()) {
    FUZZ_CHECK(static_cast<unsigned char>(field.front()) > 32, field);
    FUZZ_CHECK(static_cast<unsigned char>(field.back()) > 32, field);
  }
  FUZZ_CHECK(field == TrimBlanks(raw), field);
}

void CheckRecord(std::string_view record, const AreaRecord& area) {
  FUZZ_CHECK(
      area.AreaRecordLength == (static_cast<unsigned char>(record[4]) |
                                (static_cast<unsigned char>(record[5]) << 8)),
      record);
  CheckTextField(record, kFieldPlaces[1], area.AreaName);
  CheckTextField(record, kFieldPlaces[2], area.DownloadPath);
  CheckTextField(record, kFieldPlaces[3], area.ListFilePath);
  CheckTextField(record, kFieldPlaces[4], area.AreaInfo);

  for (const std::string* text : {&area.DownloadPath, &area.ListFilePath}) {
    FUZZ_CHECK(IsFullPath(*text) == (text->find(':') == 1 ||
                                     (!text->empty() && (*text)[0] == '/')),
               *text);
  }
  const std::optional<std::string> list = AreaListPath(area);
  // A path holding a NUL byte is the area's list all the same: the pass
  // says it cannot open it and opens nothing through it.
  if (IsFullPath(area.ListFilePath)) {
    FUZZ_CHECK(list && *list == area.ListFilePath, area.ListFilePath);
  } else if (IsFullPath(area.DownloadPath)) {
    const std::string expected = area.DownloadPath + "FILES.BBS";
    FUZZ_CHECK(list && *list == expected, area.DownloadPath);
  } else {
    FUZZ_CHECK(!list, area.DownloadPath);
  }
  if (list) {
    FUZZ_CHECK(IsFullPath(*list), *list);
    const HostPathParts parts = SplitHostPath(*list);
    const char first = (*list)[0];
    const bool letter =
        (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z');
    // A rooted path without a drive letter is on drive C.
    const char drive = letter ? UpperChar(first) : first == '\\' ? 'C' : 0;
    FUZZ_CHECK(parts.drive == drive, *list);
  }

  // A file sent from the area's download directory is matched to the area
  // by its directory: SentFileDirectory gives the download path back when it
  // is written the usual way (drive, colon, backslash-separated names ending
  // in a backslash).
  const std::string& d = area.DownloadPath;
  bool usual = d.size() >= 3 && IsFullPath(d) && d[2] == '\\' &&
               d.back() == '\\' && d.find('\0') == std::string::npos &&
               d.find(':', 2) == std::string::npos &&
               d.find("\\\\") == std::string::npos;
  if (usual) {
    FUZZ_CHECK(SentFileDirectory(d + "FOO.ZIP") == d, d);
    FUZZ_CHECK(SentFileName(d + "FOO.ZIP") == "FOO.ZIP", d);
  }
}

std::string ComposeAreaDat(std::string_view text, char fill) {
  std::string area_dat;
  std::string record;
  size_t field = 0;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    if (field == 0) record.assign(kAreaRecordSize, fill);
    const FieldPlace& place = kFieldPlaces[field];
    const std::string_view part =
        text.substr(start, std::min(end - start, place.width));
    record.replace(place.offset, part.size(), part);
    if (++field == kFieldPlaces.size() || end == text.size()) {
      area_dat += record;
      field = 0;
    }
    start = end + 1;
  }
  return area_dat;
}

// FAREA.IDX entries pointing at the records that 12-byte overrides chain
// through, as far as they chain.
std::string IndexOfChain(std::string_view dat) {
  const auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(dat[at]) |
                               static_cast<unsigned char>(dat[at + 1]) << 8);
  };
  std::string idx;
  size_t at = 4;
  while (at + 64 <= dat.size() && u16(at) >= 64) {
    idx.append(20, 'N');
    for (int shift = 0; shift < 32; shift += 8) {
      idx.push_back(static_cast<char>((at >> shift) & 0xff));
    }
    at += u16(at) + u16(at + 2) * 12 + u16(at + 4);
  }
  return idx;
}

void CheckFarea(std::string_view dat, const std::string* idx,
                const std::vector<size_t>& read_sizes) {
  const FareaAreas parsed = ParseFareaDat(dat, idx);
  const bool has_id = dat.size() >= 4 && dat.substr(0, 4) == "\x3A\x95\x01\x1A";
  FUZZ_CHECK(has_id || (parsed.damaged && parsed.damage_offset == 0 &&
                        parsed.areas.empty()),
             dat);
  if (parsed.damaged) {
    FUZZ_CHECK(!parsed.damage_reason.empty(), dat);
    FUZZ_CHECK(!has_id || (parsed.damage_offset >= 4 &&
                           parsed.damage_offset < dat.size()),
               dat);
  } else {
    FUZZ_CHECK(parsed.damage_offset == 0 && parsed.damage_reason.empty(), dat);
  }
  // Every area takes at least a 64-byte header.
  FUZZ_CHECK(parsed.areas.size() * 64 + 4 <= std::max<size_t>(dat.size(), 4),
             dat);
  for (const FileArea& area : parsed.areas) {
    for (const std::string* text :
         {&area.AreaName, &area.AreaInfo, &area.DownloadPath, &area.ListPath}) {
      FUZZ_CHECK(text->find('\0') == std::string::npos, *text);
    }
    FUZZ_CHECK(area.LookupListPath == area.ListPath, area.ListPath);
    FUZZ_CHECK(area.DownloadPath.empty() || !area.ListPath.empty(),
               area.DownloadPath);
  }

  // The reader through short reads yields the same areas and says the
  // damage once.
  MemoryFareaEnv env(std::string(dat), idx, read_sizes);
  RunContext ctx(&env);
  ctx.board.kind = AreaSourceKind::kFareaDat;
  ctx.board.path = kFareaDatName;
  for (int pass = 0; pass < 2; ++pass) {
    std::unique_ptr<AreaReader> reader;
    FUZZ_CHECK(OpenFareaReader(ctx, &reader).ok(), dat);
    FileArea area;
    size_t count = 0;
    while (reader->Next(&area)) {
      FUZZ_CHECK(count < parsed.areas.size(), dat);
      const FileArea& want = parsed.areas[count];
      FUZZ_CHECK(area.AreaName == want.AreaName &&
                     area.AreaInfo == want.AreaInfo &&
                     area.DownloadPath == want.DownloadPath &&
                     area.ListPath == want.ListPath &&
                     area.LookupListPath == want.LookupListPath,
                 dat);
      ++count;
    }
    FUZZ_CHECK(reader->status().ok() && count == parsed.areas.size(), dat);
  }
  FUZZ_CHECK(ctx.left_undone == parsed.damaged, dat);
  FUZZ_CHECK(ctx.board.damage_reported == parsed.damaged, dat);
  const size_t lines = static_cast<size_t>(
      std::count(env.errors().begin(), env.errors().end(), '\n'));
  FUZZ_CHECK(lines == (parsed.damaged ? 1u : 0u), env.errors());
}

}  // namespace
}  // namespace taly

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace taly;
  if (size < kHeaderSize) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + kHeaderSize,
                              size - kHeaderSize);
  static constexpr char kFills[4] = {'\0', ' ', 'x', '\xFF'};
  const std::string area_dat =
      (data[0] & 1) != 0 ? ComposeAreaDat(rest, kFills[(data[0] >> 1) & 3])
                         : std::string(rest);
  // Reads of 1 to 1276 bytes.
  const std::vector<size_t> read_sizes = {size_t{data[1]} * 5 + 1,
                                          size_t{data[2]} * 5 + 1,
                                          size_t{data[3]} * 5 + 1};

  // The same bytes as FAREA.DAT.
  {
    std::string_view farea = rest;
    std::string idx;
    const bool with_idx = (data[0] & 0x10) != 0;
    const size_t entries = data[0] >> 5;
    if (with_idx && entries != 0) {
      const size_t idx_size = std::min(entries * 24, farea.size());
      idx = std::string(farea.substr(farea.size() - idx_size));
      farea.remove_suffix(idx_size);
    }
    const std::string dat =
        ((data[0] & 0x08) != 0 ? "\x3A\x95\x01\x1A" : "") + std::string(farea);
    if (with_idx && entries == 0) idx = IndexOfChain(dat);
    CheckFarea(dat, with_idx ? &idx : nullptr, read_sizes);
  }

  // Each whole record taken apart directly, stepping by the length the
  // first one stores.
  const size_t step =
      area_dat.size() >= 6
          ? AreaRecordStep(
                ParseAreaRecord(area_dat.substr(0, 6)).AreaRecordLength)
          : kAreaRecordSize;
  std::vector<AreaRecord> expected;
  for (size_t offset = 0; offset + step <= area_dat.size(); offset += step) {
    const std::string_view record =
        std::string_view(area_dat).substr(offset, step);
    expected.push_back(ParseAreaRecord(record));
    CheckRecord(record, expected.back());
  }

  // The reader yields the same records through short reads, and never a
  // trailing part of one; division records are no areas.
  MemoryAreaEnv env(area_dat, read_sizes);
  RunContext ctx(&env);
  if (!ReadAreaRecordLength(ctx).ok()) {
    FUZZ_CHECK(area_dat.size() < 6, rest);
    return 0;
  }
  AreaDatReader reader;
  FUZZ_CHECK(reader.Open(ctx).ok(), rest);
  FileArea area;
  std::vector<FileArea> areas;
  size_t count = 0;
  while (reader.Next(&area)) {
    while (count < expected.size() && IsDivisionRecord(expected[count])) {
      ++count;
    }
    FUZZ_CHECK(count < expected.size(), rest);
    const AreaRecord& want = expected[count];
    FUZZ_CHECK(area.AreaName == want.AreaName &&
                   area.DownloadPath == want.DownloadPath &&
                   area.ListPath == AreaListPath(want).value_or("") &&
                   area.AreaInfo == want.AreaInfo,
               rest);
    areas.push_back(area);
    ++count;
  }
  while (count < expected.size() && IsDivisionRecord(expected[count])) {
    ++count;
  }
  FUZZ_CHECK(reader.status().ok() && count == expected.size(), rest);
  FUZZ_CHECK(!reader.Next(&area), rest);

  // The lookup that reads the source and the index that read it once agree,
  // and a download found directly is in the first area of its directory.
  std::string wanted = "  C:\\NO\\SUCH\\AREA\\ ";
  if (data[4] != 255 && !areas.empty()) {
    wanted =
        " " + LowerText(areas[data[4] % 8 % areas.size()].DownloadPath) + "\t ";
  }
  const FileArea* first = nullptr;
  for (const FileArea& candidate : areas) {
    if (DirectoryKey(candidate.DownloadPath) ==
        DirectoryKey(TrimBlanks(wanted))) {
      first = &candidate;
      break;
    }
  }
  std::string directory = wanted;
  std::string name = "FOO.ZIP";
  std::string list_path;
  bool found = true;
  const Status status =
      FindAreaOfDirectory(ctx, &directory, &name, &list_path, &found);
  FUZZ_CHECK(status.ok(), wanted);
  FUZZ_CHECK(directory == TrimBlanks(wanted), wanted);
  if (first != nullptr) {
    FUZZ_CHECK(found == !first->LookupListPath.empty(), wanted);
    FUZZ_CHECK(
        !found || (list_path == first->LookupListPath && name == "FOO.ZIP"),
        wanted);
  }
  AreaIndex index;
  FUZZ_CHECK(index.Load(ctx).ok(), rest);
  std::string indexed_directory = wanted;
  std::string indexed_name = "FOO.ZIP";
  std::string indexed_list;
  bool indexed_found = !found;
  FUZZ_CHECK(index
                 .Find(&indexed_directory, &indexed_name, &indexed_list,
                       &indexed_found)
                 .ok(),
             wanted);
  FUZZ_CHECK(indexed_found == found && indexed_directory == directory &&
                 indexed_name == name && (!found || indexed_list == list_path),
             wanted);
  return 0;
}
