// AREA.DAT, the board's area definitions: records of the length stored in
// the first record (1120 bytes on DOS and OS/2, 1248 from the Unix port),
// read from the current directory, never written. Layout: doc/formats.md.
#ifndef TALY_AREAS_AREA_DAT_H_
#define TALY_AREAS_AREA_DAT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "areas/area_source.h"
#include "platform/env.h"
#include "run/run_context.h"

namespace taly {

inline constexpr char kAreaDatName[] = "AREA.DAT";
// The record length of the DOS and OS/2 builds, and the one used when the
// stored length is outside kAreaRecordSize..kLargestAreaRecord.
inline constexpr size_t kAreaRecordSize = 1120;
inline constexpr size_t kLargestAreaRecord = 4096;

// The fields of one record that TALY uses, each text trimmed of codes 0 to
// 32 at both ends. The field offsets are the same whatever the record
// length.
struct AreaRecord {
  uint16_t AreaRecordLength = 0;  // offset 4, little endian
  std::string AreaName;           // offset 8, 40 bytes
  std::string DownloadPath;       // offset 398, 80 bytes
  std::string ListFilePath;       // offset 638, 80 bytes
  std::string AreaInfo;           // offset 718, 80 bytes
  uint16_t Privilege = 0;         // offset 798, little endian
};

// Takes a record apart; fields beyond the end of `record` are empty.
AreaRecord ParseAreaRecord(std::string_view record);

// The length AREA.DAT's records have when the first one stores
// `stored_length`: that length from kAreaRecordSize to kLargestAreaRecord,
// else kAreaRecordSize.
size_t AreaRecordStep(uint16_t stored_length);

// A division record (one with an empty name, or with privilege 0x000B and
// no download path) is no file area.
bool IsDivisionRecord(const AreaRecord& area);

// True for a full path: a drive ("C:\FILES\") or a host path from "/".
bool IsFullPath(std::string_view text);

// The area's file list for the area pass: ListFilePath when it is a full
// path, else DownloadPath + "FILES.BBS" when that is a full path, else none.
// A path with a NUL byte (from a damaged AREA.DAT) names no file that can
// be opened; it is returned all the same, for the pass to report.
std::optional<std::string> AreaListPath(const AreaRecord& area);

// The record as a file area: the pass's list (AreaListPath) and the lookup's
// (ListFilePath when both paths are full paths, else FILES.BBS in the
// download directory).
FileArea AreaOfRecord(const AreaRecord& area);

// Yields the file areas of AREA.DAT in file order, one record read at a
// time; a trailing part of a record is never yielded, division records are
// skipped.
class AreaDatReader : public AreaReader {
 public:
  // Opens ctx.board.path (AREA.DAT) read-only, stepping by the record length
  // the start-up probe read. On failure the Status carries the DOS error
  // number (for DosErrorText).
  Status Open(RunContext& ctx);
  bool Next(FileArea* area) override;
  // The next record as it stands, division records included.
  bool NextRecord(AreaRecord* record);
  const Status& status() const override { return status_; }

 private:
  std::unique_ptr<SequentialFile> file_;
  size_t step_ = kAreaRecordSize;
  std::string buffer_;
  // The piece of the last read. Kept from one record to the next, as
  // buffer_ is: a record read makes no room of its own, which the areas
  // kept from it would take over, sending the next record's room to fresh
  // memory each time.
  std::string chunk_;
  bool at_end_ = false;
  Status status_;
};

// Reads the record length stored at offset 4 of AREA.DAT into
// ctx.board.area_record_length. A missing or too short AREA.DAT ends the
// run.
Status ReadAreaRecordLength(RunContext& ctx);

}  // namespace taly

#endif  // TALY_AREAS_AREA_DAT_H_
