/*
 * Finds the theme of a style item by walking the item's theme list with a predicate, and builds
 * one through the class descriptor when the walk finds nothing. GetControlTheme packs the class
 * and the scale factor into a query, which FindInThemeList hands on untyped to IsWantedTheme. A
 * miss leads to Create, Init and Add, so the next equal request stops at the stored object.
 */
#include "gui/controls/control_theme.h"

#include <cmath>
#include <utility>

#include "core/exceptions.h"
#include "core/list.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"

namespace controls {

bool InheritsFrom(const TObjectClass* Class, const TObjectClass* Base) {
  for (; Class && Base; Class = Class->Parent)
    if (Class == Base) return true;
  return false;
}

core::TRefObject* FindInThemeList(gui::TStyleItem* Item, bool (*Accept)(core::TRefObject*, const void*),
                                  const void* Context) {
  core::TList* themes = gui::GetThemeList(Item);
  if (!themes) return nullptr;
  for (int32_t i = 0; i < themes->Count(); ++i) {
    auto* object = static_cast<core::TRefObject*>(themes->GetItem(i));
    if (object && Accept(object, Context)) return object;
  }
  return nullptr;
}

// --- TFrameControlTheme ---------------------------------------------------------

const TObjectClass& TFrameControlTheme::ClassInfo() {
  return DescribeClass<TFrameControlTheme>("TFrameControlTheme", nullptr);
}

void TFrameControlTheme::Init(gui::TControlStyles* AStyles, gui::TStyleItem* AItem) {
  // The new set gains its reference before the old one is released, so a second Init with the same
  // set cannot free it in between.
  core::AddRef(AStyles);
  gui::TControlStyles* old = std::exchange(Styles, AStyles);
  core::Free(old);
  Item = AItem;
}

void TFrameControlTheme::Dispose() {
  core::FreeAndNilObj(Styles);
  core::TRefObject::Dispose();
}

namespace {

struct TThemeQuery {
  const TObjectClass* Class;
  double Factor;
};

double SaneFactor(double Factor) { return std::isfinite(Factor) && Factor > 0 ? Factor : 1.0; }

bool IsWantedTheme(core::TRefObject* Object, const void* Context) {
  const auto* query = static_cast<const TThemeQuery*>(Context);
  // Descendants pass too, so a request for a base class can be answered by a derived theme
  // standing earlier in the list.
  if (!query->Class->IsInstance(Object)) return false;
  const auto* theme = dynamic_cast<TFrameControlTheme*>(Object);
  if (!theme || !theme->ScaleDependent()) return true;
  // The factors must match exactly: a theme made at 1.25 is not found at 1.5, and a second one is
  // made.
  return theme->Styles && SaneFactor(theme->Styles->ScaleFactorX) == query->Factor;
}

}  // namespace

TFrameControlTheme* GetControlTheme(gui::TControlStyles* Styles, const core::UString& ItemName,
                                    const TObjectClass& ThemeClass) {
  XYL_ASSERT(InheritsFrom(&ThemeClass, &TFrameControlTheme::ClassInfo()) && ThemeClass.Create,
             "Invalid ControlTheme Class");
  gui::TStyleItem* item = gui::GetStyleItem(Styles, ItemName);
  if (!item) return nullptr;
  // A factor of no number never equals itself: such themes are all one.
  const TThemeQuery query{&ThemeClass, SaneFactor(Styles->ScaleFactorX)};
  if (core::TRefObject* found = FindInThemeList(item, &IsWantedTheme, &query))
    return static_cast<TFrameControlTheme*>(found);
  core::TRef<TFrameControlTheme> theme =
      core::TRef<TFrameControlTheme>::Adopt(dynamic_cast<TFrameControlTheme*>(ThemeClass.Create()));
  // Init comes before Add, so the list receives the theme with its styles already set;
  // IsWantedTheme needs them for a scale-dependent match.
  theme->Init(Styles, item);
  item->GetThemeList()->Add(static_cast<core::TRefObject*>(theme.Get()));
  return theme.Detach();  // the list's reference
}

}  // namespace controls
