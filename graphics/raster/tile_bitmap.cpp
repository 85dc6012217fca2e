/*
 * Presents a source bitmap with a repeated border pixel around each tile, by translating view
 * coordinates to source coordinates on every read. The constructor fixes the tile size and marks
 * the gutter columns; the typed readers all pass through Gather, which splits a row request into
 * runs the source can serve in one call. GetPixels is the byte-oriented entry and picks the typed
 * reader from the pixel size. After construction the reads change no member, so they need no
 * particular order.
 */
#include "graphics/raster/tile_bitmap.h"

#include <algorithm>
#include <cstring>

#include "core/exceptions.h"

namespace raster {

// The base class is built before the assertion in the body runs, so its arguments must tolerate a
// null Source.
TTileBitmap::TTileBitmap(TBitmap* Source, int32_t TilesAcross, int32_t TilesDown, bool OwnsSource)
    : TBitmap(Source ? Source->Width() + 2 * TilesAcross : 0, Source ? Source->Height() + 2 * TilesDown : 0,
              Source ? Source->PixelFormat() : nullptr),
      Source_(Source),
      TileWidth_(0),
      TileHeight_(0),
      OwnsSource_(OwnsSource) {
  XYL_ASSERT(Source && TilesAcross >= 1 && TilesDown >= 1 && TilesAcross <= Source->Width() &&
                 TilesDown <= Source->Height(),
             "TTileBitmap.Create - bad source or tile counts");
  TileWidth_ = Source->Width() / TilesAcross;
  TileHeight_ = Source->Height() / TilesDown;
  // Marked once here so that Gather can test a column without a division. With tiles 4 wide the
  // period is 6, and columns 0, 5, 6 and 11 are gutters.
  GutterColumns_.resize(size_t(Width_));
  const int32_t p = TileWidth_ + 2;
  for (int32_t x = 0; x < Width_; ++x) {
    const int32_t m = x % p;
    GutterColumns_[size_t(x)] = m == 0 || m == p - 1;
  }
}

void TTileBitmap::Dispose() {
  if (OwnsSource_ && Source_) Source_->Free();
  Source_ = nullptr;
  TBitmap::Dispose();
}

// Subtracting the class from X gives the source column. With tiles 4 wide, X = 0 and 1 have
// classes 0 and 1 and both read column 0; X = 4 and 5 have classes 1 and 2 and both read column 3;
// X = 6 has class 2 and reads column 4, the next tile's first.
int32_t TTileBitmap::ColumnClass(int32_t X) const {
  const int32_t p = TileWidth_ + 2, k = X / p, m = X % p;
  return m == 0 ? 2 * k : m == p - 1 ? 2 * k + 2 : 2 * k + 1;
}

int32_t TTileBitmap::RowClass(int32_t Y) const {
  const int32_t p = TileHeight_ + 2, k = Y / p, m = Y % p;
  return m == 0 ? 2 * k : m == p - 1 ? 2 * k + 2 : 2 * k + 1;
}

bool TTileBitmap::GutterRow(int32_t Y) const {
  const int32_t m = Y % (TileHeight_ + 2);
  return m == 0 || m == TileHeight_ + 1;
}

// Returns the number of bytes written. Count is cut at the right edge of the view, and a count
// below 1 gives 0, whereas the typed readers assert that the whole run lies inside the row.
int32_t TTileBitmap::GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                               int32_t Count) {
  XYL_ASSERT(X >= 0 && X < Width_ && Y >= 0 && Y < Height_,
             ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
  XYL_ASSERT(Offset >= 0, ClassName() + ".GetPixels - Offset out of Bounds");
  const int32_t pixels = std::min(Count, Width_ - X);
  if (pixels < 1) return 0;
  const int32_t d = PixelFormat_->BytesPerPixel();
  const int64_t bytes = int64_t(pixels) * d;
  XYL_ASSERT(int64_t(Offset) + bytes <= int64_t(Buffer.size()),
             ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
  uint8_t* out = Buffer.data() + Offset;
  // The typed readers need spans of their own element type, while Buffer is bytes at an arbitrary
  // offset, so the row is read into a typed vector and copied.
  auto viaTemporary = [&](auto Element) {
    using T = decltype(Element);
    std::vector<T> temp(static_cast<size_t>(pixels));
    if constexpr (sizeof(T) == 2)
      GetPixels16(temp, 0, X, Y, pixels);
    else if constexpr (sizeof(T) == 3)
      GetPixels24(temp, 0, X, Y, pixels);
    else
      GetPixels32(temp, 0, X, Y, pixels);
    // Little-endian values and byte records: the bytes in memory order.
    std::memcpy(out, temp.data(), size_t(bytes));
  };
  switch (d) {
    case 1:
      GetPixels8(Buffer, Offset, X, Y, pixels);
      break;
    case 2:
      viaTemporary(uint16_t{});
      break;
    case 3:
      viaTemporary(TFColor{});
      break;
    case 4:
      viaTemporary(uint32_t{});
      break;
    default:
      XYL_ASSERT(false, ClassName() + ".GetPixels - unsupported pixel size");
  }
  return int32_t(bytes);
}

// Fills Buffer from one source row; ReadSource is the source's reader for the element type. Sums
// are taken in 64 bits so that a huge X, Offset or Count fails the assertion instead of wrapping.
template <class T, class Read>
void TTileBitmap::Gather(std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count,
                         Read ReadSource) {
  XYL_ASSERT(X >= 0 && Y >= 0 && Y < Height_ && Count >= 0 && int64_t(X) + Count <= Width_,
             ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
  XYL_ASSERT(Offset >= 0 && int64_t(Buffer.size()) >= int64_t(Offset) + Count,
             ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
  if (Count == 0) return;
  const int32_t sy = Y - RowClass(Y);
  int32_t sx = X - ColumnClass(X);
  // Runs of columns that step through the source one by one are read at once;
  // a step into or out of a gutter repeats the same source pixel.
  int32_t i = 0;
  // With tiles 4 wide, 12 columns from X = 0 become runs of 1, 4, 1, 1, 4 and 1, starting at
  // source columns 0, 0, 3, 4, 4 and 7. A gutter column is a run of its own.
  while (i < Count) {
    int32_t run = 1;
    while (i + run < Count &&
           GutterColumns_[size_t(X + i + run - 1)] == GutterColumns_[size_t(X + i + run)] &&
           !GutterColumns_[size_t(X + i + run)])
      ++run;
    ReadSource(Buffer, Offset + i, sx, sy, run);
    const int32_t last = X + i + run - 1;
    i += run;
    if (i < Count) {
      sx += run - 1;
      // Equal flags across a run boundary can only mean two adjacent gutters, since tile columns
      // would have joined the run. The second gutter belongs to the next tile, so the source moves
      // on by one.
      if (GutterColumns_[size_t(last)] == GutterColumns_[size_t(last + 1)]) ++sx;
    }
  }
}

void TTileBitmap::GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) {
  Gather(Buffer, Offset, X, Y, Count, [this](auto B, int32_t O, int32_t SX, int32_t SY, int32_t N) {
    Source_->GetPixels8(B, O, SX, SY, N);
  });
}

void TTileBitmap::GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                              int32_t Count) {
  Gather(Buffer, Offset, X, Y, Count, [this](auto B, int32_t O, int32_t SX, int32_t SY, int32_t N) {
    Source_->GetPixels16(B, O, SX, SY, N);
  });
}

void TTileBitmap::GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y,
                              int32_t Count) {
  Gather(Buffer, Offset, X, Y, Count, [this](auto B, int32_t O, int32_t SX, int32_t SY, int32_t N) {
    Source_->GetPixels24(B, O, SX, SY, N);
  });
}

void TTileBitmap::GetPixels32(std::span<uint32_t> Buffer, int32_t Offset, int32_t X, int32_t Y,
                              int32_t Count) {
  Gather(Buffer, Offset, X, Y, Count, [this](auto B, int32_t O, int32_t SX, int32_t SY, int32_t N) {
    Source_->GetPixels32(B, O, SX, SY, N);
  });
  // Only the top byte is cleared, so gutter pixels keep the edge colour. Gather has already
  // asserted the range, which keeps the indexing below in bounds.
  const bool gutterRow = GutterRow(Y);
  for (int32_t i = 0; i < Count; ++i)
    if (gutterRow || GutterColumns_[size_t(X + i)]) Buffer[size_t(Offset + i)] &= 0x00FFFFFFu;
}

}  // namespace raster
