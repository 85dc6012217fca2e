// The fonts the machine's code-page database names for each code page,
// registered as fall-back fonts of the text layer, so that text in any of
// those scripts finds a font that covers it.
//
// Threads: any (the fall-back list has its own lock). Failures are silent.
#pragma once

#include "core/types.h"
#include "gui/core/registry.h"

namespace gui {

// The code-page key open in Registry: its "FixedWidthFont" (Fixed) or
// "ProportionalFont" value. FontName is emptied first and set only on success.
bool ReadCodePageFont(TRegistry* Registry, bool Fixed, core::UString& FontName);

// Walks "SOFTWARE\Classes\MIME\Database\Codepage" of the machine's store and
// finds each code page's fixed-width and proportional font in the text
// layer's fall-back list (size 12, no style, the default text colours),
// adding it when absent; the proportional one is prepared at once. A missing
// database leaves the list as it was; a code page without the values is
// skipped. Answers how many fonts were found or added.
int32_t LoadCodePageFontFallbacks();

}  // namespace gui
