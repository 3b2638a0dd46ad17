#include "areas/area_dat.h"

#include <array>
#include <utility>

#include "util/text_case.h"

namespace taly {
namespace {

constexpr size_t kRecordLengthOffset = 4;
constexpr size_t kAreaNameOffset = 8;
constexpr size_t kAreaNameWidth = 40;
constexpr size_t kDownloadPathOffset = 398;
constexpr size_t kListFilePathOffset = 638;
constexpr size_t kAreaInfoOffset = 718;
constexpr size_t kPathWidth = 80;

constexpr char kFilesBbsName[] = "FILES.BBS";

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

// The list of an area found by its download directory, as a directory and a
// name: ListFilePath alone when both paths are full paths, else FILES.BBS in
// the download directory. False when that path names no file.
bool SplitListOfArea(const AreaRecord& area, std::string* directory,
                     std::string* list_name) {
  if (IsFullPath(area.DownloadPath) && IsFullPath(area.ListFilePath)) {
    *directory = area.ListFilePath;
    list_name->clear();
  } else {
    *directory = area.DownloadPath;
    *list_name = kFilesBbsName;
  }
  return NamesAFile(*directory);
}

}  // namespace

AreaRecord ParseAreaRecord(std::string_view record) {
  AreaRecord area;
  if (record.size() >= kRecordLengthOffset + 2) {
    area.AreaRecordLength = static_cast<uint16_t>(
        static_cast<unsigned char>(record[kRecordLengthOffset]) |
        (static_cast<unsigned char>(record[kRecordLengthOffset + 1]) << 8));
  }
  area.AreaName = TextField(record, kAreaNameOffset, kAreaNameWidth);
  area.DownloadPath = TextField(record, kDownloadPathOffset, kPathWidth);
  area.ListFilePath = TextField(record, kListFilePathOffset, kPathWidth);
  area.AreaInfo = TextField(record, kAreaInfoOffset, kPathWidth);
  return area;
}

bool IsFullPath(std::string_view text) { return text.find(':') == 1; }

std::optional<std::string> AreaListPath(const AreaRecord& area) {
  std::string path;
  if (IsFullPath(area.ListFilePath)) {
    path = area.ListFilePath;
  } else if (IsFullPath(area.DownloadPath)) {
    // Download paths end with a backslash on the boards this reads, so the
    // list name follows directly.
    path = area.DownloadPath + kFilesBbsName;
  } else {
    return std::nullopt;
  }
  if (!NamesAFile(path)) return std::nullopt;
  return path;
}

Status AreaRecordReader::Open(RunContext& ctx) {
  file_.reset();
  buffer_.clear();
  at_end_ = false;
  status_ = Status::OK();
  Status s = ctx.env->NewSequentialFile(kAreaDatName, &file_);
  if (!s.ok()) {
    file_.reset();
    at_end_ = true;
  }
  return s;
}

bool AreaRecordReader::Next(AreaRecord* record) {
  if (at_end_ || file_ == nullptr) return false;
  // One record at a time: a read may deliver fewer bytes than asked for, so
  // keep reading until the record is whole or the file ends.
  buffer_.clear();
  std::string chunk;
  while (buffer_.size() < kAreaRecordSize) {
    Status s = file_->Read(kAreaRecordSize - buffer_.size(), &chunk);
    if (!s.ok()) {
      status_ = std::move(s);
      at_end_ = true;
      return false;
    }
    if (chunk.empty()) {
      // A trailing part of a record is not a record.
      at_end_ = true;
      return false;
    }
    buffer_ += chunk;
  }
  *record = ParseAreaRecord(buffer_);
  return true;
}

void AreaRecordReader::Close() {
  file_.reset();
  at_end_ = true;
}

Status AreaDatMissing() { return Status::EndRun(kAreaDatMissingExit, ""); }

bool IsAreaDatMissing(const Status& status) {
  return !status.ok() && status.exit_status() == kAreaDatMissingExit;
}

Status ReadAreaRecordLength(RunContext& ctx) {
  if (ctx.options.Debug) ctx.console.WriteLine("GRS 1");
  std::unique_ptr<SequentialFile> file;
  Status s = ctx.env->NewSequentialFile(kAreaDatName, &file);
  std::string head;
  if (s.ok()) s = file->Read(6, &head);
  file.reset();
  if (!s.ok()) return s;
  if (head.size() < 6) {
    return Status::Error(kDosDiskReadError,
                         std::string("cannot read ") + kAreaDatName +
                             ": the file is shorter than one record head");
  }
  ctx.area_record_length =
      static_cast<uint16_t>(static_cast<unsigned char>(head[4]) |
                            (static_cast<unsigned char>(head[5]) << 8));
  if (ctx.options.Debug) ctx.console.WriteLine("GRS 2");
  return Status::OK();
}

Status FindAreaOfDirectory(RunContext& ctx, std::string* directory,
                           std::string* list_name, bool* found) {
  *found = false;
  if (ctx.options.Debug) ctx.console.WriteLine("FFL 1");
  AreaRecordReader reader;
  if (!reader.Open(ctx).ok()) return AreaDatMissing();
  // The directory comes back trimmed whatever the outcome, also when
  // AREA.DAT holds no whole record, so that callers can show it as it is.
  *directory = TrimBlanks(*directory);
  const std::string wanted = UpperText(*directory);
  AreaRecord area;
  while (reader.Next(&area)) {
    if (UpperText(area.DownloadPath) != wanted) continue;
    // The first area of the directory decides, also when its list path
    // names no file.
    std::string list_directory;
    std::string name;
    if (SplitListOfArea(area, &list_directory, &name)) {
      *directory = std::move(list_directory);
      *list_name = std::move(name);
      *found = true;
    }
    break;
  }
  reader.Close();
  return reader.status();
}

Status AreaIndex::Load(RunContext& ctx) {
  lists_.clear();
  read_status_ = Status::OK();
  AreaRecordReader reader;
  if (!reader.Open(ctx).ok()) return AreaDatMissing();
  AreaRecord area;
  while (reader.Next(&area)) {
    // The first area with a download directory wins, as in the lookup.
    std::string key = UpperText(area.DownloadPath);
    if (lists_.count(key) != 0) continue;
    std::string directory;
    std::string list_name;
    // The first area of the directory decides, also when its list path
    // names no file: an empty list path stands for that.
    const bool names_a_file = SplitListOfArea(area, &directory, &list_name);
    lists_.emplace(std::move(key),
                   names_a_file ? directory + list_name : std::string());
  }
  reader.Close();
  read_status_ = reader.status();
  return Status::OK();
}

Status AreaIndex::Find(std::string* directory, std::string* list_path,
                       bool* found) const {
  *directory = TrimBlanks(*directory);
  auto it = lists_.find(UpperText(*directory));
  *found = it != lists_.end() && !it->second.empty();
  if (*found) {
    *list_path = it->second;
    return Status::OK();
  }
  return read_status_;
}

}  // namespace taly
