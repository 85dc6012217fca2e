// The compact lists that the character table is expanded from (generated into
// char_info_data.cpp by scripts/gen_char_info.py).
#pragma once

#include <cstdint>

namespace text::char_info_data {

// Count code points from Start, all of one kind.
struct TKindRun {
  uint16_t Start;
  uint16_t Count;
  uint8_t Kind;
};
// Count code points Start, Start + Step, ... that map to themselves + Delta.
struct TCaseRun {
  uint16_t Start;
  uint16_t Count;
  uint8_t Step;
  int32_t Delta;
};

extern const TKindRun kKindRuns[];
extern const int32_t kKindRunsCount;
extern const TCaseRun kUpperRuns[];
extern const int32_t kUpperRunsCount;
extern const TCaseRun kLowerRuns[];
extern const int32_t kLowerRunsCount;

}  // namespace text::char_info_data
