// STUB (replaced by the reader's branch)
#ifndef TALY_AREAS_NG_CONFIG_H_
#define TALY_AREAS_NG_CONFIG_H_
#include <memory>
#include <string>

#include "areas/area_source.h"
namespace taly {
inline constexpr char kNgSystemConfig[] = "config/maximus.toml";
inline constexpr char kNgFileAreas[] = "config/areas/file/areas.toml";
struct NgSystem {
  std::string sys_path;
  std::string log_file;
};
Status ReadNgSystem(RunContext& ctx, NgSystem* system);
Status OpenNgAreaReader(RunContext& ctx, std::unique_ptr<AreaReader>* reader);
std::string JoinNgPath(const std::string& sys_path, const std::string& value);
}  // namespace taly
#endif
