#include "graphics/raster/nine_patch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>
#include <string>
#include <array>
#include <cstdlib>
#include <thread>

#include "core/exceptions.h"

namespace raster {
namespace {

// Alpha 0 and each colour channel within 2 of Colour's.
bool BledFrom(uint32_t Pixel, uint32_t Colour) {
  if (Pixel >> 24) return false;
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int(Pixel >> shift & 0xFF) - int(Colour >> shift & 0xFF)) > 2) return false;
  return true;
}

core::TRef<TDirectBitmap> Filled(int W, int H, TColor32 Colour) {
  core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(W, H, pfA8R8G8B8.Get());
  FillBitmapRect(b.Get(), {0, 0, W, H}, Colour);
  return b;
}

TEST(NinePatchTest, CellEdgesMeetAtTheWeightedMiddle) {
  struct TCase {
    int Lo, Hi, M1, M2;
    int Edges[4];
  } cases[] = {
      {0, 60, 10, 10, {0, 10, 50, 60}},
      {0, 20, 10, 10, {0, 10, 10, 20}},  // the rows meet in the middle: the centre row is empty
      {0, 30, 40, 0, {0, 30, 30, 30}},   // Mid = 35 clamped to 30
      {0, 10, 8, 6, {0, 6, 6, 10}},      // Mid = (0 + 10 + 8 - 6) div 2 = 6
      {5, 8, 0, 9, {5, 5, 5, 8}},        // Mid = (5 + 8 - 9) div 2 = 2 clamped to 5
      {-7, 0, 1, 0, {-7, -6, 0, 0}},     // division truncating toward zero: -6 div 2 = -3
      {0, 10, -5, -5, {0, 0, 10, 10}},   // negative margins never reach outside the rectangle
      {0, 10, -20, 3, {0, 0, 7, 10}},
  };
  for (const TCase& c : cases)
    for (int i = 0; i < 4; ++i)
      EXPECT_EQ(CellEdge(c.Lo, c.Hi, c.M1, c.M2, i), c.Edges[i]) << c.Lo << ".." << c.Hi << " edge " << i;
  EXPECT_EQ(CellEdge(0, 60, 10, 10, -1), 0);
  EXPECT_EQ(CellEdge(0, 60, 10, 10, 7), 60);
}

TEST(NinePatchTest, CornersStayUnscaledAndEdgesStretch) {
  // Nine cells of distinct colours, 10 x 10 each.
  core::TRef<TDirectBitmap> source = core::New<TDirectBitmap>(30, 30, pfA8R8G8B8.Get());
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      FillBitmapRect(source.Get(), {c * 10, r * 10, c * 10 + 10, r * 10 + 10},
                     MakeFColorA(uint8_t(c * 100), uint8_t(r * 100), 7, 255));
  T9Patch p;
  EXPECT_TRUE(Init9Patch(p, source.Get(), 10, 10, 10, 10));  // the centre cell is one colour
  core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(60, 20, pfA8R8G8B8.Get());
  Draw9Patch(dest.Get(), {0, 0, 60, 20}, p);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 60; ++x) {
      const int c = x < 10 ? 0 : x < 50 ? 1 : 2, r = y < 10 ? 0 : 2;
      ASSERT_EQ(dest->Lines32(y)[x], MakeFColorA(uint8_t(c * 100), uint8_t(r * 100), 7, 255))
          << x << "," << y;
    }
  Clear9Patch(p);
  EXPECT_FALSE(p.Bitmap);
}

TEST(NinePatchTest, StretchedCellsInterpolateInSixteenDotSixteen) {
  // A 3-pixel horizontal ramp in the centre row, stretched to 5 pixels.
  core::TRef<TDirectBitmap> source = core::New<TDirectBitmap>(3, 1, pfA8R8G8B8.Get());
  source->Lines32(0)[0] = 0xFF000000;
  source->Lines32(0)[1] = 0xFF000064;
  source->Lines32(0)[2] = 0xFF0000C8;
  T9Patch p;
  Init9Patch(p, source.Get(), 0, 0, 0, 0);
  core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(5, 1, pfA8R8G8B8.Get());
  Draw9Patch(dest.Get(), {0, 0, 5, 1}, p);
  // t = u * 2 / 4: 0, 0.5, 1, 1.5, 2; weight round(0.5 * 65536 - 0.5) = 32768.
  const uint32_t expected[] = {0xFF000000, 0xFF000032, 0xFF000064, 0xFF000096, 0xFF0000C8};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(dest->Lines32(0)[x], expected[x]) << x;
}

TEST(NinePatchTest, SingleColourCentreIsFilledOrLeftAlone) {
  for (uint8_t alpha : {uint8_t(255), uint8_t(0), uint8_t(128)}) {
    core::TRef<TDirectBitmap> source = Filled(9, 9, 0xFF0000FF);
    FillBitmapRect(source.Get(), {3, 3, 6, 6}, MakeFColorA(0, 255, 0, alpha));
    T9Patch p;
    ASSERT_TRUE(Init9Patch(p, source.Get(), 3, 3, 3, 3));
    EXPECT_EQ(p.Flags & k9PatchSingleColourCentre, 1);
    core::TRef<TDirectBitmap> dest = Filled(20, 20, 0xFF808080);
    Draw9Patch(dest.Get(), {0, 0, 20, 20}, p);
    TColor32 centre = 0xFF808080;
    BlendColorOver(centre, MakeFColorA(0, 255, 0, alpha));
    for (int y = 3; y < 17; ++y)
      for (int x = 3; x < 17; ++x)
        ASSERT_EQ(dest->Lines32(y)[x], alpha == 0 ? 0xFF808080u : centre) << x << "," << y;
    EXPECT_EQ(dest->Lines32(1)[1], 0xFF0000FFu);
  }
}

TEST(NinePatchTest, DrawingIsClippedToTheDestination) {
  core::TRef<TDirectBitmap> source = Filled(12, 12, 0xFF112233);
  T9Patch p;
  Init9Patch(p, source.Get(), 4, 4, 4, 4);
  core::TRef<TDirectBitmap> dest = core::New<TDirectBitmap>(10, 10, pfA8R8G8B8.Get());
  Draw9Patch(dest.Get(), {-15, -3, 7, 30}, p);
  Draw9Patch(dest.Get(), {20, 20, 40, 40}, p);  // outside: nothing
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(dest->Lines32(y)[x], x < 7 ? 0xFF112233u : 0u) << x << "," << y;
}

TEST(NinePatchTest, NegativeMarginsStayInsideTheBitmaps) {
  // Margins come from skin files: negative ones must not read or write
  // outside the patch or the destination.
  core::TRef<TDirectBitmap> source = Filled(10, 10, 0xFF336699);
  source->Lines32(0)[0] = 0xFF000000;  // the centre (the whole bitmap) is not one colour
  T9Patch p;
  EXPECT_FALSE(Init9Patch(p, source.Get(), -5, -5, -5, -5));
  core::TRef<TDirectBitmap> dest = Filled(20, 20, 0);
  Draw9Patch(dest.Get(), {0, 0, 20, 20}, p);
  // The whole patch is the centre cell, stretched over the whole destination.
  EXPECT_EQ(dest->Lines32(0)[0], 0xFF000000u);
  EXPECT_EQ(dest->Lines32(19)[19], 0xFF336699u);
}

TEST(NinePatchTest, HugeDestinationRectanglesCostOnlyTheVisiblePart) {
  // A 16 x 16 destination with a rectangle far larger than it (even wider
  // than int32 can span) stretches only the pixels that are drawn.
  core::TRef<TDirectBitmap> source = core::New<TDirectBitmap>(3, 3, pfA8R8G8B8.Get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) source->Lines32(y)[x] = 0xFF000000u | uint32_t(x * 100 + y);
  T9Patch p;
  Init9Patch(p, source.Get(), 1, 1, 1, 1);
  core::TRef<TDirectBitmap> dest = Filled(16, 16, 0);
  Draw9Patch(dest.Get(), {-2000000000, -2000000000, 2000000000, 2000000000}, p);
  // The middle of the rectangle lies in the centre cell: the centre pixel.
  EXPECT_EQ(dest->Lines32(8)[8], 0xFF000000u | 101u);
  Draw9Patch(dest.Get(), {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, p);
  EXPECT_EQ(dest->Lines32(8)[8] >> 24, 0xFFu);
}

TEST(NinePatchTest, RenderArrayDrawsTheFirstNOrAll) {
  T9PatchList list;
  core::TRef<TDirectBitmap> red = Filled(4, 4, 0xFFFF0000);
  core::TRef<TDirectBitmap> half = Filled(4, 4, 0x800000FF);
  Init9Patch(list.Items[size_t(Add9PatchEntry(list))], red.Get(), 1, 1, 1, 1);
  Init9Patch(list.Items[size_t(Add9PatchEntry(list))], half.Get(), 1, 1, 1, 1);
  EXPECT_EQ(list.Items.size(), 4u);
  EXPECT_EQ(list.Count, 2);
  for (int i = 0; i < 3; ++i) Add9PatchEntry(list);
  EXPECT_EQ(list.Items.size(), 8u);
  list.Count = 2;
  TColor32 both = 0xFFFF0000;
  BlendColorOver(both, 0x800000FF);
  core::TRef<TImage> all = Render9PatchArray(6, 5, list.Items.data(), 1, 0);
  EXPECT_EQ(all->GetDirectBitmap()->Lines32(2)[3], both);
  core::TRef<TImage> first = Render9PatchArray(6, 5, list.Items.data(), 1, 1);
  EXPECT_EQ(first->GetDirectBitmap()->Lines32(2)[3], 0xFFFF0000u);
  EXPECT_EQ(Render9PatchList(6, 5, list)->GetDirectBitmap()->Lines32(0)[0], both);
  EXPECT_FALSE(Render9PatchArray(0, 5, list.Items.data(), 1, 0));
  EXPECT_FALSE(Render9PatchArray(5, -1, list.Items.data(), 1, 0));
}

TEST(NinePatchTest, HalfSizeSizesAndWeights) {
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(5, 3, pfA8R8G8B8);
  core::TRef<TSysBitmap> h = HalfSizeAlphaAware(b.Get());
  EXPECT_EQ(h->Width(), 4);
  EXPECT_EQ(h->Height(), 4);
  core::TRef<TSysDirectWrapper> big = CreateWrappedBitmap(21, 12, pfA8R8G8B8);
  EXPECT_EQ(HalfSizeAlphaAware(big.Get())->Width(), 11);
  EXPECT_EQ(HalfSizeAlphaAware(big.Get())->Height(), 6);

  // An interior pixel: the 3 x 3 window at (2x + p, 2y + p), centre weight 2,
  // transparent pixels left out; 10 x 10 source, destination (2, 2).
  core::TRef<TSysDirectWrapper> s = CreateWrappedBitmap(10, 10, pfA8R8G8B8);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) s->ScanLines32(y)[x] = MakeFColorA(uint8_t(x * 20), uint8_t(y * 20), 0, 255);
  s->ScanLines32(4)[5] = 0;  // left out at phase 0 (the window of (4, 4))
  core::TRef<TSysBitmap> p0 = HalfSizeAlphaAware(s.Get(), 0), p1 = HalfSizeAlphaAware(s.Get(), 1);
  for (int phase = 0; phase < 2; ++phase) {
    int red = 0, alpha = 0, w = 0;
    for (int y = 3 + phase; y <= 5 + phase; ++y)
      for (int x = 3 + phase; x <= 5 + phase; ++x) {
        if (x == 5 && y == 4) continue;
        const int k = x == 4 + phase && y == 4 + phase ? 2 : 1;
        red += x * 20 * k;
        alpha += 255 * k;
        w += k;
      }
    ASSERT_EQ(w, 9);
    const uint32_t got = (phase ? p1 : p0)->ScanLines32(2)[2];
    EXPECT_EQ(int(got >> 16 & 0xFF), int(int64_t(red) * 116508 / 1048576)) << phase;
    EXPECT_EQ(int(got >> 24), int(int64_t(alpha) * 116508 / 1048576)) << phase;
  }
  // An opaque window: weight 10.
  EXPECT_EQ(int(p1->ScanLines32(3)[3] >> 16 & 0xFF), int(int64_t(7 * 20 * 10) * 104858 / 1048576));
}

TEST(NinePatchTest, AlphaBleedColoursTransparentPixelsNearVisibleOnes) {
  core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(64, 16, pfA8R8G8B8.Get());
  FillBitmapRect(b.Get(), {0, 0, 32, 16}, 0xFF3080C0);
  FillBitmapRect(b.Get(), {32, 0, 64, 16}, 0x00010203);
  AlphaBleedDirect(b.Get());
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(b->Lines32(y)[x], 0xFF3080C0u);
    EXPECT_TRUE(BledFrom(b->Lines32(y)[32], 0x3080C0)) << y;  // the colour of the edge, alpha 0
    EXPECT_EQ(b->Lines32(y)[63], 0x00010203u) << y;           // beyond the eighth-size copy's reach
  }
  core::TRef<TDirectBitmap> clear = core::New<TDirectBitmap>(8, 8, pfA8R8G8B8.Get());
  FillBitmapRect(clear.Get(), {0, 0, 8, 8}, 0x00445566);
  AlphaBleedDirect(clear.Get());
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) ASSERT_EQ(clear->Lines32(y)[x], 0x00445566u);
}

// Bleeding is part of writing files: the same picture must bleed to the same
// pixels on every call, whatever the process-wide phase counter stands at.
TEST(NinePatchTest, AlphaBleedGivesTheSamePixelsOnEveryCall) {
  auto picture = [] {
    core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(40, 24, pfA8R8G8B8.Get());
    FillBitmapRect(b.Get(), {0, 0, 40, 24}, 0x00000000);
    FillBitmapRect(b.Get(), {3, 2, 11, 9}, 0xFF3080C0);
    FillBitmapRect(b.Get(), {20, 13, 23, 21}, 0x80C04010);
    b->Lines32(5)[31] = 0xFF20E040;
    return b;
  };
  std::vector<uint32_t> first;
  for (int call = 0; call < 4; ++call) {
    core::TRef<TDirectBitmap> b = picture();
    AlphaBleedDirect(b.Get());
    std::vector<uint32_t> pixels;
    for (int y = 0; y < 24; ++y) pixels.insert(pixels.end(), b->Lines32(y), b->Lines32(y) + 40);
    if (call == 0)
      first = pixels;
    else
      EXPECT_EQ(pixels, first) << "call " << call;
    if (call == 1) NextHalfSizePhase();  // another caller takes a step between
  }
}

// The half-size rules written out apart: windows, borders, corners, the
// divide table by weight total and the odd last column and row, for a
// picture with transparent pixels scattered so that every total occurs.
std::vector<uint32_t> HalfSizeModel(const std::vector<uint32_t>& Src, int W, int H, int P, int DW, int DH) {
  std::vector<uint32_t> out(size_t(DW * DH), 0);
  auto divide = [](int64_t S, int Total) -> uint32_t {
    static const int64_t kMul[11] = {0, 1, 1, 21845, 1, 13107, 10923, 149797, 1, 116508, 104858};
    static const int kShift[11] = {0, 0, 1, 16, 2, 16, 16, 20, 3, 20, 20};
    return uint32_t(S * kMul[Total] >> kShift[Total]);
  };
  auto window = [&](int DX, int DY, std::vector<std::array<int, 3>> Taps) {
    int64_t sum[4] = {0, 0, 0, 0};
    int total = 0;
    for (const auto& [x, y, w] : Taps) {
      if (x < 0 || x >= W || y < 0 || y >= H) continue;
      const uint32_t px = Src[size_t(y * W + x)];
      if ((px >> 24) == 0) continue;
      for (int c = 0; c < 4; ++c) sum[c] += int64_t(px >> (8 * c) & 0xFF) * w;
      total += w;
    }
    if (DX < 0 || DX >= DW || DY < 0 || DY >= DH) return;
    uint32_t v = 0;
    if (total > 0)
      for (int c = 0; c < 4; ++c) v |= divide(sum[c], total) << (8 * c);
    out[size_t(DY * DW + DX)] = v;
  };
  const int hw = W / 2, hh = H / 2;
  for (int y = 1; y <= hh - 2; ++y) {
    for (int x = 1; x <= hw - 2; ++x) {
      std::vector<std::array<int, 3>> taps;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) taps.push_back({2 * x + P + dx, 2 * y + P + dy, dx || dy ? 1 : 2});
      window(x, y, taps);
    }
    for (int side = 0; side < 2; ++side) {
      const int sx = side ? W - 1 : 0, cy = 2 * y + P;
      window(side ? hw - 1 : 0, y, {{sx, cy - 1, 1}, {sx, cy, 2}, {sx, cy + 1, 1}});
    }
  }
  for (int x = 1; x <= hw - 2; ++x)
    for (int side = 0; side < 2; ++side) {
      const int sy = side ? H - 1 : 0, cx = 2 * x + P;
      window(x, side ? hh - 1 : 0, {{cx - 1, sy, 1}, {cx, sy, 2}, {cx + 1, sy, 1}});
    }
  for (int right = 0; right < 2; ++right)
    for (int bottom = 0; bottom < 2; ++bottom) {
      const int sx = right ? W - 1 : 0, sy = bottom ? H - 1 : 0, ix = right ? -1 : 1, iy = bottom ? -1 : 1;
      window(right ? hw - 1 : 0, bottom ? hh - 1 : 0, {{sx, sy, 1}, {sx + ix, sy, 1}, {sx, sy + iy, 1}, {sx + ix, sy + iy, 1}});
    }
  if (W % 2 == 1 && hw >= 1 && DW > 1)
    for (int y = 0; y < DH; ++y) out[size_t(y * DW + hw)] = out[size_t(y * DW + hw - 1)];
  if (H % 2 == 1 && hh >= 1 && DH > 1)
    for (int x = 0; x < DW; ++x) out[size_t(hh * DW + x)] = out[size_t((hh - 1) * DW + x)];
  return out;
}

TEST(NinePatchTest, HalfSizeEqualsItsRulesExactly) {
  for (const auto& [w, h] : std::vector<std::pair<int, int>>{{12, 10}, {11, 9}, {21, 12}, {9, 13}}) {
    core::TRef<TSysDirectWrapper> s = CreateWrappedBitmap(w, h, pfA8R8G8B8);
    std::vector<uint32_t> src;
    uint32_t seed = uint32_t(w * 131 + h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        seed = seed * 1664525u + 1013904223u;
        // About one pixel in three transparent, the others of any alpha.
        const uint32_t px = (seed >> 8) % 3 == 0 ? (seed & 0x00FFFFFFu) : (seed | 0x01000000u);
        s->ScanLines32(y)[x] = px;
        src.push_back(px);
      }
    for (int phase = 0; phase < 2; ++phase) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " phase " + std::to_string(phase));
      core::TRef<TSysBitmap> half = HalfSizeAlphaAware(s.Get(), phase);
      const int dw = half->Width(), dh = half->Height();
      const std::vector<uint32_t> want = HalfSizeModel(src, w, h, phase, dw, dh);
      for (int y = 0; y < dh; ++y)
        for (int x = 0; x < dw; ++x) ASSERT_EQ(half->ScanLines32(y)[x], want[size_t(y * dw + x)]) << x << "," << y;
    }
  }
}

// One phase rule for every copy: a copy made without a phase takes phase 0,
// whatever the shared counter stands at, as the copies of bleeding do.
TEST(NinePatchTest, HalfSizeWithoutAPhaseIsAlwaysPhaseZero) {
  core::TRef<TSysDirectWrapper> s = CreateWrappedBitmap(12, 10, pfA8R8G8B8);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      s->ScanLines32(y)[x] = MakeFColorA(uint8_t(x * 21), uint8_t(y * 25), uint8_t(x * y), (x + y) % 3 ? 255 : 0);
  auto pixels = [](TSysBitmap* B) {
    std::vector<uint32_t> out;
    for (int y = 0; y < B->Height(); ++y) out.insert(out.end(), B->ScanLines32(y), B->ScanLines32(y) + B->Width());
    return out;
  };
  const std::vector<uint32_t> phase0 = pixels(HalfSizeAlphaAware(s.Get(), 0).Get());
  ASSERT_NE(phase0, pixels(HalfSizeAlphaAware(s.Get(), 1).Get()));
  for (int call = 0; call < 3; ++call) EXPECT_EQ(pixels(HalfSizeAlphaAware(s.Get()).Get()), phase0) << call;
}

// The phase counter is shared by every thread: each call takes its own step,
// so the phases handed out stay exactly balanced.
TEST(NinePatchTest, HalfSizePhaseIsSharedSafelyBetweenThreads) {
  constexpr int kThreads = 4, kCalls = 20000;
  const int start = NextHalfSizePhase();
  std::atomic<int> ones{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&] {
      int mine = 0;
      for (int i = 0; i < kCalls; ++i) mine += NextHalfSizePhase();
      ones += mine;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(ones.load(), kThreads * kCalls / 2);
  EXPECT_EQ(NextHalfSizePhase(), 1 - start);  // an even number of steps since
  // Bleeding on several threads at once.
  std::vector<std::thread> bleeders;
  std::atomic<int> wrong{0};
  for (int t = 0; t < kThreads; ++t)
    bleeders.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        core::TRef<TDirectBitmap> b = core::New<TDirectBitmap>(32, 8, pfA8R8G8B8.Get());
        FillBitmapRect(b.Get(), {0, 0, 16, 8}, 0xFF102030);
        AlphaBleedDirect(b.Get());
        // Which pixels are reached depends on the phases this thread got;
        // whatever changed took the visible colour, the rest is untouched.
        for (int y = 0; y < 8; ++y)
          for (int x = 0; x < 32; ++x) {
            const uint32_t v = b->Lines32(y)[x];
            if (x < 16 ? v != 0xFF102030u : v != 0 && !BledFrom(v, 0x102030)) ++wrong;
          }
      }
    });
  for (std::thread& t : bleeders) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace raster
