#include "gui/core/box_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "graphics/raster/bitmap.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_helper.h"
#include "graphics/raster/rasterizer_types.h"
#include "graphics/raster/sys_image.h"

namespace gui {

namespace {

float SaneLength(float V) { return std::isfinite(V) && V > 0 ? V : 0.0f; }

// One rasterizer for every box of the process, made on first use. Plain
// data: an exit handler frees it before the leak report is written; a use
// after that makes it again, kept to the end.
struct TSharedPainter {
  raster::TRasterHelper* Painter = nullptr;  // one reference
  bool ExitHandlerSet = false;
};
TSharedPainter g_Painter;

void EndSharedPainter() { core::FreeAndNilObj(g_Painter.Painter); }

raster::TRasterHelper* SharedPainter() {
  if (!g_Painter.Painter) {
    if (!std::exchange(g_Painter.ExitHandlerSet, true)) std::atexit(&EndSharedPainter);
    g_Painter.Painter = core::Create<raster::TRasterHelper>();
  }
  raster::TRasterHelper* painter = g_Painter.Painter;
  if (painter->Painting()) painter->EndPaint();  // a box that failed midway
  // Whatever the last box left set.
  painter->ResetMatrix();
  painter->StrokeMode = 0;
  painter->LineWidth = 1;
  painter->ColourRamp = nullptr;
  painter->TransformPoint = {};
  painter->ClipLeft = painter->ClipTop = 0;
  painter->ClipRight = painter->ClipBottom = INT32_MAX;
  return painter;
}

}  // namespace

TBoxGenerator::TBoxGenerator(float AScale) : TStageGenerator(AScale) {}

core::TRef<TStageView> TBoxGenerator::CreateView(int32_t Width, int32_t Height) {
  core::TRef<TStageView> view = TStageGenerator::CreateView(Width, Height);
  view->RectOnly = SaneLength(Radius) == 0;
  return view;
}

core::TRef<raster::TImage> TBoxGenerator::CreateImage(int32_t Width, int32_t Height) {
  if ((FillColor >> 24) == 0 && (FrameColor >> 24) == 0) return {};
  if (Width < 1 || Height < 1 || int64_t(Width) * Height > kMaxPixels ||
      !raster::BitmapSizeAllowed(Width, Height, raster::pfA8R8G8B8))
    return {};
  const float frame = SaneLength(FrameWidth);
  if (SaneLength(Radius) < 0.00001f && frame - std::floor(frame) < 0.01f) {
    // Pixel rows need no rasterizer; the band is whole pixels, halves to even.
    const float band = std::fmin(std::nearbyint(frame * Scale), float(std::max(Width, Height)));
    return CreateSquareImage(Width, Height, int32_t(band));
  }
  return CreateRasterImage(Width, Height);
}

core::TRef<raster::TImage> TBoxGenerator::CreateSquareImage(int32_t Width, int32_t Height, int32_t Band) const {
  core::TRef<raster::TDirectBitmap> bitmap = raster::TDirectBitmap::TryCreate(
      Width, Height, (FillColor >> 24) < 255 ? raster::pfA8r8g8b8.Get() : raster::pfR8G8B8.Get());
  if (!bitmap) return {};
  const core::TRect whole{0, 0, Width, Height};
  raster::FillBitmapRect(bitmap.Get(), whole, FillColor);
  if (Band > 0) DrawFrameBand(bitmap.Get(), whole, Band, Band, FrameColor);
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
}

core::TRef<raster::TImage> TBoxGenerator::CreateRasterImage(int32_t Width, int32_t Height) const {
  // A frame or corner wider than the box draws nothing more than the box.
  const float limit = float(std::max(Width, Height));
  const float frame = std::fmin(SaneLength(FrameWidth) * Scale, limit);
  const float e = frame * 0.5f;
  const float w = float(Width) - 2 * e, h = float(Height) - 2 * e;

  raster::TRasterHelper* painter = SharedPainter();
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
