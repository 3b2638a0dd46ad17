#include "areas/farea_dat.h"

#include <string>
#include <utility>

#include "platform/env.h"

namespace taly {
namespace {

constexpr uint32_t kFareaId = 0x1A01953A;
constexpr size_t kIdSize = 4;

// The header as every build writes it; a longer header (cbArea > 64) has
// extra bytes after these, which are skipped.
constexpr uint64_t kHeaderSize = 64;
constexpr size_t kHeaderSizeAt = 0;
constexpr size_t kOverrideCountAt = 2;
constexpr size_t kHeapSizeAt = 4;
constexpr size_t kNameAt = 10;
constexpr size_t kDownloadPathAt = 12;
constexpr size_t kFileListAt = 16;
constexpr size_t kDescriptionAt = 18;
constexpr size_t kAttribsAt = 32;

constexpr uint16_t kDivisionBegin = 0x4000;
constexpr uint16_t kDivisionEnd = 0x8000;

// Override entries are 8 bytes in the DOS, OS/2 and Windows builds and 12 in
// the Unix builds; nothing in FAREA.DAT itself says which.
constexpr uint64_t kOverrideSizes[] = {8, 12};

constexpr size_t kIndexEntrySize = 24;
constexpr size_t kIndexOffsetAt = 20;

constexpr char kFilesBbsName[] = "files.bbs";

constexpr char kWrongId[] = "a wrong id";
constexpr char kPastEnd[] = "a record past the end of the file";
constexpr char kShortHeader[] = "a record header shorter than 64 bytes";
constexpr char kOffsetOutsideHeap[] = "a heap offset outside its heap";
constexpr char kUnterminated[] = "a string without its end in its heap";

// Little-endian integers, byte by byte; the caller makes sure the bytes are
// there.
uint16_t U16At(std::string_view data, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(data[at]) |
                               static_cast<unsigned char>(data[at + 1]) << 8);
}

uint32_t U32At(std::string_view data, size_t at) {
  return static_cast<uint32_t>(U16At(data, at)) |
         static_cast<uint32_t>(U16At(data, at + 2)) << 16;
}

// The sizes a record header gives; `at` must leave 64 bytes in `dat`.
struct RecordHead {
  uint64_t header_size;
  uint64_t override_count;
  uint64_t heap_size;

  uint64_t Length(uint64_t override_size) const {
    return header_size + override_count * override_size + heap_size;
  }
};

RecordHead HeadAt(std::string_view dat, size_t at) {
  return RecordHead{U16At(dat, at + kHeaderSizeAt),
                    U16At(dat, at + kOverrideCountAt),
                    U16At(dat, at + kHeapSizeAt)};
}

// Where stepping through the records with one override size gets: to the
// end of the file (whole), or to the start of the first record that has no
// header of 64 bytes or more or that runs past the end.
struct Chain {
  bool whole = false;
  uint64_t reach = kIdSize;
};

Chain WalkChain(std::string_view dat, uint64_t override_size) {
  Chain chain;
  uint64_t at = kIdSize;
  while (at < dat.size()) {
    const uint64_t left = dat.size() - at;
    if (left < kHeaderSize) break;
    const RecordHead head = HeadAt(dat, at);
    if (head.header_size < kHeaderSize) break;
    const uint64_t length = head.Length(override_size);
    if (length > left) break;
    at += length;
  }
  chain.whole = at == dat.size();
  chain.reach = at;
  return chain;
}

// The override size that FAREA.IDX gives, or 0 when it gives none. The
// index settles it when its entries start at the first record, ascend, and
// each record's header, overrides and heap fill exactly the span to the next
// entry (or to the end of the file) with one size throughout. An index that
// does not fit FAREA.DAT so (left from another compile, cut short) settles
// nothing, nor does one whose records have no overrides.
uint64_t OverrideSizeFromIndex(std::string_view dat, std::string_view idx) {
  if (idx.empty() || idx.size() % kIndexEntrySize != 0) return 0;
  const size_t entries = idx.size() / kIndexEntrySize;
  uint64_t settled = 0;
  for (size_t i = 0; i < entries; ++i) {
    const uint64_t start = U32At(idx, i * kIndexEntrySize + kIndexOffsetAt);
    const uint64_t end =
        i + 1 < entries ? U32At(idx, (i + 1) * kIndexEntrySize + kIndexOffsetAt)
                        : dat.size();
    if (i == 0 && start != kIdSize) return 0;
    if (end <= start || end > dat.size() || end - start < kHeaderSize) {
      return 0;
    }
    const RecordHead head = HeadAt(dat, start);
    if (head.header_size < kHeaderSize) return 0;
    if (head.override_count == 0) {
      if (head.Length(0) != end - start) return 0;
      continue;
    }
    uint64_t size = 0;
    for (uint64_t candidate : kOverrideSizes) {
      if (head.Length(candidate) == end - start) size = candidate;
    }
    if (size == 0 || (settled != 0 && settled != size)) return 0;
    settled = size;
  }
  return settled;
}

// The NUL-terminated string at `offset` in the heap; offset 0 is "". Null
// when it reads, else the damage.
const char* HeapString(std::string_view heap, uint16_t offset,
                       std::string* text) {
  text->clear();
  if (offset == 0) return nullptr;
  if (offset >= heap.size()) return kOffsetOutsideHeap;
  const size_t end = heap.find('\0', offset);
  if (end == std::string_view::npos) return kUnterminated;
  text->assign(heap.substr(offset, end - offset));
  return nullptr;
}

// The list of an area: the file list path when set, else files.bbs in the
// download directory. The board's compiler ends every download path with a
// separator; one is added only to a path that lacks it, of the kind the path
// already uses.
std::string ListOfArea(const std::string& download_path,
                       const std::string& file_list) {
  if (!file_list.empty()) return file_list;
  if (download_path.empty()) return "";
  std::string list = download_path;
  const char last = list.back();
  if (last != '\\' && last != '/') {
    const bool backslashes = list.find('\\') != std::string::npos &&
                             list.find('/') == std::string::npos;
    list += backslashes ? '\\' : '/';
  }
  return list + kFilesBbsName;
}

// Reads the record at `at`: its length into *length and, for a file area,
// the area appended to *areas. Null when the record reads, else the damage.
const char* ReadRecord(std::string_view dat, uint64_t at,
                       uint64_t override_size, std::vector<FileArea>* areas,
                       uint64_t* length) {
  const uint64_t left = dat.size() - at;
  if (left < kHeaderSize) return kPastEnd;
  const RecordHead head = HeadAt(dat, at);
  if (head.header_size < kHeaderSize) return kShortHeader;
  *length = head.Length(override_size);
  if (*length > left) return kPastEnd;
  const uint16_t attribs = U16At(dat, at + kAttribsAt);
  if ((attribs & (kDivisionBegin | kDivisionEnd)) != 0) return nullptr;

  const std::string_view heap =
      dat.substr(at + head.header_size + head.override_count * override_size,
                 head.heap_size);
  FileArea area;
  std::string file_list;
  struct Field {
    size_t at;
    std::string* text;
  };
  const Field fields[] = {{kNameAt, &area.AreaName},
                          {kDownloadPathAt, &area.DownloadPath},
                          {kFileListAt, &file_list},
                          {kDescriptionAt, &area.AreaInfo}};
  for (const Field& field : fields) {
    const char* damage =
        HeapString(heap, U16At(dat, at + field.at), field.text);
    if (damage != nullptr) return damage;
  }
  area.ListPath = ListOfArea(area.DownloadPath, file_list);
  area.LookupListPath = area.ListPath;
  areas->push_back(std::move(area));
  return nullptr;
}

FareaAreas ReadRecords(std::string_view dat, uint64_t override_size) {
  FareaAreas result;
  uint64_t at = kIdSize;
  while (at < dat.size()) {
    uint64_t length = 0;
    const char* damage =
        ReadRecord(dat, at, override_size, &result.areas, &length);
    if (damage != nullptr) {
      result.damaged = true;
      result.damage_offset = at;
      result.damage_reason = damage;
      break;
    }
    at += length;
  }
  return result;
}

// The index beside FAREA.DAT: the same directory, the index's name.
std::string IndexPathBeside(const std::string& dat_path) {
  const size_t cut = dat_path.find_last_of("/\\:");
  const std::string directory =
      cut == std::string::npos ? "" : dat_path.substr(0, cut + 1);
  return directory + kFareaIdxName;
}

class FareaReader : public AreaReader {
 public:
  explicit FareaReader(std::vector<FileArea> areas)
      : areas_(std::move(areas)) {}

  bool Next(FileArea* area) override {
    if (next_ >= areas_.size()) return false;
    *area = areas_[next_++];
    return true;
  }
  const Status& status() const override { return status_; }

 private:
  std::vector<FileArea> areas_;
  size_t next_ = 0;
  Status status_;
};

}  // namespace

FareaAreas ParseFareaDat(std::string_view dat, const std::string* idx) {
  if (dat.size() < kIdSize || U32At(dat, 0) != kFareaId) {
    FareaAreas wrong;
    wrong.damaged = true;
    wrong.damage_offset = 0;
    wrong.damage_reason = kWrongId;
    return wrong;
  }
  if (idx != nullptr) {
    const uint64_t size = OverrideSizeFromIndex(dat, *idx);
    if (size != 0) return ReadRecords(dat, size);
  }
  const Chain short_chain = WalkChain(dat, kOverrideSizes[0]);
  const Chain long_chain = WalkChain(dat, kOverrideSizes[1]);
  if (short_chain.whole != long_chain.whole) {
    return ReadRecords(
        dat, short_chain.whole ? kOverrideSizes[0] : kOverrideSizes[1]);
  }
  if (!short_chain.whole) {
    // Damaged either way: the size that reads further is the file's.
    return ReadRecords(dat, long_chain.reach > short_chain.reach
                                ? kOverrideSizes[1]
                                : kOverrideSizes[0]);
  }
  // Both sizes step exactly to the end, as they do when no record has
  // overrides (the records are then the same). Otherwise, prefer the size
  // whose every record reads.
  FareaAreas areas = ReadRecords(dat, kOverrideSizes[0]);
  if (areas.damaged) {
    FareaAreas other = ReadRecords(dat, kOverrideSizes[1]);
    if (!other.damaged) return other;
  }
  return areas;
}

Status OpenFareaReader(RunContext& ctx, std::unique_ptr<AreaReader>* reader) {
  reader->reset();
  const std::string& dat_path = ctx.board.path;
  std::string dat;
  Status s = ReadFileToString(ctx.env, dat_path, &dat);
  if (!s.ok()) return s;
  // A missing index is usual, and one that cannot be read is passed over
  // alike: the records tell the override size without it.
  std::string idx;
  const bool have_idx =
      ReadFileToString(ctx.env, IndexPathBeside(dat_path), &idx).ok();

  FareaAreas parsed = ParseFareaDat(dat, have_idx ? &idx : nullptr);
  if (parsed.damaged) {
    if (!ctx.board.damage_reported) {
      ctx.env->WriteError("taly: " + dat_path + " is damaged at byte " +
                          std::to_string(parsed.damage_offset) + " (" +
                          parsed.damage_reason +
                          "); the areas before it are used");
      ctx.board.damage_reported = true;
    }
    // The sysop must mend the file: the areas after the damage were not
    // served.
    ctx.left_undone = true;
  }
  *reader = std::make_unique<FareaReader>(std::move(parsed.areas));
  return Status::OK();
}

}  // namespace taly
