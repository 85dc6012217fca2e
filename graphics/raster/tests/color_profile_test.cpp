#include "graphics/raster/color_profile.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "core/simd_level.h"
#include "graphics/raster/builtin_profiles.h"
#include "graphics/raster/sys_bitmap.h"

namespace raster {
namespace {

std::atomic<int> g_Made{0};

// Inverts every channel of the lattice: a transform whose exact result the
// tests know (255 - c), so the interpolation can be checked without a
// colour-management library.
class TInvertTransform : public TColorTransform {
 public:
  using TColorTransform::TColorTransform;
  bool TransformBitmap(TBitmap* Bitmap) override {
    auto* sys = static_cast<TSysBitmap*>(Bitmap);
    for (int32_t y = 0; y < sys->Height(); ++y)
      for (int32_t x = 0; x < sys->Width(); ++x) {
        TFColor& c = sys->ScanLines24(y)[x];
        c = TFColor{uint8_t(255 - c.B), uint8_t(255 - c.G), uint8_t(255 - c.R)};
      }
    return true;
  }
};
// Rising and falling, mixing the channels, so that the lattice steps take
// both signs.
class TMixingTransform : public TColorTransform {
 public:
  using TColorTransform::TColorTransform;
  bool TransformBitmap(TBitmap* Bitmap) override {
    auto* sys = static_cast<TSysBitmap*>(Bitmap);
    for (int32_t y = 0; y < sys->Height(); ++y)
      for (int32_t x = 0; x < sys->Width(); ++x) {
        TFColor& c = sys->ScanLines24(y)[x];
        c = TFColor{uint8_t(c.B * c.G / 255), uint8_t(255 - c.R), uint8_t((c.R * c.R + 7 * c.B) / 263)};
      }
    return true;
  }
};
class TIdentityTransform : public TColorTransform {
 public:
  using TColorTransform::TColorTransform;
  bool TransformBitmap(TBitmap*) override { return true; }
};
class TFailingTransform : public TColorTransform {
 public:
  using TColorTransform::TColorTransform;
  bool TransformBitmap(TBitmap*) override { return false; }
};

template <class T>
core::TRef<TColorTransform> MakeTransform(TColorProfile* Source, TColorProfile* Target) {
  ++g_Made;
  return core::New<T>(Source, Target);
}

// Installs a hook for one test and puts the previous one back.
class THookScope {
 public:
  explicit THookScope(TColorTransformHook Hook) : Saved_(SetColorTransformHook(Hook)) { g_Made = 0; }
  ~THookScope() { SetColorTransformHook(Saved_); }

 private:
  TColorTransformHook Saved_;
};

core::TRef<TColorProfile> FreshProfile() { return NewColorProfile(kAdobeRGBProfile, u"test"); }

TEST(ColorProfile, BuiltinProfilesCarryTheirData) {
  struct TCase {
    const char16_t* Name;
    std::span<const uint8_t> Data;
  } cases[] = {{u"sRGB", kSRGBProfile},
               {u"YUVsRGB", kSRGBProfile},
               {u"AdobeRGB", kAdobeRGBProfile},
               {u"ZodivUDO", kDisplayProfile}};
  for (const TCase& c : cases) {
    TColorProfile* p = BuiltinColorProfile(c.Name);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Name, c.Name);
    ASSERT_EQ(p->Data.Length(), int32_t(c.Data.size()));
    EXPECT_TRUE(std::equal(c.Data.begin(), c.Data.end(), p->Data.Data()));
    EXPECT_TRUE(IsWellFormedProfileData(c.Data));
  }
  EXPECT_NE(BuiltinColorProfile(u"sRGB"), BuiltinColorProfile(u"YUVsRGB"));
  EXPECT_EQ(BuiltinColorProfile(u"nothing"), nullptr);
}

TEST(ColorProfile, OutputProfileDefaultsToSRGBAndHoldsItsReference) {
  EXPECT_EQ(CurrentColorProfile().Get(), SRGBColorProfile());
  core::TRef<TColorProfile> p = FreshProfile();
  SetOutputColorProfile(p.Get(), false);
  EXPECT_EQ(p->RefCount(), 2);
  EXPECT_EQ(CurrentColorProfile().Get(), p.Get());
  SetOutputColorProfile(p.Detach(), true);  // hands the caller's reference over
  EXPECT_EQ(CurrentColorProfile()->RefCount(), 2);
  SetOutputColorProfile(nullptr, false);
  EXPECT_EQ(CurrentColorProfile().Get(), SRGBColorProfile());
}

TEST(ColorProfile, NoTransformBetweenOneProfileOrWithoutHook) {
  THookScope hook(&MakeTransform<TIdentityTransform>);
  EXPECT_FALSE(GetColorTransform(nullptr, nullptr));  // both sides the built-in sRGB
  EXPECT_FALSE(GetColorTransform(SRGBColorProfile(), SRGBColorProfile()));
  EXPECT_EQ(g_Made, 0);
  // Equal data in distinct objects still gets a transform.
  EXPECT_TRUE(GetColorTransform(BuiltinColorProfile(u"YUVsRGB"), nullptr));
  SetColorTransformHook(nullptr);
  EXPECT_FALSE(GetColorTransform(BuiltinColorProfile(u"YUVsRGB"), nullptr));
}

TEST(ColorProfile, CreateColorProfileSharesDataAndRefusesEmpty) {
  EXPECT_FALSE(CreateColorProfile(core::TByteDynArray(), u"x"));
  core::TByteDynArray data(kAdobeRGBProfile.data(), int32_t(kAdobeRGBProfile.size()));
  core::TRef<TColorProfile> p = CreateColorProfile(data, u"adobe.icc");
  ASSERT_TRUE(p);
  EXPECT_NE(p.Get(), BuiltinColorProfile(u"AdobeRGB"));
  EXPECT_EQ(p->Name, u"adobe.icc");
  EXPECT_TRUE(p->Data.SameArray(data));
}

TEST(ColorProfile, IdentityLatticeGivesEveryValueWithinOne) {
  THookScope hook(&MakeTransform<TIdentityTransform>);
  core::TRef<TColorProfile> p = FreshProfile();
  TFColor out;
  TColorProfile::ConvertColor(p.Get(), out, TFColor{0, 0, 0});
  EXPECT_TRUE(p->Prepared());
  ASSERT_NE(p->Lattice(), nullptr);
  EXPECT_EQ(p->Lattice()->Width(), 32);
  EXPECT_EQ(p->Lattice()->Height(), 1024);
  EXPECT_EQ(out.B | out.G | out.R, 0);  // exactly the first lattice point
  for (int v = 0; v < 256; ++v) {
    const TFColor in{uint8_t(v), uint8_t(255 - v), uint8_t(v / 2)};
    TColorProfile::ConvertColor(p.Get(), out, in);
    EXPECT_LE(std::abs(out.B - in.B), 1) << v;
    EXPECT_LE(std::abs(out.G - in.G), 1) << v;
    EXPECT_LE(std::abs(out.R - in.R), 1) << v;
  }
  TColorProfile::ConvertColor(p.Get(), out, TFColor{255, 255, 255});
  EXPECT_EQ(out.B & out.G & out.R, 255);
}

TEST(ColorProfile, LatticeInterpolatesTheTransformAndRowsMatchSingleColours) {
  THookScope hook(&MakeTransform<TInvertTransform>);
  core::TRef<TColorProfile> p = FreshProfile();
  std::vector<TFColor> in, rows;
  for (int b = 0; b < 256; b += 5)
    for (int g = 0; g < 256; g += 7)
      for (int r = 0; r < 256; r += 3) in.push_back(TFColor{uint8_t(b), uint8_t(g), uint8_t(r)});
  rows.resize(in.size());
  TColorProfile::ConvertColors(p.Get(), rows.data(), in.data(), int32_t(in.size()));
  for (size_t i = 0; i < in.size(); ++i) {
    TFColor one;
    TColorProfile::ConvertColor(p.Get(), one, in[i]);
    ASSERT_TRUE(SameFColor(one, rows[i])) << i;
    // The grid's weights (c * 7967 shr 16) and the rounding of falling steps
    // toward zero leave up to two units on a falling transform.
    ASSERT_LE(std::abs(one.B - (255 - in[i].B)), 2) << i;
    ASSERT_LE(std::abs(one.G - (255 - in[i].G)), 2) << i;
    ASSERT_LE(std::abs(one.R - (255 - in[i].R)), 2) << i;
  }
  EXPECT_EQ(g_Made, 1);  // the lattice is made once
}

TEST(ColorProfile, WithoutTransformColoursPassUnchanged) {
  const TFColor in{12, 34, 56};
  TFColor out{};
  {
    THookScope hook(&MakeTransform<TFailingTransform>);
    core::TRef<TColorProfile> p = FreshProfile();
    TColorProfile::ConvertColor(p.Get(), out, in);
    EXPECT_TRUE(SameFColor(out, in));
    EXPECT_TRUE(p->Prepared());
    EXPECT_EQ(p->Lattice(), nullptr);
  }
  THookScope none(nullptr);
  TColorProfile::ConvertColor(nullptr, out, in);  // the output profile is not set
  EXPECT_TRUE(SameFColor(out, in));
}

TEST(ColorProfile, PreparationRunsOnceAcrossThreads) {
  THookScope hook(&MakeTransform<TInvertTransform>);
  core::TRef<TColorProfile> p = FreshProfile();
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        TFColor out;
        TColorProfile::ConvertColor(p.Get(), out, TFColor{uint8_t(i), uint8_t(t), 0});
        if (std::abs(out.B - (255 - i)) > 2) ++wrong;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(g_Made, 1);
  EXPECT_EQ(wrong, 0);
}

// --- Loaders ------------------------------------------------------------------

int g_Calls = 0;
core::TRef<TColorProfile> RefusingLoader(core::TStream* Stream, const core::UString&) {
  ++g_Calls;
  uint8_t skip[3];
  Stream->Read(skip, 0, 3);  // moves the stream; the registry must put it back
  return nullptr;
}
core::TRef<TColorProfile> JpegLoader(core::TStream* Stream, const core::UString&) {
  ++g_Calls;
  return Stream->GetPosition() == 2 ? NewColorProfile(kAdobeRGBProfile, u"") : nullptr;
}

TEST(ColorProfile, LoadersAreChosenByExtensionWithoutCase) {
  ClearProfileLoaders();
  core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string("0123456789"));
  stream->SetPosition(2);
  EXPECT_FALSE(LoadColorProfile(stream.Get(), u"a.jpeg"));  // nothing registered
  RegisterProfileLoader(&RefusingLoader, {});
  RegisterProfileLoader(&JpegLoader, {u".jpg", u".jpeg", u".jpe", u".jfif"});
  g_Calls = 0;
  core::TRef<TColorProfile> p = LoadColorProfile(stream.Get(), u"folder.x/Photo.JPEG");
  ASSERT_TRUE(p);
  EXPECT_EQ(g_Calls, 2);
  EXPECT_EQ(p->Name, u"folder.x/Photo.JPEG");  // an unnamed profile takes the file's name
  g_Calls = 0;
  stream->SetPosition(2);
  EXPECT_FALSE(LoadColorProfile(stream.Get(), u"picture.png"));
  EXPECT_EQ(g_Calls, 1);
  EXPECT_EQ(stream->GetPosition(), 2);
  ClearProfileLoaders();
}

// The unit's end clears the registry at exit: a loader registered after the
// unit started must still be there to clear, not already destroyed. A fresh
// process (the death test runs it anew) starts the unit, registers and exits.
TEST(ColorProfile, LoaderRegisteredAfterStartEndsCleanlyAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SRGBColorProfile();
        RegisterProfileLoader(&RefusingLoader, {u".icc"});
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// --- Header checks and the library's binding ----------------------------------------

TEST(ColorProfile, WellFormedHeaderIsChecked) {
  std::vector<uint8_t> data(kAdobeRGBProfile.begin(), kAdobeRGBProfile.end());
  EXPECT_TRUE(IsWellFormedProfileData(data));
  for (size_t cut : {size_t(0), size_t(100), size_t(131), data.size() / 2, data.size() - 1})
    EXPECT_FALSE(IsWellFormedProfileData({data.data(), cut})) << cut;
  std::vector<uint8_t> bad = data;
  bad[36] = 'x';  // the "acsp" signature
  EXPECT_FALSE(IsWellFormedProfileData(bad));
  bad = data;
  bad[132 + 4] = 0x7F;  // the first tag's offset far beyond the data
  EXPECT_FALSE(IsWellFormedProfileData(bad));
  bad = data;
  bad[128] = 0xFF;  // an impossible tag count
  EXPECT_FALSE(IsWellFormedProfileData(bad));
}

TEST(ColorProfile, TransformFlagsAndBinding) {
  struct TCase {
    bool Bpc;
    int32_t Precalc;
    bool Null;
    uint32_t Flags;
  } cases[] = {{false, 0, false, 0},     {true, 0, false, 0x2000}, {false, 0, true, 0x200},
               {false, 1, false, 0x100}, {false, 2, false, 0x400}, {true, 3, true, 0x2A00}};
  for (const TCase& c : cases) EXPECT_EQ(MakeTransformFlags(c.Bpc, c.Precalc, c.Null), c.Flags);
  EXPECT_TRUE(IsColorManagementAvailable());
  EXPECT_EQ(GetColorManagementVersion(), u"");
  TLcmsDll* lcms = LcmsInstance();
  ASSERT_TRUE(lcms && lcms->Loaded());
  const core::TByteDynArray& data = SRGBColorProfile()->Data;
  EXPECT_EQ(OpenProfileFromMem(lcms, data, 0, 0), nullptr);
  EXPECT_EQ(OpenProfileFromMem(nullptr, data, 0, data.Length()), nullptr);
  void* h = OpenProfileFromMem(lcms, data, -5, 1 << 30);  // clamped to the whole profile
  ASSERT_NE(h, nullptr);
  lcms->Entries().CloseProfile(h);
  EXPECT_EQ(GetProfileDescription(data), u"sRGB");
  EXPECT_EQ(GetProfileDescription(BuiltinColorProfile(u"AdobeRGB")->Data),
            u"Compatible with Adobe RGB (1998)");
  EXPECT_EQ(GetProfileDescription(core::TByteDynArray("junk", 4)), u"");
  // A reload gives a new binding; one borrowed before (perhaps by another
  // thread) stays usable.
  TLcmsDll* reloaded = LcmsInstance(true);
  ASSERT_NE(reloaded, nullptr);
  EXPECT_EQ(LcmsInstance(), reloaded);
  ASSERT_TRUE(lcms->Loaded());
  h = OpenProfileFromMem(lcms, data, 0, data.Length());
  ASSERT_NE(h, nullptr);
  lcms->Entries().CloseProfile(h);
}

// The usability check sets the adaptation state for its own transforms
// only: another user of the library in the process keeps its own.
TEST(ColorProfile, CheckingAProfileLeavesTheProcessWideAdaptationStateAlone) {
  const double before = cmsSetAdaptationState(-1);  // -1 only asks
  const core::TByteDynArray& data = BuiltinColorProfile(u"AdobeRGB")->Data;
  EXPECT_TRUE(IsUsableProfileData({data.Data(), size_t(data.Length())}));
  EXPECT_EQ(cmsSetAdaptationState(-1), before);
  EXPECT_EQ(before, 1.0);  // the library's default
}

// The lattice gives the same bytes at every instruction-set level, for
// rows of every length (the vector steps take eight colours at a time).
TEST(ColorProfile, LatticeEqualsTheScalarCodeAtEverySimdLevel) {
  THookScope hook(&MakeTransform<TMixingTransform>);
  core::TRef<TColorProfile> p = FreshProfile();
  ASSERT_TRUE(p);
  std::vector<TFColor> in;
  for (int b = 0; b < 256; b += 17)
    for (int g = 0; g < 256; ++g)
      for (int r = 0; r < 256; ++r) in.push_back(TFColor{uint8_t(b), uint8_t(g), uint8_t(r)});
  for (int c = 0; c < 256; ++c) in.push_back(TFColor{uint8_t(c), uint8_t(255 - c), uint8_t(c * 7)});
  auto convert = [&](core::TSimdLevel Level, int32_t Count) {
    core::TSimdLevelScope scope(Level);
    std::vector<TFColor> out(static_cast<size_t>(Count));
    TColorProfile::ConvertColors(p.Get(), out.data(), in.data(), Count);
    return out;
  };
  const auto same = [](const std::vector<TFColor>& A, const std::vector<TFColor>& B) {
    return A.size() == B.size() && std::memcmp(A.data(), B.data(), A.size() * sizeof(TFColor)) == 0;
  };
  const std::vector<TFColor> scalar = convert(core::TSimdLevel::Scalar, int32_t(in.size()));
  for (core::TSimdLevel level : {core::TSimdLevel::SSE2, core::TSimdLevel::AVX2}) {
    if (level > core::MaxSimdLevel()) continue;
    SCOPED_TRACE(core::SimdLevelName(level));
    EXPECT_TRUE(same(convert(level, int32_t(in.size())), scalar));
    for (int32_t count : {1, 7, 8, 9, 16, 17})
      EXPECT_TRUE(same(convert(level, count), std::vector<TFColor>(scalar.begin(), scalar.begin() + count))) << count;
    // Sources of exactly a whole number of eight-pixel steps: nothing past
    // them is read (the sanitizer sees any byte more).
    for (int32_t count : {8, 16, 24}) {
      core::TSimdLevelScope exact(level);
      const std::vector<TFColor> source(in.begin() + 5, in.begin() + 5 + count);
      std::vector<TFColor> out(source.size());
      TColorProfile::ConvertColors(p.Get(), out.data(), source.data(), count);
      std::vector<TFColor> expected(source.size());
      {
        core::TSimdLevelScope plain(core::TSimdLevel::Scalar);
        TColorProfile::ConvertColors(p.Get(), expected.data(), source.data(), count);
      }
      EXPECT_TRUE(same(out, expected)) << count;
    }
    // In place, as bitmaps convert their rows.
    core::TSimdLevelScope scope(level);
    std::vector<TFColor> row = in;
    TColorProfile::ConvertColors(p.Get(), row.data(), row.data(), int32_t(row.size()));
    EXPECT_TRUE(same(row, scalar));
  }
}

}  // namespace
}  // namespace raster
