// TFrameEdit: a one-line edit box of the drawn-control tree. Its text shows
// in a caption child on the style set's text background; typed characters
// (key events of kind 2) go to the end of the text and Backspace takes the
// last character away. Characters typed with Alt alone are taken and
// dropped, with Ctrl alone left to the form; Ctrl with Alt types (AltGr).
// Backspace with Alt is left to the form. Selections and caret movement are not offered yet:
// the caret stays at the end.
//
// Events: Changed (event 1) after every change of the text, by SetText or by
// typing; keys it uses are marked handled.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>

#include "core/types.h"
#include "gui/core/frame_caption.h"
#include "gui/core/frame_controls.h"

namespace controls {

using core::UString;

class TFrameEdit : public gui::TFrameControl {
 public:
  // Longest text kept, UTF-16 units; longer texts are cut there.
  static constexpr size_t kMaxLength = 32767;

  explicit TFrameEdit(gui::TDrawFrame* Frame);

  const UString& GetText() const { return Text_; }
  void SetText(const UString& Text);
  // A read-only box ignores typing; SetText still works.
  void SetReadOnly(bool ReadOnly) { ReadOnly_ = ReadOnly; }
  bool GetReadOnly() const { return ReadOnly_; }

  gui::TFrameCaption* Caption() const { return Caption_; }

  void KeyboardEvent(gui::TKeyboardData* Data) override;
  void MouseEvent(gui::TMouseEx* Mouse) override;
  void EnabledChanged() override;
  void Resized() override;
  void GetPaintRect(core::TRect& R) override;
  void Paint(render3d::TDrawSurfaceEx* Canvas) override;
  void GetFont(text::TFontParams& Font) override;

 private:
  void Relayout();
  UString Text_;
  uint8_t ReadOnly_ = 0;
  gui::TFrameCaption* Caption_ = nullptr;  // a child
};

// A new edit box on Frame, normally a new child frame of its parent control
// (Parent->CreateChildFrame()); nil for a nil Frame.
TFrameEdit* CreateFrameEdit(gui::TDrawFrame* Frame);

}  // namespace controls
