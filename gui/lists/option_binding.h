// A whole options-list page filled from, written to and compared with an
// option store, through the store's own (overridable) per-control
// operations. Only value props are visited: labels, group captions,
// spacers and buttons are skipped, and so is every prop without a key.
// Nil store or list: nothing happens (IsOptionsListChanged answers false).
// Threads: the GUI thread only.
#pragma once

#include "gui/lists/options_list.h"
#include "ini/option_stores.h"

namespace lists {

void LoadOptionsList(ini::TOptionsStore* Store, TFrameOptionsList* List);
void SaveOptionsList(ini::TOptionsStore* Store, TFrameOptionsList* List);
// True when some value prop differs from what its descriptor reads; stops
// at the first.
bool IsOptionsListChanged(ini::TOptionsStore* Store, TFrameOptionsList* List);

}  // namespace lists
