// The levels of one line (ResolveLineLevels) over any code units, lone and
// paired surrogates included, and over mixes of the characters whose
// classes meet in the weak and neutral rules: every code unit gets a level
// within reach of 64 (explicit levels stop at 62), the paragraph level is the
// direction's, a second call answers the same, and VisualPositions gives a
// permutation of the line.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/bidi.h"

namespace {

// Letters of the three scripts, digits of both kinds, signs, terminators,
// separators, white space, joiners, marks, the direction and isolate
// controls, brackets.
constexpr char16_t kMix[] = u"aZ\u05D0\u05D1\u0627\u0644\u0661\u06F1019+-\u2212$%#\u20AC\u00B0\u066A,.:/;"
                            u" \t\u00A0\u2029\u200D\u00AD\u0301\u064E\u202A\u202B\u202C\u202D\u202E\u2066"
                            u"\u2067\u2068\u2069()[]!\"&*";

std::u16string MakeText(const uint8_t* Data, size_t Size) {
  std::u16string text;
  for (size_t i = 0; i < Size; ++i) {
    if (Data[i] < 0xC0 || i + 2 >= Size) {
      text += kMix[Data[i] % (sizeof(kMix) / sizeof(kMix[0]) - 1)];
    } else {  // any code unit: the next two bytes
      text += char16_t(Data[i + 1] << 8 | Data[i + 2]);
      i += 2;
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size < 1 || Size > 4096) return 0;
  const int32_t direction = Data[0] % 6;
  const std::u16string text = MakeText(Data + 1, Size - 1);
  std::vector<uint8_t> levels, again;
  const int32_t paragraph = text::ResolveLineLevels(text, direction, levels);
  if (levels.size() != text.size()) std::abort();
  const int32_t expected = direction == text::bdLtrEmbedding || direction == text::bdLtrOverride ? 2
                           : direction == text::bdRtlEmbedding || direction == text::bdRtlOverride ? 1
                                                                                                    : -1;
  if (expected >= 0 ? paragraph != expected : paragraph != 0 && paragraph != 1) std::abort();
  for (uint8_t l : levels)
    if (l > text::kMaxExplicitLevel + 2 || l < paragraph) std::abort();
  if (text::ResolveLineLevels(text, direction, again) != paragraph || again != levels) std::abort();
  std::vector<uint32_t> order;
  text::VisualPositions(levels, order);
  if (order.size() != levels.size()) std::abort();
  std::vector<bool> seen(order.size(), false);
  for (uint32_t v : order) {
    if (v >= order.size() || seen[v]) std::abort();
    seen[v] = true;
  }
  return 0;
}
