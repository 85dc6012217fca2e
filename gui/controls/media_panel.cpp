/*
 * Arranges a playback bar and keeps the stored position, the two texts and the slider in step.
 * SetTime is the centre: it stores the values, moves the slider, rewrites the texts, lays the row
 * out again when a text changed width, and reports the change. A slider movement comes back
 * through HandleEvent and SliderChanged into SetTime, with SettingTime_ breaking the loop.
 * ChildRemoved clears the pointers of freed parts, so the methods test a part before they use it.
 */
#include "gui/controls/media_panel.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "gui/core/draw_frames.h"
#include "gui/lists/link_captions.h"
#include "render3d/draw_surface.h"
#include "text/font_params.h"

namespace controls {

namespace {

constexpr int32_t kButtonGap = 3, kTextGap = 6;

// Pads with zeros on the left and never cuts: 7 at width 2 gives "07", 125 gives "125". The value
// must not be negative, since the zeros would land before the minus sign.
std::u16string Digits(int64_t Value, size_t Width) {
  std::string text = std::to_string(Value);
  if (text.size() < Width) text.insert(0, Width - text.size(), '0');
  return std::u16string(text.begin(), text.end());
}

uint32_t Opaque(raster::TColor32 C) { return 0xFF000000u | (C & 0xFFFFFF); }

}  // namespace

TFrameMediaPanel::TFrameMediaPanel(gui::TDrawFrame* AFrame, int32_t Kind) : TFrameControl(AFrame) {
  FirstButton = CreateMediaButton(this, Kind);
  FirstButton->SetGlyph(mgStop);
  SecondButton = CreateMediaButton(this, Kind);
  SecondButton->SetGlyph(mgPlay);
  PositionText = gui::NewPanel(CreateChildFrame(), u"Position");
  Slider = CreateMediaTracker(this, 1, 1);
  LengthText = gui::NewPanel(CreateChildFrame(), u"Length");
  for (gui::TFramePanel* text : {PositionText, LengthText}) {
    text->SetColor(0);
    text->HitMode = gui::TFramePanel::hmTransparent;
  }
  Slider->GetEvents()->Add(gui::ceChanged, this);
  SetTime(0, 0);
}

void TFrameMediaPanel::Dispose() {
  ClearNinePatchList(Background);
  BackgroundCache_.Reset();
  TFrameControl::Dispose();
}

void TFrameMediaPanel::ChildRemoved(gui::TFrameControl* Child) {
  TFrameControl::ChildRemoved(Child);
  if (Child == FirstButton) FirstButton = nullptr;
  if (Child == SecondButton) SecondButton = nullptr;
  if (Child == PositionText) PositionText = nullptr;
  if (Child == Slider) Slider = nullptr;
  if (Child == LengthText) LengthText = nullptr;
}

// Fractions are cut, not rounded: 125042 ms is 125 s, so the text is "02:05.042", or "02:05" when
// short. There is no hour field; one hour reads as 60 minutes.
core::UString TFrameMediaPanel::FormatTime(int64_t Ms, bool Short) {
  Ms = std::max<int64_t>(Ms, 0);
  const int64_t seconds = Ms / 1000;
  core::UString text = Digits(seconds / 60, 2) + u":" + Digits(seconds % 60, 2);
  if (!Short) text += u"." + Digits(Ms % 1000, 3);
  return text;
}

bool TFrameMediaPanel::FitText(gui::TFramePanel* Text) {
  if (!Text) return false;
  const int32_t w = Text->GetWidth(), h = Text->GetHeight();
  if (w == Text->Width && h == Text->Height) return false;
  const bool widthChanged = w != Text->Width;
  Text->SetSize(w, h);
  return widthChanged;
}

void TFrameMediaPanel::SetTime(int64_t APosition, int64_t ALength) {
  Position = APosition;
  Length = ALength;
  if (Slider) {
    // If SetPosition raises ceChanged during the call, this flag makes SliderChanged ignore it;
    // otherwise the rounded ratio would be fed back into SetTime.
    SettingTime_ = 1;
    // A length below 1 puts the slider at 0 and avoids a division by zero; 30000 of 120000 gives
    // 0.25.
    Slider->SetPosition(Length < 1 ? 0.0 : double(Position) / double(Length));
    SettingTime_ = 0;
  }
  bool relayout = false;
  if (PositionText) {
    PositionText->SetStyleName(FormatTime(Position, ShortTime));
    relayout |= FitText(PositionText);
  }
  if (LengthText) {
    LengthText->SetStyleName(FormatTime(Length, true));
    relayout |= FitText(LengthText);
  }
  if (relayout) Layout();
  Changed(nullptr);
}

void TFrameMediaPanel::SetShortTime(bool On) {
  if (bool(ShortTime) == On) return;
  ShortTime = On ? 1 : 0;
  SetTime(Position, Length);
}

void TFrameMediaPanel::SetTimeLink(bool On) {
  if (bool(LinkTime) == On || !PositionText) return;
  LinkTime = On ? 1 : 0;
  if (On) {
    PositionText->HitMode = gui::TFramePanel::hmNormal;
    PositionText->GetEvents()->AddCodes({gui::ceMouseEvent, gui::ceMouseLeave}, this);
  } else {
    // The highlight goes first: once the events are removed, no leave event would arrive to
    // restore the plain font.
    SetPositionHot(false);
    PositionText->HitMode = gui::TFramePanel::hmTransparent;
    PositionText->GetEvents()->Remove(gui::ceMouseEvent, this);
    PositionText->GetEvents()->Remove(gui::ceMouseLeave, this);
  }
}

void TFrameMediaPanel::SetPositionHot(bool Hot) {
  if (bool(PositionHot_) == Hot || !PositionText) return;
  PositionHot_ = Hot ? 1 : 0;
  text::TFontParams font;
  // Starts from the panel's own font on both paths, so leaving restores it simply by adding
  // nothing.
  GetFont(font);
  if (Hot) {
    font.Style = uint8_t(font.Style | text::fsUnderline);
    font.Color = raster::ColorToFColor(lists::StylesLinkColor(GetControlStyles()));
  }
  PositionText->SetFont(font);
  FitText(PositionText);
  Layout();
}

void TFrameMediaPanel::SliderChanged() {
  if (SettingTime_ || !Slider) return;
  // Inverse of the ratio in SetTime: 0.25 of 120000 is 30000. A movement too small to change the
  // rounded millisecond is dropped.
  const int64_t p = std::llround(double(Length) * double(Slider->Position));
  if (p != Position) SetTime(p, Length);
}

void TFrameMediaPanel::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  TFrameControl::HandleEvent(Sender, Tag, Param);
  // The null test matters: once the slider is gone, a null Sender would otherwise equal the null
  // pointer.
  if (Sender == Slider && Slider && Tag == gui::ceChanged) {
    SliderChanged();
  } else if (Sender == PositionText && PositionText && LinkTime) {
    if (Tag == gui::ceMouseLeave) {
      SetPositionHot(false);
    } else if (Tag == gui::ceMouseEvent) {
      auto* mouse = static_cast<gui::TMouseEx*>(Param);
      SetPositionHot(true);
      if (mouse && mouse->Kind == gui::maDown && mouse->Button == gui::mbLeft && !mouse->Captured &&
          Position != 0 && Slider)
        Slider->SetPositionEx(0, true);
    }
  }
}

// Works inwards from both ends and gives the slider the rest. With margins of 6, buttons 20 wide,
// texts 60 and 40 and a width of 300, the buttons start at 6 and 29, the position text spans 55 to
// 115, the length text starts at 254, and the slider gets 121 to 248.
void TFrameMediaPanel::Layout() {
  int32_t x = LeftMargin;
  for (TFrameMediaButton* button : {FirstButton, SecondButton}) {
    if (!button) continue;
    button->SetPosition(x, (Height - button->Height + 1) / 2);
    x = gui::AddClamped(x, button->Width + kButtonGap);
  }
  x -= kButtonGap;  // the gap follows the second button only
  int32_t positionRight = x;
  if (PositionText) {
    const int32_t left = gui::AddClamped(x, kTextGap);
    PositionText->SetPosition(left, (Height - PositionText->Height) / 2);
    positionRight = gui::AddClamped(left, PositionText->Width);
  }
  int32_t lengthLeft = gui::SubClamped(Width, RightMargin);
  if (LengthText) {
    lengthLeft = gui::SubClamped(lengthLeft, LengthText->Width);
    LengthText->SetPosition(lengthLeft, (Height - LengthText->Height) / 2);
  }
  if (Slider) {
    const int32_t w = gui::SubClamped(gui::SubClamped(lengthLeft, positionRight), 2 * kTextGap);
    const int32_t h = Slider->GetHeight();
    // The added 2 sets the slider one pixel below the centre: height 30 and slider 20 give a top
    // of 6, not 5.
    Slider->SetBoundsRect({positionRight + kTextGap, (Height - h + 2) / 2,
                           gui::AddClamped(positionRight + kTextGap, std::max(w, 0)),
                           (Height - h + 2) / 2 + h});
  }
}

void TFrameMediaPanel::Resized() {
  TFrameControl::Resized();
  Layout();
}

void TFrameMediaPanel::ConstrainSize(int32_t& W, int32_t& H) {
  TFrameControl::ConstrainSize(W, H);
  // Mirrors the spacing in Layout: both margins, one gap before the position text and one on each
  // side of the slider. The sum is 64-bit so that large parts cannot overflow it before the cap.
  int64_t minW = int64_t(LeftMargin) + RightMargin + kTextGap + 2 * kTextGap;
  if (FirstButton) minW += FirstButton->Width;
  if (SecondButton) minW += SecondButton->Width + kButtonGap;
  if (PositionText) minW += PositionText->Width;
  if (Slider) minW += Slider->GetWidth();
  if (LengthText) minW += LengthText->Width;
  W = std::max<int64_t>(W, std::min<int64_t>(minW, INT32_MAX));
  if (FirstButton) H = std::max(H, FirstButton->Height);
}

void TFrameMediaPanel::GetPaintRect(core::TRect& R) {
  if (!NoBackground) gui::RectUnion(R, {0, 0, Width, Height});
}

void TFrameMediaPanel::Paint(render3d::TDrawSurfaceEx* Canvas) {
  if (!Canvas || NoBackground || Width <= 0 || Height <= 0) return;
  if (Background.Count > 0) {
    // The nine-patch image is rendered again when the size differs from the cached one, not on
    // each paint.
    if (!BackgroundCache_ || BackgroundCacheSize_ != core::TPoint{Width, Height}) {
      BackgroundCache_ = raster::Render9PatchList(Width, Height, Background);
      BackgroundCacheSize_ = {Width, Height};
    }
    if (BackgroundCache_) Canvas->DrawBitmap(BackgroundCache_.Get(), {0, 0, Width, Height}, 0, 0);
    return;
  }
  const gui::TControlStyles* styles = GetControlStyles();
  if (!styles) return;
  Canvas->FillRect({0, 0, Width, Height}, Opaque(styles->DefaultBack));
  Canvas->FillRect({0, 0, Width, 1}, Opaque(styles->HiLight3D));
  Canvas->FillRect({0, Height - 1, Width, Height}, Opaque(styles->Shadow3D));
}

TFrameMediaPanel* CreateMediaPanel(gui::TFrameControl* Parent, const core::UString& Name, int32_t Kind) {
  if (!Parent) return nullptr;
  auto* panel = core::Create<TFrameMediaPanel>(Parent->CreateChildFrame(), Kind);
  panel->SetName(Name);
  return panel;
}

}  // namespace controls
