// The column header on the headless frame device: its hit zones as a table,
// divider drags that never give a negative width, clicks only for a press
// and release on one column, the column accessors out of range, the height
// at two pixel densities through the start-up creator, and its rendered
// strip against a picture numpy builds from the colour rules, compared by
// ImageMagick (absolute error 0).
#include "gui/lists/frame_header.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "gui/core/control_styles.h"
#include "gui/core/input_types.h"
#include "gui/core/mouse_cursor.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"
#include "text/tests/run_command.h"

namespace lists {
namespace frame_header_test {

// The colours are distinct on purpose of comparison: CompareStrip reads the face, shadow and
// hilight back from the style set built here. HeaderTheme has an empty body but must exist as an
// item, since the header's theme is looked up and listed under that name.
constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n3DShadow=#A0A0A0\n3DHiLight=#FFFFFF\n"
    "[default]\nobject def\n  fone=#D4D0C8\n  color=#101010\nend\n"
    "[HeaderTheme]\nobject def\nend\n";
// A scheme whose shadow is lighter than the face: the ramp runs downwards.
constexpr char kDarkStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n3DShadow=#707A85\n3DHiLight=#9AA3B0\n"
    "[default]\nobject def\n  fone=#2B2F36\n  color=#E0E0E0\nend\n"
    "[HeaderTheme]\nobject def\nend\n";

// Children find their colours and theme through the root's GetControlStyles, so overriding it here
// puts a header under a style set parsed from a string in place of the shared one. The reference
// keeps that set alive as long as the root needs it.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  // The base class is disposed first, while GetControlStyles can still answer; only then is the
  // reference dropped.
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// One header under a styled root on a device of the given density.
struct THeaderRig {
  // The order matters: the store parses the stream, the style set needs the store and the device,
  // and the root needs the set before a header can be created below it. StartFrameHeaderUnit has
  // to run before CreateFrameHeader.
  explicit THeaderRig(float PixelsPerInch, const char* Styles = kStyles) {
    Device = core::New<gui::fixture::TRecordingDevice>(PixelsPerInch);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(Styles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    StyleSet = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    // Detach gives up the local reference without releasing it, because the root control owns its
    // frame from here on.
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), StyleSet.Get());
    Root->SetSize(800, 600);
    StartFrameHeaderUnit();
    Header = CreateFrameHeader(Root->CreateChildFrame());
    // Only the width counts. The header keeps the height that its theme gives for the device, so
    // the 0 becomes 20 at 96 pixels per inch.
    Header->SetSize(250, 0);
  }
  // Controls go first, then the handler scope they lived in, then the styles and the store behind
  // them. The device is released last, by the member's own destructor. Header is not freed on its
  // own, because it belongs to the tree under Root.
  ~THeaderRig() {
    core::Free(Root);
    delete Scope;
    StyleSet.Reset();
    Store.Reset();
  }
  // A mouse event in header coordinates; Captured as the device marks the
  // events of a held button after its press.
  int32_t Mouse(int32_t Kind, int32_t X, int32_t Y, bool Captured = false) {
    // The event is built as the device would send it: a move names no button, and a release has no
    // button left in Shift. Captured separates a drag from hovering. The return value is the
    // cursor the header wrote into the event, 0 when it asked for none.
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Kind == gui::maMove ? gui::mbNone : gui::mbLeft;
    m->Shift = Kind == gui::maUp ? 0 : int32_t(gui::ssLeft);
    m->Pos = {X, Y};
    m->ScreenPos = Header->ClientToDevice(X, Y);
    m->Captured = Captured;
    m->CaptureButton = Captured ? gui::mbLeft : 0;
    Header->MouseEvent(m.Get());
    return m->Cursor;
  }

  core::TRef<gui::fixture::TRecordingDevice> Device;
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::TControlStyles> StyleSet;
  // Created by the member initialiser, so it exists before the constructor body makes any control.
  // It is a plain pointer so that the destructor can end it between the root and the styles.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  TStyledRoot* Root = nullptr;
  TFrameHeader* Header = nullptr;
};

// Counts the header's clicks and changes, with the pressed column at the click.
class TEventLog : public os::TEventHandler {
 public:
  // PressedAtClick starts at -2 because -1 already means that no column is pressed; -2 therefore
  // shows that no click has arrived yet.
  int32_t Clicks = 0, Changes = 0, PressedAtClick = -2;
  TFrameHeader* Header = nullptr;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
    if (Tag == gui::ceClick) {
      ++Clicks;
      // The column must be read inside the handler: the header sends the click while PressedColumn
      // is still set and puts it back to -1 before the release returns.
      PressedAtClick = Header->PressedColumn;
    } else if (Tag == gui::ceChanged) {
      ++Changes;
    }
  }
};

class FrameHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    Rig = new THeaderRig(96);
    // The columns cover 0..190 of the 250 pixels, which leaves an empty tail. They are added
    // before the log is attached, so their Changed events are not counted.
    for (int32_t w : {60, 80, 50}) Rig->Header->AddColumn(w);
    Log = core::New<TEventLog>();
    Log->Header = Rig->Header;
    Rig->Header->GetEvents()->AddCodes({gui::ceClick, gui::ceChanged}, Log.Get());
  }
  void TearDown() override {
    Log.Reset();
    delete Rig;
  }
  THeaderRig* Rig = nullptr;
  core::TRef<TEventLog> Log;
};

// A divider zone runs from 6 pixels before a column's right edge to 5 pixels after it and belongs
// to the column on its left. For the edge at 60 that is 54..65, so x = 62 lies inside column 1 but
// answers column 0. Rows outside 0..19 hit nothing.
TEST_F(FrameHeader, HitZonesAsATable) {
  struct TCase {
    int32_t X, Y, Column;
    bool Divider;
  };
  // Columns 0..60, 60..140, 140..190.
  const TCase cases[] = {
      {0, 5, 0, false},    {53, 5, 0, false},   {54, 5, 0, true},    {59, 0, 0, true},    {60, 19, 0, true},
      {65, 5, 0, true},    {66, 5, 1, false},   {133, 5, 1, false},  {134, 5, 1, true},   {140, 5, 1, true},
      {145, 5, 1, true},   {146, 5, 2, false},  {183, 5, 2, false},  {184, 5, 2, true},   {190, 5, 2, true},
      {195, 5, 2, true},   {196, 5, -1, false}, {-1, 5, -1, false},  {30, -1, -1, false}, {30, 20, -1, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.X) + "," + std::to_string(c.Y));
    // Starting from the opposite of the expected answer makes the check fail if HitTestColumn
    // leaves the flag unwritten, also when it returns -1.
    bool divider = !c.Divider;
    EXPECT_EQ(Rig->Header->HitTestColumn(c.X, c.Y, divider), c.Column);
    EXPECT_EQ(divider, c.Divider);
  }
}

TEST_F(FrameHeader, TheDividerCursorIsTheWindowSystemsWestEastResizeCursor) {
  // Hovering: the divider cursor over a divider only.
  EXPECT_EQ(Rig->Mouse(gui::maMove, 57, 5), gui::crSizeWE);
  EXPECT_EQ(Rig->Mouse(gui::maMove, 30, 5), 0);
  EXPECT_EQ(Rig->Mouse(gui::maMove, 62, 5), gui::crSizeWE);
  EXPECT_EQ(Rig->Mouse(gui::maMove, 100, 5), 0);
  EXPECT_EQ(Rig->Header->DividerCursor, 1);
  // The id in the event is only a number; this checks that it resolves to the platform's own
  // cursor.
  EXPECT_EQ(gui::LoadCursorById(Rig->Header->DividerCursor),
            platform::SystemCursor(platform::TSystemCursor::SizeWE));
}

// The width is the one at the press plus the distance from the press point, cut at 0. Pressing at
// 58 on a width of 60 and moving to 70 gives 72; -30 gives -28, so 0; 10 then gives 12. Moves are
// measured from the press and not from the last cut width, or the final step would give 40.
TEST_F(FrameHeader, ADividerDragNeverGivesANegativeWidthAndIsNoClick) {
  struct TCase {
    int32_t PressX, Column;
    std::vector<std::pair<int32_t, int32_t>> MovesAndWidths;
  };
  const TCase cases[] = {
      {58, 0, {{70, 72}, {-30, 0}, {10, 12}}},            // grab 2 pixels left of the edge
      {62, 0, {{61, 59}, {0, 0}, {-500, 0}}},             // the next column's first pixels
      {138, 1, {{150, 92}, {40, 0}, {59, 1}, {61, 3}}},   // left of the column's own left edge: 0
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.PressX);
    Rig->Header->SetColumnWidth(0, 60);
    Rig->Header->SetColumnWidth(1, 80);
    // Cleared after the widths are put back, because those calls may report changes of their own.
    Log->Changes = 0;
    EXPECT_EQ(Rig->Mouse(gui::maDown, c.PressX, 5), gui::crSizeWE);
    EXPECT_TRUE(Rig->Header->Resizing);
    EXPECT_EQ(Rig->Header->PressedColumn, c.Column);
    int32_t changes = 0;
    for (const auto& [x, width] : c.MovesAndWidths) {
      const int32_t before = Rig->Header->GetColumnWidth(c.Column);
      EXPECT_EQ(Rig->Mouse(gui::maMove, x, 5, true), gui::crSizeWE);
      EXPECT_EQ(Rig->Header->GetColumnWidth(c.Column), width) << x;
      // A move that leaves the width alone must report nothing. In the second case the widths go
      // 60, 59, 0, 0, so three moves give two events.
      changes += before != width;
    }
    EXPECT_EQ(Log->Changes, changes);
    Rig->Mouse(gui::maUp, c.MovesAndWidths.back().first, 5, true);
    EXPECT_EQ(Rig->Header->PressedColumn, -1);
    EXPECT_FALSE(Rig->Header->Resizing);
  }
  // Clicks is not cleared between the cases, so this covers the releases of all the drags.
  EXPECT_EQ(Log->Clicks, 0);
}

// Column 1 spans 60..140, but its last 6 pixels are divider. A release at 136 hits the same column
// yet gives no click, because the divider flag is set there. Whatever the outcome, the release
// ends the press.
TEST_F(FrameHeader, AClickNeedsThePressAndReleaseOnOneColumn) {
  struct TCase {
    int32_t PressX, MoveX, MoveY, ReleaseX, ReleaseY, Clicks;
  };
  const TCase cases[] = {
      {100, 100, 5, 100, 5, 1},   // in place
      {100, 120, 5, 110, 7, 1},   // moved within the column
      {100, 100, 50, 160, 5, 0},  // off the header, released on another column
      {100, 100, 50, 100, 50, 0}, // released outside the header
      {100, 170, 5, 170, 5, 0},   // released on the next column
      {100, 136, 5, 136, 5, 0},   // released on the column's own divider
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.ReleaseX) + "," + std::to_string(c.ReleaseY));
    Log->Clicks = 0;
    Rig->Mouse(gui::maDown, c.PressX, 5);
    EXPECT_EQ(Rig->Header->PressedColumn, 1);
    EXPECT_FALSE(Rig->Header->Resizing);
    Rig->Mouse(gui::maMove, c.MoveX, c.MoveY, true);
    Rig->Mouse(gui::maUp, c.ReleaseX, c.ReleaseY, true);
    EXPECT_EQ(Log->Clicks, c.Clicks);
    if (c.Clicks) {
      EXPECT_EQ(Log->PressedAtClick, 1);
    }
    EXPECT_EQ(Rig->Header->PressedColumn, -1);
  }
  // Leaving clears the hot column, not the widths.
  Rig->Mouse(gui::maMove, 30, 5);
  EXPECT_EQ(Rig->Header->HotColumn, 0);
  Rig->Header->MouseLeave();
  EXPECT_EQ(Rig->Header->HotColumn, -1);
}

TEST_F(FrameHeader, ColumnAccessorsOutOfRange) {
  TFrameHeader* h = Rig->Header;
  EXPECT_EQ(h->ColumnCount, 3);
  EXPECT_EQ(h->GetColumnWidth(3), 0);
  EXPECT_EQ(h->GetColumnWidth(-1), 0);
  EXPECT_EQ(h->GetColumnCaption(3), nullptr);
  EXPECT_EQ(h->GetColumnCaption(-1), nullptr);
  EXPECT_NE(h->GetColumnCaption(2), nullptr);
  EXPECT_EQ(h->InsertColumn(5, 10), nullptr);
  EXPECT_EQ(h->InsertColumn(-1, 10), nullptr);
  EXPECT_EQ(h->ColumnCount, 3);
  Log->Changes = 0;
  h->SetColumnWidth(3, 10);
  h->SetColumnWidth(0, 60);  // the same width: no change
  EXPECT_EQ(Log->Changes, 0);
  // A negative width is stored as 0, which still is a change from 60 and reports once.
  h->SetColumnWidth(0, -7);
  EXPECT_EQ(h->GetColumnWidth(0), 0);
  EXPECT_EQ(Log->Changes, 1);
  // The widths are now 0, 80 and 50. An index past the end gives the right edge of the last
  // column, 130, and a negative one gives 0.
  EXPECT_EQ(h->GetColumnLeft(2), 80);
  EXPECT_EQ(h->GetColumnLeft(99), 130);
  EXPECT_EQ(h->GetColumnLeft(-3), 0);
  // Inserting in front shifts the columns and their captions; more than
  // four columns grow the arrays.
  gui::TFrameCaption* first = h->GetColumnCaption(0);
  gui::TFrameCaption* added = h->InsertColumn(0, 25);
  for (int32_t i = 0; i < 5; ++i) h->AddColumn(10);
  EXPECT_EQ(h->GetColumnCaption(0), added);
  EXPECT_EQ(h->GetColumnCaption(1), first);
  EXPECT_EQ(h->ColumnCount, 9);
  EXPECT_EQ(h->GetColumnWidth(0), 25);
  EXPECT_EQ(h->GetColumnWidth(2), 80);
  // One event from the width cut to 0, one from the insertion and five from the added columns. The
  // refused calls above added none.
  EXPECT_EQ(Log->Changes, 7);
  // The captions sit 8 pixels inside their columns, one pixel further when pressed.
  const auto placeOf = [](gui::TFrameControl* C) {
    const core::TPoint p = C->GetPosition();
    return core::TRect{p.X, p.Y, p.X + C->Width, p.Y + C->Height};
  };
  EXPECT_EQ(placeOf(h->GetColumnCaption(2)), (core::TRect{25 + 8, 1, 105 - 8, 18}));
  // The widths are now 25, 0, 80, 50 and five tens, so column 2 spans 25..105 and x = 60 is clear
  // of the dividers around 25 and 105.
  Rig->Mouse(gui::maDown, 60, 5);
  EXPECT_EQ(h->PressedColumn, 2);
  EXPECT_EQ(placeOf(h->GetColumnCaption(2)), (core::TRect{34, 2, 98, 19}));
}

TEST_F(FrameHeader, HugeWidthsAndPointsStayInRange) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
  TFrameHeader* h = Rig->Header;
  h->SetColumnWidth(0, kMax);
  h->SetColumnWidth(1, kMax);
  EXPECT_EQ(h->GetColumnLeft(3), kMax);  // the sum is clamped, not wrapped
  bool divider = false;
  // Column 0 alone already ends at the largest value, so the point lies on its divider, and the
  // first column wins over later ones clamped to the same edge. Adding the zone's width to that
  // edge in 32 bits would overflow.
  EXPECT_EQ(h->HitTestColumn(kMax, 5, divider), 0);
  EXPECT_TRUE(divider);
  EXPECT_EQ(h->HitTestColumn(kMin, 5, divider), -1);
  EXPECT_EQ(h->HitTestColumn(100, kMin, divider), -1);
  ASSERT_TRUE(h->Image);
  // The image is as wide as the header, whatever the columns add up to.
  EXPECT_EQ(h->Image->GetDirectBitmap()->Width(), 250);
  // A divider grabbed far right and carried to the end of the range.
  h->SetColumnWidth(0, 60);
  h->SetColumnWidth(1, 80);
  Rig->Mouse(gui::maDown, 138, 5);
  Rig->Mouse(gui::maMove, kMax, 5, true);
  // The width was 80 and the press at 138, so the result is kMax - 138 + 80. Going to kMin next
  // would wrap around in 32 bits and must still give 0.
  EXPECT_EQ(h->GetColumnWidth(1), kMax - 58);
  Rig->Mouse(gui::maMove, kMin, 5, true);
  EXPECT_EQ(h->GetColumnWidth(1), 0);
  Rig->Mouse(gui::maUp, kMin, 5, true);
  // A strip wider than any bitmap may be keeps no image, and answers the rest.
  h->SetSize(kMax, 20);
  EXPECT_FALSE(h->Image);
  EXPECT_EQ(h->Height, 20);
}

TEST(FrameHeaderDensity, HeightFromThePixelsPerInchAndOneThemePerItem) {
  struct TCase {
    float Dpi;
    int32_t Height, Width;
  };
  // Both sizes scale with the density over 96: at 120 the height is 20 * 120 / 96 = 25 and the
  // width 125.
  for (const TCase c : {TCase{96, 20, 100}, TCase{144, 30, 150}, TCase{120, 25, 125}}) {
    SCOPED_TRACE(c.Dpi);
    THeaderRig rig(c.Dpi);
    EXPECT_EQ(rig.Header->Height, c.Height);
    rig.Header->SetSize(300, 7);
    EXPECT_EQ(rig.Header->Height, c.Height);
    EXPECT_EQ(rig.Header->Theme->GetSize(rig.Device.Get()), (core::TPoint{c.Width, c.Height}));
    // A second header under the same styles must take the existing theme, so the item's theme list
    // stays at one entry.
    TFrameHeader* second = CreateFrameHeader(rig.Root->CreateChildFrame());
    EXPECT_EQ(second->Theme, rig.Header->Theme);
    gui::TStyleItem* item = gui::GetStyleItem(rig.StyleSet.Get(), u"HeaderTheme");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetThemeList()->Count(), 1);
    EXPECT_EQ(rig.Header->DividerCursor, gui::crSizeWE);
  }
  // Without a device the theme answers its size at 96 pixels per inch.
  EXPECT_EQ(THeaderRig(96).Header->Theme->GetSize(nullptr), (core::TPoint{100, 20}));
}

TEST(FrameHeaderDensity, AFrameWithoutStylesOrAMissingThemeIsAnAssertion) {
  core::TRef<gui::fixture::TRecordingDevice> device = core::New<gui::fixture::TRecordingDevice>();
  gui::THandlerScope scope;
  StartFrameHeaderUnit();
  // No control is created on this frame, so nothing supplies styles and the local reference stays
  // its owner.
  core::TRef<gui::TDrawFrame> frame = device->CreateRootFrame();
  EXPECT_THROW(CreateFrameHeader(frame.Get()), core::EAssertionFailed);
  EXPECT_THROW(GetHeaderTheme(nullptr), core::EAssertionFailed);
}

TEST(FrameHeaderDensity, AHeaderOfNoWidthKeepsNoImageAndPaintsNothing) {
  THeaderRig rig(96);
  rig.Header->AddColumn(40);
  EXPECT_TRUE(rig.Header->Image);
  rig.Header->SetSize(0, 20);
  EXPECT_FALSE(rig.Header->Image);
  gui::fixture::TDrawerCanvas canvas(10, 10);
  // Paint is called directly, so it has to cope with the null image by itself.
  rig.Header->Paint(&canvas);
  EXPECT_EQ(canvas.Fills, 0);
}

// --- The strip against numpy ------------------------------------------------------------

std::string Python() { return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3"; }

// The strip drawn from the colour rules: argv = output, width, height,
// face, shadow, hilight (hex RRGGBB), pressed, hot, widths...
constexpr char kReference[] = R"PY(
import sys
import numpy as np
out, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def rgb(v):
    v = int(v, 16)
    return np.array([(v >> 16) & 255, (v >> 8) & 255, v & 255], dtype=np.int64)
face, shadow, hilight = rgb(sys.argv[4]), rgb(sys.argv[5]), rgb(sys.argv[6])
pressed, hot = int(sys.argv[7]), int(sys.argv[8])
widths = [int(v) for v in sys.argv[9:]]
img = np.zeros((h, w, 3), dtype=np.int64)
def avg(a, b):
    return (a + b) // 2
def toward(a, b, k):
    # k fifths of the way from a to b, the division truncated toward zero
    d = (b - a) * k
    return a + np.sign(d) * (np.abs(d) // 5)
def cell(x0, cw, is_pressed, is_hot, separator):
    x1 = x0 + cw
    cols = np.arange(w)
    inside = (cols >= x0) & (cols < x1)
    img[:, inside] = avg(shadow, hilight) if is_pressed else avg(hilight, face) if is_hot else face
    if is_pressed:
        img[0, inside] = shadow
        img[h - 1, inside] = shadow
        img[:, inside & ((cols == x0) | (cols == x1 - 1))] = shadow
        return
    for i in range(3):
        img[h - 1 - i, inside] = toward(shadow, face, i + 2)
    if separator and not is_hot:
        img[3:h - 3, inside & (cols == x1 - 2)] = avg(shadow, face)
        img[3:h - 3, inside & (cols == x1 - 1)] = hilight
x = 0
for i, cw in enumerate(widths):
    if x >= w:
        break
    cell(x, cw, i == pressed, i == hot, True)
    x += cw
if x < w:
    cell(x, w - x, False, False, False)
with open(out, 'wb') as f:
    f.write(b'P6\n%d %d\n255\n' % (w, h))
    f.write(img.astype(np.uint8).tobytes())
)PY";

std::string Hex(uint32_t C) {
  char buf[16];
  // The mask drops the alpha byte, so 0xFF20A040 becomes 20A040, the six digits the script parses.
  std::snprintf(buf, sizeof buf, "%06X", C & 0xFFFFFFu);
  return buf;
}

std::string Trimmed(std::string S) {
  while (!S.empty() && (S.back() == '\n' || S.back() == '\r' || S.back() == ' ')) S.pop_back();
  return S;
}

// ImageMagick's count of pixels that differ between the header's strip and
// numpy's; "0" when they are equal.
std::string CompareStrip(TFrameHeader* Header) {
  if (!Header->Image) return "no image";
  raster::TDirectBitmap* bitmap = Header->Image->GetDirectBitmap();
  const int32_t w = bitmap->Width(), h = bitmap->Height();
  char base[] = "/tmp/frame_header_XXXXXX";
  // mkstemp creates an empty file that reserves a unique name. The working files add suffixes to
  // it, so the base file has to be removed as well.
  const int fd = mkstemp(base);
  if (fd < 0) return "no temporary file";
  close(fd);
  const std::string got = std::string(base) + ".got.ppm", want = std::string(base) + ".want.ppm",
                    script = std::string(base) + ".py";
  {
    // The enclosing block closes the stream, so the picture is fully written before compare opens
    // it. The format is binary PPM, three bytes per pixel, the same as the script writes.
    std::ofstream out(got, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const uint32_t p = bitmap->Lines32(y)[x];
        const char rgb[3] = {char((p >> 16) & 0xFF), char((p >> 8) & 0xFF), char(p & 0xFF)};
        out.write(rgb, 3);
      }
  }
  {
    std::ofstream out(script);
    out << kReference;
  }
  gui::TControlStyles* s = Header->Styles;
  // During a divider drag PressedColumn names the column being resized, which is not drawn as
  // pressed, so the script gets -1 for it.
  std::string command = Python() + " " + script + " " + want + " " + std::to_string(w) + " " + std::to_string(h) +
                        " " + Hex(s->DefaultBack) + " " + Hex(s->Shadow3D) + " " + Hex(s->HiLight3D) + " " +
                        std::to_string(Header->Resizing ? -1 : Header->PressedColumn) + " " +
                        std::to_string(Header->HotColumn);
  for (int32_t i = 0; i < Header->ColumnCount; ++i) command += " " + std::to_string(Header->GetColumnWidth(i));
  // The script prints nothing when it succeeds. Any output is an error message; it becomes the
  // verdict, and the comparison is skipped.
  std::string verdict = Trimmed(text::test_support::RunCommand(command + " 2>&1"));
  if (verdict.empty())
    verdict = Trimmed(text::test_support::RunCommand("compare -metric AE " + got + " " + want + " null: 2>&1"));
  std::remove(base);
  std::remove(got.c_str());
  std::remove(want.c_str());
  std::remove(script.c_str());
  return verdict;
}

bool HasTools() {
  // The 1 is printed only after numpy has been imported. Error output is thrown away so that a
  // digit in a traceback can't pass for it.
  return text::test_support::RunCommand(Python() + " -c 'import numpy; print(1)' 2>/dev/null").find('1') !=
             std::string::npos &&
         access("/usr/bin/compare", X_OK) == 0;
}

TEST(FrameHeaderStrip, TheRenderedStripEqualsNumpysPicture) {
  ASSERT_TRUE(HasTools()) << "python3-numpy or ImageMagick is missing (scripts/install-deps.sh)";
  struct TCase {
    const char* Name;
    float Dpi;
    const char* Styles;
    int32_t PressX, MoveX;  // -1: no press
  };
  // In the first case column 1 stays pressed while the captured move makes column 0 hot. In the
  // dark scheme the ramp's differences are negative, where rounding shows: red goes from 112
  // towards 43, and two fifths of -69 is -27 when truncated, giving 85 in the bottom row, while
  // rounding down would give 84.
  const TCase cases[] = {
      {"one hot, one pressed", 96, kStyles, 100, 30},
      {"one hot, one pressed at 144 dpi", 144, kStyles, 100, 30},
      {"pressed and hot the same column", 96, kStyles, 100, 110},
      {"only hot", 96, kStyles, -1, 170},
      {"a divider drag draws no column pressed", 96, kStyles, 58, 40},
      {"a ramp that runs downwards", 96, kDarkStyles, 100, 30},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THeaderRig rig(c.Dpi, c.Styles);
    for (int32_t w : {60, 80, 50}) rig.Header->AddColumn(w);
    if (c.PressX >= 0) rig.Mouse(gui::maDown, c.PressX, 5);
    // After a press the move is marked as captured, as for a held button; without one it is plain
    // hovering.
    rig.Mouse(gui::maMove, c.MoveX, 5, c.PressX >= 0);
    EXPECT_EQ(rig.Header->Image->GetDirectBitmap()->Height(), rig.Header->Height);
    EXPECT_EQ(CompareStrip(rig.Header), "0");
  }
}

}  // namespace frame_header_test
}  // namespace lists
