// The themed tab control on a control tree without a window: the strip's
// layout through the control, selection and its event, Ctrl+Tab, fitting to
// the content, and the strip following a change of the tab position at once.
#include "gui/controls/themed_tab_control.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/stream.h"
#include "gui/controls/tab_theme.h"
#include "gui/core/control_styles.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/frame_fixture.h"

namespace controls {
namespace themed_tab_control_test {

// 16-pixel fonts: 20-pixel tabs, a 22-pixel strip, 20 x 20 arrows.
class TSixteenPixelDevice : public gui::fixture::TRecordingDevice {
 public:
  text::TFontMetrics GetFontMetrics(const text::TFontParams&) override {
    text::TFontMetrics m;
    m.Ascent = 13;
    m.Descent = 3;
    m.Height = 16;
    return m;
  }
};

// Two colours are enough, since these tests check places, sizes and states but no pixels.
constexpr char kStyles[] = "[default]\nobject def\n  fone=#F0F0F0\n  color=#101010\nend\n";

// The root of the control tree, which answers GetControlStyles for the controls below it and holds
// a reference to the styles while it lives.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    // The base is disposed of first, so whatever runs during that step can still ask the root for
    // its styles.
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// Counts the events it receives without looking at their sender or code, so it must be added for
// just the event under test.
class TChanges : public os::TEventHandler {
 public:
  int32_t Count = 0;
  void HandleEvent(core::TRefObject*, int32_t, void*) override { ++Count; }
};

class ThemedTabControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before CreateTabControl, whose result must be the themed class for the cast below to
    // succeed.
    StartThemedTabControlUnit();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    // Detach gives up the frame's reference in favour of the root, so the fixture does not release
    // the frame itself.
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(600, 400);
    Tabs = dynamic_cast<TThemedTabControl*>(CreateTabControl(Root));
    ASSERT_TRUE(Tabs);
    ASSERT_TRUE(Tabs->Theme);
  }
  void TearDown() override {
    // Tabs was created on Root and goes with it, so it is not freed separately. The handler scope
    // is closed only after that, and the styles are released before the store they were built
    // from.
    if (Root) core::Free(Root);
    delete Scope;
    Styles.Reset();
    Store.Reset();
  }
  // Count pages FixedWidth wide in a control Width x 200.
  void Fill(int32_t Count, int32_t FixedWidth, int32_t Width) {
    Tabs->SetSize(Width, 200);
    // A FixedWidth of 0 leaves the tabs at the natural widths of their captions.
    if (FixedWidth > 0) Tabs->SetFixedTabWidth(FixedWidth);
    for (int32_t i = 0; i < Count; ++i) Tabs->AddPage();
  }
  // The cast is unchecked: it relies on the themed control making its own kind of page, and Index
  // must be in range.
  TThemedPage* Page(int32_t Index) { return static_cast<TThemedPage*>(Tabs->GetPage(Index)); }
  // The left edges in page order. Hidden tabs are listed too, so a test that hides one should look
  // at single pages instead.
  std::vector<int32_t> TabXs() {
    std::vector<int32_t> xs;
    for (TThemedPage* p : Tabs->Pages) xs.push_back(p->TabButton->GetPosition().X);
    return xs;
  }
  std::vector<int32_t> TabWidths() {
    std::vector<int32_t> ws;
    for (TThemedPage* p : Tabs->Pages) ws.push_back(p->TabButton->Width);
    return ws;
  }
  // Hands a key straight to the control, past the focus. Code 9 is Tab; the tests use Shift 8 to
  // step forward, 10 to step back and 0 for the plain key.
  void Key(uint16_t Code, int32_t Shift) {
    core::TRef<gui::TKeyboardData> data = core::New<gui::TKeyboardData>();
    data->Key = Code;
    data->Shift = Shift;
    data->Kind = 2;
    Tabs->UnhandledKeyboardEvent(data.Get());
  }

  core::TRef<TSixteenPixelDevice> Device = core::New<TSixteenPixelDevice>();
  // A plain pointer, so that TearDown decides when the scope ends: after the tree is freed, but
  // before the styles are released.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::TControlStyles> Styles;
  TStyledRoot* Root = nullptr;
  TThemedTabControl* Tabs = nullptr;
};

TEST_F(ThemedTabControl, MeasuresFollowTheFontHeight) {
  Tabs->SetSize(100, 80);
  EXPECT_EQ(Tabs->TabHeight(), 20);
  const core::TRect strip = Tabs->GetStripRect(false);
  EXPECT_EQ(strip.Bottom - strip.Top, 22);
  EXPECT_EQ(Tabs->GetStripRect(true).Right, 100 - 40);
  // The same numbers as the theme's page rectangle for this size, and the common page must fill
  // exactly that area.
  EXPECT_EQ(Tabs->PageArea(), (core::TRect{6, 26, 94, 74}));
  EXPECT_EQ(Tabs->GetCommonPage()->GetBoundsRect(), (core::TRect{6, 26, 94, 74}));
}

TEST_F(ThemedTabControl, ThreeTabsCentredOrFromTheLeft) {
  Fill(3, 60, 300);
  EXPECT_EQ(TabXs(), (std::vector<int32_t>{0, 60, 120}));
  Tabs->SetTabAlign(taCentre);
  Tabs->Relayout();
  // The three tabs take 180 of 300 pixels, so centring leaves (300 - 180) / 2 = 60 in front of
  // them.
  EXPECT_EQ(TabXs(), (std::vector<int32_t>{60, 120, 180}));
  EXPECT_FALSE(Tabs->Arrows[0]->Shown);
  EXPECT_FALSE(Tabs->Arrows[1]->Shown);
  // Tabs stand on the page frame: the strip's bottom less the tab height.
  EXPECT_EQ(Page(0)->TabButton->GetPosition().Y, 2);
}

TEST_F(ThemedTabControl, FiveWideTabsScrollAndTheFifthIsBroughtIntoView) {
  // Five tabs of 80 need 400 pixels, so both arrows appear and the tabs have 300 - 2 * 20 = 260
  // left.
  Fill(5, 80, 300);
  EXPECT_TRUE(Tabs->Arrows[0]->Shown);
  EXPECT_TRUE(Tabs->Arrows[1]->Shown);
  EXPECT_EQ(Tabs->Arrows[0]->GetBoundsRect(), (core::TRect{280, 0, 300, 20}));
  EXPECT_EQ(Tabs->Arrows[1]->GetBoundsRect(), (core::TRect{260, 0, 280, 20}));
  // The fourth tab runs from 240 to 320 and is cut at 260, while the fifth starts at 320 and is
  // not seen at all.
  EXPECT_EQ(Page(3)->TabButton->ClipFlags, uint32_t(tcRight));
  EXPECT_TRUE(Page(4)->OutOfView);
  Tabs->SetActivePage(Page(4));
  // The strip scrolls just far enough for the fifth tab to end at its edge: 400 - 260 = 140. The
  // tab then starts at 320 - 140 = 180.
  EXPECT_EQ(Tabs->ScrollOffset, 140);
  EXPECT_FALSE(Page(4)->OutOfView);
  EXPECT_EQ(Page(4)->TabButton->GetPosition().X, 180);
  // The left arrow steps back one tab, keeping 12 pixels of the one before.
  Tabs->ScrollTowardStart();
  // At 140 the second tab, from 80 to 160, was cut on the left. The step goes to its start at 80,
  // less the 12 pixels.
  EXPECT_EQ(Tabs->ScrollOffset, 80 - 12);
}

TEST_F(ThemedTabControl, FittedTabsShareANarrowStrip) {
  Fill(3, 0, 100);
  for (int32_t i = 0; i < 3; ++i) Page(i)->TabButton->Caption->SetCaption(u"Page");
  // Natural widths here are the caption's 0 plus 14: they fit.
  Tabs->SetLayoutMode(tlFitted);
  EXPECT_EQ(TabXs(), (std::vector<int32_t>{0, 14, 28}));
  Tabs->SetFixedTabWidth(0);
  Tabs->SetSize(40, 200);  // 42 natural pixels over 40
  EXPECT_EQ(TabXs(), (std::vector<int32_t>{0, 13, 26}));
  // 40 / 3 rounds down to 13, and the last tab takes the pixel left over, so the widths add up to
  // exactly 40.
  EXPECT_EQ(TabWidths(), (std::vector<int32_t>{13, 13, 14}));
}

TEST_F(ThemedTabControl, AddingDoesNotSelectTheFirstSelectionFiresChanged) {
  Fill(2, 60, 300);
  // Adding pages leaves nothing selected, and an unselected page is both invisible and disabled.
  EXPECT_EQ(Tabs->GetActivePage(), nullptr);
  EXPECT_FALSE(Page(0)->GetVisible());
  EXPECT_FALSE(Page(0)->GetEnabled());
  core::TRef<TChanges> changes = core::New<TChanges>();
  Tabs->GetEvents()->Add(gui::ceChanged, changes.Get());
  Tabs->SetActivePage(Page(0));
  EXPECT_EQ(changes->Count, 1);
  EXPECT_EQ(Tabs->GetActivePage(), Page(0));
  EXPECT_TRUE(Page(0)->GetVisible());
  EXPECT_TRUE(Page(0)->GetEnabled());
  EXPECT_EQ(Page(0)->GetBoundsRect(), Tabs->PageArea());
  // Selecting the page that is already active is not a change, so the count stays at 1.
  Tabs->SetActivePage(Page(0));
  EXPECT_EQ(changes->Count, 1);
  Tabs->SetActivePage(Tabs->GetCommonPage());  // not a page with a tab: ignored
  EXPECT_EQ(Tabs->GetActivePage(), Page(0));
  Tabs->GetEvents()->RemoveHandler(changes.Get());
}

TEST_F(ThemedTabControl, CtrlTabWalksThePagesWithVisibleTabs) {
  Fill(4, 60, 300);
  Page(2)->SetTabVisible(false);
  Tabs->SetActivePage(Page(3));
  Key(9, 8);
  // Forward from the last page wraps round to the first, and the next key goes backward from the
  // first to the last.
  EXPECT_EQ(Tabs->GetActivePage(), Page(0));
  Key(9, 10);
  EXPECT_EQ(Tabs->GetActivePage(), Page(3));
  Key(9, 10);
  EXPECT_EQ(Tabs->GetActivePage(), Page(1));  // the hidden third is skipped
  Key(9, 0);                                  // plain Tab is the focus's
  EXPECT_EQ(Tabs->GetActivePage(), Page(1));
  // The hidden tab takes no room in the strip.
  EXPECT_EQ(Page(3)->TabButton->GetPosition().X, 120);
}

TEST_F(ThemedTabControl, AutoSizeFitsThePageAreaToTheContent) {
  Fill(1, 60, 300);
  // The child sits on a page that was never selected, so the content of a hidden page counts for
  // the size too.
  auto* child = core::Create<gui::fixture::TColorControl>(Page(0)->CreateChildFrame(), 0xFF0000FFu);
  child->SetBoundsRect({10, 10, 210, 110});
  Tabs->SetAutoSize(tsAutoWidth | tsAutoHeight);
  // The child ends at 210 and 110. Adding the side margins gives 210 + 6 + 6 = 222, and the strip
  // and margins give 110 + 26 + 6 = 142.
  EXPECT_EQ(Tabs->Width, 222);
  EXPECT_EQ(Tabs->Height, 142);
  // With margins this content would need only 13 x 33, so the lower limit applies to both
  // directions. The control follows the child's change without a further call.
  child->SetBoundsRect({0, 0, 1, 1});  // never below 50 x 50
  EXPECT_EQ(Tabs->Width, 50);
  EXPECT_EQ(Tabs->Height, 50);
}

TEST_F(ThemedTabControl, TabPositionMovesTheStripAtOnce) {
  Fill(2, 60, 300);
  Tabs->SetActivePage(Page(0));
  Tabs->SetTabPosition(tpBottom);
  // Strip (0, 178, 300, 200): tabs at its top; the page area above it.
  EXPECT_EQ(Page(0)->TabButton->GetPosition().Y, 178);
  EXPECT_EQ(Page(1)->TabButton->GetPosition().Y, 178);
  // Nothing asks for a new layout in between. The page ends 6 pixels above the strip, at 178 - 6 =
  // 172.
  EXPECT_EQ(Page(0)->GetBoundsRect(), (core::TRect{6, 4, 294, 172}));
}

TEST_F(ThemedTabControl, APressOnATabSelectsItsPage) {
  Fill(3, 60, 300);
  core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
  m->Kind = 1;
  m->Button = 1;
  m->Pos = {5, 5};
  Page(1)->TabButton->MouseEvent(m.Get());
  EXPECT_EQ(Tabs->GetActivePage(), Page(1));
  // No release event was sent, so the tab must act on the press itself and not stay in the pressed
  // state.
  EXPECT_FALSE(Page(1)->TabButton->Pressed);
}


// A handler that frees the page being selected while the selection is
// announced.
class TFreeOnChange : public os::TEventHandler {
 public:
  TThemedTabControl* Tabs = nullptr;
  void HandleEvent(core::TRefObject*, int32_t, void*) override {
    // An event may arrive when nothing is selected, for example after the page is gone, and then
    // there is nothing to free.
    if (TFramePage* page = Tabs->GetActivePage()) core::Free(page);
  }
};

TEST_F(ThemedTabControl, AFreedPageLeavesTheControl) {
  Fill(3, 60, 300);
  TThemedPage* second = Page(1);
  Tabs->SetActivePage(second);
  // Taken before the page is freed, so the drop of two below covers the page and its tab button.
  const int32_t children = Tabs->ChildCount;
  core::Free(second);
  EXPECT_EQ(Tabs->GetPageCount(), 2);
  // No neighbour is selected in place of the freed page. The remaining tabs close up, and the next
  // Ctrl+Tab starts from the first page.
  EXPECT_EQ(Tabs->GetActivePage(), nullptr);
  // Its tab goes with it: no orphan button in the strip.
  EXPECT_EQ(Tabs->ChildCount, children - 2);
  EXPECT_EQ(TabXs(), (std::vector<int32_t>{0, 60}));
  Key(9, 8);
  EXPECT_EQ(Tabs->GetActivePage(), Page(0));
  Tabs->AddPage();
  EXPECT_EQ(Tabs->GetPageCount(), 3);
}

TEST_F(ThemedTabControl, APageFreedFromItsOwnSelectionEventIsForgotten) {
  Fill(3, 60, 300);
  Tabs->SetActivePage(Page(0));
  Tabs->SetActiveControl(Page(0));  // the focus follows the selection
  core::TRef<TFreeOnChange> killer = core::New<TFreeOnChange>();
  killer->Tabs = Tabs;
  Tabs->GetEvents()->Add(gui::ceChanged, killer.Get());
  // Kept only to compare addresses. The handler frees the page during the next call, so it must
  // not be dereferenced afterwards.
  TThemedPage* doomed = Page(1);
  Tabs->SetActivePage(doomed);
  // The freed page is neither focused nor selected.
  EXPECT_NE(Tabs->ActiveControl, doomed);
  Tabs->GetEvents()->RemoveHandler(killer.Get());
  EXPECT_EQ(Tabs->GetPageCount(), 2);
  EXPECT_EQ(Tabs->GetActivePage(), nullptr);
  // The control must still be able to move on from having no selection.
  Key(9, 8);
  EXPECT_NE(Tabs->GetActivePage(), nullptr);
}

TEST_F(ThemedTabControl, HostileSizesAndPositionsDoNotBreakTheStrip) {
  Fill(4, 60, 300);
  // The arrows take 40 pixels, so 41 leaves one for the tabs and the other widths leave none. The
  // loop holds no expectations: it passes by running through layout, selection and keys.
  for (const int32_t w : {0, -5, 1, 41}) {
    Tabs->SetSize(w, 200);
    Tabs->SetActivePage(Page(3));
    Key(9, 8);
  }
  Tabs->SetSize(300, 200);
  for (int32_t i = 0; i < 4; ++i) Page(i)->SetTabVisible(false);
  Key(9, 8);  // every tab hidden: nothing to reach, nothing breaks
  Key(9, 10);
  // Neither value is prescribed for a position out of range, only that the control ends up with
  // one of the two it knows.
  for (const int32_t position : {-1, 7, 1 << 30}) {
    Tabs->SetTabPosition(position);
    EXPECT_TRUE(Tabs->GetTabPosition() == tpTop || Tabs->GetTabPosition() == tpBottom) << position;
  }
}

TEST_F(ThemedTabControl, AThousandPagesScrollTheLastIntoView) {
  Tabs->SetSize(300, 200);
  Tabs->SetFixedTabWidth(60);
  for (int32_t i = 0; i < 1000; ++i) Tabs->AddPage();
  // The tabs take 60000 pixels, and the last must end up whole: in view and with no side cut.
  Tabs->SetActivePage(Page(999));
  EXPECT_FALSE(Page(999)->OutOfView);
  EXPECT_EQ(Page(999)->TabButton->ClipFlags, 0u);
}

TEST_F(ThemedTabControl, AnotherControlsPageIsNotSelected) {
  Fill(2, 60, 300);
  auto* other = dynamic_cast<TThemedTabControl*>(CreateTabControl(Root));
  ASSERT_TRUE(other);
  auto* foreign = static_cast<TThemedPage*>(other->AddPage());
  // Calls SelectPage directly with a page of the other control. Neither side may change: this
  // control stays without a selection, and the page is not marked as selected.
  Tabs->SelectPage(foreign);
  EXPECT_EQ(Tabs->GetActivePage(), nullptr);
  EXPECT_FALSE(foreign->Selected);
}

}  // namespace themed_tab_control_test
}  // namespace controls
