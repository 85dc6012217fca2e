/*
 * Checks pictures in the "KRGF" format: a magic, a counted list of key/value strings and a
 * raw-deflated BMP. SaveGfx output is first verified with Python's zlib and ImageMagick,
 * independently of the reader, and then read back through TGfxImage and raster::LoadImageStream.
 * Header and PayloadOf build damaged files for the rest. These show two kinds of failure: a bad
 * header gives no picture and puts the stream back, while a bad payload under a good header gives
 * a green picture of the stated size, since the data is not inflated until a bitmap is asked for.
 */
#include "graphics/codecs/gfx_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "core/tests/test_support.h"
#include "graphics/codecs/codec_units.h"
#include "graphics/codecs/store_profile.h"
#include "graphics/codecs/tests/picture_samples.h"
#include "graphics/raster/bmp_writer.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"

namespace codecs {
namespace {

using core::test_support::ReadFileBytes;
using core::test_support::RunCommand;
using core::test_support::StreamOf;
using core::test_support::TTempFolder;
using core::test_support::WriteFileBytes;
using testing::BytesOf;
using testing::TBytes;

// Opaque green in A8R8G8B8 order, the fill of a picture whose payload cannot be used.
constexpr uint32_t kGreen = 0xFF00FF00u;

// Python's zlib takes the data apart: the pairs one a line ("key=value"),
// then the inflated payload written to Bmp.
const char* const kSplitScript = R"(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'KRGF'
count, = struct.unpack_from('<H', data, 4)
at = 6
def string():
    global at
    n, = struct.unpack_from('<H', data, at)
    at += 2 + n
    return data[at - n:at].decode('utf-8')
for i in range(count):
    k = string(); v = string(); print(k + '=' + v)
bmp = zlib.decompress(data[at:], -15)
open(sys.argv[2], 'wb').write(bmp)
print('inflated=%d' % len(bmp))
c = zlib.compressobj(5, zlib.DEFLATED, -15, 8)
print('same_as_level5=%d' % int(c.compress(bmp) + c.flush() == data[at:]))
)";

std::string TextOf(const std::vector<uint8_t>& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

// Pixels as ImageMagick reads the BMP: R, G, B, A bytes, top row first.
TBytes ImageMagickRgba(const std::string& Bmp) {
  return RunCommand("convert '" + Bmp + "' -depth 8 rgba:-").Output;
}

TBytes RgbaOf(raster::TDirectBitmap* Bitmap) {
  TBytes out;
  for (int32_t y = 0; y < Bitmap->Height(); ++y) {
    for (int32_t x = 0; x < Bitmap->Width(); ++x) {
      // The pixel is 0xAARRGGBB, so 0xFF102030 goes out as 10 20 30 FF, the order ImageMagick's
      // rgba output has.
      const uint32_t p = testing::PixelAt(Bitmap, x, y);
      out.insert(out.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
  }
  return out;
}

class GfxImage : public ::testing::Test {
 protected:
  // LoadImageStream finds the format through a registry, so the codec units must be in place
  // before any test loads a picture.
  void SetUp() override { EnsureCodecUnits(); }
};

TEST_F(GfxImage, WrittenFilesInflateElsewhereToTheBmpImageMagickReads) {
  for (raster::TPixelFormat* format : {raster::pfA8R8G8B8.Get(), raster::pfR8G8B8.Get()}) {
    TTempFolder folder;
    auto bitmap = testing::GradientBitmap(3, 5, format);
    auto file = SaveGfx(bitmap.Get(), u"pics/a é.gif|framesatlas");
    // SaveGfx hands back its stream standing at the end, not rewound.
    EXPECT_EQ(file->GetPosition(), file->GetSize());
    WriteFileBytes(folder / "a.krgfx", BytesOf(file.Get()));
    WriteFileBytes(folder / "split.py", TBytes(kSplitScript, kSplitScript + std::strlen(kSplitScript)));
    const auto split = RunCommand("python3 '" + (folder / "split.py") + "' '" + (folder / "a.krgfx") + "' '" +
                                  (folder / "a.bmp") + "'");
    ASSERT_TRUE(split.Ok);
    // A 3-pixel row has 12 bytes in both formats: 24-bit rows are padded.
    const std::string size = std::to_string(54 + 12 * 5);
    // The name must arrive as UTF-8, with é as the two bytes C3 A9. The last line requires the
    // payload to equal, byte for byte, what zlib makes at level 5 with a raw 15-bit window, so
    // changing the compression settings fails here even if the data still inflates.
    EXPECT_EQ(TextOf(split.Output), "File=pics/a \xc3\xa9.gif|framesatlas\nWidth=3\nHeight=5\nOriginalSize=" +
                                        size + "\ninflated=" + size + "\nsame_as_level5=1\n");
    const TBytes expected = RgbaOf(bitmap.Get());  // as the writer left it (colours bled)
    EXPECT_EQ(ImageMagickRgba(folder / "a.bmp"), expected) << format->Name().View();
  }
}

TEST_F(GfxImage, WriteReadWriteGivesIdenticalBytes) {
  for (raster::TPixelFormat* format : {raster::pfA8R8G8B8.Get(), raster::pfR8G8B8.Get()}) {
    // The gradient's alpha is 0 at every third pixel; with a wholly
    // transparent block too, bleeding reaches into its deeper copies.
    auto picture = [&] {
      // A new bitmap is made on each call because SaveGfx changes the colours of the one it is
      // given; saving one bitmap twice would not test the same input. The block cleared below
      // keeps its colours and loses its alpha.
      auto bitmap = testing::GradientBitmap(37, 21, format);
      if (format->HasAlpha())
        for (int32_t y = 8; y < 21; ++y)
          for (int32_t x = 14; x < 37; ++x) bitmap->Lines32(y)[x] &= 0x00FFFFFFu;
      return bitmap;
    };
    const TBytes first = BytesOf(SaveGfx(picture().Get(), u"x.bmp").Get());
    // The same picture written again, after other pictures were written.
    for (int i = 0; i < 2; ++i) SaveGfx(picture().Get(), u"y.bmp");
    // Equal bytes here mean that the output depends on the picture and the name alone, not on
    // anything left over from earlier saves.
    EXPECT_EQ(BytesOf(SaveGfx(picture().Get(), u"x.bmp").Get()), first) << format->Name().View();
    core::TRef<raster::TImage> image = raster::LoadImageStream(StreamOf(first).Detach(), u"x.krgfx", true);
    ASSERT_TRUE(image);
    // The loaded picture already has its bled colours, so bleeding it once more must change
    // nothing.
    const TBytes second = BytesOf(SaveGfx(image->GetBitmap(), u"x.bmp").Get());
    EXPECT_EQ(first, second) << format->Name().View();
  }
}

// A header of the given pairs (count as given) before Data.
TBytes Header(const std::vector<std::pair<std::string, std::string>>& Pairs, const TBytes& Data = {},
              int Count = -1) {
  TBytes out{'K', 'R', 'G', 'F'};
  // A Count of -1 writes the true number of pairs; any other value can claim more pairs than
  // follow.
  const uint16_t n = uint16_t(Count < 0 ? Pairs.size() : size_t(Count));
  out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8)});
  // Each string is a 16-bit little-endian length and its bytes, so {"Width", "4"} becomes 05 00
  // "Width" 01 00 "4".
  for (const auto& [k, v] : Pairs) {
    for (const std::string* s : {&k, &v}) {
      out.insert(out.end(), {uint8_t(s->size()), uint8_t(s->size() >> 8)});
      out.insert(out.end(), s->begin(), s->end());
    }
  }
  out.insert(out.end(), Data.begin(), Data.end());
  return out;
}

// The deflated data of a real file of Width x Height.
TBytes PayloadOf(int32_t Width, int32_t Height) {
  TBytes file = testing::SampleGfx(Width, Height);
  auto stream = StreamOf(file);
  // With its last argument true, ReadHeader stops right behind the pairs, so the stream's position
  // marks where the deflated data begins.
  EXPECT_TRUE(core::New<TGfxImage>()->ReadHeader(stream.Get(), u"x", true));
  return TBytes(file.begin() + stream->GetPosition(), file.end());
}

// Pairs after Pairs, of distinct empty keys, up to Count pairs in all.
std::vector<std::pair<std::string, std::string>> Padded(
    std::vector<std::pair<std::string, std::string>> Pairs, size_t Count) {
  while (Pairs.size() < Count) Pairs.emplace_back(std::to_string(Pairs.size()), "");
  return Pairs;
}

// Pairs after Pairs that take the header past its budget.
std::vector<std::pair<std::string, std::string>> Oversized(
    std::vector<std::pair<std::string, std::string>> Pairs) {
  // 65535 is the longest value a 16-bit length can state. The 17 values add 1114095 bytes, so the
  // header grows past its byte budget with few pairs.
  for (int i = 0; i < 17; ++i) Pairs.emplace_back("k" + std::to_string(i), std::string(65535, 'v'));
  return Pairs;
}

TEST_F(GfxImage, HeadersAreReadByKeyAndRefusedWhenMalformed) {
  const TBytes data = PayloadOf(4, 2);
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  // 86 is the size of the 4x2 BMP: 54 bytes of headers and two rows of four 4-byte pixels.
  const TPairs good{{"File", "a.png"}, {"Width", "4"}, {"Height", "2"}, {"OriginalSize", "86"}};
  // The pairs are found by key, so order and unknown keys do not matter, and the first of two
  // equal keys wins: Width 4, not 9. OriginalSize must be present but need not be right, as the
  // case with "0" still reads. The two kGfxMaxPairs cases sit on either side of the limit.
  struct TCase {
    const char* What;
    TBytes File;
    bool Reads;
  } cases[] = {
      {"as written", Header(good, data), true},
      {"other order, extra keys",
       Header(
           {{"Extra", "1"}, {"Height", "2"}, {"OriginalSize", "86"}, {"", ""}, {"Width", "4"}, {"File", "a"}},
           data),
       true},
      {"a repeated key counts once",
       Header({{"Width", "4"}, {"Width", "9"}, {"Height", "2"}, {"File", ""}, {"OriginalSize", "0"}}, data),
       true},
      {"no pairs", Header({}, data), false},
      {"no File", Header({{"Width", "4"}, {"Height", "2"}, {"OriginalSize", "86"}}, data), false},
      {"Width 12x", Header({{"File", "a"}, {"Width", "12x"}, {"Height", "2"}, {"OriginalSize", "86"}}, data),
       false},
      {"Width 0", Header({{"File", "a"}, {"Width", "0"}, {"Height", "2"}, {"OriginalSize", "86"}}, data),
       false},
      {"Width past the bitmap rules",
       Header({{"File", "a"}, {"Width", "100000"}, {"Height", "100000"}, {"OriginalSize", "86"}}, data),
       false},
      {"a size the data could never fill",
       Header({{"File", "a"}, {"Width", "8000"}, {"Height", "8000"}, {"OriginalSize", "86"}}, data), false},
      {"more pairs than written", Header(good, {}, 5), false},
      {"File not UTF-8",
       Header({{"File", "\xff"}, {"Width", "4"}, {"Height", "2"}, {"OriginalSize", "86"}}, data), false},
      {"header past its budget", Header(Oversized(good), data), false},
      {"as many pairs as allowed", Header(Padded(good, kGfxMaxPairs), data), true},
      {"more pairs than allowed", Header(Padded(good, kGfxMaxPairs + 1), data), false},
      {"cut right after the magic", TBytes{'K', 'R', 'G', 'F'}, false},
      {"cut inside the count", TBytes{'K', 'R', 'G', 'F', 4}, false},
  };
  for (const TCase& c : cases) {
    auto stream = StreamOf(c.File);
    auto image = core::New<TGfxImage>();
    // Set beforehand so that the comparison below is still defined if ReadHeader throws.
    bool reads = false;
    EXPECT_NO_THROW(reads = image->ReadHeader(stream.Get(), u"x.krgfx", false)) << c.What;
    EXPECT_EQ(reads, c.Reads) << c.What;
    if (reads) {
      EXPECT_EQ(image->Width, 4) << c.What;
      EXPECT_EQ(image->Height, 2) << c.What;
      // The last pixel of the last row is compared, which a picture read upside down or with a
      // wrong row length would be likely to miss.
      EXPECT_EQ(testing::PixelAt(image->GetBitmap(), 3, 1),
                testing::PixelAt(testing::GradientBitmap(4, 2, raster::pfA8R8G8B8).Get(), 3, 1))
          << c.What;
    } else {
      // A refused file leaves the stream at its start, so another reader can still be tried on it.
      EXPECT_EQ(stream->GetPosition(), 0) << c.What;
    }
    // Through the registry the same files give a picture or nil, never an exception.
    core::TRef<raster::TImage> picture;
    // A new stream is needed because the first one has been read from. Detach gives up the test's
    // reference, which goes to the loader.
    EXPECT_NO_THROW(picture = raster::LoadImageStream(StreamOf(c.File).Detach(), u"x.krgfx", true)) << c.What;
    EXPECT_EQ(bool(picture), c.Reads) << c.What;
  }
}

TEST_F(GfxImage, AHeaderCutInsideAValueLeavesTheStreamWhereItWas) {
  TBytes file = testing::SampleGfx(5, 5);
  auto whole = StreamOf(file);
  ASSERT_TRUE(core::New<TGfxImage>()->ReadHeader(whole.Get(), u"x", true));
  // The header ends with the value of "OriginalSize"; cut one byte into it.
  TBytes cut{7, 7};
  cut.insert(cut.end(), file.begin(), file.begin() + whole->GetPosition() - 1);
  auto stream = StreamOf(cut);
  // Reading starts behind two foreign bytes, so the check below tells a return to the starting
  // position from a plain rewind to 0.
  stream->SetPosition(2);
  EXPECT_FALSE(core::New<TGfxImage>()->ReadHeader(stream.Get(), u"x", false));
  EXPECT_EQ(stream->GetPosition(), 2);
}

TEST_F(GfxImage, AllTransparentPayloadsStayTransparentOnlyUnderPngNames) {
  auto bitmap = core::New<raster::TDirectBitmap>(3, 3, raster::pfA8R8G8B8);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 3; ++x) bitmap->Lines32(y)[x] = 0x00102030u;
  // The file is saved under the name "x", so what decides below is the name given to the loader
  // and not the one in the header.
  const TBytes file = BytesOf(SaveGfx(bitmap.Get(), u"x").Get());
  // One and the same file gives alpha 0 under a .png name, in either case of letters, and alpha
  // 255 under the others.
  for (const auto& [name, alpha] :
       {std::pair{u"x.png", 0u}, {u"x.PNG", 0u}, {u"x.krgfx", 255u}, {u"x.bmp", 255u}}) {
    core::TRef<raster::TImage> image = raster::LoadImageStream(StreamOf(file).Detach(), name, true);
    ASSERT_TRUE(image);
    EXPECT_EQ(raster::GetImageAlpha(image.Get(), 1, 1), alpha);
  }
}

TEST_F(GfxImage, DataThatIsNoPictureOfTheHeadersSizeIsTheGreenBlank) {
  using TPairs = std::vector<std::pair<std::string, std::string>>;
  auto pairs = [](const char* W, const char* H) {
    return TPairs{{"File", "a"}, {"Width", W}, {"Height", H}, {"OriginalSize", "86"}};
  };
  // A first byte of 0xFF asks for deflate block type 3, which is reserved, so inflating fails at
  // once.
  TBytes notDeflate(64, 0xFF);
  auto bmp = core::New<core::TMemoryStream>();
  ASSERT_TRUE(raster::SaveBitmapAsBmp(testing::GradientBitmap(4, 2, raster::pfR8G8B8).Get(), bmp.Get()));
  TBytes notBmp = PayloadOf(4, 2);
  notBmp.resize(notBmp.size() / 2);  // cut deflate data
  const TBytes cases[] = {Header(pairs("4", "2"), notDeflate), Header(pairs("4", "2"), notBmp),
                          // A readable BMP of another size than the header says.
                          Header(pairs("5", "2"), PayloadOf(4, 2)), Header(pairs("4", "3"), PayloadOf(4, 2))};
  for (const TBytes& file : cases) {
    core::TRef<raster::TImage> image = raster::LoadImageStream(StreamOf(file).Detach(), u"a.krgfx", true);
    // Loading succeeds for all four files because their headers are sound; the trouble shows when
    // GetBitmap inflates the data.
    ASSERT_TRUE(image);
    raster::TBitmap* level = image->GetBitmap();
    EXPECT_EQ(level->Width(), image->Params().Size.Width);
    EXPECT_EQ(level->Height(), image->Params().Size.Height);
    // The far corner is checked at the size the header states, so a blank made at the payload's
    // 4x2 would not pass.
    EXPECT_EQ(testing::PixelAt(level, level->Width() - 1, level->Height() - 1), kGreen);
  }
}

// A small level of a blank is made at its own size: a few hundred bytes
// claiming a large picture never cost a level 0 of that size.
TEST_F(GfxImage, SmallLevelsOfTheGreenBlankAreMadeWithoutLevelZero) {
  const TBytes file = Header({{"File", "a"}, {"Width", "4097"}, {"Height", "3000"}, {"OriginalSize", "86"}},
                             TBytes(200, 0xFF));
  core::TRef<raster::TImage> image = raster::LoadImageStream(StreamOf(file).Detach(), u"a.krgfx", true);
  ASSERT_TRUE(image);
  auto* store = dynamic_cast<TGfxBitmapStore*>(image->Store());
  ASSERT_TRUE(store);
  // Each level halves the size and rounds up, with 1 as the least: 4097 / 256 gives 17, and 4097 /
  // 4096 gives 2. At level 31 the usual rounding sum, 4097 + 2^31 - 1, no longer fits a signed
  // 32-bit integer.
  for (const auto& [index, w, h] : {std::tuple{8, 17, 12}, {12, 2, 1}, {31, 1, 1}, {1, 2049, 1500}}) {
    raster::TBitmap* level = store->GetMipLevel(index);
    EXPECT_EQ(level->Width(), w) << index;
    EXPECT_EQ(level->Height(), h) << index;
    EXPECT_EQ(testing::PixelAt(level, 0, 0), kGreen) << index;
    EXPECT_EQ(testing::PixelAt(level, w - 1, h - 1), kGreen) << index;
    // Still false after every level, so none of them was scaled down from a full-size bitmap.
    EXPECT_FALSE(store->Image()->HasBitmap()) << index;
  }
}

TEST_F(GfxImage, TheStoreDecodesOnceAndDropsTheCompressedData) {
  core::TRef<raster::TImage> image =
      raster::LoadImageStream(StreamOf(testing::SampleGfx(9, 7)).Detach(), u"p/x.bmp", true);
  ASSERT_TRUE(image);
  auto* store = dynamic_cast<TGfxBitmapStore*>(image->Store());
  ASSERT_TRUE(store);
  EXPECT_EQ(image->Params().PixelFormat, raster::pfA8R8G8B8.Get());
  auto* profile = dynamic_cast<TDumpColorProfile*>(GetStoreColorProfile(store));
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->Name, u"p/x.bmp");
  // The profile carries the name given to the loader and no data, and asking for it must not start
  // the decoding, as the next checks confirm.
  EXPECT_TRUE(profile->Data.IsNil());
  EXPECT_TRUE(store->Image()->HasCompressedData());
  EXPECT_FALSE(store->Image()->HasBitmap());
  // The first request for level 0 inflates the payload and lets go of the compressed bytes; the
  // request after it returns the same bitmap. The two checks above must therefore stay before this
  // call.
  raster::TBitmap* level0 = image->GetBitmap();
  EXPECT_FALSE(store->Image()->HasCompressedData());
  EXPECT_EQ(store->Image()->GetBitmap(), level0);
  raster::TBitmap* level1 = store->GetMipLevel(1);
  // Halves round up here too: 9x7 becomes 5x4.
  EXPECT_EQ(level1->Width(), 5);
  EXPECT_EQ(level1->Height(), 4);
}

TEST_F(GfxImage, BitmapsAndNamesTheFormatCannotHoldAreRefused) {
  auto grey = core::New<raster::TDirectBitmap>(4, 4, raster::pfY8);
  EXPECT_THROW(SaveGfx(grey.Get(), u"x"), EGfxError);
  auto rgb = testing::GradientBitmap(4, 4, raster::pfR8G8B8);
  // The name is stored behind a 16-bit length, so 65535 one-byte characters are the most that fit.
  EXPECT_THROW(SaveGfx(rgb.Get(), core::UString(65536, u'a')), EGfxError);
  EXPECT_NO_THROW(SaveGfx(rgb.Get(), core::UString(65535, u'a')));
  EXPECT_THROW(SaveGfx(nullptr, u"x"), EGfxError);
}

}  // namespace
}  // namespace codecs
