// The check box and radio button the program makes (through the control-
// creator table): TStyledCheckBox and TStyledRadioButton keep the behaviour
// of the plain controls (three states and the click cycle, Space, the radio
// group, checking on focus) and add the look of the styles store: a square
// box drawn from the store's vector icons, a caption beside it (right of the
// box, or left of it with RightToLeft), sizes that follow the caption, and
// their own mouse handling.
//
// Metrics (TCheckBoxStyle, one per item and display scale): the box is
// nearest(13 x Scale) square at the control's top, the caption starts
// nearest(6 x Scale) pixels beside it; halves go to the even integer. A check
// box is always exactly as tall as its box.
//
// Icons: "CheckBox" is the empty box; state 1 (grayed) lays "CheckNet" over
// it, state 2 (checked) "Check". The radio button's round box is drawn from
// the states of the "radiobtn" item (a styled thumb that clicks when
// pressed), with "CheckOpt" over it while checked.
// Enabled icons take the store's GradientColor(1), disabled ones
// GradientColor(0.5). A styles document without one of the icons gives no
// image for it, and nothing is drawn in its place.
//
// Disabled controls ignore the mouse, the radio button and its round box
// included: a press on a disabled radio button neither focuses nor checks it.
//
// Ownership: controls belong to their parent; a control borrows its style
// (the item's theme list holds it) and its form's focus helper. A style owns
// the images it made; its round-box states are the store's.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/image.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_controls.h"
#include "gui/core/stage_generator.h"

namespace gui {
class TFocusHelper;
class TFrameCaption;
}  // namespace gui

namespace controls {

class TCheckBoxStyle : public TCustomStyle {
 public:
  static const TObjectClass& ClassInfo();

  core::TRect BoxRect;  // (0, 0, nearest(13 x Scale), nearest(13 x Scale))
  int32_t Gap = 0;      // nearest(6 x Scale): between the box and the caption

  void Init() override;
  // The store's icon for a state: 1 "CheckNet", 2 "Check", else "CheckBox".
  virtual core::UString GetIconName(uint8_t State) const;

  // The control's size around a caption CaptionWidth wide (X width, Y height).
  core::TPoint GetControlSize(int32_t CaptionWidth) const;
  // BoxRect, moved to the right edge of ClientWidth when Mirrored.
  core::TRect GetBoxRect(int32_t ClientWidth, bool Mirrored) const;
  // The caption's place beside the box, as tall as the box: it starts Gap
  // pixels after the box and ends at ClientWidth at the latest; mirrored it
  // ends Gap pixels before the box and starts at 0 at the earliest.
  core::TRect GetCaptionRect(int32_t ClientWidth, bool Mirrored, int32_t CaptionWidth) const;
  // The icon of State (0 .. 2; others count as 0) at the box's size in the
  // enabled or disabled colour, made once. Nil when the store has no such
  // icon (or no store). Borrowed: the style keeps it.
  raster::TImage* GetBoxImage(uint8_t State, bool Enabled);

 protected:
  void Dispose() override;

 private:
  core::TRef<raster::TImage> Images_[2][3];  // by Enabled, State
  bool Made_[2][3] = {};                     // asked once, image or not
};

class TRadioButtonStyle : public TCheckBoxStyle {
 public:
  static const TObjectClass& ClassInfo();
  // "CheckOpt" for every state.
  core::UString GetIconName(uint8_t State) const override;
};

class TStyledCheckBox : public TFrameCheckBox {
 public:
  // Hit parts (HitPart).
  enum : uint8_t { hpNone = 0, hpStrip = 1, hpBox = 2, hpCaption = 3 };

  explicit TStyledCheckBox(gui::TDrawFrame* Frame);

  TCheckBoxStyle* Style = nullptr;           // borrowed from the item's theme list; nil without a store
  gui::TFrameCaption* Caption = nullptr;     // a child, made on first use
  gui::TFocusHelper* FocusHelper = nullptr;  // borrowed: a tag of the root
  uint8_t Hot = hpNone;                      // the part under the mouse
  uint8_t MousePressed = 0;

  // SetSize with the current size, so that the size rules apply again.
  void ApplySize();
  // 2 in the box, else 3 in the caption's bounds, else 1 in the strip
  // between them, else 0.
  uint8_t HitPart(int32_t X, int32_t Y);

  gui::TFrameCaption* GetCaptionControl() override;
  void Relayout() override;
  void StateChanged() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void StyleChanged() override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  // Move: Hot follows the point. Left press: held, and the focus when the
  // box is a tab stop. Release of a held press over a part: Toggle.
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  bool ContainsPoint(int32_t X, int32_t Y) override { return HitPart(X, Y) != hpNone; }

 protected:
  void Dispose() override;
};

class TStyledRadioButton : public TFrameRadioButton {
 public:
  explicit TStyledRadioButton(gui::TDrawFrame* Frame);

  TRadioButtonStyle* Style = nullptr;        // borrowed; nil without a store
  gui::TFocusHelper* FocusHelper = nullptr;  // borrowed
  gui::TFrameCaption* Caption = nullptr;     // a child, made on first use
  TStyledThumb* Circle = nullptr;            // a child: the round box, clicking when pressed

  void ApplySize();

  gui::TFrameCaption* GetCaptionControl() override;
  void Relayout() override;
  // The round box shows "CheckOpt" while checked; then Changed.
  void CheckedChanged() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void StyleChanged() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void GetPaintRect(core::TRect& R) override;
  // The children draw everything.
  void Paint(render3d::TDrawSurfaceEx*) override {}
  // A left press on the caption (the button's own hit area) focuses the
  // button, which checks it, and clicks; nothing while disabled.
  void MouseEvent(gui::TMouseEx* Mouse) override;
  // The caption's bounds only; the round box answers for itself.
  bool ContainsPoint(int32_t X, int32_t Y) override;

 protected:
  void Dispose() override;

 private:
  // SetFocus and Click, as a press on the caption or the round box does.
  void PressClick();
};

// Fills the check-box and radio-button entries of the control-creator table.
// Called from the library's start list; idempotent.
void StartStyledCheckUnit();

}  // namespace controls
