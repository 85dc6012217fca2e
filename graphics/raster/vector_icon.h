// TVectorIcon: an icon of coloured layers, each an SVG path with a position
// and a scale, loaded from an INI list item of a control style file and drawn
// at any size in steps of 90 degrees; and the small built-in icons of the
// controls made from fixed path texts or shapes.
//
// Icon description keys: "size" (design width and height, "w,h", each missing
// part 1), "color" (colour text), and one child block "vl" per layer with
// "path" (SVG path text, chained relative; a layer whose text is missing,
// empty or fails to parse is dropped), "pen" (kept, default 1), "color",
// "pos" ("x,y", each missing part 0) and "scale" ("x,y", each missing part 1).
//
// Colour texts are resolved when drawing: through ColourCallback when set,
// else by ByteStringToColor with the default colour standing in for an empty
// or malformed text (the caller's for the icon, the icon's for a layer).
// Icons and the built-in icons are used from the GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/image.h"
#include "graphics/raster/raster_helper.h"
#include "graphics/raster/rasterizer_types.h"

namespace ini {
class TIniList;
}

namespace raster {

class TIconLayer : public core::TRefObject {
 public:
  int32_t Index = 0;
  core::TFloatPoint Pos{0, 0};
  core::TFloatPoint Scale{1, 1};
  TPath Path;
  float Pen = 1;
  core::UString ColourText;
};

// Resolves a colour text; answers Default when it cannot.
using TIconColourCallback = std::function<TColor32(const core::UString& Text, TColor32 Default)>;

class TVectorIcon : public core::TRefObject {
 public:
  TVectorIcon();

  float Width = 0, Height = 0;  // the design size
  // The mapping of the layer being drawn.
  float LayerOffsetX = 0, LayerOffsetY = 0, LayerScaleX = 1, LayerScaleY = 1;
  core::UString ColourText;
  TIconColourCallback ColourCallback;

  int32_t LayerCount() const { return LayerCount_; }
  TIconLayer* Layer(int32_t I) const { return Layers_[size_t(I)].Get(); }

  // True when at least one layer was loaded. Clears the layers first; reads
  // none unless both design sizes are positive.
  bool LoadFromIni(const ini::TIniList* Item);
  // A new image of the icon fitted into Width x Height (aspect kept, centred)
  // and turned by Angle (degrees, multiples of 90); nil without a positive
  // design size or for a refused size.
  core::TRef<TImage> Draw(int32_t W, int32_t H, TColor32 DefaultColour, int32_t Angle);

 protected:
  void Dispose() override;

 private:
  TColor32 Resolve(const core::UString& Text, TColor32 Default) const;
  // Takes the next free layer (reused, or added when all are in use).
  TIconLayer* TakeLayer();
  core::TFloatPoint MapPoint(core::TFloatPoint P);
  core::TFloatPoint MapPointTurned(core::TFloatPoint P);

  core::TRef<TRasterHelper> Painter_;
  std::vector<core::TRef<TIconLayer>> Layers_;
  int32_t LayerCount_ = 0;
};

// --- Built-in icons of the controls, at display scale S --------------------------

// The Get functions answer a kept image, made on first use and shared by
// every caller (controls do not render their icons anew on every paint); a
// call with another scale (or, where it counts, colour) makes it anew. The
// Create functions make a new image on every call.
//
// The tree expander, collapsed or expanded, one kept per state and flag:
// with Accent opaque (28, 196, 246), else black at alpha 96 (collapsed) or
// 192 (expanded); controls recolour the latter through their colour map.
core::TRef<TImage> GetTreeExpanderIcon(float S, bool Expanded, bool Accent);
// Drops the kept tree expanders (tests; the program's end runs it by itself
// from an exit handler registered with the first expander). Holders keep
// their own references.
void ReleaseTreeExpanderIcons();
// The small arrows pointing right (Right) or left, black at alpha 192, one
// kept each.
core::TRef<TImage> GetSideArrowIcon(float S, bool Right);
core::TRef<TImage> CreateSmallDownArrow(float S, TColor32 Colour);
// The object-editor shape, round(16 S) x round(10 S), kept per scale and
// colour.
core::TRef<TImage> GetShapeIcon(float S, TColor32 Colour);
// A ring of round(40 S) with a dot in its centre; GetRingDotIcon keeps one.
core::TRef<TImage> GetRingDotIcon(float S, TColor32 Colour);
core::TRef<TImage> CreateRingDotIcon(float S, TColor32 Colour);
// A transparent round(20 S) x (round(1.5 S) + 2) bitmap with its inner
// rectangle filled.
core::TRef<TImage> CreateTabMarker(float S, TColor32 Colour);
// Nil when W or H is below 1.
core::TRef<TImage> CreateRoundRectIcon(int32_t W, int32_t H, float R, TColor32 Colour);

}  // namespace raster
