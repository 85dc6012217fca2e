// TFastDIB, a device-independent bitmap the device-context layer can draw
// directly, and TDibBitmap, its TSysBitmap view for the raster routines.
//
// A TFastDIB owns its header (with a 256-entry colour table), its pixel memory
// (a DIB section selected into a memory device context, or plain memory) and
// a table of row addresses in memory order: row i lies Stride * i bytes after
// Bits, so for a bottom-up DIB (positive Height) row 0 is the picture's bottom.
// A TDibBitmap reverses that table: its row 0 is the DIB's last memory row.
//
// Failure: a size the bitmap rules refuse (BitmapSizeAllowed) or memory that
// cannot be had makes SetSizeEx answer nil and leaves the DIB empty (Bits nil,
// no rows, size 0); nothing is ever written through a nil address.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "core/ref_object.h"
#include "core/zeroed_bytes.h"
#include "graphics/raster/image.h"
#include "graphics/raster/sys_bitmap.h"
#include "platform/gdi/gdi.h"

namespace raster {

class TDibBitmap;

class TFastDIB : public core::TRefObject {
 public:
  TFastDIB();

  platform::TBitmapInfo Info{};
  platform::TRgbQuad* Colors() { return Info.Colors; }
  int32_t Width() const { return Info.Header.Width; }
  int32_t Height() const { return Info.Header.Height; }  // keeps its sign
  int32_t AbsHeight() const { return AbsHeight_; }
  int32_t BitCount() const { return Info.Header.BitCount; }
  uint8_t RBits() const { return RBits_; }
  uint8_t GBits() const { return GBits_; }
  uint8_t BBits() const { return BBits_; }
  // 8 - width of each field (0 above 7), and the fields' positions.
  uint8_t RShr() const { return RShr_; }
  uint8_t GShr() const { return GShr_; }
  uint8_t BShr() const { return BShr_; }
  uint8_t GShl() const { return BBits_; }
  uint8_t RShl() const { return uint8_t(BBits_ + GBits_); }
  int32_t Stride() const { return Stride_; }
  int32_t Gap() const { return Gap_; }
  uint8_t* Bits() const { return Bits_; }
  platform::THBitmap Handle() const { return Handle_; }
  platform::THdc DC() const { return DC_; }
  bool UseDIBSection = true;

  // Row I (0 <= I < AbsHeight, not checked) in memory order, with typed views.
  const std::vector<uint8_t*>& Rows() const { return Rows_; }
  uint8_t* Rows8(int32_t I) const { return Rows_[size_t(I)]; }
  uint16_t* Rows16(int32_t I) const { return reinterpret_cast<uint16_t*>(Rows_[size_t(I)]); }
  TFColor* Rows24(int32_t I) const { return reinterpret_cast<TFColor*>(Rows_[size_t(I)]); }
  uint32_t* Rows32(int32_t I) const { return reinterpret_cast<uint32_t*>(Rows_[size_t(I)]); }

  // Called after every size change; its answer is SetSizeEx's answer.
  std::function<TFastDIB*(TFastDIB*)> OnResize;

  // Memory: pixel memory to use (not owned, at least AbsHeight * Stride bytes)
  // or nil for new memory. BitCount 0 means the screen's depth. Answers this
  // DIB (or OnResize's answer), nil when the size is refused or memory fails.
  TFastDIB* SetSizeEx(void* Memory, int32_t Width, int32_t Height, int32_t BitCount, uint8_t RBits,
                      uint8_t GBits, uint8_t BBits);
  TFastDIB* SetSize(int32_t Width, int32_t Height, int32_t BitCount);
  // Takes the header and colour table of Info (a run-length compression
  // becomes bit fields or plain), then SetSizeEx with new memory.
  TFastDIB* SetSizeFromInfo(const platform::TBitmapInfo& Info);

  // SRCCOPY of (SourceX, SourceY, W, H) to (X, Y) of Dc.
  void Draw(platform::THdc Dc, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SourceX, int32_t SourceY);
  // A 32-bit DIB is blended by its straight alpha over what Dc holds; other
  // depths are drawn with Draw.
  void DrawAlpha(platform::THdc Dc, int32_t X, int32_t Y, int32_t W, int32_t H, int32_t SourceX,
                 int32_t SourceY);

  // Decode BMP run-length data (8 or 4 bits per pixel) into the rows. Data is
  // read only within its span and pixels are written only inside the DIB; a
  // code that would leave either ends the decoding. False when the data ended
  // before its end code or pointed past the last row (what fits is kept), and
  // for a DIB of another bit count (nothing is written).
  bool LoadRle8(std::span<const uint8_t> Data);
  bool LoadRle4(std::span<const uint8_t> Data);

  // A TDibBitmap over this DIB in the format for its bit count; nil for an
  // empty DIB and for 1- and 4-bit DIBs (no pixel format describes them).
  core::TRef<TDibBitmap> CreateDibBitmap(bool OwnsDib);
  // Frees the memory device context, keeping the section (and Bits) alive.
  void DeleteDC();

 protected:
  void Dispose() override;

 private:
  void ReleaseMemory();
  bool AllocateMemory();

  int32_t AbsHeight_ = 0;
  uint8_t RBits_ = 0, GBits_ = 0, BBits_ = 0;
  uint8_t RShr_ = 0, GShr_ = 0, BShr_ = 0;
  int32_t Stride_ = 0, Gap_ = 0;
  uint8_t* Bits_ = nullptr;
  core::TZeroedBytes OwnedBits_;  // zero pages from calloc, not cleared by hand
  platform::THBitmap Handle_ = nullptr;
  platform::THdc DC_ = nullptr;
  std::vector<uint8_t*> Rows_;
};

class TDibBitmap : public TSysBitmap {
  XYL_BITMAP_CLASS(TDibBitmap, TSysBitmap)
 public:
  // Asserted: the format's bits per pixel equal the DIB's bit count ("Pixel
  // Formats Not Compatible") and the rows are Stride apart ("invalid pitch").
  // With OwnsDib the bitmap takes over one reference the caller holds.
  TDibBitmap(TFastDIB* Dib, bool OwnsDib, TPixelFormat* Format);
  TFastDIB* Dib() const { return Dib_; }
  bool OwnsDib() const { return OwnsDib_; }

 protected:
  void Dispose() override;

 private:
  static TScanLines ReversedRows(TFastDIB* Dib);
  TFastDIB* Dib_;
  bool OwnsDib_;
};

// 8 "Y8", 15 "X1R5G5B5", 16 "R5G6B5", 24 "R8G8B8", 32 "A8R8G8B8"; any other
// count fails an assertion.
TPixelFormat* FormatForBitCount(int32_t BitCount);

// A new DIB of that size and bit count in a TDibBitmap that owns it; nil when
// the DIB cannot be made.
core::TRef<TDibBitmap> CreateDibBitmap(int32_t Width, int32_t Height, int32_t BitCount);

// Premultiplies Count 4-byte B, G, R, A pixels in place: alpha 0 gives 0,
// alpha 255 keeps the pixel, any other alpha gives each colour (c * a) shr 8.
void PremultiplyRowDib(uint32_t* Row, int32_t Count);

// What a menu item shows: its image, and the premultiplied DIB made of it on
// first use (kept while the holder lives).
struct TMenuImageHolder {
  core::TRef<TImage> Image;
  core::TRef<TFastDIB> Dib;
};

// The bitmap handle of the holder's image as a premultiplied 32-bit DIB
// section without a device context (made on first use); nil without an image
// or when the DIB cannot be made. Every release this system runs on takes the
// path of the newer releases, so the owner-drawn answer never occurs.
platform::THBitmap MenuBitmapHandle(TMenuImageHolder& Holder);

// The desktop-composition calls. No composition library exists on this
// system, so both answer E_NOTIMPL (hexadecimal 80004001), the answer for a
// missing library, and change nothing.
constexpr int32_t kENotImpl = int32_t(0x80004001u);
int32_t DwmIsCompositionEnabled(bool* Enabled);
int32_t DwmSetWindowAttribute(void* Window, uint32_t Attribute, const void* Value, uint32_t ValueSize);

// 6 when the screen keeps a green of 100 at 16 bits per pixel, else 5.
int32_t DisplayGreenBits();

// The DIB factory in front of the bitmap factory hook, and out again.
void StartFastDibUnit();
void EndFastDibUnit();

}  // namespace raster
