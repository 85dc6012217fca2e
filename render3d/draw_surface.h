// Draw surfaces: what a drawn form paints on. The concrete surface over a
// device drawer belongs to the GUI core; here are the base classes and the
// two text services that surface answers its font requests with.
//
// Coordinates are the surface's pixels; colours ARGB (alpha in the top byte).
// Threads: the form's GUI thread.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "render3d/dev_drawer.h"
#include "text/font_params.h"
#include "text/text_element.h"

namespace render3d {

class TDrawSurface : public core::TRefObject {
 public:
  // True here: a surface that knows better narrows it.
  virtual bool IsRectVisible(const TRect& R);
  virtual void FillRect(const TRect& R, uint32_t Color) = 0;
  // Covers R with copies of Image laid on a grid through Origin (each copy
  // drawn with DrawBitmap, clipped to R). An image without pixels draws nothing.
  virtual void TileBitmap(const TRect& R, raster::TImage* Image, TPoint Origin);
  // Draws Element with its pen at Position.
  virtual void DrawText(text::TTextElement* Element, TPoint Position, uint32_t Color) = 0;
  // Image's top-left at (X, Y), limited to Clip.
  virtual void DrawBitmap(raster::TImage* Image, const TRect& Clip, int32_t X, int32_t Y) = 0;
  virtual void DrawBitmapEx(raster::TImage* Image, const TRect& Clip, TDrawTransform& Transform) = 0;
};

// A surface with a canvas state: Origin is where canvas (0,0) lies on the
// surface, ClipRect (surface pixels) bounds what may be drawn. The frame
// tree's paint pass moves both as it walks; drawing calls take canvas
// coordinates.
class TDrawSurfaceEx : public TDrawSurface {
 public:
  TPoint Origin;
  TRect ClipRect;

  // R (canvas coordinates) moved by Origin meets ClipRect.
  bool IsRectVisible(const TRect& R) override;
  // Lays only the copies that meet ClipRect (the grid stays on GridOrigin),
  // so a large area (a long panel in a scroll box) costs what is visible.
  void TileBitmap(const TRect& R, raster::TImage* Image, TPoint GridOrigin) override;
};

// The font service's metrics of Font; all zero when no service is installed.
void QueryFontMetrics(text::TFontMetrics& Metrics, const text::TFontParams& Font);
// A text element measured through the font service; nil when none is installed.
core::TRef<text::TTextElement> NewTextElement(const core::UString& Text, int32_t Start, int32_t Count,
                                              const text::TFontParams& Font, int32_t Direction);

}  // namespace render3d
