// Fuzzes the reader of the NG board's TOML configuration with damaged and
// odd files: the system settings and the file areas are read from the same
// text, which either parses for both or fails for both with one line naming
// the file, the line and the column; the areas read have names and lists
// formed by the join rules.
//
// Input: byte 0 chooses sys_path (byte % 4: none, "/var/max", "/var/max/",
// "C:\MAX"); the rest is the TOML text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "areas/area_source.h"
#include "areas/ng_config.h"
#include "fuzz_check.h"
#include "util/status.h"

namespace taly {
namespace {

constexpr const char* kSysPaths[4] = {"", "/var/max", "/var/max/", "C:\\MAX"};

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// "<path>:<line>:<column>: <reason>" on one line, ending the run with 10.
void CheckParseFailure(const Status& status, const std::string& path) {
  const std::string& message = status.message();
  FUZZ_CHECK(status.exit_status() == kNgConfigErrorExit, message);
  FUZZ_CHECK(message.compare(0, path.size() + 1, path + ":") == 0, message);
  const size_t line_end = message.find(':', path.size() + 1);
  FUZZ_CHECK(line_end != std::string::npos, message);
  const size_t column_end = message.find(':', line_end + 1);
  FUZZ_CHECK(column_end != std::string::npos, message);
  const std::string_view text(message);
  FUZZ_CHECK(IsDigits(text.substr(path.size() + 1, line_end - path.size() - 1)),
             message);
  FUZZ_CHECK(IsDigits(text.substr(line_end + 1, column_end - line_end - 1)),
             message);
  FUZZ_CHECK(text.substr(column_end, 2) == ": ", message);
  FUZZ_CHECK(message.size() > column_end + 2, message);
  FUZZ_CHECK(message.find('\n') == std::string::npos, message);
}

// A path of an area is a value kept as written or joined onto sys_path.
bool IsJoinedPath(const std::string& sys_path, const std::string& path) {
  if (sys_path.empty() || path.empty()) return true;
  const bool full =
      path[0] == '/' || path[0] == '\\' || (path.size() >= 2 && path[1] == ':');
  return full || path.compare(0, sys_path.size() + 1, sys_path + "/") == 0;
}

void CheckArea(const FileArea& area, const std::string& sys_path,
               std::string_view text) {
  FUZZ_CHECK(!area.AreaName.empty(), text);
  FUZZ_CHECK(area.LookupListPath == area.ListPath, area.ListPath);
  FUZZ_CHECK(IsJoinedPath(sys_path, area.DownloadPath), area.DownloadPath);
  FUZZ_CHECK(IsJoinedPath(sys_path, area.ListPath), area.ListPath);
  // An area with a download directory always has a list.
  FUZZ_CHECK(area.DownloadPath.empty() || !area.ListPath.empty(),
             area.DownloadPath);
}

}  // namespace
}  // namespace taly

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace taly;
  if (size < 1) return 0;
  const std::string sys_path = kSysPaths[data[0] % 4];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1,
                              size - 1);

  NgSystem system;
  const Status system_status = ParseNgSystem(text, kNgSystemConfig, &system);
  std::vector<FileArea> areas;
  const Status areas_status =
      ParseNgFileAreas(text, kNgFileAreas, sys_path, &areas);
  FUZZ_CHECK(system_status.ok() == areas_status.ok(), text);
  if (!system_status.ok()) {
    CheckParseFailure(system_status, kNgSystemConfig);
    CheckParseFailure(areas_status, kNgFileAreas);
    // Both name the same place: the part after the file name is the same.
    FUZZ_CHECK(system_status.message().substr(sizeof(kNgSystemConfig) - 1) ==
                   areas_status.message().substr(sizeof(kNgFileAreas) - 1),
               areas_status.message());
    return 0;
  }

  for (const FileArea& area : areas) CheckArea(area, sys_path, text);

  // The same text gives the same areas again.
  std::vector<FileArea> again;
  FUZZ_CHECK(ParseNgFileAreas(text, kNgFileAreas, sys_path, &again).ok(), text);
  FUZZ_CHECK(again.size() == areas.size(), text);
  for (size_t i = 0; i < areas.size(); ++i) {
    FUZZ_CHECK(again[i].AreaName == areas[i].AreaName &&
                   again[i].DownloadPath == areas[i].DownloadPath &&
                   again[i].ListPath == areas[i].ListPath,
               text);
  }

  // The board's log joins as the areas' paths do.
  const std::string log = JoinNgPath(system.sys_path, system.log_file);
  FUZZ_CHECK(IsJoinedPath(system.sys_path, log), log);
  FUZZ_CHECK(system.log_file.empty() == log.empty(), log);
  return 0;
}
