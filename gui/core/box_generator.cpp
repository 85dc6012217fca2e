#include "gui/core/box_generator.h"

#include <algorithm>
#include <cmath>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_helper.h"
#include "graphics/raster/rasterizer_types.h"
#include "graphics/raster/sys_image.h"

namespace gui {

namespace {

float SaneLength(float V) { return std::isfinite(V) && V > 0 ? V : 0.0f; }

}  // namespace

TBoxGenerator::TBoxGenerator(float AScale) : Scale(std::isfinite(AScale) && AScale > 0 ? AScale : 1.0f) {}

void TBoxGenerator::Dispose() {
  Kept_.clear();
  TRefObject::Dispose();
}

core::TRef<raster::TImage> TBoxGenerator::GetImage(int32_t Width, int32_t Height) {
  for (const TKept& kept : Kept_)
    if (kept.Width == Width && kept.Height == Height) return kept.Image;
  core::TRef<raster::TImage> image = CreateImage(Width, Height);
  if (!image) return image;
  if (Kept_.size() >= kKeptSizes) Kept_.erase(Kept_.begin());
  Kept_.push_back({Width, Height, image});
  return image;
}

core::TRef<raster::TImage> TBoxGenerator::CreateImage(int32_t Width, int32_t Height) const {
  if ((FillColor >> 24) == 0 && (FrameColor >> 24) == 0) return {};
  if (Width < 1 || Height < 1 || !raster::BitmapSizeAllowed(Width, Height, raster::pfA8R8G8B8)) return {};
  // A frame or corner wider than the box draws nothing more than the box.
  const float limit = float(std::max(Width, Height));
  const float frame = std::fmin(SaneLength(FrameWidth) * Scale, limit);
  const float e = frame * 0.5f;
  const float w = float(Width) - 2 * e, h = float(Height) - 2 * e;

  core::TRef<raster::TRasterHelper> painter = core::New<raster::TRasterHelper>();
  painter->BeginPaint(Width, Height, raster::ColorNoAlpha(FillColor));
  float radius = SaneLength(Radius) * Scale;
  radius = std::fmin(radius, (float(std::min(Width, Height)) - frame) * 0.5f);
  if (radius > 0 && w > 0 && h > 0) {
    raster::TPath outline;
    raster::AddRoundRectPath(outline, e, e, w, h, radius);
    if (FillColor >> 24) {
      painter->Colour = FillColor;
      painter->DrawPath(outline, 0);
    }
    if (frame > 0 && (FrameColor >> 24)) {
      painter->Colour = FrameColor;
      painter->StrokePath(outline, frame, true);
    }
  } else if (w <= 0 || h <= 0) {
    // The frame covers the whole box.
    if (FrameColor >> 24) {
      raster::TPath whole;
      raster::AddRectPath(whole, 0, 0, float(Width), float(Height));
      painter->Colour = FrameColor;
      painter->DrawPath(whole, 0);
    }
  } else {
    if (FillColor >> 24) {
      raster::TPath inner;
      raster::AddRectPath(inner, e, e, w, h);
      painter->Colour = FillColor;
      painter->DrawPath(inner, 0);
    }
    if (frame > 0 && (FrameColor >> 24)) {
      // The band frame wide centred on the inner rectangle's edge.
      raster::TPath band;
      raster::AddFramePath(band, e, e, w, h, e);
      painter->Colour = FrameColor;
      painter->DrawPath(band, 0);
    }
  }
  return raster::CreateImageFromBitmap(painter->EndPaint().Detach(), true, u"");
}

}  // namespace gui
