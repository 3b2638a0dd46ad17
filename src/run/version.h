// The version text shown in the banner, in the headers of TALY.LOG and
// TALY.RPT, and in the markers TALY leaves in the logs it scans.
#ifndef TALY_RUN_VERSION_H_
#define TALY_RUN_VERSION_H_

namespace taly {

inline constexpr char kVersionText[] = "Vers. 1.037";

}  // namespace taly

#endif  // TALY_RUN_VERSION_H_
