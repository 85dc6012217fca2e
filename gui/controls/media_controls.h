// The transport and position controls of the media previews.
//
// TFrameMediaButton: a push button drawn from the cells of one strip
// bitmap: cell 0 the normal background, cell 1 the pressed background, the
// cells from 2 on glyphs. Its size is one cell. A click is event 13.
//
// TFrameMediaTracker: a horizontal slider with a thumb picture whose
// position is a fraction 0..1 (single precision). Every change of the drawn
// thumb, and every press, drag and release of it, is event 1; while the
// pointer drags the thumb (and during a notified set) Dragging is raised, so
// an owner can tell live updates from the final one. The slider is also the
// value control of the track-bar option and the float edit's pop-up slider.
//
// The built-in skin (two button strips and the thumb at 100, 125 and 150 %
// display scale, 32-bit pictures with alpha) is decoded once on first use and
// kept until the process ends; at other scales it is stretched as nine-patches
// with margins of 3 pixels. Skin pictures go through MediaSkinColorMap, which
// is disabled (pictures as drawn) until a theme fills it.
//
// Ownership: controls belong to their parent as every control does. With
// HandOver a setter takes over the caller's reference of a bitmap, else it
// adds a reference of its own; the caller never frees a bitmap it handed over.
// Sizes are device pixels. Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/codecs/skin_colors.h"
#include "graphics/raster/image.h"
#include "gui/core/frame_controls.h"

namespace controls {

// Strip kinds of CreateMediaButton.
enum : int32_t { mbkSmall = 0, mbkLarge = 1 };
// Glyphs of the built-in strips (the large strip has all, the small one the first four).
enum : int32_t {
  mgPlay = 0,
  mgStop = 1,
  mgPause = 2,
  mgRecord = 3,
  mgPrevious = 4,
  mgNext = 5,
  mgRewind = 6,
  mgFastForward = 7,
  mgLoop = 8,
  mgSound = 9,
  mgMute = 10,
  mgEject = 11,
};

class TFrameMediaButton : public gui::TFrameControl {
 public:
  core::TRef<raster::TImage> Strip;  // one reference; nil: nothing drawn
  int32_t CellCount = 1;             // at least 1
  uint8_t OwnsStrip = 0;             // the strip was handed over
  uint8_t Pressed = 0;
  int32_t Glyph = 0;     // drawn from cell Glyph + 2, clamped to the strip
  uint8_t HotTrack = 0;  // the background shows only while hovered
  uint8_t Hover = 0;
  uint8_t NoPressOffset = 0;  // the glyph does not shift while pressed

  explicit TFrameMediaButton(gui::TDrawFrame* Frame);

  // Replaces the strip (recoloured through MediaSkinColorMap), stores
  // max(Cells, 1) and applies the size of one cell.
  void SetStrip(raster::TImage* Bitmap, bool HandOver, int32_t Cells);
  void SetGlyph(int32_t Index);
  void SetHotTrack(bool On);
  // Width of one cell (0 without a strip).
  int32_t CellWidth() const;

  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& W, int32_t& H) override;

 protected:
  void Dispose() override;

 private:
  void DrawCell(render3d::TDrawSurfaceEx* Canvas, int32_t Cell, int32_t X, int32_t Y);
  // Cell with every alpha halved, made when first drawn disabled.
  raster::TImage* DisabledCell(int32_t Cell);
  core::TRef<raster::TImage> DisabledCell_;
  int32_t DisabledCellIndex_ = -1;
};

class TFrameMediaTracker : public gui::TFrameControl {
 public:
  core::TRef<raster::TImage> Thumb;  // one reference; nil: no thumb, no dragging
  uint8_t OwnsThumb = 0;
  float Position = 0;      // 0..1
  uint8_t Dragging = 0;    // also raised during a notified set
  int32_t Resolution = 0;  // sub-pixel thumb steps per pixel; below 2: whole pixels
  uint8_t ThumbOnly = 0;   // no track drawn
  uint8_t InsetTrack = 0;  // the track's ends are inset by half the thumb

  explicit TFrameMediaTracker(gui::TDrawFrame* Frame);

  // Recoloured through MediaSkinColorMap; the size is kept at least the thumb's.
  void SetThumb(raster::TImage* Bitmap, bool HandOver);
  // N below 0 becomes 0.
  void SetResolution(int32_t N);
  bool SetPosition(double X) { return SetPositionEx(X, false); }
  // X is clamped to 0..1 (NaN counts as 0); a change below 1e-7 is ignored
  // (false). True when the drawn thumb moved, which repaints and signals
  // event 1. With Notify event 1 follows in any case, with Dragging lowered,
  // so the owner also hears of a set that moved the thumb by less than a pixel.
  bool SetPositionEx(double X, bool Notify);
  // The thumb's offset in sub-pixel steps: round((width - thumb width) x
  // position x max(Resolution, 1)).
  int64_t ThumbOffset() const;
  int32_t ThumbWidth() const;
  int32_t ThumbHeight() const;
  // Where the track bar lies (with ThumbOnly: the area the thumb runs in).
  core::TRect TrackRect();

  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  // The preferred size: the thumb's width; max(6 scaled, thumb height).
  int32_t GetWidth() override;
  int32_t GetHeight() override;

 protected:
  void Dispose() override;

 private:
  // Puts the thumb's centre at X; true when that signalled event 1.
  bool MoveThumbTo(int32_t X);
  core::TRef<raster::TImage> Track_;  // the bar, made for TrackSize_
  core::TPoint TrackSize_;
};

// A media button under Parent with the large strip for Kind mbkLarge, else
// the small one, stretched cell by cell to the styles' scale when that is
// not 1; nil for a nil parent.
TFrameMediaButton* CreateMediaButton(gui::TFrameControl* Parent, int32_t Kind);
// A slider under Parent whose thumb is the built-in one for the styles'
// scale, stretched by the factors; nil for a nil parent.
TFrameMediaTracker* CreateMediaTracker(gui::TFrameControl* Parent, double WidthFactor, double HeightFactor);

// The built-in skin pictures (borrowed, kept by the unit; nil when the data
// does not decode), decoded together on first request.
enum : int32_t {
  msStripSmall = 0,
  msStripLarge = 1,
  msThumb100 = 2,
  msThumb125 = 3,
  msThumb150 = 4,
  MediaSkinCount = 5
};
raster::TImage* MediaSkinImage(int32_t Index);
// The skin's number of cells of a strip picture.
int32_t MediaStripCells(int32_t Kind);
// Releases the skin pictures; a later request decodes them again. The
// process end calls it by itself.
void ReleaseMediaSkin();
// The colour map skin pictures go through (disabled at first).
codecs::TColorMap& MediaSkinColorMap();

// The built-in thumb for a display scale: Base is 100, 125 or 150 (the
// picture's percentage), Size the thumb's size after stretching.
struct TThumbChoice {
  int32_t Skin = msThumb100;
  int32_t Base = 100;
  core::TPoint Size;
  bool Stretch = false;
};
TThumbChoice ChooseMediaThumb(double Scale, double WidthFactor, double HeightFactor);

}  // namespace controls
