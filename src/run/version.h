// The version text shown in the banner, in the headers of TALY.LOG and
// TALY.RPT, and in the markers TALY leaves in the logs it scans. The number
// comes from the build (the project's version in CMakeLists.txt).
#ifndef TALY_RUN_VERSION_H_
#define TALY_RUN_VERSION_H_

#ifndef TALY_VERSION
#error "TALY_VERSION is set by the build (CMakeLists.txt)"
#endif

namespace taly {

inline constexpr char kVersionText[] = "Vers. " TALY_VERSION;

}  // namespace taly

#endif  // TALY_RUN_VERSION_H_
