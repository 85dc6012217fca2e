// A thumbnail list view of 300 items in a drawn form on a real desktop (Xvfb
// at 96 pixels per inch, openbox), driven by xdotool: a click, a Ctrl+click
// and a Shift+click mark what the selection rules give (worked out here by
// hand), a drag from an item's margin sweeps a band over four items, and
// ImageMagick's import shows a marked item's margin in the selection look and
// an unmarked one's in the view's plain colour. Every wait is bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/core/tests/styled_root.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/drag_drop.h"
#include "gui/lists/list_view.h"
#include "platform/window/sdl_backend.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace list_view_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[txt]\nobject def\n  fone=#FFFFFF\n  color=#000000\nend\n"
    "object sel\n  fone=#3060C0\n  color=#FFFFFF\nend\n"
    "[scroll]\n"
    "object def\n  fone=#C0C0C0\n  frame=0\n  round=0\nend\n"
    "object hot\n  fone=#A0A0A0\n  frame=0\n  round=0\nend\n"
    "object press\n  fone=#808080\n  frame=0\n  round=0\nend\n"
    "object hittest\n  fone=#000000\n  frame=0\n  round=0\nend\n";

void ListViewX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TViewForm : public gui::TDrawFrameForm {
 public:
  TViewForm() : gui::TDrawFrameForm(false, &ListViewX11MakeController) {}
};

using TOwner = gui::fixture::TStyledRoot;

constexpr int32_t kFormX = 100, kFormY = 100, kFormW = 540, kFormH = 330;
constexpr int32_t kViewX = 10, kViewY = 10, kViewW = 516, kViewH = 310;  // 500 wide beside a 16-pixel bar
constexpr int32_t kItems = 300;
constexpr uint32_t kBackground = 0xFFF8F8F8;
constexpr int32_t kShift = 2, kCtrl = 8;

class ListViewX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }
  ListViewX11() { ToolSettleMs = 150; }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    controls::StartScrollBarUnit();
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TViewForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    View = core::Create<TFrameListView>(Root->CreateChildFrame());
    View->SetPosition(kViewX, kViewY);
    View->SetSize(kViewW, kViewH);
    View->SetColor(kBackground);
    View->SetMultiSelect(true);
    View->BeginUpdate();
    for (int32_t i = 0; i < kItems; ++i) {
      gui::TDrawFrame* frame = View->AddItem(i);
      auto* content =
          core::Create<gui::fixture::TColorControl>(frame, 0xFF000000u | uint32_t(40 + i % 200) << 8);
      content->SetSize(100, 60);
      View->GetItem(i)->SetContent(content);
    }
    View->EndUpdate();
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    ReleaseDragDropManager();
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    Store.Reset();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // A point of item Index (its own coordinates) on the screen.
  std::string ScreenOf(int32_t Index, int32_t X, int32_t Y) {
    const core::TRect r = InForm(Index);
    return std::to_string(kFormX + r.Left + X) + " " + std::to_string(kFormY + r.Top + Y);
  }
  // Item Index's rectangle in the form's client area.
  core::TRect InForm(int32_t Index) {
    const core::TRect r = View->GetItemRect(Index);
    const core::TPoint origin = Root->ClientToDevice(0, 0);
    return {r.Left - origin.X, r.Top - origin.Y, r.Right - origin.X, r.Bottom - origin.Y};
  }
  void ClickItem(int32_t Index, const std::string& Keys) {
    Tool("mousemove --sync " + ScreenOf(Index, 60, 40));
    if (!Keys.empty()) Tool("keydown " + Keys);
    Tool("click 1");
    if (!Keys.empty()) Tool("keyup " + Keys);
  }
  std::string Marks(int32_t Count) {
    std::string s;
    for (int32_t i = 0; i < Count; ++i) s += View->IsSelected(i) ? '1' : '0';
    return s;
  }
  // The pixel at an item's margin (3, 3), read from the window.
  uint32_t MarginPixel(int32_t Index) {
    const core::TRect r = InForm(Index);
    const std::vector<uint32_t> px = ImportedPixels(XOf(), r.Left + 3, r.Top + 3, 1, 1);
    return px.empty() ? 0xFFFFFFFFu : px[0];
  }

  core::TRef<gui::TStylesStore> Store;
  TViewForm* Form = nullptr;
  TOwner* Root = nullptr;
  TFrameListView* View = nullptr;
};

TEST_F(ListViewX11, ClicksWithModifiersAndABandMarkWhatTheRulesGive) {
  ASSERT_EQ(View->View->Width, 500);  // four columns: x 2, 127, 252, 377; rows 84 apart
  ASSERT_EQ(View->GetColumnCount(), 4);
  ClickItem(1, "");
  ASSERT_TRUE(PumpUntil([&] { return Marks(8) == "01000000"; }, 3000)) << Marks(8);
  EXPECT_EQ(View->GetFocusedIndex(), 1);
  ClickItem(3, "ctrl");
  ASSERT_TRUE(PumpUntil([&] { return Marks(8) == "01010000"; }, 3000)) << Marks(8);
  // Shift: from the anchor (item 1, the focus when Ctrl was pressed) to 6.
  ClickItem(6, "shift");
  ASSERT_TRUE(PumpUntil([&] { return Marks(8) == "01111110"; }, 3000)) << Marks(8);
  EXPECT_EQ(View->GetFocusedIndex(), 6);
  EXPECT_EQ(View->Modifiers & (kShift | kCtrl), kShift);

  // What import shows: a marked item's margin differs from the view's colour,
  // an unmarked one's is that colour.
  Pump(200);
  const uint32_t marked = MarginPixel(2), unmarked = MarginPixel(0);
  EXPECT_EQ(unmarked, kBackground & 0xFFFFFF);
  EXPECT_NE(marked, unmarked);
  EXPECT_EQ(MarginPixel(5), marked);

  // A band from item 8's margin (no content there, so no item) to the
  // top of item 13 sweeps items 8, 9, 12 and 13 alone; it stays clear of
  // the bottom edge's auto-scroll zone (30 pixels).
  Tool("mousemove --sync " + ScreenOf(8, 3, 3));
  Tool("mousedown 1");
  for (int32_t step = 1; step <= 4; ++step)
    Tool("mousemove --sync " + std::to_string(kFormX + kViewX + 5 + step * 45) + " " +
         std::to_string(kFormY + kViewY + 171 + step * 23));
  ASSERT_TRUE(PumpUntil([&] { return View->State == TFrameListView::lsBand; }, 3000));
  Tool("mouseup 1");
  ASSERT_TRUE(PumpUntil([&] { return View->State == TFrameListView::lsIdle; }, 3000));
  EXPECT_EQ(Marks(16), "0000000011001100");
  EXPECT_EQ(View->Band, nullptr);
}

}  // namespace list_view_x11
}  // namespace lists
