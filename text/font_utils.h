// The process-wide font service through which the drawn user interface asks
// for a default font, metrics, text widths and rendered text images.
//
// FontUtils is nil until the platform unit installs a TWinFontUtils
// (InstallFontUtils); callers that may run before that test for nil. The
// service keeps no state, so any thread may call it.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "graphics/raster/image.h"
#include "text/font_params.h"

namespace text {

class TFontUtils : public core::TRefObject {
 public:
  virtual void GetDefaultFont(TFontParams& Font);
  virtual void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& Font) = 0;
  virtual void GetUnderlineMetrics(const TFontParams& Font, int32_t& Position, int32_t& Thickness) = 0;
  virtual int32_t MeasureText(const TFontParams& Font, const core::UString& Text, int32_t Start,
                              int32_t Count);
  virtual int32_t MeasureTextEx(const TFontParams& Font, const core::UString& Text, int32_t Start,
                                int32_t Count, int32_t& LeftOverhang, int32_t& RightOverhang) = 0;
  // The text drawn in Font; Origin is where the image's top-left lies relative
  // to the pen. Nil (and origin 0, 0) for an empty range, and for a picture
  // that would pass kMaxTextBitmapSide or kMaxTextBitmapPixels (vector_text.h).
  virtual core::TRef<raster::TImage> RenderText(const TFontParams& Font, const core::UString& Text,
                                                int32_t Start, int32_t Count, core::TPoint& Origin) = 0;
};

class TWinFontUtils : public TFontUtils {
 public:
  void GetDefaultFont(TFontParams& Font) override;
  void GetFontMetrics(TFontMetrics& Metrics, const TFontParams& Font) override;
  void GetUnderlineMetrics(const TFontParams& Font, int32_t& Position, int32_t& Thickness) override;
  int32_t MeasureTextEx(const TFontParams& Font, const core::UString& Text, int32_t Start, int32_t Count,
                        int32_t& LeftOverhang, int32_t& RightOverhang) override;
  core::TRef<raster::TImage> RenderText(const TFontParams& Font, const core::UString& Text, int32_t Start,
                                        int32_t Count, core::TPoint& Origin) override;
  // The pixel rectangle rendering needs, relative to the pen.
  void GetTextBounds(core::TRect& Rect, const TFontParams& Font, const core::UString& Text, int32_t Start,
                     int32_t Count);
};

// The font the base service answers for GetDefaultFont: the default of
// callers that find no service installed.
void GetBuiltInDefaultFont(TFontParams& Font);

// The service (borrowed), nil before InstallFontUtils.
TFontUtils* FontUtils();
// Installs a TWinFontUtils when none is installed (thread-safe) and answers it.
TFontUtils* InstallFontUtils();
// Frees the installed service (the program's shutdown calls it, when no other
// thread uses it any more: a pointer answered by FontUtils dangles afterwards);
// FontUtils() is nil afterwards, and text elements then measure nothing in the
// service. Calling it again does nothing. A program that never calls it ends
// safely (the service is not destroyed in static teardown), only with the
// service in the leak report.
void ShutdownFontUtils();
core::TRef<raster::TImage> RenderTextImage(const TFontParams& Font, const core::UString& Text, int32_t Start,
                                           int32_t Count, core::TPoint& Origin);

// Recovers straight alpha from text drawn in Color over an opaque Background
// (32-bit pixels, alpha ignored on input), in place.
void RecoverTextAlpha(uint32_t* Pixels, size_t Count, uint32_t Color, uint32_t Background);

}  // namespace text
