// The display form of a key name from its upper-case constant name:
// "PAGE_UP" -> "PageUp", "L_WIN" -> "LWin", "ESCAPE" -> "Escape".
#pragma once

#include "core/types.h"

namespace text {

// The first character, the case folding of the rest of the first word, the
// first character after the first "_" unchanged and the folding of the rest.
// The first "_" is dropped unless it is the first character.
core::UString KeyNameCase(const core::UString& Name);

}  // namespace text
