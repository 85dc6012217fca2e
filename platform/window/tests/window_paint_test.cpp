// A window's invalid rectangle, the paint message and the copy of pixel rows
// onto a window (with a recording backend), and the row conversion of the X
// copy against a plain reference.
#include "platform/window/window_paint.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "platform/window/window_system.h"
#include "platform/window/x11_blit.h"

namespace platform {
namespace {

// One recorded BlitRows call: the target window, the destination rectangle and the first source
// column and row. The pixel rows themselves are not kept, so the tests judge the clipping and not
// the content.
struct TBlitCall {
  TWindowHandle Top = 0;
  int32_t X = 0, Y = 0, W = 0, H = 0, SX = 0, SY = 0;
};

// The backend's lambdas capture nothing, so they record through this static list. It outlives each
// test, which is why SetUp empties it.
std::vector<TBlitCall>& Blits() {
  static std::vector<TBlitCall> blits;
  return blits;
}

int32_t& Paints() {
  static int32_t paints = 0;
  return paints;
}

class WindowPaint : public ::testing::Test {
 protected:
  void SetUp() override {
    Blits().clear();
    Paints() = 0;
    // Taken before the recording backend goes in. TearDown restores it only after the window is
    // destroyed, so the window lives its whole life under one backend.
    Saved = GetWindowBackend();
    TWindowBackend backend;
    backend.NativeWindow = [](TWindowHandle) -> uintptr_t { return 77; };
    backend.BlitRows = [](TWindowHandle Top, int32_t X, int32_t Y, int32_t W, int32_t H, const TPixelRows&,
                          int32_t SX, int32_t SY) {
      Blits().push_back({Top, X, Y, W, H, SX, SY});
      return true;
    };
    SetWindowBackend(backend);
    TWindowParams params;
    params.Rect = {100, 100, 300, 250};  // a client area of 200 x 150
    params.Proc = [](TWindowHandle, uint32_t Message, uint64_t, int64_t) -> intptr_t {
      // The paint is only counted and BeginPaint is not called here, so the invalid rectangle
      // survives UpdateWindow and the test can still read it.
      if (Message == WM_PAINT) ++Paints();
      return 0;
    };
    Window = CreateWindowHandle(params);
    ASSERT_NE(Window, 0u);
  }
  void TearDown() override {
    DestroyWindowHandle(Window);
    SetWindowBackend(Saved);
  }

  TWindowBackend Saved;
  TWindowHandle Window = 0;
};

TEST_F(WindowPaint, InvalidationsUniteAndOnePaintTakesThem) {
  EXPECT_FALSE(UpdateWindow(Window));  // nothing invalid: no paint
  // The empty one has Left equal to Right: no width, though it is 4 high. It is refused below
  // together with its erase request, so paint.Erase stays false.
  const TWindowRect a{10, 10, 20, 20}, b{50, 5, 60, 15}, empty{5, 5, 5, 9};
  EXPECT_TRUE(InvalidateWindowRect(Window, &a, false));
  EXPECT_TRUE(InvalidateWindowRect(Window, &b, false));
  EXPECT_FALSE(InvalidateWindowRect(Window, &empty, true));
  EXPECT_FALSE(InvalidateWindowRect(Window + 999, &a, false));
  TWindowRect r;
  ASSERT_TRUE(GetWindowUpdateRect(Window, r));
  // The smallest rectangle around both: left min(10, 50), top min(10, 5), right max(20, 60),
  // bottom max(20, 15). The gap between them is included.
  EXPECT_EQ(r, (TWindowRect{10, 5, 60, 20}));
  EXPECT_TRUE(UpdateWindow(Window));
  EXPECT_EQ(Paints(), 1);
  TPaintStruct paint;
  THWindowDC dc = BeginPaint(Window, paint);
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(paint.Paint, (TWindowRect{10, 5, 60, 20}));
  EXPECT_FALSE(paint.Erase);
  EndPaint(Window, paint);
  EXPECT_FALSE(GetWindowUpdateRect(Window, r));  // validated
  EXPECT_FALSE(UpdateWindow(Window));
  EXPECT_EQ(Paints(), 1);
  // The whole client area, with erasing.
  EXPECT_TRUE(InvalidateWindowRect(Window, nullptr, true));
  dc = BeginPaint(Window, paint);
  EXPECT_EQ(paint.Paint, (TWindowRect{0, 0, 200, 150}));
  EXPECT_TRUE(paint.Erase);
  // A paint without anything invalid (an exposure) has an empty rectangle.
  dc = BeginPaint(Window, paint);
  // The BeginPaint before this one already took the invalid area, without waiting for an EndPaint.
  EXPECT_EQ(paint.Paint, TWindowRect{});
  EXPECT_EQ(BeginPaint(Window + 999, paint), nullptr);
}

TEST_F(WindowPaint, ABlitIsClippedToTheRowsAndTheClientArea) {
  std::vector<uint8_t> pixels(size_t(50) * 40 * 3, 0);
  std::vector<const uint8_t*> rows;
  for (int32_t y = 0; y < 40; ++y) rows.push_back(pixels.data() + size_t(y) * 50 * 3);
  const TPixelRows source{rows.data(), 50, 40, 3};
  THWindowDC dc = GetWindowDC(Window);
  ASSERT_NE(dc, nullptr);
  struct TCase {
    int32_t X, Y, W, H, SX, SY;
    bool Done;
    TBlitCall Expected;
  };
  // Cutting the left or top moves the source start by the same amount: at X -5, 5 columns go,
  // leaving width 45 from SX 5. A negative SX moves the destination instead: X 10 with SX -3
  // becomes 13, width 47. In the far left case Y + H is -1, so no row reaches the window.
  const TCase cases[] = {
      {0, 0, 50, 40, 0, 0, true, {0, 0, 0, 50, 40, 0, 0}},
      {190, 140, 50, 40, 0, 0, true, {0, 190, 140, 10, 10, 0, 0}},        // cut by the client area
      {-5, -8, 50, 40, 0, 0, true, {0, 0, 0, 45, 32, 5, 8}},              // left of and above the window
      {10, 10, 50, 40, -3, -4, true, {0, 13, 14, 47, 36, 0, 0}},          // before the rows' start
      {10, 10, 100, 100, 30, 20, true, {0, 10, 10, 20, 20, 30, 20}},      // past the rows' end
      {INT32_MAX - 5, 0, 50, 40, 0, 0, false, {}},                        // far right: nothing
      {INT32_MIN + 5, INT32_MIN, INT32_MAX, INT32_MAX, 0, 0, false, {}},  // far left: nothing, no wrap
      {0, 0, 50, 40, INT32_MAX, 0, false, {}},
      {0, 0, 0, 40, 0, 0, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y) + " " + std::to_string(c.SX));
    Blits().clear();
    EXPECT_EQ(BlitRowsToWindow(dc, c.X, c.Y, c.W, c.H, source, c.SX, c.SY), c.Done);
    if (!c.Done) {
      EXPECT_TRUE(Blits().empty());
      continue;
    }
    ASSERT_EQ(Blits().size(), 1u);
    const TBlitCall& b = Blits()[0];
    // The table leaves Expected.Top at 0; the window is compared here instead.
    EXPECT_EQ(b.Top, Window);
    EXPECT_EQ((std::vector<int32_t>{b.X, b.Y, b.W, b.H, b.SX, b.SY}),
              (std::vector<int32_t>{c.Expected.X, c.Expected.Y, c.Expected.W, c.Expected.H, c.Expected.SX,
                                    c.Expected.SY}));
  }
  EXPECT_FALSE(BlitRowsToWindow(nullptr, 0, 0, 10, 10, source, 0, 0));
  EXPECT_TRUE(ReleaseWindowDC(Window, dc));
}

TEST(XPixelRows, TheVectorLoopGivesWhatThePlainOneGives) {
  std::vector<uint8_t> in(size_t(80) * 4 + 64);
  // 37 is odd, so the byte values repeat only after 256 bytes and a read from a wrong offset shows
  // up.
  for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i * 37 + 11);
  for (const int32_t bytes : {3, 4})
    for (int32_t count = 0; count <= 80; ++count)
      for (int32_t shift = 0; shift < 3; ++shift) {
        SCOPED_TRACE(std::to_string(bytes) + " bytes, " + std::to_string(count) + " pixels, shift " +
                     std::to_string(shift));
        // Output shifted by a pixel or two: the vector loop's stores start at any alignment.
        std::vector<uint32_t> reference(size_t(count) + 3, 0xDEADBEEF), vector(reference), plain(reference);
        // The shift is in bytes for the input but in whole pixels for the output.
        const uint8_t* p = in.data() + shift;
        // Blue comes first in memory: bytes 11, 48, 85 give 0x0055300B. With 4 bytes a pixel the
        // fourth is ignored.
        for (int32_t i = 0; i < count; ++i)
          reference[size_t(i) + size_t(shift)] =
              uint32_t(p[i * bytes + 2]) << 16 | uint32_t(p[i * bytes + 1]) << 8 | p[i * bytes];
        BgrRowToXPixels(p, vector.data() + shift, count, bytes, true);
        BgrRowToXPixels(p, plain.data() + shift, count, bytes, false);
        // Whole buffers are compared, so the filler before and after the converted pixels must be
        // untouched too. At shift 2 one filler element is still left behind them.
        EXPECT_EQ(vector, reference);
        EXPECT_EQ(plain, reference);
      }
}

}  // namespace
}  // namespace platform
