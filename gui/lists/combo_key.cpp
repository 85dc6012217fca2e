/*
 * Keeps the shortcut in one function-local static and matches key events against its current
 * value, so changes apply at once.
 */
#include "gui/lists/combo_key.h"

namespace lists {

gui::TKeyShortcut& ComboDropDownKey() {
  static gui::TKeyShortcut key = gui::MakeKeyShortcut(kKeyDownArrow, gui::ssAlt, gui::kShiftKeysMask);
  return key;
}

bool IsComboDropDownKey(const gui::TKeyboardData& Key) {
  return Key.Kind == gui::kkKeyDown && gui::KeyShortcutMatches(ComboDropDownKey(), Key.Key, uint32_t(Key.Shift));
}

}  // namespace lists
