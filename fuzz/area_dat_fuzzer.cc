// Fuzzes the AREA.DAT record reader and the area rules with damaged data:
// records taken apart, list paths formed, the file read through short reads,
// and the area lookup.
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
  // A path holding a NUL byte names no list: the host would read the name
  // only up to the NUL.
  const auto names_a_file = [](const std::string& path) {
    return path.find('\0') == std::string::npos;
  };
  if (IsFullPath(area.ListFilePath)) {
    const bool usable = names_a_file(area.ListFilePath);
    FUZZ_CHECK(usable ? list && *list == area.ListFilePath : !list,
               area.ListFilePath);
  } else if (IsFullPath(area.DownloadPath)) {
    const std::string expected = area.DownloadPath + "FILES.BBS";
    FUZZ_CHECK(names_a_file(expected) ? list && *list == expected : !list,
               area.DownloadPath);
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
