/*
 * Settles the vector level once and lets callers switch it later. The first call to Levels()
 * detects the processor's maximum and stores the start level in the shared CurrentLevel. Reading,
 * querying the maximum and switching all pass through Levels() first.
 */
#include "core/simd_level.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace core {
namespace {

TSimdLevel DetectMaxLevel() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return TSimdLevel::AVX2;
  if (__builtin_cpu_supports("sse2")) return TSimdLevel::SSE2;
#endif
  return TSimdLevel::Scalar;
}

// A request for AVX2 (2) where Max is SSE2 (1) yields SSE2.
TSimdLevel Clamp(TSimdLevel Level, TSimdLevel Max) { return int(Level) > int(Max) ? Max : Level; }

TSimdLevel StartLevel(TSimdLevel Max) {
  const char* env = std::getenv("XYL_SIMD");
  if (env == nullptr) return Max;
  if (std::strcmp(env, "scalar") == 0) return TSimdLevel::Scalar;
  if (std::strcmp(env, "sse2") == 0) return Clamp(TSimdLevel::SSE2, Max);
  // "avx2" and unrecognised values both end here, so neither can exceed the processor.
  return Max;
}

// Function-local static: loops in other units' static initialisers may ask.
// Its construction stores the start level, before any switch can run.
struct TLevels {
  TSimdLevel Max;
  TLevels() : Max(DetectMaxLevel()) {
    simd_detail::CurrentLevel.store(int(StartLevel(Max)), std::memory_order_relaxed);
  }
};

TLevels& Levels() {
  static TLevels levels;  // trivially destructible members: safe in any exit order
  return levels;
}

}  // namespace

TSimdLevel simd_detail::SettleSimdLevel() {
  Levels();
  return TSimdLevel(simd_detail::CurrentLevel.load(std::memory_order_relaxed));
}

TSimdLevel MaxSimdLevel() { return Levels().Max; }

TSimdLevel SetSimdLevel(TSimdLevel Level) {
  // Must precede the exchange: constructed afterwards, the start level would overwrite the switch,
  // and the answer could be -1.
  TLevels& l = Levels();
  return TSimdLevel(simd_detail::CurrentLevel.exchange(int(Clamp(Level, l.Max)), std::memory_order_relaxed));
}

const char* SimdLevelName(TSimdLevel Level) {
  switch (Level) {
    case TSimdLevel::Scalar: return "scalar";
    case TSimdLevel::SSE2: return "sse2";
    case TSimdLevel::AVX2: return "avx2";
  }
  return "scalar";
}

}  // namespace core
