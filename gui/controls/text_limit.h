// The length limits of the controls' texts: a text longer than its control
// keeps is cut between characters, never inside a surrogate pair.
// Threads: any (pure functions).
#pragma once

#include <cstddef>

#include "core/types.h"
#include "core/utf8.h"

namespace controls {

// Text's first Max UTF-16 units, one less when the cut would split a pair.
inline core::UString CutToUnits(const core::UString& Text, size_t Max) {
  if (Text.size() <= Max) return Text;
  const size_t n = Max > 0 && core::IsLowSurrogate(Text[Max]) && core::IsHighSurrogate(Text[Max - 1]) ? Max - 1 : Max;
  return Text.substr(0, n);
}

}  // namespace controls
