/*
 * Checks ICC colour conversion, profile loading and display profile lookup, mostly with Little CMS
 * as the judge: the expected pixels come from its own transform or from its tificc tool, never
 * from stored numbers. Profiles are read from the system's colour folder, taken from the built-in
 * tables, or built in memory by helpers that hand back plain bytes. Those bytes go either straight
 * into a profile object or through a temporary folder when the loader under test wants a file.
 * Conversions are compared channel by channel, and the largest difference found must stay within a
 * small bound.
 */
#include "graphics/codecs/icc_color_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "graphics/raster/builtin_profiles.h"
#include "graphics/raster/sys_bitmap.h"

namespace codecs {
namespace {

namespace fs = std::filesystem;
using raster::TColorProfile;
using raster::TFColor;

const fs::path kIccFolder = "/usr/share/color/icc";

// A file that cannot be opened gives an empty vector and no error, because the iterator is at its
// end at once. Tests that depend on a system profile therefore check for empty first.
std::vector<uint8_t> ReadIccFileBytes(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// The stream is a temporary, so it is flushed and closed when the statement ends; the file can be
// read as soon as this returns. An existing file is overwritten, which lets loops reuse one name.
void WriteBytes(const fs::path& Path, const std::vector<uint8_t>& Bytes) {
  std::ofstream(Path, std::ios::binary)
      .write(reinterpret_cast<const char*>(Bytes.data()), std::streamsize(Bytes.size()));
}
core::TByteDynArray ToArray(const std::vector<uint8_t>& Bytes) {
  return core::TByteDynArray(Bytes.data(), int32_t(Bytes.size()));
}
core::UString Utf16PathOf(const fs::path& Path) { return core::UTF8ToUTF16(Path.string()); }

// A folder of its own for one test, removed afterwards.
class TIccColorProfileTempFolder {
 public:
  // mkdtemp replaces the six X characters in place, so it needs the string's own writable buffer,
  // and the name is only valid after the call. If the folder cannot be made, Path is left empty.
  TIccColorProfileTempFolder() {
    std::string name = (fs::temp_directory_path() / "xyl_icc_XXXXXX").string();
    Path = ::mkdtemp(name.data()) ? fs::path(name) : fs::path();
  }
  // The error_code overload keeps a failed removal from throwing out of a destructor.
  ~TIccColorProfileTempFolder() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

// A profile saved by the colour-management library itself.
std::vector<uint8_t> SaveProfile(cmsHPROFILE Profile) {
  // The first save has no buffer and only reports the size needed; the second fills a buffer of
  // exactly that size.
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(Profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(Profile, bytes.data(), &size);
  // The handle is owned from here on and closed, so a caller must set every tag before calling and
  // must not touch the profile afterwards.
  cmsCloseProfile(Profile);
  return bytes;
}

// The library stores its own copy of the text when the tag is written, so the string object is
// freed here and the profile stays usable. A description that is already there is replaced.
void SetDescription(cmsHPROFILE Profile, const char* Text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", Text);
  cmsWriteTag(Profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

// A Display P3-like profile: DCI-P3 primaries, D65 white, the sRGB tone curve.
std::vector<uint8_t> MakeDisplayP3() {
  const cmsCIExyY white{0.3127, 0.3290, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
  // Order of the parameters: exponent, scale, offset, slope of the linear part, and the input
  // where the two parts meet. An input of 0.02 is below 0.04045 and gives 0.02 / 12.92, about
  // 0.0015; an input of 1 gives (1 / 1.055 + 0.055 / 1.055) to the power 2.4, which is 1.
  const cmsFloat64Number srgb[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  cmsToneCurve* curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
  // One curve serves all three channels. The profile keeps its own copy, so the curve is freed
  // once, not three times, and before the profile is saved.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  SetDescription(p, "Display P3 test");
  return SaveProfile(p);
}

// The standard sRGB IEC61966-2.1 profile as a version 2 file, as the
// library makes it (the description is written first, so that it lies within
// the first 512 bytes, as in the published profile).
std::vector<uint8_t> MakeStandardSRGB() {
  cmsHPROFILE made = cmsCreate_sRGBProfile();
  cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
  // The version has to be set before the description is written, because the library picks the
  // text's storage type at that moment. Version 2 keeps it as plain ASCII; version 4 would store
  // UTF-16, and a byte search for the name would miss it.
  cmsSetProfileVersion(p, 2.1);
  cmsSetDeviceClass(p, cmsSigDisplayClass);
  cmsSetColorSpace(p, cmsSigRgbData);
  cmsSetPCS(p, cmsSigXYZData);
  SetDescription(p, "sRGB IEC61966-2.1");
  for (cmsTagSignature tag : {cmsSigMediaWhitePointTag, cmsSigRedColorantTag, cmsSigGreenColorantTag,
                              cmsSigBlueColorantTag, cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag})
    cmsWriteTag(p, tag, cmsReadTag(made, tag));
  // cmsReadTag returns pointers that belong to the source profile, so it may be closed only after
  // the last tag has been copied.
  cmsCloseProfile(made);
  return SaveProfile(p);
}

// What the library itself makes of colours, 8-bit blue, green, red.
std::vector<TFColor> LcmsTransform(const core::TByteDynArray& From, const std::vector<uint8_t>& To,
                                   const std::vector<TFColor>& Colors) {
  cmsHPROFILE in = cmsOpenProfileFromMem(From.Data(), cmsUInt32Number(From.Length()));
  cmsHPROFILE out = cmsOpenProfileFromMem(To.data(), cmsUInt32Number(To.size()));
  // TFColor holds its bytes as blue, green, red, hence the BGR layout on both sides. The later
  // call counts pixels, not bytes.
  cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_BGR_8, out, TYPE_BGR_8, INTENT_PERCEPTUAL, 0);
  std::vector<TFColor> result(Colors.size());
  cmsDoTransform(t, Colors.data(), result.data(), cmsUInt32Number(Colors.size()));
  cmsDeleteTransform(t);
  cmsCloseProfile(in);
  cmsCloseProfile(out);
  return result;
}

// The largest gap over the three channels, not their sum. The bytes are widened to int before the
// subtraction, so 3 against 5 gives 2 and does not wrap.
int MaxDifference(const TFColor& A, const TFColor& B) {
  return std::max({std::abs(A.B - B.B), std::abs(A.G - B.G), std::abs(A.R - B.R)});
}

TEST(IccColorProfile, HooksAreInstalledAtStart) {
  // Nothing in this test installs the hook, so the check holds only if start-up code has already
  // done so.
  EXPECT_EQ(raster::GetColorTransformHook(), &CreateICCColorTransform);
  core::TRef<raster::TColorTransform> t =
      raster::GetColorTransform(nullptr, raster::BuiltinColorProfile(u"AdobeRGB"));
  ASSERT_TRUE(t);
  // The cast tells which class was made; a non-null result alone would not show that the hook had
  // been used.
  EXPECT_NE(dynamic_cast<TICCColorTransform*>(t.Get()), nullptr);
}

// The lattice's single colours against the library's own transform, for
// Debian's Adobe RGB-compatible profiles and a Display P3-like one. Within
// two units wherever every channel is at least 8 (past the first grid step);
// in the first step a pure power-law target (Adobe RGB's gamma 2.2 against
// sRGB's linear toe) is steeper than one grid step can follow: up to four.
TEST(IccColorProfile, LatticeMatchesTheLibraryWithinTwo) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Bytes;
    // The bound for colours with at least one channel below 8; all others share the fixed bound of
    // two.
    int DarkTolerance;
  } cases[] = {
      {"compatibleWithAdobeRGB1998.icc", ReadIccFileBytes(kIccFolder / "compatibleWithAdobeRGB1998.icc"), 4},
      {"colord/AdobeRGB1998.icc", ReadIccFileBytes(kIccFolder / "colord/AdobeRGB1998.icc"), 4},
      {"Display P3", MakeDisplayP3(), 2}};
  std::vector<TFColor> colors;
  // The steps differ so that the samples fall at varying places between grid points: 86 blues, 52
  // greens and 64 reds, 286,208 colours in all. Blue and green reach 255, red ends at 252.
  for (int b = 0; b < 256; b += 3)
    for (int g = 0; g < 256; g += 5)
      for (int r = 0; r < 256; r += 4) colors.push_back(TFColor{uint8_t(b), uint8_t(g), uint8_t(r)});
  for (const TCase& c : cases) {
    // Catches a system profile that is not installed before its empty bytes are handed to the
    // library.
    ASSERT_FALSE(c.Bytes.empty()) << c.Name;
    core::TRef<TColorProfile> target = raster::CreateColorProfile(ToArray(c.Bytes), u"target");
    const std::vector<TFColor> expected = LcmsTransform(raster::SRGBColorProfile()->Data, c.Bytes, colors);
    std::vector<TFColor> got(colors.size());
    // The output comes before the input in this call, and the source is the built-in sRGB profile,
    // the same one given to the reference transform.
    TColorProfile::ConvertColors(target.Get(), got.data(), colors.data(), int32_t(colors.size()));
    int worst = 0, worstDark = 0;
    for (size_t i = 0; i < colors.size(); ++i) {
      // One low channel is enough: blue 6, green 200, red 100 counts as dark. Each sample then
      // raises only the maximum of its own class.
      const bool dark = std::min({colors[i].B, colors[i].G, colors[i].R}) < 8;
      int& w = dark ? worstDark : worst;
      w = std::max(w, MaxDifference(got[i], expected[i]));
    }
    EXPECT_LE(worst, 2) << c.Name;
    EXPECT_LE(worstDark, c.DarkTolerance) << c.Name;
  }
}

// --- The picture transform against the library's TIFF tool ----------------------------

// An uncompressed 8-bit RGB TIFF (one strip).
void WriteTiff(const fs::path& Path, int32_t W, int32_t H, const std::vector<uint8_t>& Rgb) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t V) { f.push_back(uint8_t(V)), f.push_back(uint8_t(V >> 8)); };
  // The low half goes first, in keeping with the little-endian mark at the head of the file.
  auto u32 = [&](uint32_t V) { u16(V & 0xFFFF), u16(V >> 16); };
  const uint16_t count = 10;
  // The layout is fixed in advance because entries refer to what follows them: 8 header bytes, 2
  // for the count, 10 entries of 12 and 4 closing bytes put the bit depths at 134 and the pixels
  // at 140. Adding an entry means changing the count too, or both offsets are wrong.
  const uint32_t bitsAt = 8 + 2 + 12 * count + 4, dataAt = bitsAt + 6;
  u16(count);
  // An entry has four bytes for its value. A single 16-bit value fills the first two and is padded
  // with two zeros; everything else is written as 32 bits, either the value itself or an offset.
  auto entry = [&](uint16_t Tag, uint16_t Type, uint32_t N, uint32_t Value) {
    u16(Tag), u16(Type), u32(N), Type == 3 && N == 1 ? (u16(Value), u16(0)) : u32(Value);
  };
  // TIFF wants the entries in ascending order of tag, so a new one has to go in at its place.
  entry(256, 3, 1, uint32_t(W));
  entry(257, 3, 1, uint32_t(H));
  // Three 16-bit depths need six bytes and do not fit in the entry, so it holds their offset.
  entry(258, 3, 3, bitsAt);
  entry(259, 3, 1, 1);
  entry(262, 3, 1, 2);
  entry(273, 4, 1, dataAt);
  entry(277, 3, 1, 3);
  entry(278, 3, 1, uint32_t(H));
  entry(279, 4, 1, uint32_t(Rgb.size()));
  entry(284, 3, 1, 1);
  // Zero ends the chain of directories. The three depths that follow land exactly at bitsAt.
  u32(0);
  u16(8), u16(8), u16(8);
  f.insert(f.end(), Rgb.begin(), Rgb.end());
  WriteBytes(Path, f);
}

// The pixels of the tool's output: uncompressed strips, in order, found
// through the StripOffsets and StripByteCounts tags.
std::vector<uint8_t> ReadTiffPixels(const fs::path& Path, size_t Bytes) {
  // Whatever cannot be used gives an empty result, which the caller's size check turns into a
  // failure. Offsets inside the directory are read with at(), so a broken one throws instead of
  // reading past the buffer.
  const std::vector<uint8_t> f = ReadIccFileBytes(Path);
  if (f.size() < 8) return {};
  auto u16 = [&](size_t At) { return uint32_t(f.at(At) | f.at(At + 1) << 8); };
  auto u32 = [&](size_t At) { return u16(At) | u16(At + 2) << 16; };
  // The values of an entry (inline when they fit in 4 bytes).
  auto values = [&](size_t Entry) {
    const uint32_t type = u16(Entry + 2), n = u32(Entry + 4), size = type == 3 ? 2 : 4;
    // Two 16-bit values take 4 bytes and sit in the entry itself; three take 6, and the entry then
    // holds the offset where they are.
    const size_t at = n * size <= 4 ? Entry + 8 : u32(Entry + 8);
    std::vector<uint32_t> v;
    for (uint32_t i = 0; i < n; ++i) v.push_back(size == 2 ? u16(at + 2 * i) : u32(at + 4 * i));
    return v;
  };
  const uint32_t ifd = u32(4);
  std::vector<uint32_t> offsets, counts;
  for (uint32_t i = 0; i < u16(ifd); ++i) {
    const size_t entry = ifd + 2 + 12 * i;
    // Compressed strips cannot be joined as raw pixels, so any other compression value ends the
    // read.
    if (u16(entry) == 259 && values(entry).at(0) != 1) return {};
    if (u16(entry) == 273) offsets = values(entry);
    if (u16(entry) == 279) counts = values(entry);
  }
  std::vector<uint8_t> pixels;
  for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    // The sum is formed in size_t so that a large offset plus a count does not wrap around 32 bits
    // and pass the check.
    if (size_t(offsets[i]) + counts[i] > f.size()) return {};
    pixels.insert(pixels.end(), f.begin() + offsets[i], f.begin() + offsets[i] + counts[i]);
  }
  // The tool counts its last strip whole, rows past the picture included.
  if (pixels.size() < Bytes) return {};
  pixels.resize(Bytes);
  return pixels;
}

// A test card: the grey ramp, the six primaries and secondaries ramped from
// black to full, and noise.
std::vector<TFColor> TestCard(int32_t W, int32_t H) {
  std::vector<TFColor> card(size_t(W) * H);
  // The fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::mt19937 random(19);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) {
      // Dividing by W - 1 makes the last column exactly 255, so W must be at least 2.
      const uint8_t v = uint8_t(x * 255 / (W - 1));
      // Eight bands of equal height: with 96 rows each has 12, and row 30 gives 30 * 8 / 96 = 2.
      // The band's bits choose the ramped channels: 0 is black, 1 blue, 2 green, 3 cyan, 4 red, 5
      // magenta. Band 6 ramps all three as grey, and band 7 is noise.
      const int32_t band = y * 8 / H;
      TFColor& c = card[size_t(y) * W + x];
      if (band == 7)
        c = TFColor{uint8_t(random()), uint8_t(random()), uint8_t(random())};
      else
        c = TFColor{uint8_t(band & 1 || band == 6 ? v : 0), uint8_t(band & 2 || band == 6 ? v : 0),
                    uint8_t(band & 4 || band == 6 ? v : 0)};
    }
  return card;
}

TEST(IccColorProfile, PictureTransformEqualsTheLibrarysTiffTool) {
  ASSERT_EQ(std::system("command -v tificc > /dev/null"), 0) << "tificc (liblcms2-utils) is missing";
  TIccColorProfileTempFolder folder;
  const int32_t w = 256, h = 96;
  const std::vector<TFColor> card = TestCard(w, h);
  std::vector<uint8_t> rgb;
  for (const TFColor& c : card) rgb.insert(rgb.end(), {c.R, c.G, c.B});
  WriteTiff(folder.Path / "in.tif", w, h, rgb);
  // The tool gets the built-in sRGB bytes as its input profile, so both sides start from the same
  // source and only the conversion can differ.
  WriteBytes(folder.Path / "srgb.icc", {raster::kSRGBProfile.begin(), raster::kSRGBProfile.end()});
  const fs::path targets[] = {kIccFolder / "compatibleWithAdobeRGB1998.icc",
                              kIccFolder / "colord/ProPhotoRGB.icc", kIccFolder / "colord/WideGamutRGB.icc"};
  for (const fs::path& target : targets) {
    const fs::path out = folder.Path / "out.tif";
    const std::string command = "tificc -i'" + (folder.Path / "srgb.icc").string() + "' -o'" +
                                target.string() + "' '" + (folder.Path / "in.tif").string() + "' '" +
                                out.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::vector<uint8_t> expected = ReadTiffPixels(out, rgb.size());
    // Also guards the comparison below, which indexes the expected bytes without further checks.
    ASSERT_EQ(expected.size(), rgb.size()) << target;

    core::TRef<raster::TDirectBitmap> bitmap = core::New<raster::TDirectBitmap>(w, h, raster::pfR8G8B8);
    core::TRef<raster::TDirectBitmap> bitmap32 = core::New<raster::TDirectBitmap>(w, h, raster::pfA8R8G8B8);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const TFColor& c = card[size_t(y) * w + x];
        bitmap->Lines24(y)[x] = c;
        // The column number serves as alpha. With a width of 256 each column has its own value, so
        // alpha that was changed or shifted shows up.
        bitmap32->Lines32(y)[x] = raster::FColorToFColorA(c, uint8_t(x));
      }
    core::TRef<TColorProfile> profile =
        raster::NewColorProfile(ReadIccFileBytes(target), Utf16PathOf(target));
    // A null source stands for sRGB here, matching the profile given to the tool.
    core::TRef<raster::TColorTransform> t = raster::GetColorTransform(nullptr, profile.Get());
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->TransformBitmap(bitmap.Get()));
    ASSERT_TRUE(t->TransformBitmap(bitmap32.Get()));
    int worst = 0;
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* e = &expected[(size_t(y) * w + x) * 3];
        // The TIFF stores red first, TFColor blue first, so the order is turned round.
        const TFColor want{e[2], e[1], e[0]};
        worst = std::max(worst, MaxDifference(bitmap->Lines24(y)[x], want));
        const uint32_t p = bitmap32->Lines32(y)[x];
        worst = std::max(worst, MaxDifference(raster::ColorToFColor(p), want));
        ASSERT_EQ(p >> 24, uint32_t(x)) << "alpha is kept";
      }
    EXPECT_LE(worst, 1) << target;
  }
}

TEST(IccColorProfile, TransformRefusesWhatItCannotConvert) {
  core::TRef<TColorProfile> adobe = raster::NewColorProfile(raster::kAdobeRGBProfile, u"a");
  core::TRef<TColorProfile> empty = core::New<TColorProfile>(u"dump", core::TByteDynArray());
  // The 13 is the length of the text without its terminating zero.
  core::TRef<TColorProfile> junk =
      core::New<TColorProfile>(u"junk", core::TByteDynArray("not a profile", 13));
  core::TRef<raster::TDirectBitmap> bitmap = core::New<raster::TDirectBitmap>(4, 4, raster::pfR8G8B8);
  // The bitmap is in a format that can be converted, as the last check with a good pair of
  // profiles shows, so these two refusals are due to the profiles alone.
  EXPECT_FALSE(core::New<TICCColorTransform>(empty.Get(), adobe.Get())->TransformBitmap(bitmap.Get()));
  EXPECT_FALSE(core::New<TICCColorTransform>(junk.Get(), adobe.Get())->TransformBitmap(bitmap.Get()));
  // This format's name differs from the accepted 32-bit one only in the case of its colour
  // letters.
  core::TRef<raster::TDirectBitmap> premultiplied =
      core::New<raster::TDirectBitmap>(4, 4, raster::pfA8r8g8b8);
  core::TRef<raster::TDirectBitmap> grey = core::New<raster::TDirectBitmap>(4, 4, raster::pfY8);
  core::TRef<raster::TColorTransform> t = CreateICCColorTransform(raster::SRGBColorProfile(), adobe.Get());
  EXPECT_FALSE(t->TransformBitmap(premultiplied.Get()));
  EXPECT_FALSE(t->TransformBitmap(grey.Get()));
  EXPECT_FALSE(t->TransformBitmap(nullptr));
  EXPECT_TRUE(t->TransformBitmap(bitmap.Get()));
  // A rectangle outside the bitmap leaves nothing to convert.
  EXPECT_FALSE(TransformBitmapICC(bitmap.Get(), bitmap.Get(), {10, 10, 20, 20}, {}, adobe->Data,
                                  raster::SRGBColorProfile()->Data, 0));
}

// A rectangle moved within one bitmap converts the pixels that were there
// before the call, whichever way it moves; the rest stays.
TEST(IccColorProfile, RectangleMovedWithinOneBitmapConvertsTheOriginalPixels) {
  const core::TByteDynArray& srgb = raster::SRGBColorProfile()->Data;
  const core::TByteDynArray adobe(raster::kAdobeRGBProfile.data(), int32_t(raster::kAdobeRGBProfile.size()));
  struct TMove {
    // Rect is where the converted pixels go, From the top left corner they are read from. The
    // first move sends pixel (0, 0) to (2, 1). The cases cover moves right and down, down only,
    // right only, and back to the left, since a copy in one fixed direction would overwrite pixels
    // it has yet to read in some of them.
    core::TRect Rect;
    core::TPoint From;
  } moves[] = {{{2, 1, 9, 9}, {0, 0}},
               {{1, 0, 9, 9}, {0, 0}},
               {{0, 3, 9, 9}, {0, 0}},
               {{0, 0, 6, 7}, {2, 1}},
               {{0, 0, 8, 9}, {1, 0}}};
  for (raster::TPixelFormat* format : {raster::pfR8G8B8.Get(), raster::pfA8R8G8B8.Get()}) {
    const int32_t bytes = format->BytesPerPixel();
    const uint32_t type = bytes == 3 ? TYPE_BGR_8 : TYPE_BGRA_8;
    for (const TMove& m : moves) {
      const int32_t w = 9, h = 9;
      core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(w, h, format);
      std::mt19937 random(5);
      for (int32_t y = 0; y < h; ++y)
        for (int32_t i = 0; i < w * bytes; ++i) b->Lines8(y)[i] = uint8_t(random());
      std::vector<std::vector<uint8_t>> before(h);
      // The rows are saved before the call because source and destination are the same bitmap and
      // the originals are gone afterwards.
      for (int32_t y = 0; y < h; ++y) before[y].assign(b->Lines8(y), b->Lines8(y) + w * bytes);
      // The target profile is passed before the source profile, so this converts from sRGB to
      // Adobe RGB.
      ASSERT_TRUE(TransformBitmapICC(b.Get(), b.Get(), m.Rect, m.From, adobe, srgb, 0));

      // The library's own answer for every source pixel, alpha copied.
      cmsHPROFILE in = cmsOpenProfileFromMem(srgb.Data(), cmsUInt32Number(srgb.Length()));
      cmsHPROFILE out = cmsOpenProfileFromMem(adobe.Data(), cmsUInt32Number(adobe.Length()));
      // Without the copy flag the library leaves the fourth byte of the output alone, and the
      // expected alpha would stay zero.
      cmsHTRANSFORM t = cmsCreateTransform(in, type, out, type, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
      // A finished transform no longer needs its profiles, so they can be closed before it is
      // used.
      cmsCloseProfile(in);
      cmsCloseProfile(out);
      std::vector<std::vector<uint8_t>> converted(h, std::vector<uint8_t>(size_t(w * bytes)));
      for (int32_t y = 0; y < h; ++y) cmsDoTransform(t, before[y].data(), converted[y].data(), uint32_t(w));
      cmsDeleteTransform(t);

      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
          // Right and bottom are exclusive.
          const bool inside = x >= m.Rect.Left && x < m.Rect.Right && y >= m.Rect.Top && y < m.Rect.Bottom;
          // Maps a destination pixel back to its source. In the first move, pixel (4, 3) is
          // expected to be the converted pixel (4 - 2 + 0, 3 - 1 + 0) = (2, 2); a pixel outside
          // the rectangle must equal its own old value.
          const uint8_t* want =
              inside ? &converted[y - m.Rect.Top + m.From.Y][size_t((x - m.Rect.Left + m.From.X) * bytes)]
                     : &before[y][size_t(x * bytes)];
          ASSERT_TRUE(std::equal(want, want + bytes, b->Lines8(y) + x * bytes))
              << bytes << " bytes, move to (" << m.Rect.Left << ", " << m.Rect.Top << "), pixel " << x << ", "
              << y;
        }
    }
  }
}

// --- Loading profile files ------------------------------------------------------------

std::vector<fs::path> DebianProfiles() {
  std::vector<fs::path> files;
  // The iterator does not descend into subfolders, so the second folder is named as well and no
  // file is listed twice.
  for (const fs::path& folder : {kIccFolder, kIccFolder / "colord"})
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (e.is_regular_file() && (ext == ".icc" || ext == ".icm")) files.push_back(e.path());
    }
  // Directory order is unspecified; sorting keeps the order of failures the same between runs.
  std::sort(files.begin(), files.end());
  return files;
}

TEST(IccColorProfile, CheckedLoadAcceptsDebiansRgbProfiles) {
  const std::vector<fs::path> files = DebianProfiles();
  ASSERT_GE(files.size(), 30u) << "icc-profiles-free and colord-data are missing";
  int accepted = 0;
  for (const fs::path& file : files) {
    const std::vector<uint8_t> bytes = ReadIccFileBytes(file);
    // Only RGB profiles can be transformed to sRGB as 8-bit blue, green, red.
    const bool rgb = bytes.size() > 20 && std::string(bytes.begin() + 16, bytes.begin() + 20) == "RGB ";
    core::TRef<TColorProfile> p = raster::LoadColorProfileChecked(Utf16PathOf(file));
    EXPECT_EQ(bool(p), rgb) << file;
    if (p) {
      ++accepted;
      EXPECT_EQ(p->Data.Length(), int32_t(bytes.size()));
      EXPECT_NE(p.Get(), raster::SRGBColorProfile()) << file;  // none of them is the standard sRGB profile
      EXPECT_EQ(p->Name, Utf16PathOf(file));
    }
  }
  // Keeps the loop from passing with hardly any RGB profile among the files.
  EXPECT_GE(accepted, 25);
  EXPECT_FALSE(raster::LoadColorProfileChecked(u"/nonexistent/profile.icc"));
}

TEST(IccColorProfile, CheckedLoadRejectsTruncatedAndCorruptCopies) {
  TIccColorProfileTempFolder folder;
  for (const char* name :
       {"sRGB.icc", "compatibleWithAdobeRGB1998.icc", "colord/Rec709.icc", "LStar-RGB.icc"}) {
    const std::vector<uint8_t> bytes = ReadIccFileBytes(kIccFolder / name);
    ASSERT_FALSE(bytes.empty()) << name;
    std::vector<std::vector<uint8_t>> bad;
    // The cuts leave nothing, half a header, one byte less than the 128-byte header and its 4-byte
    // tag count, part of the data after that, half the file, and all but the last byte.
    for (size_t cut : {size_t(0), size_t(64), size_t(131), size_t(200), bytes.size() / 2, bytes.size() - 1})
      bad.emplace_back(bytes.begin(), bytes.begin() + long(cut));
    std::vector<uint8_t> copy = bytes;
    copy[36] ^= 0x20;  // the "acsp" signature
    bad.push_back(copy);
    copy = bytes;
    // The count is big-endian, so filling its two high bytes claims at least 0xFFFF0000 tags.
    copy[128] = copy[129] = 0xFF;  // the tag count
    bad.push_back(copy);
    copy = bytes;
    // The tag table starts at 132 and each entry opens with a 4-byte signature, so this is the
    // high byte of the offset. The tag now claims to start beyond 0x40000000, far past the end of
    // the file.
    copy[132 + 4] = 0x40;  // the first tag's offset
    bad.push_back(copy);
    copy = bytes;
    std::fill(copy.begin() + 132, copy.end(), uint8_t(0x5A));  // every tag gone
    bad.push_back(copy);
    for (size_t i = 0; i < bad.size(); ++i) {
      WriteBytes(folder.Path / "bad.icc", bad[i]);
      EXPECT_FALSE(raster::LoadColorProfileChecked(Utf16PathOf(folder.Path / "bad.icc")))
          << name << " case " << i;
    }
    // The control: the untouched bytes must load by the same route, or the refusals above would
    // prove nothing.
    WriteBytes(folder.Path / "good.icc", bytes);
    EXPECT_TRUE(raster::LoadColorProfileChecked(Utf16PathOf(folder.Path / "good.icc"))) << name;
  }
  // Over 8,388,607 bytes: refused without being read as a profile.
  std::vector<uint8_t> big = ReadIccFileBytes(kIccFolder / "sRGB.icc");
  // 0x800000 is 8,388,608, one byte over the limit. The file still begins with a genuine profile,
  // so its size is what sets it apart.
  big.resize(0x800000);
  WriteBytes(folder.Path / "big.icc", big);
  EXPECT_FALSE(raster::LoadColorProfileChecked(Utf16PathOf(folder.Path / "big.icc")));
}

// --- The sRGB shortcut ----------------------------------------------------------------

TEST(IccColorProfile, OnlyARealSRGBProfileStandsForTheBuiltIn) {
  const std::vector<uint8_t> standard = MakeStandardSRGB();
  ASSERT_NE(std::search(standard.begin(), standard.begin() + 512, std::begin("sRGB IEC61966-2.1"),
                        std::end("sRGB IEC61966-2.1") - 1),
            standard.begin() + 512);
  core::TRef<TColorProfile> p = raster::CreateColorProfile(ToArray(standard), u"standard.icc");
  // Compares pointers: the shared built-in object itself must come back, not an equal copy.
  EXPECT_EQ(p.Get(), raster::SRGBColorProfile());

  // An Adobe RGB profile that calls itself "sRGB IEC61966-2.1".
  cmsHPROFILE adobe = cmsOpenProfileFromMem(raster::kAdobeRGBProfile.data(),
                                            cmsUInt32Number(raster::kAdobeRGBProfile.size()));
  SetDescription(adobe, "sRGB IEC61966-2.1");
  cmsSetProfileVersion(adobe, 2.1);
  const std::vector<uint8_t> impostor = SaveProfile(adobe);
  ASSERT_NE(std::search(impostor.begin(), impostor.begin() + 512, std::begin("sRGB IEC61966-2.1"),
                        std::end("sRGB IEC61966-2.1") - 1),
            impostor.begin() + 512);
  p = raster::CreateColorProfile(ToArray(impostor), u"impostor.icc");
  ASSERT_TRUE(p);
  EXPECT_NE(p.Get(), raster::SRGBColorProfile());
  // The name passed in is kept, which shows that a profile of its own was made.
  EXPECT_EQ(p->Name, u"impostor.icc");

  // A wide-gamut display profile whose text merely mentions sRGB.
  std::vector<uint8_t> mention = MakeDisplayP3();
  const char text[] = "based on sRGB IEC61966-2.1";
  // The 26 characters fill bytes 100 to 125 and end before the tag count at 128, so the profile's
  // structure stays intact.
  std::copy(text, text + sizeof text - 1, mention.begin() + 100);  // inside the header's reserved bytes
  p = raster::CreateColorProfile(ToArray(mention), u"mention.icc");
  EXPECT_NE(p.Get(), raster::SRGBColorProfile());
  // Garbage that mentions it.
  std::vector<uint8_t> junk(600, 'x');
  std::copy(text, text + sizeof text - 1, junk.begin() + 40);
  p = raster::CreateColorProfile(ToArray(junk), u"junk");
  EXPECT_NE(p.Get(), raster::SRGBColorProfile());
}

// --- The display profile --------------------------------------------------------------

TEST(IccColorProfile, WithoutADisplayTheOutputStaysSRGB) {
  const char* saved = std::getenv("DISPLAY");
  // Changing the environment may invalidate the pointer from getenv, so the text is copied first.
  // Afterwards the pointer only tells whether the variable was set.
  const std::string keep = saved ? saved : "";
  ::unsetenv("DISPLAY");
  EXPECT_EQ(raster::GetDisplayProfileName(), u"");
  // A display that does not answer: the X library (when present) finds no server.
  ::setenv("DISPLAY", ":97.0", 1);
  EXPECT_EQ(raster::GetDisplayProfileName(), u"");
  ::unsetenv("DISPLAY");
  core::UString path;
  EXPECT_FALSE(DisplayProfilePath(path, 1));
  // The checks before this point are EXPECT, not ASSERT, so a failure does not skip the restoring
  // and later tests see the original display.
  if (saved) ::setenv("DISPLAY", keep.c_str(), 1);
  EXPECT_EQ(raster::CurrentColorProfile().Get(), raster::SRGBColorProfile());
}

TEST(IccColorProfile, ProfileNamesAreFoundInTheColourFolder) {
  const core::UString folder = GetColorDirectory();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), u'/');
  core::UString path = u"sRGB.icc";
  // Worked out before the call, because ResolveProfilePath may rewrite its argument to the full
  // path.
  const bool there = fs::is_regular_file(core::UTF16ToUTF8(folder + path));
  EXPECT_EQ(ResolveProfilePath(path), there);
  if (there) {
    EXPECT_EQ(path, folder + u"sRGB.icc");
  }
  path = Utf16PathOf(kIccFolder / "LStar-RGB.icc");
  EXPECT_TRUE(ResolveProfilePath(path));
  EXPECT_EQ(path, Utf16PathOf(kIccFolder / "LStar-RGB.icc"));
  // A full path is taken as it stands: a missing file is refused even if the colour folder has a
  // profile of that name.
  path = u"/nowhere/sRGB.icc";
  EXPECT_FALSE(ResolveProfilePath(path));
  // An empty name joined to the folder would give the folder itself, which is no profile.
  path.clear();
  EXPECT_FALSE(ResolveProfilePath(path));
}

}  // namespace
}  // namespace codecs
