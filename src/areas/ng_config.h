// The TOML configuration of the NG board: its system settings (the base
// directory of relative paths, the board's log) and its file areas. Both
// files are read from the board's install directory, where TALY runs.
#ifndef TALY_AREAS_NG_CONFIG_H_
#define TALY_AREAS_NG_CONFIG_H_

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "areas/area_source.h"
#include "run/run_context.h"
#include "util/status.h"

namespace taly {

inline constexpr char kNgSystemConfig[] = "config/maximus.toml";
inline constexpr char kNgFileAreas[] = "config/areas/file/areas.toml";
// The exit status of a run whose NG configuration does not parse.
inline constexpr int kNgConfigErrorExit = 10;

// The settings of config/maximus.toml that TALY uses, as written (not
// joined); empty when the file does not set them as text.
struct NgSystem {
  std::string sys_path;  // the base of every relative path of the board
  std::string log_file;  // the board's log
};

// A path of the NG configuration as the board forms it: a value that starts
// with a separator ("/" or "\") or with a drive letter and a colon is kept;
// any other value follows sys_path and one "/", exactly as written (a
// separator at the end of either is kept, none is added). With an empty
// sys_path the value stays relative to the current directory; an empty
// value names nothing and gives "".
std::string JoinNgPath(const std::string& sys_path, const std::string& value);

// Reads `sys_path` and `log_file` from the top level of the text of
// config/maximus.toml. A key that is missing or holds no text gives "". A
// text that does not parse gives Status::EndRun(kNgConfigErrorExit,
// "<path>:<line>:<column>: <reason>"), `path` naming the file.
Status ParseNgSystem(std::string_view text, const std::string& path,
                     NgSystem* system);

// Reads the file areas from the text of config/areas/file/areas.toml: the
// [[area]] tables in file order, each with its paths joined onto sys_path.
// An area whose `division` is "" or missing is named by its `name`; an area
// in a division is named "<key>.<name>" after the [[division]] table whose
// `key` equals its `division`. Left out: an area with no name, and an area
// whose division matches no key or is no text. A value that holds no text
// where text belongs (a number for `download`, say) counts as missing. The
// list is `filelist` when set, else "files.bbs" in the download directory;
// an area with neither has no list. Parse failures as ParseNgSystem.
Status ParseNgFileAreas(std::string_view text, const std::string& path,
                        const std::string& sys_path,
                        std::vector<FileArea>* areas);

// Reads kNgSystemConfig through ctx.env. A file that cannot be opened or
// read gives that Status (its DOS error set); one that does not parse, the
// EndRun Status of ParseNgSystem.
Status ReadNgSystem(RunContext& ctx, NgSystem* system);

// Reads kNgFileAreas through ctx.env with ctx.board.system_directory as
// sys_path and sets *reader to a reader of its areas. Failures as
// ReadNgSystem; *reader is then left as it was.
Status OpenNgAreaReader(RunContext& ctx, std::unique_ptr<AreaReader>* reader);

}  // namespace taly

#endif  // TALY_AREAS_NG_CONFIG_H_
