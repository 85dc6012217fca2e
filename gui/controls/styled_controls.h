// The base of the per-item, per-scale style objects of the styled controls
// (scroll bar, check box, radio button, speed button): TCustomStyle, kept in
// its item's theme list and found again there by class and exact scale.
//
// Ownership: the item's theme list holds one reference to each style; the
// style borrows its item and store (both live as long as the store).
// Failure: a lookup with a class that is not a custom-style class fails the
// assertion "Invalid CustomStyle Class" (EAssertionFailed, reported by the
// message loop like every failed check).
// Threads: the GUI thread only.
#pragma once

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/controls/control_theme.h"
#include "gui/core/stage_generator.h"

namespace gui {
class TFrameControl;
class TStyleItem;
class TStyleState;
class TStylesStore;
}  // namespace gui

namespace controls {

class TCustomStyle : public core::TRefObject {
 public:
  static const TObjectClass& ClassInfo();

  gui::TStyleItem* Item = nullptr;     // borrowed
  gui::TStylesStore* Store = nullptr;  // the item's; borrowed
  float Scale = 1;                     // the horizontal factor it was made for

  // Reads the descendant's metrics from Item at Scale; nothing here.
  virtual void Init() {}
  // The item's state Name at Scale; nil without an item.
  gui::TStyleState* GetStyleState(const core::UString& Name) const;
  // The shared view of state Name at that size (the caller's reference);
  // nil for a state without views.
  core::TRef<gui::TStageView> GetStateView(const core::UString& Name, int32_t Width, int32_t Height) const;
  // Replaces View with that view, releasing the old one.
  void GetStateViewInto(core::TRef<gui::TStageView>& View, const core::UString& Name, int32_t Width,
                        int32_t Height) const;

  // Binds Style to Item and Scale, appends it to the item's theme list when
  // AddToList (the list takes a reference), then runs its Init.
  static void Setup(TCustomStyle* Style, gui::TStyleItem* Item, float Scale, bool AddToList);
};

// The first object of Item's theme list of StyleClass (or a descendant)
// whose Scale equals Scale exactly; nil when none. StyleClass must be
// TCustomStyle or derive from it ("Invalid CustomStyle Class").
TCustomStyle* FindCustomStyle(gui::TStyleItem* Item, float Scale, const TObjectClass& StyleClass);

// The style getter of a styled control: the style of class StyleClass for
// the item ItemName at the horizontal factor of Control's style set, found
// or made (and listed). Nil when Control has no store. Borrowed.
TCustomStyle* GetCustomStyle(gui::TFrameControl* Control, const core::UString& ItemName,
                             const TObjectClass& StyleClass);

template <class T>
T* GetCustomStyle(gui::TFrameControl* Control, const core::UString& ItemName) {
  return static_cast<T*>(GetCustomStyle(Control, ItemName, T::ClassInfo()));
}

}  // namespace controls
