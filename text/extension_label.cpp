/*
 * Turns an extension into a one-line vector text, measures it at scale 1, and renders it again at
 * the scale that gives the wanted height.
 */
#include "text/extension_label.h"

#include <cmath>

#include "core/string_list.h"
#include "graphics/raster/color_types.h"
#include "text/font_params.h"
#include "text/vector_text.h"

namespace text {

core::TRef<raster::TImage> RenderExtensionLabelPicture(const core::UString& Text) {
  if (Text.empty()) return nullptr;
  auto Lines = core::New<core::TStringList>();
  Lines->Add(Text);
  core::TRef<TSimpleVectorText> Vector =
      CreateVectorText(MakeFontParams(u"Arial", 72, fsBold, {}, {}, true), Lines.Get());
  if (!Vector) return nullptr;
  // Measured at scale 1, drawn so that the line is the label's height.
  const core::TFloatRect Rect = Vector->GetTextRect(1, 0);
  const double Measured = double(Rect.Bottom) - Rect.Top;
  // Written as a negation so that a NaN height is refused along with zero and negative ones.
  if (!(Measured > 0)) return nullptr;
  auto Producer = core::New<TTextProducer>();
  Producer->SetVectorText(Vector.Get(), false);
  // A line measured 80 high is drawn at scale 50 / 80 = 0.625.
  return Producer->RenderBitmap(raster::MakeFColorA(98, 98, 98, 255), raster::MakeFColorA(98, 98, 98, 0),
                                kExtensionLabelHeight / Measured);
}

}  // namespace text
