// TTileBitmap: a read-only view of a source bitmap cut into a grid of equal
// tiles, each surrounded by a one-pixel gutter that repeats the tile's edge
// pixels, so that bilinear filtering at a tile's edge never mixes in the
// neighbouring tile. In 32-bit views the gutter is fully transparent.
//
// The view copies no pixels: every row request reads the source's rows. Its
// size is the source's plus 2 per tile across and down; its format is the
// source's. Source sizes that are not multiples of the tile counts leave a
// partial last tile, mapped by the same formula.
//
// Misuse (coordinates outside the view, a negative offset, a short buffer, an
// unsupported depth) is an assertion whose message begins with the class name.
// Reading from several threads is safe when the source's reads are.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/raster/bitmap.h"

namespace raster {

class TTileBitmap : public TBitmap {
  XYL_BITMAP_CLASS(TTileBitmap, TBitmap)
 public:
  // Asserted: Source assigned, TilesAcross and TilesDown >= 1 and at most the
  // source's sides. With OwnsSource the view takes over one reference the
  // caller holds; otherwise the source must outlive the view.
  TTileBitmap(TBitmap* Source, int32_t TilesAcross, int32_t TilesDown, bool OwnsSource);

  TBitmap* Source() const { return Source_; }
  int32_t TileWidth() const { return TileWidth_; }
  int32_t TileHeight() const { return TileHeight_; }
  bool OwnsSource() const { return OwnsSource_; }
  // 1 for a gutter column, 0 for a tile column; one entry per view column.
  const std::vector<uint8_t>& GutterColumns() const { return GutterColumns_; }

  int32_t GetPixels(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels8(std::span<uint8_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels16(std::span<uint16_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels24(std::span<TFColor> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;
  void GetPixels32(std::span<uint32_t> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count) override;

 protected:
  void Dispose() override;

 private:
  // The number of gutters left of view column X (its class) and above row Y.
  int32_t ColumnClass(int32_t X) const;
  int32_t RowClass(int32_t Y) const;
  bool GutterRow(int32_t Y) const;
  template <class T, class Read>
  void Gather(std::span<T> Buffer, int32_t Offset, int32_t X, int32_t Y, int32_t Count, Read ReadSource);

  TBitmap* Source_;
  int32_t TileWidth_, TileHeight_;
  bool OwnsSource_;
  std::vector<uint8_t> GutterColumns_;
};

}  // namespace raster
