// The shared theme objects of the style items: one object per item and class
// (and, for a class whose looks depend on the display scale, per scale), kept
// in the item's theme list for as long as the item lives, and the base class
// of the control themes, TFrameControlTheme.
//
// Classes are named by class descriptors (TObjectClass): the virtual
// constructor, the instance test and the parent class, so that lookups and
// checks that take a class work at run time.
//
// Ownership: the item's theme list holds one reference to each theme; a
// theme holds one reference to the style set it was made for, so the set
// stays valid for as long as the theme does, whichever form asked first.
// Threads: the GUI thread only (the style store is).
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/ref_object.h"
#include "core/types.h"

namespace gui {
class TControlStyles;
class TStyleItem;
}  // namespace gui

namespace controls {

// A class as a value. Create is nil for an abstract class.
struct TObjectClass {
  const char* Name;
  core::TRefObject* (*Create)();                // a new object (count 1) of the class
  bool (*IsInstance)(core::TRefObject* Object);  // Object is of the class or derives from it
  const TObjectClass* Parent;                    // nil at the root of a hierarchy
};

// Whether Class is Base or derives from it (nil answers false).
bool InheritsFrom(const TObjectClass* Class, const TObjectClass* Base);

namespace detail {
template <class T>
core::TRefObject* CreateObject() {
  if constexpr (std::is_abstract_v<T>)
    return nullptr;
  else
    return core::Create<T>();
}
template <class T>
bool IsInstanceOf(core::TRefObject* Object) {
  return dynamic_cast<T*>(Object) != nullptr;
}
}  // namespace detail

// The descriptor of T (made once), whose parent class is Parent.
template <class T>
const TObjectClass& DescribeClass(const char* Name, const TObjectClass* Parent) {
  static const TObjectClass kClass{Name, &detail::CreateObject<T>, &detail::IsInstanceOf<T>, Parent};
  return kClass;
}

// The base of the control themes. A descendant reads its metrics and
// colours from Item in its own Init, and declares its descriptor
// (static ClassInfo) with this class's as an ancestor.
class TFrameControlTheme : public core::TRefObject {
 public:
  static const TObjectClass& ClassInfo();

  gui::TControlStyles* Styles = nullptr;  // one reference, released with the theme
  gui::TStyleItem* Item = nullptr;        // borrowed; its theme list holds this theme

  // Stores both (Styles gets the theme's reference).
  virtual void Init(gui::TControlStyles* Styles, gui::TStyleItem* Item);
  // True for a theme that reads scale-dependent values (fonts, metrics):
  // it is found by class and by the horizontal factor of its styles.
  virtual bool ScaleDependent() const { return false; }

 protected:
  void Dispose() override;
};

// The theme of ThemeClass (TFrameControlTheme or a descendant) for the item
// ItemName of Styles: the first object of the item's theme list that is of
// the class (and, for a scale-dependent class, was made for Styles' factor),
// else a new one appended to the list and given Init (Styles, Item). Nil
// without a store. A class that is not a theme class, or is abstract, fails
// the assertion "Invalid ControlTheme Class". The answer is borrowed.
TFrameControlTheme* GetControlTheme(gui::TControlStyles* Styles, const core::UString& ItemName,
                                    const TObjectClass& ThemeClass);

template <class T>
T* GetControlTheme(gui::TControlStyles* Styles, const core::UString& ItemName) {
  return static_cast<T*>(GetControlTheme(Styles, ItemName, T::ClassInfo()));
}

// The first object of Item's theme list that Accept answers true for; nil
// when none (or for a nil item).
core::TRefObject* FindInThemeList(gui::TStyleItem* Item, bool (*Accept)(core::TRefObject*, const void*),
                                  const void* Context);

}  // namespace controls
