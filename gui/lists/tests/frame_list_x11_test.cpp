// A frame list of 30 rows of known heights in a drawn form on a real desktop
// (Xvfb at 96 pixels per inch, openbox), driven by xdotool: a click, Down, a
// Shift+click and a Ctrl+click leave the marks the selection rules give, and
// ImageMagick's import of the window shows the marked rows' fill exactly at
// the y ranges summed here from the heights. Only a column inside the rows'
// left margin is read, so the captions' text never enters the comparison.
// Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/exceptions.h"
#include "core/multi_timer.h"
#include "core/stream.h"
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
#include "gui/lists/frame_list.h"
#include "platform/window/sdl_backend.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace list_x11 {

using namespace gui::x11_desktop;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[txt]\nobject def\n  fone=#FFFFFF\n  color=#000000\nend\n"
    "object sel\n  fone=#3060C0\n  color=#FFFFFF\nend\n";

void ListX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TListForm : public gui::TDrawFrameForm {
 public:
  TListForm() : gui::TDrawFrameForm(false, &ListX11MakeController) {}
};

// The form's root: answers the test's styles.
using TOwner = gui::fixture::TStyledRoot;

// A captioned row of a height the test chooses.
class TFixedRow : public TFrameListItem {
 public:
  TFixedRow(TFrameList* AList, int32_t AIndex, int32_t AHeight) : TFrameListItem(AList, AIndex), Fixed(AHeight) {
    InvalidateSizeCache();
    Changed(nullptr);
  }
  int32_t Fixed;

 protected:
  int32_t MeasureHeight(int32_t) override { return Fixed; }
};

constexpr int32_t kFormX = 100, kFormY = 80, kFormW = 260, kFormH = 420;
constexpr int32_t kListX = 20, kListY = 10, kListW = 200, kListH = 400;
constexpr int32_t kRows = 30;
int32_t RowHeight(int32_t I) { return 9 + (I % 3) * 2; }  // 9, 11, 13, ...

class FrameListX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    ToolSettleMs = 200;
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TListForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Root->SetFocused(true);
    // A bare drawn form hands its keys to whoever asks; here the root's tree.
    Form->OnKeyboard = [root = Root](gui::TKeyboardData* Data) { root->DispatchKeyboard(Data); };
    List = core::Create<TFrameList>(Root->CreateChildFrame());
    List->SetBoundsRect({kListX, kListY, kListX + kListW, kListY + kListH});
    List->MultiSelect = 1;
    List->BeginUpdate();
    for (int32_t i = 0; i < kRows; ++i) {
      TFixedRow* row = core::Create<TFixedRow>(List, i, RowHeight(i));
      const std::string text = "Row " + std::to_string(i);
      row->GetCaption()->SetCaption(core::UString(text.begin(), text.end()));
    }
    List->EndUpdate();
    Form->SetVisible(true);
    WaitMapped(XOf());
    Activate(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    Store.Reset();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // The top of row I in the list, summed from the chosen heights.
  static int32_t TopOf(int32_t I) {
    int32_t y = 0;
    for (int32_t k = 0; k < I; ++k) y += RowHeight(k);
    return y;
  }
  // Clicks the middle of row I's margin band with the modifier keys Keys
  // ("shift", "ctrl" or "").
  void ClickRow(int32_t I, const std::string& Keys) {
    const int32_t x = kFormX + kListX + 3, y = kFormY + kListY + TopOf(I) + RowHeight(I) / 2;
    Tool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
    if (!Keys.empty()) Tool("keydown " + Keys);
    Tool("click 1");
    if (!Keys.empty()) Tool("keyup " + Keys);
  }
  // The window's column X from Y0 to Y1 (exclusive) as 0xRRGGBB pixels.
  std::vector<uint32_t> Column(int32_t X, int32_t Y0, int32_t Y1) {
    return ImportedPixels(XOf(), X, Y0, 1, Y1 - Y0);
  }

  core::TRef<gui::TStylesStore> Store;
  TListForm* Form = nullptr;
  TOwner* Root = nullptr;
  TFrameList* List = nullptr;
};

TEST_F(FrameListX11, ClicksWithShiftAndCtrlAndDownMarkTheRowsTheImportShows) {
  for (int32_t i = 0; i < kRows; ++i) ASSERT_EQ(List->GetItem(i)->GetPosition().Y, TopOf(i)) << i;
  ClickRow(2, "");
  ASSERT_TRUE(PumpUntil([&] { return List->GetItemIndex() == 2; }, 3000)) << List->GetItemIndex();
  Tool("key Down");
  ASSERT_TRUE(PumpUntil([&] { return List->GetItemIndex() == 3; }, 3000)) << List->GetItemIndex();
  ClickRow(6, "shift");
  ASSERT_TRUE(PumpUntil([&] { return List->GetItemIndex() == 6; }, 3000)) << List->GetItemIndex();
  ClickRow(9, "ctrl");
  ASSERT_TRUE(PumpUntil([&] { return List->GetItemIndex() == 9; }, 3000)) << List->GetItemIndex();
  const std::vector<bool> marked = [] {
    std::vector<bool> m(kRows, false);
    for (int32_t i : {3, 4, 5, 6, 9}) m[size_t(i)] = true;
    return m;
  }();
  for (int32_t i = 0; i < kRows; ++i) EXPECT_EQ(bool(List->GetItem(i)->Selected), marked[size_t(i)]) << i;
  EXPECT_EQ(List->Anchor, List->GetItem(3));
  Pump(300);

  const int32_t contentBottom = TopOf(kRows);
  const std::vector<uint32_t> column = Column(kListX + 3, kListY, kListY + contentBottom + 4);
  ASSERT_EQ(column.size(), size_t(contentBottom + 4));
  const auto pixel = [&](int32_t Y) { return column[size_t(Y)]; };
  // Below the last row the list shows its own background: an unmarked row's look.
  const uint32_t background = pixel(contentBottom + 2);
  for (int32_t i = 0; i < kRows; ++i) {
    // The first and last line of a row may carry the selection outline.
    for (int32_t y = TopOf(i) + 1; y < TopOf(i) + RowHeight(i) - 1; ++y) {
      SCOPED_TRACE("row " + std::to_string(i) + " y " + std::to_string(y));
      if (marked[size_t(i)])
        EXPECT_NE(pixel(y), background);
      else
        EXPECT_EQ(pixel(y), background);
    }
  }
}

std::vector<std::string>& Reported() {
  static std::vector<std::string> reported;
  return reported;
}
void CollectReport(const std::string& Message) { Reported().push_back(Message); }

// A broken invariant met while the loop hands on a click is reported by the
// loop, and the list goes on taking clicks.
TEST_F(FrameListX11, AnAssertionInAClickIsReportedByTheLoopAndTheListGoesOn) {
  Reported().clear();
  core::SetExceptionPresenter(&CollectReport);
  // Shift and Ctrl together leave the mode as it is: here one outside 0..3.
  List->SelectMode = 7;
  ClickRow(4, "shift+ctrl");
  ASSERT_TRUE(PumpUntil([&] { return !Reported().empty(); }, 3000));
  EXPECT_NE(Reported()[0].find("select mode 7"), std::string::npos) << Reported()[0];
  EXPECT_EQ(List->UpdateCount, 0);
  List->SelectMode = smPlain;
  ClickRow(5, "");
  EXPECT_TRUE(PumpUntil([&] { return List->GetItemIndex() == 5; }, 3000)) << List->GetItemIndex();
  EXPECT_TRUE(List->GetItem(5)->Selected);
  core::SetExceptionPresenter(nullptr);
}

}  // namespace list_x11
}  // namespace lists
