// Small helpers shared by the raster tests.
#pragma once

#include <functional>
#include <string>

#include "core/exceptions.h"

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

}  // namespace raster::testing
