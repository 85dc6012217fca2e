// A thumbnail list view of 300 pictures made by ImageMagick
// (tests/data/make/make_slide_thumbnails.sh) in a drawn form on a real
// desktop (Xvfb at 96 pixels per inch, openbox), driven by xdotool: a click,
// a Ctrl+click and a Shift+click on pictures, and a band pulled from an
// item's empty margin, mark what the list view's rules say; ImageMagick's
// import of one item's thumbnail area equals, within 2 per channel, the
// item drawn apart here from raster pixels (the view's colour, the shadow
// picture composited at its offset, the picture 1:1). The caption rows are
// left out: their text is the fonts layer's. Every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/list_view.h"
#include "gui/lists/shadow_cache.h"
#include "gui/lists/slide_item.h"
#include "platform/window/sdl_backend.h"
#include "tests/support/test_paths.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace slide_list_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

void SlideListX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TSlideForm : public gui::TDrawFrameForm {
 public:
  TSlideForm() : gui::TDrawFrameForm(false, &SlideListX11MakeController) {}
};

class TOwner : public gui::TFrameControl {
 public:
  TOwner(gui::TDrawFrame* Frame, gui::TStylesStore* Store)
      : TFrameControl(Frame), Styles(core::New<gui::TControlStyles>(Store, Frame->Device)) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  void Paint(render3d::TDrawSurfaceEx* Canvas) override { Canvas->FillRect({0, 0, Width, Height}, 0xFFE0E0E0u); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

constexpr int32_t kFormX = 60, kFormY = 40, kFormW = 420, kFormH = 400;
constexpr int32_t kViewX = 10, kViewY = 10, kViewW = 400, kViewH = 380;
constexpr int32_t kCount = 300;
constexpr uint32_t kViewColor = 0xFFF4F0E8u;

class SlideListX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  SlideListX11() { ToolSettleMs = 150; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    const std::string dir = test_support::FixtureDir("slide_thumbnails");
    ASSERT_FALSE(dir.empty()) << "the slide_thumbnails fixture was not made";
    controls::StartScrollBarUnit();
    StartApplication();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TSlideForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    View = core::Create<TFrameListView>(Root->CreateChildFrame());
    View->SetPosition(kViewX, kViewY);
    View->SetSize(kViewW, kViewH);
    View->SetColor(kViewColor);
    View->SetMultiSelect(true);
    View->SetItemSize(120, 110);
    View->BeginUpdate();
    for (int32_t i = 0; i < kCount; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "thumb%03d.png", i);
      core::TRef<raster::TImage> picture = raster::LoadImageFile(core::UTF8ToUTF16(dir + name));
      ASSERT_TRUE(picture) << name;
      auto* item = core::Create<TFrameSlideItem>(View, View->AddItem(i));
      item->SetSize(120, 110);
      item->SetCaption(core::UTF8ToUTF16(name));
      item->SetSource(picture.Get());
      Items.push_back(item);
    }
    View->EndUpdate();
    Form->SetVisible(true);
    WaitMapped(XOf());
    Shell("xdotool windowactivate --sync " + std::to_string(XOf()));
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    Store.Reset();
    ShadowCache()->Clear();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // A point of item I's content in screen pixels: the form's device
  // coordinates are the screen's.
  core::TPoint Screen(int32_t I, core::TPoint Local) { return Items[size_t(I)]->ClientToDevice(Local.X, Local.Y); }
  core::TPoint PictureMiddle(int32_t I) {
    const core::TRect r = Items[size_t(I)]->GetImageRect();
    return Screen(I, {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2});
  }
  void MoveTo(core::TPoint P) { Tool("mousemove --sync " + std::to_string(P.X) + " " + std::to_string(P.Y)); }
  void ClickAt(core::TPoint P, const std::string& Key) {
    MoveTo(P);
    if (!Key.empty()) Tool("keydown " + Key);
    Tool("click 1");
    if (!Key.empty()) Tool("keyup " + Key);
  }
  std::vector<int32_t> Marked() {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < View->GetCount(); ++i)
      if (View->IsSelected(i)) out.push_back(i);
    return out;
  }

  core::TRef<gui::TStylesStore> Store;
  TSlideForm* Form = nullptr;
  TOwner* Root = nullptr;
  TFrameListView* View = nullptr;
  std::vector<TFrameSlideItem*> Items;
};

TEST_F(SlideListX11, ClickCtrlClickShiftClickAndABandMarkTheItems) {
  ASSERT_EQ(View->GetColumnCount(), 3);
  ClickAt(PictureMiddle(0), "");
  EXPECT_EQ(Marked(), (std::vector<int32_t>{0}));
  ClickAt(PictureMiddle(2), "ctrl");
  EXPECT_EQ(Marked(), (std::vector<int32_t>{0, 2}));
  ClickAt(PictureMiddle(1), "");
  EXPECT_EQ(Marked(), (std::vector<int32_t>{1}));
  ClickAt(PictureMiddle(4), "shift");
  EXPECT_EQ(Marked(), (std::vector<int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(View->GetFocusedIndex(), 4);
  // A press on a marked item drags it: back to one mark, on item 0.
  ClickAt(PictureMiddle(0), "");
  EXPECT_EQ(Marked(), (std::vector<int32_t>{0}));
  // A band from unmarked item 3's empty top-left margin to item 7's: it
  // meets items 3, 4 (its right edge passes 4's left) and 6, 7 below them,
  // and a band without modifiers marks only what it meets.
  const core::TPoint from = Screen(3, {2, 2}), to = Screen(7, {2, 2});
  MoveTo(from);
  Tool("mousedown 1");
  for (int32_t step = 1; step <= 4; ++step)
    MoveTo({from.X + (to.X - from.X) * step / 4, from.Y + (to.Y - from.Y) * step / 4});
  ASSERT_TRUE(PumpUntil([&] { return View->State == TFrameListView::lsBand; }, 3000)) << int(View->State);
  Tool("mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return View->State == TFrameListView::lsIdle; }, 3000));
  EXPECT_EQ(Marked(), (std::vector<int32_t>{3, 4, 6, 7}));
}

// The pixels of a bitmap as 0xRRGGBB and alpha; 24 or 32 bits per pixel.
struct TPixels {
  int32_t W = 0, H = 0;
  std::vector<uint32_t> Rgb;
  std::vector<uint8_t> Alpha;
};
TPixels PixelsOf(raster::TImage* Image) {
  TPixels out;
  raster::TDirectBitmap* b = Image ? Image->GetDirectBitmap() : nullptr;
  if (!b) return out;
  out.W = b->Width();
  out.H = b->Height();
  const int32_t bytes = b->PixelFormat()->BitsPerPixel() / 8;
  for (int32_t y = 0; y < out.H; ++y) {
    const uint8_t* row = b->Lines8(y);
    for (int32_t x = 0; x < out.W; ++x) {
      const uint8_t* p = row + x * bytes;
      out.Rgb.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
      out.Alpha.push_back(bytes == 4 ? p[3] : 255);
    }
  }
  return out;
}

TEST_F(SlideListX11, AnImportedItemEqualsTheItemDrawnApartWithin2) {
  // Item 5's picture (108 x 60) is as wide as the thumbnail: drawn 1:1.
  TFrameSlideItem* item = Items[5];
  const core::TRect thumb = item->GetThumbRect();
  ASSERT_EQ(thumb.Right - thumb.Left, 108);
  ASSERT_TRUE(item->Drawn);
  ASSERT_TRUE(item->Shadow.Picture);
  const TPixels picture = PixelsOf(item->Drawn.Get()), shadow = PixelsOf(item->Shadow.Picture.Get());
  ASSERT_EQ(picture.W, 108);
  const core::TRect image = item->GetImageRect();
  // Drawn apart: the view's colour, the shadow over it, the picture on top.
  const int32_t w = item->Width, h = thumb.Bottom;
  std::vector<uint32_t> expected(size_t(w * h), kViewColor & 0xFFFFFFu);
  std::vector<uint32_t> unshadowed;  // the same without the shadow
  auto blend = [](uint32_t Under, uint32_t Over, uint8_t A) {
    uint32_t out = 0;
    for (int32_t s = 0; s < 24; s += 8) {
      const int32_t u = int32_t(Under >> s & 0xFF), o = int32_t(Over >> s & 0xFF);
      out |= uint32_t(std::lround((o * A + u * (255 - A)) / 255.0)) << s;
    }
    return out;
  };
  for (int32_t y = 0; y < shadow.H; ++y)
    for (int32_t x = 0; x < shadow.W; ++x) {
      const int32_t px = image.Left + item->Shadow.Offset.X + x, py = image.Top + item->Shadow.Offset.Y + y;
      if (px < 0 || py < 0 || px >= w || py >= h) continue;
      uint32_t& e = expected[size_t(py * w + px)];
      e = blend(e, shadow.Rgb[size_t(y * shadow.W + x)], shadow.Alpha[size_t(y * shadow.W + x)]);
    }
  unshadowed.assign(expected.size(), kViewColor & 0xFFFFFFu);
  for (int32_t y = 0; y < picture.H; ++y)
    for (int32_t x = 0; x < picture.W; ++x) {
      const int32_t px = image.Left + x, py = image.Top + y;
      if (px < 0 || py < 0 || px >= w || py >= h) continue;
      expected[size_t(py * w + px)] = unshadowed[size_t(py * w + px)] = picture.Rgb[size_t(y * picture.W + x)];
    }
  const core::TPoint at = gui::DeviceToControlPt(Root, item->ClientToDevice(0, 0));
  const std::vector<uint32_t> got = ImportedPixels(XOf(), at.X, at.Y, w, h);
  ASSERT_EQ(got.size(), expected.size()) << "import of the window failed";
  auto worstOf = [&](const std::vector<uint32_t>& Want, int32_t& At) {
    int32_t worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
      for (int32_t s = 0; s < 24; s += 8) {
        const int32_t d = std::abs(int32_t(got[i] >> s & 0xFF) - int32_t(Want[i] >> s & 0xFF));
        if (d > worst) worst = d, At = int32_t(i);
      }
    return worst;
  };
  int32_t at1 = -1, at2 = -1;
  EXPECT_LE(worstOf(expected, at1), 2) << "at (" << at1 % w << ", " << at1 / w << ")";
  // The shadow shows: without it the crop is farther off.
  EXPECT_GT(worstOf(unshadowed, at2), 8);
}

}  // namespace slide_list_x11
}  // namespace lists
