/*
 * Blurs the alpha of a bitmap into a mask and colours that mask into a shadow image. Compute
 * copies the source into a zero-bordered bitmap, shrinks it into Small, then enlarges that into
 * Mask, where the contour curve is applied. MakeShadow passes its radius on, runs Compute on the
 * image's top level and multiplies the mask into the alpha of the shadow colour. Progress is asked
 * through Go after each row copied or coloured here.
 */
#include "graphics/raster/drop_shadow.h"

#include <cmath>
#include <vector>

#include "core/exceptions.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"

namespace raster {
namespace {

// The flag starts false, so a callback that ignores it lets the work go on.
bool Go(core::TRefObject* Sender, const TResampleProgress& Progress) {
  if (!Progress) return true;
  bool abort = false;
  Progress(Sender, abort);
  return !abort;
}

}  // namespace

std::vector<uint8_t> DropShadowCurveTable(const TCurvesData& Curves) {
  constexpr float kDown = 255.0f / 4095.0f, kUp = 4095.0f / 255.0f;
  std::vector<uint8_t> table(4096);
  for (int32_t i = 0; i < 4096; ++i) {
    // Entry 8 falls at curve position 0.498, so p = 0 and q = 1, and the values at 0 and 1 weigh
    // 0.502 and 0.498.
    const int32_t p = std::min(int32_t(double(i) * kDown), 255), q = std::min(p + 1, 255);
    const double v =
        ((i - p * double(kUp)) * Curves.Value(q) + (q * double(kUp) - i) * Curves.Value(p)) * kDown;
    table[size_t(i)] = uint8_t(std::clamp(std::nearbyint(v), 0.0, 255.0));
  }
  return table;
}

TDropShadow::TDropShadow(TResampleProgress P) : Progress(std::move(P)) {}

void TDropShadow::Dispose() {
  Small.Reset();
  Mask.Reset();
  Framed_.Reset();
  core::TRefObject::Dispose();
}

void TDropShadow::Compute(TBitmap* Source) {
  XYL_ASSERT(Source, "");
  const int32_t bpp = Source->PixelFormat()->BytesPerPixel();
  XYL_ASSERT(bpp == 1 || bpp == 4, "");
  // Written as a negation so that NaN is replaced too, not only zero and negative values.
  if (!(RadiusPlusOne > 0)) RadiusPlusOne = 1;
  // Radius 2 gives ceil(3 * 2.5) = 8, so a source 100 pixels wide becomes 116.
  const double margin = std::ceil(RadiusPlusOne * 2.5);
  // Dropped before the size check, so that a refused size leaves no mask of an earlier source
  // behind.
  Small.Reset();
  Mask.Reset();
  // The cap keeps the conversion to int64_t defined for a huge or infinite radius.
  const int64_t w = Source->Width() + 2 * int64_t(std::min(margin, 1e9)),
                h = Source->Height() + 2 * int64_t(std::min(margin, 1e9));
  if (!BitmapSizeAllowed(w, h, pfA8)) return;
  const int32_t m = int32_t(margin);
  // The margin bitmap is kept for the next computation of the same geometry:
  // its margins stay zero and its middle is written whole.
  if (!Framed_ || Framed_->Width() != w || Framed_->Height() != h || FramedMargin_ != m) {
    Framed_ = core::New<TDirectBitmap>(int32_t(w), int32_t(h), pfA8.Get());
    FramedMargin_ = m;
  }
  TDirectBitmap* framed = Framed_.Get();
  std::vector<uint32_t> row(bpp == 4 ? size_t(Source->Width()) : 0);
  for (int32_t y = 0; y < Source->Height(); ++y) {
    uint8_t* out = framed->Lines8(y + m);
    if (bpp == 1) {
      Source->GetPixels8({out, size_t(w)}, m, 0, y, Source->Width());
    } else {
      Source->GetPixels32(row, 0, 0, y, Source->Width());
      for (int32_t x = 0; x < Source->Width(); ++x) out[m + x] = uint8_t(row[size_t(x)] >> 24);
    }
    if (!Go(this, Progress)) return;
  }
  // A width of 116 at factor 3 gives round(38.67) + 1 = 40.
  const int64_t sw = int64_t(std::nearbyint(double(w) / RadiusPlusOne)) + 1,
                sh = int64_t(std::nearbyint(double(h) / RadiusPlusOne)) + 1;
  Small = core::New<TDirectBitmap>(int32_t(sw), int32_t(sh), pfA8.Get());
  Mask = core::New<TDirectBitmap>(int32_t(w), int32_t(h), pfA8.Get());
  ResampleFiltered(framed, Small.Get(), TResampleFilter::BSpline, 2, float(1 / RadiusPlusOne), this, {},
                   Progress);
  // The curve goes only into the enlarging step, so it reshapes blurred values; preset 0 passes an
  // empty table.
  const std::vector<uint8_t> table =
      Curves.PresetIndex != 0 ? DropShadowCurveTable(Curves) : std::vector<uint8_t>();
  ResampleFiltered(Small.Get(), Mask.Get(), TResampleFilter::BSpline, 2, float(RadiusPlusOne), this, table,
                   Progress);
}

TDropShadowWrapper::TDropShadowWrapper(TResampleProgress Progress)
    : DropShadow_(core::New<TDropShadow>(std::move(Progress))) {}

void TDropShadowWrapper::Dispose() {
  DropShadow_.Reset();
  core::TRefObject::Dispose();
}

// Progress is declared before DropShadow_, so P is copied before it is moved away. Replacing
// Progress later does not change the callback held by the TDropShadow.
TShadowProducer::TShadowProducer(TResampleProgress P)
    : Progress(P), DropShadow_(core::New<TDropShadow>(std::move(P))) {}

void TShadowProducer::Dispose() {
  DropShadow_.Reset();
  core::TRefObject::Dispose();
}

core::TRef<TImage> TShadowProducer::MakeShadow(TImage* Image) {
  XYL_ASSERT(Image, "");
  TBitmap* level = Image->Store()->GetMipLevel(0, pfA8R8G8B8, TSysBitmap::StaticClass());
  XYL_ASSERT(level && level->PixelFormat()->BytesPerPixel() == 4, "");
  // Overwrites RadiusPlusOne on every call; set Radius here, not the inner object's value.
  DropShadow_->SetRadius(Radius);
  DropShadow_->Compute(level);
  TDirectBitmap* mask = DropShadow_->Mask.Get();
  if (!mask) return {};
  XYL_ASSERT(mask->PixelFormat()->BytesPerPixel() == 1, "");
  core::TRef<TDirectBitmap> shadow =
      core::New<TDirectBitmap>(mask->Width(), mask->Height(), pfA8R8G8B8.Get());
  const uint32_t alpha = Colour >> 24;
  for (int32_t y = 0; y < mask->Height(); ++y) {
    const uint8_t* in = mask->Lines8(y);
    uint32_t* out = shadow->Lines32(y);
    // Only alpha varies and the channels stay straight: mask 128 with colour alpha 128 gives 128 *
    // 128 / 255 = 64.
    for (int32_t x = 0; x < mask->Width(); ++x) out[x] = ColorWithAlpha(Colour, int32_t(in[x] * alpha / 255));
    if (!Go(this, Progress)) return {};
  }
  return CreateImageFromBitmap(shadow.Detach(), true, Image->Params().Name);
}

}  // namespace raster
