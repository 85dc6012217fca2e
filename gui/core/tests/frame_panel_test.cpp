#include "gui/core/frame_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphics/raster/sys_image.h"
#include "gui/core/frame_image.h"
#include "gui/core/tests/control_fixture.h"

namespace gui {
namespace {

using fixture::TPaintingCanvas;
using fixture::TTextDevice;

struct TFramePanelTree {
  core::TRef<TTextDevice> Device = core::New<TTextDevice>();
  TFrameControl* Root = nullptr;
  TPaintingCanvas Canvas{200, 100};

  TFramePanelTree() {
    Root = core::Create<TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(200, 100);
  }
  ~TFramePanelTree() {
    THandlerScope scope;
    Root->Free();
  }
  void Paint() {
    Root->Invalidate();
    for (TFrameControl* c = Root->FirstChild(); c; c = c->NextSibling()) c->Invalidate();
    Canvas.Texts.clear();
    fixture::ExposeAndPaint(Root->Frame, Device.Get(), &Canvas, 200, 100);
  }
  // The drawer's pixel at (X, Y) as 0xRRGGBB, each channel rounded to a
  // multiple of 4 (the drawer's blend may be 1 or 2 off).
  uint32_t Pixel(int32_t X, int32_t Y) {
    const raster::TFColor c = Canvas.Drawer->DIB()->ScanLines24(Y)[X];
    auto q = [](uint8_t v) { return std::min(255u, (uint32_t(v) + 2) / 4 * 4); };
    return q(c.R) << 16 | q(c.G) << 8 | q(c.B);
  }
  void Clear() { Canvas.Drawer->FillRect({0, 0, 200, 100}, 0xFF000000); }
};

// A W x H picture whose pixel (x, y) has the alpha Alpha(x, y) over red.
template <class F>
core::TRef<raster::TImage> Picture(int32_t W, int32_t H, F Alpha) {
  auto bitmap = raster::TDirectBitmap::TryCreate(W, H, raster::pfA8R8G8B8);
  for (int32_t y = 0; y < H; ++y)
    for (int32_t x = 0; x < W; ++x) bitmap->Lines32(y)[x] = 0x00FF0000u | uint32_t(Alpha(x, y)) << 24;
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"picture");
}

TEST(FramePanel, ColourBackgroundAndText) {
  TFramePanelTree tree;
  TFramePanel* panel = NewPanel(tree.Root->CreateChildFrame(), u"p");
  panel->SetBoundsRect({10, 10, 60, 40});
  tree.Paint();
  EXPECT_EQ(tree.Pixel(20, 20), 0u);  // fully transparent: nothing drawn
  panel->SetColor(0xFF204080);
  tree.Paint();
  EXPECT_EQ(tree.Pixel(20, 20), 0x204080u);
  EXPECT_EQ(tree.Pixel(9, 20), 0u);
  // A background bitmap wins, and SetColor is ignored while it is set.
  core::TRef<raster::TImage> tile = Picture(4, 4, [](int32_t, int32_t) { return 255; });
  panel->SetBackground(tile.Get(), false);
  panel->SetColor(0xFF00FF00);
  EXPECT_EQ(panel->Color, 0xFF204080u);
  tree.Paint();
  EXPECT_EQ(tree.Pixel(20, 20), 0xFF0000u);
  EXPECT_EQ(tree.Pixel(59, 39), 0xFF0000u);
  panel->SetBackground(nullptr, false);
  // Text: centred, left and right.
  panel->SetStyleName(u"Hi");
  ASSERT_TRUE(panel->TextElement);
  const int32_t w = panel->TextElement->GetTextWidth();
  EXPECT_EQ(panel->TextX, (50 - w) / 2);
  panel->SetTextAlignment(TFramePanel::taRight);
  EXPECT_EQ(panel->TextX, 50 - w);
  panel->SetTextAlignment(TFramePanel::taLeft);
  EXPECT_EQ(panel->TextX, 0);
  tree.Paint();
  ASSERT_EQ(tree.Canvas.Texts.size(), 1u);
  EXPECT_EQ(tree.Canvas.Texts[0].Text, u"Hi");
  EXPECT_EQ(tree.Canvas.Texts[0].Position.X, 10);
  EXPECT_EQ(panel->GetWidth(), w);
}

// A tiny background tile (a style's 1 x 1 or 2 x 1 picture) is laid with
// few drawing calls, pixel for pixel as the tile itself would lay it.
TEST(FramePanel, ATinyBackgroundTileIsLaidWithFewDraws) {
  TFramePanelTree tree;
  TFramePanel* panel = NewPanel(tree.Root->CreateChildFrame(), u"p");
  panel->SetBoundsRect({3, 1, 200, 100});
  auto bitmap = raster::TDirectBitmap::TryCreate(2, 1, raster::pfA8R8G8B8);
  bitmap->Lines32(0)[0] = 0xFFFF0000;
  bitmap->Lines32(0)[1] = 0xFF00FF00;
  panel->SetBackground(raster::CreateImageFromBitmap(bitmap.Detach(), true, u"tile").Detach(), true);
  tree.Paint();
  EXPECT_LT(tree.Canvas.BitmapDraws, 100);
  for (int32_t y = 1; y < 100; y += 7)
    for (int32_t x = 3; x < 200; ++x)
      ASSERT_EQ(tree.Pixel(x, y), (x - 3) % 2 ? 0x00FF00u : 0xFF0000u) << x << "," << y;
  EXPECT_EQ(tree.Pixel(2, 5), 0u);
}

// A panel far larger than what is painted (a long one in a scroll box) lays
// only the copies of its tile that are seen.
TEST(FramePanel, AHugePanelLaysOnlyTheTilesThatAreSeen) {
  TFramePanelTree tree;
  TFramePanel* panel = NewPanel(tree.Root->CreateChildFrame(), u"p");
  panel->SetBoundsRect({-1000, -1000, 1 << 15, 1 << 15});
  auto bitmap = raster::TDirectBitmap::TryCreate(1, 1, raster::pfA8R8G8B8);
  bitmap->Lines32(0)[0] = 0xFF00FF00;
  panel->SetBackground(raster::CreateImageFromBitmap(bitmap.Detach(), true, u"tile").Detach(), true);
  tree.Paint();
  EXPECT_LT(tree.Canvas.BitmapDraws, 20);
  EXPECT_EQ(tree.Pixel(0, 0), 0x00FF00u);
  EXPECT_EQ(tree.Pixel(199, 99), 0x00FF00u);
}

// A tile thin on one side but long on the other is laid as it is: a copy
// repeated to 64 pixels across would be 64 times its size (a gigabyte for a
// 1 x 4,000,000 strip). Small tiles still get their copy.
TEST(FramePanel, ALongThinTileIsNotCopiedLarger) {
  struct TSizeCanvas : TPaintingCanvas {
    using TPaintingCanvas::TPaintingCanvas;
    int64_t Largest = 0;  // pixels of the largest picture drawn
    void DrawBitmap(raster::TImage* Image, const core::TRect& Clip, int32_t X, int32_t Y) override {
      const raster::TSize size = Image->Params().Size;
      Largest = std::max(Largest, int64_t(size.Width) * size.Height);
      TPaintingCanvas::DrawBitmap(Image, Clip, X, Y);
    }
  };
  struct TCase {
    int32_t Width, Height;
    int64_t Largest;
  } cases[] = {{1, 100000, 100000}, {100000, 2, 200000}, {1, 4096, 64 * 4096}, {3, 5, 66 * 65}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.Width) + " x " + std::to_string(c.Height));
    TFramePanelTree tree;
    TFramePanel* panel = NewPanel(tree.Root->CreateChildFrame(), u"p");
    panel->SetSize(200, 100);
    auto bitmap = raster::TDirectBitmap::TryCreate(c.Width, c.Height, raster::pfA8R8G8B8);
    for (int32_t y = 0; y < c.Height; ++y)
      for (int32_t x = 0; x < c.Width; ++x) bitmap->Lines32(y)[x] = 0xFF000000u | uint32_t((x + y) % 2 * 255);
    panel->SetBackground(raster::CreateImageFromBitmap(bitmap.Detach(), true, u"tile").Detach(), true);
    TSizeCanvas canvas(200, 100);
    panel->Invalidate();
    fixture::ExposeAndPaint(tree.Root->Frame, tree.Device.Get(), &canvas, 200, 100);
    EXPECT_EQ(canvas.Largest, c.Largest);
    // The pattern is laid all the same.
    const raster::TFColor* row = canvas.Drawer->DIB()->ScanLines24(99);
    for (int32_t x = 0; x < 200; x += 13) EXPECT_EQ(row[x].B > 127, (x % c.Width + 99 % c.Height) % 2 == 1) << x;
  }
}

TEST(FramePanel, TransparentColourPaintsOnlyItsText) {
  TFramePanelTree tree;
  TFramePanel* panel = NewPanel(tree.Root->CreateChildFrame(), u"p");
  panel->SetBoundsRect({0, 0, 100, 50});
  core::TRect r;
  panel->GetPaintRect(r);
  EXPECT_TRUE(IsEmptyRect(r));
  panel->SetStyleName(u"Text");
  r = {};
  panel->GetPaintRect(r);
  EXPECT_FALSE(IsEmptyRect(r));
  EXPECT_GT(r.Left, 0);
  // Two transparent colours count as equal.
  panel->SetColor(0x00123456);
  EXPECT_EQ(panel->Color, 0u);
}

TEST(FramePanel, ClipChildrenFollowsTheSize) {
  TFramePanelTree tree;
  TFramePanel* panel = NewPanel(tree.Root->CreateChildFrame(), u"p");
  panel->SetSize(50, 40);
  EXPECT_FALSE(panel->Frame->GetClipped());
  panel->SetClipChildren(true);
  EXPECT_TRUE(panel->Frame->GetClipped());
  EXPECT_EQ(panel->Frame->ClipRect, (core::TRect{0, 0, 50, 40}));
  panel->SetSize(70, 20);
  EXPECT_EQ(panel->Frame->ClipRect, (core::TRect{0, 0, 70, 20}));
  // A child reaching past the panel is drawn only inside it.
  TFramePanel* child = NewPanel(panel->CreateChildFrame(), u"c");
  child->SetColor(0xFF0000FF);
  child->SetBoundsRect({60, 10, 120, 60});
  tree.Paint();
  EXPECT_EQ(tree.Pixel(65, 15), 0x0000FFu);
  EXPECT_EQ(tree.Pixel(75, 15), 0u);
  EXPECT_EQ(tree.Pixel(65, 25), 0u);
  panel->SetClipChildren(false);
  EXPECT_FALSE(panel->Frame->GetClipped());
  tree.Paint();
  EXPECT_EQ(tree.Pixel(75, 15), 0x0000FFu);
}

TEST(FramePanel, HitModesAndClick) {
  TFramePanelTree tree;
  TFramePanel* panel = NewPanel(tree.Root->CreateChildFrame(), u"p");
  panel->SetSize(50, 50);
  EXPECT_TRUE(panel->ContainsPoint(10, 10));
  EXPECT_FALSE(panel->ContainsPoint(50, 10));
  panel->HitMode = TFramePanel::hmTransparent;
  EXPECT_FALSE(panel->ContainsPoint(10, 10));
  // Only HitMode 2 turns a left press that is not captured into a click; a
  // handler freeing the panel on its click does not trip the rest of the event.
  struct TOnClick : os::TEventHandler {
    int32_t Clicks = 0;
    bool FreeIt = false;
    void HandleEvent(core::TRefObject* Sender, int32_t, void*) override {
      ++Clicks;
      if (FreeIt) static_cast<TFrameControl*>(Sender)->Free();
    }
  };
  core::TRef<TOnClick> onClick = core::New<TOnClick>();
  panel->GetEvents()->Add(ceClick, onClick.Get());
  auto mouse = core::New<TMouseEx>();
  mouse->Kind = 1;
  mouse->Button = 1;
  for (uint8_t mode : {TFramePanel::hmTransparent, TFramePanel::hmNormal}) {
    panel->HitMode = mode;
    panel->MouseEvent(mouse.Get());
  }
  EXPECT_EQ(onClick->Clicks, 0);
  panel->HitMode = TFramePanel::hmClick;
  mouse->Captured = 1;
  panel->MouseEvent(mouse.Get());
  EXPECT_EQ(onClick->Clicks, 0);
  mouse->Captured = 0;
  panel->MouseEvent(mouse.Get());
  EXPECT_EQ(onClick->Clicks, 1);
  THandlerScope scope;  // as every entry point of a form
  onClick->FreeIt = true;
  panel->MouseEvent(mouse.Get());
  EXPECT_EQ(onClick->Clicks, 2);
  EXPECT_EQ(tree.Root->ChildCount, 0);
}

TEST(FramePanel, DisabledTextAndChildFontFollowThePanel) {
  TFramePanelTree tree;
  TFramePanel* panel = NewPanel(tree.Root->CreateChildFrame(), u"p");
  panel->SetFont(text::MakeFontParams(u"DejaVu Sans", 10, 0, raster::MakeFColor(0, 0, 0),
                                      raster::MakeFColor(255, 255, 255), true));
  panel->SetColor(0xFF102030);
  text::TFontParams f;
  panel->GetFont(f);
  EXPECT_EQ(raster::FColorToFColorA(f.BkColor, 0), 0x00102030u);
  EXPECT_EQ(f.Color.R, 0);
  panel->SetEnabled(false);
  panel->GetFont(f);
  // The style set's shadow colour, as a disabled button's text.
  const raster::TFColor shadow = raster::ColorToFColor(panel->GetControlStyles()->Shadow3D);
  EXPECT_TRUE(raster::SameFColor(f.Color, shadow));
  EXPECT_FALSE(raster::SameFColor(shadow, kDisabledTextColor));
}

TEST(FrameImage, SizeModes) {
  TFramePanelTree tree;
  TFrameImage* image = NewImage(tree.Root->CreateChildFrame());
  core::TRef<raster::TImage> a = Picture(20, 10, [](int32_t, int32_t) { return 255; });
  core::TRef<raster::TImage> b = Picture(7, 9, [](int32_t, int32_t) { return 255; });
  image->SetBitmap(a.Get(), false, TFrameImage::smFitControl);
  EXPECT_EQ(image->Width, 20);
  EXPECT_EQ(image->Height, 10);
  image->SetZoom(2, 0, 0);
  image->SetBitmap(b.Get(), false, TFrameImage::smKeep);
  EXPECT_EQ(image->Width, 20);
  EXPECT_EQ(image->DrawTransform.AxisX.X, 2);
  image->SetBitmap(b.Get(), false, TFrameImage::smResetTransform);
  EXPECT_EQ(image->Width, 20);
  EXPECT_EQ(image->DrawTransform.Kind, 0);
  image->SetBitmap(b.Get(), false, TFrameImage::smFitControl);
  EXPECT_EQ(image->Width, 7);
  EXPECT_EQ(image->Height, 9);
  image->SetBitmap(nullptr, false, TFrameImage::smKeep);
}

// The drawer keeps its scaled copy of a zoomed picture in the placement's
// cache slot: the slot survives a new zoom (it was dropped without being
// released: a copy leaked at every zoom step) and is emptied when the
// picture changes (the copy is known by the picture's address only).
TEST(FrameImage, TheDrawersCacheFollowsZoomsAndPictures) {
  TFramePanelTree tree;
  TFrameImage* image = NewImage(tree.Root->CreateChildFrame());
  image->SetBitmap(Picture(10, 10, [](int32_t, int32_t) { return 255; }).Detach(), true,
                   TFrameImage::smFitControl);
  image->SetSize(60, 60);
  image->SetZoom(2, 0, 0);
  tree.Paint();
  core::TRefObject* cache = image->DrawTransform.Link;
  ASSERT_NE(cache, nullptr);
  EXPECT_EQ(tree.Pixel(19, 19), 0xFF0000u);
  EXPECT_EQ(tree.Pixel(21, 21), 0u);
  image->SetZoom(3, 0, 0);
  EXPECT_EQ(image->DrawTransform.Link, cache);
  tree.Clear();
  tree.Paint();
  EXPECT_EQ(tree.Pixel(29, 29), 0xFF0000u);
  EXPECT_EQ(image->DrawTransform.Link, cache);
  auto green = raster::TDirectBitmap::TryCreate(10, 10, raster::pfA8R8G8B8);
  for (int32_t y = 0; y < 10; ++y) std::fill_n(green->Lines32(y), 10, 0xFF00FF00u);
  image->SetBitmap(raster::CreateImageFromBitmap(green.Detach(), true, u"green").Detach(), true,
                   TFrameImage::smKeep);
  EXPECT_EQ(image->DrawTransform.Link, nullptr);
  tree.Clear();
  tree.Paint();
  EXPECT_EQ(tree.Pixel(29, 29), 0x00FF00u);
}

// With threshold 128 a point hits where the alpha under it, times the
// opacity, reaches 128 (to the nearest integer); at 256 never; at 0 always.
TEST(FrameImage, HitTestFollowsAlphaTimesOpacity) {
  TFramePanelTree tree;
  TFrameImage* image = NewImage(tree.Root->CreateChildFrame());
  auto alpha = [](int32_t x, int32_t y) { return (x * 16 + y * 3) & 255; };
  image->SetBitmap(Picture(16, 16, alpha).Detach(), true, TFrameImage::smFitControl);
  EXPECT_FALSE(image->ContainsPoint(15, 15));  // the default: never hit
  image->HitAlphaThreshold = 0;
  EXPECT_TRUE(image->ContainsPoint(0, 0));
  EXPECT_FALSE(image->ContainsPoint(16, 0));
  image->HitAlphaThreshold = 128;
  for (float opacity : {1.0f, 0.75f, 0.5f, 0.3f}) {
    image->SetOpacity(opacity);
    int32_t hits = 0;
    for (int32_t y = 0; y < 16; ++y)
      for (int32_t x = 0; x < 16; ++x) {
        const bool expected = std::lround(alpha(x, y) * double(opacity)) >= 128;
        EXPECT_EQ(image->ContainsPoint(x, y), expected) << x << "," << y << " at " << opacity;
        hits += expected;
      }
    if (opacity > 0.5f) {
      EXPECT_GT(hits, 0);
    }
  }
  // Zoomed by 2: the control's pixel (x, y) shows the picture's (x / 2, y / 2).
  image->SetOpacity(1);
  image->SetSize(32, 32);
  image->SetZoom(2, 0, 0);
  for (int32_t y = 0; y < 32; y += 3)
    for (int32_t x = 0; x < 32; x += 5)
      EXPECT_EQ(image->ContainsPoint(x, y), alpha(x / 2, y / 2) >= 128) << x << "," << y;
  // An opaque enough background colour hits everywhere inside.
  image->SetBackgroundColor(0x80000000);
  EXPECT_TRUE(image->ContainsPoint(1, 1));
}

TEST(FrameImage, DisabledDrawsAtHalfAlphaUnlessDisabledLook) {
  TFramePanelTree tree;
  TFrameImage* image = NewImage(tree.Root->CreateChildFrame());
  image->SetBitmap(Picture(8, 8, [](int32_t, int32_t) { return 255; }).Detach(), true, TFrameImage::smFitControl);
  tree.Paint();
  EXPECT_EQ(tree.Pixel(3, 3), 0xFF0000u);
  image->SetEnabled(false);
  tree.Clear();
  tree.Paint();
  // Red at alpha 127 over black.
  EXPECT_NEAR(int32_t(tree.Canvas.Drawer->DIB()->ScanLines24(3)[3].R), 127, 2);
  ASSERT_TRUE(image->GreyedBitmap);
  EXPECT_EQ(image->GreyedBitmap->GetDirectBitmap()->Lines32(0)[0] >> 24, 127u);
  image->DisabledLook = 1;
  tree.Clear();
  tree.Paint();
  EXPECT_EQ(tree.Pixel(3, 3), 0xFF0000u);
}

TEST(FrameImage, ScaleToStylesSizesAndZoomsByTheStyleFactor) {
  TFramePanelTree tree;
  TFrameImage* image = NewImage(tree.Root->CreateChildFrame());
  image->ScaleToStyles(true);  // no picture: nothing
  EXPECT_EQ(image->Width, 0);
  image->SetBitmap(Picture(15, 9, [](int32_t, int32_t) { return 255; }).Detach(), true, TFrameImage::smFitControl);
  image->SetSize(3, 3);
  const double factor = image->GetControlStyles()->ScaleFactorX;
  image->ScaleToStyles(false);
  if (std::fabs(factor - 1) < 0.0001) {
    EXPECT_EQ(image->Width, 3);  // a factor of 1 changes nothing unless forced
  }
  image->ScaleToStyles(true);
  EXPECT_EQ(image->Width, int32_t(std::ceil(15 * factor)));
  EXPECT_EQ(image->Height, int32_t(std::ceil(9 * factor)));
  EXPECT_FLOAT_EQ(image->LocalToBitmap(float(3 * factor), 0).X, 3);
}

TEST(FrameImage, LocalToBitmapAndBounds) {
  TFramePanelTree tree;
  TFrameImage* image = NewImage(tree.Root->CreateChildFrame());
  core::TRef<raster::TImage> picture = Picture(10, 20, [](int32_t, int32_t) { return 255; });
  image->SetBitmap(picture.Get(), false, TFrameImage::smFitControl);
  image->SetTransform({1, 2}, {5, 6}, {1, 0}, {0, 1});
  const core::TFloatPoint p = image->LocalToBitmap(10, 10);
  EXPECT_FLOAT_EQ(p.X, 10 - 5 + 1);
  EXPECT_FLOAT_EQ(p.Y, 10 - 6 + 2);
  EXPECT_EQ(image->GetBitmapBounds(), (core::TRect{4, 4, 14, 24}));
  // Parallel axes: not invertible, nothing drawn or hit, the zero point.
  image->SetTransform({}, {}, {1, 1}, {2, 2});
  EXPECT_FALSE(image->Invertible);
  image->HitAlphaThreshold = 1;
  EXPECT_FALSE(image->ContainsPoint(0, 0));
  image->HitAlphaThreshold = 256;
  const core::TFloatPoint z = image->LocalToBitmap(3, 3);
  EXPECT_EQ(z.X, 0);
  EXPECT_EQ(z.Y, 0);
  tree.Paint();
  EXPECT_EQ(tree.Pixel(2, 2), 0u);
  // Values that are not finite: not invertible either, nothing drawn or hit.
  image->HitAlphaThreshold = 1;
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    image->SetTransform({}, {}, {bad, 0}, {0, 1});
    EXPECT_FALSE(image->Invertible) << bad;
    EXPECT_FALSE(image->ContainsPoint(1, 1)) << bad;
    image->SetZoom(bad, 0.5f, 0.5f);
    EXPECT_FALSE(image->Invertible) << bad;
    // A shift that is not finite (the axes fine) would draw at the drawer's 0.
    image->SetTransform({bad, 0}, {}, {1, 0}, {0, 1});
    EXPECT_FALSE(image->Invertible) << bad;
    EXPECT_FALSE(image->ContainsPoint(1, 1)) << bad;
    image->SetTransform({}, {0, bad}, {1, 0}, {0, 1});
    EXPECT_FALSE(image->Invertible) << bad;
    tree.Paint();
    EXPECT_EQ(tree.Pixel(2, 2), 0u);
  }
  image->HitAlphaThreshold = 256;
  // Zoom centred: the control's centre shows the picture's.
  image->SetSize(40, 40);
  image->SetZoom(0.5f, 0.5f, 0.5f);
  const core::TFloatPoint c = image->LocalToBitmap(20, 20);
  EXPECT_FLOAT_EQ(c.X, 5);
  EXPECT_FLOAT_EQ(c.Y, 10);
  image->SetBitmap(nullptr, false, TFrameImage::smKeep);
}

}  // namespace
}  // namespace gui
