// The box object of a slide: a plain rectangle filled with one colour or a
// two-colour gradient (an opacity per colour), optionally with antialiased
// edges and a drop shadow. Kinds "Frame", "Box" and "Splitter" make it; a
// splitter only structures the slide's object tree and is never drawn.
//
// Units: sizes in slide units, opacities in percent, alphas 0 .. 255.
// Values come from project files and are bounded as read ("Alpha1" keeps its
// low byte, an unknown fill mode is Solid, a size below 0 counts as 0).
//
// Threads: the thread that renders or edits the slide (as every scene object).
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "render3d/box_drawing.h"
#include "scene/scene_object.h"
#include "scene/shadow_generator.h"

namespace scene {

enum : uint8_t { bfSolid = 0, bfHGradient = 1, bfVGradient = 2, bfTLBRGradient = 3, bfTRBLGradient = 4 };

// "Solid", "HGradient", "VGradient", "TLBRGradient", "TRBLGradient" without
// case; anything else is Solid.
uint8_t ParseBoxFillMode(const core::UString& Text);
// The drawer's fill kind of a fill mode: Solid 8, HGradient 6, VGradient 5,
// TLBRGradient 0, TRBLGradient 1.
uint8_t BoxFillKind(uint8_t FillMode);

struct TBoxColor {
  raster::TFColor RGB{0, 0, 0};
  uint8_t Alpha = 255;
  // ARGB as the drawer takes it.
  uint32_t ARGB() const {
    return uint32_t(Alpha) << 24 | uint32_t(RGB.R) << 16 | uint32_t(RGB.G) << 8 | RGB.B;
  }
};

// A "Size" of w,h: the slide's exact size when (w, h) is the design size,
// else (w, h) (each below 0 counts as 0). Shared by the box and the viewport.
core::TFloatPoint ReadObjectSize(TXylObject* Object);

class TXylBox : public TXylObject {
 public:
  using TXylObject::TXylObject;

  void DrawContent(render3d::T3DDrawer* Drawer) override;
  void LoadFromIni() override;
  void LoadResources(render3d::T3DDrawer* Drawer) override;

  // Opacity at most 0.00196 %, a Solid fill with Alpha1 0, or a gradient
  // with both alphas 0.
  bool IsInvisible();
  // The drawer's record for the current opacity and the drawn colours.
  render3d::TBoxParams GetBoxParams();
  // Makes the shadow for the current size and fill (with the shadow enabled
  // and a size above 0 both ways); keeps it when the parameters are the same.
  void UpdateBoxShadow();

  uint8_t FillMode() const { return FillMode_; }
  const TBoxColor& Color1() const { return Color1_; }
  const TBoxColor& Color2() const { return Color2_; }
  // After colour management.
  const TBoxColor& DrawnColor1() const { return Drawn1_; }
  const TBoxColor& DrawnColor2() const { return Drawn2_; }
  bool Antialiased() const { return Antialiased_; }
  // The record of the last drawing.
  const render3d::TBoxParams& BoxParams() const { return BoxParams_; }
  TShadow* Shadow() const { return Shadow_.Get(); }

 protected:
  void Dispose() override;

 private:
  void ConvertColors();

  core::TRef<TShadow> Shadow_;
  uint8_t FillMode_ = bfSolid;
  TBoxColor Color1_, Color2_, Drawn1_, Drawn2_;
  bool Antialiased_ = false;
  render3d::TBoxParams BoxParams_;
};

// The factory's maker for the kinds Frame, Box and Splitter.
core::TRef<TXylObject> MakeBoxObject(uint8_t Kind, TXylObject* Parent, TXylObjectProps* Props);

}  // namespace scene
