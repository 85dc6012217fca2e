/*
 * Turns an image into a thumbnail: it picks a mip level for the requested box, fits that level's
 * size into the box, and scales the pixels into a new DIB through a bitmap view of it. One drawing
 * path makes 24-bit results, the other keeps alpha in 32 bits. A step that fails returns null, so
 * the caller gets a finished DIB or none.
 */
#include "graphics/raster/thumbnail_dib.h"

#include "core/exceptions.h"
#include "graphics/raster/affine_drawer.h"
#include "graphics/raster/bitmap_resize.h"
#include "graphics/raster/scaled_image.h"

namespace raster {

core::TRef<TFastDIB> CreateThumbnailDib(TImage* Image, int32_t MaxWidth, int32_t MaxHeight, TFColor Color,
                                        bool NoEnlarge, bool Opaque) {
  XYL_ASSERT(MaxWidth >= 1 && MaxHeight >= 1, "");
  if (!Image) return nullptr;
  const int32_t level = MipLevelForSize(Image->Params().Size, MaxWidth, MaxHeight);
  const bool alpha = Image->Params().PixelFormat && Image->Params().PixelFormat->HasAlpha();
  auto* source = dynamic_cast<TSysBitmap*>(
      Image->Store()->GetMipLevel(level, alpha ? pfA8R8G8B8 : pfR8G8B8, TSysBitmap::StaticClass()));
  if (!source || source->Width() < 1 || source->Height() < 1) return nullptr;
  TSize target = FitSize(source->Width(), source->Height(), MaxWidth, MaxHeight);
  // Both sides must be smaller than the fit: a 16 x 16 level whose fit is 48 x 48 stays 16 x 16.
  if (NoEnlarge && source->Width() < target.Width && source->Height() < target.Height)
    target = source->Size();
  if (target.Width < 1 || target.Height < 1) return nullptr;

  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  const bool flat = !alpha || Opaque;
  if (!dib->SetSize(target.Width, target.Height, flat ? 24 : 32)) return nullptr;
  core::TRef<TDibBitmap> view = dib->CreateDibBitmap(false);
  if (!view) return nullptr;
  const core::TRect whole{0, 0, target.Width, target.Height};
  if (flat) {
    // Only a source with alpha needs the background; an opaque one covers it.
    if (alpha) view->FillRect(whole, FColorToFColorA(Color, 255));
    core::TRef<TBilinearDrawer> drawer = core::New<TBilinearDrawer>(8, 8);
    drawer->SetSource(source, false);
    // The vectors hold target pixels per source pixel: 200 columns shown in 50 give 0.25.
    drawer->Prepare(whole, core::FloatPoint(0, 0),
                    core::FlatVector(float(target.Width) / float(source->Width()), 0),
                    core::FlatVector(0, float(target.Height) / float(source->Height())));
    drawer->Draw(view.Get());
  } else {
    ResizeBitmap32(view.Get(), source, whole, {0, 0, source->Width(), source->Height()},
                   FColorToFColorA(Color, 0));
  }
  return dib;
}

}  // namespace raster
