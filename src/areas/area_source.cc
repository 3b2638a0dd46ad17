/*
 * Picks the source of the board's file areas and gives callers one way to read it. ProbeAreaSource
 * fills ctx.board: AREA.DAT when it exists, else FAREA.DAT, else the NG configuration, whose
 * system settings and areas are parsed at once; when none exists, AREA.DAT is read anyway and its
 * error returned. OpenAreaReader, AreaSourceName and AreaSourceFiles then switch on
 * ctx.board.kind, so they give the right source only after probing.
 */
#include "areas/area_source.h"

#include "areas/area_dat.h"
#include "areas/farea_dat.h"
#include "areas/ng_config.h"
#include "platform/file_query.h"
#include "util/text_case.h"

namespace taly {
namespace {

// Reads the NG configuration: the system directory and the log from
// maximus.toml, then the file areas once, so that a file that does not
// parse ends the run before anything is changed.
Status ProbeNgConfig(RunContext& ctx) {
  NgSystem system;
  Status s = ReadNgSystem(ctx, &system);
  if (!s.ok()) return s;
  ctx.board.kind = AreaSourceKind::kNgConfig;
  ctx.board.path = kNgFileAreas;
  ctx.board.system_directory = system.sys_path;
  if (!system.log_file.empty()) {
    // A log path without a leading "/" is taken relative to the system directory, as JoinNgPath
    // joins them.
    ctx.board.log_file = JoinNgPath(system.sys_path, system.log_file);
  }
  std::unique_ptr<AreaReader> reader;
  s = OpenNgAreaReader(ctx, &reader);
  // Only a failure to open, with a DOS error above 0, becomes kAreaDatMissingExit with a message
  // naming the file; a parse failure is returned unchanged.
  if (!s.ok() && s.dos_error() > 0) {
    return Status::EndRun(
        kAreaDatMissingExit,
        "cannot open " + ctx.board.path + ": " + DosErrorText(s.dos_error()));
  }
  return s;
}

}  // namespace

Status ProbeAreaSource(RunContext& ctx) {
  // The board is reset first, so nothing from an earlier probe survives, including
  // damage_reported.
  ctx.board = BoardSource();
  if (!FileExists(ctx.env, kAreaDatName)) {
    if (FileExists(ctx.env, kFareaDatName)) {
      ctx.board.kind = AreaSourceKind::kFareaDat;
      ctx.board.path = kFareaDatName;
      return Status::OK();
    }
    if (FileExists(ctx.env, kNgSystemConfig)) return ProbeNgConfig(ctx);
  }
  return ReadAreaRecordLength(ctx);
}

std::string AreaSourceName(const BoardSource& board) {
  switch (board.kind) {
    case AreaSourceKind::kAreaDat:
      return UpperText(kAreaDatName);
    case AreaSourceKind::kFareaDat:
      return UpperText(kFareaDatName);
    case AreaSourceKind::kNgConfig:
      return board.path;
  }
  return board.path;
}

std::vector<std::string> AreaSourceFiles(const BoardSource& board) {
  switch (board.kind) {
    case AreaSourceKind::kAreaDat:
      return {kAreaDatName};
    case AreaSourceKind::kFareaDat:
      return {kFareaDatName, kFareaIdxName};
    case AreaSourceKind::kNgConfig:
      return {kNgSystemConfig, kNgFileAreas};
  }
  return {};
}

Status OpenAreaReader(RunContext& ctx, std::unique_ptr<AreaReader>* reader) {
  reader->reset();
  switch (ctx.board.kind) {
    case AreaSourceKind::kAreaDat: {
      auto area_dat = std::make_unique<AreaDatReader>();
      Status s = area_dat->Open(ctx);
      if (!s.ok()) return s;
      *reader = std::move(area_dat);
      return Status::OK();
    }
    case AreaSourceKind::kFareaDat:
      return OpenFareaReader(ctx, reader);
    case AreaSourceKind::kNgConfig:
      return OpenNgAreaReader(ctx, reader);
  }
  return Status::OK();
}

std::string CantFindAreaSourceLine(const BoardSource& board) {
  return "Cant find " + AreaSourceName(board) + " ";
}

Status AreaDatMissing() { return Status::EndRun(kAreaDatMissingExit, ""); }

// A message is what tells a status from AreaDatMissing apart from ProbeNgConfig's EndRun, which
// has the same exit status but carries text.
bool IsAreaDatMissing(const Status& status) {
  return !status.ok() && status.exit_status() == kAreaDatMissingExit &&
         status.message().empty();
}

}  // namespace taly
