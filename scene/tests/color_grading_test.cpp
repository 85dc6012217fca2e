// Colour grading tables: the cube and ramp layouts, the video cube against a
// numpy transcription, the identity arithmetic, the conversion cubes against
// Little CMS 2 called here, and grade textures drawn through the 3D drawer
// and read back against the numpy transcription of the filters.
#include "scene/color_grading.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "graphics/codecs/icc_color_profile.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/filter_test_support.h"
#include "scene/tests/scene_render_support.h"

namespace scene {
namespace {

using test_support::RunReference;

// One row runs through the levels of one channel; the row number combines the levels of the other
// two.
core::TRef<raster::TSysBitmap> Cube24() {
  return raster::CreateSysBitmap({kCubeLevels, kCubeRows}, raster::pfR8G8B8.Get());
}
core::TRef<raster::TSysBitmap> Cube32() {
  return raster::CreateSysBitmap({kCubeLevels, kCubeRows}, raster::pfA8R8G8B8.Get());
}

// A file that does not exist gives an empty vector, so callers check the size before they index
// into it.
std::vector<uint8_t> ReadAndRemove(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(Path.c_str());
  return bytes;
}

// The process id keeps test processes that run at the same time from overwriting each other's
// files.
std::string TempPath(const std::string& Name) {
  return testing::TempDir() + "/" + Name + "." + std::to_string(getpid()) + ".bin";
}

TEST(ColorCubes, LevelValues) {
  const int32_t n[] = {0, 1, 4, 31, 16};
  // The values are n * 255 / 31 to the nearest integer: 4 gives 32.9 and so 33, 16 gives 131.6 and
  // so 132.
  const int32_t want[] = {0, 8, 33, 255, 132};
  for (size_t i = 0; i < std::size(n); ++i) EXPECT_EQ(CubeLevelValue(n[i]), want[i]) << n[i];
}

TEST(ColorCubes, IdentityLayout) {
  auto c24 = Cube24();
  auto c32 = Cube32();
  FillIdentityColorCube(c24.Get());
  FillIdentityColorCube32(c32.Get());
  for (int32_t row = 0; row < kCubeRows; ++row)
    for (int32_t k = 0; k < kCubeLevels; ++k) {
      const raster::TFColor p = c24->ScanLines24(row)[k];
      // Blue changes slowest, then green, and red runs along the row. Row 33 is blue level 1 and
      // green level 1, so its entries have B = 8 and G = 8.
      ASSERT_EQ(p.B, CubeLevelValue(row / 32));
      ASSERT_EQ(p.G, CubeLevelValue(row % 32));
      ASSERT_EQ(p.R, CubeLevelValue(k));
      const uint32_t q = c32->ScanLines32(row)[k];
      // The 32-bit cube holds the same colours with alpha 255, packed with red above green above
      // blue.
      ASSERT_EQ(q, 0xFF000000u | uint32_t(p.R) << 16 | uint32_t(p.G) << 8 | p.B);
    }
}

TEST(ColorCubes, GreyRamp) {
  auto ramp = raster::CreateSysBitmap({kRampWidth, kRampRows}, raster::pfA8R8G8B8.Get());
  FillGreyRamp(ramp.Get());
  // All rows of the ramp are alike; column 100, for example, is 0xFF646464 in each.
  for (int32_t y = 0; y < kRampRows; ++y)
    for (uint32_t i = 0; i < 256; ++i) ASSERT_EQ(ramp->ScanLines32(y)[i], 0xFF000000u | i << 16 | i << 8 | i);
}

TEST(ColorCubes, WrongBitmapsAssert) {
  auto c32 = Cube32();
  auto c24 = Cube24();
  // The pixel format is right here but there are only 32 rows, so it is the size check that has to
  // refuse it.
  auto small = raster::CreateSysBitmap({32, 32}, raster::pfR8G8B8.Get());
  EXPECT_THROW(FillYuvColorCube(c32.Get()), core::EAssertionFailed);
  EXPECT_THROW(FillIdentityColorCube32(c24.Get()), core::EAssertionFailed);
  EXPECT_THROW(SubtractIdentityCube(small.Get()), core::EAssertionFailed);
  // This one has the 32-bit format the ramp uses, and only its dimensions are wrong.
  EXPECT_THROW(FillGreyRamp(c32.Get()), core::EAssertionFailed);
  EXPECT_THROW(AddIdentityCube(nullptr), core::EAssertionFailed);
}

// The entry of Y level 31 and U, V level 16: red is 284.67 before the clamp.
TEST(ColorCubes, YuvBrightRedClamps) {
  // Level 31 stands for 255 and level 16 for 132, which is 4 above the neutral 128 of U and V.
  const double y = 255, v = 132 - 128.0;
  const double c = (y - 16) * 1.1643835616438356;
  EXPECT_NEAR(c, 278.29, 0.005);
  EXPECT_NEAR(c + 1.596 * v, 284.67, 0.005);
  auto cube = Cube24();
  FillYuvColorCube(cube.Get());
  // Y takes the slow place in the row number, 32 * 31. U and V have the same level here, so this
  // entry cannot tell which of them is the row and which the column; the comparison with numpy
  // covers that.
  const raster::TFColor e = cube->ScanLines24(32 * 31 + 16)[16];
  EXPECT_EQ(e.R, 255);
  EXPECT_EQ(e.G, 255);  // 278.29 - 3.252 - 1.564
  EXPECT_EQ(e.B, 255);  // 278.29 + 8.072
  auto cube32 = Cube32();
  FillYuvColorCube32(cube32.Get());
  EXPECT_EQ(cube32->ScanLines32(32 * 31 + 16)[16], 0xFFFFFFFFu);
}

// Every entry of both video cubes against the numpy transcription.
TEST(ColorCubes, YuvCubeEqualsNumpy) {
  const std::string path = TempPath("yuv_cube");
  // The script writes the cube to the file named in its argument, and what it prints is not used.
  RunReference("yuv_cube.py", "'" + path + "'");
  const std::vector<uint8_t> want = ReadAndRemove(path);
  // An interpreter or numpy that is missing shows up here as an empty file, before anything is
  // read through the pointer below.
  ASSERT_EQ(want.size(), size_t(kCubeRows) * kCubeLevels * 3) << "/usr/bin/python3 with numpy";
  auto c24 = Cube24();
  auto c32 = Cube32();
  FillYuvColorCube(c24.Get());
  FillYuvColorCube32(c32.Get());
  for (int32_t row = 0; row < kCubeRows; ++row)
    for (int32_t k = 0; k < kCubeLevels; ++k) {
      // The file has three bytes an entry, blue first, with the rows one after another and no
      // padding. Row 1, column 2 starts at byte (32 + 2) * 3 = 102.
      const uint8_t* w = &want[(size_t(row) * kCubeLevels + size_t(k)) * 3];
      const raster::TFColor p = c24->ScanLines24(row)[k];
      ASSERT_EQ(p.B, w[0]) << row << ", " << k;
      ASSERT_EQ(p.G, w[1]) << row << ", " << k;
      ASSERT_EQ(p.R, w[2]) << row << ", " << k;
      ASSERT_EQ(c32->ScanLines32(row)[k], 0xFF000000u | uint32_t(w[2]) << 16 | uint32_t(w[1]) << 8 | w[0]);
    }
}

TEST(ColorCubes, IdentityDifferencesRoundTrip) {
  auto cube = Cube24();
  FillIdentityColorCube(cube.Get());
  // The identity minus itself must be zero everywhere, which makes zero the neutral difference.
  SubtractIdentityCube(cube.Get());
  for (int32_t row = 0; row < kCubeRows; ++row)
    for (int32_t k = 0; k < kCubeLevels; ++k) {
      const raster::TFColor p = cube->ScanLines24(row)[k];
      // The OR of the three channels is zero only when each of them is.
      ASSERT_EQ(p.B | p.G | p.R, 0);
    }
  // Differences wrap modulo 256 both ways.
  FillYuvColorCube(cube.Get());
  // The subtraction works in place, so the original is kept aside for both comparisons.
  auto copy = Cube24();
  copy->CopyFrom(cube.Get());
  SubtractIdentityCube(cube.Get());
  // Row 0, column 31 of the identity is pure red, 255. Taking 255 away modulo 256 is the same as
  // adding 1, so a red of 10 would become 11.
  EXPECT_EQ(cube->ScanLines24(0)[31].R, uint8_t(copy->ScanLines24(0)[31].R - 255));
  AddIdentityCube(cube.Get());
  // Only the three colour bytes of each entry are compared, not any padding at the end of a scan
  // line.
  for (int32_t row = 0; row < kCubeRows; ++row)
    ASSERT_EQ(std::memcmp(cube->ScanLines24(row), copy->ScanLines24(row), kCubeLevels * 3), 0) << row;
}

// ---- conversion cubes ---------------------------------------------------------------

class TConversionCubeTest : public ::testing::Test {
 protected:
  // Conversion cubes are kept between calls in state the whole process shares. Freeing them first
  // lets each test start without a cube left by an earlier one.
  void SetUp() override {
    codecs::StartIccColorProfileUnit();
    FreeConversionCubes();
  }
  // Some tests switch colour management off. Switching it on here restores it even when a failed
  // ASSERT leaves the test early.
  void TearDown() override {
    FreeConversionCubes();
    raster::SetColorManagementEnabled(true);
  }
  // A conversion cube made apart: the identity cube (video's cube too maps
  // the RGB of its matrix) through cmsDoTransform from Source's to Target's
  // ICC bytes.
  static std::vector<uint32_t> LcmsCube(raster::TColorProfile* Source, raster::TColorProfile* Target) {
    auto cube = Cube32();
    FillIdentityColorCube32(cube.Get());
    // The rows are copied into one block without gaps, so a single transform call can cover the
    // whole cube.
    std::vector<uint32_t> pixels(size_t(kCubeRows) * kCubeLevels);
    for (int32_t row = 0; row < kCubeRows; ++row)
      std::memcpy(&pixels[size_t(row) * kCubeLevels], cube->ScanLines32(row), kCubeLevels * 4);
    cmsHPROFILE in = cmsOpenProfileFromMem(Source->Data.Data(), cmsUInt32Number(Source->Data.Length()));
    cmsHPROFILE out = cmsOpenProfileFromMem(Target->Data.Data(), cmsUInt32Number(Target->Data.Length()));
    EXPECT_TRUE(in && out);
    // BGRA is the byte order in memory of a 0xAARRGGBB value on a little-endian machine. The
    // copy-alpha flag carries alpha across, so it can be compared like the colours.
    cmsHTRANSFORM t =
        cmsCreateTransform(in, TYPE_BGRA_8, out, TYPE_BGRA_8, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    EXPECT_NE(t, nullptr);
    // Source and destination may be the same buffer because both formats have four bytes a pixel.
    // If no transform could be made, the pixels stay the identity and the failed EXPECT above
    // reports it.
    if (t) cmsDoTransform(t, pixels.data(), pixels.data(), cmsUInt32Number(pixels.size()));
    if (t) cmsDeleteTransform(t);
    if (in) cmsCloseProfile(in);
    if (out) cmsCloseProfile(out);
    return pixels;
  }
  // Allows a difference of one step in each channel, alpha included, for rounding. A failed ASSERT
  // in here leaves only this function, and the calling test goes on.
  static void ExpectWithinOne(const raster::TSysBitmap* Got, const std::vector<uint32_t>& Want) {
    int32_t changed = 0;
    for (int32_t row = 0; row < kCubeRows; ++row)
      for (int32_t k = 0; k < kCubeLevels; ++k) {
        const uint32_t g = Got->ScanLines32(row)[k], w = Want[size_t(row) * kCubeLevels + size_t(k)];
        // The shift binds tighter than the mask: 0xFF102030 with shift 8 gives 0x20, the green
        // byte.
        for (int32_t shift : {0, 8, 16, 24})
          ASSERT_LE(std::abs(int32_t(g >> shift & 255) - int32_t(w >> shift & 255)), 1)
              << "row " << row << " column " << k << " shift " << shift;
      }
    // The transform did something: the profiles differ.
    auto identity = Cube32();
    // Two cubes that had both been left unconverted would also agree, so at least one row has to
    // differ from the identity.
    FillIdentityColorCube32(identity.Get());
    for (int32_t row = 0; row < kCubeRows; ++row)
      changed += std::memcmp(identity->ScanLines32(row), Got->ScanLines32(row), kCubeLevels * 4) != 0;
    EXPECT_GT(changed, 0);
  }
};

TEST_F(TConversionCubeTest, RgbCubeEqualsLcmsOnEveryEntry) {
  raster::TColorProfile* adobe = raster::BuiltinColorProfile(u"AdobeRGB");
  ASSERT_NE(adobe, nullptr);
  // LcmsCube opens the profile from these bytes, so a profile without any would make the
  // comparison meaningless.
  ASSERT_GT(adobe->Data.Length(), 0);
  core::TRef<raster::TSysBitmap> cube = GetConversionCube(true, adobe);
  ASSERT_NE(cube, nullptr);
  ASSERT_EQ(cube->PixelFormat(), raster::pfA8R8G8B8.Get());
  ExpectWithinOne(cube.Get(), LcmsCube(RGBSourceProfile(), adobe));
}

TEST_F(TConversionCubeTest, VideoCubeEqualsLcmsOnEveryEntry) {
  raster::TColorProfile* adobe = raster::BuiltinColorProfile(u"AdobeRGB");
  ASSERT_NE(VideoSourceProfile(), nullptr);
  core::TRef<raster::TSysBitmap> cube = GetConversionCube(false, adobe);
  ASSERT_NE(cube, nullptr);
  // The reference starts from the identity cube, not from Y, U and V levels: the cube for video is
  // also indexed by RGB, after the matrix, and differs from the RGB one only in its source
  // profile.
  const std::vector<uint32_t> want = LcmsCube(VideoSourceProfile(), adobe);
  for (int32_t row = 0; row < kCubeRows; ++row)
    for (int32_t k = 0; k < kCubeLevels; ++k)
      for (int32_t shift : {0, 8, 16})
        ASSERT_LE(std::abs(int32_t(cube->ScanLines32(row)[k] >> shift & 255) -
                           int32_t(want[size_t(row) * kCubeLevels + size_t(k)] >> shift & 255)),
                  1)
            << row << ", " << k;
}

TEST_F(TConversionCubeTest, SharedPerProfile) {
  raster::TColorProfile* adobe = raster::BuiltinColorProfile(u"AdobeRGB");
  core::TRef<raster::TSysBitmap> first = GetConversionCube(true, adobe);
  core::TRef<raster::TSysBitmap> again = GetConversionCube(true, adobe);
  // The same object comes back, not an equal copy, so a repeated request makes no new transform.
  EXPECT_EQ(first.Get(), again.Get());
  // Dropped so that the reference count checked further down includes no second holder from this
  // test.
  again = nullptr;
  // The other kind has its own slot.
  core::TRef<raster::TSysBitmap> video = GetConversionCube(false, adobe);
  EXPECT_NE(video.Get(), first.Get());
  // The request for the video cube in between must not have pushed out the RGB one.
  EXPECT_EQ(GetConversionCube(true, adobe).Get(), first.Get());
  // Another profile: a new cube; the old one is let go (only this test holds it).
  core::TRef<raster::TSysBitmap> srgb = GetConversionCube(true, raster::SRGBColorProfile());
  // The first cube is still held here, so its address cannot have been reused and different
  // pointers do mean different cubes.
  EXPECT_NE(srgb.Get(), first.Get());
  EXPECT_EQ(first->RefCount(), 1);
  // sRGB to sRGB converts nothing: the identity.
  auto identity = Cube32();
  // The comparison is exact, without the tolerance of one step: equal profiles must not bring in
  // rounding from a transform.
  FillIdentityColorCube32(identity.Get());
  for (int32_t row = 0; row < kCubeRows; ++row)
    ASSERT_EQ(std::memcmp(identity->ScanLines32(row), srgb->ScanLines32(row), kCubeLevels * 4), 0);
}

TEST_F(TConversionCubeTest, OffMeansIdentity) {
  raster::SetColorManagementEnabled(false);
  // The profile asked for is a different one from the source, yet with management off the result
  // has to be the plain identity.
  core::TRef<raster::TSysBitmap> cube = GetConversionCube(true, raster::BuiltinColorProfile(u"AdobeRGB"));
  auto identity = Cube32();
  FillIdentityColorCube32(identity.Get());
  for (int32_t row = 0; row < kCubeRows; ++row)
    ASSERT_EQ(std::memcmp(identity->ScanLines32(row), cube->ScanLines32(row), kCubeLevels * 4), 0);
  // Made without a profile, it is shared while management stays off.
  EXPECT_EQ(GetConversionCube(true, raster::SRGBColorProfile()).Get(), cube.Get());
  // Once management is on again, the unconverted cube kept from before must not be handed out for
  // a profile that needs a conversion.
  raster::SetColorManagementEnabled(true);
  EXPECT_NE(GetConversionCube(true, raster::BuiltinColorProfile(u"AdobeRGB")).Get(), cube.Get());
}

// The video cube for a profile of the video source's own bytes is the
// identity within 1 (the drawer then draws the matrix alone, without
// lookups); other profiles need their cube while management is on, none
// while it is off.
TEST_F(TConversionCubeTest, PlainCubeNeedsNoConversion) {
  core::TRef<raster::TSysBitmap> own = GetConversionCube(false, raster::SRGBColorProfile());
  ASSERT_NE(own, nullptr);
  auto plain = Cube32();
  FillIdentityColorCube32(plain.Get());
  // Takes the largest difference over all entries and channels and checks it once, so a failure
  // reports how far off the cube is.
  int32_t worst = 0;
  for (int32_t row = 0; row < kCubeRows; ++row)
    for (int32_t k = 0; k < kCubeLevels; ++k)
      for (int32_t shift : {0, 8, 16, 24})
        worst = std::max(worst, std::abs(int32_t(own->ScanLines32(row)[k] >> shift & 255) -
                                         int32_t(plain->ScanLines32(row)[k] >> shift & 255)));
  EXPECT_LE(worst, 1);
  // Needed is expected only when management is on and the profile differs from the source. A nil
  // profile stands for the output profile.
  struct TCase {
    bool Managed, Rgb;
    raster::TColorProfile* Profile;
    bool Needed;
  } cases[] = {
      {true, false, raster::SRGBColorProfile(), false},
      {true, false, nullptr, false},  // the output profile: sRGB
      {true, true, raster::SRGBColorProfile(), false},
      {true, false, raster::BuiltinColorProfile(u"AdobeRGB"), true},
      {true, true, raster::BuiltinColorProfile(u"AdobeRGB"), true},
      {false, false, raster::BuiltinColorProfile(u"AdobeRGB"), false},
      {false, true, raster::BuiltinColorProfile(u"AdobeRGB"), false},
  };
  for (const TCase& c : cases) {
    // The setting is global and the last cases leave it off; TearDown switches it on again.
    raster::SetColorManagementEnabled(c.Managed);
    EXPECT_EQ(NeedsConversionCube(c.Rgb, c.Profile), c.Needed)
        << c.Managed << c.Rgb << (c.Profile ? core::UTF16ToUTF8(c.Profile->Name) : "nil");
  }
}

// A profile may carry an empty name (one made from bytes without a file):
// its converted cube is still no cube of "no conversion", and the other way
// round.
TEST_F(TConversionCubeTest, UnnamedProfileIsNoProfile) {
  raster::TColorProfile* adobe = raster::BuiltinColorProfile(u"AdobeRGB");
  // The same bytes as AdobeRGB but without a name, so the expected cube can still be computed from
  // the named profile.
  core::TRef<raster::TColorProfile> unnamed =
      raster::NewColorProfile({adobe->Data.Data(), size_t(adobe->Data.Length())}, u"");
  ASSERT_NE(unnamed, nullptr);
  auto identity = Cube32();
  FillIdentityColorCube32(identity.Get());
  // Compares whole rows byte for byte, so a single changed entry is enough to make it false.
  auto isIdentity = [&](const raster::TSysBitmap* Cube) {
    for (int32_t row = 0; row < kCubeRows; ++row)
      if (std::memcmp(identity->ScanLines32(row), Cube->ScanLines32(row), kCubeLevels * 4) != 0) return false;
    return true;
  };
  core::TRef<raster::TSysBitmap> converted = GetConversionCube(true, unnamed.Get());
  ASSERT_NE(converted, nullptr);
  ExpectWithinOne(converted.Get(), LcmsCube(RGBSourceProfile(), adobe));
  // With the cube of the unnamed profile already kept, a lookup by name alone would take "no
  // profile" for the same empty name and return the converted cube.
  raster::SetColorManagementEnabled(false);
  core::TRef<raster::TSysBitmap> off = GetConversionCube(true, nullptr);
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(isIdentity(off.Get()));
  raster::SetColorManagementEnabled(true);
  // The same mix-up in the other direction: the identity was kept last and must not be returned
  // for the unnamed profile.
  core::TRef<raster::TSysBitmap> again = GetConversionCube(true, unnamed.Get());
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(isIdentity(again.Get()));
}

// The display's profile file read again after it changed (a new
// calibration) keeps its name: the cube follows the new bytes.
TEST_F(TConversionCubeTest, ChangedProfileUnderTheSameNameMakesANewCube) {
  raster::TColorProfile* adobe = raster::BuiltinColorProfile(u"AdobeRGB");
  raster::TColorProfile* other = raster::BuiltinColorProfile(u"ZodivUDO");
  ASSERT_TRUE(adobe && other);
  ASSERT_GT(other->Data.Length(), 0);
  // Both profiles get the same name but different bytes, so only a comparison of the contents can
  // tell them apart.
  core::TRef<raster::TColorProfile> before =
      raster::NewColorProfile({adobe->Data.Data(), size_t(adobe->Data.Length())}, u"display.icc");
  core::TRef<raster::TColorProfile> after =
      raster::NewColorProfile({other->Data.Data(), size_t(other->Data.Length())}, u"display.icc");
  ASSERT_TRUE(before && after);
  core::TRef<raster::TSysBitmap> first = GetConversionCube(true, before.Get());
  ASSERT_NE(first, nullptr);
  ExpectWithinOne(first.Get(), LcmsCube(RGBSourceProfile(), adobe));
  core::TRef<raster::TSysBitmap> second = GetConversionCube(true, after.Get());
  ASSERT_NE(second, nullptr);
  // A stale cube would show here as the same pointer; the comparison after it also checks that the
  // new cube was made from the new bytes.
  EXPECT_NE(second.Get(), first.Get());
  ExpectWithinOne(second.Get(), LcmsCube(RGBSourceProfile(), other));
  // A second object over the same bytes under the same name shares the cube.
  core::TRef<raster::TColorProfile> copy =
      raster::NewColorProfile({other->Data.Data(), size_t(other->Data.Length())}, u"display.icc");
  // The match goes by name and bytes, not by the address of the profile object, so loading an
  // unchanged file again costs no new cube.
  EXPECT_EQ(GetConversionCube(true, copy.Get()).Get(), second.Get());
}

// Threads asking for cubes of two profiles at once: every answer is a whole
// cube of the profile asked for, kept alive by its caller's reference.
TEST(ConversionCubeThreads, ConcurrentRequestsGetWholeCubes) {
  // This test does not use the fixture, so it starts the profile unit and clears the kept cubes
  // itself.
  codecs::StartIccColorProfileUnit();
  FreeConversionCubes();
  raster::TColorProfile* profiles[2] = {raster::BuiltinColorProfile(u"AdobeRGB"), raster::SRGBColorProfile()};
  // The expected pixels are copied out on one thread before the others start, so they do not
  // depend on cubes that are replaced later.
  std::vector<uint32_t> want[2];
  for (int32_t p = 0; p < 2; ++p) {
    core::TRef<raster::TSysBitmap> cube = GetConversionCube(true, profiles[p]);
    ASSERT_NE(cube, nullptr);
    for (int32_t row = 0; row < kCubeRows; ++row)
      want[p].insert(want[p].end(), cube->ScanLines32(row), cube->ScanLines32(row) + kCubeLevels);
  }
  // The threads only count mismatches, and the check is made once on the main thread after they
  // have joined.
  std::atomic<int32_t> wrong{0};
  std::vector<std::thread> threads;
  for (int32_t t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int32_t i = 0; i < 20; ++i) {
        // Neighbouring threads ask for different profiles in the same round and each thread
        // alternates. As an RGB cube is kept for one profile at a time, the kept cube is replaced
        // again and again while others still read theirs.
        const int32_t p = (t + i) % 2;
        core::TRef<raster::TSysBitmap> cube = GetConversionCube(true, profiles[p]);
        // Every 97th row gives 11 rows, 0 to 970. As 97 is no multiple of 32, the sample varies
        // both channels held in the row number.
        for (int32_t row = 0; row < kCubeRows; row += 97)
          if (std::memcmp(cube->ScanLines32(row), &want[p][size_t(row) * kCubeLevels], kCubeLevels * 4) != 0)
            ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  FreeConversionCubes();
}

// ---- grade textures through the drawer --------------------------------------------

class TGradeTextureTest : public test_support::TRenderFixture {
 protected:
  // A 256 x 4 picture of the grey levels 0 .. 255 drawn 1:1 through Lookup
  // (as both lookups) in curve mode, read back: the first row.
  std::vector<uint32_t> DrawRamp(TCustomColorGradeTexture* Lookup, uint8_t Mode) {
    auto bitmap = raster::CreateSysBitmap({256, 4}, raster::pfA8R8G8B8.Get());
    for (int32_t y = 0; y < 4; ++y)
      for (uint32_t x = 0; x < 256; ++x) bitmap->ScanLines32(y)[x] = 0xFF000000u | x << 16 | x << 8 | x;
    // Detach gives up the local reference, so bitmap must not be used after this line.
    core::TRef<raster::TImage> picture = raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
    render3d::TImageDrawParams params;
    params.Smoothing = 0;
    // With the same table in both places the mix of 0.5 has no effect: half of a value plus half
    // of the same value is that value. The result shows the lookup alone.
    params.Lookup1 = params.Lookup2 = Lookup;
    params.GradeMix = 0.5f;
    params.ColourMode = Mode;
    core::TRef<raster::TImage> got = Frame(
        [&](render3d::T3DDrawer* D) {
          render3d::DrawImage(*D, picture.Get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
        },
        0xFF000000u);
    std::vector<uint32_t> row;
    // Any failure gives an empty row, so callers must check for 256 entries before they index into
    // it.
    if (!got) return row;
    auto* rows = dynamic_cast<raster::TSysBitmap*>(got->GetBitmap());
    if (!rows) return row;
    // Row 1 lies inside the picture, away from its upper and lower edges; the four rows were
    // filled alike.
    row.assign(rows->ScanLines32(1), rows->ScanLines32(1) + 256);
    return row;
  }
};

TEST_F(TGradeTextureTest, RampWithoutFilterIsTheGreyRamp) {
  // The screen has exactly the size of the picture, so pixel x of the result belongs to grey level
  // x.
  MakeScreen(256, 4);
  auto texture = core::New<TCustomColorGradeTexture>(Screen.Get(), 2);
  const std::vector<uint32_t> row = DrawRamp(texture.Get(), 2);
  ASSERT_EQ(row.size(), 256u);
  // Without a filter the table maps each level to itself; one step is allowed for rounding on the
  // way through the drawer.
  for (uint32_t i = 0; i < 256; ++i)
    for (int32_t shift : {0, 8, 16}) ASSERT_NEAR(double(row[i] >> shift & 255), double(i), 1.0) << i;
}

// A BrightContrast filter on a ramp texture, read back through the drawer,
// against the numpy transcription of the filter over the grey ramp.
TEST_F(TGradeTextureTest, BrightContrastRampEqualsNumpy) {
  const std::string path = TempPath("grade_filters");
  // The script prints one line a case and writes the tables to the file in the same order, so the
  // number of a line is also the number of its table.
  std::istringstream cases(RunReference("color_filters.py", "'" + path + "'"));
  const std::vector<uint8_t> want = ReadAndRemove(path);
  // A case is a ramp of 256 x 16 entries followed by a cube of 32 x 1024, four bytes an entry:
  // (4096 + 32768) * 4 = 147456 bytes.
  const size_t perCase = (256 * 16 + 32 * 1024) * 4;
  // The case "BrightContrast Bright=37 Contrast=-20" (the third).
  std::string line;
  size_t index = 0;
  // The break comes before the increment, so index is that of the matching line. Without a match,
  // line holds something else and the ASSERT below stops the test.
  for (; std::getline(cases, line); ++index)
    if (line == "BrightContrast Bright=37 Contrast=-20") break;
  ASSERT_EQ(line, "BrightContrast Bright=37 Contrast=-20") << "/usr/bin/python3 with numpy";
  ASSERT_GE(want.size(), (index + 1) * perCase);
  // The ramp comes first within a case, so no further offset is needed. For the third case, index
  // 2, it starts at byte 294912.
  const uint8_t* ramp = want.data() + index * perCase;

  // These parameters must stay the same as in the case name searched for above, as nothing else
  // ties the two together.
  auto block = test_support::Block(u"BrightContrast", {"Bright=37", "Contrast=-20"});
  core::TRef<TObjectFilter> filter = CreateFilterFromNode(block.Get());
  ASSERT_NE(filter, nullptr);
  // The screen has to exist before the texture, whose constructor takes it.
  MakeScreen(256, 4);
  auto texture = core::New<TCustomColorGradeTexture>(Screen.Get(), gkRamp);
  texture->SetFilter(filter.Get());
  const std::vector<uint32_t> row = DrawRamp(texture.Get(), 2);
  ASSERT_EQ(row.size(), 256u);
  int32_t moved = 0;
  // Only the first 256 entries, one row of the reference ramp, are needed. Blue is byte 0 there
  // and bits 0 to 7 in the pixel, so channel c matches a shift of 8 * c.
  for (size_t i = 0; i < 256; ++i) {
    for (int32_t c = 0; c < 3; ++c)
      ASSERT_NEAR(double(row[i] >> (8 * c) & 255), double(ramp[i * 4 + size_t(c)]), 1.0)
          << i << " channel " << c;
    // Counts the levels the reference itself changes. Without this, a filter with hardly any
    // effect would let an unfiltered ramp pass.
    moved += ramp[i * 4] != i;
  }
  EXPECT_GT(moved, 100);
}

// A colour cube texture with a filter, drawn at the lattice values it holds.
TEST_F(TGradeTextureTest, CubeTextureGradesThroughTheVolume) {
  auto block = test_support::Block(u"Invert", {});
  core::TRef<TObjectFilter> filter = CreateFilterFromNode(block.Get());
  ASSERT_NE(filter, nullptr);
  MakeScreen(256, 4);
  auto texture = core::New<TCustomColorGradeTexture>(Screen.Get(), gkCube);
  texture->SetFilter(filter.Get());
  // Setting the filter has already built the texture on the device; no draw call was needed first.
  ASSERT_NE(texture->DeviceObject, nullptr);
  // Mode 1 goes with the cube, where mode 2 in the tests above goes with the ramp. The greys
  // mostly fall between the 32 stored levels, so interpolation is tested too.
  const std::vector<uint32_t> row = DrawRamp(texture.Get(), 1);
  ASSERT_EQ(row.size(), 256u);
  // Inverting is linear, so the trilinear lookup inverts every grey level.
  for (uint32_t i = 0; i < 256; ++i)
    for (int32_t shift : {0, 8, 16}) ASSERT_NEAR(double(row[i] >> shift & 255), 255.0 - i, 1.5) << i;
}

TEST_F(TGradeTextureTest, NoDeviceNoTexture) {
  MakeScreen(16, 16);
  auto texture = core::New<TCustomColorGradeTexture>(Screen.Get(), gkCube);
  // The renderer goes away after the texture was created, so the texture has to notice this when
  // it is asked and answer nil.
  Screen->ReleaseRenderer();
  EXPECT_EQ(texture->GetTexture(), nullptr);
}

TEST_F(TGradeTextureTest, BaseOfWrongSizeIsRefused) {
  MakeScreen(16, 16);
  auto texture = core::New<TCustomColorGradeTexture>(Screen.Get(), gkCube);
  auto small = raster::CreateSysBitmap({16, 16}, raster::pfA8R8G8B8.Get());
  texture->SetBase(small.Get(), false);
  // The refused bitmap leaves Base nil, and the call does not throw.
  EXPECT_EQ(texture->Base, nullptr);
  auto cube = Cube32();
  texture->SetBase(cube.Get(), false);
  // The pointers are equal, so Base refers to the caller's bitmap and not to a copy of it.
  EXPECT_EQ(texture->Base, cube.Get());
  // A picture's 24-bit colour table is taken too (widened as it is copied).
  auto cube24 = Cube24();
  texture->SetBase(cube24.Get(), false);
  EXPECT_EQ(texture->Base, cube24.Get());
  // The bitmaps are declared after the texture and are released before it, so the base is taken
  // off while they all still exist.
  texture->SetBase(nullptr, false);
}

}  // namespace
}  // namespace scene
