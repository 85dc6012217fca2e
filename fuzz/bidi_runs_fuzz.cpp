// Bidirectional resolution over runs of any classes and starting levels (a
// caller's array may hold anything): it must answer its count or 0, keep
// every level within reach of 64, and ReorderRuns must give a permutation of
// the range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "text/bidi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 2 || Size > 4096) return 0;
  const int32_t direction = Data[0] % 6;
  std::vector<text::TRun> runs;
  for (size_t i = 1; i < Size; ++i) {
    // The class table's classes and then code units read through it.
    const auto c = Data[i] < 19 ? text::TBiDiClass(Data[i]) : text::BiDiClassOf(char16_t(Data[i] * 0x0101u));
    runs.push_back({0, c, c});
  }
  const int32_t n = int32_t(runs.size());
  const int32_t answer = text::ResolveLevels(runs, 0, n, direction);
  if (answer != 0 && answer != n) std::abort();
  for (const text::TRun& r : runs)
    if (r.Level > text::kMaxExplicitLevel + 2) std::abort();
  std::vector<int32_t> order(runs.size(), -1);
  if (text::ReorderRuns(runs, 0, n, order) != n) std::abort();
  std::vector<bool> seen(runs.size(), false);
  for (int32_t i : order) {
    if (i < 0 || i >= n || seen[size_t(i)]) std::abort();
    seen[size_t(i)] = true;
  }
  for (const text::TRun& r : runs) text::DirectionOverride(r);
  return 0;
}
