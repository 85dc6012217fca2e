// The key that opens a combo box's list: Down with exactly Alt held (Shift,
// Ctrl or the Windows key held with them is another key). One record for
// every combo helper, so that a program may change it in one place.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "gui/core/draw_frames.h"
#include "gui/core/input_types.h"

namespace lists {

constexpr uint16_t kKeyDownArrow = 40;

// The process's drop-down key (initially Down with Alt); writable.
gui::TKeyShortcut& ComboDropDownKey();
// True for a key-down event of the drop-down key.
bool IsComboDropDownKey(const gui::TKeyboardData& Key);

}  // namespace lists
