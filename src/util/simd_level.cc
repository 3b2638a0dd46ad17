#include "util/simd_level.h"

#include <initializer_list>

namespace taly {

bool SimdLevelRuns(SimdLevel level) {
  switch (level) {
    case SimdLevel::kPortable:
      return true;
#if defined(TALY_X86_64_SIMD)
    case SimdLevel::kSse2:
      return true;  // every x86-64 processor has it
    case SimdLevel::kAvx2:
      // The compiler's check covers the operating system's saving of the
      // wider registers too.
      return __builtin_cpu_supports("avx2");
#else
    default:
      return false;
#endif
  }
  return false;
}

SimdLevel BestSimdLevel() {
  static const SimdLevel best = [] {
    for (SimdLevel level : {SimdLevel::kAvx2, SimdLevel::kSse2}) {
      if (SimdLevelRuns(level)) return level;
    }
    return SimdLevel::kPortable;
  }();
  return best;
}

}  // namespace taly
