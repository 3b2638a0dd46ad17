// Texts that many end-to-end tests expect from the binary, byte for byte.
#ifndef TALY_TESTS_SUPPORT_EXPECTED_TEXTS_H_
#define TALY_TESTS_SUPPORT_EXPECTED_TEXTS_H_

namespace taly {

// The console lines every run begins with (after the cleared screen).
inline constexpr char kBanner[] =
    "\n"
    "TALY Download Counter and Stripper (native host edition) Vers. 1.037\n"
    "======================================================================\n";

}  // namespace taly

#endif  // TALY_TESTS_SUPPORT_EXPECTED_TEXTS_H_
