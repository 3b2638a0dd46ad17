// Which of the board's files define its file areas, found at the start of a
// run: AREA.DAT, FAREA.DAT or the TOML configuration of the NG board. The
// readers of src/areas read the areas from it; everything above them asks
// only for areas.
#ifndef TALY_RUN_BOARD_SOURCE_H_
#define TALY_RUN_BOARD_SOURCE_H_

#include <cstdint>
#include <string>

namespace taly {

enum class AreaSourceKind {
  kAreaDat,   // AREA.DAT: fixed-size records
  kFareaDat,  // FAREA.DAT (and FAREA.IDX): compiled file areas
  kNgConfig,  // config/maximus.toml and config/areas/file/areas.toml
};

struct BoardSource {
  AreaSourceKind kind = AreaSourceKind::kAreaDat;
  // The file the areas are read from, as TALY names it to Env (relative to
  // the board's directory, where TALY runs).
  std::string path = "AREA.DAT";
  // AREA.DAT: the record length stored at offset 4 of the first record.
  uint16_t area_record_length = 0;
  // The board's system directory, onto which relative paths of FAREA.DAT
  // and of the NG configuration join: empty for the current directory; the
  // NG board's sys_path.
  std::string system_directory;
  // NG: the board's log named by the configuration (joined onto
  // system_directory); empty when it names none.
  std::string log_file;
  // A damaged source is reported once a run, however often it is read.
  bool damage_reported = false;
};

}  // namespace taly

#endif  // TALY_RUN_BOARD_SOURCE_H_
