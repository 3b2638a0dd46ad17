// The file areas of the board, whichever source defines them. The area pass,
// the lookup of a download's area, the report and the area listing read
// areas only through an AreaReader.
#ifndef TALY_AREAS_AREA_SOURCE_H_
#define TALY_AREAS_AREA_SOURCE_H_

#include <memory>
#include <string>
#include <vector>

#include "run/exit_status.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

// One area of the board. Division records are never yielded; an area
// without a list (a message area of AREA.DAT) has an empty ListPath.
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

// Finds the source of the board's areas in the current directory, the first
// that exists of AREA.DAT, FAREA.DAT and the NG configuration, and fills
// ctx.board: AREA.DAT's record length; the NG board's system directory and
// log, whose configuration must parse (a file that does not ends the run
// with exit status 10, its path, line, column and the reason on standard
// error). When none exists, AREA.DAT is the source and the failure to open
// it ends the run.
Status ProbeAreaSource(RunContext& ctx);

// The name by which messages call the source: "AREA.DAT", "FAREA.DAT", or
// the path of the NG file areas.
std::string AreaSourceName(const BoardSource& board);
// The files the areas are read from (never to be taken for a list).
std::vector<std::string> AreaSourceFiles(const BoardSource& board);

// Opens the reader of the source in use. When the source cannot be opened,
// the Status carries the DOS error number (for DosErrorText); a source that
// cannot be read for another reason (a configuration that no longer parses)
// gives a Status that ends the run with its own message.
Status OpenAreaReader(RunContext& ctx, std::unique_ptr<AreaReader>* reader);

// The exit status of a run whose lookup found no area source.
inline constexpr int kAreaDatMissingExit = kAreaSourceExit;
// The console line a lookup's caller shows when the source cannot be
// opened: "Cant find AREA.DAT " (or the name of the source in use).
std::string CantFindAreaSourceLine(const BoardSource& board);
// What a lookup returns when the source cannot be opened: a Status that
// ends the run with exit status 10 and has nothing for standard error,
// since the caller shows CantFindAreaSourceLine on the console first.
Status AreaDatMissing();
bool IsAreaDatMissing(const Status& status);

}  // namespace taly

#endif  // TALY_AREAS_AREA_SOURCE_H_
