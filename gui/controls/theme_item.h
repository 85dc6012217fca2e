// TFrameThemeItem: the list row that shows one theme or style by its
// (translated) title. The themes and styles themselves belong to the style
// store above the GUI, which implements TThemeItemSource for them and may
// install the style-name translation hook.
//
// Ownership: the row holds one reference to its source. Threads: the GUI
// thread only (the hook is read there).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/lists/frame_list.h"

namespace controls {

using core::UString;

// What a theme row needs of a theme or style.
class TThemeItemSource : public core::TRefObject {
 public:
  // The identifier text (the row's control name).
  virtual UString GetIdentifier() = 0;
  // The title as stored (untranslated).
  virtual UString GetTitle() = 0;
};

// Translates a style name: Key (the title made file-name safe) looked up,
// Default when there is no translation.
using TStyleNameHook = UString (*)(const UString& Key, const UString& Default);
// Installs Hook (nil: the default, which answers Default); the previous one.
TStyleNameHook SetStyleNameHook(TStyleNameHook Hook);
// The installed hook's answer.
UString TranslateStyleName(const UString& Key, const UString& Default);

class TFrameThemeItem : public lists::TFrameListItem {
 public:
  // A row of List at Index showing Item (nil: a row without a text).
  TFrameThemeItem(lists::TFrameList* List, int32_t Index, TThemeItemSource* Item);

  core::TRef<TThemeItemSource> ThemeItem;

 protected:
  void Dispose() override;
};

}  // namespace controls
