#include "gui/controls/edit_box.h"

#include <algorithm>

#include "graphics/raster/color_types.h"
#include "gui/controls/text_limit.h"
#include "gui/core/input_types.h"
#include "render3d/draw_surface.h"

namespace controls {

namespace {

constexpr uint16_t kKeyBackspace = 8;

uint32_t Opaque(raster::TColor32 Color) { return Color | 0xFF000000u; }

}  // namespace

TFrameEdit::TFrameEdit(gui::TDrawFrame* Frame) : TFrameControl(Frame) {
  SetTabStop(true);
  Caption_ = core::Create<gui::TFrameCaption>(CreateChildFrame());
  Caption_->SetAlignment(gui::TFrameCaption::caLeft);
  Relayout();
}

void TFrameEdit::SetText(const UString& Text) {
  const UString text = CutToUnits(Text, kMaxLength);
  if (text == Text_) return;
  Text_ = text;
  if (Caption_) Caption_->SetCaption(Text_);
  Changed(nullptr);
}

void TFrameEdit::KeyboardEvent(gui::TKeyboardData* Data) {
  const uint32_t modifiers = Data ? uint32_t(Data->Shift) & 0x0F : 0;
  if (Data && GetEnabled() && !ReadOnly_) {
    if (Data->Kind == 2 && modifiers == gui::ssAlt) {
      // The character of an Alt combination is no text.
      Data->Handled = 1;
    } else if (Data->Kind == 2 && modifiers != gui::ssCtrl && Data->Key >= 32 && Data->Key != 127) {
      // Ctrl alone types nothing; Ctrl with Alt (AltGr) types the layout's character.
      Data->Handled = 1;
      if (Text_.size() < kMaxLength) SetText(Text_ + char16_t(Data->Key));
    } else if (Data->Kind == 1 && Data->Key == kKeyBackspace && !(modifiers & gui::ssAlt)) {
      Data->Handled = 1;
      if (!Text_.empty()) {
        UString text = Text_;
        text.pop_back();
        // A surrogate pair goes as one character.
        if (!text.empty() && core::IsHighSurrogate(text.back())) text.pop_back();
        SetText(text);
      }
    }
  }
  TFrameControl::KeyboardEvent(Data);
}

void TFrameEdit::MouseEvent(gui::TMouseEx* Mouse) {
  // A press inside takes the focus.
  if (Mouse && Mouse->Kind == 1 && Mouse->Button == 1 && GetEnabled()) SetFocus();
  TFrameControl::MouseEvent(Mouse);
}

void TFrameEdit::EnabledChanged() {
  TFrameControl::EnabledChanged();
  NotifyChildrenFontChanged();
  Invalidate();
}

void TFrameEdit::Relayout() {
  if (!Caption_) return;
  const int32_t margin = ScaleX(3);
  Caption_->SetBoundsRect({std::min(margin, Width), 0, std::max(0, Width - margin), Height});
}

void TFrameEdit::Resized() {
  TFrameControl::Resized();
  Relayout();
}

void TFrameEdit::GetPaintRect(core::TRect& R) { gui::RectUnion(R, {0, 0, Width, Height}); }

void TFrameEdit::Paint(render3d::TDrawSurfaceEx* Canvas) {
  const gui::TControlStyles* styles = GetControlStyles();
  if (!styles || Width <= 0 || Height <= 0) return;
  Canvas->FillRect({0, 0, Width, Height}, Opaque(GetEnabled() ? styles->TextBack : styles->DefaultBack));
  const uint32_t edge = Opaque(Focused ? styles->DkShadow3D : styles->Shadow3D);
  Canvas->FillRect({0, 0, Width, 1}, edge);
  Canvas->FillRect({0, Height - 1, Width, Height}, edge);
  Canvas->FillRect({0, 1, 1, Height - 1}, edge);
  Canvas->FillRect({Width - 1, 1, Width, Height - 1}, edge);
}

void TFrameEdit::GetFont(text::TFontParams& Font) {
  const gui::TControlStyles* styles = GetControlStyles();
  if (styles) {
    Font = styles->TextFont;
    if (!GetEnabled()) Font.Color = raster::ColorToFColor(styles->Shadow3D);
  } else {
    TFrameControl::GetFont(Font);
  }
}

TFrameEdit* CreateFrameEdit(gui::TDrawFrame* Frame) { return Frame ? core::Create<TFrameEdit>(Frame) : nullptr; }

}  // namespace controls
