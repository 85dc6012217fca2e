// TFrameEdit: the one-line edit box — a drawn box with a one-pixel border
// and optionally one button or an up/down pair at its right end, holding a
// TFrameEditText (edit_text.h) as its inner child for the text itself. The
// box and the buttons are small cached images drawn by the edit style, whose
// hover highlight fades in (50 ms) and out (30 ms).
//
// Events: 1 (Changed) whenever the inner text changes, with its parameter;
// 13 (Click) on every left press on the box or a button, and on every
// repetition of a held button (TRepeatHelper); 2 on every update tick.
// Threads: the GUI thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/types.h"
#include "gui/controls/edit_text.h"
#include "gui/controls/styled_controls.h"
#include "gui/core/frame_controls.h"
#include "gui/lists/fade_progress.h"

namespace controls {

using core::UString;

// Where the parts of an edit box lie: part 0 the box, part 1 the single or
// the lower button, part 2 the upper one; TextRect the inner text's.
struct TEditPart {
  core::TRect Rect{0, 0, 0, 0};
  int32_t ToNormalMs = 30, ToHotMs = 50;
};
struct EditLayout {
  std::array<TEditPart, 3> Parts{};
  int32_t PartCount = 1;
  core::TRect TextRect{0, 0, 0, 0};
};

// The edit box's look for one scale of the control styles (style item "edit").
class TEditStyle : public TCustomStyle {
 public:
  static const TObjectClass& ClassInfo();

  gui::TControlStyles* ControlStyles = nullptr;  // borrowed

  // The box size whose TextRect is TextWidth x TextHeight, packed as a point.
  virtual core::TPoint GetOuterSize(int32_t TextWidth, int32_t TextHeight, int32_t Kind);
  virtual void CalcLayout(EditLayout& Layout, int32_t Width, int32_t Height, int32_t Kind);
  // Draws part Part (W x H) into Image unless Image already shows that look
  // (its name is the look's key "DefEditTh:W,H,d,PE"); true when Image changed.
  virtual bool DrawPart(core::TRef<raster::TImage>& Image, int32_t Part, int32_t W, int32_t H, int32_t Kind,
                        double Progress, bool Pressed, bool Enabled);
};

// The edit style for Control's style set: the shared one of the item "edit",
// or (a style set without that item) a fallback made once. Borrowed.
TEditStyle* GetEditStyle(gui::TFrameControl* Control);

class TFrameEdit : public gui::TFrameControl {
 public:
  static constexpr size_t kMaxLength = TFrameEditText::kMaxLength;

  explicit TFrameEdit(gui::TDrawFrame* Frame);

  TEditStyle* Style = nullptr;  // shared
  EditLayout Layout;
  std::array<core::TRef<raster::TImage>, 3> PartImages;
  std::array<lists::TFadeProgress, 3> PartFades{};
  uint8_t BoxHover = 0, TextHover = 0;
  uint8_t AutoHeight = 1;
  text::TFontParams Font;
  int32_t ButtonKind = 0;  // 0 none, 1 one button, 2 an up/down pair
  int32_t HotPart = -1, PressedPart = -1;

  const UString& GetText() const { return Text_->GetText(); }
  void SetText(const UString& Text) { Text_->SetText(Text); }
  void SetReadOnly(bool ReadOnly) { Text_->SetReadOnly(ReadOnly); }
  bool GetReadOnly() const { return Text_->ReadOnly; }
  TFrameEditText* TextControl() const { return Text_; }
  void SetButtonKind(int32_t Kind);
  void SetAutoHeight(bool Value);
  void Relayout();
  // Redraws the part images that changed; Invalidate: repaint when any did.
  bool UpdateImages(bool Invalidate);

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  int32_t HitTest(gui::TMouseEx* Mouse) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& W, int32_t& H) override;
  void Resized() override;
  void FocusChanged() override;
  void DoUpdate() override;
  void GetFont(text::TFontParams& AFont) override;
  // The natural size: the width that shows the whole text at the current
  // height, and the height (line height + 8) for a width.
  int32_t NaturalWidth();
  int32_t HeightFor(int32_t W);

 private:
  bool Highlighted() const { return Focused || BoxHover || TextHover || (Text_ && Text_->Focused); }
  void SetPartState(int32_t Part, bool Hot);
  bool AnyFadeRunning() const;
  TFrameEditText* Text_ = nullptr;  // a child
};

// A new edit box on Frame, normally a new child frame of its parent control
// (Parent->CreateChildFrame()); nil for a nil Frame.
TFrameEdit* CreateFrameEdit(gui::TDrawFrame* Frame);

// True when Control is an edit text; Edit is then its edit box (nil when its
// parent is none).
bool GetFrameEditOf(gui::TFrameControl* Control, TFrameEdit*& Edit);

// Repeats an edit's click while a part is held: at the press, after Delay,
// then every Interval, paused while the mouse is off the pressed part.
extern int32_t RepeatDelay, RepeatInterval;
class TRepeatHelper : public os::TEventHandler {
 public:
  TFrameEdit* Edit = nullptr;  // borrowed
  int32_t Delay = 500, Interval = 100;
  uint32_t LastFire = 0;
  uint8_t Active = 0;
  int32_t Part = -1;

  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;
};
// The edit's helper (made and kept in its tags on first use); 0 for Delay or
// Interval means RepeatDelay / RepeatInterval.
TRepeatHelper* GetRepeatHelper(TFrameEdit* Edit, int32_t Delay, int32_t Interval);

}  // namespace controls
