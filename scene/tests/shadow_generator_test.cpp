/*
 * Tests shadow pictures from the text key that names one to the pixels it yields. A TShadowParams
 * record is written to a key and read back, its size is reduced or normalised, and the generator
 * turns it into an image. The same key also serves as a picture name: an accessor loads it through
 * the generator's provider, and boxes that normalise to equal keys share one stored picture. Tests
 * on the Shadows fixture depend on that provider being added to the source, and check that no
 * cache handle outlives them. The last test enters through the hooks of the text layer.
 */
#include "scene/shadow_generator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "core/tests/test_support.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "scene/image_cache.h"
#include "scene/library_macros.h"
#include "scene/scene_units.h"
#include "scene/tests/calc_test_support.h"
#include "scene/tests/file_access_support.h"

namespace scene {
namespace {

using core::test_support::TTempFolder;
using test_support::U;

// The fields are assigned directly, not through the setters. SpreadIndex, MipLevel and ImageName
// keep the record's defaults, so a test that depends on them sets them itself.
TShadowParams Box(float W, float H, float Margin, float Blur) {
  TShadowParams p;
  p.Rect = {0, 0, W, H};
  p.MarginX = p.MarginY = Margin;
  p.Blur = Blur;
  p.FillAlpha = 0;
  p.GradientFrom = p.GradientTo = 255;
  p.GradientMode = 8;
  return p;
}

// Cuts each character down to a char, so text beyond ASCII is garbled; that is enough for the
// failure messages it is used in.
std::string Narrow(const UString& Text) { return std::string(Text.begin(), Text.end()); }

TEST(ShadowParams, TextFormWritesShortNumbers) {
  TShadowParams p = Box(200, 100, 10, 1.5f);
  p.FillAlpha = 255;
  p.SpreadIndex = 0;
  p.MipLevel = 2;
  EXPECT_EQ(ShadowParamsToText(p), u"Shadow: 0:0:200:100:10:10:255:1.5:0:8:255:255:2");
  // Picks values whose shortest form is easy to get wrong: 99.99f must not come out as 99.9899...,
  // and 1000000 must not switch to an exponent.
  p.Rect = {0.5f, -2.25f, 1000000, 99.99f};
  p.Blur = 0.1f;
  EXPECT_EQ(ShadowParamsToText(p), u"Shadow: 0.5:-2.25:1000000:99.99:10:10:255:0.1:0:8:255:255:2");
  p.ImageName = u"C:\\pics\\a.png";
  // The fields above were changed directly, which does not clear the cached text as a setter
  // would. Emptying it here makes ShadowKey build the text anew and store it, which the last check
  // relies on.
  p.TextForm.clear();
  EXPECT_EQ(ShadowKey(p), u"Shadow: 0.5:-2.25:1000000:99.99:10:10:255:0.1:0:8:255:255:2:C:\\pics\\a.png");
  EXPECT_EQ(p.TextForm, ShadowParamsToText(p));
}

TEST(ShadowParams, ReadingBackGivesTheSameRecord) {
  TShadowParams p = Box(320, 240, 12.5f, 7.25f);
  p.FillAlpha = 40;
  p.SpreadIndex = 3;
  p.GradientFrom = 10;
  p.GradientTo = 200;
  p.GradientMode = 5;
  p.MipLevel = 1;
  // The name is whatever follows the thirteen values, so a reader that split the whole key at
  // colons would cut this one short.
  p.ImageName = u"Text: a:b";
  TShadowParams back;
  ShadowParamsFromText(back, ShadowKey(p));
  EXPECT_EQ(ShadowKey(back), ShadowKey(p));
  EXPECT_EQ(back.ImageName, u"Text: a:b");  // the colons stay
  EXPECT_TRUE(SameShadowParams(back, p));
}

TEST(ShadowParams, MissingValuesStayUnreadableOnesTakeDefaults) {
  TShadowParams p = Box(1, 2, 3, 4);
  p.FillAlpha = 9;
  p.GradientMode = 1;
  p.ImageName = u"kept";
  // Four values reach only as far as the rectangle. Margins, blur, alpha, mode and name must keep
  // what the record held before the call.
  ShadowParamsFromText(p, u"Shadow: 5:6:7:8");
  EXPECT_EQ(p.Rect.Left, 5);
  EXPECT_EQ(p.Rect.Bottom, 8);
  EXPECT_EQ(p.MarginX, 3);
  EXPECT_EQ(p.Blur, 4);
  EXPECT_EQ(p.FillAlpha, 9);
  EXPECT_EQ(p.GradientMode, 1);
  EXPECT_EQ(p.ImageName, u"kept");

  // All thirteen values are present but none can be used, so each field falls back to its own
  // default: 300 does not fit a byte and gives alpha 255, 9999 gives mode 8, and the rest checked
  // here give 0. The closing colon adds an empty name, which replaces "kept", whereas a name left
  // out would have kept it.
  ShadowParamsFromText(p, u"Shadow: x:inf:nan:1e40:-:+:300:?:2.5:9999:-1:z:q:");
  EXPECT_EQ(p.Rect.Left, 0);
  EXPECT_EQ(p.Rect.Top, 0);  // not finite: unreadable
  EXPECT_EQ(p.Rect.Right, 0);
  EXPECT_EQ(p.Rect.Bottom, 0);  // beyond a single
  EXPECT_EQ(p.FillAlpha, 255);  // beyond a byte
  EXPECT_EQ(p.Blur, 0);
  EXPECT_EQ(p.SpreadIndex, 0);
  EXPECT_EQ(p.GradientMode, 8);
  EXPECT_EQ(p.GradientFrom, 0);
  EXPECT_EQ(p.GradientTo, 0);
  EXPECT_EQ(p.MipLevel, 0);
  EXPECT_EQ(p.ImageName, u"");  // an empty 14th part

  // A cut-off prefix, an empty text and a prefix without values must all be accepted without a
  // crash and leave the rectangle empty.
  TShadowParams q;
  ShadowParamsFromText(q, u"Shad");
  ShadowParamsFromText(q, u"");
  ShadowParamsFromText(q, u"Shadow: ");
  EXPECT_EQ(q.Rect.Right, 0);
}

TEST(ShadowParams, SettersClearTheTextOnlyOnChange) {
  TShadowParams p = Box(10, 10, 0, 1);
  // Fills TextForm, since the check that equal values keep it would have nothing to test on an
  // empty text.
  ShadowKey(p);
  p.SetBlur(1);
  p.SetRect({0, 0, 10, 10});
  p.SetMargins(0, 0);
  EXPECT_FALSE(p.TextForm.empty());
  p.SetBlur(2);
  EXPECT_TRUE(p.TextForm.empty());
  // Fills the text again; otherwise it would still be empty from SetBlur, and the next check would
  // pass even if SetGradientMode cleared nothing.
  ShadowKey(p);
  p.SetGradientMode(3);
  EXPECT_TRUE(p.TextForm.empty());
}

TEST(ShadowSize, ReductionHalvesToTheLimits) {
  struct TCase {
    float W, H;
    float Factor;
    int32_t Count;
    float WOut, HOut;
  };
  // Both sides are halved until the area is at most 700,000 and neither side is too long. So 24000
  // x 10 goes to 12000 and then 6000, two halvings and a factor of 4, while 10000 x 70 meets both
  // limits exactly and stays.
  const TCase cases[] = {
      {2100, 1100, 2, 1, 1050, 550},  // 2000 x 1000 with margins 50
      {24000, 10, 4, 2, 6000, 2.5f},  // under the area, twice too wide
      {700, 1000, 1, 0, 700, 1000},   // exactly the area
      {10000, 70, 1, 0, 10000, 70},  {10001, 1, 2, 1, 5000.5f, 0.5f}, {0, 0, 1, 0, 0, 0},
  };
  for (const TCase& c : cases) {
    float w = c.W, h = c.H;
    // Starts at -1 so that the cases without a halving prove that the count is written as 0 and
    // not just left alone.
    int32_t count = -1;
    EXPECT_EQ(ReduceShadowSize(w, h, count), c.Factor) << c.W << "x" << c.H;
    EXPECT_EQ(count, c.Count);
    EXPECT_EQ(w, c.WOut);
    EXPECT_EQ(h, c.HOut);
  }
  // Not finite: ends all the same.
  float w = std::numeric_limits<float>::infinity(), h = 1;
  // Half of infinity is still infinity, so a loop that waited for the size to fit would not end.
  ReduceShadowSize(w, h);
  // Comparisons with NaN are false, so the size does not count as too large and the factor stays
  // 1.
  float n = std::numeric_limits<float>::quiet_NaN(), m = 5;
  EXPECT_EQ(ReduceShadowSize(n, m), 1);
}

TEST(ShadowSize, NormalisingScalesToTheShareableArea) {
  TShadowParams p = Box(200, 100, 0, 10);
  ASSERT_TRUE(NormaliseShadowParams(p));
  // The target area is 200 x 200 = 40,000. A box of 200 x 100 has 20,000, so its sides grow by
  // sqrt(40000 / 20000) and are rounded: 282.8 to 283 and 141.4 to 141.
  EXPECT_EQ(p.Rect.Right, 283);  // 200 * sqrt(2)
  EXPECT_EQ(p.Rect.Bottom, 141);
  TShadowParams q = Box(2000, 1000, 0, 10);
  ASSERT_TRUE(NormaliseShadowParams(q));
  // The texts include the blur, so it must come out the same for both boxes although their scales
  // differ tenfold.
  EXPECT_EQ(ShadowParamsToText(q), ShadowParamsToText(p));
  TShadowParams margins = Box(90, 90, 5, 0);
  ASSERT_TRUE(NormaliseShadowParams(margins));
  // The margins count towards the area: 90 + 2 * 5 = 100 a side, so the scale is 2 and the margin
  // doubles along with the box.
  EXPECT_EQ(margins.Rect.Right, 180);
  EXPECT_EQ(margins.MarginX, 10);
  // Not at (0, 0), empty, or not finite: refused, unchanged.
  TShadowParams moved = Box(200, 100, 0, 10);
  moved.Rect.Left = 5;
  EXPECT_FALSE(NormaliseShadowParams(moved));
  EXPECT_EQ(moved.Rect.Right, 200);
  TShadowParams empty = Box(0, 0, 0, 10);
  EXPECT_FALSE(NormaliseShadowParams(empty));
  TShadowParams infinite = Box(std::numeric_limits<float>::infinity(), 1, 0, 1);
  EXPECT_FALSE(NormaliseShadowParams(infinite));
}

TEST(ShadowSize, HostileParamsAreNotUsable) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<TShadowParams> bad;
  for (float v : {inf, -inf, nan, 2e6f}) {
    TShadowParams p = Box(100, 100, 0, 1);
    p.Rect.Right = v;
    bad.push_back(p);
    p = Box(100, 100, 0, 1);
    p.MarginX = v;
    bad.push_back(p);
    p = Box(100, 100, 0, 1);
    p.Blur = v;
    bad.push_back(p);
  }
  TShadowParams p = Box(100, 100, 0, 50000);  // a border far beyond the picture budget
  bad.push_back(p);
  p = Box(100, 100, 0, 1);
  p.Blur = -1;
  bad.push_back(p);
  p = Box(100, 100, 0, 1);
  p.MipLevel = 31;
  bad.push_back(p);
  // 100 - 2 * 60 leaves a width of -20.
  p = Box(100, 100, -60, 1);  // margins eat the shape
  bad.push_back(p);
  p = Box(100, 100, 0, 1);
  // A shadow whose shape is itself named by a shadow key is refused, so keys cannot nest.
  p.ImageName = u"Shadow: 0:0:1:1:0:0:0:0:0:8:255:255:0:x.png";
  bad.push_back(p);
  core::TRef<TShadowGenerator> generator = core::New<TShadowGenerator>();
  // Taken by non-const reference because ShadowKey stores the text in the record. Generate must
  // refuse by itself too, returning no image even with a nil accessor.
  for (TShadowParams& b : bad) {
    EXPECT_FALSE(ShadowParamsUsable(b)) << Narrow(ShadowKey(b));
    EXPECT_FALSE(generator->Generate(b, nullptr));
  }
  TShadowParams good = Box(100, 100, 0, 500);
  EXPECT_TRUE(ShadowParamsUsable(good));
}

TEST(ShadowGradient, MatchesTheNumpyTranscription) {
  struct TCase {
    int32_t W, H, From, To;
  };
  const TCase cases[] = {{4, 1, 0, 255}, {7, 5, 10, 250}, {5, 7, 200, 3}, {1, 1, 0, 255}, {13, 3, 255, 0}};
  for (const TCase& c : cases) {
    // One mask serves all nine modes, so each fill must overwrite every pixel left by the mode
    // before it.
    core::TRef<raster::TSysDirectWrapper> mask = raster::CreateWrappedBitmap(c.W, c.H, raster::pfA8R8G8B8);
    const std::string reference = test_support::RunReference(
        "fill_gradient.py", std::to_string(c.W) + " " + std::to_string(c.H) + " " + std::to_string(c.From) +
                                " " + std::to_string(c.To));
    std::istringstream lines(reference);
    // The script prints one line per mode in rising order, each holding the alphas row by row with
    // single spaces. The loop has to read them in that same order.
    for (int32_t mode = 0; mode <= 8; ++mode) {
      std::string line;
      ASSERT_TRUE(std::getline(lines, line)) << "no reference for mode " << mode;
      FillGradient(mask.Get(), uint8_t(c.From), uint8_t(c.To), uint8_t(mode));
      std::ostringstream got;
      for (int32_t y = 0; y < c.H; ++y)
        for (int32_t x = 0; x < c.W; ++x) {
          const uint32_t pixel = mask->ScanLines32(y)[x];
          EXPECT_EQ(pixel & 0xFFFFFF, 0u);
          got << (y || x ? " " : "") << (pixel >> 24);
        }
      EXPECT_EQ(got.str(), line) << c.W << "x" << c.H << " mode " << mode;
    }
  }
  core::TRef<raster::TSysDirectWrapper> mask = raster::CreateWrappedBitmap(4, 2, raster::pfA8R8G8B8);
  // The step is 255 / 4 with the fraction cut off: 63.75 gives 63, 127.5 gives 127 and 191.25
  // gives 191. Dividing by the width means that the end value itself is not reached.
  FillGradient(mask.Get(), 0, 255, 6);
  for (int32_t x = 0; x < 4; ++x)
    EXPECT_EQ(mask->ScanLines32(1)[x] >> 24, uint32_t(x == 0 ? 0 : x == 1 ? 63 : x == 2 ? 127 : 191));
  // Modes past 8 leave the mask as it was.
  mask->ScanLines32(0)[0] = 0x12345678;
  FillGradient(mask.Get(), 0, 255, 9);
  EXPECT_EQ(mask->ScanLines32(0)[0], 0x12345678u);
}

// Gives each test its own folder, generator and file source, with the generator registered as an
// image provider, so that the accessor can load shadow keys as well as files.
class Shadows : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::RegisterCountingLoader();
    Provider_ = Source_->AddImageProvider(Generator_->ImageProvider());
    Accessor_ = core::New<TFileAccessor>(Source_.Get());
  }
  // Members are destroyed only after TearDown, so the accessor and provider are released by hand
  // before the count. Images held by a test's local variables are already gone by then.
  void TearDown() override {
    Accessor_.Reset();
    Provider_.Reset();
    EXPECT_EQ(ImageCacheHandleCount(), 0);
  }

  TTempFolder Temp_;
  core::TRef<TShadowGenerator> Generator_ = core::New<TShadowGenerator>();
  core::TRef<TRealFileSource> Source_ = core::New<TRealFileSource>();
  core::TRef<TCallbackHandle> Provider_;
  core::TRef<TFileAccessor> Accessor_;
};

// The pixel starts at 0, so a read that writes nothing counts as transparent.
uint8_t AlphaAt(raster::TImage* Image, int32_t X, int32_t Y) {
  uint32_t pixel = 0;
  Image->GetBitmap()->GetPixels32(std::span<uint32_t>(&pixel, 1), 0, X, Y, 1);
  return uint8_t(pixel >> 24);
}

TEST_F(Shadows, PlainRectangleIsWhiteInsideAndFadesOut) {
  TShadowParams p = Box(40, 20, 10, 3);
  core::TRef<raster::TImage> shadow = Generator_->Generate(p, Accessor_.Get());
  ASSERT_TRUE(shadow);
  const raster::TSize size = shadow->Params().Size;
  // 40 + 2 * 10 and 20 + 2 * 10; the blur's border may add more, hence the lower bounds.
  EXPECT_GE(size.Width, 60);
  EXPECT_GE(size.Height, 40);
  EXPECT_EQ(shadow->Params().Name, ShadowKey(p));
  EXPECT_GT(AlphaAt(shadow.Get(), size.Width / 2, size.Height / 2), 200);
  EXPECT_EQ(AlphaAt(shadow.Get(), 0, 0), 0);
}

TEST_F(Shadows, LargeShadowsAreMadeReduced) {
  TShadowParams p = Box(2000, 1000, 50, 4);
  core::TRef<raster::TImage> shadow = Generator_->Generate(p, Accessor_.Get());
  ASSERT_TRUE(shadow);
  // 2100 x 1100 halved once, and the blur's border.
  EXPECT_LT(shadow->Params().Size.Width, 1200);
  EXPECT_GE(shadow->Params().Size.Width, 1050);
}

TEST_F(Shadows, PictureShapesComeThroughTheAccessor) {
  test_support::WriteCountingPicture(Temp_ / "shape.cnt", 30, 20, 0x102030);
  TShadowParams p = Box(30, 20, 5, 2);
  p.ImageName = U(Temp_ / "shape.cnt");
  core::TRef<raster::TImage> shadow = Generator_->Generate(p, Accessor_.Get());
  ASSERT_TRUE(shadow);
  const raster::TSize size = shadow->Params().Size;
  EXPECT_GT(AlphaAt(shadow.Get(), size.Width / 2, size.Height / 2), 200);
  // Reduced shapes are halved step by step.
  TShadowParams big = Box(3000, 2000, 0, 2);
  // 3000 x 2000 takes two halvings, through 1500 x 1000 to 750 x 500, to get under the area limit,
  // while the file itself is just 200 x 200.
  test_support::WriteCountingPicture(Temp_ / "big.cnt", 200, 200, 0x102030);
  big.ImageName = U(Temp_ / "big.cnt");
  EXPECT_TRUE(Generator_->Generate(big, Accessor_.Get()));
}

TEST_F(Shadows, BoxesOfDifferentSizesShareOneNormalisedPicture) {
  // The first two are both 2:1 and normalise to 283 x 141; the square becomes 200 x 200. Three
  // shadows therefore hold two cached pictures.
  const TShadowParams small = Box(200, 100, 0, 8), large = Box(800, 400, 0, 8), other = Box(100, 100, 0, 8);
  core::TRef<TShadow> a = TShadow::CreateNormalised(small, Accessor_.Get());
  core::TRef<TShadow> b = TShadow::CreateNormalised(large, Accessor_.Get());
  core::TRef<TShadow> c = TShadow::CreateNormalised(other, Accessor_.Get());
  ASSERT_TRUE(a->Image && b->Image && c->Image);
  EXPECT_EQ(a->Image->Store(), b->Image->Store());
  EXPECT_NE(a->Image->Store(), c->Image->Store());
  EXPECT_EQ(ImageCacheHandleCount(), 2);
  EXPECT_TRUE(a->Normalised);
  EXPECT_EQ(a->Params.Blur, 8);  // restored after the key
  TShadowParams same = large, changed = Box(800, 300, 0, 8);
  // The comparison is by normalised shape: 800 x 400 matches the shadow made from 200 x 100, but
  // 800 x 300 has other proportions.
  EXPECT_TRUE(a->IsSame(same));
  EXPECT_FALSE(a->IsSame(changed));
  // A rectangle not at (0, 0) gives no shadow rather than an assertion.
  TShadowParams moved = small;
  moved.Rect.Left = 3;
  EXPECT_FALSE(TShadow::CreateNormalised(moved, Accessor_.Get())->Image);
}

TEST_F(Shadows, PictureShadowsUseAlphaPicturesOnly) {
  test_support::WriteCountingPicture(Temp_ / "pic.cnt", 16, 16, 0x102030);
  core::TRef<raster::TImage> picture = Accessor_->LoadImage(U(Temp_ / "pic.cnt"));
  TShadowParams p = Box(16, 16, 4, 2);
  core::TRef<TShadow> shadow = TShadow::Create(picture.Get(), U(Temp_ / "pic.cnt"), p, 2, Accessor_.Get());
  ASSERT_TRUE(shadow->Image);
  EXPECT_EQ(shadow->Params.ImageName, U(Temp_ / "pic.cnt"));
  EXPECT_EQ(shadow->Params.Blur, 2);
  TShadowParams zoomed = shadow->Params;
  // The zoom of 2 goes into the key of the picture, 2 * 2 = 4, while the shadow's own Params keep
  // the blur that was asked for.
  zoomed.Blur = 4;
  EXPECT_EQ(shadow->Image->Params().Name, ShadowKey(zoomed));
  EXPECT_TRUE(shadow->IsSame(p));
  // With RectOnly the picture's name is dropped, so the shadow is that of the plain rectangle even
  // though a picture is passed.
  p.RectOnly = true;
  core::TRef<TShadow> rectOnly = TShadow::Create(picture.Get(), U(Temp_ / "pic.cnt"), p, 1, Accessor_.Get());
  EXPECT_TRUE(rectOnly->Params.ImageName.empty());
}

TEST_F(Shadows, HostileNamesGiveATransparentPixel) {
  // Loading must still return an image for keys that cannot be drawn. The first reads inf as 0 and
  // so has no width; the others are too large, too blurred, empty or nested.
  for (const char16_t* name :
       {u"Shadow: 0:0:inf:100:0:0:0:1:0:8:255:255:0:", u"Shadow: 0:0:1e30:1e30:0:0:0:1:0:8:255:255:0:",
        u"Shadow: 0:0:100:100:0:0:0:999999:0:8:255:255:0:", u"Shadow: 0:0:0:0:0:0:0:0:0:8:255:255:0:",
        u"Shadow: 0:0:10:10:0:0:0:1:0:8:255:255:0:Shadow: 0:0:10:10:0:0:0:1:0:8:255:255:0:"}) {
    core::TRef<raster::TImage> image = Accessor_->LoadImage(name);
    ASSERT_TRUE(image) << Narrow(name);
    EXPECT_EQ(image->Params().Size.Width, 1);
    EXPECT_EQ(AlphaAt(image.Get(), 0, 0), 0);
  }
  // An ordinary key on the same path gives a real picture, which shows that the single pixel above
  // comes from the values and not from the route.
  core::TRef<raster::TImage> fine = Accessor_->LoadImage(u"Shadow: 0:0:10:10:2:2:0:1:0:8:255:255:0:");
  EXPECT_GT(fine->Params().Size.Width, 1);
}

TEST(ShadowHooks, TheTextLayerParsesKeysThroughTheScene) {
  // Must come first, as the hooks are expected to be set once the scene's units are in place.
  EnsureSceneUnits();
  const text::TShadowHooks& hooks = text::ShadowHooks();
  ASSERT_TRUE(hooks.ParseShadowKey && hooks.CreateShadowFromImage && hooks.CreateShadowImage);
  text::TShadowParams view;
  // The text layer's record has whole-number bounds, so 120.4 becomes 120, and the two margins
  // arrive as its offset.
  hooks.ParseShadowKey(u"Shadow: 0:0:120.4:60:5:6:200:3:0:4:10:20:0:", view);
  EXPECT_EQ(view.Rect, (core::TRect{0, 0, 120, 60}));
  EXPECT_EQ(view.Alpha, 200);
  EXPECT_EQ(view.Offset.X, 5);
  EXPECT_EQ(view.Offset.Y, 6);
  EXPECT_EQ(view.Mode, 4);
  core::TRef<TRealFileSource> source = core::New<TRealFileSource>();
  core::TRef<TFileAccessor> accessor = core::New<TFileAccessor>(source.Get());
  core::TRef<core::TRefObject> shadow = hooks.CreateShadowImage(view, accessor.Get());
  // The hook returns a plain TRefObject, so the cast checks that a TShadow is behind it before its
  // fields are read.
  auto* made = dynamic_cast<TShadow*>(shadow.Get());
  ASSERT_TRUE(made);
  EXPECT_TRUE(made->Normalised);
  EXPECT_EQ(made->Params.GradientFrom, 10);
  // Without a provider on this source the key loads as a missing picture;
  // the object is still a shadow.
  EXPECT_TRUE(made->Image);
}

}  // namespace
}  // namespace scene
