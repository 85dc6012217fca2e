#include "graphics/raster/pixel_format.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "ffmpeg_reference.h"
#include "graphics/raster/pixel_rows.h"
#include "graphics/raster/sys_pixel_format.h"
#include "raster_test_support.h"

namespace raster {
namespace {

std::vector<uint8_t> Convert(const char* Dest, const char* Source, const std::vector<uint8_t>& Input) {
  TPixelFormat* d = GetPixelFormat(Dest);
  TPixelFormat* s = GetPixelFormat(Source);
  const size_t count = Input.size() / size_t(s->BytesPerPixel());
  std::vector<uint8_t> out(count * size_t(d->BytesPerPixel()));
  GetPixelConverter(d, s)->ConvertBytes(out.data(), Input.data(), 0, 0, int32_t(count));
  return out;
}

TEST(PixelFormat, OneObjectPerName) {
  TPixelFormat* a = GetPixelFormat("A8R8G8B8");
  EXPECT_EQ(a, GetPixelFormat(std::string("A8R8G8B8")));
  EXPECT_EQ(a, GetPixelFormat(u"A8R8G8B8"));
  EXPECT_EQ(a, pfA8R8G8B8.Get());
  TPixelFormat* lower = GetPixelFormat("a8R8G8B8");
  EXPECT_NE(a, lower);
  const auto* common = AsCommonPixelFormat(lower);
  EXPECT_EQ(common->Parts().back().Kind, pkFiller);  // the first letter names no kind
  EXPECT_FALSE(lower->HasAlpha());
}

TEST(PixelFormat, NamesParseIntoPartsAndFlags) {
  struct Case {
    const char* Name;
    int32_t Bits, Bytes;
    bool Color, Alpha, Luma, Premultiplied, Packed;
  };
  const Case cases[] = {
      {"A8r8g8b8", 32, 4, true, true, false, true, false},
      {"R5G6B5", 16, 2, true, false, false, false, true},
      {"X1R5G5B5", 16, 2, true, false, false, false, true},
      {"Y8", 8, 1, false, false, true, false, false},
      {"A8", 8, 1, false, true, false, false, false},
      {"A16R16G16B16", 64, 8, true, true, false, false, false},
      {"R8G8B8", 24, 3, true, false, false, false, false},
      {"y8", 8, 1, false, false, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TPixelFormat* f = GetPixelFormat(c.Name);
    EXPECT_EQ(f->BitsPerPixel(), c.Bits);
    EXPECT_EQ(f->BytesPerPixel(), c.Bytes);
    EXPECT_EQ(f->HasColor(), c.Color);
    EXPECT_EQ(f->HasAlpha(), c.Alpha);
    EXPECT_EQ(f->HasLuma(), c.Luma);
    EXPECT_EQ(f->Premultiplied(), c.Premultiplied);
    EXPECT_EQ(f->BitPacked(), c.Packed);
  }
  const TPartList& parts = AsCommonPixelFormat(pfA8r8g8b8)->Parts();
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].Letter, 'b');
  EXPECT_EQ(parts[0].Kind, pkBlue);
  EXPECT_TRUE(parts[0].Premultiplied);
  EXPECT_EQ(parts[3].Letter, 'A');
  EXPECT_FALSE(parts[3].Premultiplied);
}

TEST(PixelFormat, NameWithoutComponentFails) {
  EXPECT_THROW(GetPixelFormat("123"), core::EAssertionFailed);
  EXPECT_THROW(GetPixelFormat(""), core::EAssertionFailed);
  TPartList parts;
  EXPECT_TRUE(ParsePixelFormatName("7A8", parts));  // leading digits are skipped
  EXPECT_EQ(parts.size(), 1u);
}

TEST(PixelFormat, ConcurrentLookupsYieldOneObject) {
  std::vector<TPixelFormat*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&seen, i] {
      seen[size_t(i)] = GetPixelFormat("X4R4G4B4");
      GetPixelConverter(pfA8R8G8B8, seen[size_t(i)]);
    });
  for (auto& t : threads) t.join();
  for (TPixelFormat* f : seen) EXPECT_EQ(f, seen[0]);
  EXPECT_EQ(GetPixelConverter(pfA8R8G8B8, seen[0]), GetPixelConverter(pfA8R8G8B8, seen[0]));
}

TEST(PixelConverter, ChoosesTheConverterKind) {
  EXPECT_NE(dynamic_cast<TDirectConvertor*>(GetPixelConverter(pfA8R8G8B8, pfA8R8G8B8)), nullptr);
  EXPECT_NE(dynamic_cast<TByteConvertor*>(GetPixelConverter(pfA8B8G8R8, pfA8R8G8B8)), nullptr);
  EXPECT_NE(dynamic_cast<TBitConvertor*>(GetPixelConverter(pfA8R8G8B8, pfR5G6B5)), nullptr);
  EXPECT_NE(dynamic_cast<TRGBToRGBA*>(GetPixelConverter(pfA8R8G8B8, pfR8G8B8)), nullptr);
  EXPECT_NE(dynamic_cast<TBGRAToPremulBGRA*>(GetPixelConverter(pfA8r8g8b8, pfA8R8G8B8)), nullptr);
  EXPECT_EQ(GetPixelConverter(nullptr, pfA8R8G8B8), nullptr);
  EXPECT_EQ(GetPixelConverter(pfA8R8G8B8, nullptr), nullptr);
}

TEST(PixelConverter, BitFieldRescaling) {
  EXPECT_EQ(Convert("A8R8G8B8", "R5G6B5", {0xFF, 0xFF}), (std::vector<uint8_t>{255, 255, 255, 255}));
  EXPECT_EQ(Convert("A8R8G8B8", "R5G6B5", {0x01, 0x08}), (std::vector<uint8_t>{15, 0, 15, 255}));
  // 8 to 5 and 6 bits drops the low bits: B 0xFF -> 31, G 0x84 -> 33, R 0x0F -> 1.
  const std::vector<uint8_t> packed = Convert("R5G6B5", "R8G8B8", {0xFF, 0x84, 0x0F});
  EXPECT_EQ(packed[0] | packed[1] << 8, 31 | 33 << 5 | 1 << 11);
  EXPECT_EQ(Convert("R8G8B8", "R5G6B5", {0x01, 0x08}), (std::vector<uint8_t>{8, 0, 8}));
  EXPECT_EQ(Convert("R8G8B8", "X1R5G5B5", {0xFF, 0xFF}), (std::vector<uint8_t>{248, 248, 248}));
}

TEST(PixelConverter, AlphaAndLuminanceShareAKind) {
  EXPECT_EQ(Convert("Y8", "A8R8G8B8", {1, 2, 3, 77}), (std::vector<uint8_t>{77}));
  EXPECT_EQ(Convert("A8R8G8B8", "Y8", {90}), (std::vector<uint8_t>{0, 0, 0, 90}));
  EXPECT_EQ(Convert("R8G8B8", "A8", {90}), (std::vector<uint8_t>{90, 90, 90}));
  // Grey into the 16-bit standard formats: one grey pixel per byte.
  const std::vector<uint8_t> grey = Convert("R5G6B5", "Y8", {255});
  EXPECT_EQ(grey[0] | grey[1] << 8, 0xFFFF);
}

TEST(PixelConverter, AlphaIsSetOnEveryPixelIncludingTheLast) {
  const std::vector<uint8_t> in = testing::RandomBytes(3 * 37, 5);
  const std::vector<uint8_t> out = Convert("A8R8G8B8", "R8G8B8", in);
  for (size_t i = 0; i < 37; ++i) {
    EXPECT_EQ(out[i * 4 + 3], 255);
    EXPECT_EQ(out[i * 4 + 2], in[i * 3 + 2]);
  }
}

TEST(PixelConverter, WideComponentsRescale) {
  const std::vector<uint8_t> wide = Convert("A16R16G16B16", "A8R8G8B8", {0x12, 0x34, 0xFF, 0x80});
  EXPECT_EQ(wide, (std::vector<uint8_t>{0x12, 0x12, 0x34, 0x34, 0xFF, 0xFF, 0x80, 0x80}));
  EXPECT_EQ(Convert("A8R8G8B8", "A16R16G16B16", wide), (std::vector<uint8_t>{0x12, 0x34, 0xFF, 0x80}));
  EXPECT_EQ(Convert("A16R16G16B16", "R8G8B8", {1, 2, 3}), (std::vector<uint8_t>{1, 1, 2, 2, 3, 3, 255, 255}));
}

// ffmpeg names for our formats: bytes in memory order.
struct TFfmpegPair {
  const char* Ours;
  const char* Theirs;
};
const TFfmpegPair kFfmpegFormats[] = {
    {"R8G8B8", "bgr24"}, {"B8G8R8", "rgb24"}, {"A8R8G8B8", "bgra"}, {"A8B8G8R8", "rgba"}, {"Y8", "gray"}};

class PixelConverterLoops : public ::testing::TestWithParam<core::TSimdLevel> {
 protected:
  void SetUp() override { Saved_ = core::SetSimdLevel(GetParam()); }
  void TearDown() override { core::SetSimdLevel(Saved_); }
  core::TSimdLevel Saved_ = core::TSimdLevel::Scalar;
};
INSTANTIATE_TEST_SUITE_P(EveryLevel, PixelConverterLoops, ::testing::ValuesIn(testing::kSimdLevels),
                         testing::SimdLevelParamName);

TEST_P(PixelConverterLoops, ShufflesEqualFfmpegConversions) {
  // Width 53 leaves tails after the vector loops.
  const int w = 53, h = 7;
  for (const TFfmpegPair& from : kFfmpegFormats) {
    for (const TFfmpegPair& to : kFfmpegFormats) {
      // Grey from colour differs by design: this system copies the alpha (or
      // nothing) into the grey byte rather than computing luminance, and grey
      // to 4-byte formats becomes alpha. Those pairs have no ffmpeg twin.
      const bool fromGrey = std::string(from.Theirs) == "gray", toGrey = std::string(to.Theirs) == "gray";
      if (toGrey || (fromGrey && GetPixelFormat(to.Ours)->BytesPerPixel() == 4)) continue;
      SCOPED_TRACE(std::string(from.Theirs) + " -> " + to.Theirs);
      const std::vector<uint8_t> in =
          testing::RandomBytes(size_t(w * h * GetPixelFormat(from.Ours)->BytesPerPixel()), 11);
      const std::vector<uint8_t> reference = testing::FfmpegRaw(in, w, h, from.Theirs, to.Theirs);
      ASSERT_FALSE(reference.empty());
      EXPECT_EQ(Convert(to.Ours, from.Ours, in), reference);
    }
  }
}

TEST(PixelConverter, PremultiplyAllPairs) {
  std::vector<uint8_t> straight(65536 * 4);
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c < 256; ++c) {
      uint8_t* p = &straight[(a << 8 | c) * 4];
      p[0] = uint8_t(c);
      p[1] = uint8_t(255 - c);
      p[2] = uint8_t(c);
      p[3] = uint8_t(a);
    }
  const std::vector<uint8_t> premultiplied = Convert("A8r8g8b8", "A8R8G8B8", straight);
  const std::vector<uint8_t> back = Convert("A8R8G8B8", "A8r8g8b8", premultiplied);
  for (uint32_t i = 0; i < 65536; ++i) {
    const uint32_t a = i >> 8;
    for (int k = 0; k < 3; ++k) {
      const int32_t c = straight[i * 4 + k], p = premultiplied[i * 4 + k], u = back[i * 4 + k];
      ASSERT_EQ(p, a == 255 ? c : int32_t(c * a >> 8)) << i;
      ASSERT_LE(p, int32_t(a)) << i;
      ASSERT_EQ(premultiplied[i * 4 + 3], a);
      if (a == 0) {
        ASSERT_EQ(u, 0);
        continue;
      }
      // Premultiplying keeps about a / 256 of the levels; un-premultiplying
      // with (65280 div a) * p shr 8 can come back at most 255 div a + 3 low,
      // never high.
      ASSERT_LE(u, c) << i;
      ASSERT_LE(c - u, int32_t(255 / a) + 3) << i;
    }
  }
}

TEST(PixelConverter, UnpremultiplySaturates) {
  EXPECT_EQ(Convert("A8R8G8B8", "A8r8g8b8", {100, 100, 100, 128}),
            (std::vector<uint8_t>{199, 199, 199, 128}));
  // Colour above alpha is no valid premultiplied pixel; it clamps instead of
  // wrapping to 253.
  EXPECT_EQ(Convert("A8R8G8B8", "A8r8g8b8", {200, 0, 0, 100}), (std::vector<uint8_t>{255, 0, 0, 100}));
  EXPECT_EQ(Convert("A8R8G8B8", "A8r8g8b8", {9, 8, 7, 0}), (std::vector<uint8_t>{9, 8, 7, 0}));
}

TEST(PixelRows, VectorLoopsEqualScalarRules) {
  const std::vector<uint8_t> in = testing::RandomBytes(4 * 1001, 3);
  std::vector<uint8_t> fast(in.size()), exact(in.size());
  PremultiplyPixelsFast(fast.data(), in.data(), 1001);
  PremultiplyPixelsExact(exact.data(), in.data(), 1001);
  for (size_t i = 0; i < 1001; ++i) {
    const uint32_t a = in[i * 4 + 3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t c = in[i * 4 + k];
      ASSERT_EQ(fast[i * 4 + k], a == 255 ? c : c * a >> 8);
      ASSERT_EQ(exact[i * 4 + k], a == 255 ? c : c * a / 255);
    }
  }
  // In place gives the same.
  std::vector<uint8_t> inPlace = in;
  PremultiplyPixelsFast(inPlace.data(), inPlace.data(), 1001);
  EXPECT_EQ(inPlace, fast);
}

TEST(PixelRows, EveryLevelEqualsTheScalarLoops) {
  // Odd counts and offsets leave tails and unaligned blocks; in place too.
  std::vector<uint8_t> in = testing::RandomBytes(4 * 1037 + 3, 5);
  // Some opaque and transparent pixels, which take their own branches.
  for (size_t i = 0; i + 4 <= in.size(); i += 44) in[i + 3] = 255;
  for (size_t i = 8; i + 4 <= in.size(); i += 52) in[i + 3] = 0;
  auto plan = [](TPixelFormat* From, TPixelFormat* To) {
    return MakeByteShuffle(AsCommonPixelFormat(From)->Parts(), AsCommonPixelFormat(To)->Parts());
  };
  const TConvertByte plans[] = {plan(pfA8R8G8B8, pfA8B8G8R8), plan(pfR8G8B8, pfA8B8G8R8),
                                plan(pfB8G8R8, pfX8B8G8R8)};
  for (int32_t count : {1, 7, 8, 15, 16, 17, 33, 1000}) {
    for (int32_t offset : {0, 1, 3}) {
      SCOPED_TRACE(std::to_string(count) + " at " + std::to_string(offset));
      const uint8_t* source = in.data() + offset;
      auto run = [&] {
        std::vector<std::vector<uint8_t>> out;
        for (auto row : {&PremultiplyPixelsFast, &PremultiplyPixelsExact, &UnpremultiplyPixels}) {
          out.emplace_back(size_t(count) * 4);
          row(out.back().data(), source, count);
          std::vector<uint8_t> inPlace(source, source + size_t(count) * 4);
          row(inPlace.data(), inPlace.data(), count);
          out.push_back(inPlace);
        }
        for (const TConvertByte& plan : plans) {
          out.emplace_back(size_t(count) * size_t(plan.DestStride));
          ShuffleBytesRow(plan, out.back().data(), source, count);
        }
        return out;
      };
      const auto results = testing::AtEverySimdLevel(run);
      for (size_t level = 1; level < results.size(); ++level) EXPECT_EQ(results[level], results[0]) << level;
    }
  }
}

// Dropping the fourth byte of 4-byte pixels (a 32-bit read-back into a 24-bit
// frame): every length from 0 to 70 (all tails of the 16-pixel steps, up to
// four steps) and two long ones, source and destination rows at unaligned
// addresses and in place, at every level, against the bytes picked out here.
TEST(PixelRows, DropFourthBytesKeepsTheFirstThreeOfEveryPixel) {
  const std::vector<uint8_t> in = testing::RandomBytes(4 * 1100, 29);
  std::vector<int32_t> counts = {1000, 1001};
  for (int32_t count = 0; count <= 70; ++count) counts.push_back(count);
  for (int32_t count : counts) {
    for (int32_t offset : {0, 1, 3}) {
      for (int32_t at : {0, 1, 2}) {
        SCOPED_TRACE(std::to_string(count) + " from " + std::to_string(offset) + " to " + std::to_string(at));
        const uint8_t* source = in.data() + offset;
        std::vector<uint8_t> want(size_t(at) + size_t(count) * 3 + 8, 0xA5);
        for (int32_t i = 0; i < count; ++i)
          for (int32_t c = 0; c < 3; ++c) want[size_t(at + 3 * i + c)] = source[4 * i + c];
        for (const auto& got : testing::AtEverySimdLevel([&] {
               std::vector<uint8_t> out(size_t(at) + size_t(count) * 3 + 8, 0xA5);
               DropFourthBytesRow(out.data() + at, source, count);
               std::vector<uint8_t> inPlace(size_t(at), 0);
               inPlace.insert(inPlace.end(), source, source + size_t(count) * 4 + 8);
               DropFourthBytesRow(inPlace.data() + at, inPlace.data() + at, count);
               inPlace.resize(size_t(at) + size_t(count) * 3);
               return std::pair{out, inPlace};
             })) {
          ASSERT_EQ(got.first, want);  // nothing written before the first or past the last pixel
          ASSERT_EQ(std::vector<uint8_t>(got.second.begin() + at, got.second.end()),
                    std::vector<uint8_t>(want.begin() + at, want.begin() + at + count * 3));
        }
      }
    }
  }
}

// What a pixel of a standard format means: the byte of each channel (-1:
// none), and whether the channels are 16 bits (read from the high byte).
struct TChannelPlan {
  const char* Name;
  int32_t Bytes;
  int32_t B, G, R, A;
  bool Premultiplied, Wide;
};
const TChannelPlan kChannelPlans[] = {
    {"R8G8B8", 3, 0, 1, 2, -1, false, false},   {"A8R8G8B8", 4, 0, 1, 2, 3, false, false},
    {"B8G8R8", 3, 2, 1, 0, -1, false, false},   {"A8B8G8R8", 4, 2, 1, 0, 3, false, false},
    {"X8B8G8R8", 4, 2, 1, 0, -1, false, false}, {"A8r8g8b8", 4, 0, 1, 2, 3, true, false},
    {"A8b8g8r8", 4, 2, 1, 0, 3, true, false},   {"A16R16G16B16", 8, 0, 2, 4, 6, false, true}};

uint32_t ReadChannel(const TChannelPlan& F, const uint8_t* P, int32_t At) {
  return F.Wide ? P[At + 1] : P[At];  // 16-bit v narrows to v >> 8
}
void WriteChannel(const TChannelPlan& F, uint8_t* P, int32_t At, uint32_t V) {
  if (!F.Wide) {
    P[At] = uint8_t(V);
    return;
  }
  P[At] = P[At + 1] = uint8_t(V);  // 8-bit v widens to v * 257
}

// The conversion of one pixel by the rule written out apart: straight alpha
// into a premultiplied format is c * a shr 8 (alpha 255 kept, alpha 0 gives
// 0); premultiplied into straight with alpha is (65280 div a) * c shr 8,
// saturated (alpha 0 and 255 kept); dropping alpha keeps the colour.
void ExpectedPixel(const TChannelPlan& To, uint8_t* Out, const TChannelPlan& From, const uint8_t* In) {
  uint32_t c[3] = {ReadChannel(From, In, From.B), ReadChannel(From, In, From.G),
                   ReadChannel(From, In, From.R)};
  const uint32_t a = From.A >= 0 ? ReadChannel(From, In, From.A) : 255;
  const bool toAlpha = To.A >= 0;
  for (uint32_t& v : c) {
    if (To.Premultiplied && !From.Premultiplied && From.A >= 0 && a != 255) v = v * a >> 8;
    if (From.Premultiplied && !To.Premultiplied && toAlpha && a != 0 && a != 255)
      v = std::min<uint32_t>(255, ((65280 / a) * v) >> 8);
  }
  std::memset(Out, 0, size_t(To.Bytes));
  WriteChannel(To, Out, To.B, c[0]);
  WriteChannel(To, Out, To.G, c[1]);
  WriteChannel(To, Out, To.R, c[2]);
  if (toAlpha) WriteChannel(To, Out, To.A, a);
}

TEST(PixelConverter, OneAlphaRuleForEveryPairOfStandardFormats) {
  const int32_t count = 301;
  for (const TChannelPlan& from : kChannelPlans) {
    std::vector<uint8_t> in = testing::RandomBytes(size_t(count * from.Bytes), 17);
    // Wide channels hold values an 8-bit channel widens to, so every pair
    // can be checked exactly.
    if (from.Wide)
      for (size_t i = 0; i < in.size(); i += 2) in[i] = in[i + 1];
    for (const TChannelPlan& to : kChannelPlans) {
      if (&from == &to) continue;
      SCOPED_TRACE(std::string(from.Name) + " -> " + to.Name);
      std::vector<uint8_t> expected(size_t(count * to.Bytes));
      for (int32_t i = 0; i < count; ++i)
        ExpectedPixel(to, &expected[size_t(i * to.Bytes)], from, &in[size_t(i * from.Bytes)]);
      for (const std::vector<uint8_t>& got :
           testing::AtEverySimdLevel([&] { return Convert(to.Name, from.Name, in); }))
        ASSERT_EQ(got, expected);
    }
  }
}

TEST(PixelConverter, PremultipliedTargetsNeverHoldColourAboveAlpha) {
  // Every standard format not itself premultiplied (random bytes are no
  // valid premultiplied pixels), bit-packed and grey ones included.
  for (int32_t i = 0; i < kStandardFormatCount; ++i) {
    TPixelFormat* from = GetPixelFormat(kStandardFormatNames[i]);
    if (from->Premultiplied()) continue;
    const std::vector<uint8_t> in = testing::RandomBytes(size_t(97 * from->BytesPerPixel()), 23);
    for (const char* to : {"A8r8g8b8", "A8b8g8r8"}) {
      SCOPED_TRACE(std::string(kStandardFormatNames[i]) + " -> " + to);
      const std::vector<uint8_t> out = Convert(to, kStandardFormatNames[i], in);
      for (size_t p = 0; p < out.size(); p += 4)
        for (int k = 0; k < 3; ++k) ASSERT_LE(out[p + k], out[p + 3]) << p / 4;
    }
  }
}

}  // namespace
}  // namespace raster
