// The file areas of the board, whichever source defines them. The area pass,
// the lookup of a download's area, the report and the area listing read
// areas only through an AreaReader.
#ifndef TALY_AREAS_AREA_SOURCE_H_
#define TALY_AREAS_AREA_SOURCE_H_

#include <memory>
#include <string>

#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// One file area. Division records and message-only records are no file
// areas and are never yielded.
struct FileArea {
  std::string AreaName;  // the dotted name for areas in divisions
  std::string AreaInfo;  // the description
  // The download directory, in the form the board logs downloads from it:
  // the stored text (AREA.DAT, FAREA.DAT) or sys_path joined with the
  // configured text (NG).
  std::string DownloadPath;
  // The list the area pass maintains and the report reads; empty when the
  // area has none (the pass skips it).
  std::string ListPath;
  // The list whose counter a download found in this area raises; empty
  // when it names no file (the download is then not counted).
  std::string LookupListPath;
};

// Yields the areas of one source in source order.
class AreaReader {
 public:
  virtual ~AreaReader() = default;
  // True and the next area; false at the end, or after a failure that
  // status() tells. Damage that leaves the areas before it usable (a
  // truncated AREA.DAT record, a damaged FAREA.DAT record) ends the areas
  // with an OK status.
  virtual bool Next(FileArea* area) = 0;
  virtual const Status& status() const = 0;
};

}  // namespace taly

#endif  // TALY_AREAS_AREA_SOURCE_H_
