// The small push controls of a tab strip: TPushControl draws itself with one
// image per state, made on demand (CreateImage) and dropped whenever the
// state changes; TThemedTabArrow is the strip's scroll arrow, which repeats
// its click while held, on the form's update ticks (no timer of its own).
//
// Mouse: a move sets Hot from the record's hit (the device's hit test of the
// control); a left press sets Pressed; a left release while Pressed clears
// it and clicks (event 13) when Hot. A control that is not Shown paints
// nothing and claims no point, so the mouse passes through it.
//
// Ownership: the control owns its image; the arrow borrows its theme (the
// style item's theme list holds it) and its owner (its parent control).
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/frame_controls.h"

namespace raster {
class TImage;
}

namespace controls {

class TFrameTabControlTheme;

class TPushControl : public gui::TFrameControl {
 public:
  explicit TPushControl(gui::TDrawFrame* Frame);

  core::TRef<raster::TImage> Image;  // of the current state; nil until needed
  core::TPoint ImageOffset;          // the image's top-left relative to the control
  bool Shown = true;
  bool Hot = false;      // the mouse is over the control
  bool Pressed = false;  // the left button went down on it and has not come up

  // Nothing when unchanged; otherwise drops the image with a repaint, and
  // when shown makes the new one at once and repaints.
  void SetShown(bool Shown);
  void SetHot(bool Hot);
  // Repaints when asked (before the image goes, so that its whole area is
  // covered), frees the image and resets ImageOffset.
  void DropImage(bool Repaint);
  // Makes the image when there is none; a new image is repainted when asked
  // (its area may reach beyond the control's rectangle).
  void EnsureImage(bool Repaint);

  // The image of the current state, setting ImageOffset; nil draws nothing.
  virtual core::TRef<raster::TImage> CreateImage() = 0;
  // The part of the image's rectangle at ImageOffset inside the control's
  // rectangle; false (and an empty rectangle) when nothing is left.
  virtual bool GetImageRect(core::TRect& R);
  virtual void SetPressed(bool Pressed);
  // Whether Paint draws the image; a tab answers false, since its control
  // paints the tabs' images in its own order.
  virtual bool DrawsOwnImage() const { return true; }

  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  bool ContainsPoint(int32_t X, int32_t Y) override;

 protected:
  void Dispose() override;
};

// What an arrow asks of the tab control it scrolls.
class TTabStripScroller {
 public:
  virtual ~TTabStripScroller() = default;
  virtual int32_t GetTabPosition() = 0;
  // One tab toward the strip's start, its end.
  virtual void ScrollTowardStart() = 0;
  virtual void ScrollTowardEnd() = 0;
};

class TThemedTabArrow : public TPushControl {
 public:
  // Direction 0 the right arrow (scrolls toward the end), 1 the left arrow.
  TThemedTabArrow(gui::TDrawFrame* Frame, TFrameTabControlTheme* Theme, TTabStripScroller* Owner,
                  uint8_t Direction);

  TFrameTabControlTheme* Theme;  // borrowed
  TTabStripScroller* Owner;      // borrowed
  uint8_t Direction;
  uint32_t LastRepeat = 0;  // the low 32 bits of GetCurrentTicks at the last press or click
  bool Held = false;        // the left button is down on the arrow

  // Press: Held, an update tick requested, LastRepeat now. Release: not Held.
  void MouseEvent(gui::TMouseEx* Mouse) override;
  // Leaving with the button down stops the repeat.
  void MouseLeave() override;
  // While Held (a hidden arrow lets go): asks for the next tick, fires event 2, and clicks when
  // Pressed and the theme's repeat interval has passed since LastRepeat.
  void DoUpdate() override;
  void Click() override;
  // Nil for an empty size; else the theme's arrow in the state's name
  // (pressed, hot, the owner's tab position); ImageOffset stays (0, 0).
  core::TRef<raster::TImage> CreateImage() override;
};

}  // namespace controls
