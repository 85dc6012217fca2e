// The button object of a slide: a themed push button whose picture the
// button producer makes from a theme folder under the host's buttons folder
// ("btn.ini" and its template pictures), in a normal, a hover and a click
// variant, stretched to fit its caption (its first child, a text object).
//
// A theme is one plain folder name: a name with a path separator, "." or
// "..", or one whose file cannot be opened, loads the theme "aqua" instead.
// The three state pictures are made once and kept; a change of theme, width,
// hue, saturation or lightness drops them, so later edits are shown.
//
// Units: widths and heights in pixels of the picture; opacities, offsets and
// the minimum width in percent (offset and minimum width of the height).
// Threads: the thread that renders or edits the slide.
#pragma once

#include <cstdint>

#include "scene/image_object.h"

namespace scene {

class TXylText;

inline constexpr char16_t kFallbackButtonTheme[] = u"aqua";

// Whether Name may be used as a theme folder: not empty, no "/", "\" or NUL,
// neither "." nor "..", no ":" (a drive).
bool PlainThemeName(const core::UString& Name);
// The width of a button of height H around a caption of aspect A (width /
// height) with the extra width Offset, the caption margin Margin and the
// minimum width MinWidth (percent of H): n(H x Offset / 100 + (H - n(H x
// Margin / 100)) x A), never below n(H x MinWidth / 100) nor below H, n
// rounding to the nearest integer with ties to even. Values that are not
// finite count as 0; the result stays within 1 .. 16384.
int32_t ButtonWidth(int32_t H, double Offset, double Margin, double MinWidth, double A);

enum : uint8_t { bsNormal = 0, bsHover = 1, bsClick = 2 };

class TXylButton : public TXylImage {
 public:
  using TXylImage::TXylImage;

  void LoadFromIni() override;
  void Bind(TXylObjectProps* AProps, bool Reused) override;
  void SetTime(double Time, bool Recursive) override;
  void InitDefaults(bool First) override;
  void LoadResources(render3d::T3DDrawer* Drawer) override;
  void OpenSource() override;
  float GetContentOpacity() override { return GetOpacity() * ButtonOpacity_ / 100; }
  bool HasMouseLook() override { return true; }
  void SetMouseLook(int32_t Look) override { SetState(uint8_t(std::clamp(Look, 0, 2))); }
  bool GetMainImage(core::UString&, core::TRef<raster::TImage>&) override { return false; }

  // Loads the theme named Name (see the top); nothing for the stored name in
  // any letter case.
  void SetTheme(const core::UString& Name);
  void SetState(uint8_t State);
  void SetButtonOpacity(float Value);
  void SetTextOpacity(float Value);
  void SetOffset(float Value);
  void SetMinWidth(float Value);
  void SetHue(int32_t Value);
  void SetSaturation(int32_t Value);
  void SetLightness(int32_t Value);
  // The caption was edited: the picture is made again for its width.
  void CaptionChanged() {
    Regenerate_ = true;
    ChangedA = 1;
  }
  // The width for a caption of aspect A.
  void UpdateButtonWidth(double A);
  // The caption's margin: 100 - its single keyframe's Scale.X (0 without).
  float CaptionMargin() const;
  void ApplyCaptionMargin(float Margin);

  const core::UString& Theme() const { return Theme_; }
  uint8_t State() const { return State_; }
  raster::TSize ButtonSize() const { return ButtonSize_; }
  float Offset() const { return Offset_; }
  float MinWidth() const { return MinWidth_; }
  TXylText* Caption() const;
  // The cached picture of a state (nil until made).
  raster::TImage* StatePicture(uint8_t State) const { return States_[State % 3].Get(); }
  bool Regenerate() const { return Regenerate_; }

 protected:
  void Dispose() override;
  float ShadowZoom() override;
  bool ShadowOfRectangle() override { return true; }
  void ComputeFrame() override;
  void PlacementScale(const core::TFloatPoint& Container, double& Sx, double& Sy) override;
  float ShadowDistanceScale() override { return NaturalSize.Y * 3; }

 private:
  void DropStates();
  void ApplyThemeToCaption();

  bool Regenerate_ = true;
  core::UString Theme_;
  raster::TSize ButtonSize_{0, 0};
  double Time_ = 0;
  core::TRef<raster::TImage> States_[3];
  uint8_t State_ = bsNormal;
  float ButtonOpacity_ = 100, TextOpacity_ = 100;
  float Offset_ = 100, MinWidth_ = 0;
  int32_t Hue_ = 0, Saturation_ = 0, Lightness_ = 0;
  raster::TFColor ThemeText_{0, 0, 0};
  float ThemeMargin_ = 0;
  bool ThemeLoaded_ = false;
};

core::TRef<TXylObject> MakeButtonObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props);

}  // namespace scene
