// TBitmap, the abstract bitmap every raster routine accepts, and TDirectBitmap,
// the plain memory bitmap that owns its rows as one block.
//
// Pixels are stored top row first, leftmost pixel first, in the byte layout of
// the bitmap's TPixelFormat (B, G, R, A for "A8R8G8B8"). A bitmap points at its
// format and never frees it.
//
// Bitmaps are made through one process-wide factory hook: the default factory
// makes TDirectBitmap; the system bitmaps (sys_bitmap.h) chain a factory in
// front. A factory answers nil for a class it does not make and for a size it
// refuses (BitmapSizeAllowed), so sizes read from files never turn into huge
// allocations or crashes.
//
// Preconditions are assertions (EAssertionFailed); messages begin with the
// bitmap's class name.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/pixel_format.h"

namespace raster {

struct TSize {
  int32_t Width = 0, Height = 0;
  bool operator==(const TSize&) const = default;
};

// Answers whether to go on; gets the fraction done, 0 to 1.
using TBitmapProgress = std::function<bool(float Fraction)>;

// A bitmap class as a value: what the factory is asked to make.
struct TBitmapClass {
  const char* Name;
  const TBitmapClass* Parent;
  // True when this class is Ancestor or derives from it.
  bool InheritsFrom(const TBitmapClass* Ancestor) const;
};

// Declares the class value of a bitmap class (inside the class body).
#define XYL_BITMAP_CLASS(Name, ParentClass)                                   \
 public:                                                                      \
  static const ::raster::TBitmapClass* StaticClass() {                        \
    static const ::raster::TBitmapClass c{#Name, ParentClass::StaticClass()}; \
    return &c;                                                                \
  }                                                                           \
  const ::raster::TBitmapClass* ClassType() const override { return StaticClass(); }

// The largest pixel memory one bitmap may have (1 GiB), and a row of at most
// 2^31 - 1 bytes. Width, height and row size are checked in 64-bit arithmetic.
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 30;
bool BitmapSizeAllowed(int64_t Width, int64_t Height, const TPixelFormat* Format);

class TBitmap : public core::TRefObject {
 public:
  static const TBitmapClass* StaticClass();
  virtual const TBitmapClass* ClassType() const { return StaticClass(); }

  int32_t Width() const { return Width_; }
  int32_t Height() const { return Height_; }
  TSize Size() const { return {Width_, Height_}; }
  TPixelFormat* PixelFormat() const { return PixelFormat_; }

  // Copied into bitmaps made from this one; empty by default.
  TBitmapProgress OnProgress;
  // OnProgress's answer, or true when it is empty.
  bool Progress(float Fraction) const;

  // A new bitmap of the same class, size and format holding a copy.
  virtual core::TRef<TBitmap> CreateCompatible();
  // Copies the pixels of row Y from column X into Buffer[Offset...] in the
  // bitmap's own byte layout; answers the bytes written.
  virtual int32_t GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                            int32_t Count) = 0;
  // The same into typed elements, for formats of exactly that many bytes per
  // pixel; Offset counts elements.
  virtual void GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) = 0;
  virtual void GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                           int32_t Count) = 0;
  virtual void GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y,
                           int32_t Count) = 0;
  virtual void GetPixels32(std::span<uint32_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                           int32_t Count) = 0;

  // This bitmap's pixels converted into a new bitmap of Format (own format when
  // nil) and class BitmapClass, made by the factory hook; nil when no factory
  // makes that class or the size is refused. Progress defaults to OnProgress.
  core::TRef<TBitmap> CreateConverted(TPixelFormat* Format, const TBitmapClass* BitmapClass,
                                      const TBitmapProgress& Progress = {});
  // Format nil or this format, and BitmapClass nil or an ancestor-or-self.
  bool IsCompatible(const TPixelFormat* Format, const TBitmapClass* BitmapClass) const;

 protected:
  TBitmap(int32_t Width, int32_t Height, TPixelFormat* Format)
      : Width_(Width), Height_(Height), PixelFormat_(Format) {}

  int32_t Width_, Height_;
  TPixelFormat* PixelFormat_;
};

// A memory bitmap owning its zeroed pixels as one block: row Y starts
// Y * RowBytes bytes after row 0, each row exactly Width * bytes per pixel
// bytes (no padding between rows, nothing after the last). Rows lying one
// after another let a whole picture go to or come from the device in one call.
class TDirectBitmap : public TBitmap {
  XYL_BITMAP_CLASS(TDirectBitmap, TBitmap)
 public:
  // Asserted: Width >= 1, Height >= 1, Format assigned, size allowed. The
  // rows start zeroed.
  TDirectBitmap(int32_t Width, int32_t Height, TPixelFormat* Format);
  // The same with the rows left as the allocator gives them, for a writer
  // that fills every byte of every row before anyone reads them (a
  // decoder's conversion; on a failure it drops the bitmap).
  struct TUncleared {};
  TDirectBitmap(int32_t Width, int32_t Height, TPixelFormat* Format, TUncleared);
  // The same, but nil for a size that BitmapSizeAllowed refuses.
  static core::TRef<TDirectBitmap> TryCreate(int32_t Width, int32_t Height, TPixelFormat* Format);
  static core::TRef<TDirectBitmap> TryCreateUncleared(int32_t Width, int32_t Height, TPixelFormat* Format);

  // Row Y (0 <= Y < Height, not checked) as bytes and as the typed view that
  // matches the format's bytes per pixel (1, 2, 3, 4).
  uint8_t* Lines8(int32_t Y) const { return Pixels_.get() + size_t(Y) * size_t(RowBytes_); }
  uint16_t* Lines16(int32_t Y) const { return reinterpret_cast<uint16_t*>(Lines8(Y)); }
  TFColor* Lines24(int32_t Y) const { return reinterpret_cast<TFColor*>(Lines8(Y)); }
  uint32_t* Lines32(int32_t Y) const { return reinterpret_cast<uint32_t*>(Lines8(Y)); }
  // Bytes of one row.
  int32_t RowBytes() const { return RowBytes_; }

  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<uint32_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;

  // Copies Source's pixels from SourcePos into DestRect (right and bottom
  // exclusive), clipped on both sides, converting formats when they differ.
  virtual void CopyRect(const core::TRect& DestRect, TBitmap* Source, core::TPoint SourcePos);

 private:
  template <class T>
  void GetTyped(std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count, const char* Name);

  struct TFreePixels {
    void operator()(uint8_t* Pixels) const;
  };

  int32_t RowBytes_;
  std::unique_ptr<uint8_t[], TFreePixels> Pixels_;
};

// The factory hook. Answers a new bitmap (the caller owns it) or nil.
using TCreateBitmapFunc = core::TRef<TBitmap> (*)(int32_t Width, int32_t Height, TPixelFormat* Format,
                                                  const TBitmapClass* BitmapClass, TBitmap* Template,
                                                  const TBitmapProgress& Progress);
// Installs Hook; answers the previous value (a chained factory falls back to it).
TCreateBitmapFunc SetCreateBitmapHook(TCreateBitmapFunc Hook);
// Calls the hook; nil when it is empty or answers nil.
core::TRef<TBitmap> CreateBitmapVia(int32_t Width, int32_t Height, TPixelFormat* Format,
                                    const TBitmapClass* BitmapClass, TBitmap* Template,
                                    const TBitmapProgress& Progress);

// CopyRect of Dest with (0, 0, Dest width, Dest height) from (0, 0).
void CopyWholeBitmap(TDirectBitmap* Dest, TBitmap* Source);
// "A8r8g8b8" when Alpha is set, else "R8G8B8"; nil for a refused size.
core::TRef<TDirectBitmap> CreateDirectBitmap(int32_t Width, int32_t Height, bool Alpha);
// Fills Rect, cut to the bitmap, with Color written in the bitmap's format;
// into a premultiplied format the colour is premultiplied first.
void FillBitmapRect(TDirectBitmap* Bitmap, const core::TRect& Rect, TColor32 Color);

// The clipping of every rectangle copy: the destination rectangle (DX, DY, W,
// H) and the source origin (SX, SY) are cut to both sizes; True when something
// is left. Values are written back as they are cut (see the source).
bool ClipBlitRect(int32_t& DX, int32_t& DY, int32_t& W, int32_t& H, int32_t& SX, int32_t& SY, TSize DestSize,
                  TSize SourceSize);

// Unit start and end: the default factory in and out of the hook.
void StartBitmapUnit();
void EndBitmapUnit();

}  // namespace raster
