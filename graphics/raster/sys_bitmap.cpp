#include "graphics/raster/sys_bitmap.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/exceptions.h"
#include "graphics/raster/pixel_rows.h"

namespace raster {
namespace {

TScanLines DirectRows(TDirectBitmap* Bitmap) {
  TScanLines rows(size_t(Bitmap->Height()));
  for (int32_t y = 0; y < Bitmap->Height(); ++y) rows[size_t(y)] = Bitmap->Lines8(y);
  return rows;
}

// Each base-constructor argument goes through this: their order is unspecified.
TDirectBitmap* CheckedDirect(TDirectBitmap* Bitmap) {
  XYL_ASSERT(Bitmap, "TSysDirectWrapper.Create - Bitmap not Assigned");
  XYL_ASSERT(Bitmap->Width() >= 1 && Bitmap->Height() >= 1, "TSysDirectWrapper.Create - Bitmap is Empty");
  return Bitmap;
}

core::TRect CutRectToSize(const core::TRect& Rect, TSize Size) {
  return {std::max(Rect.Left, 0), std::max(Rect.Top, 0), std::min(Rect.Right, Size.Width),
          std::min(Rect.Bottom, Size.Height)};
}

}  // namespace

// --- TSysBitmap -----------------------------------------------------------------

TSysBitmap::TSysBitmap(TSize Size, TPixelFormat* Format, TScanLines ScanLines, int32_t Pitch)
    : TBitmap(Size.Width, Size.Height, Format), ScanLines_(std::move(ScanLines)), Pitch_(Pitch) {
  XYL_ASSERT(Format && Size.Width >= 0 && int64_t(ScanLines_.size()) == int64_t(Size.Height), "");
}

int32_t TSysBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                              int32_t Count) {
  // The checks the callers were trusted with: a position outside the bitmap
  // or the buffer copies nothing instead of touching foreign memory.
  if (Y < 0 || Y >= Height_ || X < 0 || X >= Width_ || Offset < 0 || size_t(Offset) > Buffer.size()) return 0;
  const int64_t d = BytesPerPixel();
  const int64_t pixels = std::min<int64_t>({Count, int64_t(Buffer.size() - size_t(Offset)) / d, Width_ - X});
  if (pixels <= 0) return 0;
  std::memcpy(Buffer.data() + Offset, ScanLines8(Y) + X * d, size_t(pixels * d));
  return int32_t(pixels * d);
}

namespace {
template <class T>
std::span<uint8_t> AsBytes(std::span<T> Buffer) {
  return {reinterpret_cast<uint8_t*>(Buffer.data()), Buffer.size_bytes()};
}
}  // namespace

void TSysBitmap::GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  XYL_ASSERT(BytesPerPixel() == 1, "");
  GetPixels(Buffer, Offset, X, Y, Count);
}
void TSysBitmap::GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                             int32_t Count) {
  XYL_ASSERT(BytesPerPixel() == 2, "");
  GetPixels(AsBytes(Buffer), int32_t(std::min<int64_t>(int64_t(Offset) * 2, INT32_MAX)), X, Y, Count);
}
void TSysBitmap::GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  XYL_ASSERT(BytesPerPixel() == 3, "");
  GetPixels(AsBytes(Buffer), int32_t(std::min<int64_t>(int64_t(Offset) * 3, INT32_MAX)), X, Y, Count);
}
void TSysBitmap::GetPixels32(std::span<uint32_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                             int32_t Count) {
  XYL_ASSERT(BytesPerPixel() == 4, "");
  GetPixels(AsBytes(Buffer), int32_t(std::min<int64_t>(int64_t(Offset) * 4, INT32_MAX)), X, Y, Count);
}

bool TSysBitmap::CopyRect(const core::TRect& DestRect, TBitmap* Source, core::TPoint SourcePos,
                          int32_t APremultiply) {
  XYL_ASSERT(APremultiply == 0 || APremultiply == 255 || APremultiply == 256,
             "Invalid APremultiply parameter Value");
  if (!Source) return true;
  int32_t dx = DestRect.Left, dy = DestRect.Top, sx = SourcePos.X, sy = SourcePos.Y;
  const int64_t w64 = int64_t(DestRect.Right) - DestRect.Left, h64 = int64_t(DestRect.Bottom) - DestRect.Top;
  if (w64 <= 0 || h64 <= 0) return true;
  int32_t w = int32_t(std::min<int64_t>(w64, INT32_MAX)), h = int32_t(std::min<int64_t>(h64, INT32_MAX));
  if (!ClipBlitRect(dx, dy, w, h, sx, sy, Size(), Source->Size())) return true;
  const int32_t d = BytesPerPixel();
  if (!(PixelFormat_->HasAlpha() && d == 4)) APremultiply = 0;

  auto* sysSource = dynamic_cast<TSysBitmap*>(Source);
  const bool same = Source->PixelFormat() == PixelFormat_;
  TPixelConverter* converter = same ? nullptr : GetPixelConverter(PixelFormat_, Source->PixelFormat());
  XYL_ASSERT(same || converter, "");
  std::vector<uint8_t> scratch;
  if (!same && !sysSource) scratch.resize(size_t(Source->PixelFormat()->BytesPerPixel()) * size_t(w));
  const size_t sd = size_t(Source->PixelFormat()->BytesPerPixel());

  const float step = 1.0f / float(h);
  float fraction = 0.0f;
  for (int32_t k = 0; k < h; ++k, fraction += step) {
    if (!Progress(fraction)) return false;
    uint8_t* dest = ScanLines8(dy + k) + size_t(dx) * size_t(d);
    if (sysSource) {
      const uint8_t* src = sysSource->ScanLines8(sy + k) + size_t(sx) * sd;
      if (same)
        std::memmove(dest, src, size_t(w) * size_t(d));
      else
        converter->ConvertBytes(dest, src, 0, 0, w);
    } else if (same) {
      Source->GetPixels({dest, size_t(w) * size_t(d)}, 0, sx, sy + k, w);
    } else {
      Source->GetPixels(scratch, 0, sx, sy + k, w);
      converter->ConvertBytes(dest, scratch.data(), 0, 0, w);
    }
    if (APremultiply == 255) PremultiplyRowExact(dest, w);
    if (APremultiply == 256) PremultiplyRowFast(dest, w);
  }
  const bool answer = Progress(1.0f);
  return sysSource ? answer : true;
}

bool TSysBitmap::CopyFrom(TBitmap* Source) { return CopyRect({0, 0, Width_, Height_}, Source, {0, 0}, 0); }

bool TSysBitmap::FillRect(const core::TRect& Rect, TColor32 Color) {
  const core::TRect cut = CutRectToSize(Rect, Size());
  if (cut.Left >= cut.Right || cut.Top >= cut.Bottom) return false;
  constexpr int32_t kPatternBytes = 3072;
  const int32_t d = BytesPerPixel();
  if (d > kPatternBytes) return false;
  uint8_t pattern[kPatternBytes];
  TPixelConverter* converter = GetPixelConverter(PixelFormat_, pfA8R8G8B8);
  XYL_ASSERT(converter, "");
  converter->ConvertBytes(pattern, reinterpret_cast<const uint8_t*>(&Color), 0, 0, 1);
  const int32_t width = cut.Right - cut.Left;
  // The pattern doubles until it covers the row or fills the buffer; rows are
  // then written in pieces of the pattern.
  int32_t filled = 1;
  while (filled < width && d * (filled + 1) < kPatternBytes) {
    int32_t next = std::min(2 * filled, width);
    if (d * next >= kPatternBytes + 1) next = kPatternBytes / d;
    std::memcpy(pattern + filled * d, pattern, size_t(next - filled) * size_t(d));
    filled = next;
  }
  for (int32_t y = cut.Top; y < cut.Bottom; ++y) {
    uint8_t* row = ScanLines8(y) + size_t(cut.Left) * size_t(d);
    for (int32_t x = 0; x < width; x += filled) {
      const int32_t n = std::min(filled, width - x);
      std::memcpy(row + size_t(x) * size_t(d), pattern, size_t(n) * size_t(d));
    }
  }
  return Progress(1.0f);
}

// --- The ownership cases -----------------------------------------------------------

TRefBitmap::TRefBitmap(TSize Size, TPixelFormat* Format, TScanLines ScanLines, int32_t Pitch,
                       core::TRefObject* RefObject, bool OwnsRef)
    : TSysBitmap(Size, Format, std::move(ScanLines), Pitch), RefObject_(RefObject), OwnsRef_(OwnsRef) {}

void TRefBitmap::Dispose() {
  if (OwnsRef_) core::FreeAndNilObj(RefObject_);
  TSysBitmap::Dispose();
}

TCropBitmap::TGeometry TCropBitmap::Cut(const core::TRect& Rect, TSysBitmap* Source) {
  XYL_ASSERT(Source, "TCropBitmap.Create - Bitmap is Empty");
  const core::TRect cut = CutRectToSize(Rect, Source->Size());
  XYL_ASSERT(cut.Left < cut.Right && cut.Top < cut.Bottom, "TCropBitmap.Create - Bitmap is Empty");
  TGeometry g{{cut.Right - cut.Left, cut.Bottom - cut.Top}, {}};
  g.Rows.resize(size_t(g.Size.Height));
  const size_t skip = size_t(cut.Left) * size_t(Source->BytesPerPixel());
  for (int32_t i = 0; i < g.Size.Height; ++i) g.Rows[size_t(i)] = Source->ScanLines8(cut.Top + i) + skip;
  return g;
}

TCropBitmap::TCropBitmap(const core::TRect& Rect, TSysBitmap* Source, bool OwnsRef)
    : TCropBitmap(Cut(Rect, Source), Source, OwnsRef) {}

TCropBitmap::TCropBitmap(TGeometry Geometry, TSysBitmap* Source, bool OwnsRef)
    : TRefBitmap(Geometry.Size, Source->PixelFormat(), std::move(Geometry.Rows), Source->Pitch(), Source,
                 OwnsRef) {}

TSysDirectWrapper::TSysDirectWrapper(TDirectBitmap* Bitmap, bool OwnsBitmap)
    : TSysBitmap(CheckedDirect(Bitmap)->Size(), CheckedDirect(Bitmap)->PixelFormat(),
                 DirectRows(CheckedDirect(Bitmap)), 0),
      Bitmap_(Bitmap),
      OwnsBitmap_(OwnsBitmap) {}

void TSysDirectWrapper::Dispose() {
  if (OwnsBitmap_)
    core::FreeAndNilObj(Bitmap_);
  else
    Bitmap_ = nullptr;
  TSysBitmap::Dispose();
}

uint8_t* DirectPixelAddress(TDirectBitmap* Bitmap, int32_t X, int32_t Y) {
  return Bitmap->Lines8(Y) + size_t(X) * size_t(Bitmap->PixelFormat()->BytesPerPixel());
}

core::TRef<TSysDirectWrapper> CreateWrappedBitmap(int32_t Width, int32_t Height, TPixelFormat* Format) {
  core::TRef<TDirectBitmap> bitmap = TDirectBitmap::TryCreate(Width, Height, Format);
  if (!bitmap) return nullptr;
  return core::New<TSysDirectWrapper>(bitmap.Detach(), true);
}
core::TRef<TSysDirectWrapper> CreateWrappedBitmap(TSize Size, TPixelFormat* Format) {
  return CreateWrappedBitmap(Size.Width, Size.Height, Format);
}

core::TRef<TSysBitmap> CreateSysBitmapVia(int32_t Width, int32_t Height, TPixelFormat* Format) {
  core::TRef<TBitmap> made = CreateBitmapVia(Width, Height, Format, TSysBitmap::StaticClass(), nullptr, {});
  return core::TRef<TSysBitmap>::Adopt(static_cast<TSysBitmap*>(made.Detach()));
}
core::TRef<TSysBitmap> CreateSysBitmap(TSize Size, TPixelFormat* Format) {
  return CreateSysBitmapVia(Size.Width, Size.Height, Format);
}

void PremultiplyRowExact(uint8_t* Row, int32_t Count) { PremultiplyPixelsExact(Row, Row, Count); }
void PremultiplyRowFast(uint8_t* Row, int32_t Count) { PremultiplyPixelsFast(Row, Row, Count); }

void AverageRow32(uint32_t* Dest, const uint32_t* Source, int32_t Start, int32_t Count) {
  for (int32_t i = 0; i < Count; ++i) {
    const uint32_t a = Source[Start + i], b = Dest[i];
    // Per byte (a + b) shr 1 without carries between bytes.
    Dest[i] = (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
  }
}

void SmoothBitmap32(TDirectBitmap* Bitmap) {
  if (!Bitmap || Bitmap->PixelFormat()->BytesPerPixel() != 4) return;
  const int32_t w = Bitmap->Width();
  for (int32_t y = 0; y < Bitmap->Height(); ++y)
    AverageRow32(Bitmap->Lines32(y), Bitmap->Lines32(y), 1, w - 1);
  for (int32_t y = Bitmap->Height() - 1; y >= 1; --y)
    AverageRow32(Bitmap->Lines32(y), Bitmap->Lines32(y - 1), 0, w);
}

// --- Factory chain ------------------------------------------------------------------

namespace {

std::atomic<TCreateBitmapFunc> g_SavedSysFactory{nullptr};

core::TRef<TBitmap> SysCreateBitmap(int32_t Width, int32_t Height, TPixelFormat* Format,
                                    const TBitmapClass* BitmapClass, TBitmap* Template,
                                    const TBitmapProgress& Progress) {
  if (!BitmapClass || TSysDirectWrapper::StaticClass()->InheritsFrom(BitmapClass)) {
    core::TRef<TSysDirectWrapper> wrapper = CreateWrappedBitmap(Width, Height, Format);
    if (!wrapper) return nullptr;
    wrapper->OnProgress = Progress;
    if (Template) wrapper->CopyFrom(Template);
    return wrapper;
  }
  const TCreateBitmapFunc saved = g_SavedSysFactory.load(std::memory_order_acquire);
  return saved ? saved(Width, Height, Format, BitmapClass, Template, Progress) : nullptr;
}

}  // namespace

void StartSysBitmapUnit() { g_SavedSysFactory.store(SetCreateBitmapHook(&SysCreateBitmap)); }
void EndSysBitmapUnit() { SetCreateBitmapHook(g_SavedSysFactory.exchange(nullptr)); }

}  // namespace raster
