// Small helpers shared by the raster tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/simd_level.h"

namespace raster::testing {

// The text of the assertion Action fails, or "(no assertion)".
inline std::string AssertionText(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const core::EAssertionFailed& e) {
    return e.Text();
  }
  return "(no assertion)";
}

// Every instruction-set level, for suites that run each (a level above what
// the processor has runs as the highest it has).
inline constexpr core::TSimdLevel kSimdLevels[] = {core::TSimdLevel::Scalar, core::TSimdLevel::SSE2,
                                                   core::TSimdLevel::AVX2};
inline std::string SimdLevelParamName(const ::testing::TestParamInfo<core::TSimdLevel>& Info) {
  return core::SimdLevelName(Info.param);
}

// Runs Body at every level and answers what each gave, scalar first.
template <class TBody>
auto AtEverySimdLevel(TBody Body) {
  std::vector<decltype(Body())> results;
  for (core::TSimdLevel level : kSimdLevels) {
    const core::TSimdLevelScope scope(level);
    results.push_back(Body());
  }
  return results;
}

}  // namespace raster::testing
