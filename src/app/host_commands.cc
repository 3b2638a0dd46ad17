/*
 * Handles the host commands that main tries before the board's own switches. RunHostCommand looks
 * only at the first parameter: --help, -h and --version refuse any further parameter, --areas
 * hands the rest to ShowAreas, and anything else gives no status so that the board's run goes
 * ahead. ShowAreas probes the area source, reads its areas one by one, and for each one reports
 * the list path, the host file it resolves to and the counts that CountList finds. Every refused
 * parameter goes through BadHostCommand, which does nothing but report it and give
 * kBadCommandLineExit.
 */
#include "app/host_commands.h"

#include "app/command_line.h"
#include "areas/area_dat.h"
#include "areas/area_source.h"
#include "areas/farea_dat.h"
#include "filelist/line_reader.h"
#include "filelist/list_line.h"
#include "platform/file_query.h"
#include "run/activity_log.h"
#include "run/exit_status.h"
#include "run/run_context.h"
#include "run/version.h"
#include "util/text_case.h"

namespace taly {
namespace {

// Printed by ShowHelp after the usage pages and one blank line.
constexpr char kHostRules[] =
    "On this host:\n"
    "  Drives: a path such as C:\\FILES\\ is looked up under the directory in\n"
    "  the environment variable TALY_DRIVE_C (one variable per drive letter,\n"
    "  e.g. TALY_DRIVE_C=/srv/bbs/c). \"\\\" becomes \"/\"; a path that "
    "starts\n"
    "  with \"/\" is a host path; any other path is relative to the current\n"
    "  directory, which must hold AREA.DAT, FAREA.DAT or (NG) the\n"
    "  configuration config/maximus.toml.\n"
    "  Letter case: each name is found by its exact spelling first, else by\n"
    "  a match that ignores case.\n"
    "  Console: plain text when standard output is not a terminal.\n"
    "  Check the mapping with: taly --areas\n"
    "  Mailer: /bk for binkd (beside /bb, /bf, /bd): each file of a file area\n"
    "  that a \"sent:\" line of the /m log names counts as a request.\n"
    "\n"
    "  taly --help      this text\n"
    "  taly --version   the version\n"
    "  taly --areas [/c1../c4]\n"
    "                   every file area, its list and the host file\n";

// Joins every line of every usage page with a line end, then writes the whole help in one console
// write.
int ShowHelp(Env* env) {
  std::string text;
  for (const auto& page : UsagePages()) {
    for (const std::string& line : page) text += line + "\n";
  }
  text += "\n";
  text += kHostRules;
  env->WriteConsole(text);
  return 0;
}

// Counts file lines and counters of the list; false when it cannot be read.
bool CountList(Env* env, const std::string& path, BracketPair pair,
               uint64_t* lines, uint64_t* counters, std::string* why) {
  // The counts are added to *lines and *counters, not set, so the caller starts them at zero. A
  // read error part way through still returns false, and the partial counts are not shown.
  std::unique_ptr<SequentialFile> file;
  Status s = env->NewSequentialFile(path, &file);
  if (!s.ok()) {
    *why = DosErrorText(s.dos_error());
    return false;
  }
  LineReader reader(file.get());
  std::string line;
  size_t open_pos, close_pos;
  while (reader.ReadLine(&line)) {
    // Only lines that IsFileLine accepts count, and only those can count as having a counter in
    // the given pair.
    if (!IsFileLine(line)) continue;
    ++*lines;
    if (FindCounterField(line, pair, &open_pos, &close_pos)) ++*counters;
  }
  if (!reader.status().ok()) {
    *why = DosErrorText(reader.status().dos_error());
    return false;
  }
  return true;
}

// The first line of the area listing: where the areas come from.
std::string SourceLine(Env* env, const BoardSource& board) {
  // The AREA.DAT record length goes through AreaRecordStep. For example, a stored 1248 shows as
  // 1248, while a stored 0 (out of range) shows as 1120.
  switch (board.kind) {
    case AreaSourceKind::kAreaDat:
      return "Areas from AREA.DAT (records of " +
             std::to_string(AreaRecordStep(board.area_record_length)) +
             " bytes)\n";
    case AreaSourceKind::kFareaDat: {
      std::string line = "Areas from FAREA.DAT";
      if (FileExists(env, kFareaIdxName)) line += " (with FAREA.IDX)";
      return line + "\n";
    }
    case AreaSourceKind::kNgConfig: {
      std::string line =
          "Areas from " + board.path + " (system path " +
          (board.system_directory.empty() ? std::string(".")
                                          : board.system_directory);
      if (!board.log_file.empty()) line += ", board log " + board.log_file;
      return line + ")\n";
    }
  }
  // Reached only for a kind value outside the three cases above.
  return "";
}

}  // namespace

// A host command with a parameter it does not take: nothing is done.
int BadHostCommand(Env* env, const std::string& command, const std::string& arg,
                   const std::string& takes) {
  // Standard output gets the same line as a bad board command line; standard error gets one that
  // names the refused parameter.
  env->WriteConsole("Bad command line parameters: nothing done.\n");
  env->WriteError("taly: " + command + " takes " + takes + ", not " + arg);
  return kBadCommandLineExit;
}

int ShowAreas(Env* env, const std::vector<std::string>& args) {
  RunContext ctx(env);
  for (const std::string& arg : args) {
    // Exactly /c1 to /c4, in either case.
    std::string p = LowerText(arg);
    if (p.size() != 3 || p.compare(0, 2, "/c") != 0 ||
        !BracketsOfDigit(p[2], &ctx.options.Brackets)) {
      return BadHostCommand(env, "--areas", arg, "no switch but /c1../c4");
    }
  }
  Status s = ProbeAreaSource(ctx);
  std::unique_ptr<AreaReader> reader;
  // The reader is opened only when the probe succeeded, so a probe failure is reported below
  // exactly as an open failure is.
  if (s.ok()) s = OpenAreaReader(ctx, &reader);
  if (!s.ok()) {
    // A DOS error names the area source that cannot be opened. Otherwise the message is written
    // only if there is one; either way the exit is kAreaDatMissingExit.
    if (s.dos_error() > 0) {
      env->WriteError(
          "taly: cannot open " + AreaSourceName(ctx.board) +
          " in the current directory: " + DosErrorText(s.dos_error()));
    } else if (!s.message().empty()) {
      env->WriteError("taly: " + s.message());
    }
    return kAreaDatMissingExit;
  }
  env->WriteConsole(SourceLine(ctx.env, ctx.board));
  FileArea area;
  int number = 0;
  // Areas whose list cannot be reached: the check fails, so that it can
  // gate the job that runs TALY.
  int unreachable = 0;
  while (reader->Next(&area)) {
    // Numbers count only the areas the reader yields, starting at 1, so skipped division records
    // take no number.
    ++number;
    std::string text =
        "Area " + std::to_string(number) + " (" + area.AreaName + ")";
    if (!area.AreaInfo.empty()) text += " " + area.AreaInfo;
    text += "\n";
    if (!area.DownloadPath.empty()) {
      text += "  files: " + area.DownloadPath + "\n";
    }
    const std::string& list = area.ListPath;
    if (list.empty()) {
      // Only AREA.DAT can fall back to FILES.BBS in the download directory, so only it can fail on
      // both paths.
      text += ctx.board.kind == AreaSourceKind::kAreaDat
                  ? "  no list: neither the list file nor the download path "
                    "is a full path (a drive, or a host path from /)\n"
                  : "  no list: the area has no download path\n";
      env->WriteConsole(text);
      ++unreachable;
      continue;
    }
    if (list.find('\0') != std::string::npos) {
      // Only the text before the NUL is shown. The list is not resolved or opened.
      text += "  list:  " + list.substr(0, list.find('\0')) +
              "  (cannot be opened: the path holds a NUL byte)\n";
      env->WriteConsole(text);
      ++unreachable;
      continue;
    }
    text += "  list:  " + list + "\n";
    std::string host;
    // The resolved host path is only shown; CountList opens the list by its board path through the
    // Env.
    Status resolved = env->ResolvePath(list, &host);
    if (!resolved.ok()) {
      text += "  host:  does not resolve: " + resolved.message() + "\n";
      env->WriteConsole(text);
      ++unreachable;
      continue;
    }
    text += "  host:  " + host + "\n";
    uint64_t lines = 0, counters = 0;
    std::string why;
    if (CountList(env, list, ctx.options.Brackets, &lines, &counters, &why)) {
      text += "  " + std::to_string(lines) + " file lines, " +
              std::to_string(counters) + " with a counter " +
              ctx.options.Brackets.open + ctx.options.Brackets.close + "\n";
    } else {
      text += "  cannot be read: " + why + "\n";
      ++unreachable;
    }
    env->WriteConsole(text);
  }
  // A read error of the area source ends the listing: the total and the unreachable count are not
  // reported.
  if (!reader->status().ok()) {
    env->WriteError("taly: " + reader->status().message());
    return kAreaSourceExit;
  }
  env->WriteConsole(std::to_string(number) + " areas.\n");
  // Any unreachable list gives kLeftUndoneExit, even though every area was listed.
  if (unreachable > 0) {
    env->WriteError("taly: " + std::to_string(unreachable) + " of " +
                    std::to_string(number) +
                    " areas have a list that cannot be reached");
    return kLeftUndoneExit;
  }
  return kExitDone;
}

std::optional<int> RunHostCommand(Env* env,
                                  const std::vector<std::string>& args) {
  // With no parameters this gives nothing, and the run itself shows the usage pages.
  if (args.empty()) return std::nullopt;
  const std::string& first = args[0];
  // A surplus parameter is refused before anything is shown.
  if ((first == "--help" || first == "-h" || first == "--version") &&
      args.size() > 1) {
    return BadHostCommand(env, first, args[1], "no other parameter");
  }
  if (first == "--help" || first == "-h") return ShowHelp(env);
  if (first == "--version") {
    env->WriteConsole(std::string("taly ") + kVersionText + "\n");
    return 0;
  }
  if (first == "--areas") {
    return ShowAreas(env,
                     std::vector<std::string>(args.begin() + 1, args.end()));
  }
  return std::nullopt;
}

}  // namespace taly
