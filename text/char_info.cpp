/*
 * Expands the compact runs into one record per code unit on first use; BuildTable first maps each
 * unit to itself with no kind, then overlays kinds and both case columns, so units outside the
 * runs keep those defaults.
 */
#include "text/char_info.h"

#include <memory>

#include "text/char_info_data.h"

namespace text {
namespace {

void ApplyCaseRuns(TWideCharInfo* Table, const char_info_data::TCaseRun* Runs, int32_t Count, bool Upper) {
  for (int32_t r = 0; r < Count; ++r) {
    const auto& run = Runs[r];
    for (uint32_t i = 0, c = run.Start; i < run.Count; ++i, c += run.Step) {
      // Delta may be negative, hence the signed sum. Start 0x100, step 2 and delta 1 map 0x100 to
      // 0x101 and 0x102 to 0x103.
      uint16_t target = uint16_t(int32_t(c) + run.Delta);
      (Upper ? Table[c].Upper : Table[c].Lower) = target;
    }
  }
}

std::unique_ptr<TWideCharInfo[]> BuildTable() {
  auto table = std::make_unique<TWideCharInfo[]>(0x10000);
  for (uint32_t c = 0; c < 0x10000; ++c) table[c] = {uint16_t(c), uint16_t(c), ckNone};
  for (int32_t r = 0; r < char_info_data::kKindRunsCount; ++r) {
    const auto& run = char_info_data::kKindRuns[r];
    for (uint32_t c = run.Start; c < uint32_t(run.Start) + run.Count; ++c)
      table[c].Kind = TCharKind(run.Kind);
  }
  ApplyCaseRuns(table.get(), char_info_data::kUpperRuns, char_info_data::kUpperRunsCount, true);
  ApplyCaseRuns(table.get(), char_info_data::kLowerRuns, char_info_data::kLowerRunsCount, false);
  return table;
}


}  // namespace

const TWideCharInfo* CharInfoTable() {
  // Never freed: readers may run during static teardown.
  static const TWideCharInfo* table = BuildTable().release();
  return table;
}

}  // namespace text
