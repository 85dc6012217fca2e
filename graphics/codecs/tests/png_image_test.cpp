/*
 * Tests the PNG reader, its conversion to bitmaps and its row routines. Valid files are decoded
 * both by TPNGObject and by libpng, and the two results are compared byte for byte as blue, green,
 * red, alpha. Malformed files are put together chunk by chunk, so that a single rule is broken at
 * a time, and the exception's type and text are checked. Further tests bound the memory and
 * inflated data a small file can claim, and the last ones hold the SIMD row code to the scalar
 * results. Most tests pass through PngStreamOf and LoadPngInto, which hand a byte vector to the
 * reader as a rewound stream.
 */
#include "graphics/codecs/png_image.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/simd_level.h"
#include "core/stream_utils.h"
#include "graphics/codecs/png_convert.h"
#include "graphics/codecs/png_unfilter.h"
#include "graphics/codecs/tests/png_test_support.h"

namespace codecs {
namespace {

using namespace png_test;

// Writing leaves the position at the end, so the stream is rewound; otherwise the reader would
// start where no bytes are left.
core::TRef<core::TMemoryStream> PngStreamOf(const TBytes& B) {
  auto m = core::New<core::TMemoryStream>();
  m->WriteData(B.data(), int32_t(B.size()));
  m->SetPosition(0);
  return m;
}

// Png may already hold an earlier file: several tests load twice into one object and expect to see
// just the second file.
void LoadPngInto(TPNGObject& Png, const TBytes& File) {
  auto s = PngStreamOf(File);
  Png.LoadFromStream(s.Get());
}

// Our decode as 8-bit blue, green, red, alpha.
TBytes DecodeOurs(const TBytes& File, int& W, int& H) {
  // The bitmap gets the size the reader reports, because conversion refuses a bitmap of another
  // size. Rows are copied one by one, so the result is packed top to bottom, 4 * W bytes a row,
  // however the bitmap lays out its rows.
  TPNGObject png;
  LoadPngInto(png, File);
  W = png.GetWidth();
  H = png.GetHeight();
  auto bitmap = core::New<raster::TDirectBitmap>(W, H, raster::pfA8R8G8B8);
  EXPECT_TRUE(ConvertPngToBitmap(png, bitmap.Get()));
  TBytes out;
  for (int y = 0; y < H; ++y) out.insert(out.end(), bitmap->Lines8(y), bitmap->Lines8(y) + 4 * W);
  return out;
}

// Gives the text of the exception E that loading raises. A different exception or a successful
// load gives a text of its own, so one comparison with the expected message checks the type, the
// text and that loading failed at all.
template <class E>
std::string MessageOf(const TBytes& File) {
  TPNGObject png;
  try {
    LoadPngInto(png, File);
  } catch (const E& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return std::string("other exception: ") + e.what();
  }
  return "no exception";
}

// ---- the matrix: every colour type and depth, against libpng ----

using TMatrixCase = std::tuple<int, int, bool, bool, int>;  // type, depth, interlaced, tRNS, gamma

class PngMatrix : public ::testing::TestWithParam<TMatrixCase> {};

// Compares with libpng's pixels after passing them through the expected gamma table, then decodes
// the same picture without interlacing and expects identical bytes.
TEST_P(PngMatrix, PixelsEqualLibpngReducedAndInterlacedEqualsPlain) {
  const auto [type, depth, interlaced, trns, gamma] = GetParam();
  TPngRecipe recipe;
  recipe.ColorType = type;
  recipe.Depth = depth;
  recipe.Interlaced = interlaced;
  recipe.Trns = trns;
  recipe.Gamma = gamma;
  // The seed depends on type and depth alone, for example 216 for 16-bit truecolour, so the
  // interlaced and the plain file of one case start from the same seed and can be compared.
  recipe.Seed = uint32_t(type * 100 + depth);
  const TBytes file = WritePng(recipe);
  int w = 0, h = 0, rw = 0, rh = 0;
  const TBytes ours = DecodeOurs(file, w, h);
  const TBytes ref = DecodeWithLibpng(file, rw, rh);
  ASSERT_EQ(w, rw);
  ASSERT_EQ(h, rh);
  // Colours of truecolour and palette images carry the gamma table once;
  // grey samples never do.
  const bool gammaApplies =
      type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGB_ALPHA || type == PNG_COLOR_TYPE_PALETTE;
  // Grey images ask for the table of gamma 0, the same one as the cases without gamma, so a gamma
  // chunk in a grey file must leave its samples unchanged.
  const std::vector<uint8_t> g = GammaTableFor(gammaApplies ? gamma : 0);
  int mismatches = 0;
  for (size_t i = 0; i < ref.size(); i += 4) {
    const uint8_t alpha = ref[i + 3];
    bool same = ours[i + 3] == alpha;
    // A fully transparent pixel's colour carries nothing.
    if (alpha != 0)
      for (int c = 0; c < 3; ++c) same = same && ours[i + size_t(c)] == g[ref[i + size_t(c)]];
    // The first three differing pixels are printed; the rest are still counted, which keeps a
    // broken case from flooding the log.
    if (!same && ++mismatches <= 3)
      ADD_FAILURE() << "pixel " << i / 4 << ": ours " << int(ours[i]) << "," << int(ours[i + 1]) << ","
                    << int(ours[i + 2]) << "," << int(ours[i + 3]) << " libpng " << int(ref[i]) << ","
                    << int(ref[i + 1]) << "," << int(ref[i + 2]) << "," << int(alpha);
  }
  EXPECT_EQ(mismatches, 0);
  if (interlaced) {
    recipe.Interlaced = false;
    int pw = 0, ph = 0;
    EXPECT_EQ(DecodeOurs(WritePng(recipe), pw, ph), ours);
  }
}

// Lists the depths PNG allows for each colour type and crosses them with interlacing, tRNS and
// gamma. The 11 pairs without alpha give 8 cases each and the 4 with alpha give 4 each, 104 in
// all.
std::vector<TMatrixCase> MatrixCases() {
  const std::vector<std::pair<int, std::vector<int>>> depths = {
      {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
      {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},  {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
      {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
  };
  std::vector<TMatrixCase> cases;
  for (const auto& [type, list] : depths)
    for (int depth : list)
      for (bool interlaced : {false, true})
        for (bool trns : {false, true})
          for (int gamma : {0, 100000}) {
            if (trns && (type & PNG_COLOR_MASK_ALPHA)) continue;  // PNG forbids tRNS there
            cases.emplace_back(type, depth, interlaced, trns, gamma);
          }
  return cases;
}

// GoogleTest needs unique names of letters, digits and underscores, so each parameter that varies
// must show in the name: type3_depth4_adam7_trns, for example.
std::string MatrixCaseName(const ::testing::TestParamInfo<TMatrixCase>& I) {
  const auto [type, depth, interlaced, trns, gamma] = I.param;
  return "type" + std::to_string(type) + "_depth" + std::to_string(depth) +
         (interlaced ? "_adam7" : "_plain") + (trns ? "_trns" : "") + (gamma ? "_gamma" : "");
}

INSTANTIATE_TEST_SUITE_P(AllTypes, PngMatrix, ::testing::ValuesIn(MatrixCases()), MatrixCaseName);

// Small sides leave some Adam7 passes without pixels, and such passes have no filter bytes in the
// data. At 1 x 9, passes 2, 4 and 6 start right of the only column and are empty. Grey uses 2
// bits, so rows also end inside a byte: 129 pixels take 258 bits, or 33 bytes.
TEST(PngMatrixSizes, OddSizesAndTinyInterlacedImagesMatchLibpng) {
  for (const auto& [w, h] :
       std::vector<std::pair<int, int>>{{1, 1}, {1, 9}, {9, 1}, {2, 2}, {5, 3}, {129, 7}}) {
    for (int type : {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB_ALPHA}) {
      TPngRecipe recipe;
      recipe.Width = w;
      recipe.Height = h;
      recipe.ColorType = type;
      recipe.Depth = type == PNG_COLOR_TYPE_GRAY ? 2 : 8;
      recipe.Interlaced = true;
      const TBytes file = WritePng(recipe);
      int ow = 0, oh = 0, rw = 0, rh = 0;
      EXPECT_EQ(DecodeOurs(file, ow, oh), DecodeWithLibpng(file, rw, rh))
          << w << "x" << h << " type " << type;
    }
  }
}

// ---- the reader's own rules ----

TEST(PngReader, CraftedBadFilesRaiseTheirTexts) {
  // Each row is one filter byte and two samples, hence 2 * 3 bytes.
  const TBytes idat = Compress(TBytes(2 * 3, 0));  // 2x2 grey 8-bit rows, filter none
  const TBytes good = CraftPng(IhdrData(2, 2, 8, 0), idat);
  {
    TPNGObject png;
    LoadPngInto(png, good);
    // The three chunks are IHDR, IDAT and IEND.
    EXPECT_EQ(png.Count(), 3);
  }
  TBytes badSignature = good;
  badSignature[3] ^= 1;
  EXPECT_EQ(MessageOf<EPNGInvalidFileHeader>(badSignature), kPngInvalidFileHeaderText);
  {
    // The signature is checked before any chunk is kept, so a refused file leaves the object
    // empty.
    TPNGObject png;
    EXPECT_THROW(LoadPngInto(png, badSignature), EPNGInvalidFileHeader);
    EXPECT_EQ(png.Count(), 0);
  }
  // The upper-case first letter marks ABCD as critical, and a reader may not skip a critical chunk
  // it doesn't know.
  EXPECT_EQ(MessageOf<EPNGUnknownCriticalChunk>(CraftPng(IhdrData(2, 2, 8, 0), idat, {{"ABCD", {1, 2}}})),
            kPngUnknownCriticalChunkText);
  // Byte 2 is the first after the two-byte zlib header. The low bits of 0xFF read as the
  // final-block flag and block type 3, which deflate reserves.
  TBytes badZlib = idat;
  badZlib[2] = 0xFF;  // an invalid block type
  EXPECT_EQ(MessageOf<EPNGZLIBError>(CraftPng(IhdrData(2, 2, 8, 0), badZlib)),
            std::string(kPngZLibErrorText) + "data error");
  EXPECT_EQ(MessageOf<EPNGIHDRNotFirst>([&] {
              TBytes f = Signature();
              AddChunk(f, "gAMA", {0, 0, 0xB1, 0x8F});
              return f;
            }()),
            kPngIHDRNotFirstText);
  // Only the eight signature bytes are left, so the file ends where the first chunk should begin.
  EXPECT_EQ(MessageOf<EPngUnexpectedEnd>(TBytes(good.begin(), good.begin() + 8)), kPngUnexpectedEndText);
  {
    TBytes f = Signature();
    AddChunk(f, "IHDR", IhdrData(2, 2, 8, 0));
    AddChunk(f, "IEND", {});
    EXPECT_EQ(MessageOf<EPNGNoImageData>(f), kPngNoImageDataText);
  }
  // The IHDR data is one byte short of the 13 it must have.
  EXPECT_EQ(MessageOf<EPngInvalidIHDR>(CraftPng(TBytes(12, 0), idat)), kPngInvalidIHDRText);
  // 65536 is the first width refused; 65535 loads in a later test.
  EXPECT_EQ(MessageOf<EPNGSizeExceeds>(CraftPng(IhdrData(65536, 1, 8, 0), idat)), kPngSizeExceedsText);
  // Byte 10 of IHDR is the compression method, after four bytes each of width and height, the
  // depth and the colour type. Only method 0 is defined.
  TBytes compression = IhdrData(2, 2, 8, 0);
  compression[10] = 1;
  EXPECT_EQ(MessageOf<EPNGUnknownCompression>(CraftPng(compression, idat)), kPngUnknownCompressionText);
  // The last argument is the interlace method, for which PNG defines 0 (none) and 1 (Adam7).
  EXPECT_EQ(MessageOf<EPNGUnknownInterlace>(CraftPng(IhdrData(2, 2, 8, 0, 2), idat)),
            kPngUnknownInterlaceText);
  // A palette takes three bytes an entry: 10 bytes is no whole number of entries, and the 771
  // below would be 257 entries, one more than 8-bit indices can reach.
  EXPECT_EQ(MessageOf<EPNGInvalidPalette>(CraftPng(IhdrData(2, 2, 8, 3), idat, {{"PLTE", TBytes(10, 0)}})),
            kPngInvalidPaletteText);
  EXPECT_EQ(MessageOf<EPNGInvalidPalette>(CraftPng(IhdrData(2, 2, 8, 3), idat, {{"PLTE", TBytes(771, 0)}})),
            kPngInvalidPaletteText);
  {
    TPNGObject png;
    LoadPngInto(png, CraftPng(IhdrData(2, 2, 8, 3), idat, {{"PLTE", TBytes(768, 0)}}));
    // 768 bytes is the full palette of 256 entries, so 255 is the last valid index and 256 must
    // raise.
    EXPECT_EQ(png.FindChunk<TChunkPLTE>()->Count, 256);
    // The inner catch checks the text and throws again, so that EXPECT_THROW can check the type as
    // well.
    EXPECT_THROW(
        try { png.FindChunk<TChunkPLTE>()->GetPaletteItem(256); } catch (const EPngError& e) {
          EXPECT_EQ(e.Message(), kPngNoSuchPaletteEntryText);
          throw;
        },
        EPngError);
  }
  {
    // An IDAT run broken by another chunk while rows are missing.
    const TBytes half(idat.begin(), idat.begin() + long(idat.size() / 2));
    // Cutting the compressed data in half means the first IDAT can't complete the rows, so the
    // tEXt chunk really comes while data is still due.
    const TBytes rest(idat.begin() + long(idat.size() / 2), idat.end());
    TBytes f = Signature();
    AddChunk(f, "IHDR", IhdrData(2, 2, 8, 0));
    AddChunk(f, "IDAT", half);
    AddChunk(f, "tEXt", {'a', 0, 'b'});
    AddChunk(f, "IDAT", rest);
    AddChunk(f, "IEND", {});
    EXPECT_EQ(MessageOf<EPNGMissingMultipleIDAT>(f), kPngMissingMultipleIDATText);
  }
  // An object that has loaded nothing reports width 0, but asking for its header raises instead of
  // returning null.
  TPNGObject empty;
  EXPECT_EQ(empty.GetWidth(), 0);
  EXPECT_THROW(empty.GetHeader(), EPNGHeaderNotPresent);
}

// The false argument gives each chunk a wrong CRC. cHRM is read past without an object being kept,
// while pHYs is kept as a plain chunk with its 9 bytes.
TEST(PngReader, WrongCrcsAreIgnoredAndSkippedChunksLeaveNoObject) {
  TBytes f = Signature();
  AddChunk(f, "IHDR", IhdrData(3, 1, 8, 0), false);
  AddChunk(f, "cHRM", TBytes(32, 7), false);
  AddChunk(f, "pHYs", TBytes(9, 1), false);
  AddChunk(f, "IDAT", Compress({0, 10, 20, 30}), false);
  AddChunk(f, "IEND", {}, false);
  TPNGObject png;
  LoadPngInto(png, f);
  ASSERT_EQ(png.Count(), 4);  // IHDR, pHYs, IDAT, IEND
  EXPECT_TRUE(png.Chunk(1)->IsPlain());
  EXPECT_EQ(png.Chunk(1)->Name(), "pHYs");
  EXPECT_EQ(png.Chunk(1)->DataSize(), 9);
  // GetRow leaves out the filter byte, so index 2 is the third sample of 0, 10, 20, 30.
  EXPECT_EQ(png.GetRow(0)[2], 30);
}

// Seven-byte chunks make the compressed stream cross chunk borders all the time, so the inflater
// must carry its state from one IDAT to the next.
TEST(PngReader, ManySmallIdatChunksDecodeLikeOne) {
  TPngRecipe recipe;
  recipe.ColorType = PNG_COLOR_TYPE_RGB;
  const TBytes file = WritePng(recipe);
  // Re-split every IDAT into 7-byte chunks.
  TBytes split = Signature();
  TBytes idat;
  size_t pos = 8;
  std::vector<std::pair<std::string, TBytes>> chunks;
  // A chunk is a big-endian length, a four-letter type, the data and a CRC. The 12 bytes are
  // everything but the data, which starts at pos + 8.
  while (pos + 12 <= file.size()) {
    const uint32_t len =
        uint32_t(file[pos]) << 24 | uint32_t(file[pos + 1]) << 16 | file[pos + 2] << 8 | file[pos + 3];
    const std::string type(reinterpret_cast<const char*>(&file[pos + 4]), 4);
    const TBytes data(file.begin() + long(pos + 8), file.begin() + long(pos + 8 + len));
    if (type == "IDAT")
      idat.insert(idat.end(), data.begin(), data.end());
    else
      chunks.emplace_back(type, data);
    pos += 12 + len;
  }
  // IHDR must come first in a PNG, so chunks[0] is the header. Other chunks of the file aren't
  // copied.
  AddChunk(split, "IHDR", chunks[0].second);
  for (size_t i = 0; i < idat.size(); i += 7)
    AddChunk(split, "IDAT",
             TBytes(idat.begin() + long(i), idat.begin() + long(std::min(i + 7, idat.size()))));
  AddChunk(split, "IEND", {});
  int w, h;
  EXPECT_EQ(DecodeOurs(split, w, h), DecodeOurs(file, w, h));
}

// The file's image data re-cut into chunks of the sizes given (0: an empty
// chunk), the sizes taken in turn until the data is used up and each was.
TBytes WithIdatSizes(const TBytes& File, const std::vector<size_t>& Sizes) {
  // Sizes needs at least one nonzero entry, as the loop moves forward only by the bytes it takes.
  // IEND is held back while the other chunks are collected, because the new IDAT run has to come
  // before it.
  TBytes idat, out = Signature();
  std::vector<std::pair<std::string, TBytes>> chunks;
  for (size_t pos = 8; pos + 12 <= File.size();) {
    const uint32_t len = uint32_t(File[pos]) << 24 | uint32_t(File[pos + 1]) << 16 |
                         uint32_t(File[pos + 2]) << 8 | File[pos + 3];
    const std::string type(reinterpret_cast<const char*>(&File[pos + 4]), 4);
    const TBytes data(File.begin() + long(pos + 8), File.begin() + long(pos + 8 + len));
    if (type == "IDAT")
      idat.insert(idat.end(), data.begin(), data.end());
    else if (type != "IEND")
      chunks.emplace_back(type, data);
    pos += 12 + len;
  }
  for (const auto& [type, data] : chunks) AddChunk(out, type.c_str(), data);
  size_t at = 0;
  // The second condition lets empty chunks follow the data: with {1 << 20, 0, 0} the first chunk
  // takes everything, and i = 1 and 2 still write chunks of 0 bytes. With {0, 61} empty and
  // 61-byte chunks alternate until the data runs out.
  for (size_t i = 0; at < idat.size() || i < Sizes.size(); ++i) {
    const size_t want = Sizes[i % Sizes.size()];
    const size_t take = std::min(want, idat.size() - at);
    AddChunk(out, "IDAT", TBytes(idat.begin() + long(at), idat.begin() + long(at + take)));
    at += take;
  }
  AddChunk(out, "IEND", {});
  return out;
}

// An empty IDAT chunk is valid anywhere in the run: it must not end the data
// (every later row would be read shifted).
TEST(PngReader, EmptyIdatChunksAtTheStartMiddleAndEndDecodeLikeLibpng) {
  struct TCut {
    const char* Name;
    std::vector<size_t> Sizes;
  };
  // 1 << 20 means "all the rest": the largest picture here has 45 rows of 1 + 61 * 3 bytes, 8280
  // bytes before compression.
  const TCut cuts[] = {
      {"start", {0, 0, 1u << 20}},
      {"middle", {100, 0, 37, 0, 0, 1u << 20}},
      {"every other", {0, 61}},
      {"end", {1u << 20, 0, 0}},
  };
  for (bool interlaced : {false, true})
    for (int type : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY}) {
      TPngRecipe recipe;
      recipe.Width = 61;
      recipe.Height = 45;
      recipe.ColorType = type;
      recipe.Interlaced = interlaced;
      const TBytes file = WritePng(recipe);
      for (const TCut& cut : cuts) {
        SCOPED_TRACE(std::string(cut.Name) + (interlaced ? " interlaced" : " plain") + " type " +
                     std::to_string(type));
        const TBytes cutFile = WithIdatSizes(file, cut.Sizes);
        int w = 0, h = 0, rw = 0, rh = 0;
        const TBytes reference = DecodeWithLibpng(cutFile, rw, rh);
        ASSERT_EQ(rw, 61);  // libpng reads the file
        // Comparing inside EXPECT_TRUE keeps a failure from printing thousands of bytes; the trace
        // above names the cut, the interlacing and the type.
        EXPECT_TRUE(DecodeOurs(cutFile, w, h) == reference);
      }
    }
}

// A stream that ends inside a row keeps what came before and leaves the rest
// zero, never the remains of a row placed shifted.
TEST(PngReader, ARowCutShortEndsTheDecoding) {
  // Sample x of row y is 10 + y * 8 + x, so no sample is 0 and a zero in the result can only mean
  // that nothing was placed there.
  TBytes raw;
  for (int y = 0; y < 4; ++y) {
    raw.push_back(0);
    for (int x = 0; x < 8; ++x) raw.push_back(uint8_t(10 + y * 8 + x));
  }
  // Three rows and half of the fourth in a complete zlib stream.
  raw.resize(9 * 3 + 5);
  TPNGObject png;
  LoadPngInto(png, CraftPng(IhdrData(8, 4, 8, 0), Compress(raw)));
  for (int y = 0; y < 3; ++y) EXPECT_EQ(png.GetRow(y)[0], 10 + y * 8);
  // The fourth row got its filter byte and the samples 34 to 37, but an incomplete row isn't
  // placed at all, so these are zero as well.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(png.GetRow(3)[x], 0) << x;
}

// The table corrects for a 2.2 display. 45455 stands for 1 / 2.2 and gives the identity. 100000
// stands for 1.0 and lifts 128 to 255 * (128 / 255)^(1 / 2.2), about 186. The second load also
// shows that the table is rebuilt for each file.
TEST(PngReader, GammaTable) {
  const TBytes idat = Compress({0, 1, 2, 3});
  TPNGObject png;
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 2), idat, {{"gAMA", {0, 0, 0xB1, 0x8F}}}));  // 45455
  for (int i = 0; i < 256; ++i) EXPECT_EQ(png.GammaTable[size_t(i)], i);
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 2), idat, {{"gAMA", {0, 1, 0x86, 0xA0}}}));  // 100000
  EXPECT_EQ(png.GammaTable[128], 186);
}

// Tries every proper prefix of an interlaced palette file with tRNS, so the cut falls in each
// chunk's length, type, data and CRC. A prefix may load or raise the library's own exception; any
// other exception fails the test.
TEST(PngReader, TruncatedFilesNeverCrash) {
  TPngRecipe recipe;
  recipe.ColorType = PNG_COLOR_TYPE_PALETTE;
  recipe.Interlaced = true;
  recipe.Trns = true;
  const TBytes file = WritePng(recipe);
  for (size_t n = 0; n < file.size(); ++n) {
    TPNGObject png;
    try {
      LoadPngInto(png, TBytes(file.begin(), file.begin() + long(n)));
    } catch (const core::TCommonException&) {
    }
  }
}

// ---- mended faults ----

TEST(PngFaults, ChunkLengthsOf2To31AreRefused) {
  // PNG limits a chunk length to 2^31 - 1. 0x80000000 is one more, and would be negative as a
  // signed 32-bit number.
  TBytes f = Signature();
  AddChunk(f, "IHDR", IhdrData(1, 1, 8, 0));
  Put32(f, 0x80000000u);
  f.insert(f.end(), {'t', 'E', 'X', 't', 0, 0, 0, 0});
  EXPECT_EQ(MessageOf<EPngUnexpectedEnd>(f), kPngUnexpectedEndText);
}

TEST(PngFaults, ChunkLengthsPastTheFileEndFailWithoutAllocatingThem) {
  TBytes f = Signature();
  AddChunk(f, "IHDR", IhdrData(1, 1, 8, 0));
  // This length is within PNG's limit, but only four bytes follow the type, so the failure comes
  // from reading the data and not from the length check.
  Put32(f, 0x7FFFFFF0u);
  f.insert(f.end(), {'t', 'E', 'X', 't', 0, 0, 0, 0});
  TPNGObject png;
  EXPECT_THROW(LoadPngInto(png, f), core::EStreamReadError);
  // The tEXt chunk is already in the list when reading its data fails, so it counts beside IHDR.
  EXPECT_EQ(png.Count(), 2);
}

TEST(PngFaults, DataAskingForADictionaryFailsInsteadOfLooping) {
  // Bit 5 of 0xBB is the dictionary flag, and 0x78BB is 30907 = 31 * 997, so the header check
  // passes. The next four bytes name the dictionary, which the reader cannot supply.
  TBytes idat = {0x78, 0xBB, 0, 0, 0, 1, 0x63, 0, 0};  // FDICT set, header check valid
  ASSERT_EQ((idat[0] * 256 + idat[1]) % 31, 0);
  EXPECT_EQ(MessageOf<EPNGZLIBError>(CraftPng(IhdrData(1, 1, 8, 0), idat)),
            std::string(kPngZLibErrorText) + "data error");
  // A zTXt chunk holds a keyword, a zero byte, the compression method and the zlib stream. Here
  // the same bad stream costs only the text: the file still loads.
  TBytes ztxt = {'k', 0, 0};
  ztxt.insert(ztxt.end(), idat.begin(), idat.end());
  TPNGObject png;
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 0), Compress({0, 0}), {{"zTXt", ztxt}}));
  EXPECT_TRUE(png.FindChunk<TChunkzTXt>()->Text.empty());
}

// Pairs are depth first, then colour type. Some depths are valid only for other types, such as 4
// bits with truecolour (2); types 1 and 7 don't exist, and neither do depths 0 and 3.
TEST(PngFaults, HeaderCombinationsPngForbidsAreRefused) {
  const TBytes idat = Compress({0, 0, 0, 0});
  for (const auto& [depth, type] : std::vector<std::pair<uint8_t, uint8_t>>{
           {4, 2}, {2, 4}, {1, 6}, {16, 3}, {8, 7}, {8, 1}, {3, 0}, {0, 0}}) {
    EXPECT_EQ(MessageOf<EPngInvalidIHDR>(CraftPng(IhdrData(1, 1, depth, type), idat)), kPngInvalidIHDRText)
        << int(depth) << "/" << int(type);
  }
}

// 20000 x 20000 with four bytes a pixel would take 1.6 GB. The image data is a single byte, so the
// refusal has to come from the header.
TEST(PngFaults, ImagesPastThePixelCapAreRefusedBeforeAllocating) {
  EXPECT_EQ(MessageOf<EPNGSizeExceeds>(CraftPng(IhdrData(20000, 20000, 8, 6), Compress({0}))),
            kPngSizeExceedsText);
  // The widest image still loads.
  TPNGObject png;
  // At one bit a pixel, 65535 pixels fill (65535 + 7) / 8 = 8192 bytes; the extra byte in the data
  // is the row's filter type.
  LoadPngInto(png, CraftPng(IhdrData(65535, 1, 1, 0), Compress(TBytes(1 + 8192, 0))));
  EXPECT_EQ(png.GetHeader()->BytesPerRow, 8192);
}

// A pipe-like stream: it answers reads but cannot say its size.
class TUnknownSizeStream : public core::TStream {
 public:
  // Everything but the size is passed on to an inner memory stream. A size of -1 means unknown, so
  // the reader can't compare a chunk's length with what is left.
  explicit TUnknownSizeStream(const TBytes& B) : Inner_(PngStreamOf(B)) {}
  int64_t GetPosition() override { return Inner_->GetPosition(); }
  void SetPosition(int64_t P) override { Inner_->SetPosition(P); }
  int64_t GetSize() override { return -1; }
  void SetSize(int64_t) override {}
  int32_t Read(core::TByteSpan Buffer, int32_t Offset, int32_t Count) override {
    return Inner_->Read(Buffer, Offset, Count);
  }
  int32_t Write(core::TConstByteSpan, int32_t, int32_t) override { return 0; }

 private:
  core::TRef<core::TMemoryStream> Inner_;
};

// The peak never goes down during the process, so the difference of two calls shows only growth
// beyond the highest use so far. Linux reports it in KiB.
int64_t PeakResidentKiB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(PngFaults, ClaimedChunkLengthsOnAStreamOfUnknownSizeCostOnlyTheirData) {
  TBytes f = Signature();
  AddChunk(f, "IHDR", IhdrData(1, 1, 8, 0));
  // The chunk claims almost 2 GiB and brings three bytes. Growth under 512 MiB shows that the
  // buffer isn't made at the claimed size up front.
  Put32(f, 0x7FFFFFF0u);
  f.insert(f.end(), {'t', 'E', 'X', 't', 'k', 0, 'v'});
  const int64_t before = PeakResidentKiB();
  TPNGObject png;
  auto s = core::New<TUnknownSizeStream>(f);
  EXPECT_THROW(png.LoadFromStream(s.Get()), core::EStreamReadError);
  EXPECT_LT(PeakResidentKiB() - before, 512 * 1024);
  // An honest file decodes from such a stream as from any other.
  TPNGObject good;
  auto g = core::New<TUnknownSizeStream>(
      CraftPng(IhdrData(2, 1, 8, 0), Compress({0, 7, 9}), {{"tEXt", {'k', 0, 'v'}}}));
  good.LoadFromStream(g.Get());
  EXPECT_EQ(good.GetRow(0)[1], 9);
  EXPECT_EQ(good.FindChunk<TChunktEXt>()->Text, "v");
}

TEST(PngFaults, ARepeatedHeaderIsSkippedInsteadOfAllocatingASecondImage) {
  TBytes f = Signature();
  AddChunk(f, "IHDR", IhdrData(2, 1, 8, 0));
  // The second header asks for 8192 * 8192 * 4 bytes, 256 MiB. If it replaced the first, the width
  // and the row below would no longer fit the two-pixel image data.
  AddChunk(f, "IHDR", IhdrData(8192, 8192, 8, 6));
  AddChunk(f, "IDAT", Compress({0, 7, 9}));
  AddChunk(f, "IEND", {});
  TPNGObject png;
  LoadPngInto(png, f);
  int headers = 0;
  for (int32_t i = 0; i < png.Count(); ++i) headers += dynamic_cast<TChunkIHDR*>(png.Chunk(i)) != nullptr;
  EXPECT_EQ(headers, 1);
  EXPECT_EQ(png.GetWidth(), 2);
  EXPECT_EQ(png.GetRow(0)[1], 9);
}

TEST(PngFaults, AHeaderAloneCostsNoMemoryForTheImageItClaims) {
  // 32768 x 16384 grey with a colour key: the full gigabyte of rows and
  // alpha plane, from a file of a few dozen bytes.
  TBytes f = Signature();
  AddChunk(f, "IHDR", IhdrData(32768, 16384, 8, 0));
  AddChunk(f, "tRNS", {0, 0});
  // One byte starts a zlib header but completes no row. Loading may raise for that, so the
  // exception is ignored and the object is examined as it was left.
  AddChunk(f, "IDAT", {0x78});
  const int64_t before = PeakResidentKiB();
  TPNGObject png;
  try {
    LoadPngInto(png, f);
  } catch (const core::TCommonException&) {
  }
  // The last sample can be read as 0 and the alpha plane exists, yet the resident peak grows by
  // less than 128 MiB: rows that got no data must not be written to, not even to clear them.
  ASSERT_EQ(png.GetWidth(), 32768);
  EXPECT_EQ(png.GetRow(16383)[32767], 0);
  EXPECT_NE(png.GetAlphaRow(0), nullptr);
  EXPECT_LT(PeakResidentKiB() - before, 128 * 1024);
}

// Twenty chunks of a few bytes each inflate to 1 MiB apiece, and the limit applies to their sum,
// not to each one.
TEST(PngFaults, ManyCompressedTextChunksShareOneInflateBudget) {
  TBytes ztxt = {'k', 0, 0};
  const TBytes packed = Compress(TBytes(1 << 20, 'a'));
  ztxt.insert(ztxt.end(), packed.begin(), packed.end());
  std::vector<std::pair<std::string, TBytes>> extra(20, {"zTXt", ztxt});
  TPNGObject png;
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 0), Compress({0, 0}), extra));
  int64_t total = 0;
  int32_t full = 0;
  for (int32_t i = 0; i < png.Count(); ++i)
    if (auto* z = dynamic_cast<TChunkzTXt*>(png.Chunk(i))) {
      total += int64_t(z->Text.size());
      full += z->Text.size() == size_t(1) << 20;
    }
  EXPECT_LE(total, MaxInflatedSize);
  // This count can be reached only while MaxInflatedSize is at most 20 MiB; a larger cap needs
  // more chunks in the list above.
  EXPECT_EQ(full, MaxInflatedSize >> 20);  // the first ones still read whole
}

// A chunk that fails just past the cap did the cap's work: it uses the
// budget up as one that succeeded would, so the next finds none left.
TEST(PngFaults, CompressedTextFailingPastTheCapChargesTheBudget) {
  auto ztxt = [](const TBytes& Text) {
    TBytes data = {'k', 0, 0};
    const TBytes packed = Compress(Text);
    data.insert(data.end(), packed.begin(), packed.end());
    return data;
  };
  // The first text is one byte over the cap and the second is tiny. They have to stay in this
  // order, since the second must meet a budget that is already spent.
  const std::vector<std::pair<std::string, TBytes>> extra = {
      {"zTXt", ztxt(TBytes(size_t(MaxInflatedSize) + 1, 'a'))}, {"zTXt", ztxt({'h', 'i'})}};
  TPNGObject png;
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 0), Compress({0, 0}), extra));
  std::vector<std::string> texts;
  for (int32_t i = 0; i < png.Count(); ++i)
    if (auto* z = dynamic_cast<TChunkzTXt*>(png.Chunk(i))) texts.push_back(z->Text);
  EXPECT_EQ(texts, (std::vector<std::string>{"", ""}));
  // On its own the small one reads.
  TPNGObject alone;
  // Loaded without its large neighbour, the same chunk reads well, so its empty text above came
  // from the budget and not from its bytes.
  LoadPngInto(alone, CraftPng(IhdrData(1, 1, 8, 0), Compress({0, 0}), {extra[1]}));
  EXPECT_EQ(alone.FindChunk<TChunkzTXt>()->Text, "hi");
}

TEST(PngFaults, LargePhotosPastSixtySevenMegapixelsLoad) {
  // 10000 x 8000 (8e7 pixels) is an ordinary camera photo; only buffers
  // past what a bitmap may hold are refused.
  TPNGObject png;
  // At one bit a pixel a row is 1 filter byte and 10000 / 8 = 1250 data bytes, which keeps 80
  // million pixels down to about 10 MB. Byte 0 is the filter type, so rows[1] is the first byte of
  // the picture.
  TBytes rows(size_t(1 + 1250) * 8000, 0);
  rows[1] = 0xA0;
  LoadPngInto(png, CraftPng(IhdrData(10000, 8000, 1, 0), Compress(rows)));
  EXPECT_EQ(png.GetWidth(), 10000);
  EXPECT_EQ(png.GetRow(0)[0], 0xA0);
  EXPECT_EQ(MessageOf<EPNGSizeExceeds>(CraftPng(IhdrData(20000, 14000, 8, 2), Compress({0}))),
            kPngSizeExceedsText);
}

TEST(PngFaults, CrcIsReadAtTheEndOfAPartlyConsumedLastIdat) {
  // 808 x 162 grey rows in two stored deflate blocks: the zlib checksum
  // starts a new 65535-byte input block, which the rows never need.
  const int w = 808, h = 162;
  TBytes raw;
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);
    for (int x = 0; x < w; ++x) raw.push_back(uint8_t(x + y));
  }
  // 162 rows of 809 bytes make 131058, which splits into stored blocks of 65535 and 65523 bytes.
  ASSERT_EQ(raw.size(), 131058u);
  TBytes z = {0x78, 0x01};
  for (size_t at = 0; at < raw.size(); at += 65535) {
    const size_t n = std::min<size_t>(65535, raw.size() - at);
    // Each stored block starts with its final flag, 1 on the last, then its length and the
    // length's complement, both low byte first.
    z.push_back(at + n == raw.size() ? 1 : 0);
    z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
    z.insert(z.end(), raw.begin() + long(at), raw.begin() + long(at + n));
  }
  Put32(z, uint32_t(adler32(1, raw.data(), uInt(raw.size()))));
  // Two header bytes, two 5-byte block headers and the samples add up to 131070 = 2 * 65535, so
  // the four checksum bytes begin exactly at a block border. Other dimensions would lose this.
  ASSERT_EQ((z.size() - 4) % 65535, 0u);
  TPNGObject png;
  LoadPngInto(png, CraftPng(IhdrData(w, h, 8, 0), z, {}));
  EXPECT_EQ(png.Count(), 3);
  // The last sample is 807 + 161 = 968, or 200 in eight bits.
  EXPECT_EQ(png.GetRow(h - 1)[w - 1], uint8_t(w - 1 + h - 1));
}

TEST(PngFaults, CompressedTextAndProfilesInflateToACap) {
  // One byte over the cap is enough: the text is dropped whole, not cut at the limit, while the
  // keyword in front of it is kept.
  const TBytes bomb = Compress(TBytes(size_t(MaxInflatedSize) + 1, 'x'));
  TBytes ztxt = {'k', 0, 0};
  ztxt.insert(ztxt.end(), bomb.begin(), bomb.end());
  const TBytes idat = Compress({0, 0});
  TPNGObject png;
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 0), idat, {{"zTXt", ztxt}}));
  EXPECT_EQ(png.FindChunk<TChunkzTXt>()->Keyword, "k");
  EXPECT_TRUE(png.FindChunk<TChunkzTXt>()->Text.empty());
  TBytes small = {'k', 0, 0};
  const TBytes hello = Compress({'h', 'i'});
  small.insert(small.end(), hello.begin(), hello.end());
  // The same object reads a small text after the oversized one, so each load starts with a full
  // budget.
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 0), idat, {{"zTXt", small}}));
  EXPECT_EQ(png.FindChunk<TChunkzTXt>()->Text, "hi");

  TBytes iccp = {'p', 0, 0};
  iccp.insert(iccp.end(), bomb.begin(), bomb.end());
  // The vector starts with a byte in it, so an empty result shows that a refused profile clears
  // what the caller had.
  std::vector<uint8_t> profile = {1};
  auto s = PngStreamOf(CraftPng(IhdrData(1, 1, 8, 0), idat, {{"iCCP", iccp}}));
  ExtractPngICCProfile(profile, s.Get());
  EXPECT_TRUE(profile.empty());
}

TEST(PngFaults, PaletteColoursCarryTheGammaOnce) {
  TBytes f = CraftPng(IhdrData(1, 1, 8, 3), Compress({0, 0}),
                      {{"gAMA", {0, 1, 0x86, 0xA0}}, {"PLTE", {128, 64, 32}}});
  int w, h;
  const TBytes px = DecodeOurs(f, w, h);
  const auto g = GammaTableFor(100000);
  // The palette entry is red 128, green 64, blue 32 and comes out blue first. Applying the table
  // both to the palette and during conversion would give g[g[32]] and fail here.
  EXPECT_EQ(px, (TBytes{g[32], g[64], g[128], 255}));
}

TEST(PngFaults, ColourKeysAndSemiTransparentPaletteEntriesGiveTheirAlpha) {
  // 16-bit truecolour: only the exact 16-bit key is transparent, not a colour
  // that shares its high bytes.
  TBytes raw = {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 7};
  TBytes key = {1, 2, 3, 4, 5, 6};
  int w, h;
  TBytes px = DecodeOurs(CraftPng(IhdrData(2, 1, 16, 2), Compress(raw), {{"tRNS", key}}), w, h);
  EXPECT_EQ(px[3], 0);
  EXPECT_EQ(px[7], 255);
  // 2-bit grey key 2.
  px = DecodeOurs(CraftPng(IhdrData(4, 1, 2, 0), Compress({0, 0x1B}), {{"tRNS", {0, 2}}}), w, h);
  // 0x1B is 00 01 10 11 in bits, so the four pixels are 0, 1, 2 and 3. Grey 2 scales to 2 * 85 =
  // 170 and keeps that colour although its alpha is 0.
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ(px[4 * 2], 170);
  EXPECT_EQ(px[4 * 2 + 3], 0);
  EXPECT_EQ(px[4 * 3 + 3], 255);
  // A palette whose only non-opaque entry is half transparent.
  TPNGObject png;
  const TBytes pal =
      CraftPng(IhdrData(2, 1, 8, 3), Compress({0, 0, 1}), {{"PLTE", {9, 9, 9, 7, 7, 7}}, {"tRNS", {128}}});
  LoadPngInto(png, pal);
  // The kind counts entries and not their values: one entry at 128 is still binary, but the
  // conversion keeps the 128. Entry 1 lies past the end of tRNS and stays opaque.
  EXPECT_EQ(png.GetTransparencyKind(), tkBinary);
  px = DecodeOurs(pal, w, h);
  EXPECT_EQ(px, (TBytes{9, 9, 9, 128, 7, 7, 7, 255}));
}

// The kind follows the colour type and, for a palette, how many entries
// the transparency chunk makes differ from 255: exactly one is binary.
TEST(PngReader, TransparencyKinds) {
  const TBytes palette = {9, 9, 9, 7, 7, 7, 5, 5, 5};
  struct TCase {
    const char* Name;
    TBytes File;
    TTransparencyKind Kind;
  };
  // PLTE goes in front of the extra chunks because tRNS refers to palette entries and has to
  // follow it.
  auto pal = [&](std::vector<std::pair<std::string, TBytes>> Extra) {
    Extra.insert(Extra.begin(), {"PLTE", palette});
    return CraftPng(IhdrData(3, 1, 8, 3), Compress({0, 0, 1, 2}), Extra);
  };
  // With every entry at 255 none differs, and none isn't exactly one, so that palette counts as
  // partial, not as tkNone. Only a missing tRNS gives tkNone.
  const TCase cases[] = {
      {"palette without tRNS", pal({}), tkNone},
      {"palette, one entry 0", pal({{"tRNS", {255, 0, 255}}}), tkBinary},
      {"palette, one entry 128", pal({{"tRNS", {128}}}), tkBinary},
      {"palette, two entries", pal({{"tRNS", {0, 128}}}), tkPartial},
      {"palette, two entries 0", pal({{"tRNS", {0, 255, 0}}}), tkPartial},
      {"palette, all 255", pal({{"tRNS", {255, 255}}}), tkPartial},
      {"grey with key", CraftPng(IhdrData(1, 1, 8, 0), Compress({0, 3}), {{"tRNS", {0, 3}}}), tkBinary},
      {"grey", CraftPng(IhdrData(1, 1, 8, 0), Compress({0, 3})), tkNone},
      {"truecolour with key", CraftPng(IhdrData(1, 1, 8, 2), Compress({0, 1, 2, 3}), {{"tRNS", {0, 1, 0, 2, 0, 3}}}),
       tkBinary},
      {"grey and alpha", CraftPng(IhdrData(1, 1, 8, 4), Compress({0, 3, 255})), tkPartial},
      {"truecolour and alpha", CraftPng(IhdrData(1, 1, 8, 6), Compress({0, 1, 2, 3, 255})), tkPartial},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TPNGObject png;
    LoadPngInto(png, c.File);
    EXPECT_EQ(png.GetTransparencyKind(), c.Kind);
  }
}

// ---- conversion ----

TEST(PngConvert, PixelFormatsAndGreyScaling) {
  TPNGObject png;
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 2), Compress({0, 1, 2, 3})));
  EXPECT_EQ(GetPngPixelFormat(png, false), raster::pfR8G8B8.Get());
  EXPECT_EQ(GetPngPixelFormat(png, true), raster::pfA8R8G8B8.Get());
  auto rgb = core::New<raster::TDirectBitmap>(1, 1, raster::pfR8G8B8);
  EXPECT_TRUE(ConvertPngToBitmap(png, rgb.Get()));
  // Bitmap rows run blue, green, red, so the file's red 1 ends up in byte 2.
  EXPECT_EQ(rgb->Lines8(0)[0], 3);
  EXPECT_EQ(rgb->Lines8(0)[2], 1);
  // A bitmap of another size is refused with false, not scaled or cropped.
  auto wrong = core::New<raster::TDirectBitmap>(2, 1, raster::pfR8G8B8);
  EXPECT_FALSE(ConvertPngToBitmap(png, wrong.Get()));
  EXPECT_EQ(GetPngPixelFormat(TPNGObject(), true), nullptr);
  int w, h;
  // 0xF1 holds the 4-bit samples 15 and 1, high half first. Multiplying by 17 spreads 0 to 15 over
  // 0 to 255, which gives 255 and 17.
  EXPECT_EQ(DecodeOurs(CraftPng(IhdrData(2, 1, 4, 0), Compress({0, 0xF1})), w, h),
            (TBytes{255, 255, 255, 255, 17, 17, 17, 255}));
  // 8-bit grey with a gamma chunk keeps the file's samples.
  EXPECT_EQ(
      DecodeOurs(CraftPng(IhdrData(1, 1, 8, 0), Compress({0, 100}), {{"gAMA", {0, 1, 0x86, 0xA0}}}), w, h),
      (TBytes{100, 100, 100, 255}));
  // A palette image without its palette is not converted.
  LoadPngInto(png, CraftPng(IhdrData(1, 1, 8, 3), Compress({0, 0})));
  auto argb = core::New<raster::TDirectBitmap>(1, 1, raster::pfA8R8G8B8);
  // The load itself succeeded; the missing palette shows only here, as false.
  EXPECT_FALSE(ConvertPngToBitmap(png, argb.Get()));
}

TEST(PngConvert, EmbeddedProfile) {
  const TBytes profileBytes(3000, 0x5A);
  const TBytes packed = Compress(profileBytes);
  // Builds a file whose profile chunk carries the given compression method. The 400-byte tEXt in
  // front must be skipped to get to it.
  const auto fileWith = [&](uint8_t Method) {
    TBytes iccp = {'s', 'R', 'G', 'B', 0, Method};
    iccp.insert(iccp.end(), packed.begin(), packed.end());
    return CraftPng(IhdrData(1, 1, 8, 0), Compress({0, 0}), {{"tEXt", TBytes(400, 'a')}, {"iCCP", iccp}});
  };
  std::vector<uint8_t> profile;
  auto s = PngStreamOf(fileWith(0));
  ExtractPngICCProfile(profile, s.Get());
  EXPECT_EQ(profile, profileBytes);
  // The stream is the same but its method isn't 0, so it may not be inflated. The profile from the
  // previous call must be gone too.
  s = PngStreamOf(fileWith(1));
  ExtractPngICCProfile(profile, s.Get());
  EXPECT_TRUE(profile.empty());
  s = PngStreamOf({1, 2, 3});
  ExtractPngICCProfile(profile, s.Get());
  EXPECT_TRUE(profile.empty());
}

// A stream that is a memory stream by class but holds other bytes in its
// memory (a block cache over a slower source, a reader counting or failing
// its reads) is read through its reads: the image data equals libpng's.
TEST(PngImage, ImageDataOfAStreamKeepingOtherBytesInItsMemoryIsReadThroughItsReads) {
  TPngRecipe recipe;
  recipe.Width = 301;
  recipe.Height = 67;
  for (bool interlaced : {false, true}) {
    recipe.Interlaced = interlaced;
    const TBytes file = WritePng(recipe);
    int w = 0, h = 0;
    const TBytes reference = DecodeWithLibpng(file, w, h);
    auto source = PngStreamOf(file);
    auto cached = core::New<core::TCachedReadStream>(source.Get(), false, 256, 2);
    TPNGObject png;
    ASSERT_NO_THROW(png.LoadFromStream(cached.Get())) << interlaced;
    // The bitmap has libpng's size, so the conversion also fails if the reader found a different
    // one.
    auto bitmap = core::New<raster::TDirectBitmap>(w, h, raster::pfA8R8G8B8);
    ASSERT_TRUE(ConvertPngToBitmap(png, bitmap.Get()));
    TBytes ours;
    for (int y = 0; y < h; ++y) ours.insert(ours.end(), bitmap->Lines8(y), bitmap->Lines8(y) + 4 * w);
    EXPECT_TRUE(ours == reference) << interlaced;
  }
}

// ---- unfiltering and placing at every SIMD level ----

// The RGB row swap gives the scalar bytes at every level, for every length
// around its five-pixel steps, in buffers of exactly the row's size.
TEST(PngUnfilter, RgbSwapAtEveryLevelMatchesScalar) {
  // A fixed start value gives the same bytes on every run. Bits 16 and up are used because the low
  // bits of such a generator repeat quickly.
  uint32_t x = 11;
  // Lengths 0 to 40 cover the empty row, rows shorter than one step and every remainder after
  // several steps; 1920 adds a long run.
  std::vector<int32_t> counts;
  for (int32_t n = 0; n <= 40; ++n) counts.push_back(n);
  counts.push_back(1920);
  for (int32_t pixels : counts) {
    std::vector<uint8_t> src(size_t(pixels) * 3);
    for (auto& b : src) b = uint8_t((x = x * 1103515245u + 12345) >> 16);
    std::vector<uint8_t> scalar(src.size());
    for (int32_t i = 0; i < pixels; ++i)
      scalar[size_t(3 * i)] = src[size_t(3 * i + 2)], scalar[size_t(3 * i + 1)] = src[size_t(3 * i + 1)],
                        scalar[size_t(3 * i + 2)] = src[size_t(3 * i)];
    for (auto level : {core::TSimdLevel::Scalar, core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
      core::TSimdLevelScope scope(level);
      std::vector<uint8_t> out(src.size());
      SwapRgbRow(src.data(), out.data(), pixels);
      EXPECT_EQ(out, scalar) << core::SimdLevelName(level) << " " << pixels;
    }
  }
}

TEST(PngUnfilter, EveryLevelMatchesScalar) {
  uint32_t x = 7;
  // These are the whole-byte pixel sizes PNG can have, from 8-bit grey to 16-bit truecolour with
  // alpha. The counts lie around 16 and 64, where vector loops hand over to their remainders.
  for (int bpp : {1, 2, 3, 4, 6, 8}) {
    for (int count : {1, 3, 15, 16, 17, 63, 64, 100, 1001}) {
      // A row holds at least one whole pixel, so shorter counts don't occur.
      if (count < bpp) continue;
      std::vector<uint8_t> above(static_cast<size_t>(count)), row(static_cast<size_t>(count));
      for (auto* v : {&above, &row})
        for (auto& b : *v) b = uint8_t((x = x * 1103515245u + 12345) >> 16);
      // PNG defines filters 0 to 4. Type 5 checks that all levels also agree on an undefined one.
      for (uint8_t type = 0; type <= 5; ++type) {
        std::vector<uint8_t> scalar = row;
        {
          // Unfiltering works in place, so each level gets its own copy of row. The braces end the
          // scalar scope before the other levels are set.
          core::TSimdLevelScope scope(core::TSimdLevel::Scalar);
          UnfilterPngRow(type, scalar.data(), above.data(), count, bpp);
        }
        for (auto level : {core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
          core::TSimdLevelScope scope(level);
          std::vector<uint8_t> simd = row;
          UnfilterPngRow(type, simd.data(), above.data(), count, bpp);
          EXPECT_EQ(simd, scalar) << "type " << int(type) << " bpp " << bpp << " count " << count;
        }
      }
    }
  }
}

}  // namespace
}  // namespace codecs
