// TSysBitmap: a bitmap over rows it does not own, reached through a table of
// row-start pointers, and its three ownership cases.
//
//   TSysBitmap         rows anywhere (not necessarily contiguous or ordered);
//                      valid only while that memory lives; never frees it.
//   TRefBitmap         the same, optionally holding the object that owns the rows.
//   TCropBitmap        a rectangle of another TSysBitmap (writes change the source).
//   TSysDirectWrapper  a view of a TDirectBitmap, optionally owning it.
//
// The unit chains a factory in front of the bitmap factory hook: asking for a
// TSysBitmap (or no class) gives a TSysDirectWrapper over a new TDirectBitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/raster/bitmap.h"

namespace raster {

using TScanLines = std::vector<uint8_t*>;

class TSysBitmap : public TBitmap {
  XYL_BITMAP_CLASS(TSysBitmap, TBitmap)
 public:
  // Asserted: Size.Width >= 0 and one row pointer per row. Pitch is the byte
  // distance from row y to row y + 1 when the maker gives the rows as evenly
  // spaced, else 0. A wrapper of a TDirectBitmap gives 0 although its rows are
  // one block: a reader that can use such rows compares their addresses.
  TSysBitmap(TSize Size, TPixelFormat* Format, TScanLines ScanLines, int32_t Pitch);

  const TScanLines& ScanLines() const { return ScanLines_; }
  int32_t Pitch() const { return Pitch_; }
  int32_t BytesPerPixel() const { return PixelFormat_->BytesPerPixel(); }
  // Row Y (not checked) as bytes and as the view that matches the format.
  uint8_t* ScanLines8(int32_t Y) const { return ScanLines_[size_t(Y)]; }
  uint16_t* ScanLines16(int32_t Y) const { return reinterpret_cast<uint16_t*>(ScanLines_[size_t(Y)]); }
  TFColor* ScanLines24(int32_t Y) const { return reinterpret_cast<TFColor*>(ScanLines_[size_t(Y)]); }
  uint32_t* ScanLines32(int32_t Y) const { return reinterpret_cast<uint32_t*>(ScanLines_[size_t(Y)]); }

  // Copies what fits of Count pixels of row Y from column X into
  // Buffer[Offset...]; answers the bytes copied (0 for a position outside).
  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<uint32_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;

  // Copies Source from SourcePos into DestRect, clipped and converted, with
  // progress per row. APremultiply: 0 copies as converted, 255 premultiplies
  // the written pixels exactly, 256 fast (destinations of 4 bytes with alpha
  // only); any other value fails an assertion. Answers the last progress answer.
  virtual bool CopyRect(const core::TRect& DestRect, TBitmap* Source, core::TPoint SourcePos,
                        int32_t APremultiply);
  // The whole bitmap from (0, 0), mode 0.
  bool CopyFrom(TBitmap* Source);
  // Fills Rect, cut to the bitmap, with the "A8R8G8B8" colour converted into
  // this format; False when the cut rectangle is empty.
  bool FillRect(const core::TRect& Rect, TColor32 Color);

 protected:
  TScanLines ScanLines_;
  int32_t Pitch_;
};

class TRefBitmap : public TSysBitmap {
  XYL_BITMAP_CLASS(TRefBitmap, TSysBitmap)
 public:
  // With OwnsRef the bitmap takes over one reference the caller holds.
  TRefBitmap(TSize Size, TPixelFormat* Format, TScanLines ScanLines, int32_t Pitch,
             core::TRefObject* RefObject, bool OwnsRef);
  core::TRefObject* RefObject() const { return RefObject_; }

 protected:
  void Dispose() override;

 private:
  core::TRefObject* RefObject_;
  bool OwnsRef_;
};

class TCropBitmap : public TRefBitmap {
  XYL_BITMAP_CLASS(TCropBitmap, TRefBitmap)
 public:
  // Rect is cut to Source; an empty cut fails "<class>.Create - Bitmap is Empty".
  TCropBitmap(const core::TRect& Rect, TSysBitmap* Source, bool OwnsRef);

 private:
  struct TGeometry {
    TSize Size;
    TScanLines Rows;
  };
  static TGeometry Cut(const core::TRect& Rect, TSysBitmap* Source);
  TCropBitmap(TGeometry Geometry, TSysBitmap* Source, bool OwnsRef);
};

class TSysDirectWrapper : public TSysBitmap {
  XYL_BITMAP_CLASS(TSysDirectWrapper, TSysBitmap)
 public:
  // Asserted: Bitmap assigned and not empty. With OwnsBitmap the wrapper takes
  // over one reference the caller holds.
  TSysDirectWrapper(TDirectBitmap* Bitmap, bool OwnsBitmap);
  TDirectBitmap* Bitmap() const { return Bitmap_; }
  bool OwnsBitmap() const { return OwnsBitmap_; }

 protected:
  void Dispose() override;

 private:
  TDirectBitmap* Bitmap_;
  bool OwnsBitmap_;
};

// Address of pixel (X, Y) of Bitmap.
uint8_t* DirectPixelAddress(TDirectBitmap* Bitmap, int32_t X, int32_t Y);

// A wrapper owning a new TDirectBitmap; nil for a refused size.
core::TRef<TSysDirectWrapper> CreateWrappedBitmap(int32_t Width, int32_t Height, TPixelFormat* Format);
core::TRef<TSysDirectWrapper> CreateWrappedBitmap(TSize Size, TPixelFormat* Format);
// Through the factory hook, class TSysBitmap; nil when refused.
core::TRef<TSysBitmap> CreateSysBitmapVia(int32_t Width, int32_t Height, TPixelFormat* Format);
core::TRef<TSysBitmap> CreateSysBitmap(TSize Size, TPixelFormat* Format);

// In place over Count 4-byte B, G, R, A pixels; alpha-255 pixels unchanged.
void PremultiplyRowExact(uint8_t* Row, int32_t Count);  // c * a div 255
void PremultiplyRowFast(uint8_t* Row, int32_t Count);   // (c * a) shr 8

// Dest[i] := per byte (Source[Start + i] + Dest[i]) shr 1.
void AverageRow32(uint32_t* Dest, const uint32_t* Source, int32_t Start, int32_t Count);
// A 2 x 2 box filter in place on a 4-byte bitmap.
void SmoothBitmap32(TDirectBitmap* Bitmap);

void StartSysBitmapUnit();
void EndSysBitmapUnit();

}  // namespace raster
