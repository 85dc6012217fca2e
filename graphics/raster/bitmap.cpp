/*
 * Owns the pixel block of a memory bitmap and moves pixels between bitmaps. Requests for a new
 * bitmap pass through one atomic function pointer: CreateBitmapVia makes sure the raster units
 * have started, then calls the installed factory, and the default factory allocates a
 * TDirectBitmap and copies a template into it. CopyRect cuts its rectangle with ClipBlitRect and
 * then reads the source only through its virtual GetPixels methods, directly into its own rows
 * when the formats match, otherwise through a scratch row and a pixel converter. StartBitmapUnit
 * puts the default factory into the pointer, so it has to run before other factories chain onto
 * it.
 */
#include "graphics/raster/bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "graphics/raster/raster_units.h"

namespace raster {

// Classes are compared by address, not by Name, so each class needs exactly one class value. A
// null Ancestor answers false, because the walk ends before null is compared.
bool TBitmapClass::InheritsFrom(const TBitmapClass* Ancestor) const {
  for (const TBitmapClass* c = this; c; c = c->Parent)
    if (c == Ancestor) return true;
  return false;
}

bool BitmapSizeAllowed(int64_t Width, int64_t Height, const TPixelFormat* Format) {
  if (!Format || Width < 1 || Height < 1) return false;
  const int64_t rowBytes = Width * Format->BytesPerPixel();
  if (Width > INT32_MAX || Height > INT32_MAX || rowBytes > INT32_MAX) return false;
  // Dividing the limit avoids forming the full product. With 4 bytes per pixel, 16384 x 16384
  // gives rows of 65536 bytes against 2^30 / 16384 = 65536 and passes; a height of 16385 lowers
  // the limit to 65532 and is refused.
  return rowBytes <= kMaxBitmapBytes / Height;
}

// --- TBitmap ------------------------------------------------------------------

const TBitmapClass* TBitmap::StaticClass() {
  static const TBitmapClass c{"TBitmap", nullptr};
  return &c;
}

bool TBitmap::Progress(float Fraction) const { return OnProgress ? OnProgress(Fraction) : true; }

// ClassType() is virtual, so a derived bitmap asks for its own class. The empty progress argument
// makes CreateConverted fall back to OnProgress. The answer is nil when no factory makes the
// class.
core::TRef<TBitmap> TBitmap::CreateCompatible() { return CreateConverted(PixelFormat_, ClassType(), {}); }

core::TRef<TBitmap> TBitmap::CreateConverted(TPixelFormat* Format, const TBitmapClass* BitmapClass,
                                             const TBitmapProgress& Progress) {
  // Passing this as the template is what brings the pixels across: the factory copies them, not
  // this method.
  return CreateBitmapVia(Width_, Height_, Format ? Format : PixelFormat_, BitmapClass, this,
                         Progress ? Progress : OnProgress);
}

// Formats match by pointer, so two format objects with equal layouts still count as different.
bool TBitmap::IsCompatible(const TPixelFormat* Format, const TBitmapClass* BitmapClass) const {
  return (!Format || Format == PixelFormat_) && (!BitmapClass || ClassType()->InheritsFrom(BitmapClass));
}

// --- TDirectBitmap ----------------------------------------------------------------

TDirectBitmap::TDirectBitmap(int32_t Width, int32_t Height, TPixelFormat* Format)
    : TBitmap(Width, Height, Format), RowBytes_(0) {
  XYL_ASSERT(Width >= 1 && Height >= 1 && Format, "");
  XYL_ASSERT(BitmapSizeAllowed(Width, Height, Format), ClassName() + ".Create - Bitmap too large");
  // The 32-bit product cannot overflow: BitmapSizeAllowed has just limited a row to INT32_MAX
  // bytes.
  RowBytes_ = Width * Format->BytesPerPixel();
  // calloc: a large block comes as zero pages, which are not written twice.
  Pixels_.reset(static_cast<uint8_t*>(std::calloc(size_t(Height), size_t(RowBytes_))));
  if (!Pixels_) throw std::bad_alloc();
}

TDirectBitmap::TDirectBitmap(int32_t Width, int32_t Height, TPixelFormat* Format, TUncleared)
    : TBitmap(Width, Height, Format), RowBytes_(0) {
  XYL_ASSERT(Width >= 1 && Height >= 1 && Format, "");
  XYL_ASSERT(BitmapSizeAllowed(Width, Height, Format), ClassName() + ".Create - Bitmap too large");
  RowBytes_ = Width * Format->BytesPerPixel();
  Pixels_.reset(static_cast<uint8_t*>(std::malloc(size_t(Height) * size_t(RowBytes_))));
  if (!Pixels_) throw std::bad_alloc();
}

// The block comes from calloc or malloc, so it has to go back through free; the default delete[]
// of unique_ptr would not match.
void TDirectBitmap::TFreePixels::operator()(uint8_t* Pixels) const { std::free(Pixels); }

// The size test comes first so that a refused size or a null format gives nil instead of an
// assertion. Running out of memory still throws std::bad_alloc from the constructor.
core::TRef<TDirectBitmap> TDirectBitmap::TryCreate(int32_t Width, int32_t Height, TPixelFormat* Format) {
  if (!BitmapSizeAllowed(Width, Height, Format)) return nullptr;
  return core::New<TDirectBitmap>(Width, Height, Format);
}

core::TRef<TDirectBitmap> TDirectBitmap::TryCreateUncleared(int32_t Width, int32_t Height, TPixelFormat* Format) {
  if (!BitmapSizeAllowed(Width, Height, Format)) return nullptr;
  return core::New<TDirectBitmap>(Width, Height, Format, TUncleared{});
}

int32_t TDirectBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                                 int32_t Count) {
  XYL_ASSERT(X >= 0 && X < Width_ && Y >= 0 && Y < Height_,
             ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
  XYL_ASSERT(Offset >= 0, ClassName() + ".GetPixels - Offset out of Bounds");
  // A count running past the row end is shortened here, whereas GetTyped asserts. At X = 8 in a
  // row of 10 pixels, Count = 5 copies 2 pixels, which is 8 bytes in a 4-byte format.
  const int32_t pixels = std::min(Count, Width_ - X);
  if (pixels < 1) return 0;
  const int64_t d = PixelFormat_->BytesPerPixel();
  const int64_t bytes = pixels * d;
  XYL_ASSERT(Offset + bytes <= int64_t(Buffer.size()),
             ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
  std::memcpy(Buffer.data() + Offset, Lines8(Y) + X * d, size_t(bytes));
  return int32_t(bytes);
}

template <class T>
void TDirectBitmap::GetTyped(std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count,
                             const char* Name) {
  // The element size must equal the pixel size, because Offset, X and Count are all scaled by
  // sizeof(T) below.
  XYL_ASSERT(PixelFormat_->BytesPerPixel() == int32_t(sizeof(T)), "");
  XYL_ASSERT(X >= 0 && Y >= 0 && int64_t(X) + Count <= Width_ && Y < Height_,
             ClassName() + "." + Name + " out of Bitmap.Size");
  XYL_ASSERT(Offset >= 0 && int64_t(Offset) + Count <= int64_t(Buffer.size()),
             ClassName() + "." + Name + " - Out of Pixel Buffer Bounds");
  // A negative Count can get through the assertions above; cast to size_t it would become a huge
  // copy length, so it ends here.
  if (Count <= 0) return;
  std::memcpy(Buffer.data() + Offset, Lines8(Y) + size_t(X) * sizeof(T), size_t(Count) * sizeof(T));
}

void TDirectBitmap::GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                               int32_t Count) {
  GetTyped(Buffer, Offset, X, Y, Count, "GetPixels8");
}
void TDirectBitmap::GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                                int32_t Count) {
  GetTyped(Buffer, Offset, X, Y, Count, "GetPixels16");
}
void TDirectBitmap::GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y,
                                int32_t Count) {
  GetTyped(Buffer, Offset, X, Y, Count, "GetPixels24");
}
void TDirectBitmap::GetPixels32(std::span<uint32_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                                int32_t Count) {
  GetTyped(Buffer, Offset, X, Y, Count, "GetPixels32");
}

void TDirectBitmap::CopyRect(const core::TRect& DestRect, TBitmap* Source, core::TPoint SourcePos) {
  if (!Source) return;
  int32_t dx = DestRect.Left, dy = DestRect.Top, sx = SourcePos.X, sy = SourcePos.Y;
  // Rectangles from outside data may be wide enough to overflow 32 bits.
  const int64_t w64 = int64_t(DestRect.Right) - DestRect.Left, h64 = int64_t(DestRect.Bottom) - DestRect.Top;
  if (w64 <= 0 || h64 <= 0) return;
  int32_t w = int32_t(std::min<int64_t>(w64, INT32_MAX)), h = int32_t(std::min<int64_t>(h64, INT32_MAX));
  // From here on the rectangle lies inside both bitmaps. The loops depend on that: Lines8 checks
  // nothing, and the typed getters assert on a count that passes the row end.
  if (!ClipBlitRect(dx, dy, w, h, sx, sy, Size(), Source->Size())) return;
  const int32_t d = PixelFormat_->BytesPerPixel();
  // With the same format object the source writes straight into the destination row, without a
  // scratch buffer. The span covers the whole row and dx is the element offset into it.
  if (Source->PixelFormat() == PixelFormat_ && d >= 1 && d <= 4) {
    for (int32_t k = 0; k < h; ++k) {
      uint8_t* row = Lines8(dy + k);
      switch (d) {
        case 1:
          Source->GetPixels8({row, size_t(Width_)}, dx, sx, sy + k, w);
          break;
        case 2:
          Source->GetPixels16({Lines16(dy + k), size_t(Width_)}, dx, sx, sy + k, w);
          break;
        case 3:
          Source->GetPixels24({Lines24(dy + k), size_t(Width_)}, dx, sx, sy + k, w);
          break;
        default:
          Source->GetPixels32({Lines32(dy + k), size_t(Width_)}, dx, sx, sy + k, w);
          break;
      }
    }
    return;
  }
  TPixelConverter* converter = GetPixelConverter(PixelFormat_, Source->PixelFormat());
  XYL_ASSERT(converter, "");
  // Holds one clipped row in the source's byte layout and is reused for every row.
  std::vector<uint8_t> scratch(size_t(Source->PixelFormat()->BytesPerPixel()) * size_t(w));
  for (int32_t k = 0; k < h; ++k) {
    Source->GetPixels(scratch, 0, sx, sy + k, w);
    // The converter method is chosen by the destination's pixel size. dx is the start within the
    // destination row, while the scratch row is read from 0 because sx was already applied by
    // GetPixels.
    switch (d) {
      case 2:
        converter->ConvertWords(Lines16(dy + k), scratch.data(), dx, 0, w);
        break;
      case 3:
        converter->ConvertColors24(Lines24(dy + k), scratch.data(), dx, 0, w);
        break;
      case 4:
        converter->ConvertColors32(Lines32(dy + k), scratch.data(), dx, 0, w);
        break;
      default:
        converter->ConvertBytes(Lines8(dy + k), scratch.data(), dx, 0, w);
        break;
    }
  }
}

// --- Factory hook ---------------------------------------------------------------

namespace {

std::atomic<TCreateBitmapFunc> g_CreateBitmap{nullptr};

core::TRef<TBitmap> DefaultCreateBitmap(int32_t Width, int32_t Height, TPixelFormat* Format,
                                        const TBitmapClass* BitmapClass, TBitmap* Template,
                                        const TBitmapProgress& Progress) {
  // A request for TBitmap or TDirectBitmap is met, since TDirectBitmap is one. A request for a
  // class derived from TDirectBitmap is refused, as this factory cannot make it.
  if (!BitmapClass || !TDirectBitmap::StaticClass()->InheritsFrom(BitmapClass)) return nullptr;
  core::TRef<TDirectBitmap> bitmap = TDirectBitmap::TryCreate(Width, Height, Format);
  if (!bitmap) return nullptr;
  bitmap->OnProgress = Progress;
  // The copy is clipped to the smaller size. Where the new bitmap is larger than the template, the
  // rest stays zero, which is why the cleared TryCreate is used.
  if (Template) CopyWholeBitmap(bitmap.Get(), Template);
  return bitmap;
}

}  // namespace

XYL_DECLARE_HOOK(g_CreateBitmapHook, "raster::SetCreateBitmapHook");
TCreateBitmapFunc SetCreateBitmapHook(TCreateBitmapFunc Hook) {
  if (Hook) g_CreateBitmapHook.MarkInstalled();
  // The exchange installs and fetches in one step, so two installers can never receive the same
  // previous factory and drop one from the chain.
  return g_CreateBitmap.exchange(Hook);
}

core::TRef<TBitmap> CreateBitmapVia(int32_t Width, int32_t Height, TPixelFormat* Format,
                                    const TBitmapClass* BitmapClass, TBitmap* Template,
                                    const TBitmapProgress& Progress) {
  // The chain gains a link per unit while the units start: before they all
  // have, the first link would refuse the classes of the later ones.
  EnsureRasterUnits();
  // The pointer is read once, so the null test and the call use the same value even if the hook
  // changes in between.
  const TCreateBitmapFunc hook = g_CreateBitmap.load(std::memory_order_acquire);
  return hook ? hook(Width, Height, Format, BitmapClass, Template, Progress) : nullptr;
}

// The previous value is dropped here, so a factory installed earlier would be lost.
void StartBitmapUnit() { SetCreateBitmapHook(&DefaultCreateBitmap); }
// Clears the whole hook, including any factory chained in front; CreateBitmapVia then answers nil.
void EndBitmapUnit() { SetCreateBitmapHook(nullptr); }

// --- Utilities ----------------------------------------------------------------

void CopyWholeBitmap(TDirectBitmap* Dest, TBitmap* Source) {
  Dest->CopyRect({0, 0, Dest->Width(), Dest->Height()}, Source, {0, 0});
}

core::TRef<TDirectBitmap> CreateDirectBitmap(int32_t Width, int32_t Height, bool Alpha) {
  return TDirectBitmap::TryCreate(Width, Height, Alpha ? pfA8r8g8b8.Get() : pfR8G8B8.Get());
}

void FillBitmapRect(TDirectBitmap* Bitmap, const core::TRect& Rect, TColor32 Color) {
  // Only the edges are compared, so a very wide Rect cannot overflow; the subtraction for count
  // happens after the cut.
  const int32_t left = std::max(Rect.Left, 0), top = std::max(Rect.Top, 0);
  const int32_t right = std::min(Rect.Right, Bitmap->Width()),
                bottom = std::min(Rect.Bottom, Bitmap->Height());
  if (left >= right || top >= bottom) return;
  const uint8_t b = uint8_t(Color), g = uint8_t(Color >> 8), r = uint8_t(Color >> 16);
  TPixelFormat* format = Bitmap->PixelFormat();
  const int32_t count = right - left;
  switch (format->BytesPerPixel()) {
    case 1: {
      // A plain average of the three channels, summed as int so it cannot wrap: pure blue 255
      // gives 85.
      const uint8_t grey = uint8_t((b + g + r) / 3);
      for (int32_t y = top; y < bottom; ++y) std::memset(Bitmap->Lines8(y) + left, grey, size_t(count));
      break;
    }
    case 2: {
      // Every 2-byte format other than pfR5G6B5 is packed as 5-5-5. For r = 255, g = 128, b = 0
      // the results are 0xFC00 and 0x7E00.
      const uint16_t v = format == pfR5G6B5.Get() ? uint16_t((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                                                  : uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
      for (int32_t y = top; y < bottom; ++y) std::fill_n(Bitmap->Lines16(y) + left, count, v);
      break;
    }
    case 3:
      for (int32_t y = top; y < bottom; ++y) std::fill_n(Bitmap->Lines24(y) + left, count, TFColor{b, g, r});
      break;
    case 4: {
      // A premultiplied bitmap must hold premultiplied colour: the straight
      // colour written as it is would read back brighter than its alpha allows.
      uint32_t v = Color;
      if (format->Premultiplied())
        GetPixelConverter(format, pfA8R8G8B8)
            ->ConvertColors32(&v, reinterpret_cast<const uint8_t*>(&Color), 0, 0, 1);
      for (int32_t y = top; y < bottom; ++y) std::fill_n(Bitmap->Lines32(y) + left, count, v);
      break;
    }
    default:
      break;
  }
}

// Cuts against the destination first, then the source, moving both origins together so pixels stay
// paired. With DX = -5, W = 20, SX = 0, a destination 10 wide and a source 12 wide, the first cut
// gives DX = 0, SX = 5, W = 10 and the second W = 7. On false the arguments may already be
// changed, so callers must not use them.
bool ClipBlitRect(int32_t& DX, int32_t& DY, int32_t& W, int32_t& H, int32_t& SX, int32_t& SY, TSize DestSize,
                  TSize SourceSize) {
  // 64-bit sums: positions and sizes from outside data must not wrap.
  if (DX >= DestSize.Width || DY >= DestSize.Height || int64_t(DX) + W <= 0 || int64_t(DY) + H <= 0)
    return false;
  {
    const int64_t nx = std::max<int64_t>(DX, 0), ny = std::max<int64_t>(DY, 0);
    const int64_t r = std::min<int64_t>(int64_t(DX) + W, DestSize.Width);
    const int64_t b = std::min<int64_t>(int64_t(DY) + H, DestSize.Height);
    const int64_t sx = int64_t(SX) + (nx - DX), sy = int64_t(SY) + (ny - DY);
    // A source origin pushed past 32 bits lies outside any source.
    if (sx > INT32_MAX || sy > INT32_MAX) return false;
    SX = int32_t(sx);
    SY = int32_t(sy);
    DX = int32_t(nx);
    DY = int32_t(ny);
    W = int32_t(r - nx);
    H = int32_t(b - ny);
  }
  if (SX >= SourceSize.Width || SY >= SourceSize.Height || int64_t(SX) + W <= 0 || int64_t(SY) + H <= 0)
    return false;
  const int64_t nsx = std::max<int64_t>(SX, 0), nsy = std::max<int64_t>(SY, 0);
  const int64_t r = std::min<int64_t>(int64_t(SX) + W, SourceSize.Width);
  const int64_t b = std::min<int64_t>(int64_t(SY) + H, SourceSize.Height);
  // A negative source origin moves the destination start by the same amount: SX = -3 becomes 0 and
  // DX grows by 3.
  DX = int32_t(DX + (nsx - SX));
  DY = int32_t(DY + (nsy - SY));
  SX = int32_t(nsx);
  SY = int32_t(nsy);
  W = int32_t(r - nsx);
  H = int32_t(b - nsy);
  // Still needed: a negative W with a larger DX, or an empty source with a negative origin, passes
  // the earlier tests and ends up here with nothing left.
  return W > 0 && H > 0;
}

}  // namespace raster
