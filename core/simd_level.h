// The instruction-set level that vectorised loops may use.
//
// Every vectorised loop of the tree asks `SimdLevel()` which of its variants
// to run, so one switch forces the whole program down to a lower level: tests
// run each level and compare it with the scalar code bit for bit, benchmarks
// print the ratio of each. Variants must give identical results at every level.
//
// The level starts as the highest the processor has, lowered by the
// environment variable XYL_SIMD ("scalar", "sse2" or "avx2") when set.
// Thread-safe: the level is one atomic value, read with relaxed order; a loop
// reads it once per call, so a switch takes effect for the next call.
#pragma once

namespace core {

enum class TSimdLevel : int { Scalar = 0, SSE2 = 1, AVX2 = 2 };

// The level loops use now: never above what the processor has.
TSimdLevel SimdLevel();
// The highest level this processor supports.
TSimdLevel MaxSimdLevel();
// Forces the level (clamped to MaxSimdLevel()); answers the previous one.
TSimdLevel SetSimdLevel(TSimdLevel Level);
// "scalar", "sse2" or "avx2".
const char* SimdLevelName(TSimdLevel Level);

// Sets a level for a scope and restores the previous one (tests, benchmarks).
class TSimdLevelScope {
 public:
  explicit TSimdLevelScope(TSimdLevel Level) : Saved(SetSimdLevel(Level)) {}
  ~TSimdLevelScope() { SetSimdLevel(Saved); }
  TSimdLevelScope(const TSimdLevelScope&) = delete;
  TSimdLevelScope& operator=(const TSimdLevelScope&) = delete;

 private:
  TSimdLevel Saved;
};

}  // namespace core
