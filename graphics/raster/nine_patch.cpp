/*
 * Draws stretchable skin pictures and spreads visible colours into fully transparent pixels.
 * Init9PatchRect fills a patch with its own pixels and notes a one-colour centre; Draw9Patch then
 * cuts target and patch into matching cells with NinePatchCell and fills, blends or stretches each
 * one. The render functions repeat this for several patches over one new bitmap. AlphaBleed works
 * apart from that, reading colours from ever smaller copies that THalfSizer averages. The only
 * state kept between calls is the phase counter, which bleeding does not touch.
 */
#include "graphics/raster/nine_patch.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "core/exceptions.h"
#include "graphics/raster/color_types.h"
#include "graphics/raster/sys_image.h"

namespace raster {
namespace {

bool IsA8R8G8B8(TBitmap* B) { return B->PixelFormat() == pfA8R8G8B8.Get(); }

bool Empty(const core::TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// Inputs that do not overlap give Right <= Left or Bottom <= Top, so the result has to pass Empty
// before its sides serve as sizes.
core::TRect Intersect(const core::TRect& A, const core::TRect& B) {
  return {std::max(A.Left, B.Left), std::max(A.Top, B.Top), std::min(A.Right, B.Right),
          std::min(A.Bottom, B.Bottom)};
}

// One axis of a stretched cell: the two source indices and the 16.16 weight
// of each destination position.
struct TStretchTap {
  // I0 and I1 are indices into the source bitmap, already clamped. W is the share of I1 out of
  // 65536, so 0 takes I0 alone.
  int32_t I0, I1, W;
};

// The taps of the destination positions From .. To - 1 of a cell DestSize
// wide; only the visible positions are computed, so a cell far larger than
// the destination costs no more than the pixels drawn.
std::vector<TStretchTap> StretchTaps(int64_t From, int64_t To, int64_t DestSize, int32_t SourceLo,
                                     int32_t SourceSize, int32_t Limit) {
  std::vector<TStretchTap> taps;
  // From and To count from the cell's own left or top edge. To must not be below From, or the cast
  // to size_t would ask for a huge reservation.
  taps.reserve(size_t(To - From));
  for (int64_t u = From; u < To; ++u) {
    // The first and last positions land on the first and last source pixels: 3 source pixels over
    // 5 positions give t = 0, 0.5, 1, 1.5, 2. A single position takes the first pixel, which also
    // avoids dividing by 0.
    const double t = DestSize == 1 ? 0.0 : double(u) * (SourceSize - 1) / double(DestSize - 1);
    const double whole = std::floor(t);
    const int32_t i0 = SourceLo + int32_t(whole);
    // Limit stops I1 at the cell's last pixel, so colours of the neighbouring cell do not mix in.
    // With rounding to even, the 0.5 taken off gives weight 0 for a whole t and 32768 for a
    // fraction of 0.5.
    taps.push_back({std::clamp(i0, 0, Limit - 1), std::clamp(i0 + 1, 0, Limit - 1),
                    int32_t(std::nearbyint((t - whole) * 65536 - 0.5))});
  }
  return taps;
}

// Widened before subtracting, because the distance between two int32_t edges can exceed int32_t.
int64_t Span(int32_t Lo, int32_t Hi) { return int64_t(Hi) - Lo; }

// Mixes the four bytes separately, alpha in the same way as the colours. The division cuts toward
// zero, so a byte never leaves the range between both inputs: 200 and 100 at W = 32768 give 200 -
// 50 = 150.
TColor32 Lerp(TColor32 A, TColor32 B, int32_t W) {
  TColor32 out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int32_t c0 = int32_t(A >> shift & 0xFF), c1 = int32_t(B >> shift & 0xFF);
    out |= TColor32(uint8_t(c0 + (c1 - c0) * W / 65536)) << shift;
  }
  return out;
}

// Clip must be non-empty and lie inside both D and Dest, since pixels are written here without
// further tests.
void DrawStretched(TDirectBitmap* Dest, const core::TRect& D, const core::TRect& Clip, TDirectBitmap* Source,
                   const core::TRect& S) {
  // Positions are measured from D, not from Clip, so a partly hidden cell shows the same pixels it
  // would show when fully visible.
  const std::vector<TStretchTap> xs =
      StretchTaps(Span(D.Left, Clip.Left), Span(D.Left, Clip.Right), Span(D.Left, D.Right), S.Left,
                  S.Right - S.Left, std::min(S.Right, Source->Width()));
  const std::vector<TStretchTap> ys =
      StretchTaps(Span(D.Top, Clip.Top), Span(D.Top, Clip.Bottom), Span(D.Top, D.Bottom), S.Top,
                  S.Bottom - S.Top, std::min(S.Bottom, Source->Height()));
  for (int32_t y = Clip.Top; y < Clip.Bottom; ++y) {
    const TStretchTap& ty = ys[size_t(y - Clip.Top)];
    const uint32_t* r0 = Source->Lines32(ty.I0);
    const uint32_t* r1 = Source->Lines32(ty.I1);
    uint32_t* out = Dest->Lines32(y);
    for (int32_t x = Clip.Left; x < Clip.Right; ++x) {
      const TStretchTap& tx = xs[size_t(x - Clip.Left)];
      const TColor32 top = Lerp(r0[tx.I0], r0[tx.I1], tx.W), bottom = Lerp(r1[tx.I0], r1[tx.I1], tx.W);
      BlendColorOver(out[x], Lerp(top, bottom, ty.W));
    }
  }
}

// --- Half size ------------------------------------------------------------------

std::atomic<uint32_t> HalfSizePhase{0};

// A weighted sum in which Weight counts just the pixels that took part. One opaque pixel among
// transparent ones therefore keeps its full colour and alpha instead of fading towards black.
struct TSum {
  int32_t B = 0, G = 0, R = 0, A = 0, Weight = 0;
  void Add(uint32_t Pixel, int32_t W) {
    if ((Pixel >> 24) == 0) return;  // transparent pixels take no part
    B += int32_t(Pixel & 0xFF) * W;
    G += int32_t(Pixel >> 8 & 0xFF) * W;
    R += int32_t(Pixel >> 16 & 0xFF) * W;
    A += int32_t(Pixel >> 24) * W;
    Weight += W;
  }
  // Total runs from 1 to 10: a 3 x 3 block with its centre doubled reaches 10, the default case.
  // The factors approximate 1 / Total and the fraction is cut, so 765 over 3 gives 254; plain
  // division would change the pixels produced.
  static uint32_t Divide(int32_t S, int32_t Total) {
    const int64_t s = S;
    switch (Total) {
      case 1:
        return uint32_t(s);
      case 2:
        return uint32_t(s / 2);
      case 3:
        return uint32_t(s * 21845 / 65536);
      case 4:
        return uint32_t(s / 4);
      case 5:
        return uint32_t(s * 13107 / 65536);
      case 6:
        return uint32_t(s * 10923 / 65536);
      case 7:
        return uint32_t(s * 149797 / 1048576);
      case 8:
        return uint32_t(s / 8);
      case 9:
        return uint32_t(s * 116508 / 1048576);
      default:
        return uint32_t(s * 104858 / 1048576);
    }
  }
  uint32_t Result() const {
    // A block without visible pixels gives alpha 0, which sends AlphaBleed on to the next smaller
    // copy.
    if (Weight == 0) return 0;
    return Divide(B, Weight) | Divide(G, Weight) << 8 | Divide(R, Weight) << 16 | Divide(A, Weight) << 24;
  }
};

// W and H are the source sides and P is the phase. An inner pixel x is centred on source column 2
// * x + P, so phase 1 samples one pixel further right and down.
struct THalfSizer {
  TSysBitmap* Source;
  TSysBitmap* Dest;
  int32_t W, H, P;

  // A position outside the source adds no weight either, so tiny bitmaps need no case of their
  // own: at W = 1 a corner's neighbour in column 1 simply drops out.
  void Add(TSum& S, int32_t X, int32_t Y, int32_t Weight) const {
    if (X >= 0 && X < W && Y >= 0 && Y < H) S.Add(Source->ScanLines32(Y)[X], Weight);
  }
  // The test is needed for small sources: at W = 1, hw is 0 and the right column would be -1.
  void Put(int32_t X, int32_t Y, const TSum& S) const {
    if (X >= 0 && X < Dest->Width() && Y >= 0 && Y < Dest->Height()) Dest->ScanLines32(Y)[X] = S.Result();
  }

  void Run() const {
    const int32_t hw = W / 2, hh = H / 2;
    for (int32_t y = 1; y <= hh - 2; ++y) {
      for (int32_t x = 1; x <= hw - 2; ++x) {
        TSum s;
        for (int32_t dy = -1; dy <= 1; ++dy)
          for (int32_t dx = -1; dx <= 1; ++dx)
            Add(s, 2 * x + P + dx, 2 * y + P + dy, dx == 0 && dy == 0 ? 2 : 1);
        Put(x, y, s);
      }
      // The outer columns average along the source's first or last column alone, with weights 1,
      // 2, 1, so the picture's edge is not mixed with its interior. The phase moves them only
      // vertically.
      for (int32_t side = 0; side < 2; ++side) {
        TSum s;
        const int32_t sx = side ? W - 1 : 0;
        for (int32_t dy = -1; dy <= 1; ++dy) Add(s, sx, 2 * y + P + dy, dy == 0 ? 2 : 1);
        Put(side ? hw - 1 : 0, y, s);
      }
    }
    for (int32_t x = 1; x <= hw - 2; ++x)
      for (int32_t side = 0; side < 2; ++side) {
        TSum s;
        const int32_t sy = side ? H - 1 : 0;
        for (int32_t dx = -1; dx <= 1; ++dx) Add(s, 2 * x + P + dx, sy, dx == 0 ? 2 : 1);
        Put(x, side ? hh - 1 : 0, s);
      }
    // A corner averages the 2 x 2 block in the source's corner with equal weights, ix and iy
    // pointing inwards. The phase plays no part here.
    for (int32_t corner = 0; corner < 4; ++corner) {
      const bool right = corner & 1, bottom = corner & 2;
      const int32_t sx = right ? W - 1 : 0, sy = bottom ? H - 1 : 0, ix = right ? -1 : 1,
                    iy = bottom ? -1 : 1;
      TSum s;
      Add(s, sx, sy, 1);
      Add(s, sx + ix, sy, 1);
      Add(s, sx, sy + iy, 1);
      Add(s, sx + ix, sy + iy, 1);
      Put(right ? hw - 1 : 0, bottom ? hh - 1 : 0, s);
    }
    // Odd sides: the last column or row repeats the one before it.
    if (W % 2 == 1 && hw >= 1 && Dest->Width() > 1)
      for (int32_t y = 0; y < Dest->Height(); ++y) Dest->ScanLines32(y)[hw] = Dest->ScanLines32(y)[hw - 1];
    // A source 9 high has hh = 4 and a copy 5 high. Row 4 repeats row 3, so the lookup y >> 1 for
    // source row 8 finds a filled row.
    if (H % 2 == 1 && hh >= 1 && Dest->Height() > 1)
      std::copy_n(Dest->ScanLines32(hh - 1), Dest->Width(), Dest->ScanLines32(hh));
  }
};

}  // namespace

// For [0, 100) with margins 10 and 20 the middle is 45 and the inner edges are 10 and 80. For [0,
// 20) the middle is 5 and both inner edges become 5: the centre vanishes, the first cell gets 5
// and the last 15.
int32_t CellEdge(int32_t Lo, int32_t Hi, int32_t M1, int32_t M2, int32_t Index) {
  if (Index <= 0) return Lo;
  if (Index >= 3) return Hi;
  // std::clamp needs its lower bound not above its upper one, which a reversed range with Hi < Lo
  // would break.
  const int32_t hi = std::max(Lo, Hi);
  const int32_t mid = int32_t(std::clamp<int64_t>((int64_t(Lo) + Hi + M1 - M2) / 2, Lo, hi));
  // Negative margins (from skin files) would put an edge outside [Lo, Hi]:
  // the edges are kept inside, which changes nothing for margins >= 0.
  const int64_t edge =
      Index == 1 ? std::min<int64_t>(int64_t(Lo) + M1, mid) : std::max<int64_t>(int64_t(Hi) - M2, mid);
  return int32_t(std::clamp<int64_t>(edge, Lo, hi));
}

// Each cell's far edge is computed by the same call as the next cell's near edge, so cells meet
// without gap or overlap.
core::TRect NinePatchCell(const core::TRect& R, const T9PatchMargins& M, int32_t Column, int32_t Row) {
  return {CellEdge(R.Left, R.Right, M.Left, M.Right, Column), CellEdge(R.Top, R.Bottom, M.Top, M.Bottom, Row),
          CellEdge(R.Left, R.Right, M.Left, M.Right, Column + 1),
          CellEdge(R.Top, R.Bottom, M.Top, M.Bottom, Row + 1)};
}

bool Init9Patch(T9Patch& P, TBitmap* Bitmap, int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  const core::TRect whole = Bitmap ? core::TRect{0, 0, Bitmap->Width(), Bitmap->Height()} : core::TRect{};
  return Init9PatchRect(P, Bitmap, whole, Left, Top, Right, Bottom);
}

// The resets come first, so an early exit leaves an empty patch and nothing of the former one.
// False is not a failure in itself: a patch whose centre is empty or has several colours also
// answers false and still draws. P.Bitmap tells the cases apart.
bool Init9PatchRect(T9Patch& P, TBitmap* Source, const core::TRect& SourceRect, int32_t Left, int32_t Top,
                    int32_t Right, int32_t Bottom) {
  P.Bitmap.Reset();
  P.Flags = 0;
  P.Bounds = {};
  P.Margins = {};
  if (!Source || Empty(SourceRect)) return false;
  const int32_t w = SourceRect.Right - SourceRect.Left, h = SourceRect.Bottom - SourceRect.Top;
  P.Bitmap = TDirectBitmap::TryCreate(w, h, pfA8R8G8B8);
  if (!P.Bitmap) return false;
  P.Bitmap->CopyRect({0, 0, w, h}, Source, {SourceRect.Left, SourceRect.Top});
  P.Bounds = {0, 0, w, h};
  P.Margins = {Left, Top, Right, Bottom};
  const core::TRect centre = NinePatchCell(P.Bounds, P.Margins, 1, 1);
  if (Empty(centre)) return false;
  // All 32 bits are compared, so pixels that differ only in alpha count as different colours.
  const uint32_t first = P.Bitmap->Lines32(centre.Top)[centre.Left];
  for (int32_t y = centre.Top; y < centre.Bottom; ++y) {
    const uint32_t* row = P.Bitmap->Lines32(y);
    for (int32_t x = centre.Left; x < centre.Right; ++x)
      if (row[x] != first) return false;
  }
  // The flag belongs to the present pixels and Margins. Changing either without a new init would
  // let Draw9Patch paint the whole centre in the colour of one pixel.
  P.Flags |= k9PatchSingleColourCentre;
  return true;
}

// With no bitmap the init stops right after its resets.
void Clear9Patch(T9Patch& P) { Init9Patch(P, nullptr, 0, 0, 0, 0); }

// Each cell takes one of three ways: a one-colour centre is filled or blended, a cell of unchanged
// size is blended pixel by pixel, and the others go through DrawStretched.
void Draw9Patch(TDirectBitmap* Dest, const core::TRect& DestRect, const T9Patch& P) {
  XYL_ASSERT(Dest && IsA8R8G8B8(Dest), "");
  if (!P.Bitmap) return;
  XYL_ASSERT(IsA8R8G8B8(P.Bitmap.Get()), "");
  const core::TRect clip{0, 0, Dest->Width(), Dest->Height()};
  if (Empty(Intersect(DestRect, clip))) return;
  TDirectBitmap* source = P.Bitmap.Get();
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 3; ++c) {
      const core::TRect d = NinePatchCell(DestRect, P.Margins, c, r),
                        s = NinePatchCell(P.Bounds, P.Margins, c, r);
      // A cell missing on either side is left out: with a left margin of 0 the patch has no left
      // column to draw.
      if (Empty(d) || Empty(s)) continue;
      const core::TRect visible = Intersect(d, clip);
      if (r == 1 && c == 1 && (P.Flags & k9PatchSingleColourCentre)) {
        const TColor32 colour = source->Lines32(s.Top)[s.Left];
        if (Empty(visible) || colour >> 24 == 0) continue;
        // An opaque colour hides whatever is beneath, so filling gives the blended result without
        // reading Dest.
        if (colour >> 24 == 255) {
          FillBitmapRect(Dest, visible, colour);
          continue;
        }
        for (int32_t y = visible.Top; y < visible.Bottom; ++y)
          for (int32_t x = visible.Left; x < visible.Right; ++x) BlendColorOver(Dest->Lines32(y)[x], colour);
        continue;
      }
      // Both axes must match, as for corners whose margins fit; one differing axis already needs
      // interpolation.
      if (Span(d.Left, d.Right) == Span(s.Left, s.Right) && Span(d.Top, d.Bottom) == Span(s.Top, s.Bottom)) {
        int32_t dx = d.Left, dy = d.Top, w = d.Right - d.Left, h = d.Bottom - d.Top, sx = s.Left, sy = s.Top;
        if (!ClipBlitRect(dx, dy, w, h, sx, sy, Dest->Size(), source->Size())) continue;
        for (int32_t k = 0; k < h; ++k) {
          uint32_t* out = Dest->Lines32(dy + k) + dx;
          const uint32_t* in = source->Lines32(sy + k) + sx;
          for (int32_t i = 0; i < w; ++i) BlendColorOver(out[i], in[i]);
        }
        continue;
      }
      if (!Empty(visible)) DrawStretched(Dest, d, visible, source, s);
    }
}

// High is the last index, so -1 means no patches. An N above the number of patches is cut to it,
// and a negative N draws none.
core::TRef<TImage> Render9PatchArray(int32_t Width, int32_t Height, const T9Patch* Patches, int32_t High,
                                     int32_t N, const core::UString& Name) {
  if (Width < 1 || Height < 1) return {};
  core::TRef<TDirectBitmap> bitmap = TDirectBitmap::TryCreate(Width, Height, pfA8R8G8B8);
  if (!bitmap) return {};
  // A flat copy, so that drawing never sees the caller's array change.
  const std::vector<T9Patch> patches(Patches, Patches + std::max(High + 1, 0));
  const int32_t count = N == 0 ? int32_t(patches.size()) : std::min(N, int32_t(patches.size()));
  for (int32_t i = 0; i < count; ++i) Draw9Patch(bitmap.Get(), {0, 0, Width, Height}, patches[size_t(i)]);
  // Detach gives up this function's reference, so bitmap must not be used after this call.
  return CreateImageFromBitmap(bitmap.Detach(), true, Name);
}

core::TRef<TImage> Render9PatchList(int32_t Width, int32_t Height, const T9PatchList& List) {
  return Render9PatchArray(Width, Height, List.Items.data(), int32_t(List.Items.size()) - 1, List.Count);
}

// Growing may move the entries, so pointers and references into Items do not survive this call,
// while indices do. With 4 entries in use out of 4, Items grows to 8 and the answer is 4.
int32_t Add9PatchEntry(T9PatchList& List) {
  if (List.Count >= int32_t(List.Items.size()))
    List.Items.resize(List.Items.empty() ? 4 : List.Items.size() * 2);
  const int32_t index = List.Count++;
  XYL_ASSERT(index < int32_t(List.Items.size()), "");
  return index;
}

// The counter wraps at 2^32, an even number, so the phases keep alternating across the wrap.
int32_t NextHalfSizePhase() { return int32_t(HalfSizePhase.fetch_add(1, std::memory_order_relaxed) & 1); }

core::TRef<TSysBitmap> HalfSizeAlphaAware(TSysBitmap* Bitmap) {
  return HalfSizeAlphaAware(Bitmap, 0);
}

// Only the lowest bit of Phase counts.
core::TRef<TSysBitmap> HalfSizeAlphaAware(TSysBitmap* Bitmap, int32_t Phase) {
  XYL_ASSERT(Bitmap && IsA8R8G8B8(Bitmap), "");
  const int32_t w = Bitmap->Width(), h = Bitmap->Height();
  core::TRef<TSysDirectWrapper> out =
      CreateWrappedBitmap(std::max((w + 1) / 2, 4), std::max((h + 1) / 2, 4), pfA8R8G8B8);
  if (!out) return {};
  THalfSizer{Bitmap, out.Get(), w, h, Phase & 1}.Run();
  return out;
}

// The finest copy is tried first, so the nearest colours win. A pixel with nothing visible even in
// the eighth-size copy stays as it was.
void AlphaBleed(TSysBitmap* Bitmap) {
  XYL_ASSERT(Bitmap && IsA8R8G8B8(Bitmap), "");
  if (Bitmap->Width() < 2 || Bitmap->Height() < 2) return;
  core::TRef<TSysBitmap> copies[3];
  // Each copy is made on first need, at most once per call. The copies take
  // the phases 0, 1, 0 of their own rather than the process-wide counter, so
  // the same picture always bleeds the same way (a file written from it
  // comes out byte for byte the same, on any thread).
  auto level = [&](int32_t K) -> TSysBitmap* {
    for (int32_t k = 0; k <= K; ++k)
      if (!copies[k]) {
        TSysBitmap* from = k == 0 ? Bitmap : copies[k - 1].Get();
        if (!from) return nullptr;
        // A copy made midway equals one made at the start: pixels already bled still have alpha 0,
        // and TSum skips those. Giving them any alpha would break this.
        copies[k] = HalfSizeAlphaAware(from, k & 1);
      }
    return copies[K].Get();
  };
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    uint32_t* row = Bitmap->ScanLines32(y);
    for (int32_t x = 0; x < Bitmap->Width(); ++x) {
      if (row[x] >> 24) continue;
      for (int32_t k = 0; k < 3; ++k) {
        TSysBitmap* copy = level(k);
        if (!copy) break;
        // Each level halves the position: pixel (13, 6) looks at (6, 3), then (3, 1), then (1, 0).
        const uint32_t found = copy->ScanLines32(y >> (k + 1))[x >> (k + 1)];
        if (found >> 24) {
          row[x] = found & 0x00FFFFFFu;
          break;
        }
      }
    }
  }
}

// The format check is left to AlphaBleed, which makes it on the view.
void AlphaBleedDirect(TDirectBitmap* Bitmap) {
  XYL_ASSERT(Bitmap, "");
  core::TRef<TSysDirectWrapper> view = core::New<TSysDirectWrapper>(Bitmap, false);
  AlphaBleed(view.Get());
}

}  // namespace raster
