/*
 * Turns a box's project keys into a drawable rectangle with an optional shadow. Loading reads the
 * size, fill mode, colours and alphas, then derives a second pair of colours converted for the
 * output profile; the drawer's record is built from that pair and the current opacity. Drawing
 * rebuilds the record, brings the shadow up to date from it and paints the shadow before the box.
 * The shadow is kept between draws and replaced when its parameters differ.
 */
#include "scene/box_object.h"

#include <algorithm>
#include <cmath>

#include "core/byte_string_lists.h"
#include "core/case_folding.h"
#include "graphics/raster/color_profile.h"
#include "ini/ini_document.h"
#include "project/model/property_values.h"
#include "scene/runtime_slide.h"

namespace scene {

uint8_t ParseBoxFillMode(const core::UString& Text) {
  static const char16_t* const kNames[] = {u"Solid", u"HGradient", u"VGradient", u"TLBRGradient",
                                           u"TRBLGradient"};
  for (uint8_t i = 0; i < 5; ++i)
    if (core::SameText(Text, kNames[i])) return i;
  return bfSolid;
}

uint8_t BoxFillKind(uint8_t FillMode) {
  switch (FillMode) {
    case bfHGradient:
      return 6;
    case bfVGradient:
      return 5;
    case bfTLBRGradient:
      return 0;
    case bfTRBLGradient:
      return 1;
    default:
      return 8;
  }
}

// A missing key gives 0 by 0 and a missing part counts as 0: "300" gives 300 by 0, "-5,20" gives 0
// by 20.
core::TFloatPoint ReadObjectSize(TXylObject* Object) {
  int32_t w = 0, h = 0;
  if (const ini::TIniItem* item = Object->Props->FindKey(u"Size")) {
    const core::TCommaList parts = core::TCommaList::Split(item->GetValueBytes(), ',');
    w = std::max(0, parts.GetIntDef(0, 0));
    h = std::max(0, parts.GetIntDef(1, 0));
  }
  TXylSlideHost* host = Object->GetSlideHost();
  if (host && w == host->DesignWidth && h == host->DesignHeight) {
    // The design size stands for the whole slide, whatever its exact size.
    if (TXylSlide* slide = Object->GetSlide()) return slide->NaturalSize;
  }
  return {float(w), float(h)};
}

void TXylBox::Dispose() {
  Shadow_ = nullptr;
  TXylObject::Dispose();
}

void TXylBox::LoadFromIni() {
  const TXylObjectProps* p = Props;
  SetNaturalSize(ReadObjectSize(this));
  FillMode_ = ParseBoxFillMode(p->ReadKeyString(u"FillMode", u"Solid"));
  Color1_.RGB = project::IniItemGetRGB(p->FindKey(u"Color1"), {0, 0, 0});
  Color2_.RGB = project::IniItemGetRGB(p->FindKey(u"Color2"), {0, 0, 0});
  // Stored in one byte, as the project always kept them.
  Color1_.Alpha = uint8_t(uint32_t(ini::GetInteger(p->FindKey(u"Alpha1"), 255)) & 0xFF);
  // The mask wraps instead of clamping: 300 is kept as 44, 256 as 0 and -1 as 255.
  Color2_.Alpha = uint8_t(uint32_t(ini::GetInteger(p->FindKey(u"Alpha2"), 255)) & 0xFF);
  Antialiased_ = ini::GetBool(p->FindKey(u"Antialiased"), false);
  if (p->Kind == xkSplitter) SplitterMark = true;
  // The conversion reads the fill mode, both colours and both alphas, so it has to follow their
  // loading.
  ConvertColors();
  ChangedA = 1;
  TXylObject::LoadFromIni();
}

void TXylBox::ConvertColors() {
  // The loaded colours stay untouched and the drawn ones start as copies, so with colour
  // management off the loaded values are what gets drawn.
  Drawn1_ = Color1_;
  Drawn2_ = Color2_;
  if (!raster::ColorManagementEnabled()) return;
  TXylSlideHost* host = GetSlideHost();
  raster::TColorProfile* profile = host ? host->OutputProfile.Get() : nullptr;
  if (Color1_.Alpha > 0) raster::TColorProfile::ConvertColor(profile, Drawn1_.RGB, Color1_.RGB);
  if (Color2_.Alpha > 0) {
    const bool same =
        Color2_.RGB.R == Color1_.RGB.R && Color2_.RGB.G == Color1_.RGB.G && Color2_.RGB.B == Color1_.RGB.B;
    if (FillMode_ == bfSolid || same)
      Drawn2_.RGB = Drawn1_.RGB;
    else
      raster::TColorProfile::ConvertColor(profile, Drawn2_.RGB, Color2_.RGB);
  }
}

bool TXylBox::IsInvisible() {
  // The negated comparison also takes a NaN opacity for invisible.
  if (!(GetOpacity() > 0.00196f)) return true;
  if (FillMode_ == bfSolid) return Color1_.Alpha == 0;
  return Color1_.Alpha == 0 && Color2_.Alpha == 0;
}

render3d::TBoxParams TXylBox::GetBoxParams() {
  render3d::TBoxParams r;
  r.Opacity = GetOpacity();
  r.Colour1 = Drawn1_.ARGB();
  r.Colour2 = Drawn2_.ARGB();
  r.EdgeLeft = r.EdgeTop = r.EdgeRight = r.EdgeBottom = Antialiased_ ? 1 : 0;
  r.Gradient = BoxFillKind(FillMode_);
  // Kind 8 is the solid fill: both ends get the first colour with its alpha, whatever the second
  // one holds.
  if (r.Gradient == 8) r.Colour2 = r.Colour1;
  return r;
}

void TXylBox::UpdateBoxShadow() {
  if (!ShadowEnabled || !(NaturalSize.X > 0 && NaturalSize.Y > 0)) return;
  // Starting from the present shadow's parameters lets fields not set below carry over, both into
  // the comparison and into a new shadow.
  TShadowParams params = Shadow_ ? Shadow_->Params : TShadowParams{};
  params.SetGradientFrom(Color1_.Alpha);
  params.SetGradientTo(Color2_.Alpha);
  params.SetGradientMode(BoxParams_.Gradient);
  params.SetRect({0, 0, NaturalSize.X, NaturalSize.Y});
  params.SetMargins(0, 0);
  params.SetMipLevel(0);
  params.SetFillAlpha(255);
  params.SetBlur(ShadowSize);
  params.SetSpreadIndex(ShadowSpreadIndex);
  params.RectOnly = true;
  params.Perspective = Shadow3D;
  // A match keeps the existing shadow object, and just the perspective flag is written into it.
  if (Shadow_ && Shadow_->IsSame(params)) {
    Shadow_->Params.Perspective = params.Perspective;
    return;
  }
  TXylSlideHost* host = GetSlideHost();
  if (!host) return;
  // Made at once: a rectangle's normalised shadow is cheap and cached by key.
  Shadow_ = TShadow::CreateNormalised(params, host->Accessor());
}

void TXylBox::LoadResources(render3d::T3DDrawer* Drawer) {
  UpdateBoxShadow();
  if (Shadow_ && Drawer) Shadow_->Prepare(*Drawer);
  TXylObject::LoadResources(Drawer);
}

void TXylBox::DrawContent(render3d::T3DDrawer* Drawer) {
  if (!Drawer || SplitterMark || IsInvisible()) return;
  if (!(NaturalSize.X > 0 && NaturalSize.Y > 0)) return;
  const core::T3DBasis& b = Basis();
  // The record comes before UpdateBoxShadow, which takes the gradient kind from it.
  BoxParams_ = GetBoxParams();
  BoxParams_.Width = NaturalSize.X;
  BoxParams_.Height = NaturalSize.Y;
  UpdateBoxShadow();
  if (ShadowEnabled && Shadow_) {
    const core::TFloatRect& r = Shadow_->Params.Rect;
    // The size handed over is the side of a square of equal area: a 400 by 100 rectangle gives the
    // root of 40000, which is 200.
    DrawObjectShadow(*Drawer, *Shadow_, std::sqrt(std::max(0.f, (r.Right - r.Left) * (r.Bottom - r.Top))));
  }
  render3d::DrawBox(*Drawer, b.Origin, {-CenterOffset.X, -CenterOffset.Y}, b.U, b.V, BoxParams_);
}

core::TRef<TXylObject> MakeBoxObject(uint8_t, TXylObject* Parent, TXylObjectProps* Props) {
  return core::New<TXylBox>(Parent, Props);
}

}  // namespace scene
