// STUB (replaced by the readers' branches)
#include "areas/farea_dat.h"
#include "areas/ng_config.h"
namespace taly {
Status OpenFareaReader(RunContext&, std::unique_ptr<AreaReader>*) {
  return Status::Error(2, "stub");
}
Status ReadNgSystem(RunContext&, NgSystem*) { return Status::Error(2, "stub"); }
Status OpenNgAreaReader(RunContext&, std::unique_ptr<AreaReader>*) {
  return Status::Error(2, "stub");
}
// Joins the system directory and a configured path: an empty directory or a path starting with "/"
// gives the path unchanged, so "/srv/bbs" and "log/max.log" give "/srv/bbs/log/max.log".
std::string JoinNgPath(const std::string& s, const std::string& v) {
  return s.empty() || (!v.empty() && v[0] == '/') ? v : s + "/" + v;
}
}  // namespace taly
