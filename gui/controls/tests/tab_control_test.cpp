// The tab control's interface: the creator hook through which tab controls
// are made, and pages that never claim a point, so that the mouse reaches
// their children or what lies beneath.
#include "gui/controls/tab_control.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "gui/core/tests/frame_fixture.h"

namespace controls {
namespace {

// The least implementation: pages in a list, no strip.
class TListTabControl : public TFrameTabControl {
 public:
  explicit TListTabControl(gui::TDrawFrame* Frame) : TFrameTabControl(Frame) {}
  std::vector<TFramePage*> Pages;
  TFramePage* Active = nullptr;
  int32_t Position = tpTop, Align = taStart, Mode = tlScrolling, Fixed = 0, Auto = 0;

  // The index is tested while still signed, so a negative one gives null instead of becoming a
  // huge size_t; so does an index equal to the count.
  TFramePage* GetPage(int32_t Index) override {
    return Index >= 0 && size_t(Index) < Pages.size() ? Pages[size_t(Index)] : nullptr;
  }
  int32_t GetPageCount() override { return int32_t(Pages.size()); }
  void SetTabPosition(int32_t P) override { Position = P; }
  int32_t GetTabPosition() override { return Position; }
  void SetTabAlign(int32_t A) override { Align = A; }
  int32_t GetTabAlign() override { return Align; }
  TFramePage* GetActivePage() override { return Active; }
  void SetActivePage(TFramePage* Page) override { Active = Page; }
  int32_t GetLayoutMode() override { return Mode; }
  void SetLayoutMode(int32_t M) override { Mode = M; }
  int32_t GetFixedTabWidth() override { return Fixed; }
  void SetFixedTabWidth(int32_t W) override { Fixed = W; }
  int32_t GetAutoSize() override { return Auto; }
  void SetAutoSize(int32_t F) override { Auto = F; }
  TFramePage* GetCommonPage() override { return nullptr; }
  TFramePage* AddPage() override;
};

// A page without tab or caption. It leaves ContainsPoint alone, so the refusal tested below is
// TFramePage's own answer.
class TListPage : public TFramePage {
 public:
  explicit TListPage(gui::TDrawFrame* Frame) : TFramePage(Frame) {}
  bool TabVisible = true;
  gui::TFrameControl* GetTab() override { return nullptr; }
  gui::TFrameCaption* GetCaption() override { return nullptr; }
  bool GetTabVisible() override { return TabVisible; }
  void SetTabVisible(bool V) override { TabVisible = V; }
};

// Defined after TListPage because Create needs the complete type. The page gets a child frame of
// the tab control, which puts it in the control tree; Pages holds plain pointers, and Active stays
// as it was.
TFramePage* TListTabControl::AddPage() {
  auto* page = core::Create<TListPage>(CreateChildFrame());
  Pages.push_back(page);
  return page;
}

int32_t g_made = 0;
TFrameTabControl* MakeListTabControl(gui::TDrawFrame* Frame) {
  ++g_made;
  return core::Create<TListTabControl>(Frame);
}

class TabControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Device = core::New<gui::fixture::TRecordingDevice>();
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    // Root has taken over the frame's reference, so the local one is given up without a release;
    // letting it go out of scope would release the frame once too often.
    frame.Detach();
    Root->SetSize(200, 100);
    Saved = TabControlCreator();
  }
  void TearDown() override {
    // The creator hook outlives a single test, so the value found in SetUp goes back before
    // anything else is torn down.
    TabControlCreator() = Saved;
    gui::THandlerScope scope;
    core::Free(Root);
  }
  core::TRef<gui::fixture::TRecordingDevice> Device;
  gui::TFrameControl* Root = nullptr;
  TTabControlCreator Saved = nullptr;
};

TEST_F(TabControlTest, MadeThroughTheHook) {
  TabControlCreator() = nullptr;
  EXPECT_THROW(CreateTabControl(Root), core::EAssertionFailed);
  TabControlCreator() = &MakeListTabControl;
  EXPECT_EQ(CreateTabControl(nullptr), nullptr);
  // Reset here so that the count covers the next call alone, whatever the call with a null parent
  // did.
  g_made = 0;
  TFrameTabControl* tabs = CreateTabControl(Root);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(g_made, 1);
  EXPECT_EQ(tabs->Parent, Root);
  EXPECT_FALSE(tabs->ActivatePageOnSelect);
}

TEST_F(TabControlTest, PagesLetTheMouseThrough) {
  TabControlCreator() = &MakeListTabControl;
  TFrameTabControl* tabs = CreateTabControl(Root);
  tabs->SetBoundsRect({0, 0, 200, 100});
  TFramePage* page = tabs->AddPage();
  page->SetBoundsRect({10, 30, 190, 90});
  // The page measures 180 by 60, so (20, 20) from its corner lies well inside: false is a refusal,
  // not a miss.
  EXPECT_FALSE(page->ContainsPoint(20, 20));
  auto* child = core::Create<gui::TFrameControl>(page->CreateChildFrame());
  child->SetBoundsRect({0, 0, 50, 20});
  core::TPoint local;
  gui::TFrameControl* hit = nullptr;
  // The child begins at (10, 30) in Root, so (15, 35) is its point (5, 5). It must be found
  // although its parent page refuses the point.
  ASSERT_TRUE(gui::ControlAtPoint(Root, 15, 35, local, hit));
  EXPECT_EQ(hit, child);
  // This point is (90, 50) within the page but outside the 50 by 20 child, so the search falls
  // back to the tab control.
  ASSERT_TRUE(gui::ControlAtPoint(Root, 100, 80, local, hit));
  EXPECT_EQ(hit, tabs) << "the page itself is not hit: the tab control beneath is";
  EXPECT_EQ(tabs->GetPage(0), page);
  EXPECT_EQ(tabs->GetPage(1), nullptr);
}

}  // namespace
}  // namespace controls
