// List themes: how the list controls draw their rows. One theme per control
// styles' item "list", made by a process-wide factory that units may chain.
//
// TListTheme is the plain look: highlighted rows filled with the selection
// colours and outlined so that a run of them shows one frame. TMyListTheme,
// which the unit chains in at start, draws selected rows with a light blue
// gradient mapped into the scheme's colours (on a dark store another factory
// installed before it is asked first).
//
// Row states are bit sets: 1 the list's current row, 2 a selected row.
// Colours are 32-bit (A << 24 | R << 16 | G << 8 | B); rectangles are canvas
// pixels, right and bottom exclusive. GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "render3d/draw_surface.h"
#include "text/font_params.h"

namespace gui {

class TColorStyles;
class TDrawFrame;

constexpr uint32_t kListRowCurrent = 1;
constexpr uint32_t kListRowSelected = 2;

class TListTheme : public core::TRefObject {
 public:
  // Styles: one reference is kept until the theme ends. The theme lives with
  // the store's item "list" and serves every set of that store, so it must
  // not outlast the set it was made for.
  explicit TListTheme(TColorStyles* Styles);

  TColorStyles* Styles;  // one reference
  int32_t ItemMargins[4] = {6, 3, 6, 3};  // left, top, right, bottom
  raster::TColor32 ItemTextColor = 0;     // the styles' TextColor

  // The font (its second colour the row's background) and frame colour of a
  // row; false when the row draws no background.
  virtual bool GetItemColors(bool Active, bool Enabled, uint32_t ItemState, text::TFontParams& Font,
                             raster::TColor32& FrameColor);
  bool GetItemFont(bool Active, bool Enabled, uint32_t ItemState, text::TFontParams& Font);
  virtual void DrawItemBackground(bool Active, bool Enabled, uint32_t ItemState, uint32_t PrevState,
                                  uint32_t NextState, render3d::TDrawSurfaceEx* Canvas, const core::TRect& R);
  // The height of a one-line row on Frame: the styles' TextFont, passed
  // through GetItemFont (active, enabled, state 0) so that descendants may
  // change it, measured on the frame (its line height), plus the top and
  // bottom item margins (unscaled). 0 without a frame.
  int32_t GetTextItemHeight(TDrawFrame* Frame);

 protected:
  void Dispose() override;
};

// The factory: a new theme for Styles, or nil to let a chained caller go on.
using TListThemeFactory = core::TRef<TListTheme> (*)(TColorStyles* Styles);
// The process's factory (after InstallMyListThemeFactory: TMyListTheme's
// chain over the one installed before it).
TListThemeFactory& ListThemeFactory();
// Puts TMyListTheme's factory in front of the process's factory. Called from
// a program's start list on the GUI thread; idempotent (chained once).
void InstallMyListThemeFactory();
core::TRef<TListTheme> NewListTheme(TColorStyles* Styles);
// The theme of the styles' item "list": the first TListTheme in its theme
// list, or one the factory makes, appended there. Nil without a store.
TListTheme* GetListTheme(TColorStyles* Styles);

// Blue, green and red each become the same channel of Ramp[255 - value]; alpha kept.
raster::TColor32 MapToSchemeColor(raster::TColor32 Color, const raster::TColor32* Ramp);

class TMyListTheme : public TListTheme {
 public:
  explicit TMyListTheme(TColorStyles* Styles) : TListTheme(Styles) {}

  // A selected row takes no colours from this theme (false); any other row
  // gets the styles' text colour (true).
  bool GetItemColors(bool Active, bool Enabled, uint32_t ItemState, text::TFontParams& Font,
                     raster::TColor32& FrameColor) override;
  // Draws only when Selected: the gradient (rows with the selected bit) and
  // the frame (current or selected rows). TopEdge 0 or 2, or a current row,
  // draws the top line; BottomEdge 0, or a current row, the bottom line.
  void DrawItemBackground(bool Active, bool Selected, uint32_t Flags, uint32_t TopEdge, uint32_t BottomEdge,
                          render3d::TDrawSurfaceEx* Canvas, const core::TRect& R) override;
  // A theme colour (R, G, B) as the rule of DrawItemBackground makes it.
  raster::TColor32 RowColor(raster::TColor32 Rgb, bool Active, bool Current) const;
  // The kept gradient of (current, active): 64 pixels wide, Height high.
  raster::TImage* SelectionImage(bool Current, bool Active, int32_t Height);

 protected:
  void Dispose() override;

 private:
  core::TRef<raster::TImage> Images_[2][2];
  int32_t Heights_[2][2] = {{0, 0}, {0, 0}};
};

}  // namespace gui
