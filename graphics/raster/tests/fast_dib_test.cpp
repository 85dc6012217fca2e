/*
 * Exercises TFastDIB, an in-memory bitmap, and what is built on it: the TDibBitmap view, the
 * bitmap factory, alpha drawing, menu bitmap handles and the run-length decoders. A test normally
 * calls SetSize first, which returns null when it refuses a size, and then reads or writes pixels
 * through the Rows accessors. Those count rows in memory order, whereas the view counts from the
 * top of the picture, so its row 0 is the last memory row. The decoders are checked with streams
 * written by hand, with malformed ones, and against ffmpeg on a generated file.
 */
#include "graphics/raster/fast_dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>

#include "core/exceptions.h"
#include "core/tests/test_support.h"
#include "ffmpeg_reference.h"
#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"

namespace raster {
namespace {

// Runs EnsureRasterUnits before each test body, so a test run alone starts the same way as one in
// the full suite.
class FastDibTest : public ::testing::Test {
 protected:
  void SetUp() override { EnsureRasterUnits(); }
};

TEST_F(FastDibTest, SizeGivesStrideGapAndImageSizeAndKeepsMemory) {
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSize(10, 5, 24));
  // Ten 24-bit pixels take 30 bytes, rounded up to a multiple of 4: stride 32, gap 2, and 32 * 5 =
  // 160 bytes for the image.
  EXPECT_EQ(dib->Stride(), 32);
  EXPECT_EQ(dib->Gap(), 2);
  EXPECT_EQ(dib->Info.Header.SizeImage, 160u);
  ASSERT_NE(dib->DC(), nullptr);
  uint8_t* bits = dib->Bits();
  // Asking for the same size again must keep the buffer, so pointers taken earlier still match.
  ASSERT_TRUE(dib->SetSize(10, 5, 24));
  EXPECT_EQ(dib->Bits(), bits);
  // Each entry is bit count, width, stride. Bits are rounded up to whole bytes first, then to 4:
  // nine 4-bit pixels are 36 bits, so 5 bytes, so stride 8.
  const int32_t strides[][3] = {{1, 9, 4}, {4, 9, 8}, {8, 9, 12}, {16, 9, 20}, {24, 9, 28}, {32, 9, 36}};
  for (const auto& s : strides) {
    ASSERT_TRUE(dib->SetSize(s[1], 2, s[0]));
    EXPECT_EQ(dib->Stride(), s[2]) << s[0];
  }
}

TEST_F(FastDibTest, BitmapViewTakesTheLastMemoryRowAsRowZero) {
  // The sign of the height changes neither AbsHeight nor the view: both signs give view row 0 at
  // memory row 4.
  for (int32_t height : {5, -5}) {
    core::TRef<TFastDIB> dib = core::New<TFastDIB>();
    ASSERT_TRUE(dib->SetSize(10, height, 32));
    EXPECT_EQ(dib->AbsHeight(), 5);
    core::TRef<TDibBitmap> view = dib->CreateDibBitmap(false);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->ScanLines8(0), dib->Rows8(4));
    EXPECT_EQ(view->Height(), 5);
    EXPECT_EQ(view->PixelFormat(), pfA8R8G8B8);
  }
  core::TRef<TDibBitmap> b = CreateDibBitmap(7, 3, 24);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->ScanLines8(0), b->Dib()->Rows8(2));
  // The pitch is negative because going one row down the picture goes one stride back in memory.
  // Here 7 * 3 = 21 bytes round up to a stride of 24, so the pitch is -24.
  EXPECT_EQ(b->Pitch(), -b->Dib()->Stride());
  EXPECT_EQ(b->PixelFormat(), pfR8G8B8);
  EXPECT_EQ(CreateDibBitmap(3, 3, 16)->PixelFormat(), pfR5G6B5);
  // Palette DIBs have no view: nil, not an assertion.
  for (int32_t bits : {1, 4}) {
    core::TRef<TFastDIB> palette = core::New<TFastDIB>();
    ASSERT_TRUE(palette->SetSize(9, 4, bits));
    EXPECT_FALSE(palette->CreateDibBitmap(false)) << bits;
    EXPECT_FALSE(CreateDibBitmap(9, 4, bits)) << bits;
  }
}

TEST_F(FastDibTest, RefusedSizesAreFailureResults) {
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  // This would need 40,000,000,000 bytes. A refusal returns null and leaves the object empty, with
  // no bits, no rows and width 0, and the object can still be sized later.
  EXPECT_EQ(dib->SetSize(100000, 100000, 32), nullptr);
  EXPECT_EQ(dib->Bits(), nullptr);
  EXPECT_TRUE(dib->Rows().empty());
  EXPECT_EQ(dib->Width(), 0);
  EXPECT_FALSE(dib->CreateDibBitmap(false));
  // A negative width is refused, unlike a negative height, and so is a bit count of 7.
  EXPECT_EQ(dib->SetSize(-3, 4, 24), nullptr);
  EXPECT_EQ(dib->SetSize(3, 4, 7), nullptr);
  EXPECT_FALSE(CreateDibBitmap(100000, 100000, 32));
  // Plain memory takes the same path.
  dib->UseDIBSection = false;
  EXPECT_EQ(dib->SetSize(100000, 100000, 32), nullptr);
  ASSERT_TRUE(dib->SetSize(3, 3, 24));
  // Without a DIB section there is no device context, but the pixels are still reachable through
  // Bits.
  EXPECT_EQ(dib->DC(), nullptr);
  EXPECT_NE(dib->Bits(), nullptr);
}

TEST_F(FastDibTest, FormatsForBitCounts) {
  EXPECT_EQ(FormatForBitCount(8), pfY8);
  EXPECT_EQ(FormatForBitCount(15), pfX1R5G5B5);
  EXPECT_EQ(FormatForBitCount(16), pfR5G6B5);
  EXPECT_EQ(FormatForBitCount(24), pfR8G8B8);
  EXPECT_EQ(FormatForBitCount(32), pfA8R8G8B8);
  EXPECT_THROW(FormatForBitCount(7), core::EAssertionFailed);
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSize(2, 2, 24));
  // The view asserts that its format fits the DIB: a 32-bit format over 24-bit pixels would read
  // past each pixel.
  EXPECT_THROW(core::New<TDibBitmap>(dib.Get(), false, pfA8R8G8B8.Get()), core::EAssertionFailed);
}

TEST_F(FastDibTest, FieldMasksFollowTheWidths) {
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSizeEx(nullptr, 2, 2, 16, 5, 6, 5));
  uint32_t masks[3];
  // With bit fields the three masks sit where the palette would otherwise start, in the order red,
  // green, blue.
  std::memcpy(masks, dib->Colors(), sizeof(masks));
  EXPECT_EQ(masks[0], 0xF800u);
  EXPECT_EQ(masks[1], 0x07E0u);
  EXPECT_EQ(masks[2], 0x001Fu);
  EXPECT_EQ(dib->Info.Header.Compression, platform::kBiBitFields);
  // An 8-bit green loses 8 - 6 = 2 low bits to fit its field, and red moves up by 6 + 5 = 11 bits.
  EXPECT_EQ(dib->GShr(), 2);
  EXPECT_EQ(dib->RShl(), 11);
  ASSERT_TRUE(dib->SetSize(2, 2, 32));
  // A plain 32-bit DIB still carries its masks in the colour area, although its header says
  // kBiRgb.
  std::memcpy(masks, dib->Colors(), sizeof(masks));
  EXPECT_EQ(masks[0], 0xFF0000u);
  EXPECT_EQ(dib->Info.Header.Compression, platform::kBiRgb);
}

TEST_F(FastDibTest, DrawAlphaBlendsByStraightAlpha) {
  core::TRef<TFastDIB> back = core::New<TFastDIB>();
  ASSERT_TRUE(back->SetSize(3, 1, 24));
  for (int x = 0; x < 3; ++x) back->Rows24(0)[x] = {100, 100, 100};
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSize(3, 1, 32));
  // One pixel for each path: half transparent, fully transparent and opaque.
  const uint32_t pixels[3] = {MakeFColorA(200, 0, 0, 128), MakeFColorA(7, 8, 9, 0),
                              MakeFColorA(1, 2, 3, 255)};
  std::memcpy(dib->Rows32(0), pixels, sizeof(pixels));
  dib->DrawAlpha(back->DC(), 0, 0, 3, 1, 0, 0);
  EXPECT_EQ(back->Rows24(0)[0].R, 150);  // 100 - ((128 * -100) shr 8)
  EXPECT_EQ(back->Rows24(0)[0].G, 50);
  EXPECT_EQ(back->Rows24(0)[1].R, 100);
  // The blend formula would give 100 - ((255 * 99) shr 8) = 2 here, so a result of 1 shows that
  // opaque pixels are copied exactly.
  EXPECT_EQ(back->Rows24(0)[2].R, 1);
  EXPECT_EQ(back->Rows24(0)[2].B, 3);
  // Clipped to both bitmaps: nothing outside is touched or read.
  dib->DrawAlpha(back->DC(), 2, 0, 5, 4, 1, 0);
  // Only target column 2 lies inside, and it takes source column 1, whose alpha is 0, so the
  // earlier value stays. Source column 2 would land outside the target.
  EXPECT_EQ(back->Rows24(0)[2].R, 1);
}

TEST_F(FastDibTest, PremultiplyRowKeepsOpaqueWhite) {
  uint32_t row[3] = {0xFFFFFFFFu, MakeFColorA(200, 100, 50, 128), MakeFColorA(9, 9, 9, 0)};
  PremultiplyRowDib(row, 3);
  // A plain multiply and shift by 8 would turn 255 into 254. White has to stay 255, or opaque
  // areas would darken.
  EXPECT_EQ(row[0], 0xFFFFFFFFu);
  EXPECT_EQ(row[1], MakeFColorA(100, 50, 25, 128));
  // Alpha 0 clears the colour bytes as well, so no 9 remains.
  EXPECT_EQ(row[2], 0u);
}

TEST_F(FastDibTest, FactoryMakesDibBitmapsOnlyInTheirOwnFormats) {
  core::TRef<TBitmap> b = CreateBitmapVia(4, 3, pfR8G8B8, TDibBitmap::StaticClass(), nullptr, {});
  ASSERT_TRUE(b);
  // The exact class is asserted before the static_cast below, which does no check of its own.
  ASSERT_EQ(b->ClassType(), TDibBitmap::StaticClass());
  EXPECT_EQ(static_cast<TDibBitmap*>(b.Get())->Dib()->BitCount(), 24);
  core::TRef<TBitmap> other = CreateBitmapVia(4, 3, pfB8G8R8, TDibBitmap::StaticClass(), nullptr, {});
  // pfB8G8R8 is not the format a 24-bit DIB has, so the factory may return nothing or a bitmap of
  // another class, but not a TDibBitmap.
  EXPECT_TRUE(!other || other->ClassType() != TDibBitmap::StaticClass());
  // A template is copied in.
  core::TRef<TDirectBitmap> t = core::New<TDirectBitmap>(2, 2, pfA8R8G8B8);
  t->Lines32(1)[1] = 0x80112233;
  core::TRef<TBitmap> copy = CreateBitmapVia(2, 2, pfA8R8G8B8, TDibBitmap::StaticClass(), t.Get(), {});
  ASSERT_TRUE(copy);
  EXPECT_EQ(static_cast<TDibBitmap*>(copy.Get())->ScanLines32(1)[1], 0x80112233u);
}

TEST_F(FastDibTest, SizeFromInfoTurnsRunLengthHeadersIntoPlainOnes) {
  platform::TBitmapInfo info{};
  info.Header.Width = 5;
  info.Header.Height = 2;
  info.Header.BitCount = 8;
  info.Header.Compression = platform::kBiRle8;
  info.Colors[7] = {1, 2, 3, 0};
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSizeFromInfo(info));
  // The rows in memory are uncompressed, so keeping kBiRle8 in the header would misdescribe them.
  // The palette is still taken over: entry 7 arrives with green 2.
  EXPECT_EQ(dib->Info.Header.Compression, platform::kBiRgb);
  EXPECT_EQ(dib->Colors()[7].Green, 2);
  EXPECT_EQ(dib->Stride(), 8);
}

// Masks of 32 ones each claim 96 bits: the fields above the pixel get no
// mask instead of a shift past 64 bits (undefined; seen by the sanitizer).
TEST_F(FastDibTest, BitFieldsWiderThanThePixelAreNoFault) {
  platform::TBitmapInfo info{};
  info.Header.Width = 3;
  info.Header.Height = 1;
  info.Header.BitCount = 16;
  info.Header.Compression = platform::kBiBitFields;
  // Twelve bytes cover the three 32-bit masks at the start of the colour area.
  std::memset(info.Colors, 0xFF, 12);
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  // The result is ignored on purpose: the test is about getting through the call, whether or not
  // the size is accepted.
  dib->SetSizeFromInfo(info);
  SUCCEED();
}

TEST_F(FastDibTest, MenuBitmapsArePremultipliedBottomUpSections) {
  TMenuImageHolder holder;
  // A holder without an image gives a null handle.
  EXPECT_EQ(MenuBitmapHandle(holder), nullptr);
  core::TRef<TDirectBitmap> picture = core::New<TDirectBitmap>(2, 2, pfA8R8G8B8);
  picture->Lines32(0)[0] = 0xFFFFFFFF;
  picture->Lines32(1)[1] = MakeFColorA(200, 100, 50, 128);
  holder.Image = CreateImageFromBitmap(picture.Get(), false, u"menu");
  platform::THBitmap handle = MenuBitmapHandle(holder);
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(MenuBitmapHandle(holder), handle);  // made once
  // In Windows a bitmap can be selected into only one device context at a time, so the DIB behind
  // the handle keeps none of its own.
  EXPECT_EQ(holder.Dib->DC(), nullptr);
  EXPECT_EQ(holder.Dib->Rows32(1)[0], 0xFFFFFFFFu);  // the top row is the last in memory
  // Picture pixel (1, 1) lies in the bottom row, which is memory row 0. Its red becomes 200 * 128
  // div 255 = 100.
  EXPECT_EQ(holder.Dib->Rows32(0)[1], MakeFColorA(100, 50, 25, 128));
}

TEST_F(FastDibTest, CompositionCallsAnswerNotImplementedAndScreenGreenIsSixBits) {
  // Starts as true so that a stray write of false by the call would be noticed.
  bool enabled = true;
  EXPECT_EQ(DwmIsCompositionEnabled(&enabled), kENotImpl);
  EXPECT_TRUE(enabled);
  EXPECT_EQ(DwmSetWindowAttribute(nullptr, 2, &enabled, 1), kENotImpl);
  EXPECT_EQ(DisplayGreenBits(), 6);  // the screen is 32 bits per pixel
}

// --- run-length decoding --------------------------------------------------------

std::vector<uint8_t> Pixels8(TFastDIB* Dib) {
  // Joins the rows in memory order, taking Width bytes from each so that stride padding stays out
  // of the comparison. This fits 8-bit DIBs only, where a pixel is a byte.
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < Dib->AbsHeight(); ++y)
    out.insert(out.end(), Dib->Rows8(y), Dib->Rows8(y) + Dib->Width());
  return out;
}

TEST_F(FastDibTest, Rle8DecodesRunsLiteralsDeltasAndRowEnds) {
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSize(6, 3, 8));
  // Codes come in pairs. A non-zero first byte is a run length; after a zero, 0 ends the row, 1
  // ends the data, 2 is a move, and 3 or more is a literal padded to an even length.
  const uint8_t data[] = {3, 7, 0, 3, 1, 2, 3, 0,  // run of 3, literal of 3 (padded)
                          0, 0,                    // end of row 0
                          0, 2, 2, 1,              // delta: 2 right, 1 down
                          2, 9, 0, 1};             // run of 2, end of data
  EXPECT_TRUE(dib->LoadRle8(data));
  // The move starts at column 0 of row 1 and lands at column 2 of row 2, so the two nines go
  // there. Pixels passed over read 0.
  const std::vector<uint8_t> expected = {7, 7, 7, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 0, 0};
  EXPECT_EQ(Pixels8(dib.Get()), expected);
}

TEST_F(FastDibTest, Rle4AlternatesNibblesAndShiftsOddStarts) {
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSize(8, 1, 4));
  const uint8_t data[] = {3, 0x12, 0, 3, 0x34, 0x50, 0, 1};  // 1 2 1, then literal 3 4 5
  EXPECT_TRUE(dib->LoadRle4(data));
  // The run fills three nibbles, so the literal starts in the low half of byte 1. That byte must
  // keep its 1 and take the 3, giving 0x13, and the remaining 4 and 5 form 0x45.
  EXPECT_EQ(dib->Rows8(0)[0], 0x12);
  EXPECT_EQ(dib->Rows8(0)[1], 0x13);
  EXPECT_EQ(dib->Rows8(0)[2], 0x45);
  EXPECT_EQ(dib->Rows8(0)[3], 0x00);
}

TEST_F(FastDibTest, CraftedRunLengthDataStaysInsideTheBitmap) {
  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSize(4, 2, 8));
  const uint8_t overlong[] = {255, 1, 255, 1, 0, 1};  // runs far past the row: cut there
  // Runs that are too long are cut at the row end and still count as success, unlike the malformed
  // streams below.
  EXPECT_TRUE(dib->LoadRle8(overlong));
  EXPECT_EQ(dib->Rows8(0)[3], 1);
  EXPECT_EQ(dib->Rows8(1)[0], 0);         // runs do not wrap into the next row
  EXPECT_FALSE(dib->LoadRle4(overlong));  // not a 4-bit DIB
  core::TRef<TFastDIB> dib4 = core::New<TFastDIB>();
  ASSERT_TRUE(dib4->SetSize(3, 2, 4));
  EXPECT_FALSE(dib4->LoadRle8(overlong));
  EXPECT_TRUE(dib4->LoadRle4(overlong));
  EXPECT_EQ(dib4->Rows8(0)[0], 0x01);  // the value byte's nibbles alternate: 0, 1, 0
  EXPECT_EQ(dib4->Rows8(0)[1], 0x00);
  const std::vector<std::vector<uint8_t>> attacks = {
      {0, 2, 255, 255, 5, 5, 0, 1},    // delta past the last row, then a run
      {0, 255, 1, 2},                  // literal longer than the data
      {0, 0, 0, 0, 0, 0, 0, 0, 9, 9},  // rows past the end
      {0, 2},                          // delta without its offsets
      {4},                             // half a code
  };
  // Each stream goes through both decoders and must be reported as a failure. The same two DIBs
  // are reused, so a failed load must leave them usable.
  for (const auto& a : attacks) {
    EXPECT_FALSE(dib->LoadRle8(a));
    EXPECT_FALSE(dib4->LoadRle4(a));
  }
  core::TRef<TFastDIB> empty = core::New<TFastDIB>();
  const uint8_t run[] = {5, 5, 0, 1};
  // SetSize was never called here, so even a well-formed stream has nowhere to go and must fail.
  EXPECT_FALSE(empty->LoadRle8(run));  // no rows: nothing written
}

// An RLE8 BMP file as ffmpeg reads it: the decoded rows must be ours.
TEST_F(FastDibTest, Rle8MatchesFfmpegOnARandomStream) {
  // A width of 37 is no multiple of 4, so the stride is 40 and a mix-up of width and stride would
  // show. The fixed seed gives the same stream on each run.
  const int w = 37, h = 11;
  std::mt19937 random(3);
  std::vector<uint8_t> data;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w;) {
      // Each piece is capped at the space left, so every row is filled exactly and no pixel
      // depends on how a decoder treats gaps.
      const int n = std::min(w - x, 1 + int(random() % 9));
      // Literals need at least 3 pixels, because 0, 1 and 2 after a zero byte are the control
      // codes.
      if (n >= 3 && (random() & 1)) {
        data.push_back(0), data.push_back(uint8_t(n));
        for (int k = 0; k < n; ++k) data.push_back(uint8_t(random() % 16));
        // An odd literal needs a filler byte; without it the codes after it would be read one byte
        // off.
        if (n & 1) data.push_back(0);
      } else {
        data.push_back(uint8_t(n)), data.push_back(uint8_t(random() % 16));
      }
      x += n;
    }
    // The last row gets an end-of-row code too, so the position is already past the final row when
    // the end-of-data code comes. That must not count as an error.
    data.push_back(0), data.push_back(0);
  }
  data.push_back(0), data.push_back(1);

  core::TRef<TFastDIB> dib = core::New<TFastDIB>();
  ASSERT_TRUE(dib->SetSize(w, h, 8));
  ASSERT_TRUE(dib->LoadRle8(data));

  // BITMAPFILEHEADER, BITMAPINFOHEADER (RLE8), 16 palette entries, the data.
  platform::TBitmapInfoHeader header{};
  header.Width = w;
  header.Height = h;
  header.BitCount = 8;
  header.Compression = platform::kBiRle8;
  header.SizeImage = uint32_t(data.size());
  header.ClrUsed = 16;
  std::vector<uint8_t> palette;
  // Entries are stored blue, green, red, unused. Each index has its own colour, so comparing
  // colours with ffmpeg also compares indices.
  for (int i = 0; i < 16; ++i)
    palette.insert(palette.end(), {uint8_t(i * 16), uint8_t(255 - i * 8), uint8_t(i), 0});
  // The pixel data starts after both headers and the palette: 14 + 40 + 16 * 4 = 118.
  const uint32_t offset = 14 + 40 + uint32_t(palette.size());
  std::vector<uint8_t> file = {'B', 'M'};
  // Writes the low byte first, as BMP files require, whatever the byte order of the machine.
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) file.push_back(uint8_t(v >> (8 * i)));
  };
  put32(offset + uint32_t(data.size()));
  put32(0);
  put32(offset);
  const auto* hb = reinterpret_cast<const uint8_t*>(&header);
  // The header goes out as raw memory, so its structure must match the 40-byte file layout,
  // little-endian fields included.
  file.insert(file.end(), hb, hb + 40);
  file.insert(file.end(), palette.begin(), palette.end());
  file.insert(file.end(), data.begin(), data.end());
  // A folder of its own: parallel runs of the test programs share the temp folder.
  const core::test_support::TTempFolder folder;
  ASSERT_FALSE(folder.Path().empty());
  const std::string path = folder.Native("rle8.bmp");
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before ffmpeg opens it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  const std::string out = folder.Native("rle8.raw");
  const std::string command =
      "ffmpeg -nostdin -loglevel error -y -i '" + path + "' -f rawvideo -pix_fmt bgr24 '" + out + "'";
  // A missing ffmpeg gives a non-zero status as well, so the test fails rather than being skipped.
  ASSERT_EQ(std::system(command.c_str()), 0);
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Raw bgr24 output has no row padding: 37 * 11 * 3 = 1221 bytes.
  ASSERT_EQ(theirs.size(), size_t(w * h * 3));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t index = dib->Rows8(h - 1 - y)[x];  // file rows are bottom-up
      // Channel c needs no reordering, since bgr24 and the palette both put blue first.
      for (int c = 0; c < 3; ++c)
        ASSERT_EQ(theirs[size_t((y * w + x) * 3 + c)], palette[size_t(index * 4 + c)]);
    }
  std::remove(path.c_str());
  std::remove(out.c_str());
}

}  // namespace
}  // namespace raster
