/*
 * Paints fills and pictures into a 24-bit memory bitmap that Setup replaces whenever the area
 * moves or changes size. DrawBitmap clips first, then picks one of two paths: placements that are
 * upright and unmirrored go through a byte-wise copy or blend, from the picture itself or from a
 * scaled copy cached in the transform's link; the others go to the bilinear drawer. Source pixels
 * are requested in a format matching the destination's channel order, except on the bilinear path,
 * which swaps channels around its drawing. Without a bitmap, both drawing calls return at once.
 */
#include "render3d/sys_dev_drawer.h"

#include <cmath>

#include "core/exceptions.h"
#include "core/log.h"
#include "graphics/raster/bilinear_utils.h"
#include "graphics/raster/fast_dib.h"
#include "graphics/raster/image.h"
#include "render3d/blend24.h"

namespace render3d {

using raster::TPixelFormat;
using raster::TSysBitmap;

namespace {

constexpr const char* kUnsupportedFormat = "Usupported Pixel Format";

// Formats are shared objects, so comparing pointers is enough.
bool Is24BitFormat(TPixelFormat* Format) { return Format == raster::pfR8G8B8 || Format == raster::pfB8G8R8; }

bool ImageHasAlpha(raster::TImage* Image) {
  const TPixelFormat* format = Image->Params().PixelFormat;
  return format && format->HasAlpha();
}

// A placement that turns or shears the picture (the kind-2 test of the transform).
bool IsTurned(const TDrawTransform& T) {
  return std::fabs(T.AxisX.Y) >= 1e-6f || std::fabs(T.AxisY.X) >= 1e-6f;
}

// The source weight of an opacity: round(opacity * 256), from 0 to 256.
int32_t OpacityWeight(float Opacity) {
  // Written as a negated test because every comparison with NaN is false. The result reaches 256,
  // not 255, so full opacity can be told apart: 0.5 gives 128, 1.0 gives 256, and 0.001 rounds to
  // 0, which draws nothing.
  if (!(Opacity > 0)) return 0;  // NaN too
  return RoundHalfEven(std::fmin(Opacity, 1.0f) * 256.0f);
}

}  // namespace

TPixelFormat* AlphaFormatOf(TPixelFormat* Format) {
  if (Format == raster::pfR8G8B8) return raster::pfA8R8G8B8;
  XYL_ASSERT(Format == raster::pfB8G8R8, kUnsupportedFormat);
  return raster::pfA8B8G8R8;
}

int32_t RoundHalfEven(float Value) {
  if (std::isnan(Value)) return 0;
  // nearbyint keeps the default rounding mode: to nearest, halves to even.
  const double r = std::nearbyint(double(Value));
  // Clamped while still a double, since converting an out-of-range value to int32_t is undefined.
  // In range, 2.5 gives 2 and 3.5 gives 4.
  if (r <= double(INT32_MIN)) return INT32_MIN;
  if (r >= double(INT32_MAX)) return INT32_MAX;
  return int32_t(r);
}

void TSysImageTag::Dispose() {
  // Bitmap is a plain owning pointer, so it must be freed by hand; Image only gives up its
  // reference.
  core::FreeAndNilObj(Bitmap);
  Image.Reset();
  core::TRefObject::Dispose();
}

void TSysDevDrawer::Dispose() {
  core::FreeAndNilObj(DIB_);
  Affine_.Reset();
  TDevDrawer::Dispose();
}

void TSysDevDrawer::Setup(TWindowHandle Handle, const TRect& Bounds) {
  const TPoint oldOrigin = Origin;
  const int32_t oldWidth = Width, oldHeight = Height;
  TDevDrawer::Setup(Handle, Bounds);
  // An unchanged area keeps its bitmap and the pixels in it. It also means that a failed creation
  // is not tried again until the area changes.
  if (Origin == oldOrigin && Width == oldWidth && Height == oldHeight) return;
  // Freed before the new one is made, so the two never exist together and each early return below
  // leaves DIB_ nil.
  core::FreeAndNilObj(DIB_);
  if (Width < 1 || Height < 1) return;
  core::TRef<TSysBitmap> dib = CreateDIB(Width, Height);
  if (!dib) {
    core::GetLog()->AddRect(u"GDI drawer: no bitmap for the area ", GetBoundsRect(), u"; nothing is drawn");
    return;
  }
  XYL_ASSERT(Is24BitFormat(dib->PixelFormat()), kUnsupportedFormat);
  // Detach hands the reference to the plain pointer, which from here on must be released through
  // FreeAndNilObj.
  DIB_ = dib.Detach();
}

void TSysDevDrawer::FillRect(const TRect& R, uint32_t Color) {
  if (!DIB_) return;
  const uint32_t alpha = Color >> 24;
  if (alpha == 255)
    DIB_->FillRect(R, Color);
  else if (alpha != 0)
    BlendFill(R, Color);
}

void TSysDevDrawer::BlendFill(const TRect& R, uint32_t Color) {
  // The loops below write through raw row pointers, so nothing outside the bitmap may remain in r.
  const TRect r = IntersectDrawRects(R, {0, 0, DIB_->Width(), DIB_->Height()});
  if (IsEmptyRect(r)) return;
  const int32_t a = int32_t(Color >> 24);
  // The colour's bytes in memory order B, G, R; a "B8G8R8" bitmap holds R, G, B.
  uint8_t c[3] = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
  if (DIB_->PixelFormat() == raster::pfB8G8R8) std::swap(c[0], c[2]);
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* p = DIB_->ScanLines8(y) + 3 * int64_t(r.Left);
    for (int32_t x = r.Left; x < r.Right; ++x, p += 3)
      for (int i = 0; i < 3; ++i) p[i] = uint8_t(p[i] + a * (c[i] - p[i]) / 256);
  }
}

void TSysDevDrawer::DrawBitmap(raster::TImage* Image, const TRect& Clip, TDrawTransform& Transform) {
  if (!DIB_ || !Image) return;
  // An unscaled or stretched picture starts on a whole pixel; DrawAffine uses the unrounded
  // offset.
  const int32_t x0 = RoundHalfEven(Transform.Offset.X), y0 = RoundHalfEven(Transform.Offset.Y);
  const raster::TSize size = Image->Params().Size;
  const int32_t d = OpacityWeight(Transform.Scale);
  const TRect visible =
      IntersectDrawRects(IntersectDrawRects(Clip, DirtyRect), {0, 0, DIB_->Width(), DIB_->Height()});
  if (d == 0 || IsEmptyRect(visible) || size.Width < 1 || size.Height < 1) return;
  // 64-bit, so that the product w * h and the sums left + w and top + h cannot overflow for 32-bit
  // sizes and positions.
  int64_t w = size.Width, h = size.Height;
  int64_t left = x0, top = y0;
  if (Transform.Kind != 0) {
    // Turned and mirrored placements draw as placed, so that they agree with
    // raster's drawing and the 3D drawer (the scaled copy cannot mirror).
    const bool mirrored = Transform.AxisX.X < 0 || Transform.AxisY.Y < 0;
    if (IsTurned(Transform) || mirrored) return DrawAffine(Image, visible, Transform, d);
    // The axes act as scale factors here: a width of 100 with AxisX.X = 1.5 gives 150. A size that
    // rounds to 0 draws nothing.
    w = RoundHalfEven(float(size.Width) * Transform.AxisX.X);
    h = RoundHalfEven(float(size.Height) * Transform.AxisY.Y);
    if (w == 0 || h == 0) return;
    if (w < 0) left += w, w = -w;
    if (h < 0) top += h, h = -h;
    // No copy that large is kept: drawn straight from the picture.
    if (w * h > kMaxScaledPixels) return DrawAffine(Image, visible, Transform, d);
  }
  const TRect placed{int32_t(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX)),
                     int32_t(std::clamp<int64_t>(top, INT32_MIN, INT32_MAX)),
                     int32_t(std::clamp<int64_t>(left + w, INT32_MIN, INT32_MAX)),
                     int32_t(std::clamp<int64_t>(top + h, INT32_MIN, INT32_MAX))};
  const TRect dest = IntersectDrawRects(placed, visible);
  if (IsEmptyRect(dest)) return;
  // The clipped-off part must be skipped in the source too: placed at -10 and visible from 0, the
  // copy starts at source column 10.
  const TPoint offset{dest.Left - placed.Left, dest.Top - placed.Top};
  const bool alpha = ImageHasAlpha(Image);
  // A picture with alpha is fetched in the 32-bit format of the same channel order as the bitmap,
  // which BlendAlpha24 takes; without alpha the formats are equal and rows can be copied directly.
  TPixelFormat* format = alpha ? AlphaFormatOf(DIB_->PixelFormat()) : DIB_->PixelFormat();
  TSysBitmap* source =
      Transform.Kind != 0
          ? ScaledSource(Image, Transform, int32_t(w), int32_t(h), format)
          : static_cast<TSysBitmap*>(Image->Store()->GetMipLevel(0, format, TSysBitmap::StaticClass()));
  if (!source) return;
  if (alpha)
    BlendAlpha24(DIB_, source, dest, offset, d);
  else if (d > 255)
    DIB_->CopyRect(dest, source, offset, 0);
  else
    BlendConst24(DIB_, source, dest, offset, d);
}

// Returns the picture at W x H, owned by the tag in the transform's link, so the caller must not
// free it. It is reused only while picture, size and format all match; otherwise it is resampled
// from the full-size level.
TSysBitmap* TSysDevDrawer::ScaledSource(raster::TImage* Image, TDrawTransform& Transform, int32_t W,
                                        int32_t H, TPixelFormat* Format) {
  auto* tag = dynamic_cast<TSysImageTag*>(Transform.Link);
  if (!tag) {
    core::Free(Transform.Link);  // the link holds one object: the new tag replaces it
    Transform.Link = tag = core::Create<TSysImageTag>();
  }
  TSysBitmap* bitmap = tag->Bitmap;
  if (tag->Image.Get() == Image && bitmap && bitmap->Width() == W && bitmap->Height() == H &&
      bitmap->PixelFormat() == Format)
    return bitmap;
  // The old copy goes before anything can fail. After a failure the tag holds no bitmap, so the
  // next paint misses the cache and tries again.
  core::FreeAndNilObj(tag->Bitmap);
  tag->Image = core::TRef<raster::TImage>(Image);
  core::TRef<raster::TSysDirectWrapper> scaled = raster::CreateWrappedBitmap(W, H, Format);
  if (!scaled) return nullptr;
  raster::TBitmap* full = Image->Store()->GetMipLevel(0, Format, TSysBitmap::StaticClass());
  if (!raster::ResampleBitmap(scaled.Get(), full)) return nullptr;
  tag->Bitmap = scaled.Detach();
  return tag->Bitmap;
}

void TSysDevDrawer::DrawAffine(raster::TImage* Image, const TRect& Dest, const TDrawTransform& Transform,
                               int32_t D) {
  TPixelFormat* format = ImageHasAlpha(Image) ? raster::pfA8R8G8B8.Get() : raster::pfR8G8B8.Get();
  auto* source = static_cast<TSysBitmap*>(Image->Store()->GetMipLevel(0, format, TSysBitmap::StaticClass()));
  if (!Affine_) Affine_ = core::New<raster::TBilinearDrawer>(16, 16);
  Affine_->SetSource(source, false);
  // The weight's 256 is capped to 255 here.
  Affine_->Opacity = std::min(D, 255);
  // The source stays set (borrowed, not used again) until the next turned
  // picture sets its own.
  if (DIB_->PixelFormat() == raster::pfR8G8B8) {
    // Dest is already clipped to the visible area, while the offset and axes still describe the
    // whole placement.
    Affine_->Prepare(Dest, Transform.Offset, Transform.AxisX, Transform.AxisY);
    Affine_->Draw(DIB_);
    return;
  }
  // The affine drawer writes "R8G8B8" only: a "B8G8R8" bitmap's area is drawn
  // on a copy in that order and swapped back.
  const int32_t w = Dest.Right - Dest.Left, h = Dest.Bottom - Dest.Top;
  core::TRef<raster::TSysDirectWrapper> area = raster::CreateWrappedBitmap(w, h, raster::pfR8G8B8);
  if (!area) return;
  auto swapRows = [&](TSysBitmap* From, int32_t FromX, int32_t FromY, TSysBitmap* To, int32_t ToX,
                      int32_t ToY) {
    for (int32_t y = 0; y < h; ++y) {
      const uint8_t* in = From->ScanLines8(FromY + y) + 3 * int64_t(FromX);
      uint8_t* out = To->ScanLines8(ToY + y) + 3 * int64_t(ToX);
      for (int32_t x = 0; x < w; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
    }
  };
  // The area starts with the bitmap's present pixels, so that translucent parts blend with them
  // and pixels the picture misses return unchanged.
  swapRows(DIB_, Dest.Left, Dest.Top, area.Get(), 0, 0);
  // The area's origin is Dest's corner, so the placement shifts with it: an offset of 50 with
  // Dest.Left = 30 becomes 20.
  const core::TFloatPoint offset{Transform.Offset.X - float(Dest.Left), Transform.Offset.Y - float(Dest.Top)};
  Affine_->Prepare({0, 0, w, h}, offset, Transform.AxisX, Transform.AxisY);
  Affine_->Draw(area.Get());
  swapRows(area.Get(), 0, 0, DIB_, Dest.Left, Dest.Top);
}

core::TRef<TSysBitmap> TMemoryDevDrawer::CreateDIB(int32_t Width, int32_t Height) {
  return raster::CreateDibBitmap(Width, Height, 24);
}

}  // namespace render3d
