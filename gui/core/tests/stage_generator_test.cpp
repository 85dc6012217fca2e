// Stage images: the shared views of a state, their hit tests and drawing,
// the blending of rectangles (against numpy of the integer rules) and the
// rounded boxes (against ImageMagick's drawing of the same box).
#include "gui/core/stage_generator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "core/app_postman.h"
#include "core/tests/test_support.h"
#include "core/tests/worker_test_support.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/box_generator.h"
#include "gui/core/draw_forms.h"
#include "gui/core/styles_store.h"
#include "render3d/draw_surface.h"
#include "render3d/sys_dev_drawer.h"

namespace gui {
namespace {

using raster::TColor32;

// The straight ARGB colour of a pixel, 24-bit images read as opaque.
uint32_t PixelOf(raster::TImage* Image, int32_t X, int32_t Y) {
  raster::TDirectBitmap* bitmap = Image->GetDirectBitmap();
  if (bitmap->PixelFormat()->BytesPerPixel() == 3) {
    const raster::TFColor c = bitmap->Lines24(Y)[X];
    return 0xFF000000u | uint32_t(c.R) << 16 | uint32_t(c.G) << 8 | c.B;
  }
  return bitmap->Lines32(Y)[X];
}

core::TRef<TBoxGenerator> Box(float Scale, TColor32 Fill, TColor32 Frame, float FrameWidth, float Radius) {
  raster::EnsureRasterUnits();
  core::TRef<TBoxGenerator> box = core::New<TBoxGenerator>(Scale);
  box->FillColor = Fill;
  box->FrameColor = Frame;
  box->FrameWidth = FrameWidth;
  box->Radius = Radius;
  return box;
}

// --- Blending -------------------------------------------------------------------------

// The pixels a case starts from: channel bytes from the pixel's index, every
// third pixel of a 32-bit bitmap clear.
uint8_t StartByte(int32_t I, int32_t Channel) { return uint8_t((I * (37 + 16 * Channel) + 11 * Channel + 5) % 256); }

struct TBlendCase {
  int32_t Bits;  // 24 or 32
  int32_t W, H;
  core::TRect Rect;
  TColor32 Color;
};

const TBlendCase kBlendCases[] = {
    {24, 6, 4, {-2, -1, 3, 2}, 0x80FF0000u},    // half red, partly outside
    {24, 5, 5, {1, 1, 4, 9}, 0x40FF0000u},      // a quarter, past the bottom
    {32, 6, 4, {-3, 1, 4, 10}, 0x80FF0000u},    // over clear and coloured pixels
    {32, 7, 3, {2, -5, 20, 2}, 0xC8306090u},    // another colour
    {32, 4, 4, {0, 0, 4, 4}, 0x01FFFFFFu},      // almost clear
    {24, 4, 3, {0, 0, 4, 3}, 0x00FF0000u},      // clear: nothing
    {32, 4, 3, {1, 1, 3, 3}, 0xFF102030u},      // opaque: a plain fill
    {24, 4, 3, {5, 0, 9, 3}, 0x80FF0000u},      // wholly outside
};

core::TRef<raster::TDirectBitmap> StartBitmap(const TBlendCase& C) {
  raster::EnsureRasterUnits();
  core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(
      C.W, C.H, C.Bits == 24 ? raster::pfR8G8B8.Get() : raster::pfA8r8g8b8.Get());
  for (int32_t y = 0; y < C.H; ++y)
    for (int32_t x = 0; x < C.W; ++x) {
      const int32_t i = y * C.W + x;
      uint8_t* p = b->Lines8(y) + x * (C.Bits / 8);
      for (int32_t ch = 0; ch < C.Bits / 8; ++ch) p[ch] = StartByte(i, ch);
      if (C.Bits == 32 && i % 3 == 0) p[3] = 0;
    }
  return b;
}

// The same rules written apart in numpy: one line of bytes per case.
std::string BlendReferenceScript() {
  std::ostringstream s;
  s << "import numpy as np\n"
       "def start(bits, w, h):\n"
       "    n = bits // 8\n"
       "    i = np.arange(w * h).reshape(h, w, 1)\n"
       "    ch = np.arange(n).reshape(1, 1, n)\n"
       "    p = (i * (37 + 16 * ch) + 11 * ch + 5) % 256\n"
       "    if bits == 32: p[..., 3] = np.where(i[..., 0] % 3 == 0, 0, p[..., 3])\n"
       "    return p.astype(np.int64)\n"
       "def blend(bits, w, h, rect, color):\n"
       "    p = start(bits, w, h)\n"
       "    a = color >> 24\n"
       "    bgr = np.array([color & 255, color >> 8 & 255, color >> 16 & 255], dtype=np.int64)\n"
       "    l, t, r, b = max(rect[0], 0), max(rect[1], 0), min(rect[2], w), min(rect[3], h)\n"
       "    if a == 0 or l >= r or t >= b: return p\n"
       "    q = p[t:b, l:r]\n"
       "    if a == 255:\n"
       "        pre = bgr * a // 255 if bits == 32 else bgr\n"
       "        q[..., :3] = pre\n"
       "        if bits == 32: q[..., 3] = 255\n"
       "        return p\n"
       "    pre = bgr * a // 255\n"
       "    if bits == 24:\n"
       "        q[...] = q * (255 - a) // 256 + pre\n"
       "        return p\n"
       "    clear = q[..., 3] == 0\n"
       "    out = np.empty_like(q)\n"
       "    out[..., :3] = q[..., :3] * (255 - a) // 256 + pre\n"
       "    out[..., 3] = q[..., 3] * (255 - a) // 256 + a\n"
       "    out[clear, :3] = pre\n"
       "    out[clear, 3] = a\n"
       "    q[...] = out\n"
       "    return p\n";
  for (const TBlendCase& c : kBlendCases)
    s << "print(' '.join(str(v) for v in blend(" << c.Bits << ", " << c.W << ", " << c.H << ", (" << c.Rect.Left
      << ", " << c.Rect.Top << ", " << c.Rect.Right << ", " << c.Rect.Bottom << "), " << c.Color
      << ").flatten()))\n";
  return s.str();
}

std::vector<std::vector<int32_t>> RunNumpy(const std::string& Script) {
  const std::string path = ::testing::TempDir() + "blend_reference.py";
  std::ofstream(path) << Script;
  const core::test_support::TCommandResult r = core::test_support::RunCommand("/usr/bin/python3 " + path);
  EXPECT_TRUE(r.Ok);
  std::vector<std::vector<int32_t>> lines;
  std::istringstream text(std::string(r.Output.begin(), r.Output.end()));
  for (std::string line; std::getline(text, line);) {
    std::istringstream values(line);
    lines.emplace_back();
    for (int32_t v; values >> v;) lines.back().push_back(v);
  }
  return lines;
}

TEST(StageImages, FillRectBlendEqualsNumpyOfTheIntegerRules) {
  const std::vector<std::vector<int32_t>> expected = RunNumpy(BlendReferenceScript());
  ASSERT_EQ(expected.size(), std::size(kBlendCases));
  for (size_t k = 0; k < std::size(kBlendCases); ++k) {
    const TBlendCase& c = kBlendCases[k];
    core::TRef<raster::TDirectBitmap> b = StartBitmap(c);
    FillRectBlend(b.Get(), c.Rect, c.Color);
    const int32_t n = c.Bits / 8;
    ASSERT_EQ(expected[k].size(), size_t(c.W * c.H * n)) << k;
    for (int32_t y = 0; y < c.H; ++y)
      for (int32_t x = 0; x < c.W * n; ++x)
        ASSERT_EQ(int32_t(b->Lines8(y)[x]), expected[k][size_t(y * c.W * n + x)])
            << "case " << k << " row " << y << " byte " << x;
  }
}

TEST(StageImages, HalfRedOverWhiteRaisesNoGreen) {
  raster::EnsureRasterUnits();
  core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(2, 2, raster::pfR8G8B8.Get());
  raster::FillBitmapRect(b.Get(), {0, 0, 2, 2}, 0xFFFFFFFFu);
  FillRectBlend(b.Get(), {0, 0, 1, 2}, 0x80FF0000u);
  const raster::TFColor c = b->Lines24(0)[0];
  EXPECT_EQ(int32_t(c.R), 255 * 127 / 256 + 128);
  EXPECT_EQ(int32_t(c.G), 255 * 127 / 256);
  EXPECT_GT(c.R, c.G);
  EXPECT_EQ(c.G, c.B);
  EXPECT_EQ(b->Lines24(0)[1].G, 255);  // outside the rectangle
}

TEST(StageImages, FrameBandIsFourStripsInsideTheRectangle) {
  raster::EnsureRasterUnits();
  core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(9, 7, raster::pfR8G8B8.Get());
  DrawFrameBand(b.Get(), {1, 1, 8, 6}, 2, 1, 0x80FF0000u);
  // Each pixel is blended once: the corners are no darker than the edges.
  for (int32_t y = 0; y < 7; ++y)
    for (int32_t x = 0; x < 9; ++x) {
      const bool inRect = x >= 1 && x < 8 && y >= 1 && y < 6;
      const bool inside = x >= 3 && x < 6 && y >= 2 && y < 5;
      EXPECT_EQ(int32_t(b->Lines24(y)[x].R), inRect && !inside ? 128 : 0) << x << "," << y;
    }
}

TEST(StageImages, AnotherPixelFormatIsAnAssertionTheCallerCanReport) {
  raster::EnsureRasterUnits();
  core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(4, 4, raster::pfR5G6B5.Get());
  try {
    FillRectBlend(b.Get(), {0, 0, 4, 4}, 0x80FF0000u);
    FAIL() << "no assertion";
  } catch (const core::EAssertionFailed& e) {
    EXPECT_EQ(e.Text(), "Unsupported format");
  }
  FillRectBlend(b.Get(), {0, 0, 4, 4}, 0x00FF0000u);  // clear: nothing to check
  FillRectBlend(nullptr, {0, 0, 4, 4}, 0x80FF0000u);
}

// Posted to the loop: the loop's report shows the assertion and goes on.
class TBlendInto16Bits {
 public:
  int32_t Runs = 0;
  void Handle(int32_t, core::TRefObject*) {
    ++Runs;
    core::TRef<raster::TDirectBitmap> b = core::New<raster::TDirectBitmap>(4, 4, raster::pfR5G6B5.Get());
    FillRectBlend(b.Get(), {0, 0, 4, 4}, 0x80FF0000u);
  }
};

TEST(StageImages, AnUnsupportedFormatReachesTheLoopsReport) {
  raster::EnsureRasterUnits();
  core::testing_support::TTestApplication app;
  TBlendInto16Bits receiver;
  core::TAppPostBox* box =
      core::NewPostBox(core::Postman(), core::TAppPostBox::THandler::Of<&TBlendInto16Bits::Handle>(&receiver));
  EXPECT_TRUE(box->Post(1, nullptr));
  EXPECT_TRUE(box->Post(2, nullptr));
  EXPECT_NO_THROW(app->ProcessMessages());
  box->Close();
  box->Free();
  EXPECT_EQ(receiver.Runs, 2);  // the first failure did not end the loop
  const std::string& reported = core::testing_support::TTestApplication::Reported();
  EXPECT_NE(reported.find("Unsupported format"), std::string::npos) << reported;
}

// --- Views ----------------------------------------------------------------------------

TEST(StageImages, EqualSizesShareAViewAndAResizedOneGetsItsOwn) {
  core::TRef<TStylesStore> store = core::New<TStylesStore>(
      core::New<core::TStringStream>(std::string("[default]\nobject def\n  fone=#204060\n  frame=1\nend\n")).Get(),
      StylesSchemeName(0));
  TStyleState* def = store->GetStyleState(u"btn", u"def", 1);
  core::TRef<TStageView> first, second;
  EXPECT_TRUE(def->GetViewInto(first, 85, 23));
  EXPECT_TRUE(def->GetViewInto(second, 85, 23));
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->RefCount(), 2);
  raster::TImage* image = first->GetImage();
  ASSERT_TRUE(image);
  EXPECT_EQ(second->GetImage(), image);  // one image for both

  TStageView* shared = first.Get();
  EXPECT_TRUE(def->GetViewInto(second, 90, 23));
  EXPECT_NE(second, first);
  EXPECT_EQ(first.Get(), shared);  // untouched
  EXPECT_EQ(first->RefCount(), 1);
  EXPECT_EQ(first->GetImage(), image);
  EXPECT_EQ(def->Generator->ViewCount(), 2);
  EXPECT_EQ(second->Width, 90);
  // Back to the first size: the first view again.
  EXPECT_TRUE(def->GetViewInto(second, 85, 23));
  EXPECT_EQ(second, first);
  EXPECT_EQ(def->Generator->ViewCount(), 1);
  first.Reset();
  second.Reset();
  EXPECT_EQ(def->Generator->ViewCount(), 0);
}

TEST(StageImages, SizesOfOneBucketStayApart) {
  core::TRef<TBoxGenerator> box = Box(1, 0xFF000000u, 0, 0, 0);
  // 10 + 20, 20 + 10 and 40 + 54 all fall in bucket 30.
  core::TRef<TStageView> a = box->GetView(10, 20), b = box->GetView(20, 10), c = box->GetView(40, 54);
  EXPECT_EQ(TStageGenerator::BucketOf(10, 20), TStageGenerator::BucketOf(40, 54));
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(box->GetView(20, 10), b);
  EXPECT_EQ(box->GetView(40, 54), c);
  EXPECT_EQ(box->ViewCount(), 3);
  EXPECT_EQ(c->Rect, (core::TRect{0, 0, 40, 54}));
  b.Reset();
  EXPECT_EQ(box->GetView(10, 20), a);
  EXPECT_EQ(box->GetView(40, 54), c);
  EXPECT_EQ(box->ViewCount(), 2);
  // Sizes that are no size give a view without image; far sizes do not overflow.
  EXPECT_FALSE(box->GetView(0, 5)->GetImage());
  EXPECT_FALSE(box->GetView(-7, INT32_MIN)->GetImage());
  EXPECT_GE(TStageGenerator::BucketOf(INT32_MAX, INT32_MAX), 0);
}

TEST(StageImages, ViewsHeldPastTheirGeneratorKeepTheirImage) {
  core::TRef<TStageView> view;
  core::TRef<TStageView> unpainted;
  raster::TImage* image = nullptr;
  {
    core::TRef<TBoxGenerator> box = Box(1, 0xFF102030u, 0, 0, 0);
    view = box->GetView(12, 8);
    unpainted = box->GetView(3, 3);
    image = view->GetImage();
    ASSERT_TRUE(image);
  }
  EXPECT_FALSE(view->Generator);
  EXPECT_EQ(view->GetImage(), image);
  EXPECT_FALSE(unpainted->GetImage());
  EXPECT_TRUE(unpainted->IsHit(1, 1));  // a square box: the rectangle alone
}

std::vector<std::string> g_Reports;
void RecordReport(const std::string& Message) { g_Reports.push_back(Message); }

TEST(StageImages, AViewMissingFromItsChainIsReportedNotFatal) {
  g_Reports.clear();
  core::SetExceptionPresenter(&RecordReport);
  {
    core::TRef<TBoxGenerator> box = Box(1, 0xFF102030u, 0, 0, 0);
    core::TRef<TStageView> view = box->GetView(12, 8);
    core::TRef<TStageView> other = box->GetView(13, 8);
    view->Width = 30;  // now it claims another chain
    view.Reset();
    EXPECT_EQ(box->ViewCount(), 1);  // it left the chain it was in all the same
    EXPECT_EQ(box->GetView(13, 8), other);
  }
  core::SetExceptionPresenter(nullptr);
  ASSERT_EQ(g_Reports.size(), 1u);
  EXPECT_EQ(g_Reports[0].rfind("No View in ImageGenerator", 0), 0u) << g_Reports[0];
}

TEST(StageImages, SquareBoxesAreHitEverywhereRoundOnesNotInTheirCorners) {
  // A clear fill: only the frame has pixels.
  core::TRef<TBoxGenerator> square = Box(1, 0x00000000u, 0xFF808080u, 1, 0);
  core::TRef<TStageView> s = square->GetView(20, 10);
  EXPECT_TRUE(s->RectOnly);
  ASSERT_TRUE(s->GetImage());
  EXPECT_EQ(PixelOf(s->GetImage(), 10, 5) >> 24, 0u);
  EXPECT_TRUE(s->IsHit(10, 5));
  EXPECT_TRUE(s->IsHit(0, 0));
  EXPECT_TRUE(s->IsHit(19, 9));
  EXPECT_FALSE(s->IsHit(20, 5));
  EXPECT_FALSE(s->IsHit(-1, 5));
  EXPECT_FALSE(s->IsHit(5, 10));

  core::TRef<TBoxGenerator> round = Box(1, 0xFF204060u, 0xFF808080u, 1, 4);
  core::TRef<TStageView> r = round->GetView(20, 10);
  EXPECT_FALSE(r->RectOnly);
  EXPECT_FALSE(r->IsHit(0, 0));
  EXPECT_FALSE(r->IsHit(19, 9));
  EXPECT_TRUE(r->IsHit(10, 5));
  EXPECT_TRUE(r->IsHit(10, 0));  // the frame's middle
  EXPECT_FALSE(r->IsHit(20, 5));
  // A round box with nothing to draw has no image and is never hit.
  core::TRef<TBoxGenerator> nothing = Box(1, 0, 0, 1, 4);
  core::TRef<TStageView> clear = nothing->GetView(20, 10);
  EXPECT_FALSE(clear->GetImage());
  EXPECT_FALSE(clear->IsHit(10, 5));
}

TEST(StageImages, OpaqueWholePixelFramesAvoidTheRasterizer) {
  const struct {
    TColor32 Fill;
    float Frame, Scale, Radius;
    raster::TPixelFormat* Format;
  } cases[] = {
      {0xFF102030u, 1, 1, 0, raster::pfR8G8B8.Get()},       // opaque, one pixel: 24-bit
      {0xFF102030u, 1.5f, 1, 0, raster::pfA8R8G8B8.Get()},  // a fractional frame: rasterised
      {0x80102030u, 1, 1, 0, raster::pfA8r8g8b8.Get()},     // see-through: 32-bit
      {0xFF102030u, 1, 1, 2, raster::pfA8R8G8B8.Get()},     // round: rasterised
      {0xFF102030u, 2, 1.25f, 0, raster::pfR8G8B8.Get()},   // 2.5 pixels, to even: 2
  };
  for (const auto& c : cases) {
    core::TRef<raster::TImage> image = Box(c.Scale, c.Fill, 0xFFF0E0D0u, c.Frame, c.Radius)->CreateImage(10, 8);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->GetBitmap()->PixelFormat(), c.Format) << c.Frame << " " << c.Radius;
  }
  core::TRef<raster::TImage> one = Box(1, 0xFF102030u, 0xFFF0E0D0u, 1, 0)->CreateImage(10, 8);
  EXPECT_EQ(PixelOf(one.Get(), 0, 0), 0xFFF0E0D0u);
  EXPECT_EQ(PixelOf(one.Get(), 9, 7), 0xFFF0E0D0u);
  EXPECT_EQ(PixelOf(one.Get(), 1, 1), 0xFF102030u);
  core::TRef<raster::TImage> even = Box(1.25f, 0xFF102030u, 0xFFF0E0D0u, 2, 0)->CreateImage(10, 8);
  EXPECT_EQ(PixelOf(even.Get(), 1, 1), 0xFFF0E0D0u);
  EXPECT_EQ(PixelOf(even.Get(), 2, 2), 0xFF102030u);
  // A half-clear fill with a half-clear frame: the frame blended over the fill.
  core::TRef<raster::TImage> glass = Box(1, 0x80FFFFFFu, 0x80FF0000u, 1, 0)->CreateImage(6, 6);
  raster::TBitmap* bitmap = glass->GetBitmap();
  uint32_t corner = 0, middle = 0;
  bitmap->GetPixels32({&corner, 1}, 0, 0, 0, 1);
  bitmap->GetPixels32({&middle, 1}, 0, 3, 3, 1);
  // The fill as a plain fill writes it; the frame blended over it.
  core::TRef<raster::TDirectBitmap> plain = core::New<raster::TDirectBitmap>(1, 1, raster::pfA8r8g8b8.Get());
  raster::FillBitmapRect(plain.Get(), {0, 0, 1, 1}, 0x80FFFFFFu);
  EXPECT_EQ(middle, plain->Lines32(0)[0]);
  const uint32_t m = middle & 255;
  EXPECT_EQ(middle >> 24, 128u);
  const uint32_t a = 128 * 127 / 256 + 128, r = m * 127 / 256 + 128, gb = m * 127 / 256;
  EXPECT_EQ(corner, a << 24 | r << 16 | gb << 8 | gb);
}

// Records what a view draws.
class TRecordingSurface : public render3d::TDrawSurface {
 public:
  raster::TImage* Image = nullptr;
  core::TRect Clip;
  int32_t X = 0, Y = 0, Calls = 0;
  void FillRect(const render3d::TRect&, uint32_t) override {}
  void DrawText(text::TTextElement*, render3d::TPoint, uint32_t) override {}
  void DrawBitmap(raster::TImage* AImage, const render3d::TRect& AClip, int32_t AX, int32_t AY) override {
    Image = AImage, Clip = AClip, X = AX, Y = AY, ++Calls;
  }
  void DrawBitmapEx(raster::TImage*, const render3d::TRect&, render3d::TDrawTransform&) override {}
};

TEST(StageImages, DrawPlacesTheImageByItsRectangle) {
  core::TRef<TRecordingSurface> canvas = core::New<TRecordingSurface>();
  core::TRef<TBoxGenerator> box = Box(1, 0xFF102030u, 0, 0, 0);
  core::TRef<TStageView> view = box->GetView(12, 8);
  view->Draw(canvas.Get(), 5, 6, {0, 0, 50, 50});
  EXPECT_EQ(canvas->Calls, 1);
  EXPECT_EQ(canvas->Image, view->GetImage());
  EXPECT_EQ(canvas->X, 5);
  EXPECT_EQ(canvas->Y, 6);
  EXPECT_EQ(canvas->Clip, (core::TRect{0, 0, 50, 50}));
  // An image placed out from the control: drawn and hit where it lies.
  view->Rect = {-3, -2, 9, 6};
  view->Draw(canvas.Get(), 5, 6, {0, 0, 50, 50});
  EXPECT_EQ(canvas->X, 2);
  EXPECT_EQ(canvas->Y, 4);
  EXPECT_TRUE(view->IsHit(-3, -2));
  EXPECT_FALSE(view->IsHit(9, 0));
  view->Draw(nullptr, 0, 0, {});
  core::TRef<TBoxGenerator> nothing = Box(1, 0, 0, 0, 0);
  core::TRef<TStageView> clear = nothing->GetView(12, 8);
  clear->Draw(canvas.Get(), 0, 0, {0, 0, 50, 50});
  EXPECT_EQ(canvas->Calls, 2);
}

// The see-through square box is held premultiplied, the rasterised one
// straight: drawn by the device drawer over the same background both show the
// same pixels inside.
TEST(StageImages, PremultipliedAndStraightBoxesDrawAlike) {
  raster::EnsureRasterUnits();
  const TColor32 fill = 0x80F0A040u;
  core::TRef<TBoxGenerator> square = Box(1, fill, 0xFF000000u, 1, 0);
  core::TRef<TBoxGenerator> rastered = Box(1, fill, 0xFF000000u, 1.5f, 0);
  core::TRef<TStageView> a = square->GetView(20, 12), b = rastered->GetView(20, 12);
  ASSERT_TRUE(a->GetImage() && b->GetImage());
  ASSERT_TRUE(a->GetImage()->GetBitmap()->PixelFormat()->Premultiplied());
  ASSERT_FALSE(b->GetImage()->GetBitmap()->PixelFormat()->Premultiplied());
  core::TRef<render3d::TMemoryDevDrawer> drawer = core::New<render3d::TMemoryDevDrawer>();
  core::TRef<TDevDrawSurface> surface = core::New<TDevDrawSurface>(drawer.Get());
  surface->SetupDrawer(0, {0, 0, 50, 20});
  surface->PaintCallback = [&](TDevDrawSurface* S) {
    S->FillRect({0, 0, 50, 20}, 0xFF2060A0u);
    a->Draw(S, 2, 4, {0, 0, 50, 20});
    b->Draw(S, 26, 4, {0, 0, 50, 20});
  };
  surface->Repaint({0, 0, 50, 20});
  const auto at = [&](int32_t X, int32_t Y) { return drawer->DIB()->ScanLines24(Y)[X]; };
  for (int32_t y = 4 + 3; y < 4 + 9; ++y)
    for (int32_t x = 3; x < 17; ++x) {
      const raster::TFColor p = at(2 + x, y), q = at(26 + x, y);
      EXPECT_NEAR(p.R, q.R, 2) << x << "," << y;
      EXPECT_NEAR(p.G, q.G, 2) << x << "," << y;
      EXPECT_NEAR(p.B, q.B, 2) << x << "," << y;
    }
  // Half of the fill over the background.
  const raster::TFColor inside = at(12, 10);
  EXPECT_NEAR(inside.R, (0xF0 + 0x20) / 2, 3);
  EXPECT_NEAR(inside.G, (0xA0 + 0x60) / 2, 3);
  EXPECT_NEAR(inside.B, (0x40 + 0xA0) / 2, 3);
  EXPECT_LE(at(2, 4).R, 1);  // the frame (the drawer's blend takes 255 as 254)
  EXPECT_EQ(at(1, 4).R, 0x20);  // the background beside it
}

// --- Against ImageMagick ----------------------------------------------------------------

TEST(StageImages, RoundFramedBoxMatchesImageMagick) {
  const int32_t w = 85, h = 23;
  const float scale = 1.25f, frame = 1.5f, radius = 4;
  const TColor32 fill = 0xFF3070C0u, stroke = 0xFF141414u;
  core::TRef<raster::TImage> ours = Box(scale, fill, stroke, frame, radius)->CreateImage(w, h);
  ASSERT_TRUE(ours);
  // Our coordinates put pixel (x, y) on the square from x to x + 1;
  // ImageMagick's pixel centres lie on whole numbers.
  const double e = frame * scale * 0.5, r = radius * scale;
  char draw[256];
  std::snprintf(draw, sizeof draw, "roundrectangle %.4f,%.4f %.4f,%.4f %.4f,%.4f", e - 0.5, e - 0.5, w - e - 0.5,
                h - e - 0.5, r, r);
  const std::string command = "convert -size " + std::to_string(w) + "x" + std::to_string(h) +
                              " xc:none -fill 'rgb(48,112,192)' -stroke 'rgb(20,20,20)' -strokewidth " +
                              std::to_string(frame * scale) + " -draw '" + draw + "' -depth 8 rgba:-";
  const core::test_support::TCommandResult magick = core::test_support::RunCommand(command);
  ASSERT_TRUE(magick.Ok) << command;
  ASSERT_EQ(magick.Output.size(), size_t(w * h * 4));
  // Compared premultiplied, so that clear pixels of any colour are equal.
  // The corner squares, where the arcs lie.
  const int32_t corner = int32_t(std::ceil(r + e));
  const auto inCorner = [&](int32_t X, int32_t Y) {
    return (X < corner || X >= w - corner) && (Y < corner || Y >= h - corner);
  };
  double sum = 0;
  int32_t worst = 0, straightWorst = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      const uint32_t p = PixelOf(ours.Get(), x, y);
      const uint8_t* m = &magick.Output[size_t((y * w + x) * 4)];
      const int32_t ours4[4] = {int32_t(p >> 16 & 255), int32_t(p >> 8 & 255), int32_t(p & 255), int32_t(p >> 24)};
      for (int32_t c = 0; c < 4; ++c) {
        const int32_t a = c < 3 ? ours4[c] * ours4[3] / 255 : ours4[3];
        const int32_t b = c < 3 ? m[c] * m[3] / 255 : m[3];
        sum += std::abs(a - b);
        worst = std::max(worst, std::abs(a - b));
        if (!inCorner(x, y)) straightWorst = std::max(straightWorst, std::abs(a - b));
      }
    }
  const double mean = sum / (w * h * 4);
  // ImageMagick paints a pixel that the stroke covers by most of its area
  // wholly: on the arcs (we keep coverages of 182 .. 200 of 255 there) and on
  // the straight inner edge of the stroke, 1.875 pixels from the border, where
  // we mix the 1/8 of fill that the pixel shows (up to 22 of 255 here). So:
  // at most 24 along the straight edges, 80 on the arcs, a mean below 1.5 of
  // every byte; and our inner-edge row is that exact mix.
  EXPECT_LE(straightWorst, 24);
  EXPECT_LE(worst, 80);
  EXPECT_LT(mean, 1.5);
  const double cover = frame * scale - 1;  // of row 1
  const uint32_t edge = PixelOf(ours.Get(), w / 2, 1);
  for (int32_t shift : {0, 8, 16}) {
    const double mixed = cover * double(stroke >> shift & 255) + (1 - cover) * double(fill >> shift & 255);
    EXPECT_NEAR(double(edge >> shift & 255), mixed, 1.0) << shift;
  }
  EXPECT_EQ(edge >> 24, 255u);
}

// Careless sizes: boxes past kMaxPixels make no image and cost nothing
// (a 20000 x 12000 box took seconds and most of a gigabyte); a long thin
// one and a full 8K screen are still made.
TEST(StageImages, BoxesTooLargeForAnyScreenMakeNoImageAtOnce) {
  struct TCase {
    int32_t W, H;
    float Radius;
    bool Image;
  };
  for (const TCase& c : {TCase{100000, 100000, 0, false}, TCase{100000, 100000, 4, false},
                         TCase{20000, 12000, 0, false}, TCase{20000, 12000, 4, false},
                         TCase{8193, 4096, 0, false}, TCase{100000, 23, 4, true}, TCase{7680, 4320, 0, true}}) {
    SCOPED_TRACE(testing::Message() << c.W << " x " << c.H << " radius " << c.Radius);
    EXPECT_EQ(int64_t(c.W) * c.H <= TBoxGenerator::kMaxPixels, c.Image);
    core::TRef<TBoxGenerator> box = Box(1, 0xFFFFFFFFu, 0xFF000000u, 1, c.Radius);
    const auto start = std::chrono::steady_clock::now();
    core::TRef<TStageView> view = box->GetView(c.W, c.H);
    EXPECT_EQ(view->GetImage() != nullptr, c.Image);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!c.Image) {
      EXPECT_LT(seconds, 0.1);
    }
  }
}

}  // namespace
}  // namespace gui
