// THashListIgnoreCase: a THashList whose keys compare under Unicode case
// folding (equal length, equal when folded), as names of effects, sections
// and keys do. The hash is the ELF hash over the low byte of each folded
// code unit, so keys that compare equal land in the same bucket.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/hash_list.h"
#include "core/types.h"

namespace effects {

// The ELF hash of the folded text (a surrogate pair folded as one code point).
uint32_t HashTextIgnoreCase(std::u16string_view Key);

class THashListIgnoreCase : public core::THashList {
 public:
  explicit THashListIgnoreCase(int32_t BucketCount) : core::THashList(BucketCount) {}
  uint32_t HashKey(const core::UString& Key) override;
  bool KeysEqual(const core::UString& A, const core::UString& B) override;
};

}  // namespace effects
