/*
 * Finds or makes the style object that controls share when they use the same item, scale and
 * class. GetCustomStyle resolves the item through the control's style set and searches that item's
 * theme list; on a miss it creates an object, which Setup binds, lists and initialises. From then
 * on the style answers state and view lookups through its Item, at the Scale fixed in Setup.
 */
#include "gui/controls/styled_controls.h"

#include <cmath>

#include "core/exceptions.h"
#include "core/list.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_controls.h"
#include "gui/core/styles_store.h"

namespace controls {

const TObjectClass& TCustomStyle::ClassInfo() { return DescribeClass<TCustomStyle>("TCustomStyle", nullptr); }

gui::TStyleState* TCustomStyle::GetStyleState(const core::UString& Name) const {
  return Item ? Item->GetState(Name, Scale) : nullptr;
}

core::TRef<gui::TStageView> TCustomStyle::GetStateView(const core::UString& Name, int32_t Width,
                                                       int32_t Height) const {
  gui::TStyleState* state = GetStyleState(Name);
  return state ? state->GetView(Width, Height) : nullptr;
}

void TCustomStyle::GetStateViewInto(core::TRef<gui::TStageView>& View, const core::UString& Name, int32_t Width,
                                    int32_t Height) const {
  gui::TStyleState* state = GetStyleState(Name);
  // A missing state empties View, so the caller does not go on showing the picture of an earlier
  // state.
  if (state)
    state->GetViewInto(View, Width, Height);
  else
    View.Reset();
}

void TCustomStyle::Setup(TCustomStyle* Style, gui::TStyleItem* AItem, float AScale, bool AddToList) {
  Style->Item = AItem;
  Style->Store = AItem ? AItem->Store : nullptr;
  Style->Scale = AScale;
  if (AddToList && AItem) {
    // This reference belongs to the theme list. GetCustomStyle drops its own on return, so without
    // this one the pointer it hands out would dangle.
    core::AddRef(Style);
    AItem->GetThemeList()->Add(static_cast<core::TRefObject*>(Style));
  }
  // Runs last because a descendant's Init reads Item and Scale, as TSpeedButtonStyle's does.
  Style->Init();
}

namespace {

struct TStyleQuery {
  const TObjectClass* Class;
  float Scale;
};

bool IsWantedStyle(core::TRefObject* Object, const void* Context) {
  const auto* query = static_cast<const TStyleQuery*>(Context);
  const auto* style = dynamic_cast<TCustomStyle*>(Object);
  // Exact equality works because GetCustomStyle narrows the factor to float before both the search
  // and Setup: a factor of 1.1 is stored and sought as the same float.
  return style && query->Class->IsInstance(Object) && style->Scale == query->Scale;
}

}  // namespace

TCustomStyle* FindCustomStyle(gui::TStyleItem* Item, float Scale, const TObjectClass& StyleClass) {
  XYL_ASSERT(InheritsFrom(&StyleClass, &TCustomStyle::ClassInfo()), "Invalid CustomStyle Class");
  const TStyleQuery query{&StyleClass, Scale};
  return dynamic_cast<TCustomStyle*>(FindInThemeList(Item, &IsWantedStyle, &query));
}

TCustomStyle* GetCustomStyle(gui::TFrameControl* Control, const core::UString& ItemName,
                             const TObjectClass& StyleClass) {
  gui::TControlStyles* styles = Control ? Control->GetControlStyles() : nullptr;
  gui::TStyleItem* item = gui::GetStyleItem(styles, ItemName);
  if (!item) return nullptr;
  // The factor is a public field: one set by hand to no number or to
  // nothing would make every metric meaningless (and never equal itself,
  // so a style of its own every time).
  const double factor = styles->ScaleFactorX;
  const float scale = std::isfinite(factor) && factor > 0 ? float(factor) : 1.0f;
  if (TCustomStyle* found = FindCustomStyle(item, scale, StyleClass)) return found;
  XYL_ASSERT(StyleClass.Create, "Invalid CustomStyle Class");
  core::TRef<TCustomStyle> style =
      core::TRef<TCustomStyle>::Adopt(dynamic_cast<TCustomStyle*>(StyleClass.Create()));
  TCustomStyle::Setup(style.Get(), item, scale, true);
  return style.Get();  // the list holds it
}

}  // namespace controls
