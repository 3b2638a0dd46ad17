// Texts that many end-to-end tests expect from the binary, byte for byte, at
// the fixed time the tests run at (15 Dec, 04:42:13).
#ifndef TALY_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define TALY_TESTS_SUPPORT_EXPECTED_TEXTS_H_

namespace taly {

// The console lines every run begins with (after the cleared screen).
inline constexpr char kBanner[] =
    "\n"
    "TALY Download Counter and Stripper (native host edition) Vers. 1.037\n"
    "======================================================================\n";

// The first lines of a new TALY.LOG.
inline constexpr char kLogHeader[] =
    "TALY Vers. 1.037 Log  Created 15 Dec 04:42:13\r\n"
    "=============================================\r\n";
// TALY.RPT begins with the same lines.
inline constexpr const char* kReportHeader = kLogHeader;

// The marker a scan appends to the board's log.
inline constexpr char kBbsMarker[] =
    "+ 15 Dec 04:42:13 TALY Begin Vers. 1.037\r\n\r\n";
// The marker a scan appends to a mailer's log.
inline constexpr char kMailerMarker[] =
    "\r\n+ 04:42:13  TALY Begin Vers. 1.037\r\n\r\n";

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_EXPECTED_TEXTS_H_
