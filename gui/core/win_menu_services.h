// The menu services of a form with a window (TWinMenuServices): popups are
// native menus (TKrMenu) built from the description when shown, the form's
// bar is a native bar whose submenus are built from the main items'
// descriptions, and a form of the dark colour scheme draws its bar itself in
// the theme's colours (TMenuTheme).
//
// Installing the unit (InstallWinMenuServices) sets CreateMenuServicesHook
// to CreateWinMenuServices and CreateShellMenuHook to CreateShellMenuDesc.
//
// Ownership: the services own their bar, their last popup menu and their
// theme; main items hold their native bar items' references.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "graphics/raster/color_types.h"
#include "gui/core/menu_desc.h"
#include "gui/core/native_menus.h"
#include "text/font_params.h"

namespace gui {

class TColorStyles;
class TWinFormController;

// This desktop's system colours the theme takes.
constexpr raster::TFColor kHighlightTextColor{255, 255, 255};  // COLOR_HIGHLIGHTTEXT
constexpr raster::TFColor kMenuHighlightColor{255, 153, 51};   // COLOR_MENUHILIGHT (B, G, R)

class TMenuTheme : public core::TRefObject {
 public:
  text::TFontParams Font;
  raster::TFColor BarColor{};
  raster::TFColor HighlightTextColor{};
  raster::TFColor HighlightColor{};
  raster::TFColor DisabledTextColor{};
};
// The theme of a dark store's styles: the styles' default font, its second
// colour as the bar, the desktop's highlight colours, GradientColor(0.5) for
// disabled text. Nil when Styles has no store.
core::TRef<TMenuTheme> MakeMenuTheme(const TColorStyles* Styles);

class TWinMenuServices : public TMenuServices {
 public:
  // Form: borrowed (the form outlives its services); Theme: taken over (may be nil).
  TWinMenuServices(TWinFormController* Form, TMenuTheme* Theme);

  TWinFormController* const Form;
  TMenuTheme* Theme = nullptr;    // owned
  TKrMenu* MainMenu = nullptr;    // owned, the native bar
  TKrMenu* PopupMenu = nullptr;   // owned, the last popup's native menu
  int32_t BarUpdates = 0;         // UpdateMenuBar calls, for tests

  TMainMenuItem* CreateMainMenuItem(TMainMenuItem* Previous, const core::UString& Caption,
                                    TMenuDesc* Menu) override;
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) override;
  // Detaches the bar and, unless hidden, attaches it again.
  void UpdateMenuBar() override;

 protected:
  void Dispose() override;

 private:
  void MeasureItem(TKrMenuItem* Item, int32_t& Width, int32_t& Height);
  void DrawItem(TKrMenuItem* Item, platform::HDC DC, const core::TRect& Rect, bool Selected);
};

class TWinMainMenuItem : public TMainMenuItem {
 public:
  core::TRef<TKrMenuItem> NativeItem;  // in the services' bar
  uint8_t SubMenuDeferred = 0;  // the description changed while the submenu existed

  void UpdateItem() override;
  void MenuChanged() override;

 protected:
  // Takes the native item off the bar.
  void Dispose() override;

 private:
  friend class TWinMenuServices;
  void NativeClicked(TKrMenuItem* Item);
  void SubMenuOpening(TKrMenu* Menu);
};

// Fills Native from Description (reusing its items; see the unit's text).
void BuildNativeMenu(TKrMenu* Native, TMenuDesc* Description);

// Nil when the form has no window controller; a theme when its styles'
// store is dark.
TMenuServices* CreateWinMenuServices(TKrForm* Form, TColorStyles* Styles);

// The bar's owner-drawn items: the native item's caption without "&"; the
// last item of its menu that is not hidden.
core::UString GetMenuBarCaption(const TKrMenuItem* Item);
bool IsLastVisibleBarItem(const TKrMenuItem* Item);
// Width: the caption's width in the theme's font; Height: SM_CYMENU.
void MeasureMenuBarItem(TWinMenuServices* Services, TKrMenuItem* Item, int32_t& Width, int32_t& Height);
// Disabled text in DisabledTextColor, a selected item in HighlightTextColor
// on HighlightColor, the rest in BarColor (to the bar's right edge after the
// last visible item), the caption centred.
void DrawMenuBarItem(TWinMenuServices* Services, TKrMenuItem* Item, platform::HDC DC, const core::TRect& Rect,
                     bool Selected);

// Sets the two factory hooks (once is enough; repeating does no harm).
void InstallWinMenuServices();

}  // namespace gui
