/*
 * Keeps a themed button's picture in step with its theme, state, colours and caption width.
 * Setters that alter the picture raise Regenerate_, and those that affect all three states also
 * empty the state cache. OpenSource then measures the caption, derives the width and takes the
 * picture from the cache or loads it under a key built from these values. SetState opens the new
 * state's picture at once, and LoadResources walks through the states to fill the cache. The theme
 * also supplies the caption's colour and margin.
 */
#include "scene/button_object.h"

#include <algorithm>
#include <cmath>

#include "core/case_folding.h"
#include "core/log.h"
#include "render3d/draw_screen.h"
#include "scene/file_accessor.h"
#include "scene/image_cache.h"
#include "scene/runtime_slide.h"
#include "scene/text_object.h"
#include "text/button_producer.h"

namespace scene {
namespace {

double ZeroIfNotFinite(double V) { return std::isfinite(V) ? V : 0; }

// The nearest integer, ties to even, saturated to 32 bits.
int64_t RoundEven(double V) {
  // Clamping comes before rounding, so the conversion to an integer stays in range; in the default
  // rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(std::clamp(ZeroIfNotFinite(V), -2147483648.0, 2147483647.0));
  return int64_t(r);
}

}  // namespace

bool PlainThemeName(const core::UString& Name) {
  if (Name.empty() || Name == u"." || Name == u"..") return false;
  for (char16_t c : Name)
    if (c == u'/' || c == u'\\' || c == u'\0' || c == u':') return false;
  return true;
}

// With H 40, Offset 100, Margin 10, MinWidth 0 and A 3 the margin takes 4 pixels off the height,
// so the width is 40 + 36 x 3 = 148. With A 0 the same button is 40 wide.
int32_t ButtonWidth(int32_t H, double Offset, double Margin, double MinWidth, double A) {
  const double h = H;
  const int64_t w =
      RoundEven(h * ZeroIfNotFinite(Offset) / 100 +
                (h - double(RoundEven(h * ZeroIfNotFinite(Margin) / 100))) * ZeroIfNotFinite(A));
  const int64_t least = RoundEven(h * ZeroIfNotFinite(MinWidth) / 100);
  return int32_t(std::clamp<int64_t>(std::max({w, least, int64_t(H)}), 1, text::kMaxButtonSide));
}

void TXylButton::Dispose() {
  for (core::TRef<raster::TImage>& picture : States_) picture = nullptr;
  TXylImage::Dispose();
}

void TXylButton::InitDefaults(bool First) {
  TXylImage::InitDefaults(First);
  State_ = bsNormal;
  ButtonOpacity_ = 100;
  TextOpacity_ = 100;
}

// A first child that is no text, or a text that is not marked as a caption, counts as no caption.
TXylText* TXylButton::Caption() const {
  if (Children.empty()) return nullptr;
  auto* text = dynamic_cast<TXylText*>(Children[0]);
  return text && text->IsCaption() ? text : nullptr;
}

void TXylButton::DropStates() {
  for (core::TRef<raster::TImage>& picture : States_) picture = nullptr;
}

void TXylButton::LoadFromIni() {
  DropPicture();
  ChangedA = 1;
  const TXylObjectProps* p = Props;
  // The theme goes first because it may set MinWidth_, which serves below as the default for a
  // missing "BtnMinWidth" key.
  SetTheme(p->ReadKeyString(u"Theme", u""));
  const auto number = [&](const char16_t* Key, double Default) {
    const double v = ini::GetFloat(p->FindKey(Key), Default);
    // A value that is not finite or lies beyond a million either way is replaced by the default,
    // not clamped.
    return std::isfinite(v) && std::fabs(v) <= 1e6 ? float(v) : float(Default);
  };
  SetButtonOpacity(number(u"BtnOpacity", 100));
  SetTextOpacity(number(u"TxtOpacity", 100));
  SetHue(ini::GetInteger(p->FindKey(u"Hue"), 0));
  SetSaturation(ini::GetInteger(p->FindKey(u"Saturation"), 0));
  SetLightness(ini::GetInteger(p->FindKey(u"Lightness"), 0));
  TXylImage::LoadFromIni();
  SetMinWidth(number(u"BtnMinWidth", MinWidth_));
  SetOffset(number(u"BtnOffsetX", 100));
  MipBias_ = 0;
}

void TXylButton::Bind(TXylObjectProps* AProps, bool Reused) {
  TXylImage::Bind(AProps, Reused);
  // The caption exists now: it takes the theme's colour and margin.
  ApplyThemeToCaption();
}

void TXylButton::ApplyThemeToCaption() {
  TXylText* caption = Caption();
  if (!caption || !ThemeLoaded_) return;
  caption->SetColors(ThemeText_, ThemeText_, ThemeText_);
  // With a picture present the caption keeps its current margin and takes just the theme's colour.
  if (!Picture_) ApplyCaptionMargin(ThemeMargin_);
}

void TXylButton::SetTime(double Time, bool Recursive) {
  Time_ = Time;
  TXylImage::SetTime(Time, Recursive);
}

void TXylButton::SetTheme(const core::UString& Name) {
  // Theme_ holds the name that was really used. After a fallback, asking for the missing theme
  // again therefore differs from it and tries the folder once more.
  if (core::SameText(Name, Theme_) && !Theme_.empty()) return;
  if (Name.empty() && Theme_.empty()) return;
  TXylSlideHost* host = GetSlideHost();
  if (!host) return;
  const auto open = [&](const core::UString& Theme) -> core::TRef<core::TStream> {
    if (!PlainThemeName(Theme)) return nullptr;
    return host->Accessor()->OpenStream(host->ButtonsFolder() + Theme + u"\\btn.ini");
  };
  core::UString theme = Name;
  core::TRef<core::TStream> stream = open(theme);
  if (!stream) {
    theme = kFallbackButtonTheme;
    stream = open(theme);
  }
  Theme_ = theme;
  if (!stream) return;
  text::TButtonProducer* producer = host->ButtonHost()->GetProducer(theme);
  // The host hands out producers by theme name, and the Loaded flag keeps a theme that was read
  // before from being parsed again.
  if (!producer->Loaded) producer->LoadFromStream(stream.Get(), theme);
  ButtonSize_ = {producer->TemplateWidth, producer->TemplateHeight};
  Filtering_ = producer->Filtering;
  ThemeText_ = producer->TextColor;
  ThemeMargin_ = producer->BtnOffset;
  ThemeLoaded_ = true;
  // This test and the one in ApplyThemeToCaption both look at Picture_, so they stay ahead of the
  // DropPicture call below.
  if (!Picture_) {
    Offset_ = 100;
    MinWidth_ = producer->BtnMinWidth;
  }
  ApplyThemeToCaption();
  Regenerate_ = true;
  ChangedA = 1;
  DropPicture();
  DropStates();
}

void TXylButton::SetState(uint8_t State) {
  // State_ indexes the three cached pictures, so a value above bsClick is refused.
  if (State == State_ || State > bsClick) return;
  State_ = State;
  // Without this flag OpenSource would return early and keep showing the previous state's picture.
  Regenerate_ = true;
  ChangedB = 1;
  OpenSource();
}

void TXylButton::SetButtonOpacity(float Value) {
  if (Value == ButtonOpacity_) return;
  ButtonOpacity_ = Value;
  ChangedA = 1;
}

void TXylButton::SetTextOpacity(float Value) {
  if (Value == TextOpacity_) return;
  TextOpacity_ = Value;
  ChangedA = 1;
}

void TXylButton::SetOffset(float Value) {
  if (Value == Offset_) return;
  Offset_ = Value;
  ChangedA = 1;
}

void TXylButton::SetMinWidth(float Value) {
  if (Value == MinWidth_) return;
  MinWidth_ = Value;
  ChangedA = 1;
}

void TXylButton::SetHue(int32_t Value) {
  if (Value == Hue_) return;
  Hue_ = Value;
  // Both steps are needed: the flag gets OpenSource past its early return, and the empty cache
  // stops it from picking up a picture in the old hue. Saturation and lightness work the same way.
  Regenerate_ = true;
  DropStates();
  ChangedA = 1;
}

void TXylButton::SetSaturation(int32_t Value) {
  if (Value == Saturation_) return;
  Saturation_ = Value;
  Regenerate_ = true;
  DropStates();
  ChangedA = 1;
}

void TXylButton::SetLightness(int32_t Value) {
  if (Value == Lightness_) return;
  Lightness_ = Value;
  Regenerate_ = true;
  DropStates();
  ChangedA = 1;
}

// A caption scaled to 90 percent has a margin of 10. With several keyframes there is no single
// scale to read, so the margin is 0.
float TXylButton::CaptionMargin() const {
  TXylText* caption = Caption();
  if (!caption || caption->Props->KeyFrameCount() != 1) return 0;
  return 100 - caption->Props->KeyFrame(0)->StoredValue(xpScaleX);
}

// The reverse of CaptionMargin: a margin of 10 stores 90 as both scales. An unchanged horizontal
// scale ends the call without writing to the keyframe.
void TXylButton::ApplyCaptionMargin(float Margin) {
  TXylText* caption = Caption();
  if (!caption || caption->Props->KeyFrameCount() != 1 || !std::isfinite(Margin)) return;
  TXylKeyFrame* key = caption->Props->KeyFrame(0);
  if (key->StoredValue(xpScaleX) == 100 - Margin) return;
  key->SetValue(xpScaleX, 100 - Margin);
  key->SetValue(xpScaleY, 100 - Margin);
}

void TXylButton::UpdateButtonWidth(double A) {
  const int32_t h = ButtonSize_.Height;
  if (!Caption() || h <= 0) return;
  const int32_t width = ButtonWidth(h, Offset_, CaptionMargin(), MinWidth_, A);
  const bool differs = Picture_ && PictureSize_.Width != width;
  // The cached pictures were made for the old width, so none of them may be reused.
  if (width != ButtonSize_.Width) DropStates();
  ButtonSize_.Width = width;
  // A request already pending is kept even when the width still fits.
  Regenerate_ = Regenerate_ || differs;
}

void TXylButton::OpenSource() {
  if (TXylText* caption = Caption()) {
    core::TFloatPoint l = caption->LayoutSize();
    // An edited caption is measured anew; else its last layout stands.
    if (!caption->Picture() || caption->NeedsRender() || !(l.Y > 0)) l = caption->MeasureText();
    // A caption without height has no aspect; 0 leaves the width to the offset, the minimum width
    // and the height.
    UpdateButtonWidth(l.Y > 0 ? double(l.X) / l.Y : 0);
  }
  if (Picture_ && !Regenerate_) return;
  TXylSlideHost* host = GetSlideHost();
  if (!host) return;
  if (States_[State_]) {
    Picture_ = States_[State_];
  } else {
    // The key names all that the picture depends on, including the width just updated, so the
    // caption has to be measured first.
    const core::UString name =
        text::BuildButtonKey(Theme_, State_, ButtonSize_.Width, Hue_, Saturation_, Lightness_);
    core::TRef<file_access::TXylImage> picture = LoadImage(host->Accessor(), name);
    Picture_ = core::TRef<raster::TImage>(picture.Get());
    SourceOpened_ = true;
  }
  Previous_ = nullptr;
  ChangedA = 1;
  if (Picture_) {
    PictureSize_ = Picture_->Params().Size;
    SetNaturalSize({float(PictureSize_.Width), float(PictureSize_.Height)});
    CropRect_ = {0, 0, float(PictureSize_.Width), float(PictureSize_.Height)};
  }
  ContentSize_ = NaturalSize;
  BorderOffset_ = 0;
  Regenerate_ = false;
}

void TXylButton::LoadResources(render3d::T3DDrawer* Drawer) {
  if (!Drawer || !render3d::IsScreenReady(Drawer->Screen)) return;
  // Visiting the states changes State_, so the one on show is remembered and restored at the end.
  const uint8_t shown = State_;
  for (uint8_t s : {bsHover, bsClick}) {
    SetState(s);
    if (Picture_ && !States_[s]) States_[s] = Picture_;
    UploadTexture(Drawer);
  }
  SetState(bsNormal);
  TXylImage::LoadResources(Drawer);
  // Stored after the base class has loaded the normal state, so that coming back to it later finds
  // the picture in the cache.
  if (Picture_ && !States_[bsNormal]) States_[bsNormal] = Picture_;
  if (shown != bsNormal) SetState(shown);
}

void TXylButton::ComputeFrame() {
  FrameMode = 0;
  FrameActive = false;
  FrameRect = {0, 0, NaturalSize.X, NaturalSize.Y};
  if (LargestSize.X > 0 && LargestSize.Y > 0 && PictureSize_.Width > 0 && PictureSize_.Height > 0) {
    const double pw = std::max(1.0, double(std::nearbyint(LargestSize.X)));
    const double ph = std::max(1.0, double(std::nearbyint(LargestSize.Y)));
    // Sizes that do not fit a 32-bit integer use level 0 instead of being converted.
    MipLevel_ = pw < 2147483647.0 && ph < 2147483647.0
                    ? raster::MipLevelForSize(PictureSize_, int32_t(pw), int32_t(ph))
                    : 0;
  }
}

// The button's size follows its container's height.
void TXylButton::PlacementScale(const core::TFloatPoint& Container, double& Sx, double& Sy) {
  // A button 50 high at scale 100 in a container 200 high gets 200 / 50 x 0.01 x 100 = 4 on both
  // axes, so the container's width has no influence on the scale.
  const double h = NaturalSize.Y;
  const double k = h > 0 ? double(Container.Y) / h * 0.01 : 0;
  Sx = ZeroIfNotFinite(GetScaleX() * k);
  Sy = ZeroIfNotFinite(GetScaleY() * k);
  if (NaturalSize.Y > 0 && Container.Y > 0)
    FitMode = Container.X / Container.Y >= NaturalSize.X / NaturalSize.Y ? fmPlaceInto : fmCover;
}

float TXylButton::ShadowZoom() {
  // A height of 400 gives 1.1 at mip level 0 and 0.55 at level 1, as each level halves the
  // picture.
  return float(NaturalSize.Y * std::ldexp(1.0, -std::clamp(MipLevel_, 0, 30)) / 400 * 1.1);
}

core::TRef<TXylObject> MakeButtonObject(uint8_t, TXylObject* Parent, TXylObjectProps* Props) {
  return core::New<TXylButton>(Parent, Props);
}

}  // namespace scene
