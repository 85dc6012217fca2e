/*
 * Checks the bitmap classes against values worked out by hand or by a slow per-pixel model. The
 * broad test pairs four kinds of bitmap through a table of makers, fills both sides with seeded
 * random bytes, copies a random rectangle and compares the result with a clipped copy made one
 * pixel at a time. The other tests pin single rules on small bitmaps: assertion messages,
 * clipping, byte counts, premultiplication, progress calls, factory choice and smoothing. Several
 * of them expect zeros where nothing was written, so a new bitmap has to start out cleared.
 */
#include "graphics/raster/sys_bitmap.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "core/exceptions.h"
#include "ffmpeg_reference.h"
#include "raster_test_support.h"

namespace raster {
namespace {

using testing::AssertionText;

// Keeps raw row memory alive for a TSysBitmap over it.
class TRowMemory : public core::TRefObject {
 public:
  // Inside the initialiser Bytes means the parameter, which hides the member, so the vector gets
  // that many zero bytes. The parentheses matter: braces would mean a list of one element, not a
  // size.
  explicit TRowMemory(size_t Bytes) : Bytes(Bytes) {}
  std::vector<uint8_t> Bytes;
};

// Cuts one packed run of random bytes into rows and copies each through its own row pointer,
// because some kinds pad their rows or store them upwards. What is not a TDirectBitmap is cast
// unchecked to TSysBitmap, so a new kind must descend from one of the two.
void FillRandom(TBitmap* B, uint32_t Seed) {
  const int32_t d = B->PixelFormat()->BytesPerPixel();
  const std::vector<uint8_t> bytes = testing::RandomBytes(size_t(B->Width() * B->Height() * d), Seed);
  for (int32_t y = 0; y < B->Height(); ++y) {
    if (auto* direct = dynamic_cast<TDirectBitmap*>(B))
      std::memcpy(direct->Lines8(y), &bytes[size_t(y * B->Width() * d)], size_t(B->Width() * d));
    else
      std::memcpy(static_cast<TSysBitmap*>(B)->ScanLines8(y), &bytes[size_t(y * B->Width() * d)],
                  size_t(B->Width() * d));
  }
}

// Reads through the base class, so one helper serves the different kinds and formats. X and Y must
// lie inside the bitmap: outside it GetPixels copies nothing and the zeros of the new vector would
// come back.
std::vector<uint8_t> PixelAt(TBitmap* B, int32_t X, int32_t Y) {
  std::vector<uint8_t> p(size_t(B->PixelFormat()->BytesPerPixel()));
  B->GetPixels(p, 0, X, Y, 1);
  return p;
}

// Every class of bitmap, made W x H in Format.
using TMaker = std::function<core::TRef<TBitmap>(int32_t W, int32_t H, TPixelFormat* Format)>;
struct TBitmapKind {
  const char* Name;
  TMaker Make;
};
const std::vector<TBitmapKind>& BitmapKinds() {
  static const std::vector<TBitmapKind> kinds = {
      {"TDirectBitmap",
       [](int32_t W, int32_t H, TPixelFormat* F) {
         return core::TRef<TBitmap>(core::New<TDirectBitmap>(W, H, F));
       }},
      {"TSysDirectWrapper",
       [](int32_t W, int32_t H, TPixelFormat* F) {
         return core::TRef<TBitmap>(CreateWrappedBitmap(W, H, F));
       }},
      {"TRefBitmap bottom-up",
       [](int32_t W, int32_t H, TPixelFormat* F) {
         // The 3 extra bytes pad the rows and move row starts off 4-byte boundaries: 2 pixels of 4
         // bytes give a stride of 11.
         const int32_t stride = W * F->BytesPerPixel() + 3;
         auto* memory = core::Create<TRowMemory>(size_t(stride * H));
         TScanLines rows(static_cast<size_t>(H));
         // Row 0 is the last one in memory. With H = 3 the rows start at 2 * stride, stride and 0,
         // which is why the bitmap is given a negative stride.
         for (int32_t y = 0; y < H; ++y) rows[size_t(y)] = memory->Bytes.data() + (H - 1 - y) * stride;
         return core::TRef<TBitmap>(core::New<TRefBitmap>(TSize{W, H}, F, rows, -stride, memory, true));
       }},
      {"TCropBitmap",
       [](int32_t W, int32_t H, TPixelFormat* F) {
         // The crop starts at (3, 2) and leaves 2 columns to its right and 2 rows below, so its
         // rows begin inside the larger bitmap's rows and its stride is wider than its own pixels.
         core::TRef<TSysDirectWrapper> big = CreateWrappedBitmap(W + 5, H + 4, F);
         // Detach gives up the local reference, and the flag true goes with it; tests that keep
         // their own reference pass Get() and false.
         return core::TRef<TBitmap>(
             core::New<TCropBitmap>(core::TRect{3, 2, 3 + W, 2 + H}, big.Detach(), true));
       }},
  };
  return kinds;
}

// The system bitmaps take a premultiply mode as a fourth argument. Passing 0 leaves colours
// unmultiplied, so both branches ask for the same plain copy.
void CopyWith(TBitmap* Dest, const core::TRect& R, TBitmap* Source, core::TPoint P) {
  if (auto* sys = dynamic_cast<TSysBitmap*>(Dest))
    sys->CopyRect(R, Source, P, 0);
  else
    static_cast<TDirectBitmap*>(Dest)->CopyRect(R, Source, P);
}

// The fixed seed repeats the same sizes and rectangles on each run. Four kinds on either side, 5
// format pairs and 6 rounds make 480 copies.
TEST(SysBitmap, RandomCopyRectsEqualANaiveClippedCopy) {
  std::mt19937 random(7);
  auto pick = [&random](int32_t Low, int32_t High) {
    return std::uniform_int_distribution<int32_t>(Low, High)(random);
  };
  const std::pair<TPixelFormat*, TPixelFormat*> formats[] = {{pfA8R8G8B8, pfA8R8G8B8},
                                                             {pfR8G8B8, pfA8R8G8B8},
                                                             {pfA8B8G8R8, pfR8G8B8},
                                                             {pfY8, pfY8},
                                                             {pfR5G6B5, pfR5G6B5}};
  for (const TBitmapKind& destKind : BitmapKinds()) {
    for (const TBitmapKind& sourceKind : BitmapKinds()) {
      for (const auto& [destFormat, sourceFormat] : formats) {
        SCOPED_TRACE(std::string(destKind.Name) + " <- " + sourceKind.Name + " " +
                     std::string(destFormat->Name().View()) + " <- " +
                     std::string(sourceFormat->Name().View()));
        // The expected pixels are made by this converter one at a time, so the test pins clipping
        // and placement and takes the converted values as given.
        TPixelConverter* converter = GetPixelConverter(destFormat, sourceFormat);
        for (int round = 0; round < 6; ++round) {
          const int32_t dw = pick(1, 19), dh = pick(1, 9), sw = pick(1, 19), sh = pick(1, 9);
          core::TRef<TBitmap> dest = destKind.Make(dw, dh, destFormat);
          core::TRef<TBitmap> source = sourceKind.Make(sw, sh, sourceFormat);
          FillRandom(dest.Get(), uint32_t(round * 2 + 1));
          FillRandom(source.Get(), uint32_t(round * 2 + 2));
          // Recorded before the copy, since a pixel that the copy does not reach must keep these
          // bytes.
          std::vector<std::vector<uint8_t>> before;
          for (int32_t y = 0; y < dh; ++y)
            for (int32_t x = 0; x < dw; ++x) before.push_back(PixelAt(dest.Get(), x, y));
          // Only the corner of r is used; it is drawn first because the right and bottom edges are
          // offsets from it. Corners range from outside the top left to past the far edges, and
          // extents down to -2 give empty and inverted rectangles, which must change nothing.
          const core::TRect r{pick(-8, 20), pick(-5, 10), 0, 0};
          const core::TRect rect{r.Left, r.Top, r.Left + pick(-2, 25), r.Top + pick(-2, 12)};
          const core::TPoint at{pick(-8, 20), pick(-5, 10)};
          CopyWith(dest.Get(), rect, source.Get(), at);
          for (int32_t y = 0; y < dh; ++y) {
            for (int32_t x = 0; x < dw; ++x) {
              // The source point stays tied to the unclipped corner. With rect.Left = -3 and at.X
              // = 2, destination column 0 reads source column 2 + 0 + 3 = 5.
              const int32_t sx = at.X + x - rect.Left, sy = at.Y + y - rect.Top;
              const bool copied = x >= rect.Left && x < rect.Right && y >= rect.Top && y < rect.Bottom &&
                                  sx >= 0 && sx < sw && sy >= 0 && sy < sh;
              std::vector<uint8_t> expected = before[size_t(y * dw + x)];
              if (copied) {
                const std::vector<uint8_t> s = PixelAt(source.Get(), sx, sy);
                converter->ConvertBytes(expected.data(), s.data(), 0, 0, 1);
              }
              ASSERT_EQ(PixelAt(dest.Get(), x, y), expected) << x << "," << y << " round " << round;
            }
          }
        }
      }
    }
  }
}

TEST(SysBitmap, CreateChecks) {
  // The size asks for two rows, but only one row pointer is given.
  EXPECT_THROW(core::New<TSysBitmap>(TSize{2, 2}, pfR8G8B8, TScanLines(1), 0), core::EAssertionFailed);
  EXPECT_EQ(AssertionText([] { core::New<TSysDirectWrapper>(nullptr, false); }),
            "TSysDirectWrapper.Create - Bitmap not Assigned");
  core::TRef<TSysDirectWrapper> source = CreateWrappedBitmap(4, 4, pfA8R8G8B8);
  // The corner (5, 5) lies beyond the 4 x 4 source, so clipping leaves nothing to crop.
  EXPECT_EQ(AssertionText([&] {
              core::New<TCropBitmap>(core::TRect{5, 5, 9, 9}, source.Get(), false);
            }),
            "TCropBitmap.Create - Bitmap is Empty");
  // Clipped to the source the rectangle becomes (2, 0) - (4, 3), hence 2 x 3 pixels. Its rows
  // start 2 pixels, or 8 bytes, into the source rows.
  auto crop = core::New<TCropBitmap>(core::TRect{2, -1, 9, 3}, source.Get(), false);
  EXPECT_EQ(crop->Size(), (TSize{2, 3}));
  EXPECT_EQ(crop->ScanLines8(1), source->ScanLines8(1) + 8);
  crop->ScanLines32(0)[1] = 0x12345678;
  EXPECT_EQ(source->ScanLines32(0)[3], 0x12345678u);  // the crop shares the pixels
}

// After the buffer come a byte offset into it, the column, the row and the number of pixels. The
// answer is in bytes and counts whole pixels only.
TEST(SysBitmap, GetPixelsCopiesWhatFitsAndNothingOutside) {
  core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(4, 2, pfR8G8B8);
  std::vector<uint8_t> buffer(7);
  EXPECT_EQ(b->GetPixels(buffer, 0, 0, 0, 4), 6);  // the buffer holds 2 pixels
  // From column 3 of 4 just one pixel of 3 bytes is left in the row, though 4 were asked for.
  EXPECT_EQ(b->GetPixels(buffer, 2, 3, 1, 4), 3);
  // Row 2, column -1 and buffer offset 8 each lie outside; the answer is 0, not an exception.
  EXPECT_EQ(b->GetPixels(buffer, 0, 0, 2, 1), 0);
  EXPECT_EQ(b->GetPixels(buffer, 0, -1, 0, 1), 0);
  EXPECT_EQ(b->GetPixels(buffer, 8, 0, 0, 1), 0);
  std::vector<uint32_t> quads(4);
  EXPECT_THROW(b->GetPixels32(quads, 0, 0, 0, 1), core::EAssertionFailed);
}

TEST(SysBitmap, PremultiplyModes) {
  core::TRef<TSysDirectWrapper> source = CreateWrappedBitmap(2, 1, pfA8R8G8B8);
  source->ScanLines32(0)[0] = 0x80326496;  // (B, G, R, A) = (150, 100, 50, 128)
  source->ScanLines32(0)[1] = 0xFF326496;
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(2, 1, pfA8R8G8B8);
  EXPECT_EQ(AssertionText([&] {
              dest->CopyRect({0, 0, 2, 1}, source.Get(), {0, 0}, 128);
            }),
            "Invalid APremultiply parameter Value");
  // The mode is refused before the first pixel is written.
  EXPECT_EQ(dest->ScanLines32(0)[0], 0u);
  dest->CopyRect({0, 0, 2, 1}, source.Get(), {0, 0}, 255);
  EXPECT_EQ(dest->ScanLines32(0)[0], 0x8019324Bu);  // c * 128 div 255: 150 -> 75, 100 -> 50, 50 -> 25
  EXPECT_EQ(dest->ScanLines32(0)[1], 0xFF326496u);
  dest->CopyRect({0, 0, 2, 1}, source.Get(), {0, 0}, 256);
  EXPECT_EQ(dest->ScanLines32(0)[0], 0x8019324Bu);  // (c * 128) shr 8 gives the same here
  core::TRef<TSysDirectWrapper> rgb = CreateWrappedBitmap(2, 1, pfR8G8B8);
  rgb->CopyRect({0, 0, 2, 1}, source.Get(), {0, 0}, 255);  // no alpha: not premultiplied
  EXPECT_EQ(rgb->ScanLines24(0)[0].R, 50);

  // The row functions work in place on bytes with alpha last. 200 * 128 div 255 and (200 * 128)
  // shr 8 both give 100, so the two forms agree on this pixel.
  uint8_t pixel[4] = {200, 100, 50, 128};
  PremultiplyRowExact(pixel, 1);
  EXPECT_EQ(std::vector<uint8_t>(pixel, pixel + 4), (std::vector<uint8_t>{100, 50, 25, 128}));
  uint8_t fast[4] = {200, 100, 50, 128};
  PremultiplyRowFast(fast, 1);
  EXPECT_EQ(std::vector<uint8_t>(fast, fast + 4), (std::vector<uint8_t>{100, 50, 25, 128}));
  uint8_t clear[4] = {200, 100, 50, 0};
  PremultiplyRowExact(clear, 1);
  EXPECT_EQ(std::vector<uint8_t>(clear, clear + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST(SysBitmap, ProgressStopsTheCopy) {
  core::TRef<TSysDirectWrapper> source = CreateWrappedBitmap(3, 3, pfA8R8G8B8);
  FillRandom(source.Get(), 4);
  core::TRef<TSysDirectWrapper> dest = CreateWrappedBitmap(3, 3, pfA8R8G8B8);
  std::vector<float> fractions;
  // The first call comes before a row is copied. Answering false there leaves the destination as
  // it was and makes CopyFrom return false.
  dest->OnProgress = [&fractions](float F) {
    fractions.push_back(F);
    return false;
  };
  EXPECT_FALSE(dest->CopyFrom(source.Get()));
  EXPECT_EQ(fractions, std::vector<float>{0.0f});
  EXPECT_EQ(dest->ScanLines32(0)[0], 0u);
  fractions.clear();
  dest->OnProgress = [&fractions](float F) {
    fractions.push_back(F);
    return true;
  };
  EXPECT_TRUE(dest->CopyFrom(source.Get()));
  // Three rows give one call at the start and one after each row: 0, 1/3, 2/3 and 1.
  ASSERT_EQ(fractions.size(), 4u);
  EXPECT_FLOAT_EQ(fractions[1], 1.0f / 3);
  EXPECT_EQ(fractions[3], 1.0f);
}

TEST(SysBitmap, FillRectConvertsTheColour) {
  core::TRef<TSysDirectWrapper> wide = CreateWrappedBitmap(2000, 2, pfA8R8G8B8);
  // Clipped to the bitmap this is the whole of row 1, and row 0 must stay zero.
  EXPECT_TRUE(wide->FillRect({-5, 1, 3000, 7}, 0x80FF8040));
  for (int32_t x = 0; x < 2000; ++x) ASSERT_EQ(wide->ScanLines32(1)[x], 0x80FF8040u) << x;
  EXPECT_EQ(wide->ScanLines32(0)[5], 0u);
  EXPECT_FALSE(wide->FillRect({5, 5, 5, 9}, 1));
  core::TRef<TSysDirectWrapper> rgb = CreateWrappedBitmap(5, 1, pfR8G8B8);
  // The right edge is exclusive: columns 1 and 2 are filled and column 3 keeps its 0.
  EXPECT_TRUE(rgb->FillRect({1, 0, 3, 1}, 0xFF102030));
  EXPECT_EQ(rgb->ScanLines24(0)[2].R, 0x10);
  EXPECT_EQ(rgb->ScanLines24(0)[3].R, 0);
  // Into premultiplied formats the straight colour is premultiplied, in each
  // format's own channel order.
  for (auto [format, expected] :
       {std::pair{pfA8r8g8b8.Get(), 0x807F4020u}, {pfA8b8g8r8.Get(), 0x8020407Fu}}) {
    core::TRef<TSysDirectWrapper> b = CreateWrappedBitmap(3, 1, format);
    EXPECT_TRUE(b->FillRect({0, 0, 3, 1}, 0x80FF8040));
    // The 7F is (255 * 128) shr 8 = 127, where dividing by 255 would give 128. The other two are
    // 128 * 128 shr 8 = 0x40 and 64 * 128 shr 8 = 0x20.
    EXPECT_EQ(b->ScanLines32(0)[2], expected);
  }
}

TEST(SysBitmap, FactoryChain) {
  // With no class asked for, the chain answers a TSysDirectWrapper, as it does for the base class
  // TSysBitmap. A crop cannot be had from a size and format alone, so that request gets an empty
  // reference.
  core::TRef<TBitmap> any = CreateBitmapVia(3, 2, pfA8R8G8B8, nullptr, nullptr, {});
  ASSERT_TRUE(any);
  EXPECT_EQ(any->ClassType(), TSysDirectWrapper::StaticClass());
  core::TRef<TBitmap> sys = CreateBitmapVia(3, 2, pfA8R8G8B8, TSysBitmap::StaticClass(), nullptr, {});
  EXPECT_EQ(sys->ClassType(), TSysDirectWrapper::StaticClass());
  core::TRef<TBitmap> direct = CreateBitmapVia(3, 2, pfA8R8G8B8, TDirectBitmap::StaticClass(), nullptr, {});
  EXPECT_EQ(direct->ClassType(), TDirectBitmap::StaticClass());
  EXPECT_FALSE(CreateBitmapVia(3, 2, pfA8R8G8B8, TCropBitmap::StaticClass(), nullptr, {}));
  // Converting asks the chain; the wrapper's template copy converts.
  auto source = core::New<TDirectBitmap>(2, 1, pfA8R8G8B8);
  source->Lines32(0)[1] = 0xFF010203;
  core::TRef<TBitmap> converted = source->CreateConverted(pfR8G8B8, TSysBitmap::StaticClass());
  EXPECT_EQ(static_cast<TSysBitmap*>(converted.Get())->ScanLines24(0)[1].B, 3);
}

TEST(SysBitmap, SmoothBitmap) {
  auto one = core::New<TDirectBitmap>(1, 1, pfA8R8G8B8);
  one->Lines32(0)[0] = 0x11223344;
  SmoothBitmap32(one.Get());
  EXPECT_EQ(one->Lines32(0)[0], 0x11223344u);
  auto b = core::New<TDirectBitmap>(2, 2, pfA8R8G8B8);
  b->Lines32(0)[0] = 0x00000000;
  b->Lines32(0)[1] = 0x04040404;
  b->Lines32(1)[0] = 0x08080808;
  b->Lines32(1)[1] = 0x10101010;
  SmoothBitmap32(b.Get());
  // Row 0 averages each pixel with its right neighbour, (0 + 4) / 2 = 2, and the last column keeps
  // its 4. Row 1 is then averaged with the finished row above, so its last pixel is (16 + 4) / 2 =
  // 10.
  EXPECT_EQ(b->Lines32(0)[0], 0x02020202u);
  EXPECT_EQ(b->Lines32(0)[1], 0x04040404u);
  EXPECT_EQ(b->Lines32(1)[0], 0x07070707u);  // ((8 + 16) / 2 + 2) / 2
  EXPECT_EQ(b->Lines32(1)[1], 0x0A0A0A0Au);
}

}  // namespace
}  // namespace raster
