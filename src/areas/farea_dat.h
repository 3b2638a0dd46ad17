// FAREA.DAT, the compiled file areas of the later boards, with FAREA.IDX
// beside it: read whole from the board's directory, never written.
//
// FAREA.DAT: a u32 id at 0, then records to the end of the file. A record is
// a header of cbArea bytes (64 as written), num_override override entries of
// 8 bytes (DOS, OS/2, Windows builds) or 12 bytes (Unix builds), and a heap
// of cbHeap bytes holding NUL-terminated strings at the offsets the header
// gives. FAREA.IDX holds 24-byte entries (name[16], u32 hash, u32 offset of
// the record); TALY uses it only to tell the override entry size.
#ifndef TALY_AREAS_FAREA_DAT_H_
#define TALY_AREAS_FAREA_DAT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areas/area_source.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

inline constexpr char kFareaDatName[] = "FAREA.DAT";
inline constexpr char kFareaIdxName[] = "FAREA.IDX";

// The file areas of FAREA.DAT in file order, division records left out.
// When the file is damaged (a wrong id, a record past the end of the file, a
// header shorter than 64 bytes, a heap offset outside its heap, a string
// without its NUL in the heap), `areas` holds the areas before the damaged
// record, damage_offset is that record's start in FAREA.DAT (0 for a wrong
// id) and damage_reason says what is wrong in a short phrase.
struct FareaAreas {
  std::vector<FileArea> areas;
  bool damaged = false;
  uint64_t damage_offset = 0;
  std::string damage_reason;
};

// Takes FAREA.DAT apart; `idx` is FAREA.IDX, or null when there is none.
// The override entry size is the one FAREA.IDX gives when its offsets agree
// with the records, else the one of 8 and 12 that chains the records
// exactly to the end of the file. Each area's texts are the stored ones; its
// list is the file list path when set, else the download path followed by
// "files.bbs" (none when both are empty). Safe on any bytes.
FareaAreas ParseFareaDat(std::string_view dat, const std::string* idx);

// Reads ctx.board.path (FAREA.DAT) and FAREA.IDX beside it whole and returns
// a reader over its areas. A FAREA.DAT that cannot be opened or read gives
// that Status. A FAREA.IDX that cannot be read is passed over: the records
// tell the override size by themselves. A damaged FAREA.DAT yields the areas
// before the damage with an OK status; the first time in a run it is said
// in one line on standard error, and the run is marked left undone.
Status OpenFareaReader(RunContext& ctx, std::unique_ptr<AreaReader>* reader);

}  // namespace taly

#endif  // TALY_AREAS_FAREA_DAT_H_
