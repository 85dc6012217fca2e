/*
 * Gives a hash list case-blind keys: HashTextIgnoreCase feeds folded text to ElfStep and KeysEqual
 * asks core::SameText, and both foldings must agree or equal keys would hash apart.
 */
#include "effects/hash_list_ignore_case.h"

#include "core/case_folding.h"

namespace effects {

namespace {

// Keeps the hash in 28 bits by xoring the top four into bits 4 to 7 before clearing them; "AB"
// folds to 0x61, 0x62 and gives 0x672.
inline uint32_t ElfStep(uint32_t H, char16_t C) {
  H = (H << 4) + uint8_t(C);
  const uint32_t g = H & 0xF0000000u;
  return (H ^ (g >> 24)) & 0x0FFFFFFFu;
}

}  // namespace

uint32_t HashTextIgnoreCase(std::u16string_view Key) {
  uint32_t h = 0;
  for (size_t i = 0; i < Key.size(); ++i) {
    const char16_t c = Key[i];
    if (c < 0x80) {  // the common case, without the table
      h = ElfStep(h, c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c);
      continue;
    }
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < Key.size() && Key[i + 1] >= 0xDC00 && Key[i + 1] < 0xE000) {
      const uint32_t folded = core::FoldChar(0x10000 + ((uint32_t(c) - 0xD800) << 10) + (Key[i + 1] - 0xDC00));
      h = ElfStep(h, char16_t(0xD800 + ((folded - 0x10000) >> 10)));
      h = ElfStep(h, char16_t(0xDC00 + ((folded - 0x10000) & 0x3FF)));
      ++i;
      continue;
    }
    // A surrogate without its partner also ends up here, as a single unit.
    h = ElfStep(h, char16_t(core::FoldChar(c)));
  }
  return h;
}

uint32_t THashListIgnoreCase::HashKey(const core::UString& Key) { return HashTextIgnoreCase(Key); }

bool THashListIgnoreCase::KeysEqual(const core::UString& A, const core::UString& B) {
  return core::SameText(A, B);
}

}  // namespace effects
