/*
 * Runs a store's load, save or compare operation over the value props of a list, through
 * ForEachProp with its value-only flag set.
 */
#include "gui/lists/option_binding.h"

namespace lists {

void LoadOptionsList(ini::TOptionsStore* Store, TFrameOptionsList* List) {
  if (!Store || !List) return;
  List->ForEachProp([Store](TOptionsProp* Prop, bool&) { Store->LoadControl(Prop); }, true);
}

void SaveOptionsList(ini::TOptionsStore* Store, TFrameOptionsList* List) {
  if (!Store || !List) return;
  List->ForEachProp([Store](TOptionsProp* Prop, bool&) { Store->SaveControl(Prop); }, true);
}

bool IsOptionsListChanged(ini::TOptionsStore* Store, TFrameOptionsList* List) {
  if (!Store || !List) return false;
  bool changed = false;
  List->ForEachProp(
      [Store, &changed](TOptionsProp* Prop, bool& Stop) {
        Store->IsControlChanged(Prop, changed);
        // The flag filled by IsControlChanged also ends the walk, so later props are not compared.
        Stop = changed;
      },
      true);
  return changed;
}

}  // namespace lists
