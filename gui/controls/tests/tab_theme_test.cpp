// The simple tab theme: its measures on a device whose font is 16 pixels
// high, its state names, and its pictures (page frame, tabs, arrows), each
// compared pixel for pixel with a picture that numpy builds from a
// description of the shapes (rings, cut corners, triangle rows by width).
#include "gui/controls/tab_theme.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/ref_object.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "gui/controls/tab_control.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"
#include "text/tests/run_command.h"
#include "text/text_element.h"

namespace controls {
namespace {

// A text element that measures nothing but reports a fixed font height.
class TFixedHeightElement : public text::TTextElement {
 public:
  // Height is the one input; the answers for widths and bounds are fixed zeros, so a measure taken
  // through this element can depend on the font height alone.
  explicit TFixedHeightElement(int32_t Height) : Height_(Height) {}
  void GetFontMetrics(text::TFontMetrics& Metrics) override {
    // Descent is the remainder and not a quarter of its own, so ascent and descent add up to
    // Height even when the division rounds: 30 gives 22 and 8.
    Metrics = {};
    Metrics.Height = Height_;
    Metrics.Ascent = Height_ * 3 / 4;
    Metrics.Descent = Height_ - Metrics.Ascent;
  }
  std::pair<int32_t, int32_t> GetCharBounds(int32_t) override { return {0, 0}; }
  bool IsClusterContinuation(int32_t) override { return false; }
  int32_t GetUnderlineSize() override { return 1; }
  int32_t GetUnderlinePosition() override { return 0; }
  int32_t MeasureWidth(int32_t, int32_t) override { return 0; }
  void GetWidthInfo(text::TWidthInfo& Info) override { Info = {}; }
  core::TRef<text::TTextElement> CreatePart(int32_t, int32_t) override { return nullptr; }

 private:
  int32_t Height_;
};

// A recording device whose text elements report FontHeight. The value is read when an element is
// created, so a test can change it between two calls and the next measure follows.
class TFontDevice : public gui::fixture::TRecordingDevice {
 public:
  int32_t FontHeight = 16;
  core::UString LastText;
  core::TRef<text::TTextElement> CreateTextElement(const core::UString& Text, int32_t Start, int32_t Count,
                                                   const text::TFontParams&, int32_t) override {
    // Start counts from 1, so it is lowered by one for substr: Start 1 with Count 2 keeps the
    // whole of a two-letter text. A Start of 0 would turn into a huge index.
    LastText = Text.substr(size_t(Start - 1), size_t(Count));
    return core::New<TFixedHeightElement>(FontHeight);
  }
};

// Distinct opaque colours, so that every pixel tells which colour it got.
constexpr uint32_t kBack = 0xFFC0C1C2, kColor = 0xFF101112, kLight = 0xFFD0D1D2, kHiLight = 0xFFF0F1F2,
                   kShadow = 0xFF808182, kDkShadow = 0xFF404142;

// Holds a theme that is initialised without a window. Styles gets neither a store nor a device, so
// its colours are the ones assigned in SetUp.
class TabThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Styles = core::New<gui::TControlStyles>(nullptr, nullptr);
    Styles->DefaultBack = kBack;
    Styles->DefaultColor = kColor;
    Styles->Light3D = kLight;
    Styles->HiLight3D = kHiLight;
    Styles->Shadow3D = kShadow;
    Styles->DkShadow3D = kDkShadow;
    Theme = core::New<TSimpleTabControlTheme>();
    // The colours are set before Init, so they are in place whether the theme takes them here or
    // later when it draws.
    Theme->Init(Styles.Get(), nullptr);
    Device = core::New<TFontDevice>();
    Frame = Device->CreateRootFrame();
  }
  void TearDown() override {
    // The scope lives until the end of TearDown, so the frame and the theme are both released
    // while it is still open.
    gui::THandlerScope scope;
    Frame.Reset();
    Theme.Reset();
  }

  // Members are destroyed from the last to the first, so Styles, which the theme received as a
  // plain pointer, is released after everything declared below it.
  core::TRef<gui::TControlStyles> Styles;
  core::TRef<TSimpleTabControlTheme> Theme;
  core::TRef<TFontDevice> Device;
  core::TRef<gui::TDrawFrame> Frame;
};

// --- Measures -------------------------------------------------------------------------

TEST_F(TabThemeTest, MeasuresFollowTheFontHeight) {
  // The tab height is the font height plus 4: 16 gives 20 here, and 30 gives 34 further down.
  EXPECT_EQ(Theme->GetTabHeight(Frame.Get()), 20);
  EXPECT_EQ(Device->LastText, u"Wg");
  // Without a frame there is no font to measure, and the theme answers with a fixed 22.
  EXPECT_EQ(Theme->GetTabHeight(nullptr), 22);
  const core::TPoint size{100, 80};
  // The strip is two pixels higher than a tab, 20 + 2 = 22.
  EXPECT_EQ(Theme->GetTabStripRect(Frame.Get(), size, false, tpTop), (core::TRect{0, 0, 100, 22}));
  // With arrows shown, the strip gives up the room of two arrows, each as wide as a tab is high:
  // 100 - 2 * 20 = 60.
  EXPECT_EQ(Theme->GetTabStripRect(Frame.Get(), size, true, tpTop), (core::TRect{0, 0, 60, 22}));
  EXPECT_EQ(Theme->GetTabStripRect(Frame.Get(), size, false, tpBottom), (core::TRect{0, 58, 100, 80}));
  // Arrow 0 is the outer one, at the right edge, and arrow 1 stands to its left, starting where
  // the shortened strip ends at 60.
  EXPECT_EQ(Theme->GetArrowRect(Frame.Get(), size, 0, tpTop), (core::TRect{80, 0, 100, 20}));
  EXPECT_EQ(Theme->GetArrowRect(Frame.Get(), size, 1, tpTop), (core::TRect{60, 0, 80, 20}));
  // At the bottom the strip starts at 80 - 22 = 58. The arrow hangs from that line and ends at 78,
  // so the two spare pixels lie below it.
  EXPECT_EQ(Theme->GetArrowRect(Frame.Get(), size, 0, tpBottom), (core::TRect{80, 58, 100, 78}));
  // A larger font: the page area keeps its fixed strip allowance.
  Device->FontHeight = 30;
  EXPECT_EQ(Theme->GetTabHeight(Frame.Get()), 34);
  // The top is 22 + 4 = 26 although a strip for this font would be 36 high. GetPageRect takes no
  // frame, so it has no font to follow. The other sides are inset by 6.
  EXPECT_EQ(Theme->GetPageRect(size, tpTop), (core::TRect{6, 26, 94, 74}));
  // The strip allowance moves to the other end: 80 - 22 - 6 = 52 at the bottom, while 4 pixels
  // remain above the page.
  EXPECT_EQ(Theme->GetPageRect(size, tpBottom), (core::TRect{6, 4, 94, 52}));
  Device->FontHeight = 0;
  EXPECT_EQ(Theme->GetTabHeight(Frame.Get()), 22) << "a device that measures nothing";
}

TEST_F(TabThemeTest, SmallAnswers) {
  // The content keeps 7 pixels free on the left and right and 2 at the top: 60 - 7 = 53.
  EXPECT_EQ(Theme->GetTabContentRect({60, 20}), (core::TRect{7, 2, 53, 20}));
  // Selection lifts the caption by two pixels. The next check shows that the hot flag alone does
  // not move it.
  EXPECT_EQ(Theme->GetCaptionOffset(tsfSelected | tsfHot), (core::TPoint{0, -2}));
  EXPECT_EQ(Theme->GetCaptionOffset(tsfHot), (core::TPoint{0, 0}));
  // The same side margins as in the content rectangle, added to the text width: 40 + 2 * 7 = 54.
  // If the two disagreed, a caption would not fit the tab sized for it.
  EXPECT_EQ(Theme->TabWidthFromText(40), 54);
  EXPECT_EQ(Theme->GetRepeatInterval(), 120);
  EXPECT_EQ(Theme->GetDefaultAlignment(nullptr), taStart);
  EXPECT_EQ(Theme->GetSingleTabShape(taCentre), tshOnly);
  EXPECT_EQ(Theme->GetStripMargins(), (std::pair<int32_t, int32_t>{0, 0}));
  // Touching is judged by either end: here the left sides are both 0, next the right sides are
  // both 300, and the last tab starts at 10 and ends at 50, so it meets neither.
  EXPECT_TRUE(Theme->TouchesStripEdge({0, 0, 50, 20}, {0, 0, 300, 22}));
  EXPECT_TRUE(Theme->TouchesStripEdge({250, 0, 300, 20}, {0, 0, 300, 22}));
  EXPECT_FALSE(Theme->TouchesStripEdge({10, 0, 50, 20}, {0, 0, 300, 22}));
}

TEST_F(TabThemeTest, StateNames) {
  struct TCase {
    uint32_t State;
    int32_t Position;
    const char16_t* Name;
  };
  // The letters come in the fixed order b, s, h, for bottom, selected and hot. A top tab without
  // flags has an empty name. The picture functions below take these names as their State argument.
  const TCase cases[] = {
      {0, tpTop, u""},       {tsfSelected | tsfHot, tpBottom, u"bsh"},
      {tsfHot, tpTop, u"h"}, {tsfSelected, tpTop, u"s"},
      {0, tpBottom, u"b"},
  };
  for (const TCase& c : cases) EXPECT_EQ(Theme->GetStateName(c.State, c.Position), c.Name) << c.State;
}

TEST_F(TabThemeTest, EmptySizesMakeNoImage) {
  // Starts away from zero, so the check after CreateTabImage proves that the offset is written
  // even when no image is made.
  core::TPoint offset{5, 5};
  EXPECT_FALSE(Theme->CreateArrowImage(u"", 0, {0, 20}));
  // A negative width is treated like an empty one: no image, and no attempt to allocate it.
  EXPECT_FALSE(Theme->CreateTabImage(u"", 0, 0, {-3, 20}, offset));
  EXPECT_EQ(offset, (core::TPoint{0, 0}));
  EXPECT_FALSE(Theme->CreateBackground(u"", 22, {100, 0}, offset));
}

// --- Pictures against numpy -------------------------------------------------------------

// The interpreter that has numpy: the distribution's, where a per-user one
// shadows it on the path.
std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// Called with a kind, the pixel file, the width and height in decimal, and then the kind's own
// arguments in hex. It prints 0 when every pixel agrees, otherwise the number of differing pixels
// and the first of them in row order. Its colours repeat the constants at the top of the tests, so
// a change to one list must be made in the other.
constexpr char kReference[] = R"PY(
import sys
import numpy as np
kind, path, w, h = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
a = [int(v, 16) for v in sys.argv[5:]]
back, color, light, hilight, shadow, dkshadow = 0xFFC0C1C2, 0xFF101112, 0xFFD0D1D2, 0xFFF0F1F2, 0xFF808182, 0xFF404142
got = np.fromfile(path, dtype='<u4').reshape(h, w)
ref = np.zeros((h, w), dtype=np.uint32)
ys, xs = np.mgrid[0:h, 0:w]

def ring(x0, y0, x1, y1, tl, br):
    # one-pixel outline: bottom and right lines dark except the corners
    # they share with the top and left lines
    on = ((xs == x0) | (xs == x1 - 1) | (ys == y0) | (ys == y1 - 1)) & (xs >= x0) & (xs < x1) & (ys >= y0) & (ys < y1)
    dark = on & (((xs == x1 - 1) & (ys > y0)) | ((ys == y1 - 1) & (xs > x0)))
    ref[on & ~dark] = tl
    ref[dark] = br

def box_ring(x0, y0, x1, y1, tl, br):
    # a box outline whose right and bottom lines run the full length
    on = ((xs == x0) | (xs == x1 - 1) | (ys == y0) | (ys == y1 - 1)) & (xs >= x0) & (xs < x1) & (ys >= y0) & (ys < y1)
    dark = on & ((xs == x1 - 1) | (ys == y1 - 1))
    ref[on & ~dark] = tl
    ref[dark] = br

if kind == 'background':
    strip = a[0]
    ring(0, strip, w, h, hilight, color)
    ring(1, strip + 1, w - 1, h - 1, light, shadow)
    ref[(ys >= strip + 2) & (ys < h - 2) & (xs >= 2) & (xs < w - 2)] = back
elif kind == 'tab':
    selected, clip = a[0], a[1]
    bottom = h - 2 if selected else h  # the side lines end here (inclusive)
    left_drawn, right_drawn = not (clip & 1), not (clip & 2)
    x0 = 2 if left_drawn else 0
    x1 = w - 2 if right_drawn else w
    inner = (xs >= x0) & (xs < x1)
    ref[inner] = back
    ref[inner & (ys == 0)] = hilight
    side = (ys >= 2) & (ys <= bottom)
    if left_drawn:
        ref[(xs == 0) & side] = hilight
        ref[(xs == 1) & side] = back
        ref[(xs == 1) & (ys == 1)] = hilight
    if right_drawn:
        ref[(xs == w - 1) & side] = color
        ref[(xs == w - 2) & side] = dkshadow
        ref[(xs == w - 2) & (ys == 1)] = color
elif kind == 'arrow':
    pressed, direction = a[0], a[1]
    if pressed:
        otl, itl, obr, ibr = shadow, dkshadow, hilight, back
    else:
        otl, itl, obr, ibr = back, hilight, dkshadow, shadow
    ref[:, :] = back
    box_ring(1, 1, w - 1, h - 1, itl, ibr)
    box_ring(0, 0, w, h, otl, obr)
    x, y = w // 2 - w // 8 + pressed - direction, w // 4 + pressed
    s = h // 2
    half = s // 2
    for k in range(s):
        width = min(k + 1, s - k, half)
        if direction == 0:
            ref[y + k, x:x + width] = 0xFF000000
        else:
            ref[y + k, x + half - width:x + half] = 0xFF000000
bad = np.argwhere(got != ref)
if len(bad):
    y, x = bad[0]
    print('%d differ, first at (%d, %d): %08X, want %08X' % (len(bad), x, y, got[y, x], ref[y, x]))
else:
    print('0')
)PY";

// A picture copied out for checking. Pixels holds the rows one after another, so the pixel at (x,
// y) is at y * Width + x. A null Image means that the theme made none.
struct TPicture {
  core::TRef<raster::TImage> Image;
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

TPicture Read(core::TRef<raster::TImage> Image) {
  TPicture p;
  p.Image = std::move(Image);
  // No image gives an empty picture and not a failure here, so a caller must assert Image before
  // it indexes Pixels.
  if (!p.Image) return p;
  raster::TDirectBitmap* bitmap = p.Image->GetDirectBitmap();
  // Lines32 hands out rows of 32-bit pixels, and the script reads four bytes for each, so another
  // format would make the comparison meaningless.
  EXPECT_EQ(bitmap->PixelFormat(), raster::pfA8R8G8B8.Get());
  p.Width = bitmap->Width();
  p.Height = bitmap->Height();
  for (int32_t y = 0; y < p.Height; ++y)
    for (int32_t x = 0; x < p.Width; ++x) p.Pixels.push_back(bitmap->Lines32(y)[x]);
  return p;
}

// numpy's verdict on Picture for the reference of Kind with Args (hex).
std::string CompareWithNumpy(const TPicture& Picture, const std::string& Kind, const std::string& Args) {
  char path[] = "/tmp/tab_theme_XXXXXX";
  // mkstemp creates the file under a unique name, which keeps test processes running side by side
  // apart. The descriptor is closed at once because the stream below opens the file by its name.
  const int fd = mkstemp(path);
  if (fd < 0) return "no temporary file";
  close(fd);
  {
    // The block ends the stream's life, so the pixels are flushed to disk before the script is
    // started.
    std::ofstream out(path, std::ios::binary);
    // The words are written in the machine's own byte order, while the script reads them as
    // little-endian, so the two agree on a little-endian machine.
    out.write(reinterpret_cast<const char*>(Picture.Pixels.data()),
              std::streamsize(Picture.Pixels.size() * 4));
  }
  // Derived from the unique name, so the script file is as distinct as the pixel file.
  const std::string script_path = std::string(path) + ".py";
  {
    std::ofstream out(script_path);
    out << kReference;
  }
  // Error output is folded into the answer. If Python stops with a traceback, the verdict is that
  // text and not 0, and the failed expectation shows the reason.
  std::string verdict = text::test_support::RunCommand(Python() + " " + script_path + " " + Kind + " " +
                                                       path + " " + std::to_string(Picture.Width) + " " +
                                                       std::to_string(Picture.Height) + " " + Args + " 2>&1");
  std::remove(path);
  std::remove(script_path.c_str());
  while (!verdict.empty() && (verdict.back() == '\n' || verdict.back() == '\r')) verdict.pop_back();
  // The line end that print adds has been cut off, so a match is exactly "0".
  return verdict;
}

// The 1 is printed after the import, so it appears only if numpy loads. Error output is dropped,
// because a digit 1 in a traceback would otherwise count as a yes.
bool HasNumpy() {
  return text::test_support::RunCommand(Python() + " -c 'import numpy; print(1)' 2>/dev/null").find('1') !=
         std::string::npos;
}

TEST_F(TabThemeTest, BackgroundMatchesNumpy) {
  ASSERT_TRUE(HasNumpy()) << "python3-numpy is missing (scripts/install-deps.sh)";
  core::TPoint offset{9, 9};
  const TPicture p = Read(Theme->CreateBackground(u"b", 22, {100, 80}, offset));
  ASSERT_TRUE(p.Image);
  EXPECT_EQ(p.Width, 100);
  EXPECT_EQ(p.Height, 80);
  EXPECT_EQ(offset, (core::TPoint{0, 0}));
  // Row 21 is the last one above the frame, which starts at the strip height of 22. Index 21 * 100
  // + 50 is the middle of that row.
  EXPECT_EQ(p.Pixels[size_t(21 * 100 + 50)], 0u) << "above the frame stays transparent";
  EXPECT_EQ(CompareWithNumpy(p, "background", "16"), "0");  // 22 in hex
}

TEST_F(TabThemeTest, TabsMatchNumpy) {
  ASSERT_TRUE(HasNumpy()) << "python3-numpy is missing (scripts/install-deps.sh)";
  struct TCase {
    const char16_t* State;
    int32_t Shape;
    uint32_t Clip;
    // Size is what the caller asks for and WantSize what it gets. A selected tab grows by 4 in
    // height and is shifted up by 2, so it overlaps its surroundings.
    core::TPoint Size, WantSize, WantOffset;
    const char* Args;  // selected, clip
  };
  // Selected tabs also grow by 4 in width and shift left by 2, as 60 becomes 64, except for
  // tshFirstAtEdge, which keeps its width and X offset of 0. Unselected tabs keep their size. The
  // cases also mix in cut sides, and the 5 x 5 one leaves a single column between the two side
  // lines.
  const TCase cases[] = {
      {u"s", tshFirst, 0, {60, 20}, {64, 24}, {-2, -2}, "1 0"},
      {u"sh", tshFirstAtEdge, 0, {60, 20}, {60, 24}, {0, -2}, "1 0"},
      {u"", tshMiddle, tcLeft | tcRight, {60, 20}, {60, 20}, {0, 0}, "0 3"},
      {u"h", tshLast, tcLeft, {45, 18}, {45, 18}, {0, 0}, "0 1"},
      {u"bs", tshLastAtEdge, tcRight, {30, 20}, {34, 24}, {-2, -2}, "1 2"},
      {u"", tshOnly, 0, {5, 5}, {5, 5}, {0, 0}, "0 0"},
  };
  for (const TCase& c : cases) {
    // A fresh non-zero value for each case, so the expected zeros of unselected tabs must really
    // have been written.
    core::TPoint offset{7, 7};
    const TPicture p = Read(Theme->CreateTabImage(c.State, c.Shape, c.Clip, c.Size, offset));
    ASSERT_TRUE(p.Image);
    // The extra parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_EQ((core::TPoint{p.Width, p.Height}), c.WantSize) << c.Shape;
    EXPECT_EQ(offset, c.WantOffset) << c.Shape;
    EXPECT_EQ(CompareWithNumpy(p, "tab", c.Args), "0") << "shape " << c.Shape << " clip " << c.Clip;
  }
}

TEST_F(TabThemeTest, TabCutAtBothEndsHasNoSides) {
  core::TPoint offset;
  const TPicture p = Read(Theme->CreateTabImage(u"", tshMiddle, tcLeft | tcRight, {60, 20}, offset));
  ASSERT_TRUE(p.Image);
  // These are the two columns at either end that the side lines would take. With both sides cut,
  // the top line and the filling run through them to the edge.
  for (int32_t x : {0, 1, 58, 59}) {
    EXPECT_EQ(p.Pixels[size_t(x)], kHiLight) << x;
    EXPECT_EQ(p.Pixels[size_t(10 * 60 + x)], kBack) << x;
  }
}

TEST_F(TabThemeTest, ArrowsMatchNumpy) {
  ASSERT_TRUE(HasNumpy()) << "python3-numpy is missing (scripts/install-deps.sh)";
  struct TCase {
    const char16_t* State;
    int32_t Direction;
    core::TPoint Size;
    const char* Args;  // pressed, direction
  };
  // The letters b and h leave the picture alone, and only s presses the arrow. The odd sizes
  // exercise the rounding: for 31 x 31 the triangle has 31 / 2 = 15 rows and is 15 / 2 = 7 pixels
  // wide.
  const TCase cases[] = {
      {u"", 0, {20, 20}, "0 0"},    {u"s", 0, {20, 20}, "1 0"}, {u"bh", 1, {20, 20}, "0 1"},
      {u"bsh", 1, {20, 20}, "1 1"}, {u"", 0, {17, 23}, "0 0"},  {u"s", 1, {31, 31}, "1 1"},
  };
  for (const TCase& c : cases) {
    const TPicture p = Read(Theme->CreateArrowImage(c.State, c.Direction, c.Size));
    ASSERT_TRUE(p.Image);
    EXPECT_EQ((core::TPoint{p.Width, p.Height}), c.Size);
    EXPECT_EQ(CompareWithNumpy(p, "arrow", c.Args), "0") << c.Args << " " << c.Size.X << "x" << c.Size.Y;
  }
}

// Checks the triangle without numpy. For 20 x 20 it starts at x = 10 - 2 = 8 and y = 5, and has 10
// rows. The widths go 1 to 5 and back to 1, so it covers columns 8 to 12 and rows 5 to 14.
TEST_F(TabThemeTest, RightArrowTriangleSpan) {
  const TPicture p = Read(Theme->CreateArrowImage(u"", 0, {20, 20}));
  ASSERT_TRUE(p.Image);
  // Opaque black is not among the theme's test colours, so only triangle pixels match.
  auto black = [&](int32_t x, int32_t y) { return p.Pixels[size_t(y * 20 + x)] == 0xFF000000u; };
  // The starting values lie outside the picture, so a triangle that was not drawn leaves them as
  // they are and fails the checks.
  int32_t first_row = -1, last_row = -1, min_x = 99, max_x = -1;
  for (int32_t y = 0; y < 20; ++y)
    for (int32_t x = 0; x < 20; ++x)
      if (black(x, y)) {
        if (first_row < 0) first_row = y;
        last_row = y;
        min_x = std::min(min_x, x);
        max_x = std::max(max_x, x);
      }
  EXPECT_EQ(first_row, 5);
  EXPECT_EQ(last_row, 14);
  EXPECT_EQ(min_x, 8);
  EXPECT_EQ(max_x, 12);
  // The two middle rows, k = 4 and k = 5, both have the full width of 5.
  for (int32_t y : {9, 10})
    for (int32_t x = 8; x <= 12; ++x) EXPECT_TRUE(black(x, y)) << x << "," << y;
  // The first and last rows are one pixel wide, on the flat left side, so the triangle points to
  // the right.
  for (int32_t y : {5, 14}) {
    EXPECT_TRUE(black(8, y));
    EXPECT_FALSE(black(9, y));
  }
}

// --- The shared theme of a style item ------------------------------------------------------

TEST(TabThemeUnit, SharedThemeOfTheItem) {
  // The class is a variable shared by the whole program, and an earlier test may have set it. It
  // is cleared so that the first lookup really finds none.
  TabControlThemeClass() = nullptr;
  core::TRef<core::TStringStream> stream =
      core::New<core::TStringStream>(std::string("[lightcolors]\nmin=#F0F0F0\nmax=#101010\n[default]\nobject "
                                                 "def\n  fone=#F0F0F0\n  color=#101010\nend\n"));
  core::TRef<gui::TStylesStore> store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
  core::TRef<gui::TControlStyles> styles = core::New<gui::TControlStyles>(store.Get(), nullptr);
  EXPECT_EQ(GetTabControlTheme(styles.Get()), nullptr) << "no class before the unit starts";
  // The same styles object gets a theme from here on, so the empty answer before the start was not
  // remembered.
  StartSimpleTabControlThemeUnit();
  TFrameTabControlTheme* theme = GetTabControlTheme(styles.Get());
  ASSERT_NE(theme, nullptr);
  EXPECT_NE(dynamic_cast<TSimpleTabControlTheme*>(theme), nullptr);
  // The second lookup must return the same pointer, so controls that share a style item share its
  // theme.
  EXPECT_EQ(GetTabControlTheme(styles.Get()), theme) << "one object per item";
  EXPECT_EQ(GetTabControlTheme(nullptr), nullptr);
}

}  // namespace
}  // namespace controls
