/*
 * Shows a row of columns as one cached picture and turns mouse input into hover, press, width
 * drags and clicks. Changes to widths, the press or the size go through LayoutCaptions, which
 * places the caption controls and renders Image anew; Paint just copies that image. The theme
 * holds no column state: it is handed the widths and the pressed and hot indexes on each call.
 * MouseEvent updates those fields first and lays out once at the end if something visible changed.
 */
#include "gui/lists/frame_header.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/exceptions.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_frames.h"
#include "gui/core/input_types.h"
#include "gui/core/styles_store.h"
#include "render3d/draw_surface.h"

namespace lists {

TFrameHeaderCreator CreateFrameHeader = nullptr;

// Named apart: the lists' sources share unity batches.
namespace frame_header_impl {

constexpr uint32_t kOpaque = 0xFF000000u;

// Column positions are summed in 64 bits, since a few huge widths exceed 32; this brings them back
// into range without wrapping.
int32_t ClampToInt(int64_t V) {
  return int32_t(std::clamp<int64_t>(V, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// (I + 2) / 5 of the way from A to B per channel, the division truncated
// toward zero as integer steps of a colour ramp are.
uint32_t ShadeStep(uint32_t A, uint32_t B, int32_t I) {
  // Alpha is set here because the loop covers just the three colour channels. For I = 0, 1, 2 a
  // channel going from 100 to 200 becomes 140, 160, 180, so a result stays between its two ends
  // and cannot spill into the next channel.
  uint32_t out = kOpaque;
  for (int shift = 0; shift < 24; shift += 8) {
    const int32_t a = int32_t((A >> shift) & 0xFF), b = int32_t((B >> shift) & 0xFF);
    out |= uint32_t(a + (b - a) * (I + 2) / 5) << shift;
  }
  return out;
}

struct TCellColors {
  uint32_t Face, Shadow, HiLight;
};

// Fills R cut to the cell Cell (both in picture coordinates).
void FillIn(raster::TDirectBitmap* Bitmap, const core::TRect& Cell, int64_t L, int64_t T, int64_t R, int64_t B,
            uint32_t Color) {
  const core::TRect r{ClampToInt(std::max<int64_t>(L, Cell.Left)), ClampToInt(std::max<int64_t>(T, Cell.Top)),
                      ClampToInt(std::min<int64_t>(R, Cell.Right)), ClampToInt(std::min<int64_t>(B, Cell.Bottom))};
  // A rectangle wholly outside the cell comes out empty or inverted after the cut and is dropped
  // here.
  if (r.Left < r.Right && r.Top < r.Bottom) raster::FillBitmapRect(Bitmap, r, Color);
}

// One cell of width W at X; nothing of it leaves the cell.
void DrawCell(raster::TDirectBitmap* Bitmap, const TCellColors& C, int64_t X, int64_t W, bool Pressed, bool Hot,
              bool Separator) {
  const int64_t h = Bitmap->Height();
  // The cell is the visible part, while the lines below are placed from the uncut X and W. With X
  // = -30 and W = 50 the cell is 0 to 20, and the left line at -30 is cut away instead of moving
  // to 0.
  const core::TRect cell{ClampToInt(std::max<int64_t>(X, 0)), 0, ClampToInt(std::min<int64_t>(X + W, Bitmap->Width())),
                         int32_t(h)};
  // Columns of zero width and columns wholly left of the picture end here.
  if (cell.Left >= cell.Right) return;
  // Pressed wins over hot when a column is both.
  const uint32_t back = Pressed ? raster::AverageColor32(C.Shadow, C.HiLight)
                        : Hot   ? raster::AverageColor32(C.HiLight, C.Face)
                                : C.Face;
  FillIn(Bitmap, cell, X, 0, X + W, h, back);
  // A pressed cell is framed on all four sides and gets neither the bottom ramp nor a separator.
  if (Pressed) {
    FillIn(Bitmap, cell, X, 0, X + W, 1, C.Shadow);
    FillIn(Bitmap, cell, X, h - 1, X + W, h, C.Shadow);
    FillIn(Bitmap, cell, X, 0, X + 1, h, C.Shadow);
    FillIn(Bitmap, cell, X + W - 1, 0, X + W, h, C.Shadow);
    return;
  }
  // The ramp runs upward from the last row: i = 0 is the bottom line, nearest to the shadow
  // colour, and i = 2 is the nearest to the face.
  for (int32_t i = 0; i < 3; ++i) FillIn(Bitmap, cell, X, h - 1 - i, X + W, h - i, ShadeStep(C.Shadow, C.Face, i));
  if (!Separator || Hot) return;
  // The separator takes the cell's last two pixel columns and keeps 3 pixels off the top and
  // bottom. In a strip 6 pixels high or lower its rectangle is empty.
  FillIn(Bitmap, cell, X + W - 2, 3, X + W - 1, h - 3, raster::AverageColor32(C.Shadow, C.Face));
  FillIn(Bitmap, cell, X + W - 1, 3, X + W, h - 3, C.HiLight);
}

TFrameHeader* NewFrameHeader(gui::TDrawFrame* Frame) {
  gui::TControlStyles* styles = gui::ControlStylesOfFrame(Frame);
  XYL_ASSERT(styles, " >> CreateFrameHeader: the frame has no control styles << ");
  return core::Create<TFrameHeader>(Frame, styles, GetHeaderTheme(styles));
}

}  // namespace frame_header_impl

using namespace frame_header_impl;

void StartFrameHeaderUnit() { CreateFrameHeader = &NewFrameHeader; }

// --- THeaderTheme -------------------------------------------------------------------

THeaderTheme::THeaderTheme(gui::TControlStyles* AStyles, gui::TStyleItem* AItem) : Styles(AStyles), Item(AItem) {
  XYL_ASSERT(AStyles && AItem, " >> THeaderTheme.Create: Styles or StyleItem has not Assigned << ");
  core::AddRef(Styles);
}

void THeaderTheme::Dispose() {
  core::Free(std::exchange(Styles, nullptr));
  Item = nullptr;
  core::TRefObject::Dispose();
}

// By the header's formula, 144 pixels per inch gives (150, 30). ConstrainSize uses the second
// value and leaves the width to the caller.
core::TPoint THeaderTheme::GetSize(gui::TFrameDevice* Device) {
  const double dpiX = Device ? Device->PixelsPerInchX : 96.0, dpiY = Device ? Device->PixelsPerInchY : 96.0;
  // A density of no number or out of all reason counts as the plain one.
  const auto scaled = [](double Base, double Dpi) {
    const double factor = gui::TControlStyles::ScaleFactorOf(Dpi);
    return int32_t(std::nearbyint(Base * factor));
  };
  return {scaled(100, dpiX), scaled(20, dpiY)};
}

core::TRect THeaderTheme::GetCaptionRect(int32_t Left, int32_t Right, bool Pressed, int32_t Height) {
  const int32_t d = Pressed ? 1 : 0;
  // A column from 0 to 100 in a strip 20 high gives (8, 1, 92, 18), and (9, 2, 93, 19) when
  // pressed. The sums are made in 64 bits so that positions clamped to the integer limits do not
  // wrap.
  return {ClampToInt(int64_t(Left) + 8 + d), 1 + d, ClampToInt(int64_t(Right) - 8 + d), ClampToInt(int64_t(Height) - 2 + d)};
}

core::TRef<raster::TDirectBitmap> THeaderTheme::Render(const int32_t* Widths, int32_t Count, int32_t Pressed,
                                                       int32_t Hot, int32_t Offset, int32_t Width, int32_t Height) {
  if (Width < 1 || Height < 1) return nullptr;
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(Width, Height, raster::pfA8R8G8B8.Get());
  if (!bitmap) return nullptr;
  const TCellColors colors{Styles->DefaultBack | kOpaque, Styles->Shadow3D | kOpaque, Styles->HiLight3D | kOpaque};
  int64_t x = -int64_t(Offset);
  // Stops at the first column that begins beyond the right edge. Null Widths skip the loop, and
  // the whole strip is then drawn as the empty cell.
  for (int32_t i = 0; Widths && i < Count && x < Width; ++i) {
    const int64_t w = std::max(Widths[i], 0);
    DrawCell(bitmap.Get(), colors, x, w, i == Pressed, i == Hot, true);
    x += w;
  }
  // Widths of 60 and 80 in a strip of 200 leave 140 to 200 for this cell, drawn without a
  // separator.
  if (x < Width) DrawCell(bitmap.Get(), colors, x, Width - x, false, false, false);
  return bitmap;
}

THeaderTheme* GetHeaderTheme(gui::TControlStyles* Styles) {
  // Nil styles give a nil item, which skips the search and reaches the assertion in the theme's
  // constructor before item is used below.
  gui::TStyleItem* item = Styles ? gui::GetStyleItem(Styles, u"HeaderTheme") : nullptr;
  if (item) {
    core::TList* themes = item->GetThemeList();
    // The item's list may hold themes of other classes, so the first one of the right class is
    // taken.
    for (int32_t i = 0; i < themes->Count(); ++i)
      if (auto* theme = dynamic_cast<THeaderTheme*>(static_cast<core::TRefObject*>(themes->GetItem(i)))) return theme;
  }
  core::TRef<THeaderTheme> theme = core::New<THeaderTheme>(Styles, item);  // asserts both
  // Stored as a TRefObject pointer because the search above reads entries back as that type before
  // its dynamic cast.
  item->GetThemeList()->Add(static_cast<core::TRefObject*>(theme.Get()));
  return theme.Detach();  // the list's reference
}

// --- TFrameHeader -------------------------------------------------------------------

TFrameHeader::TFrameHeader(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles, THeaderTheme* ATheme)
    : TFrameControl(Frame), Styles(AStyles), Theme(ATheme) {
  XYL_ASSERT(AStyles && ATheme, " >> TFrameHeader.Create: Styles or Theme has not Assigned << ");
  core::AddRef(Styles);
  core::AddRef(Theme);
  Widths.reserve(4);
  Captions.reserve(4);
  // ConstrainSize replaces the height given here. That needs Theme to be set, and this class's
  // overrides were not yet in effect while the base constructor ran.
  SetSize(Width, Height);  // the theme's height from the start
}

void TFrameHeader::Dispose() {
  TFrameControl::Dispose();  // the captions go with the children
  Captions.clear();
  Image.Reset();
  core::Free(std::exchange(Theme, nullptr));
  core::Free(std::exchange(Styles, nullptr));
}

gui::TFrameCaption* TFrameHeader::InsertColumn(int32_t Index, int32_t Width) {
  if (Index < 0 || Index > ColumnCount) return nullptr;
  gui::TFrameCaption* caption = gui::NewCaption(CreateChildFrame(), u"");
  // Both vectors are grown together, 4, 8, 16 and so on, so they keep room for the same number of
  // columns.
  if (Widths.size() == Widths.capacity()) {
    Widths.reserve(Widths.capacity() * 2);
    Captions.reserve(Widths.capacity());
  }
  Widths.insert(Widths.begin() + Index, std::max(Width, 0));
  Captions.insert(Captions.begin() + Index, caption);
  ++ColumnCount;
  // Listeners are told here before the new caption is placed and the strip rendered; the widths
  // and captions are already in step.
  Changed(nullptr);
  LayoutCaptions();
  return caption;
}

gui::TFrameCaption* TFrameHeader::GetColumnCaption(int32_t Index) const {
  return Index >= 0 && Index < ColumnCount ? Captions[size_t(Index)] : nullptr;
}

int32_t TFrameHeader::GetColumnWidth(int32_t Index) const {
  return Index >= 0 && Index < ColumnCount ? Widths[size_t(Index)] : 0;
}

void TFrameHeader::SetColumnWidth(int32_t Index, int32_t Width) {
  if (Index < 0 || Index >= ColumnCount) return;
  const int32_t w = std::max(Width, 0);
  // Compared after clamping, so setting -5 on a column of width 0 is no change.
  if (Widths[size_t(Index)] == w) return;
  Widths[size_t(Index)] = w;
  LayoutCaptions();
  Changed(nullptr);
}

// With widths 50 and 30, index 1 gives 50 and any index from 2 on gives 80; a negative index gives
// 0.
int32_t TFrameHeader::GetColumnLeft(int32_t Index) const {
  int64_t sum = 0;
  for (int32_t i = 0; i < std::min(Index, ColumnCount); ++i) sum += Widths[size_t(i)];
  return ClampToInt(sum);
}

// Widths 100 and 80: X from 94 to 105 is the divider of column 0, 106 to 173 the body of column 1,
// and 174 to 185 the divider of column 1.
int32_t TFrameHeader::HitTestColumn(int32_t X, int32_t Y, bool& OnDivider) const {
  OnDivider = false;
  if (Y < 0 || Y >= Height) return -1;
  int64_t c = 0;
  for (int32_t i = 0; i < ColumnCount; ++i) {
    const int64_t d = c + Widths[size_t(i)];
    const int64_t end = i == ColumnCount - 1 ? d + kDividerZone : d;
    if (c <= X && X < end) {
      // A column's own divider is tested first, so a column of 6 pixels or fewer is all its own
      // divider.
      if (X >= d - kDividerZone) {
        OnDivider = true;
        return i;
      }
      // This also keeps a column of zero width reachable: no point lies within it, but the first
      // pixels of the column after it answer with its index, so it can be dragged open again.
      if (i > 0 && X - c < kDividerZone) {
        OnDivider = true;
        return i - 1;
      }
      return i;
    }
    c = d;
  }
  return -1;
}

void TFrameHeader::ConstrainSize(int32_t& W, int32_t& H) {
  TFrameControl::ConstrainSize(W, H);
  // Theme can be nil here, since Dispose clears it.
  if (Theme) H = Theme->GetSize(Frame ? Frame->Device : nullptr).Y;
}

void TFrameHeader::Resized() {
  LayoutCaptions();
  if (Frame) Frame->SetClip({0, 0, Width, Height}, true);
  TFrameControl::Resized();
}

void TFrameHeader::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (Canvas && Image) Canvas->DrawBitmap(Image.Get(), {0, 0, Width, Height}, 0, 0);
}

void TFrameHeader::LayoutCaptions() {
  int64_t left = 0;
  for (int32_t i = 0; i < ColumnCount; ++i) {
    const int64_t right = left + Widths[size_t(i)];
    // A press on a divider starts a drag, so the column's caption does not shift as it does for a
    // click.
    const bool pressed = i == PressedColumn && !Resizing;
    Captions[size_t(i)]->SetBoundsRect(Theme->GetCaptionRect(ClampToInt(left), ClampToInt(right), pressed, Height));
    left = right;
  }
  Render();
  Invalidate();
}

void TFrameHeader::Render() {
  // Dropped first, so a strip without area or a refused bitmap leaves no outdated picture behind.
  Image.Reset();
  if (Width <= 0 || Height <= 0 || !Theme) return;
  ++Renders;
  core::TRef<raster::TDirectBitmap> bitmap =
      Theme->Render(Widths.data(), ColumnCount, Resizing ? -1 : PressedColumn, HotColumn, 0, Width, Height);
  if (bitmap) Image = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"FrameHeader");
}

void TFrameHeader::MouseEvent(gui::TMouseEx* Mouse) {
  if (!Mouse) return;
  const int32_t x = Mouse->Pos.X, y = Mouse->Pos.Y;
  bool widthChanged = false, pressChanged = false;
  // The drag is applied before the hit test, so the test below already sees the new width.
  if (Mouse->Kind == gui::maMove && Resizing && PressedColumn >= 0 && PressedColumn < ColumnCount) {
    const int32_t w = ClampToInt(std::max<int64_t>(0, int64_t(x) + GrabOffset));
    if (Widths[size_t(PressedColumn)] != w) {
      Widths[size_t(PressedColumn)] = w;
      widthChanged = true;
    }
  }
  bool onDivider = false;
  // Columns may extend beyond the strip's right edge, and HitTestColumn does not check for that,
  // so the test is made here.
  const bool inside = x >= 0 && x < Width && y >= 0 && y < Height;
  const int32_t hit = inside ? HitTestColumn(x, y, onDivider) : -1;
  if (!inside) onDivider = false;
  const int32_t hotBefore = HotColumn;
  HotColumn = hit;
  if (Mouse->Kind == gui::maDown && Mouse->Button == gui::mbLeft && !Mouse->Captured) {
    PressedColumn = hit;
    Resizing = hit >= 0 && onDivider;
    // Keeps the edge at the same distance from the pointer for the whole drag. Width 100 pressed
    // at x = 97 gives 3, and a move to 140 then gives 143. The column's left edge cancels out, so
    // it need not be known.
    if (hit >= 0) GrabOffset = ClampToInt(int64_t(Widths[size_t(hit)]) - x);
    pressChanged = true;
  } else if (Mouse->Kind == gui::maUp && Mouse->Button == gui::mbLeft && PressedColumn >= 0) {
    // A divider drag is never a click, wherever it ends.
    if (!Resizing && !onDivider && hit == PressedColumn) Click();
    // Must stay after Click, whose listeners read PressedColumn to learn which column was clicked.
    PressedColumn = -1;
    Resizing = 0;
    pressChanged = true;
  }
  // During a drag the cursor stays even when the pointer is off the divider.
  if ((onDivider && hit >= 0) || (Resizing && PressedColumn >= 0)) Mouse->Cursor = DividerCursor;
  if (widthChanged || pressChanged || HotColumn != hotBefore) LayoutCaptions();
  // Sent after the layout and for each move that changes the width, not once at the release.
  if (widthChanged) Changed(nullptr);
  TFrameControl::MouseEvent(Mouse);
}

void TFrameHeader::MouseLeave() {
  // PressedColumn and Resizing are kept, so a drag survives the pointer leaving. Caption places do
  // not depend on the hot column, so rendering alone is enough.
  HotColumn = -1;
  Render();
  Invalidate();
  TFrameControl::MouseLeave();
}

}  // namespace lists
