// Row drags and the column header in a drawn form on a real desktop (Xvfb
// and openbox), driven by xdotool: a row carried two rows down lands there
// with its ghost shown on the way, Escape in the middle of a drag puts the
// rows back, and the header's divider follows the pointer while a press and
// release on one column clicks it once. Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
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
#include "gui/core/tests/styled_root.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/frame_header.h"
#include "gui/lists/list_box.h"
#include "gui/lists/row_drag.h"
#include "platform/window/sdl_backend.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace row_drag_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n3DShadow=#A0A0A0\n3DHiLight=#FFFFFF\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[txt]\nobject def\n  fone=#FFFFFF\n  color=#000000\nend\n"
    "object sel\n  fone=#3060C0\n  color=#FFFFFF\nend\n"
    "[HeaderTheme]\nobject def\nend\n";

void RowDragX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TDragForm_ : public gui::TDrawFrameForm {
 public:
  TDragForm_() : gui::TDrawFrameForm(false, &RowDragX11MakeController) {}
};

// The form's root: answers the test's styles.
using TOwner = gui::fixture::TStyledRoot;

constexpr int32_t kFormX = 120, kFormY = 90, kFormW = 300, kFormH = 300;
constexpr int32_t kHeaderY = 10, kListX = 20, kListY = 40, kListW = 200, kListH = 200;
constexpr int32_t kRows = 6, kRowH = 24, kRowW = 150;

class TNumberedRow : public TFrameListItem {
 public:
  TNumberedRow(TFrameList* AList, int32_t AIndex, int32_t AId) : TFrameListItem(AList, AIndex), Id(AId) {
    SetSelectable(true);
    InvalidateSizeCache();
    Changed(nullptr);
  }
  int32_t Id;

 protected:
  int32_t MeasureWidth() override { return kRowW; }
  int32_t MeasureHeight(int32_t) override { return kRowH; }
};

// Counts the header's clicks.
class TClicks : public os::TEventHandler {
 public:
  int32_t Count = 0;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override { Count += Tag == gui::ceClick; }
};

class RowDragX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(0); }
  static void TearDownTestSuite() { StopDesktop(); }
  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    ToolSettleMs = 150;
    controls::StartScrollBarUnit();
    StartFrameHeaderUnit();
    StartApplication();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TDragForm_>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Root->SetFocused(true);
    Form->OnKeyboard = [root = Root](gui::TKeyboardData* Data) { root->DispatchKeyboard(Data); };
    Header = CreateFrameHeader(Root->CreateChildFrame());
    Header->SetBoundsRect({kListX, kHeaderY, kListX + kListW, kHeaderY + 20});
    for (int32_t w : {60, 80}) Header->AddColumn(w);
    Clicks = core::New<TClicks>();
    Header->GetEvents()->Add(gui::ceClick, Clicks.Get());
    Box = CreateFrameListBox(Root, u"box");
    Box->SetBoundsRect({kListX, kListY, kListX + kListW, kListY + kListH});
    Box->List->BeginUpdate();
    for (int32_t i = 0; i < kRows; ++i) {
      auto* row = core::Create<TNumberedRow>(Box->List, i, i);
      const std::string text = "Row " + std::to_string(i);
      row->GetCaption()->SetCaption(core::UString(text.begin(), text.end()));
    }
    Box->List->EndUpdate();
    Helper = GetDragDropFrameListHelper(Box->List, Box);
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    if (Header) Header->GetEvents()->RemoveHandler(Clicks.Get());
    Clicks.Reset();
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    Store.Reset();
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }
  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  std::vector<int32_t> Order() {
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < Box->List->GetCount(); ++i) ids.push_back(static_cast<TNumberedRow*>(Box->List->GetItem(i))->Id);
    return ids;
  }
  // The screen point of a form point.
  static std::string At(int32_t X, int32_t Y) { return std::to_string(kFormX + X) + " " + std::to_string(kFormY + Y); }
  // The form point of row I's middle at the start (no scroll: the rows fit).
  static int32_t RowY(int32_t I) { return kListY + I * kRowH + kRowH / 2; }
  // A press away in place and time from the last release: never a double click.
  void Rest(int32_t X, int32_t Y) {
    Tool("mousemove --sync " + At(X, Y));
    Pump(600);
  }

  core::TRef<gui::TStylesStore> Store;
  TDragForm_* Form = nullptr;
  TOwner* Root = nullptr;
  TFrameHeader* Header = nullptr;
  TFrameListBox* Box = nullptr;
  TDragDropFrameListHelper* Helper = nullptr;
  core::TRef<TClicks> Clicks;
};

TEST_F(RowDragX11, ARowCarriedTwoRowsDownLandsThereAndEscapeCancels) {
  const int32_t x = kListX + 40;
  Rest(x, RowY(1) - 60);
  Tool("mousemove --sync " + At(x, RowY(1)) + " mousedown 1");
  bool ghostShown = false;
  for (int32_t step = 1; step <= 5; ++step) {
    Tool("mousemove --sync " + At(x, RowY(1) + step * 2 * kRowH / 5 + (step == 5 ? 4 : 0)));
    ghostShown = ghostShown || (Helper->Ghost && Helper->Ghost->GetVisible());
  }
  EXPECT_EQ(Helper->State, TDragDropFrameListHelper::stDragging);
  EXPECT_TRUE(ghostShown);
  Tool("mouseup 1");
  EXPECT_TRUE(PumpUntil([&] { return Helper->State == TDragDropFrameListHelper::stIdle; }, 3000));
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 2, 3, 1, 4, 5}));
  EXPECT_EQ(Box->List->GetSelected(), Box->List->GetItem(3));
  EXPECT_EQ(Helper->Ghost, nullptr);

  // Escape while carrying row 0: every row back where it stood.
  std::vector<int32_t> tops;
  for (int32_t i = 0; i < kRows; ++i) tops.push_back(Box->List->GetItem(i)->GetPosition().Y);
  Rest(x, RowY(0) - 30);
  Tool("mousemove --sync " + At(x, RowY(0)) + " mousedown 1");
  Tool("mousemove --sync " + At(x, RowY(0) + 10));
  Tool("mousemove --sync " + At(x, RowY(0) + 50));
  ASSERT_EQ(Helper->State, TDragDropFrameListHelper::stDragging);
  Tool("key Escape");
  EXPECT_TRUE(PumpUntil([&] { return Helper->State == TDragDropFrameListHelper::stIdle; }, 3000));
  Tool("mouseup 1");
  EXPECT_EQ(Order(), (std::vector<int32_t>{0, 2, 3, 1, 4, 5}));
  for (int32_t i = 0; i < kRows; ++i) {
    EXPECT_TRUE(Box->List->GetItem(i)->GetVisible()) << i;
    EXPECT_EQ(Box->List->GetItem(i)->GetPosition().Y, tops[size_t(i)]) << i;
  }
}

TEST_F(RowDragX11, TheHeaderDividerFollowsThePointerAndAClickStaysOnItsColumn) {
  const int32_t y = kHeaderY + 10;
  Rest(kListX + 30, y + 40);
  // The divider of column 0, 3 pixels inside its right edge, carried 40 right.
  Tool("mousemove --sync " + At(kListX + 57, y) + " mousedown 1");
  for (int32_t step = 1; step <= 4; ++step) Tool("mousemove --sync " + At(kListX + 57 + step * 10, y));
  Tool("mouseup 1");
  EXPECT_TRUE(PumpUntil([&] { return Header->GetColumnWidth(0) == 100; }, 3000)) << Header->GetColumnWidth(0);
  EXPECT_EQ(Clicks->Count, 0);
  // Press on column 1, leave the header, release beside it: no click; then a
  // plain click on it: one.
  Rest(kListX + 130, y + 60);
  Tool("mousemove --sync " + At(kListX + 130, y) + " mousedown 1");
  Tool("mousemove --sync " + At(kListX + 130, y + 80));
  Tool("mousemove --sync " + At(kListX + 20, y + 80));
  Tool("mouseup 1");
  EXPECT_EQ(Clicks->Count, 0);
  EXPECT_EQ(Header->PressedColumn, -1);
  Rest(kListX + 130, y + 60);
  Tool("mousemove --sync " + At(kListX + 130, y) + " click 1");
  EXPECT_TRUE(PumpUntil([&] { return Clicks->Count == 1; }, 3000));
  EXPECT_EQ(Header->GetColumnWidth(0), 100);
  EXPECT_EQ(Header->GetColumnWidth(1), 80);
}

}  // namespace row_drag_x11
}  // namespace lists
