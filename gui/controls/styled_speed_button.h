// The speed (tool) button the program makes through the control-creator
// table: TStyledSpeedButton, a TFrameSpeedButton drawn from the states of the
// style item "spdbtn", flat by default, optionally with a drop-down part
// along its right edge, sized from its caption (which may hold icons) or
// from the style's default size.
//
// Looks, first match wins: disabled: none when Flat, else "disabled"; the
// down look (Held, Down, or the left button held while over the hit image):
// "down"; hovered or pressed: "hot"; otherwise none when Flat, else "def".
// With no look the button draws nothing of its own, only its caption, so a
// flat button in its normal look leaves the parent's pixels as they are.
//
// Hit parts (HitPart, and the hit result the frame device keeps): 0 off the
// "hittest" image, 2 over the drop-down part (the right DropWidth pixels),
// else 1. A left press on part 2 runs DropDownClick at once (ClickPart 2)
// and leaves the main part unpressed.
//
// Sizes in scaled pixels. Ownership: the button borrows its style (the
// item's theme list holds it), its state and the style's arrow images; it
// holds one reference to each view it shows. Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_controls.h"
#include "gui/core/stage_generator.h"

namespace raster {
class TImage;
}

namespace controls {

class TSpeedButtonStyle : public TCustomStyle {
 public:
  static const TObjectClass& ClassInfo();
  static constexpr int32_t kDefaultSide = 32, kDefaultDropWidth = 16;
  static constexpr float kDefaultMargin = 5;

  int32_t DefaultWidth = kDefaultSide;    // nearest("def_w" x Scale)
  int32_t DefaultHeight = kDefaultSide;   // nearest("def_h" x Scale)
  int32_t DropWidth = kDefaultDropWidth;  // nearest("drop_w" x Scale)
  // Left, top, right, bottom of "content_marg", each nearest(part x Scale);
  // a missing or malformed part counts as 5.
  float ContentMargins[4] = {kDefaultMargin, kDefaultMargin, kDefaultMargin, kDefaultMargin};

  void Init() override;
  // (DefaultWidth, plus DropWidth with DropDown; DefaultHeight).
  core::TPoint DefaultSize(bool DropDown) const;
  // The size of a button whose content is W x H.
  core::TPoint SizeForContent(int32_t W, int32_t H, bool DropDown) const;
  // Where the caption of a Width x Height button goes.
  core::TRect ContentRect(int32_t Width, int32_t Height, bool DropDown) const;
  // Index 0 the icon "DropDown", 1 "DropDownSep", rendered at DropWidth x
  // DefaultHeight in the store's GradientColor (1.0) on first use and kept
  // by the style; nil when the store has no such icon (or another index).
  raster::TImage* GetArrowImage(int32_t Index);

 protected:
  void Dispose() override;

 private:
  core::TRef<raster::TImage> Arrows_[2];
  bool ArrowsTried_[2] = {false, false};
};

class TStyledSpeedButton : public TFrameSpeedButton {
 public:
  explicit TStyledSpeedButton(gui::TDrawFrame* Frame);

  TSpeedButtonStyle* Style = nullptr;     // borrowed; nil without a store
  gui::TFrameCaption* Caption = nullptr;  // a child, made on first use
  gui::TStyleState* LookState = nullptr;  // borrowed; nil: no look of its own
  core::TRef<gui::TStageView> View;       // LookState's at the current size
  core::TRef<gui::TStageView> HitView;    // "hittest" at the current size
  uint8_t Hot = 0;
  uint8_t Held = 0;  // shows the down look; owning code sets it (SetHeld)
  uint8_t MousePressed = 0;

  // Stores Held and picks the look again.
  void SetHeld(bool Held);
  // Picks the look (see the top of the file); on a change releases the
  // view, repaints and lays the caption out again.
  void UpdateState();
  // SetSize with the current size, so that the size rules apply again.
  void ApplySize();
  // The caption in ContentRect; the button's baseline follows the caption's.
  void LayoutCaption();
  // The hit part at a point of the button (see the top of the file).
  int32_t HitPart(int32_t X, int32_t Y);
  // Where the arrow images go; empty without DropDown or without an image.
  core::TRect ArrowRect();

  gui::TFrameCaption* GetCaptionControl() override;
  void SetFixedSize(bool FixedSize) override;
  void SetFlat(bool Flat) override;
  void DownChanged() override;
  void DropDownChanged() override;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void EnabledChanged() override;
  void GetFont(text::TFontParams& Font) override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t HitTest(gui::TMouseEx* Mouse) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;

 protected:
  void Dispose() override;

 private:
  bool DownLook() const { return Held || Down || (MousePressed && Hot); }
  const char16_t* LookName();
  void HotChanged();
  gui::TStageView* CurrentHitView();
  gui::TStageView* CurrentView();
};

// Fills the speed-button entry of the control-creator table. Called from
// the library's start list; idempotent.
void StartStyledSpeedButtonUnit();

}  // namespace controls
