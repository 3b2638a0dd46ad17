// The area of a logged download: the first area whose download directory is
// the logged file's directory, compared as DOS compares (separators "\" and
// "/" alike, runs of them as one, letters without case). When none is, a
// download path without a trailing separator that the logged path begins
// with, followed directly by a name, gives the area: a board that glues
// path and name logs "/files/utilFOO.ZIP" for "/files/util" + "FOO.ZIP";
// the longest such path wins.
#ifndef TALY_AREAS_AREA_LOOKUP_H_
#define TALY_AREAS_AREA_LOOKUP_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "areas/area_source.h"
#include "run/run_context.h"

namespace taly {

// The keys under which the lookup compares directories (DirectoryKey). A
// relative path of FAREA.DAT or of the NG configuration is relative to the
// board's directory, so it is compared as that directory's host path joined
// with it: "files\util\/" and "/srv/bbs/files/util/" are one directory when
// TALY runs in /srv/bbs.
class AreaKeys {
 public:
  static AreaKeys ForBoard(RunContext& ctx);
  std::string Key(std::string_view path) const;
  // The same key, written over *key (whose storage is reused).
  void KeyInto(std::string_view path, std::string* key) const;

 private:
  std::string base_;  // the board's directory; empty: paths as they are
};

// Looks up the area of the download *file_name in *directory (as the log
// parts them, see SplitLoggedPath). *directory is trimmed either way. On
// *found, *list_path is the area's list and *file_name the name the area
// gives the file (the part after the glued download path, else unchanged).
// A source that cannot be opened gives AreaDatMissing(); a failed read of it
// ends the run as any failed file operation does; otherwise the Status is
// OK.
Status FindAreaOfDirectory(RunContext& ctx, std::string* directory,
                           std::string* file_name, std::string* list_path,
                           bool* found);

// The areas read once, for a scan that looks up many downloads: each lookup
// gives what FindAreaOfDirectory gives for the source as it was when
// loaded, without reading it again. Memory grows with the number of
// distinct download directories. The debug trace of the lookup ("FFL 1") is
// not written: a run with debug looks up one by one.
class AreaIndex {
 public:
  // Reads the source whole. When it cannot be opened: AreaDatMissing(), as
  // the lookup gives. A failed read keeps the areas read before it (see
  // Find).
  Status Load(RunContext& ctx);
  // As FindAreaOfDirectory. When the source could not be read to its end
  // and the download is not among the areas read before the failure, the
  // Status of that read (which ends the run), as the lookup would have
  // stopped there.
  Status Find(std::string* directory, std::string* file_name,
              std::string* list_path, bool* found) const;
  // The same, with *list_path pointing to the list's path where the index
  // keeps it (valid until the next Load): one area's downloads share it.
  // *by_directory (when given) tells that an area has the directory itself:
  // the outcome is then the same for any file of that directory text, and
  // the file's name stays as it was.
  Status Find(std::string* directory, std::string* file_name,
              const std::string** list_path, bool* found,
              bool* by_directory = nullptr) const;

 private:
  struct GluedArea {
    std::string key;        // DirectoryKey of the download path
    std::string list_path;  // empty: names no file
  };
  // Directory key -> list of its first area; empty: names no file.
  std::unordered_map<std::string, std::string> lists_;
  // Areas whose download path has no trailing separator, in source order.
  std::vector<GluedArea> glued_;
  AreaKeys keys_;
  Status read_status_;
  // Trimmed directory text -> the list in lists_ of its key; null when no
  // area has the directory itself (a glued path may still give one).
  mutable std::unordered_map<std::string, const std::string*> areas_of_text_;
  mutable std::string key_;  // scratch space of Find
};

}  // namespace taly

#endif  // TALY_AREAS_AREA_LOOKUP_H_
