// A splitter between two panes of a drawn form on a real desktop (Xvfb and
// openbox): xdotool drags it with the left button, and both panes follow,
// in the controls and on the screen (read back with ImageMagick's import).
// Every wait is bounded.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/app_postman.h"
#include "core/exceptions.h"
#include "core/multi_timer.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/core/tests/x11_desktop.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/split_helper.h"
#include "platform/window/sdl_backend.h"

namespace lists {
namespace {

using namespace gui::x11_desktop;

void SplitFormMakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TSplitForm : public gui::TDrawFrameForm {
 public:
  TSplitForm() : gui::TDrawFrameForm(false, &SplitFormMakeController) {}
};

constexpr int32_t kFormX = 200, kFormY = 150, kFormW = 400, kFormH = 200;
constexpr int32_t kSplitterX = 150, kSplitterW = 8;
constexpr uint32_t kRed = 0xFFE00000u, kBlue = 0xFF0000E0u, kGrey = 0xFF606060u;

class SplitterDrag : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(0); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    ToolSettleMs = 200;
    StartApplication();
    Form = core::Create<TSplitForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<gui::TFrameControl>(Form->RootFrame());
    Root->SetSize(kFormW, kFormH);
    First = core::Create<gui::fixture::TColorControl>(Root->CreateChildFrame(), kRed);
    Second = core::Create<gui::fixture::TColorControl>(Root->CreateChildFrame(), kBlue);
    Splitter = core::Create<gui::fixture::TColorControl>(Root->CreateChildFrame(), kGrey);
    Splitter->SetBoundsRect({kSplitterX, 0, kSplitterX + kSplitterW, kFormH});
    Helper = GetHorzSplitHelper(Splitter, First, Second);
    Helper->SetMinSizes(40, 40);
    Form->SetVisible(true);
    WaitMapped(XOf());
    Pump(300);
  }
  void TearDown() override {
    if (!App) return;
    if (Root) core::Free(Root);
    if (Form) core::Free(Form);
    Pump(100);
    gui::ReleaseSharedControlStyles();
    EndApplication();
  }

  unsigned long XOf() const { return (unsigned long)platform::X11WindowOf(Form->Controller()->GetHandle()); }
  // The window's row Y as 0xRRGGBB pixels, read by ImageMagick.
  std::vector<uint32_t> ShownRow(int32_t Y) const { return ImportedPixels(XOf(), 0, Y, kFormW, 1); }
  // What the screen shows at X of the middle row, as the fill it is closest to.
  static char Fill(uint32_t Pixel) {
    auto near = [&](uint32_t C) {
      for (int shift : {16, 8, 0})
        if (std::abs(int((Pixel >> shift) & 0xFF) - int((C >> shift) & 0xFF)) > 12) return false;
      return true;
    };
    return near(kRed) ? 'r' : near(kBlue) ? 'b' : near(kGrey) ? 'g' : '?';
  }

  TSplitForm* Form = nullptr;
  gui::TFrameControl *Root = nullptr, *First = nullptr, *Second = nullptr, *Splitter = nullptr;
  TSplitHelper_* Helper = nullptr;
};

TEST_F(SplitterDrag, ADragWithTheLeftButtonMovesBothPanes) {
  EXPECT_EQ(First->GetBoundsRect(), (core::TRect{0, 0, kSplitterX, kFormH}));
  EXPECT_EQ(Second->GetBoundsRect(), (core::TRect{kSplitterX + kSplitterW, 0, kFormW, kFormH}));
  const int32_t y = kFormY + kFormH / 2;
  struct TCase {
    int32_t By;      // pixels the pointer moves
    int32_t Expect;  // the splitter's left edge after the drag
  };
  const TCase cases[] = {{100, kSplitterX + 100}, {-60, kSplitterX + 40}, {400, kFormW - 40 - kSplitterW}};
  int32_t at = kSplitterX;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.By);
    const int32_t from = kFormX + at + 3;
    // Apart from the last release in place and time: a press, not the second click of a pair.
    Tool("mousemove --sync " + std::to_string(from) + " " + std::to_string(y - 30));
    Pump(600);
    Tool("mousemove --sync " + std::to_string(from) + " " + std::to_string(y) + " mousedown 1");
    for (int step = 1; step <= 4; ++step)
      Tool("mousemove --sync " + std::to_string(from + c.By * step / 4) + " " + std::to_string(y));
    Tool("mouseup 1");
    EXPECT_TRUE(PumpUntil([&] { return Splitter->GetPosition().X == c.Expect; }, 3000))
        << Splitter->GetPosition().X;
    at = Splitter->GetPosition().X;
    EXPECT_FALSE(Helper->Dragging);
    EXPECT_EQ(First->GetBoundsRect(), (core::TRect{0, 0, at, kFormH}));
    EXPECT_EQ(Second->GetBoundsRect(), (core::TRect{at + kSplitterW, 0, kFormW, kFormH}));
    // On the screen: red up to the splitter, grey across it, blue after it.
    std::vector<uint32_t> row;
    PumpUntil([&] {
      row = ShownRow(kFormH / 2);
      return row.size() == size_t(kFormW) && Fill(row[size_t(at - 1)]) == 'r' && Fill(row[size_t(at)]) == 'g';
    }, 3000);
    ASSERT_EQ(row.size(), size_t(kFormW));
    EXPECT_EQ(Fill(row[0]), 'r');
    EXPECT_EQ(Fill(row[size_t(at - 1)]), 'r');
    EXPECT_EQ(Fill(row[size_t(at)]), 'g');
    EXPECT_EQ(Fill(row[size_t(at + kSplitterW - 1)]), 'g');
    EXPECT_EQ(Fill(row[size_t(at + kSplitterW)]), 'b');
    EXPECT_EQ(Fill(row[size_t(kFormW - 1)]), 'b');
  }
}

// Makes a split helper of a control without a parent when pressed on: an
// assertion inside the form's input handling.
class TMisplacedSplitOnPress : public os::TEventHandler {
 public:
  gui::TFrameControl* Root = nullptr;
  void HandleEvent(core::TRefObject*, int32_t, void* Param) override {
    if (static_cast<gui::TMouseEx*>(Param)->Kind == gui::maDown) GetHorzSplitHelper(Root, nullptr, nullptr);
  }
};

std::vector<std::string> g_SplitReports;

// The assertion is the loop's to report: the form lives on, and the
// splitter still drags.
TEST_F(SplitterDrag, AnAssertionInAPressIsReportedByTheLoop) {
  core::TRef<TMisplacedSplitOnPress> misplaced = core::New<TMisplacedSplitOnPress>();
  misplaced->Root = Root;
  First->GetEvents()->Add(gui::ceMouseEvent, misplaced.Get());
  g_SplitReports.clear();
  core::SetExceptionPresenter([](const std::string& Message) { g_SplitReports.push_back(Message); });
  const int32_t y = kFormY + kFormH / 2;
  Tool("mousemove --sync " + std::to_string(kFormX + 50) + " " + std::to_string(y) + " click 1");
  PumpUntil([] { return !g_SplitReports.empty(); }, 3000);
  core::SetExceptionPresenter(nullptr);
  First->GetEvents()->RemoveHandler(misplaced.Get());
  ASSERT_EQ(g_SplitReports.size(), 1u);
  EXPECT_NE(g_SplitReports[0].find("split_helper.cpp"), std::string::npos) << g_SplitReports[0];
  EXPECT_NE(g_SplitReports[0].find("a splitter needs a control with a parent"), std::string::npos);
  Pump(600);
  const int32_t from = kFormX + kSplitterX + 3;
  Tool("mousemove --sync " + std::to_string(from) + " " + std::to_string(y) + " mousedown 1");
  Tool("mousemove --sync " + std::to_string(from + 30) + " " + std::to_string(y));
  Tool("mouseup 1");
  EXPECT_TRUE(PumpUntil([&] { return Splitter->GetPosition().X == kSplitterX + 30; }, 3000))
      << Splitter->GetPosition().X;
  EXPECT_EQ(First->GetBoundsRect(), (core::TRect{0, 0, kSplitterX + 30, kFormH}));
}

}  // namespace
}  // namespace lists
