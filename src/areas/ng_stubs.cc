// STUB (replaced by the NG reader's branch)
#include "areas/ng_config.h"
namespace taly {
Status ReadNgSystem(RunContext&, NgSystem*) { return Status::Error(2, "stub"); }
Status OpenNgAreaReader(RunContext&, std::unique_ptr<AreaReader>*) { return Status::Error(2, "stub"); }
std::string JoinNgPath(const std::string& s, const std::string& v) { return s.empty() || (!v.empty() && v[0]=='/') ? v : s + "/" + v; }
}  // namespace taly
