// Layered images as the X server shows them: read back through a connection
// of the test's own, with the shape extension and the window's pixels.
#include <gtest/gtest.h>
// Xlib's macros (None, Bool ...) would break GoogleTest's headers: after them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "platform/window/event_loop.h"
#include "platform/window/layered_windows.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/tests/xvfb.h"
#include "platform/window/windows.h"

namespace platform {
namespace {

using testing_support::TXvfb;

constexpr int32_t kWidth = 6, kHeight = 2;

// Premultiplied B, G, R, A as a layered window takes them: opaque, alpha 200
// and 128 (shown without a compositor), alpha 127 and 0 (cut away).
const uint32_t kPixels[kWidth * kHeight] = {0xFFFF0000u, 0xC80000C7u, 0x80404040u, 0x7F3F3F3Fu,
                                            0x00000000u, 0xFF00FF00u, 0x00000000u, 0xFFFFFFFFu,
                                            0xFF0000FFu, 0x10101010u, 0xC8C7C7C7u, 0x00000000u};

bool ShownWithoutCompositor(uint32_t P) { return (P >> 24) >= 128; }

class LayeredPresenter : public ::testing::Test {
 protected:
  void SetUp() override {
    Server = std::make_unique<TXvfb>();
    ASSERT_FALSE(Server->Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", Server->Display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    Peer = XOpenDisplay(Server->Display().c_str());
    ASSERT_NE(Peer, nullptr);
    ASSERT_TRUE(StartSdlBackend());
  }
  void TearDown() override {
    for (TWindowHandle window : Windows) DestroyWindowHandle(window);
    StopSdlBackend();
    if (Peer) XCloseDisplay(Peer);
  }

  // Takes the compositing manager's selection, as a compositor would.
  void ClaimCompositor() {
    const ::Window owner = XCreateSimpleWindow(Peer, DefaultRootWindow(Peer), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(Peer, XInternAtom(Peer, "_NET_WM_CM_S0", False), owner, CurrentTime);
    XSync(Peer, False);
  }

  TWindowHandle MakeLayered(bool PerPixelAlpha, bool ClickThrough) {
    TWindowParams params;
    params.Rect = {30, 40, 30 + kWidth, 40 + kHeight};
    params.Visible = true;
    params.ClassName = "LayeredForm";
    params.PerPixelAlpha = PerPixelAlpha;
    const TWindowHandle window = CreateWindowHandle(params);
    Windows.push_back(window);
    EXPECT_TRUE(SetWindowExStyle(window, WS_EX_LAYERED | (ClickThrough ? WS_EX_TRANSPARENT : 0)));
    return window;
  }

  bool Show(TWindowHandle Window) {
    const bool shown = Give(Window);
    XSync(Peer, False);
    return shown;
  }
  static bool Give(TWindowHandle Window) {
    TLayeredImage image;
    image.Position = {30, 40};
    image.Width = kWidth;
    image.Height = kHeight;
    image.Pixels.assign(std::begin(kPixels), std::end(kPixels));
    return UpdateLayeredWindow(Window, image);
  }

  // Which pixels the window's shape of Kind keeps.
  std::vector<bool> Kept(::Window X, int Kind) {
    std::vector<bool> kept(kWidth * kHeight, false);
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(Peer, X, Kind, &count, &ordering);
    for (int i = 0; i < count; ++i)
      for (int y = rects[i].y; y < rects[i].y + rects[i].height; ++y)
        for (int x = rects[i].x; x < rects[i].x + rects[i].width; ++x)
          if (x >= 0 && x < kWidth && y >= 0 && y < kHeight) kept[size_t(y * kWidth + x)] = true;
    if (rects) XFree(rects);
    return kept;
  }

  std::vector<uint32_t> Pixels(::Window X) {
    std::vector<uint32_t> pixels;
    XImage* image = XGetImage(Peer, X, 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    if (!image) return pixels;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y)));
    XDestroyImage(image);
    return pixels;
  }

  int Depth(::Window X) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(Peer, X, &attributes) ? attributes.depth : 0;
  }

  std::unique_ptr<TXvfb> Server;
  Display* Peer = nullptr;
  std::vector<TWindowHandle> Windows;
};

// Without a compositor the window is cut to the pixels of alpha 128 and more,
// each showing its colour taken back from the premultiplied one.
TEST_F(LayeredPresenter, WithoutCompositorTheAlphaShapesTheWindow) {
  const TWindowHandle window = MakeLayered(true, false);
  const ::Window x = X11WindowOf(window);
  ASSERT_NE(x, 0u);
  EXPECT_EQ(Depth(x), 24);
  ASSERT_TRUE(Show(window));
  const std::vector<bool> kept = Kept(x, ShapeBounding);
  const std::vector<uint32_t> pixels = Pixels(x);
  ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
  for (int i = 0; i < kWidth * kHeight; ++i) {
    EXPECT_EQ(kept[size_t(i)], ShownWithoutCompositor(kPixels[i])) << i;
    if (ShownWithoutCompositor(kPixels[i]) && (kPixels[i] >> 24) == 255) {
      EXPECT_EQ(pixels[size_t(i)] & 0xFFFFFFu, kPixels[i] & 0xFFFFFFu) << i;
    }
  }
  // Alpha 200: 199 * 255 / 200 = 253.7; alpha 128: 64 * 255 / 128 = 127.5.
  EXPECT_EQ(pixels[1] & 0xFFFFFFu, 0x0000FEu);
  EXPECT_EQ(pixels[2] & 0xFFFFFFu, 0x808080u);
  EXPECT_EQ(pixels[10] & 0xFFFFFFu, 0xFEFEFEu);
  // Input is taken where the window shows.
  EXPECT_EQ(Kept(x, ShapeInput), std::vector<bool>(kWidth * kHeight, true));
}

// Under a compositor a window made for per-pixel alpha has a 32-bit visual and
// holds the premultiplied pixels as they are, unshaped; others are still cut.
TEST_F(LayeredPresenter, UnderACompositorTheWindowKeepsEveryPixelWithItsAlpha) {
  ClaimCompositor();
  const TWindowHandle window = MakeLayered(true, false);
  const ::Window x = X11WindowOf(window);
  ASSERT_NE(x, 0u);
  ASSERT_EQ(Depth(x), 32);
  ASSERT_TRUE(Show(window));
  EXPECT_EQ(Kept(x, ShapeBounding), std::vector<bool>(kWidth * kHeight, true));
  const std::vector<uint32_t> pixels = Pixels(x);
  ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
  for (int i = 0; i < kWidth * kHeight; ++i) EXPECT_EQ(pixels[size_t(i)], kPixels[i]) << i;

  const TWindowHandle plain = MakeLayered(false, false);
  EXPECT_EQ(Depth(X11WindowOf(plain)), 24);
  ASSERT_TRUE(Show(plain));
  EXPECT_FALSE(Kept(X11WindowOf(plain), ShapeBounding)[4]);
}

// A click-through window takes no input anywhere; made plain again, all of it.
TEST_F(LayeredPresenter, ClickThroughTakesNoInput) {
  const TWindowHandle window = MakeLayered(false, true);
  const ::Window x = X11WindowOf(window);
  ASSERT_TRUE(Show(window));
  EXPECT_EQ(Kept(x, ShapeInput), std::vector<bool>(kWidth * kHeight, false));
  ASSERT_TRUE(SetWindowExStyle(window, WS_EX_LAYERED));
  ASSERT_TRUE(Show(window));
  EXPECT_EQ(Kept(x, ShapeInput), std::vector<bool>(kWidth * kHeight, true));
}

// The X window takes the image's size, at the image's place.
TEST_F(LayeredPresenter, WindowTakesTheImagesPlaceAndSize) {
  TWindowParams params;
  params.Rect = {5, 7, 55, 47};
  params.Visible = true;
  const TWindowHandle window = CreateWindowHandle(params);
  Windows.push_back(window);
  ASSERT_TRUE(SetWindowExStyle(window, WS_EX_LAYERED));
  ASSERT_TRUE(Show(window));
  XWindowAttributes attributes;
  ASSERT_TRUE(XGetWindowAttributes(Peer, X11WindowOf(window), &attributes));
  EXPECT_EQ(attributes.width, kWidth);
  EXPECT_EQ(attributes.height, kHeight);
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(Peer, X11WindowOf(window), DefaultRootWindow(Peer), 0, 0, &x, &y, &child);
  EXPECT_EQ(x, 30);
  EXPECT_EQ(y, 40);
}

// An alpha that changes at every column of a large image shapes the window
// as it does a small one: no request outgrows what the server takes.
TEST_F(LayeredPresenter, AlphaChangingAtEveryColumnOfALargeImage) {
  constexpr int32_t kW = 4000, kH = 2000;
  TWindowParams params;
  params.Rect = {0, 0, kW, kH};
  params.Visible = true;
  const TWindowHandle window = CreateWindowHandle(params);
  Windows.push_back(window);
  ASSERT_TRUE(SetWindowExStyle(window, WS_EX_LAYERED));
  TLayeredImage image;
  image.Width = kW;
  image.Height = kH;
  image.Pixels.resize(size_t(kW) * kH);
  for (size_t i = 0; i < image.Pixels.size(); ++i) image.Pixels[i] = i % 2 ? 0u : 0xFF808080u;
  ASSERT_TRUE(UpdateLayeredWindow(window, std::move(image)));
  XSync(Peer, False);
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(Peer, X11WindowOf(window), ShapeBounding, &count, &ordering);
  ASSERT_NE(rects, nullptr);
  // The even columns, each the window's height.
  EXPECT_EQ(count, kW / 2);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(rects[i].x % 2, 0);
    EXPECT_EQ(rects[i].width, 1);
    EXPECT_EQ(rects[i].height, kH);
  }
  XFree(rects);
}

// X calls stay on the GUI thread: an image given on another thread is shown
// when the GUI thread's loop runs.
TEST_F(LayeredPresenter, ImagesFromOtherThreadsShowThroughTheLoop) {
  const TWindowHandle window = MakeLayered(false, false);
  const ::Window x = X11WindowOf(window);
  bool given = false;
  std::thread([&] { given = Give(window); }).join();
  ASSERT_TRUE(given);
  XSync(Peer, False);
  EXPECT_EQ(Kept(x, ShapeBounding), std::vector<bool>(kWidth * kHeight, true));
  std::unique_ptr<TEventLoop> loop = NewEventLoop();
  TLoopMessage message;
  EXPECT_FALSE(loop->PeekMessage(message));
  XSync(Peer, False);
  const std::vector<bool> kept = Kept(x, ShapeBounding);
  for (int i = 0; i < kWidth * kHeight; ++i)
    EXPECT_EQ(kept[size_t(i)], ShownWithoutCompositor(kPixels[i])) << i;
}

}  // namespace
}  // namespace platform
