#include "gui/core/control_styles.h"

#include <cmath>

#include "gui/core/draw_frames.h"
#include "render3d/draw_geometry.h"
#include "text/font_utils.h"

namespace gui {

double TControlStyles::ScaleFactorOf(double PixelsPerInch) {
  const double factor = PixelsPerInch / 96.0;
  if (!std::isfinite(factor) || factor <= 0) return 1.0;
  return std::fmin(std::fmax(factor, kMinScaleFactor), kMaxScaleFactor);
}

TControlStyles::TControlStyles(TStylesStore* AStore, TFrameDevice* Device) : Store(AStore) {
  if (Device) {
    ScaleFactorX = ScaleFactorOf(Device->PixelsPerInchX);
    ScaleFactorY = ScaleFactorOf(Device->PixelsPerInchY);
  }
  if (text::TFontUtils* utils = text::FontUtils())
    utils->GetDefaultFont(DefaultFont);
  else
    text::GetBuiltInDefaultFont(DefaultFont);
  DefaultFont.Size = float(double(DefaultFont.Size) * ScaleFactorX);
}

int32_t TControlStyles::ScaleX(int32_t V) const { return render3d::RoundToInt32(double(V) * ScaleFactorX); }
int32_t TControlStyles::ScaleY(int32_t V) const { return render3d::RoundToInt32(double(V) * ScaleFactorY); }

}  // namespace gui
