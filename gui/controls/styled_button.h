// The push button the program makes (through the control-creator table):
// TStyledButton, a TFrameButton that draws the images of the "btn" style
// item's states, sizes itself from the shared TButtonStyle metrics and
// handles the mouse and Space itself.
//
// Looks, first match wins: "disabled"; "down" (Down, Space held, or the left
// button held while the mouse is over the hit image); "hot" (over it, or
// the left button held); "focused" (focused while the form's focus helper
// shows the focus, ShowsFocus, or the button Enter would press,
// IsEnterTarget); "def". A press ends in a click only when it is released
// over the hit image (the mouse) or released at all (Space); losing the
// focus abandons it.
//
// Sizes: the button's WidthMode and HeightMode bits: smFollowCaption the
// caption's size plus the margins, then smAtLeastDefault and
// smAtMostDefault bound it by the style's default size (DefaultSizeMode:
// exactly the default size). GetWidth and GetHeight answer the preferred
// size, not the stored one.
//
// Ownership: the button borrows its style (the item's theme list holds it)
// and its state; it holds one reference to each image it shows.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "gui/core/stage_generator.h"
#include "gui/controls/std_controls.h"

namespace gui {
class TButtonStyle;
class TFocusHelper;
class TStyleState;
}  // namespace gui

namespace controls {

class TStyledButton : public TFrameButton {
 public:
  explicit TStyledButton(gui::TDrawFrame* Frame);

  gui::TButtonStyle* Style = nullptr;      // borrowed from the item's theme list
  gui::TStyleState* LookState = nullptr;   // borrowed from the store
  core::TRef<gui::TStageView> View;        // LookState's view at the current size; made on paint
  core::TRef<gui::TStageView> HitView;     // "hittest" at the current size
  uint8_t Hot = 0;
  uint8_t MousePressed = 0;
  uint8_t SpacePressed = 0;
  gui::TFocusHelper* FocusHelper = nullptr;  // borrowed: a tag of the root

  // SetSize with the current size, so that the size rules apply again.
  void ApplySize();
  // Picks the look (see the top of the file); repaints when it changed.
  void UpdateState();
  // Places the caption in the content rectangle; the button's baseline
  // follows the caption's.
  void LayoutCaption();
  // The state name UpdateState picks now.
  const char16_t* LookName();
  // The base's, then the size again by the new mode.
  void SetWidthMode(uint8_t Mode) override;
  void SetHeightMode(uint8_t Mode) override;

  void StyleChanged() override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  void FocusChanged() override;
  void KeyboardEvent(gui::TKeyboardData* Data) override;
  void GetFont(text::TFontParams& Font) override;
  bool ContainsPoint(int32_t X, int32_t Y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void CaptionChanged() override;
  void DefaultChanged() override;
  void DownChanged() override;

 protected:
  void FocusLookChanged() override;
  void Dispose() override;

 private:
  bool HitAt(int32_t X, int32_t Y);
};

// Fills the push-button entry of the control-creator table. Called from the
// library's start list; idempotent.
void StartStyledButtonUnit();

}  // namespace controls
