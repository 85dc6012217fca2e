// The draw-surface base: tiling and the text services.
#include "render3d/draw_surface.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "graphics/raster/raster_units.h"
#include "graphics/raster/sys_image.h"
#include "text/font_utils.h"

namespace render3d {
namespace {

// Checks how a surface tiles a picture and hands out text services, with no real drawing involved.
// Stub surfaces note the position of every copy that TileBitmap passes to DrawBitmap, and the
// tests compare that list with a grid of expected positions. One surface has no canvas state and
// lays the whole grid, the other has an origin and a clip that thin the copies out. The text test
// runs the same calls without and with the font service installed.
class TRecordingSurface : public TDrawSurface {
 public:
  std::vector<std::pair<int32_t, int32_t>> Drawn;
  void FillRect(const TRect&, uint32_t) override {}
  void DrawText(text::TTextElement*, TPoint, uint32_t) override {}
  void DrawBitmap(raster::TImage*, const TRect&, int32_t X, int32_t Y) override { Drawn.emplace_back(X, Y); }
  void DrawBitmapEx(raster::TImage*, const TRect&, TDrawTransform&) override {}
};

// Brings up the raster units itself, so a test can ask for a picture without any setup of its own.
core::TRef<raster::TImage> Image(int32_t W, int32_t H) {
  raster::EnsureRasterUnits();
  core::TRef<raster::TSysDirectWrapper> b = raster::CreateWrappedBitmap(W, H, raster::pfR8G8B8);
  return raster::CreateImageFromBitmap(b.Detach(), true, u"tile");
}

// Rows form the outer loop, because the recorded list is compared as a vector: the order of the
// copies counts as well as their positions.
std::vector<std::pair<int32_t, int32_t>> Grid(std::vector<int32_t> Xs, std::vector<int32_t> Ys) {
  std::vector<std::pair<int32_t, int32_t>> out;
  for (int32_t y : Ys)
    for (int32_t x : Xs) out.emplace_back(x, y);
  return out;
}

TEST(DrawSurface, TilesFromTheGridLineBeforeTheArea) {
  core::TRef<raster::TImage> image = Image(32, 32);
  struct TCase {
    TRect R;
    TPoint Origin;
    std::vector<std::pair<int32_t, int32_t>> Want;
  };
  // Tiles are 32 x 32. In the first case 40 goes back to the grid line at 32, and x runs 32, 64,
  // 96 until it passes 100. With the origin at (8, 4), the grid lines shift along and one copy at
  // (8, 4) covers the area.
  const TCase cases[] = {
      {{40, 40, 100, 70}, {0, 0}, Grid({32, 64, 96}, {32, 64})},
      {{0, 0, 32, 32}, {0, 0}, Grid({0}, {0})},
      {{10, 5, 20, 6}, {8, 4}, Grid({8}, {4})},
      // Before the origin the first copy still covers the area's edge.
      {{-40, -10, 0, 10}, {0, 0}, Grid({-64, -32}, {-32, 0})},
      {{5, 5, 5, 20}, {0, 0}, Grid({0}, {0})},  // an empty area still lays its cell (clipped away)
  };
  for (const TCase& c : cases) {
    core::TRef<TRecordingSurface> surface = core::New<TRecordingSurface>();
    surface->TileBitmap(c.R, image.Get(), c.Origin);
    EXPECT_EQ(surface->Drawn, c.Want) << c.R.Left << ", " << c.R.Top;
  }
  core::TRef<TRecordingSurface> surface = core::New<TRecordingSurface>();
  EXPECT_TRUE(surface->IsRectVisible({0, 0, 1, 1}));
  // A null image lays nothing and must not be dereferenced for its size.
  surface->TileBitmap({0, 0, 10, 10}, nullptr, {0, 0});
  EXPECT_TRUE(surface->Drawn.empty());
}

// A surface with a canvas state lays only the copies that meet its clip, on
// the same grid: a huge area costs the visible copies.
TEST(DrawSurface, TilingWithACanvasStateLaysOnlyTheVisibleCopies) {
  class TRecordingSurfaceEx : public TDrawSurfaceEx {
   public:
    std::vector<std::pair<int32_t, int32_t>> Drawn;
    void FillRect(const TRect&, uint32_t) override {}
    void DrawText(text::TTextElement*, TPoint, uint32_t) override {}
    void DrawBitmap(raster::TImage*, const TRect&, int32_t X, int32_t Y) override { Drawn.emplace_back(X, Y); }
    void DrawBitmapEx(raster::TImage*, const TRect&, TDrawTransform&) override {}
  };
  core::TRef<raster::TImage> image = Image(32, 32);
  core::TRef<TRecordingSurfaceEx> surface = core::New<TRecordingSurfaceEx>();
  surface->Origin = {100, -50};
  surface->ClipRect = {110, 0, 150, 20};  // canvas (10, 50) .. (50, 70)
  surface->TileBitmap({0, 0, 1 << 14, 1 << 14}, image.Get(), {0, 0});
  // In canvas coordinates the clip is x 10 to 50 and y 50 to 70, so columns 0 and 32 and rows 32
  // and 64 meet it.
  EXPECT_EQ(surface->Drawn, Grid({0, 32}, {32, 64}));
  surface->Drawn.clear();
  surface->TileBitmap({60, 0, 100, 100}, image.Get(), {0, 0});  // beside the clip
  EXPECT_TRUE(surface->Drawn.empty());
  // Far out: no wrap round into the clip.
  surface->Origin = {INT32_MAX, INT32_MAX};
  surface->TileBitmap({INT32_MIN, INT32_MIN, INT32_MIN + 64, INT32_MIN + 64}, image.Get(), {0, 0});
  EXPECT_TRUE(surface->Drawn.empty());
  surface->Origin = {0, 0};
  surface->TileBitmap({0, 0, INT32_MAX, INT32_MAX}, image.Get(), {0, 0});
  // With the origin at zero the clip is x 110 to 150 and y 0 to 20, which columns 96 and 128 of
  // row 0 cover.
  EXPECT_EQ(surface->Drawn, Grid({96, 128}, {0}));
}

TEST(DrawSurface, TextServicesNeedTheFontService) {
  // Removes a service that an earlier test may have left installed, so the first half really runs
  // without one.
  text::ShutdownFontUtils();
  text::TFontParams font;
  text::TFontMetrics metrics;
  // A marker value: the zero expected below shows that the metrics are cleared, not left as they
  // were.
  metrics.Ascent = 99;
  QueryFontMetrics(metrics, font);
  EXPECT_EQ(metrics.Ascent, 0);
  EXPECT_FALSE(NewTextElement(u"abc", 1, 3, font, 0));
  text::InstallFontUtils();
  text::FontUtils()->GetDefaultFont(font);
  QueryFontMetrics(metrics, font);
  EXPECT_GT(metrics.Height, 0);
  core::TRef<text::TTextElement> element = NewTextElement(u"abc", 1, 3, font, 0);
  ASSERT_TRUE(element);
  EXPECT_GT(element->MeasureWidth(1, 3), 0);
  text::ShutdownFontUtils();
}

}  // namespace
}  // namespace render3d
