// The widths of vector instructions that the byte scans can use, and which
// of them the processor running TALY has. The build targets any x86-64
// processor (SSE2 at least); the wider ways are compiled in beside it and
// taken only where the processor tells that it has them.
#ifndef TALY_UTIL_SIMD_LEVEL_H_
#define TALY_UTIL_SIMD_LEVEL_H_

namespace taly {

// The compilers that build TALY for x86-64 take functions compiled for
// wider instructions than the rest of the program.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALY_X86_64_SIMD 1
#endif

enum class SimdLevel {
  kPortable,  // plain C++: any processor
  kSse2,      // 16 bytes at a time
  kAvx2,      // 32 bytes at a time
};

// Whether this build has code for `level` and the processor (and the
// operating system, which must save the wider registers) can run it.
bool SimdLevelRuns(SimdLevel level);

// The widest level that runs here, found once.
SimdLevel BestSimdLevel();

}  // namespace taly

#endif  // TALY_UTIL_SIMD_LEVEL_H_
