// The column header strip above the detail lists: TFrameHeader holds a row
// of columns (a width and a caption each), paints them as one cached image
// drawn by its THeaderTheme, tracks the hot and the pressed column, resizes
// a column when the divider at its right edge is dragged and reports a click
// on a column. Sorting is the owner's business: it follows the header's
// Click (event 13, PressedColumn still names the column) and Changed
// (event 1: a width changed or a column was inserted) and reads the widths.
//
// THeaderTheme is shared: one per styles store item "HeaderTheme", kept in
// that item's theme list. Headers are made through the program-wide hook
// CreateFrameHeader, which StartFrameHeaderUnit sets at start-up.
//
// Units: pixels of the device; the height is 20 pixels at 96 pixels per
// inch, scaled by the device's vertical density. Colours are 32-bit
// (A << 24 | R << 16 | G << 8 | B), drawn opaque.
// Ownership: the header holds one reference on its styles and its theme and
// owns its cached image; the captions are its child controls. The theme
// holds one reference on the styles it was made for; the item's theme list
// holds the theme.
// Failure: a frame without control styles, a missing styles or item or
// theme fail assertions; column indexes out of range answer nil, 0 or
// change nothing; a strip of no width or height keeps no image.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"

namespace gui {
class TControlStyles;
class TFrameDevice;
class TStyleItem;
}  // namespace gui

namespace lists {

class THeaderTheme : public core::TRefObject {
 public:
  // Both required (assertion). Keeps a reference on Styles; Item is borrowed
  // (its theme list holds the theme, see GetHeaderTheme).
  THeaderTheme(gui::TControlStyles* Styles, gui::TStyleItem* Item);

  gui::TControlStyles* Styles = nullptr;  // one reference
  gui::TStyleItem* Item = nullptr;        // borrowed

  // (round(100 x dpiX / 96), round(20 x dpiY / 96)) of Device; 96 both
  // ways without one. The second value is the header's height.
  virtual core::TPoint GetSize(gui::TFrameDevice* Device);
  // The caption's place in a column from Left to Right of a strip Height
  // high: (Left + 8, 1, Right - 8, Height - 2), one pixel right and down
  // when pressed.
  virtual core::TRect GetCaptionRect(int32_t Left, int32_t Right, bool Pressed, int32_t Height);
  // A new opaque A8R8G8B8 picture of the strip: Count columns of Widths
  // from x = -Offset, then the rest as an empty cell. Pressed and Hot are
  // column indexes (-1 none). Nil for a side below 1 or a picture the bitmap
  // rules refuse.
  virtual core::TRef<raster::TDirectBitmap> Render(const int32_t* Widths, int32_t Count, int32_t Pressed,
                                                   int32_t Hot, int32_t Offset, int32_t Width, int32_t Height);

 protected:
  void Dispose() override;
};

// The theme kept on Styles' item "HeaderTheme", made and kept there on first
// use. Nil styles or a store without that item fail the theme's assertion.
THeaderTheme* GetHeaderTheme(gui::TControlStyles* Styles);

class TFrameHeader : public gui::TFrameControl {
 public:
  // How near (pixels) to a column's edge the divider zone reaches.
  static constexpr int32_t kDividerZone = 6;

  gui::TControlStyles* Styles = nullptr;  // one reference
  THeaderTheme* Theme = nullptr;          // one reference
  int32_t ColumnCount = 0;
  std::vector<int32_t> Widths;                  // capacity 4 at first, doubled when full
  std::vector<gui::TFrameCaption*> Captions;    // borrowed children, one per column
  core::TRef<raster::TImage> Image;             // the strip as last rendered
  int32_t PressedColumn = -1, HotColumn = -1;
  uint8_t Resizing = 0;    // the press was on a divider
  int32_t GrabOffset = 0;  // the pressed column's width minus the press x
  int32_t DividerCursor = 1;  // the window system's west-east resize cursor
  // Strips rendered so far (tests).
  int32_t Renders = 0;

  // Styles and theme required (assertion).
  TFrameHeader(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles, THeaderTheme* ATheme);

  // For 0 <= Index <= count: a new column of max(Width, 0) at Index, the
  // later ones shifted; answers its caption. Nil for other indexes.
  gui::TFrameCaption* InsertColumn(int32_t Index, int32_t Width);
  gui::TFrameCaption* AddColumn(int32_t Width) { return InsertColumn(ColumnCount, Width); }
  gui::TFrameCaption* GetColumnCaption(int32_t Index) const;
  int32_t GetColumnWidth(int32_t Index) const;
  // Stores max(Width, 0) when it differs; Changed.
  void SetColumnWidth(int32_t Index, int32_t Width);
  // The sum of the widths before Index (clamped to 0..count).
  int32_t GetColumnLeft(int32_t Index) const;
  // The column at (X, Y), -1 for none; OnDivider tells whether the point is
  // on that column's right divider (a column's first 6 pixels are the
  // previous column's divider, its last 6 its own, and the last column's
  // reaches 6 pixels beyond its edge).
  int32_t HitTestColumn(int32_t X, int32_t Y, bool& OnDivider) const;

  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;

 protected:
  void Dispose() override;

 private:
  // Places the captions, then renders and repaints.
  void LayoutCaptions();
  void Render();
};

// Makes a header on Frame (a fresh frame under its parent): the frame's
// control styles (assertion when none) and their "HeaderTheme" theme.
using TFrameHeaderCreator = TFrameHeader* (*)(gui::TDrawFrame* Frame);
// The program-wide creator; nil until StartFrameHeaderUnit runs. Other
// code makes headers only through it.
extern TFrameHeaderCreator CreateFrameHeader;
// Sets CreateFrameHeader to this unit's creator; idempotent.
void StartFrameHeaderUnit();

}  // namespace lists
