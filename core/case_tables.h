// The stored form of the case tables; generated into core/case_tables.cpp by
// scripts/gen_case_tables.py. Only core/case_folding.cpp reads these.
//
// A run table is read with a running code point that starts at 0: each entry
// repeats |Run| times "code point += Step; the code point maps to code point +
// Delta" (Run > 0) or "- Delta" (Run < 0). StepDelta holds Step in its low and
// Delta in its high 16 bits.
#pragma once

#include <cstdint>

namespace core::case_tables {

struct TCaseRun {
  uint32_t StepDelta;
  int8_t Run;
};

// A full (multi-character) folding of one code unit.
struct TFullFold {
  char16_t Code;
  const char16_t* Folded;  // zero-terminated
};

// Simple case folding, statuses C and S.
extern const TCaseRun kFoldRunsC[218];
extern const TCaseRun kFoldRunsS[10];
// Simple upper- and lower-case mappings, one UTF-16 code unit to one.
extern const TCaseRun kUpperRuns[209];
extern const TCaseRun kLowerRuns[213];
// Full foldings (status F).
extern const TFullFold kFullFolds[104];

}  // namespace core::case_tables
