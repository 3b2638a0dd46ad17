// AREA.DAT, the board's file area definitions: fixed 1120-byte records read
// from the current directory, never written. Layout: doc/formats.md.
#ifndef TALY_AREAS_AREA_DAT_H_
#define TALY_AREAS_AREA_DAT_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/env.h"
#include "run/run_context.h"

namespace taly {

inline constexpr char kAreaDatName[] = "AREA.DAT";
inline constexpr size_t kAreaRecordSize = 1120;

// The fields of one record that TALY uses, each text trimmed of codes 0 to
// 32 at both ends.
struct AreaRecord {
  uint16_t AreaRecordLength = 0;  // offset 4, little endian
  std::string AreaName;           // offset 8, 40 bytes
  std::string DownloadPath;       // offset 398, 80 bytes
  std::string ListFilePath;       // offset 638, 80 bytes
  std::string AreaInfo;           // offset 718, 80 bytes
};

// Takes a record apart; `record` must hold kAreaRecordSize bytes.
AreaRecord ParseAreaRecord(std::string_view record);

// True when the first ":" of the text is its second character.
bool IsFullPath(std::string_view text);

// The area's file list: ListFilePath when it is a full path, else
// DownloadPath + "FILES.BBS" when that is a full path, else none.
std::optional<std::string> AreaListPath(const AreaRecord& area);

// Yields the whole records of AREA.DAT in file order; a trailing part of a
// record is never yielded.
class AreaRecordReader {
 public:
  // Opens AREA.DAT read-only. On failure the Status carries the DOS error
  // number (for DosErrorText).
  Status Open(RunContext& ctx);
  // True and the next record, or false at the end (or on a read failure,
  // reported by status()). Reads one record at a time.
  bool Next(AreaRecord* record);
  // Closes AREA.DAT; Next gives false from then on.
  void Close();
  const Status& status() const { return status_; }

 private:
  std::unique_ptr<SequentialFile> file_;
  std::string buffer_;
  bool at_end_ = false;
  Status status_;
};

// Reads the record length stored at offset 4 of AREA.DAT into
// ctx.area_record_length. A missing or too short AREA.DAT ends the run.
Status ReadAreaRecordLength(RunContext& ctx);

// The console line a lookup's caller shows when AREA.DAT cannot be opened.
inline constexpr char kCantFindAreaDat[] = "Cant find AREA.DAT ";
// The exit status of a run whose lookup found no AREA.DAT.
inline constexpr int kAreaDatMissingExit = 10;

// What a lookup returns when AREA.DAT cannot be opened: a Status that ends
// the run with exit status 10 and has nothing for standard error, since the
// caller shows kCantFindAreaDat on the console first.
Status AreaDatMissing();
bool IsAreaDatMissing(const Status& status);

// Looks up the first area whose download directory equals *directory (both
// trimmed, compared in upper case). On true, *directory + *list_name is the
// area's file list. *directory is trimmed either way. An AREA.DAT that cannot
// be opened gives AreaDatMissing(); a failed read of it ends the run as any
// failed file operation does; otherwise the Status is OK.
Status FindAreaOfDirectory(RunContext& ctx, std::string* directory,
                           std::string* list_name, bool* found);

// The areas of AREA.DAT read once, for a scan that looks up many
// directories: each lookup gives what FindAreaOfDirectory gives for an
// AREA.DAT as it was when loaded, without reading it again. Memory grows with
// the number of distinct download directories. The debug trace of the lookup
// ("FFL 1") is not written: a run with debug looks up one by one.
class AreaIndex {
 public:
  // Reads AREA.DAT whole. When it cannot be opened: AreaDatMissing(), as
  // the lookup gives. A failed read keeps the areas read before it (see Find).
  Status Load(RunContext& ctx);
  // *directory is trimmed; on *found, *list_path is the area's file list
  // (the directory followed by the list name FindAreaOfDirectory gives).
  // When AREA.DAT could not be read to its end and the directory is not among
  // the areas read before the failure, the Status of that read (which ends
  // the run), as the lookup would have stopped there.
  Status Find(std::string* directory, std::string* list_path,
              bool* found) const;

 private:
  // Upper-case download directory -> list of its first area.
  std::unordered_map<std::string, std::string> lists_;
  Status read_status_;
};

}  // namespace taly

#endif  // TALY_AREAS_AREA_DAT_H_
