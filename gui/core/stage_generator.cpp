/*
 * Shares rendered images between users of the same size and blends translucent rectangles into
 * bitmaps. The generator's chains hold plain pointers while callers hold the references, so a view
 * must unlink itself when its last reference goes, and a generator that goes first must clear the
 * back pointers. Images are made lazily, through the view's call back into its generator. The
 * blending functions at the end stand apart from the views and work directly on bitmap rows.
 */
#include "gui/core/stage_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/exceptions.h"
#include "graphics/raster/pixel_format.h"
#include "render3d/draw_surface.h"

namespace gui {

// --- Views -------------------------------------------------------------------

TStageView::TStageView(TStageGenerator* AGenerator, int32_t AWidth, int32_t AHeight)
    : Generator(AGenerator), Width(AWidth), Height(AHeight), Rect{0, 0, AWidth, AHeight} {}

// Generator is null here when the generator was disposed first; there is then no chain left to
// leave.
void TStageView::Dispose() {
  Image_.Reset();
  // Disposal may not raise (a handle's release runs it): a view missing from
  // its chain is reported and the program goes on.
  if (Generator && !Generator->Unlink(this))
    core::ShowExceptionMessage(core::EAssertionFailed("No View in ImageGenerator", __FILE_NAME__, __LINE__));
  Generator = nullptr;
  TRefObject::Dispose();
}

raster::TImage* TStageView::GetImage() {
  if (!ImageMade_ && Generator) {
    // Set before the call, so a generator that answers with no image is not asked again at each
    // paint or hit test.
    ImageMade_ = true;
    Image_ = Generator->CreateImage(Width, Height);
  }
  return Image_.Get();
}

namespace {

// Right and bottom are exclusive: with Left 0 and Right 10, X = 9 is inside and X = 10 is not. An
// empty or inverted rectangle contains nothing.
bool Inside(const core::TRect& R, int32_t X, int32_t Y) {
  return X >= R.Left && X < R.Right && Y >= R.Top && Y < R.Bottom;
}

// The alpha of pixel (X, Y) of Bitmap; 255 for a format without alpha.
uint32_t AlphaAt(raster::TBitmap* Bitmap, int32_t X, int32_t Y) {
  raster::TPixelFormat* format = Bitmap->PixelFormat();
  if (!format->HasAlpha()) return 255;
  uint8_t bytes[16] = {};
  const int32_t size = format->BytesPerPixel();
  // A pixel that would not fit the buffer counts as fully transparent, so it can't be hit.
  if (size < 1 || size > int32_t(sizeof(bytes))) return 0;
  Bitmap->GetPixels(bytes, 0, X, Y, 1);
  // The 32-bit value has alpha in its top byte, which is the fourth byte in little-endian memory.
  // Other formats are converted to that layout first.
  if (format == raster::pfA8R8G8B8.Get() || format == raster::pfA8r8g8b8.Get()) return uint32_t(bytes[3]);
  raster::TPixelConverter* converter = raster::GetPixelConverter(raster::pfA8R8G8B8.Get(), format);
  if (!converter) return 0;
  uint32_t argb = 0;
  converter->ConvertColors32(&argb, bytes, 0, 0, 1);
  return argb >> 24;
}

}  // namespace

bool TStageView::IsHit(int32_t X, int32_t Y) {
  if (!Inside(Rect, X, Y)) return false;
  if (RectOnly) return true;
  raster::TImage* image = GetImage();
  if (!image) return false;
  raster::TBitmap* bitmap = image->GetBitmap();
  if (!bitmap) return false;
  // Widened before subtracting, because a Left far below zero could overflow 32 bits. With Left =
  // -5, X = 3 reads column 8.
  const int64_t x = int64_t(X) - Rect.Left, y = int64_t(Y) - Rect.Top;
  // Rect can be changed apart from the image, so a point inside Rect may still lie outside the
  // bitmap.
  if (x < 0 || y < 0 || x >= bitmap->Width() || y >= bitmap->Height()) return false;
  return AlphaAt(bitmap, int32_t(x), int32_t(y)) >= 128;
}

void TStageView::Draw(render3d::TDrawSurface* Canvas, int32_t X, int32_t Y, const core::TRect& Clip) {
  if (!Canvas) return;
  if (raster::TImage* image = GetImage()) Canvas->DrawBitmap(image, Clip, X + Rect.Left, Y + Rect.Top);
}

// --- The generator -----------------------------------------------------------

TStageGenerator::TStageGenerator(float AScale) : Scale(std::isfinite(AScale) && AScale > 0 ? AScale : 1.0f) {}

void TStageGenerator::Dispose() {
  // Views held past the generator keep what they made and link to nothing.
  for (TStageView*& head : Buckets_)
    while (TStageView* view = head) {
      // The head moves on before the view's link is cleared, or the rest of the chain would be
      // lost.
      head = view->NextInBucket;
      view->NextInBucket = nullptr;
      view->Generator = nullptr;
    }
  TRefObject::Dispose();
}

int32_t TStageGenerator::BucketOf(int32_t Width, int32_t Height) {
  // The sum is taken in 64 bits so that two large sizes can't overflow. Adding kBucketCount keeps
  // negative sums in range: -3 gives 61. 100 x 30 and 60 x 70 both give 130 and so bucket 2, which
  // is why GetView compares width and height too.
  const int64_t sum = int64_t(Width) + Height;
  return int32_t(((sum % kBucketCount) + kBucketCount) % kBucketCount);
}

core::TRef<TStageView> TStageGenerator::GetView(int32_t Width, int32_t Height) {
  // A reference to the array slot, so that assigning head below changes the chain itself.
  TStageView*& head = Buckets_[size_t(BucketOf(Width, Height))];
  for (TStageView* view = head; view; view = view->NextInBucket)
    // A view whose last reference is going is not handed out again.
    if (view->Width == Width && view->Height == Height && view->TryAddRef())
      return core::TRef<TStageView>::Adopt(view);
  core::TRef<TStageView> view = CreateView(Width, Height);
  if (!view) return view;
  // CreateView is virtual and may set these otherwise. Unlink computes the bucket from Width and
  // Height, so they must match the chain the view is put in.
  view->Generator = this;
  view->Width = Width;
  view->Height = Height;
  view->NextInBucket = head;
  // The chain takes no reference; a counted one would keep the view alive for as long as the
  // generator.
  head = view.Get();
  return view;
}

core::TRef<TStageView> TStageGenerator::CreateView(int32_t Width, int32_t Height) {
  return core::New<TStageView>(this, Width, Height);
}

bool TStageGenerator::Unlink(TStageView* View) {
  const size_t own = size_t(BucketOf(View->Width, View->Height));
  // A view whose size was changed after it was linked lies in another chain:
  // it leaves that one too, so no chain keeps a freed view.
  for (size_t i = 0; i < Buckets_.size(); ++i) {
    const size_t bucket = (own + i) % Buckets_.size();
    // Walks the links rather than the views, so removing the head needs no special case.
    for (TStageView** link = &Buckets_[bucket]; *link; link = &(*link)->NextInBucket)
      if (*link == View) {
        *link = View->NextInBucket;
        View->NextInBucket = nullptr;
        // The view is out of the chain either way; false only tells Dispose that it lay in an
        // unexpected one.
        return bucket == own;
      }
  }
  return false;
}

int32_t TStageGenerator::ViewCount() const {
  int32_t count = 0;
  for (const TStageView* head : Buckets_)
    for (const TStageView* view = head; view; view = view->NextInBucket) ++count;
  return count;
}

bool UpdateStageView(TStageGenerator* Generator, core::TRef<TStageView>& View, int32_t Width, int32_t Height) {
  if (!Generator) {
    const bool had = bool(View);
    View.Reset();
    return had;
  }
  // The generator is compared as well as the size, since another state can have a view of equal
  // dimensions.
  if (View && View->Generator == Generator && View->Width == Width && View->Height == Height) return false;
  // The old view is still held while the new one is fetched, so its address can't be reused and
  // mislead the comparison.
  core::TRef<TStageView> view = Generator->GetView(Width, Height);
  const bool changed = view != View;
  View = std::move(view);
  return changed;
}

// --- Blending ----------------------------------------------------------------

void FillRectBlend(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, raster::TColor32 Color) {
  if (!Bitmap) return;
  const uint32_t a = Color >> 24;
  if (a == 0) return;
  if (a == 255) {
    raster::FillBitmapRect(Bitmap, Rect, Color);
    return;
  }
  const int32_t left = std::max(Rect.Left, 0), top = std::max(Rect.Top, 0);
  const int32_t right = std::min(Rect.Right, Bitmap->Width()), bottom = std::min(Rect.Bottom, Bitmap->Height());
  if (left >= right || top >= bottom) return;
  const uint32_t keep = 255 - a;
  // Premultiplied once for the whole rectangle. For 0x80FF0000, a = 128, keep = 127 and pr = 128;
  // over a red of 255 that gives 255 * 127 / 256 + 128 = 126 + 128 = 254. The kept part is at most
  // keep and the added part at most a, so a sum can't exceed 255 or spill into the next channel.
  const uint32_t pb = (Color & 0xFF) * a / 255, pg = (Color >> 8 & 0xFF) * a / 255, pr = (Color >> 16 & 0xFF) * a / 255;
  raster::TPixelFormat* format = Bitmap->PixelFormat();
  if (format == raster::pfR8G8B8.Get()) {
    for (int32_t y = top; y < bottom; ++y) {
      raster::TFColor* row = Bitmap->Lines24(y);
      for (int32_t x = left; x < right; ++x) {
        raster::TFColor& c = row[x];
        c.B = uint8_t(c.B * keep / 256 + pb);
        c.G = uint8_t(c.G * keep / 256 + pg);
        c.R = uint8_t(c.R * keep / 256 + pr);
      }
    }
    return;
  }
  // Reached only when there is something to blend: alpha 0 and rectangles outside the bitmap
  // return earlier, whatever the format.
  XYL_ASSERT(format == raster::pfA8R8G8B8.Get() || format == raster::pfA8r8g8b8.Get(), "Unsupported format");
  const uint32_t alone = a << 24 | pr << 16 | pg << 8 | pb;
  for (int32_t y = top; y < bottom; ++y) {
    uint32_t* row = Bitmap->Lines32(y);
    for (int32_t x = left; x < right; ++x) {
      const uint32_t p = row[x], pa = p >> 24;
      // The colour bits of a fully transparent pixel carry no visible colour, so they are replaced
      // and not mixed in.
      if (pa == 0) {
        row[x] = alone;
        continue;
      }
      const uint32_t b = (p & 0xFF) * keep / 256 + pb, g = (p >> 8 & 0xFF) * keep / 256 + pg,
                     r = (p >> 16 & 0xFF) * keep / 256 + pr, na = pa * keep / 256 + a;
      row[x] = na << 24 | r << 16 | g << 8 | b;
    }
  }
}

namespace {

int32_t Clamped(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }

}  // namespace

void DrawFrameBand(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t BandX, int32_t BandY,
                   raster::TColor32 Color) {
  // Edges from outside data may lie near the ends of the integer range.
  const int64_t l = Rect.Left, t = Rect.Top, r = Rect.Right, b = Rect.Bottom;
  // The side strips run only between these two rows, so corners are not blended twice, which would
  // show with a translucent colour. For (0, 0, 100, 50) with BandX 3 and BandY 2, the top covers
  // rows 0 to 1, the sides rows 2 to 47 and the bottom rows 48 to 49. This holds while twice BandY
  // fits in the height.
  const int32_t innerTop = Clamped(t + BandY), innerBottom = Clamped(b - BandY);
  FillRectBlend(Bitmap, {Rect.Left, Rect.Top, Rect.Right, innerTop}, Color);
  FillRectBlend(Bitmap, {Rect.Left, innerTop, Clamped(l + BandX), innerBottom}, Color);
  FillRectBlend(Bitmap, {Clamped(r - BandX), innerTop, Rect.Right, innerBottom}, Color);
  FillRectBlend(Bitmap, {Rect.Left, innerBottom, Rect.Right, Rect.Bottom}, Color);
}

}  // namespace gui
