// Program version texts ("10.2.345", "10.2.345 Beta") compared as numbers.
#pragma once

#include <cstdint>

#include "core/types.h"

namespace project {

// This program's version text. Without its dot it is the project format
// version the program reads and writes (900); a text of another shape
// (such as "9.5") would make every project look newer or older.
inline constexpr char16_t kProgramVersionText[] = u"9.00";

struct TVersionNumber {
  int32_t Major = 0, Minor = 0, Build = 0;
};

// The text up to its first character of code 32 or less, split at ".":
// parts 0, 1 and 2 as decimal integers; a missing part, or one that is no
// integer in the 32-bit range, is 0; further parts are ignored.
TVersionNumber ParseVersionText(const core::UString& Text);
// True when A is strictly newer than B (major, then minor, then build).
bool IsVersionNewer(const core::UString& A, const core::UString& B);

}  // namespace project
