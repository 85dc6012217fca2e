// One table of paint cases run on both device drawers (the GDI drawer's bitmap,
// the 3D drawer's back buffer on Mesa, off screen) and compared with raster's
// own drawing of the same case: exact where nothing is resampled, within two
// steps where bilinear samplers meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "graphics/raster/affine_drawer.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/raster_units.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/windows.h"
#include "render3d/dev3d_drawer.h"
#include "render3d/draw_screen.h"
#include "render3d/dx_engine.h"
#include "render3d/sys_dev_drawer.h"
#include "render3d/tests/paint_case_support.h"

namespace render3d {
namespace {

using raster::TSysBitmap;
using testing_support::GradientImage;
using testing_support::Placement;

constexpr int32_t kW = 160, kH = 120;

// --- the reference: raster drawing the same case -----------------------------------

void ReferenceBackground(TSysBitmap* B) {
  B->FillRect({0, 0, kW, kH}, 0xFF204060);
  B->FillRect({20, 20, 90, 70}, 0xFFE0C0A0);
}

// Raster's own bilinear drawer, as a reference for placed pictures.
void ReferencePicture(TSysBitmap* Dest, raster::TImage* Image, const TRect& Clip, const TDrawTransform& T) {
  const bool alpha = Image->Params().PixelFormat->HasAlpha();
  auto* source = static_cast<TSysBitmap*>(Image->Store()->GetMipLevel(
      0, alpha ? raster::pfA8R8G8B8.Get() : raster::pfR8G8B8.Get(), TSysBitmap::StaticClass()));
  core::TRef<raster::TBilinearDrawer> drawer = core::New<raster::TBilinearDrawer>(8, 8);
  drawer->SetSource(source, false);
  drawer->Opacity = std::min(255, int32_t(std::lround(T.Scale * 255)));
  drawer->Prepare(Clip, T.Offset, T.AxisX, T.AxisY);
  drawer->Draw(Dest);
}

// A fill blended as a value computed apart: c * a / 255 + p * (255 - a) / 255, rounded.
void ReferenceFill(TSysBitmap* Dest, const TRect& R, uint32_t Color) {
  const double a = (Color >> 24) / 255.0;
  const uint8_t c[3] = {uint8_t(Color), uint8_t(Color >> 8), uint8_t(Color >> 16)};
  for (int32_t y = std::max(0, R.Top); y < std::min(kH, R.Bottom); ++y)
    for (int32_t x = std::max(0, R.Left); x < std::min(kW, R.Right); ++x) {
      uint8_t* p = Dest->ScanLines8(y) + 3 * x;
      for (int i = 0; i < 3; ++i) p[i] = uint8_t(std::lround(c[i] * a + p[i] * (1 - a)));
    }
}

struct TPaintCase {
  std::string Name;
  int32_t Tolerance;  // 0: exact
  std::function<void(TDevDrawer& Drawer)> Paint;
  std::function<void(TSysBitmap* Reference)> Reference;
};

// The pictures of the table, made when a case first paints (the table is
// also read when the cases are listed, in every run of the program).
raster::TImage* Picture(bool Alpha) {
  static core::TRef<raster::TImage> opaque, alpha;
  raster::EnsureRasterUnits();
  if (!opaque) opaque = GradientImage(60, 40, false), alpha = GradientImage(60, 40, true);
  return Alpha ? alpha.Get() : opaque.Get();
}

std::vector<TPaintCase> PaintCases() {
  const TRect all{0, 0, kW, kH};
  const float c30 = std::cos(0.5235988f), s30 = std::sin(0.5235988f);
  return {
      {"OpaqueFill", 0,
       [](TDevDrawer& d) {
         d.FillRect({10, 15, 70, 50}, 0xFF11AA33);
       },
       [](TSysBitmap* r) {
         r->FillRect({10, 15, 70, 50}, 0xFF11AA33);
       }},
      {"HalfFill", 1,
       [](TDevDrawer& d) {
         d.FillRect({-5, 30, 100, 200}, 0x80FF8000);
       },
       [](TSysBitmap* r) {
         ReferenceFill(r, {-5, 30, 100, 200}, 0x80FF8000);
       }},
      {"ClearFill", 0, [all](TDevDrawer& d) { d.FillRect(all, 0x00FFFFFF); }, [](TSysBitmap*) {}},
      // Rectangles with the right side before the left (or the bottom above
      // the top) are empty: nothing is filled, opaque or not.
      {"InvertedFills", 0,
       [](TDevDrawer& d) {
         d.FillRect({60, 50, 30, 80}, 0xFF11AA33);
         d.FillRect({30, 80, 60, 50}, 0x80FF8000);
         d.FillRect({60, 80, 30, 50}, 0xFF11AA33);
       },
       [](TSysBitmap*) {}},
      // A fill after a clipped picture: the fill is not held to that clip.
      {"FillAfterClip", 0,
       [](TDevDrawer& d) {
         TDrawTransform t = Placement(200, 200);
         d.DrawBitmap(Picture(false), {100, 80, 120, 90}, t);
         d.FillRect({5, 5, 150, 110}, 0xFF803010);
       },
       [](TSysBitmap* r) {
         r->FillRect({5, 5, 150, 110}, 0xFF803010);
       }},
      {"PictureIdentity", 0,
       [all](TDevDrawer& d) {
         TDrawTransform t = Placement(30, 25);
         d.DrawBitmap(Picture(false), all, t);
       },
       [](TSysBitmap* r) {
         r->CopyRect({30, 25, 90, 65}, Picture(false)->GetSysBitmap(false, false, false), {0, 0}, 0);
       }},
      {"PictureClipped", 0,
       [](TDevDrawer& d) {
         TDrawTransform t = Placement(30, 25);
         d.DrawBitmap(Picture(false), {40, 30, 70, 50}, t);
       },
       [](TSysBitmap* r) {
         r->CopyRect({40, 30, 70, 50}, Picture(false)->GetSysBitmap(false, false, false), {10, 5}, 0);
       }},
      // A clip wholly outside the area draws nothing, also after a clip that did.
      {"PictureClippedAway", 0,
       [](TDevDrawer& d) {
         TDrawTransform t = Placement(30, 25);
         d.DrawBitmap(Picture(false), {40, 30, 50, 40}, t);
         TDrawTransform elsewhere = Placement(0, 0);
         d.DrawBitmap(Picture(false), {kW + 10, 0, kW + 50, 40}, elsewhere);
       },
       [](TSysBitmap* r) {
         r->CopyRect({40, 30, 50, 40}, Picture(false)->GetSysBitmap(false, false, false), {10, 5}, 0);
       }},
      {"PictureScaled2xFlipped", 2,
       [all](TDevDrawer& d) {
         TDrawTransform t = Placement(20, 100, {2, 0}, {0, -1});
         d.DrawBitmap(Picture(false), all, t);
         core::Free(t.Link);
       },
       [all](TSysBitmap* r) {
         ReferencePicture(r, Picture(false), all, Placement(20, 100, {2, 0}, {0, -1}));
       }},
      {"PictureScaled2x", 2,
       [all](TDevDrawer& d) {
         TDrawTransform t = Placement(10, 10, {2, 0}, {0, 2});
         d.DrawBitmap(Picture(false), all, t);
         core::Free(t.Link);
       },
       [all](TSysBitmap* r) {
         ReferencePicture(r, Picture(false), all, Placement(10, 10, {2, 0}, {0, 2}));
       }},
      {"AlphaPictureHalfOpacity", 2,
       [all](TDevDrawer& d) {
         TDrawTransform t = Placement(50, 40, {1, 0}, {0, 1}, 0.5f);
         d.DrawBitmap(Picture(true), all, t);
       },
       [all](TSysBitmap* r) {
         ReferencePicture(r, Picture(true), all, Placement(50, 40, {1, 0}, {0, 1}, 0.5f));
       }},
      {"PictureTurned30", 2,
       [all, c30, s30](TDevDrawer& d) {
         TDrawTransform t = Placement(60, 20, {c30, s30}, {-s30, c30});
         d.DrawBitmap(Picture(false), all, t);
       },
       [all, c30, s30](TSysBitmap* r) {
         ReferencePicture(r, Picture(false), all, Placement(60, 20, {c30, s30}, {-s30, c30}));
       }},
      {"PictureTurned30Clipped", 2,
       [c30, s30](TDevDrawer& d) {
         TDrawTransform t = Placement(60, 20, {c30, s30}, {-s30, c30});
         d.DrawBitmap(Picture(false), {50, 30, 90, 60}, t);
       },
       [c30, s30](TSysBitmap* r) {
         ReferencePicture(r, Picture(false), {50, 30, 90, 60}, Placement(60, 20, {c30, s30}, {-s30, c30}));
       }},
  };
}

// --- the backends -------------------------------------------------------------------

std::vector<uint8_t> ReadBitmap(TSysBitmap* B) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < B->Height(); ++y)
    out.insert(out.end(), B->ScanLines8(y), B->ScanLines8(y) + 3 * B->Width());
  return out;
}

// The 3D drawer's form: a hidden window of the area's size.
class THiddenForm : public TDrawnForm {
 public:
  THiddenForm() { Window.SetBounds({0, 0, kW, kH}); }
  TWindowHandle FormWindow() const override { return Window.Handle(); }
  TPoint FormClientToScreen(TPoint P) const override { return P; }
  platform::TDumbWindow Window;
};

// A drawer backend of the table: Start makes what the drawer needs, Make a
// drawer set up on an area of kW x kH, ReadBack its pixels as 24-bit rows (B,
// G, R), Finish ends what Start made (after the drawer is gone).
struct TDrawerBackend {
  std::string Name;
  std::function<void()> Start;
  std::function<core::TRef<TDevDrawer>()> Make;
  std::function<std::vector<uint8_t>(TDevDrawer& Drawer)> ReadBack;
  std::function<void()> Finish;
};

std::unique_ptr<THiddenForm> g_Form;

std::vector<uint8_t> ReadDrawerBackBuffer(TDevDrawer& Drawer) {
  T3DRenderer* renderer = static_cast<TDev3DDrawer&>(Drawer).Screen()->Renderer();
  T3DSurface* back = nullptr;
  if (!renderer || !renderer->GetBackBuffer(back) || !back) return {};
  auto bitmap = core::New<raster::TDirectBitmap>(kW, kH, raster::pfA8R8G8B8.Get());
  if (!back->CopyToBitmap(bitmap.Get())) return {};
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      const uint32_t p = bitmap->Lines32(y)[x];
      out.insert(out.end(), {uint8_t(p), uint8_t(p >> 8), uint8_t(p >> 16)});
    }
  return out;
}

std::vector<TDrawerBackend> Backends() {
  return {{"Gdi", [] {},
           [] {
             core::TRef<TDevDrawer> d = core::New<TMemoryDevDrawer>();
             d->Setup(0, {0, 0, kW, kH});
             return d;
           },
           [](TDevDrawer& d) { return ReadBitmap(static_cast<TSysDevDrawer&>(d).DIB()); }, [] {}},
          {"Direct3D",
           [] {
             // No disk-cache writer thread still ending under the exit's leak
             // check; set before the process's display opens.
             setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
             InitDirect3DUnit();
             g_Form = std::make_unique<THiddenForm>();
           },
           [] {
             core::TRef<TDevDrawer> d = core::New<TDev3DDrawer>(core::Create<TDrawDevice2>(g_Form.get()));
             d->Setup(g_Form->FormWindow(), {0, 0, kW, kH});
             return d;
           },
           &ReadDrawerBackBuffer,
           [] {
             g_Form.reset();
             Release3DEngine();
             FinalizeDirect3DUnit();
             platform::d3d9::ResetTestHooks();
           }}};
}

class PaintTable : public ::testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(PaintTable, MatchesRasterDrawing) {
  const TPaintCase c = PaintCases()[std::get<0>(GetParam())];
  const TDrawerBackend backend = Backends()[std::get<1>(GetParam())];
  backend.Start();
  core::TRef<TDevDrawer> drawer = backend.Make();
  drawer->BeginPaint();
  drawer->InvalidateRect({0, 0, kW, kH});
  drawer->FillRect({0, 0, kW, kH}, 0xFF204060);
  drawer->FillRect({20, 20, 90, 70}, 0xFFE0C0A0);
  c.Paint(*drawer);
  TRect shown;
  drawer->EndPaint(shown);
  EXPECT_EQ(shown, (TRect{0, 0, kW, kH}));

  core::TRef<raster::TSysDirectWrapper> reference = raster::CreateWrappedBitmap(kW, kH, raster::pfR8G8B8);
  ReferenceBackground(reference.Get());
  c.Reference(reference.Get());
  const std::vector<uint8_t> got = backend.ReadBack(*drawer), want = ReadBitmap(reference.Get());
  drawer = nullptr;
  backend.Finish();
  ASSERT_EQ(got.size(), want.size());
  int32_t worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < got.size(); ++i)
    if (std::abs(got[i] - want[i]) > worst) worst = std::abs(got[i] - want[i]), at = i;
  EXPECT_LE(worst, c.Tolerance) << c.Name << " on " << backend.Name << ": pixel " << (at / 3) % kW << ", "
                                << at / 3 / kW << " channel " << at % 3 << " got " << int(got[at]) << " want "
                                << int(want[at]);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaintTable,
                         ::testing::Combine(::testing::Range<size_t>(0, PaintCases().size()),
                                            ::testing::Range<size_t>(0, Backends().size())),
                         [](const auto& Info) {
                           return PaintCases()[std::get<0>(Info.param)].Name + "_" +
                                  Backends()[std::get<1>(Info.param)].Name;
                         });

// A window resized to nothing, to one pixel and back, with placements and
// opacities of NaN and infinity drawn on the way: nothing fails, and the
// picture drawn last shows as it is.
TEST(Dev3DDrawerOnMesa, ResizedToNothingAndBadPlacementsKeepDrawing) {
  const TDrawerBackend backend = Backends()[1];
  backend.Start();
  core::TRef<TDevDrawer> drawer = backend.Make();
  SetScreenSleep([](uint32_t) {});
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  for (const TRect area : {TRect{0, 0, 0, 0}, TRect{0, 0, 1, 1}, TRect{0, 0, 30, 20}}) {
    g_Form->Window.SetBounds({area.Left, area.Top, area.Right, area.Bottom});
    drawer->Setup(g_Form->FormWindow(), area);
    drawer->BeginPaint();
    drawer->InvalidateRect(area);
    drawer->FillRect(area, 0xFF000000);
    for (const float v : {nan, inf, -inf}) {
      TDrawTransform t = Placement(v, v, {v, 0}, {0, v}, v), u = Placement(2, 2, {1, v}, {v, 1});
      drawer->DrawBitmap(Picture(true), area, t);
      drawer->DrawBitmap(Picture(true), area, u);
      drawer->FillRect({INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, 0x80FFFFFF);
    }
    drawer->FillRect(area, 0xFF000000);
    TDrawTransform t = Placement(4, 4);
    drawer->DrawBitmap(Picture(false), area, t);
    TRect shown;
    drawer->EndPaint(shown);
    core::TRef<TRefreshParams> params = core::New<TRefreshParams>(g_Form->FormWindow(), shown);
    drawer->Present(params.Get());
  }
  T3DRenderer* renderer = static_cast<TDev3DDrawer&>(*drawer).Screen()->Renderer();
  T3DSurface* back = nullptr;
  ASSERT_TRUE(renderer && renderer->GetBackBuffer(back) && back);
  auto bitmap = core::New<raster::TDirectBitmap>(30, 20, raster::pfA8R8G8B8.Get());
  ASSERT_TRUE(back->CopyToBitmap(bitmap.Get()));
  // Picture pixel (5, 3) of the gradient: B = 2x, G = 2y, R = 100 + x + y.
  EXPECT_EQ(bitmap->Lines32(4 + 3)[4 + 5] & 0xFFFFFF, uint32_t(108 << 16 | 6 << 8 | 10));
  SetScreenSleep(nullptr);
  drawer = nullptr;
  backend.Finish();
}

}  // namespace
}  // namespace render3d
