/*
 * Draws a transformed bitmap onto a 24-bit destination in cells of a fixed grid. SetSource takes
 * the bitmap; Prepare then sets up the basis, lets PrepareSampler choose the cell procedures, and
 * lists the cells with their starting positions in the source. MarkCells raises the cells that lie
 * wholly inside the image to the faster kinds, and Draw calls the procedure for the kind of each
 * cell. A new source discards the list, so Prepare must run again before Draw. Opacity must be set
 * before Prepare, because it decides which procedures are used.
 */
#include "graphics/raster/affine_drawer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/exceptions.h"

namespace raster {

namespace {

constexpr int32_t kMaxSourceSide = 32767;

// The x interval of segment P-Q inside the band Y0 < Y1 and how the segment
// runs: 0 not in the band, 1 downwards, 2 upwards, 3 horizontal.
int32_t EdgeInBand(const core::TFloatPoint& P, const core::TFloatPoint& Q, float Y0, float Y1, float& Left,
                   float& Right) {
  XYL_ASSERT(Y0 < Y1, "");
  if ((Y1 < P.Y && Y1 < Q.Y) || (Y0 > P.Y && Y0 > Q.Y)) return 0;
  const float minX = std::min(P.X, Q.X), maxX = std::max(P.X, Q.X);
  // The segment's line is cut at both band limits and held to the segment's own x range. From (0,
  // 0) to (10, 20) with the band 8 to 16 the slope is 0.5, so Left is 4, Right is 8 and the answer
  // is 1.
  if (P.X != Q.X && P.Y != Q.Y) {
    const float slope = (Q.X - P.X) / (Q.Y - P.Y);
    const float xa = P.X + (Y0 - P.Y) * slope, xb = P.X + (Y1 - P.Y) * slope;
    Left = std::max(std::min(xa, xb), minX);
    Right = std::min(std::max(xa, xb), maxX);
  } else {
    const bool overlaps = std::min(P.Y, Q.Y) < Y1 && std::max(P.Y, Q.Y) > Y0;
    if (!overlaps && P.Y != Q.Y) return 0;
    // A horizontal segment lying just on a band limit does not count for either neighbouring band.
    if (P.Y == Q.Y && !(P.Y > Y0 && P.Y < Y1)) return 0;
    Left = minX, Right = maxX;
  }
  // Written as a negation so that a NaN coordinate reaching either limit also answers 0.
  if (!(Left <= Right)) return 0;
  return Q.Y > P.Y ? 1 : Q.Y < P.Y ? 2 : 3;
}

int32_t TruncToInt(double V) {
  if (!(V == V)) return 0;
  return int32_t(std::clamp(V, -2147483648.0, 2147483647.0));
}
int32_t CeilToInt(double V) { return TruncToInt(std::ceil(V)); }
int32_t FloorToInt(double V) { return TruncToInt(std::floor(V)); }

// --- sampling -------------------------------------------------------------------

// The bilinear sample of 3 or 4 channels at taps (X0, X1) x (Y0, Y1).
template <int Bytes>
void SampleTaps(const TSysBitmap* S, int32_t X0, int32_t X1, int32_t Y0, int32_t Y1, TFixedPoint P,
                uint8_t* Out) {
  const TBilinearWeights w = BilinearWeights(uint32_t(P.X) & 0xFFFF, uint32_t(P.Y) & 0xFFFF);
  const uint8_t* r0 = S->ScanLines8(Y0);
  const uint8_t* r1 = S->ScanLines8(Y1);
  const uint8_t *a = r0 + X0 * Bytes, *b = r0 + X1 * Bytes, *c = r1 + X0 * Bytes, *d = r1 + X1 * Bytes;
  for (int k = 0; k < Bytes; ++k) Out[k] = uint8_t(BilinearSum(w, a[k], b[k], c[k], d[k]) >> 16);
}

// Inner sample: the top-left tap and its neighbours exist by construction of
// the inner cells; the integer parts are still kept below the last row and
// column so that no rounding of the walk can read past the source.
template <int Bytes>
void SampleInner(const TSysBitmap* S, TFixedPoint P, uint8_t* Out) {
  const int32_t x = std::min<int32_t>(uint16_t(uint32_t(P.X) >> 16), S->Width() - 2);
  const int32_t y = std::clamp<int32_t>(int16_t(uint32_t(P.Y) >> 16), 0, S->Height() - 2);
  SampleTaps<Bytes>(S, x, x + 1, y, y + 1, P, Out);
}

template <int Bytes>
bool SampleEdge(const TSysBitmap* S, TFixedPoint P, uint8_t* Out) {
  // Half a pixel is added so that the accepted range -0.5 up to, but not including, size - 0.5
  // becomes 0 up to size. For a width of 4, -0.5 gives 0 and is drawn, 3.5 gives 4 and is refused,
  // and -0.75 wraps to 65535 and is refused by the same comparison.
  if ((uint32_t(P.X) + 32768u) >> 16 >= uint32_t(S->Width()) ||
      (uint32_t(P.Y) + 32768u) >> 16 >= uint32_t(S->Height()))
    return false;
  int32_t x0, x1, y0, y1;
  ClampedTaps(int16_t(uint32_t(P.X) >> 16), S->Width() - 1, x0, x1);
  ClampedTaps(int16_t(uint32_t(P.Y) >> 16), S->Height() - 1, y0, y1);
  SampleTaps<Bytes>(S, x0, x1, y0, y1, P, Out);
  // A fully transparent sample answers false, so the destination pixel is not touched;
  // three-channel output has no fourth byte to read.
  return Bytes == 3 || Out[3] != 0;
}

// --- writing --------------------------------------------------------------------

enum class TMix { Copy, Truncated, Floored };

template <TMix Mix>
void Write24(uint8_t* D, const uint8_t* S, int32_t Opacity) {
  for (int c = 0; c < 3; ++c) {
    // The mixes differ when the colour falls: from 10 to 9 at opacity 128 delta is -128, which
    // Truncated divides to 0 and keeps 10, while Floored shifts to -1 and stores 9.
    const int32_t delta = Opacity * (int32_t(S[c]) - D[c]);
    if constexpr (Mix == TMix::Copy) D[c] = S[c];
    if constexpr (Mix == TMix::Truncated) D[c] = uint8_t(D[c] + delta / 256);
    if constexpr (Mix == TMix::Floored) D[c] = uint8_t(D[c] + (delta >> 8));
  }
}

void Write32(uint8_t* D, const uint8_t* S, int32_t Opacity) {
  const int32_t a = S[3];
  if (Opacity >= 255 && a == 255) {
    D[0] = S[0], D[1] = S[1], D[2] = S[2];
    return;
  }
  // The weight of the sample: opacity 128 with alpha 200 gives 100, so 180 over 80 becomes 80 +
  // (100 * 100 >> 8) = 119. An opaque sample takes Opacity itself, as the product would lose a
  // level (128 * 255 >> 8 is 127).
  const int32_t A = Opacity >= 255 ? a : a == 255 ? Opacity : (Opacity * a) >> 8;
  for (int c = 0; c < 3; ++c) D[c] = uint8_t(D[c] + ((A * (int32_t(S[c]) - D[c])) >> 8));
}

// Walks a cell: Sample answers whether the pixel is written, Write writes it.
template <class TSample, class TWrite>
void WalkCell(const TAffineDrawer& Drawer, const TAffineCell& Cell, TSysBitmap* Dest, TSample Sample,
              TWrite Write) {
  // Rows advance from the start of the previous row, not from its end, and each cell starts from
  // its own computed position. Rounding errors in the steps therefore grow only across one cell.
  TFixedPoint row{Cell.FixedX, Cell.FixedY};
  uint8_t s[4];
  for (int32_t y = Cell.Top; y < Cell.Bottom; ++y, row = AddFixed(row, Drawer.StepY)) {
    uint8_t* d = Dest->ScanLines8(y) + 3 * int64_t(Cell.Left);
    TFixedPoint p = row;
    for (int32_t x = Cell.Left; x < Cell.Right; ++x, d += 3, p = AddFixed(p, Drawer.StepX))
      if (Sample(p, s)) Write(d, s);
  }
}

// The downcast is unchecked, so the cell procedures may be installed only in a drawer that is a
// TImageDrawer.
const TSysBitmap* SourceOf(const TAffineDrawer& Drawer) {
  return static_cast<const TImageDrawer&>(Drawer).Source();
}

// Bytes must match the source format. The inner sampler answers true even for a transparent
// sample; Write32 then works out a weight of 0 and leaves the pixel as it was.
template <int Bytes, bool Inner>
auto Sampler(const TAffineDrawer& Drawer) {
  const TSysBitmap* s = SourceOf(Drawer);
  return [s](TFixedPoint P, uint8_t* Out) {
    if constexpr (Inner) {
      SampleInner<Bytes>(s, P, Out);
      return true;
    } else {
      return SampleEdge<Bytes>(s, P, Out);
    }
  };
}

void Edge24(const TAffineDrawer& Drawer, const TAffineCell& Cell, TSysBitmap* Dest) {
  const int32_t o = Drawer.Opacity;
  if (o <= 0) return;
  if (o >= 255) {
    WalkCell(Drawer, Cell, Dest, Sampler<3, false>(Drawer),
             [](uint8_t* D, const uint8_t* S) { Write24<TMix::Copy>(D, S, 255); });
    return;
  }
  WalkCell(Drawer, Cell, Dest, Sampler<3, false>(Drawer),
           [o](uint8_t* D, const uint8_t* S) { Write24<TMix::Truncated>(D, S, o); });
}

void Inner24Opaque(const TAffineDrawer& Drawer, const TAffineCell& Cell, TSysBitmap* Dest) {
  WalkCell(Drawer, Cell, Dest, Sampler<3, true>(Drawer),
           [](uint8_t* D, const uint8_t* S) { Write24<TMix::Copy>(D, S, 255); });
}

void Inner24Opacity(const TAffineDrawer& Drawer, const TAffineCell& Cell, TSysBitmap* Dest) {
  const int32_t o = Drawer.Opacity;
  WalkCell(Drawer, Cell, Dest, Sampler<3, true>(Drawer),
           [o](uint8_t* D, const uint8_t* S) { Write24<TMix::Floored>(D, S, o); });
}

void Edge32(const TAffineDrawer& Drawer, const TAffineCell& Cell, TSysBitmap* Dest) {
  const int32_t o = Drawer.Opacity;
  if (o <= 0) return;
  WalkCell(Drawer, Cell, Dest, Sampler<4, false>(Drawer),
           [o](uint8_t* D, const uint8_t* S) { Write32(D, S, o); });
}

void Inner32(const TAffineDrawer& Drawer, const TAffineCell& Cell, TSysBitmap* Dest) {
  const int32_t o = Drawer.Opacity;
  WalkCell(Drawer, Cell, Dest, Sampler<4, true>(Drawer),
           [o](uint8_t* D, const uint8_t* S) { Write32(D, S, o); });
}

}  // namespace

core::TFloatPoint TransformSamplePoint(const core::TFlatBasis& Basis, float X, float Y) {
  return core::FlatBasisToPoint(Basis, core::FloatPoint(X + 0.5f, Y + 0.5f));
}

// R is in sample positions, so half a pixel is added to its corners. The inner rectangle {0, 0, 3,
// 3} of a 4 x 4 source spans 0.5 to 3.5, from the first sample centre to the last.
void TransformRectCorners(const core::TFlatBasis& Basis, const core::TRect& R, core::TFloatPoint* Corners,
                          int32_t Count) {
  XYL_ASSERT(Count == 4, "");
  Corners[0] = TransformSamplePoint(Basis, float(R.Left), float(R.Top));
  Corners[1] = TransformSamplePoint(Basis, float(R.Right), float(R.Top));
  Corners[2] = TransformSamplePoint(Basis, float(R.Right), float(R.Bottom));
  Corners[3] = TransformSamplePoint(Basis, float(R.Left), float(R.Bottom));
}

bool SampleBilinear24(const TSysBitmap* Source, TFixedPoint Position, TFColor& Pixel) {
  uint8_t s[3];
  if (!SampleEdge<3>(Source, Position, s)) return false;
  Pixel = {s[0], s[1], s[2]};
  return true;
}

// Pixel keeps its value when the answer is false, which means outside the source or fully
// transparent.
bool SampleBilinear32(const TSysBitmap* Source, TFixedPoint Position, TFColorA& Pixel) {
  uint8_t s[4];
  if (!SampleEdge<4>(Source, Position, s)) return false;
  Pixel = {s[0], s[1], s[2], s[3]};
  return true;
}

// --- TAffineDrawer -----------------------------------------------------------------

TAffineDrawer::TAffineDrawer(int32_t CellWidth, int32_t CellHeight)
    : CellWidth(CellWidth), CellHeight(CellHeight), InvCellWidth(1.0 / CellWidth) {
  XYL_ASSERT(CellWidth >= 1 && CellHeight >= 1, "");
}

bool TAffineDrawer::RebuildBasis(const core::TFloatPoint& Origin, const core::TFlatVector& U,
                                 const core::TFlatVector& V) {
  const bool same = core::SameFloatPoint(Origin, Basis.Origin) && U.X == Basis.U.X && U.Y == Basis.U.Y &&
                    V.X == Basis.V.X && V.Y == Basis.V.Y;
  if (!same) {
    if (!core::InitFlatBasis(Basis, Origin, U, V)) return false;
    // StepX and StepY are the source distances of one destination pixel to the right and one down.
    // They depend on the basis alone and stay valid while it is reused.
    StepX = PointToFixed(core::PointToFlatBasis(Basis, core::OffsetFloatPoint(Origin, 1, 0)));
    StepY = PointToFixed(core::PointToFlatBasis(Basis, core::OffsetFloatPoint(Origin, 0, 1)));
  }
  // A held basis that was parallel stays unusable.
  return Basis.InvDet != 0;
}

void TAffineDrawer::Prepare(const core::TRect& Clip, const core::TFloatPoint& Origin,
                            const core::TFlatVector& U, const core::TFlatVector& V) {
  // Cleared first, so that an early return leaves Draw with nothing to do instead of the cells of
  // an earlier call.
  Prepared = false;
  CellRowCount = 0;
  // With a clip that starts at 0 or later, truncating divisions and casts round down in the cell
  // arithmetic below, and a negative bound truncated towards zero does no harm.
  XYL_ASSERT(Clip.Left >= 0 && Clip.Top >= 0, "");
  if (!RebuildBasis(Origin, U, V) || !PrepareSampler()) return;
  // The drawable samples are the positions -0.5 .. size - 0.5, that is the
  // source's own rectangle: its corners untransformed by the half-pixel shift
  // of sample positions, or enlargements would lose their first row and column.
  const float w = float(SourceRect.Right), h = float(SourceRect.Bottom);
  const core::TFloatPoint corners[4] = {core::FlatBasisToPoint(Basis, core::FloatPoint(0, 0)),
                                        core::FlatBasisToPoint(Basis, core::FloatPoint(w, 0)),
                                        core::FlatBasisToPoint(Basis, core::FloatPoint(w, h)),
                                        core::FlatBasisToPoint(Basis, core::FloatPoint(0, h))};
  double minX = corners[0].X, maxX = minX, minY = corners[0].Y, maxY = minY;
  for (const auto& c : corners) {
    minX = std::min<double>(minX, c.X), maxX = std::max<double>(maxX, c.X);
    minY = std::min<double>(minY, c.Y), maxY = std::max<double>(maxY, c.Y);
  }
  Bounds = {TruncToInt(minX), TruncToInt(minY), CeilToInt(maxX), CeilToInt(maxY)};
  DrawRect = {std::max(Bounds.Left, Clip.Left), std::max(Bounds.Top, Clip.Top),
              std::min(Bounds.Right, Clip.Right), std::min(Bounds.Bottom, Clip.Bottom)};
  if (DrawRect.Right <= DrawRect.Left || DrawRect.Bottom <= DrawRect.Top) return;
  // With CellHeight 16 and rows 20 up to 50 the first cell row is 1, the last is 49 / 16 = 3, and
  // three are built.
  FirstCellRow = DrawRect.Top / CellHeight;
  const int32_t last = (DrawRect.Bottom - 1) / CellHeight;
  CellRowCount = last - FirstCellRow + 1;
  // The vectors grow but do not shrink, so their storage is reused; CellRowCount and CellCount,
  // not the vector sizes, say which entries are current.
  if (CellRows.size() < size_t(CellRowCount)) CellRows.resize(size_t(CellRowCount));
  for (int32_t r = 0; r < CellRowCount; ++r) BuildCellRow(r, corners, Clip);
  if (InnerRect.Right > InnerRect.Left && InnerRect.Bottom > InnerRect.Top) MarkCells(InnerRect, 2);
  // Marked after the inner cells, because kind 3 has to replace kind 2 where the rectangles
  // overlap.
  if (OpaqueRect.Right > OpaqueRect.Left && OpaqueRect.Bottom > OpaqueRect.Top) MarkCells(OpaqueRect, 3);
  Prepared = true;
}

void TAffineDrawer::BuildCellRow(int32_t Index, const core::TFloatPoint* Corners, const core::TRect& Clip) {
  TAffineCellRow& row = CellRows[size_t(Index)];
  row.CellCount = 0;
  const int32_t band = FirstCellRow + Index;
  const float y0 = float(int64_t(band) * CellHeight), y1 = float(int64_t(band + 1) * CellHeight);
  float left = std::numeric_limits<float>::max(), right = std::numeric_limits<float>::lowest();
  for (int32_t i = 0; i < 4; ++i) {
    float l, r;
    if (EdgeInBand(Corners[i], Corners[(i + 1) % 4], y0, y1, l, r) == 0) continue;
    left = std::min(left, l), right = std::max(right, r);
  }
  left = std::max(left, float(Clip.Left));
  right = std::min(right, float(Clip.Right));
  // When no edge meets the band, left is still the largest float and right the lowest, and the row
  // stays without cells.
  if (!(left < right)) return;
  // With CellWidth 16, left 20 and right 50 give FirstCell 1 and ceil(3.125) = 4, so three cells
  // cover 16 to 64 before they are cut to DrawRect.
  row.FirstCell = TruncToInt(left * InvCellWidth);
  row.CellCount = std::max(0, CeilToInt(right * InvCellWidth) - row.FirstCell);
  if (row.Cells.size() < size_t(row.CellCount)) row.Cells.resize(size_t(row.CellCount));
  for (int32_t k = 0; k < row.CellCount; ++k) {
    TAffineCell& c = row.Cells[size_t(k)];
    const int32_t x = (row.FirstCell + k) * CellWidth;
    c.Left = std::max(x, DrawRect.Left);
    c.Top = std::max(DrawRect.Top, band * CellHeight);
    c.Right = std::min(x + CellWidth, DrawRect.Right);
    c.Bottom = std::min((band + 1) * CellHeight, DrawRect.Bottom);
    const core::TFloatPoint s =
        core::PointToFlatBasis(Basis, core::FloatPoint(float(c.Left) + 0.5f, float(c.Top) + 0.5f));
    // The cell starts at the centre of its first pixel after cutting; half a pixel is taken off to
    // turn the source point into a sample position.
    c.SourceX = s.X - 0.5f;
    c.SourceY = s.Y - 0.5f;
    const TFixedPoint f = PointToFixed(core::FloatPoint(c.SourceX, c.SourceY));
    c.FixedX = f.X, c.FixedY = f.Y;
    c.Kind = 1;
  }
}

void TAffineDrawer::MarkCells(const core::TRect& R, int32_t Kind) {
  core::TFloatPoint corners[4];
  TransformRectCorners(Basis, R, corners, 4);
  for (int32_t r = 0; r < CellRowCount; ++r) {
    TAffineCellRow& row = CellRows[size_t(r)];
    const int32_t band = FirstCellRow + r;
    const float y0 = float(int64_t(band) * CellHeight), y1 = float(int64_t(band + 1) * CellHeight);
    // The corners run clockwise in an unmirrored image, so upward edges bound it on the left and
    // downward edges on the right. Taking the rightmost x of the first and the leftmost of the
    // second leaves lo to hi inside for the full height of the band. In a mirrored image the sides
    // swap, lo is not below hi, and the cells stay edge cells.
    double lo = -2147483648.0, hi = 2147483648.0;
    bool down = false, up = false, flat = false;
    for (int32_t i = 0; i < 4; ++i) {
      float l, rr;
      switch (EdgeInBand(corners[i], corners[(i + 1) % 4], y0, y1, l, rr)) {
        case 1:
          hi = std::min<double>(hi, l), down = true;
          break;
        case 2:
          lo = std::max<double>(lo, rr), up = true;
          break;
        case 3:
          flat = true;
          break;
        default:
          break;
      }
    }
    // A band that meets only one side of the image cannot hold a whole cell;
    // it keeps its edge cells, which are right for any position.
    if (flat || !down || !up || !(lo < hi)) continue;
    // Rounding inwards keeps only whole cells: with CellWidth 16, lo 20 and hi 70 give first 2 and
    // end 4, so cells 2 and 3 are marked. The limits of the row keep the index within its cells.
    const int32_t first = std::max(CeilToInt(lo * InvCellWidth), row.FirstCell);
    const int32_t end = std::min(FloorToInt(hi * InvCellWidth), row.FirstCell + row.CellCount);
    for (int32_t c = first; c < end; ++c) row.Cells[size_t(c - row.FirstCell)].Kind = Kind;
  }
}

void TAffineDrawer::Draw(TSysBitmap* Dest) {
  if (!Prepared) return;
  // The cell procedures write without checking bounds, so the destination has to cover DrawRect.
  XYL_ASSERT(Dest && Dest->PixelFormat()->BitsPerPixel() == 24 && Dest->Width() >= DrawRect.Right &&
                 Dest->Height() >= DrawRect.Bottom,
             "");
  const TCellProc procs[4] = {nullptr, EdgeProc, InnerProc, OpaqueProc};
  for (int32_t r = 0; r < CellRowCount; ++r) {
    const TAffineCellRow& row = CellRows[size_t(r)];
    for (int32_t k = 0; k < row.CellCount; ++k) {
      const TAffineCell& cell = row.Cells[size_t(k)];
      XYL_ASSERT(cell.Kind >= 0 && cell.Kind <= 3, "");
      if (procs[cell.Kind]) procs[cell.Kind](*this, cell, Dest);
    }
  }
}

// --- TImageDrawer, TBilinearDrawer -------------------------------------------------

void TImageDrawer::SetSource(TSysBitmap* Bitmap, bool Owns) {
  XYL_ASSERT(Bitmap && (Bitmap->PixelFormat() == pfR8G8B8 || Bitmap->PixelFormat() == pfA8R8G8B8),
             "Unsupported PixelFormat");
  // Setting the same bitmap again must not free it, even when it was owned.
  if (OwnsSource_ && Source_ != Bitmap) core::FreeAndNilObj(Source_);
  Source_ = Bitmap;
  OwnsSource_ = Owns;
  CellRowCount = 0;
  Prepared = false;
  SourceWidth = Bitmap->Width();
  SourceHeight = Bitmap->Height();
  // The sizes above must be set first, since PrepareSampler reads them. Its answer is not needed
  // here, because Prepare calls it again and stops on false.
  PrepareSampler();
}

void TImageDrawer::Dispose() {
  if (OwnsSource_) core::FreeAndNilObj(Source_);
  TAffineDrawer::Dispose();
}

bool TBilinearDrawer::PrepareSampler() {
  SourceRect = {0, 0, SourceWidth, SourceHeight};
  if (!Source_ || SourceWidth <= 0 || SourceHeight <= 0) return false;
  // Larger sources do not fit the 16-bit integer parts of the positions.
  if (SourceWidth > kMaxSourceSide || SourceHeight > kMaxSourceSide) return false;
  // These are the positions whose right and lower neighbours both exist. A source one pixel wide
  // or high gives an empty rectangle, and Prepare then leaves its cells as edge cells.
  InnerRect = {0, 0, SourceWidth - 1, SourceHeight - 1};
  if (Source_->PixelFormat() == pfR8G8B8) {
    const bool opaque = Opacity >= 255;
    OpaqueRect = opaque ? InnerRect : core::TRect{};
    EdgeProc = &Edge24;
    InnerProc = opaque ? &Inner24Opaque : &Inner24Opacity;
    OpaqueProc = InnerProc;
    return true;
  }
  XYL_ASSERT(Source_->PixelFormat() == pfA8R8G8B8, "");
  // Alpha can vary from pixel to pixel, so no part is taken as opaque, and the empty rectangle
  // keeps Prepare from marking kind 3.
  OpaqueRect = {};
  EdgeProc = &Edge32;
  InnerProc = &Inner32;
  OpaqueProc = &Inner32;
  return true;
}

}  // namespace raster
