// Natural, digit-aware comparison of names ("file2" before "file10").
#pragma once

#include <cstdint>
#include <string_view>

namespace core {

// Negative, 0 or positive. Both strings are cut into runs of decimal digits
// ("0".."9" only) and runs of other characters. Digit runs compare by value
// (with the same value, more leading zeros first); other runs compare
// case-insensitively (core/case_folding.h) and, when equal so, by code units.
int32_t NaturalCompareText(std::u16string_view A, std::u16string_view B);

}  // namespace core
