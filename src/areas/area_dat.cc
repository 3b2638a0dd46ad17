#include "areas/area_dat.h"

#include <utility>

#include "util/board_path.h"
#include "util/text_case.h"

namespace taly {
namespace {

constexpr size_t kRecordLengthOffset = 4;
constexpr size_t kAreaNameOffset = 8;
constexpr size_t kAreaNameWidth = 40;
constexpr size_t kDownloadPathOffset = 398;
constexpr size_t kListFilePathOffset = 638;
constexpr size_t kAreaInfoOffset = 718;
constexpr size_t kPrivilegeOffset = 798;
constexpr size_t kPathWidth = 80;

// The privilege word of a division-begin record.
constexpr uint16_t kDivisionPrivilege = 0x000B;

constexpr char kFilesBbsName[] = "FILES.BBS";

uint16_t WordAt(std::string_view record, size_t offset) {
  if (record.size() < offset + 2) return 0;
  return static_cast<uint16_t>(
      static_cast<unsigned char>(record[offset]) |
      (static_cast<unsigned char>(record[offset + 1]) << 8));
}

// All bytes of the field, NULs included, then trimmed: a field padded with
// NULs or blanks gives just its text.
std::string TextField(std::string_view record, size_t offset, size_t width) {
  if (offset >= record.size()) return "";
  return TrimBlanks(record.substr(offset, width));
}

// A path with a NUL byte in it names no file. The host (as DOS did) reads a
// path only up to its first NUL, while the names made from the whole text,
// the temporary file and the backup, end differently: "C:\L\A.BBS<NUL>\X.TXT"
// gives the temporary name "C:\L\A.BBS<NUL>\X.$$$", which the host reads as
// the list itself and would empty. Such a path comes only from a damaged
// AREA.DAT, and no file is touched through it.
bool NamesAFile(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

}  // namespace

AreaRecord ParseAreaRecord(std::string_view record) {
  AreaRecord area;
  area.AreaRecordLength = WordAt(record, kRecordLengthOffset);
  area.AreaName = TextField(record, kAreaNameOffset, kAreaNameWidth);
  area.DownloadPath = TextField(record, kDownloadPathOffset, kPathWidth);
  area.ListFilePath = TextField(record, kListFilePathOffset, kPathWidth);
  area.AreaInfo = TextField(record, kAreaInfoOffset, kPathWidth);
  area.Privilege = WordAt(record, kPrivilegeOffset);
  return area;
}

size_t AreaRecordStep(uint16_t stored_length) {
  if (stored_length < kAreaRecordSize || stored_length > kLargestAreaRecord) {
    return kAreaRecordSize;
  }
  return stored_length;
}

bool IsDivisionRecord(const AreaRecord& area) {
  return area.AreaName.empty() ||
         (area.Privilege == kDivisionPrivilege && area.DownloadPath.empty());
}

bool IsFullPath(std::string_view text) { return IsFullAreaPath(text); }

std::optional<std::string> AreaListPath(const AreaRecord& area) {
  std::string path;
  if (IsFullPath(area.ListFilePath)) {
    path = area.ListFilePath;
  } else if (IsFullPath(area.DownloadPath)) {
    // Download paths end with a separator on the boards that write
    // AREA.DAT, so the list name follows directly; the stored path is taken
    // as it is.
    path = area.DownloadPath + kFilesBbsName;
  } else {
    return std::nullopt;
  }
  // A path with a NUL byte stays the area's list: the pass says it cannot
  // open it, and opens nothing through it.
  return path;
}

FileArea AreaOfRecord(const AreaRecord& area) {
  FileArea file_area;
  file_area.AreaName = area.AreaName;
  file_area.AreaInfo = area.AreaInfo;
  file_area.DownloadPath = area.DownloadPath;
  file_area.ListPath = AreaListPath(area).value_or("");
  // A download found by its directory raises the counter in ListFilePath
  // alone when both paths are full paths, else in FILES.BBS of the download
  // directory.
  std::string lookup =
      IsFullPath(area.DownloadPath) && IsFullPath(area.ListFilePath)
          ? area.ListFilePath
          : area.DownloadPath + kFilesBbsName;
  if (NamesAFile(lookup)) file_area.LookupListPath = std::move(lookup);
  return file_area;
}

Status AreaDatReader::Open(RunContext& ctx) {
  file_.reset();
  buffer_.clear();
  at_end_ = false;
  status_ = Status::OK();
  step_ = AreaRecordStep(ctx.board.area_record_length);
  Status s = ctx.env->NewSequentialFile(ctx.board.path, &file_);
  if (!s.ok()) {
    file_.reset();
    at_end_ = true;
  }
  return s;
}

bool AreaDatReader::NextRecord(AreaRecord* record) {
  if (at_end_ || file_ == nullptr) return false;
  // One record at a time: a read may deliver fewer bytes than asked for, so
  // keep reading until the record is whole or the file ends.
  buffer_.clear();
  std::string& chunk = chunk_;
  while (buffer_.size() < step_) {
    Status s = file_->Read(step_ - buffer_.size(), &chunk);
    if (!s.ok()) {
      status_ = std::move(s);
      at_end_ = true;
      file_.reset();
      return false;
    }
    if (chunk.empty()) {
      // A trailing part of a record is not a record.
      at_end_ = true;
      file_.reset();
      return false;
    }
    buffer_ += chunk;
  }
  *record = ParseAreaRecord(buffer_);
  return true;
}

bool AreaDatReader::Next(FileArea* area) {
  AreaRecord record;
  while (NextRecord(&record)) {
    if (IsDivisionRecord(record)) continue;
    *area = AreaOfRecord(record);
    return true;
  }
  return false;
}

Status ReadAreaRecordLength(RunContext& ctx) {
  if (ctx.options.Debug) ctx.console.WriteLine("GRS 1");
  std::unique_ptr<SequentialFile> file;
  Status s = ctx.env->NewSequentialFile(ctx.board.path, &file);
  // A read may deliver fewer bytes than asked for.
  std::string head;
  std::string chunk;
  while (s.ok() && head.size() < 6) {
    s = file->Read(6 - head.size(), &chunk);
    if (chunk.empty()) break;
    head += chunk;
  }
  file.reset();
  if (!s.ok()) return s;
  if (head.size() < 6) {
    return Status::Error(kDosDiskReadError,
                         "cannot read " + ctx.board.path +
                             ": the file is shorter than one record head");
  }
  ctx.board.area_record_length = WordAt(head, kRecordLengthOffset);
  if (ctx.options.Debug) ctx.console.WriteLine("GRS 2");
  return Status::OK();
}

}  // namespace taly
