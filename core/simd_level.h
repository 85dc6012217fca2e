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

#include <atomic>

namespace core {

enum class TSimdLevel : int { Scalar = 0, SSE2 = 1, AVX2 = 2 };

namespace simd_detail {
// The level loops use, or -1 until the first read or switch settles it
// (detection and XYL_SIMD). Constant-initialised (constinit makes the compiler
// hold to it), so a read from any static initialiser sees -1 or a level, never
// an unconstructed value.
inline constinit std::atomic<int> CurrentLevel{-1};
// Settles the start level once and answers the current one.
TSimdLevel SettleSimdLevel();
}  // namespace simd_detail

// The level loops use now: never above what the processor has. Inline, since
// per-object loops ask it: one relaxed load once the level is settled.
inline TSimdLevel SimdLevel() {
  const int level = simd_detail::CurrentLevel.load(std::memory_order_relaxed);
  return level >= 0 ? TSimdLevel(level) : simd_detail::SettleSimdLevel();
}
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
