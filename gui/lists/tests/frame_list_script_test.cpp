// The frame list driven as a user drives it, on the headless frame device:
// each case is a fresh list and a script of keys, clicks and row removals,
// every step with the current row, the marks and the anchor it must leave.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/frame_list.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace list_script {

// Puts a frame list into a small control tree on a recording device and checks the state it is
// left in. The table test turns short step strings into keys sent through Root, mouse events
// handed to a row, or direct calls, and compares the list with the table after each step. The
// other tests call the list directly and watch it through small event handlers and row classes
// that log what reaches them. All of them share one fixture, in which Root heads the tree and the
// focus decides where a key goes.
constexpr uint16_t kEnd = 0x23, kHome = 0x24, kUp = 0x26, kDown = 0x28, kSpace = 0x20;

class FrameListScript : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();  // the root control owns its frame now
    Root->SetSize(300, 400);
    Root->SetFocused(true);
    Other = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    // A second place for the focus: the "Blur" step activates it, so the list loses the focus
    // while its current row and marks stay.
    Other->TabStop = 1;
    List = core::Create<TFrameList>(Root->CreateChildFrame());
    // The rectangle is left, top, right, bottom, so the list is 200 wide. Later tests rely on that
    // width for the rows and for the last measured width.
    List->SetBoundsRect({0, 20, 200, 380});
  }
  void TearDown() override {
    // List and Other sit in Root's tree and go with it. The controls are freed first, while the
    // handler scope and the shared styles still exist.
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }

  // Rows from a pattern: 'r' a row, 'd' an automatic divider.
  void Fill(const std::string& Rows) {
    // One update around the whole pattern gives one layout and one Changed event instead of one
    // for each row.
    List->BeginUpdate();
    for (char c : Rows) {
      // Any letter but 'd' adds a row. Dividers take an index too, so in "rrdrr" the divider is
      // item 2 and the rows after it are 3 and 4.
      if (c == 'd')
        List->InsertDivider(List->GetCount(), -1);
      else
        List->AddItem(u"row");
    }
    List->EndUpdate();
  }

  // The key enters at Root, so the list sees it just when the focus is on the list or one of its
  // rows.
  void Key(uint16_t Code, int32_t Shift) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = gui::kkKeyDown;
    key->Shift = Shift;
    Root->DispatchKeyboard(key.Get());
  }
  // A left button event on row Row (Kind down or up) with the modifiers Shift.
  void Mouse(int32_t Row, int32_t Kind, int32_t Shift) {
    TFrameListItem* item = List->GetItem(Row);
    // GetItem gives null for an index out of range. The assertion leaves this method alone, so a
    // "C" step would still go on to its release.
    ASSERT_NE(item, nullptr);
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = gui::mbLeft;
    // The left button counts as held in the shift state during the press and no longer at the
    // release.
    m->Shift = Shift | (Kind == gui::maDown ? int32_t(gui::ssLeft) : 0);
    m->Pos = {3, 2};
    m->ScreenPos = item->ClientToDevice(3, 2);
    // The event goes straight to the row and not through Root, so the capture that a real press
    // would have set up is filled in by hand.
    if (Kind == gui::maUp) m->Captured = 1, m->CaptureButton = gui::mbLeft;
    item->MouseEvent(m.Get());
  }

  // One step: "D" Down, "U" Up, "H" Home, "E" End; a "S+" or "^" prefix adds
  // Shift or Ctrl; "^Sp" Ctrl+Space; "C3" click row 3, "P3"/"R3" only the
  // press / release; "X2" frees row 2; "Blur" moves the focus away; "M2"
  // marks row 2 directly.
  void Run(std::string Step) {
    int32_t shift = 0;
    // Prefixes may be stacked in any order. "S+D" leaves "D" with Shift; "^Sp" leaves "Sp" with
    // Ctrl, and "Sp" is not taken for a Shift prefix because it lacks the plus. A bare "^" is kept
    // and ends as an unknown step.
    for (;;) {
      if (Step.rfind("S+", 0) == 0) {
        shift |= gui::ssShift;
        Step.erase(0, 2);
      } else if (Step.rfind("^", 0) == 0 && Step != "^") {
        shift |= gui::ssCtrl;
        Step.erase(0, 1);
      } else {
        break;
      }
    }
    // Read on demand, after the prefixes are gone: "^C3" has become "C3" and gives 3. Evaluated at
    // once, it would throw for "D", which has no number after its letter.
    const auto arg = [&] { return std::stoi(Step.substr(1)); };
    if (Step == "D") return Key(kDown, shift);
    if (Step == "U") return Key(kUp, shift);
    if (Step == "H") return Key(kHome, shift);
    if (Step == "E") return Key(kEnd, shift);
    if (Step == "Sp") return Key(kSpace, shift);
    if (Step == "Blur") return Root->SetActiveControl(Other);
    if (Step[0] == 'C') {
      Mouse(arg(), gui::maDown, shift);
      Mouse(arg(), gui::maUp, shift);
      return;
    }
    if (Step[0] == 'P') return Mouse(arg(), gui::maDown, shift);
    if (Step[0] == 'R') return Mouse(arg(), gui::maUp, shift);
    // Destroys the row object itself instead of calling RemoveItem, so the list has to notice the
    // loss and choose a new current row.
    if (Step[0] == 'X') return core::Free(List->GetItem(arg()));
    // Marks without any input, so the current row and the anchor stay as they were: after "M2" on
    // a fresh list both are still -1.
    if (Step[0] == 'M') return List->GetItem(arg())->SetSelected(true);
    FAIL() << "unknown step " << Step;
  }

  // One digit for each item, dividers included, so a position in the text is an item index.
  std::string Marks() const {
    std::string out;
    for (int32_t i = 0; i < List->GetCount(); ++i) out += List->GetItem(i)->Selected ? '1' : '0';
    return out;
  }

  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  // Held by pointer so that TearDown can end it at a fixed point, after Root, and the table test
  // can put a new one in its place.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  gui::TFrameControl* Other = nullptr;
  TFrameList* List = nullptr;
};

// The expected values hold after Do has run, with indices counted after any removal: "X1" on four
// rows leaves three marks.
struct TStep {
  const char* Do;
  int32_t Current;  // index of the current row, -1 none
  const char* Marks;
  int32_t Anchor;  // index of the anchor, -1 none
};

// Steps build on each other within a case, so a step put in the middle changes what the later ones
// must expect.
struct TCase {
  const char* What;
  const char* Rows;
  bool MultiSelect, WrapAround;
  std::vector<TStep> Steps;
};

TEST_F(FrameListScript, EveryStepLeavesItsCurrentRowMarksAndAnchor) {
  // The anchor tells similar steps apart: with "C1" first, "^C3" marks row 3 but leaves the anchor
  // on 1, while "^D" and then "^Sp" moves it to 2. Shift+Down from row 1 across the divider at 2
  // reaches row 3 and gives "01010": the range passes over the divider without marking it.
  const std::vector<TCase> cases = {
      {"Shift+Down marks from the anchor; a plain click collapses", "rrrrr", true, false,
       {{"C1", 1, "01000", 1}, {"S+D", 2, "01100", 1}, {"S+D", 3, "01110", 1}, {"C4", 4, "00001", 4}}},
      {"Shift with no anchor clears every mark", "rrrrr", true, false,
       {{"M2", -1, "00100", -1}, {"S+D", 0, "00000", -1}}},
      {"Ctrl+click with MultiSelect toggles only the clicked row", "rrrrr", true, false,
       {{"C1", 1, "01000", 1}, {"^C3", 3, "01010", 1}, {"^C1", 1, "00010", 1}}},
      {"Ctrl+click without MultiSelect selects like a plain click", "rrrrr", false, false,
       {{"C1", 1, "01000", 1}, {"^C3", 3, "00010", 3}}},
      {"Ctrl+Down moves only; Ctrl+Space toggles and anchors", "rrrrr", true, false,
       {{"C1", 1, "01000", 1}, {"^D", 2, "01000", 1}, {"^Sp", 2, "01100", 2}, {"^Sp", 2, "01000", 2}}},
      {"A press on a marked row of an unfocused list waits for the release", "rrrrr", true, false,
       {{"C1", 1, "01000", 1},
        {"S+D", 2, "01100", 1},
        {"S+D", 3, "01110", 1},
        {"Blur", 3, "01110", 1},
        {"P2", 3, "01110", 1},
        {"R2", 2, "00100", 2}}},
      {"Up and Down wrap round with WrapAround", "rrrr", false, true,
       {{"C0", 0, "1000", 0}, {"U", 3, "0001", 3}, {"D", 0, "1000", 0}}},
      {"Without WrapAround the ends stay", "rrrr", false, false,
       {{"C0", 0, "1000", 0}, {"U", 0, "1000", 0}, {"E", 3, "0001", 3}, {"D", 3, "0001", 3}}},
      {"Removing the current row makes the next one current, the previous at the end", "rrrr", false, false,
       {{"C1", 1, "0100", 1}, {"X1", 1, "010", 1}, {"E", 2, "001", 2}, {"X2", 1, "01", 1}}},
      {"Dividers are skipped by keys and never marked or made current", "rrdrr", true, false,
       {{"C1", 1, "01000", 1}, {"D", 3, "00010", 3}, {"U", 1, "01000", 1}, {"C2", 1, "01000", 1},
        {"S+D", 3, "01010", 1}}},
      {"An empty list keeps nothing current", "", true, true,
       {{"H", -1, "", -1}, {"E", -1, "", -1}, {"D", -1, "", -1}, {"U", -1, "", -1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    // The test framework has already run SetUp once, and runs TearDown again at the end. Each pass
    // therefore takes down the tree before it and leaves its own for the next, so every tree is
    // freed once.
    TearDown();
    Device = core::New<gui::fixture::TRecordingDevice>();
    // TearDown has deleted the old scope, so the pointer must be replaced before the next TearDown
    // deletes it again. The new device must also be in place before SetUp asks it for a root
    // frame.
    Scope = new gui::THandlerScope;
    SetUp();
    List->MultiSelect = c.MultiSelect;
    List->WrapAround = c.WrapAround;
    Fill(c.Rows);
    // Focus on the list lets keys reach it but makes no row current, which is why a case may still
    // expect -1 after its first step.
    List->SetFocus();
    for (const TStep& s : c.Steps) {
      SCOPED_TRACE(s.Do);
      Run(s.Do);
      EXPECT_EQ(List->GetItemIndex(), s.Current);
      EXPECT_EQ(Marks(), s.Marks);
      // The anchor is a row, not a number, so its index is read afresh. After "X1" the expected 1
      // is the row that moved up from 2.
      EXPECT_EQ(List->Anchor ? List->Anchor->ListIndex : -1, s.Anchor);
      // Every step must close the updates it opened and put the select mode back, or the next step
      // would start from altered rules.
      EXPECT_EQ(List->UpdateCount, 0);
      EXPECT_EQ(List->SelectMode, smPlain);
    }
  }
}

TEST_F(FrameListScript, DividersAreTwoPixelsAndTheMarginsHighAndMarkAllSkipsThem) {
  Fill("rdr");
  auto* divider = dynamic_cast<TDivItem*>(List->GetItem(1));
  ASSERT_NE(divider, nullptr);
  const core::TRect m = divider->GetMargins();
  EXPECT_EQ(divider->Height, m.Top + 2 + m.Bottom);
  EXPECT_FALSE(divider->GetSelectable());
  List->MarkAll();
  EXPECT_EQ(Marks(), "101");
  // A height given outright is taken whole, with no margins added. The new divider goes in at 1
  // and pushes the automatic one to 2.
  List->InsertDivider(1, 7);
  EXPECT_EQ(List->GetItem(1)->Height, 7);
}

// Listens for the list's Changed events.
class TChangedCounter : public os::TEventHandler {
 public:
  int32_t Count = 0;
  // The comparison adds 1 or 0, so events with other tags leave the count alone.
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override { Count += Tag == gui::ceChanged; }
};

TEST_F(FrameListScript, TenInsertionsInOneUpdateGiveOneChanged) {
  core::TRef<TChangedCounter> counter = core::New<TChangedCounter>();
  List->GetEvents()->Add(gui::ceChanged, counter.Get());
  List->BeginUpdate();
  for (int32_t i = 0; i < 10; ++i) List->AddItem(u"row");
  EXPECT_EQ(counter->Count, 0);
  List->EndUpdate();
  EXPECT_EQ(counter->Count, 1);
  // With ten rows, 12 and -1 are both refused: the result is null, no row is added and no further
  // Changed is sent.
  EXPECT_EQ(List->InsertItem(12, u"out of range"), nullptr);
  EXPECT_EQ(List->InsertItem(-1, u"out of range"), nullptr);
  EXPECT_EQ(List->GetCount(), 10);
  EXPECT_EQ(List->GetItem(10), nullptr);
  EXPECT_EQ(counter->Count, 1);
}

// Broken invariants raise the assertion exception (which the form's loop
// reports) with this unit's name, and leave the list usable.
TEST_F(FrameListScript, BrokenInvariantsRaiseAssertionsAndLeaveTheListUsable) {
  Fill("rrr");
  // Gives the unit name carried by the assertion, or a text that matches no unit when Act returns
  // normally. Other exceptions pass through and fail the test.
  const auto source = [](const std::function<void()>& Act) {
    try {
      Act();
    } catch (const core::EAssertionFailed& e) {
      return e.Source();
    }
    return std::string("no assertion");
  };
  // There is no open update to end. The count must still be 0 afterwards, not -1, or later updates
  // would be out of balance.
  EXPECT_EQ(source([&] { List->EndUpdate(); }), "frame_list.cpp");
  TFrameList* other = core::Create<TFrameList>(Root->CreateChildFrame());
  TFrameListItem* foreign = other->AddItem(u"foreign");
  EXPECT_EQ(source([&] { List->RemoveItem(foreign); }), "frame_list.cpp");
  EXPECT_EQ(source([&] { List->MoveItem(foreign, 0); }), "frame_list.cpp");
  EXPECT_EQ(source([&] { core::Create<TFrameListItem>(nullptr, 0); }), "frame_list.cpp");
  List->MultiSelect = 1;
  // A value outside the known modes, which the list meets when it applies a selection. It stays
  // set after the exception, so it is put back before the list is used again.
  List->SelectMode = 7;
  EXPECT_EQ(source([&] { List->SetActiveControl(List->GetItem(1)); }), "frame_list.cpp");
  List->SelectMode = smPlain;
  EXPECT_EQ(List->UpdateCount, 0);
  List->SetActiveControl(List->GetItem(2));
  EXPECT_EQ(List->GetItemIndex(), 2);
  EXPECT_EQ(Marks(), "001");
  core::Free(other);
}

// Rows of absurd height: the positions below them stop at the int32 limit
// instead of wrapping round to negative values.
class TTallRow : public TFrameListItem {
 public:
  TTallRow(TFrameList* AList, int32_t AIndex, int32_t AHeight) : TFrameListItem(AList, AIndex), Tall(AHeight) {
    // The base constructor runs before Tall is set, and virtual calls made there do not reach this
    // class's MeasureHeight. Any height kept from then is dropped, and the list is told to lay out
    // again.
    InvalidateSizeCache();
    Changed(nullptr);
  }
  int32_t Tall;

 protected:
  int32_t MeasureHeight(int32_t) override { return Tall; }
};

TEST_F(FrameListScript, HeightsSumInSixtyFourBitsClamped) {
  List->BeginUpdate();
  for (int32_t i = 0; i < 3; ++i) core::Create<TTallRow>(List, i, 1500000000);
  core::Create<TTallRow>(List, 3, 10);
  List->EndUpdate();
  EXPECT_EQ(List->GetItem(1)->GetPosition().Y, 1500000000);
  // Two rows of 1500000000 add up to 3000000000, above the limit of 2147483647. A 32-bit sum would
  // wrap to -1294967296; the clamped one stays at the limit for this row and the next.
  EXPECT_EQ(List->GetItem(2)->GetPosition().Y, INT32_MAX);
  EXPECT_EQ(List->GetItem(3)->GetPosition().Y, INT32_MAX);
  EXPECT_EQ(List->ContentHeight, INT32_MAX);
  EXPECT_EQ(List->GetHeightAt(200), INT32_MAX);
}

// A row that counts what it measures at which width.
class TCountingRow : public TFrameListItem {
 public:
  TCountingRow(TFrameList* AList, int32_t AIndex) : TFrameListItem(AList, AIndex) {}
  std::vector<int32_t> Widths;

 protected:
  int32_t MeasureHeight(int32_t W) override {
    Widths.push_back(W);
    // The height depends on the width, 11 at 100 and 12 at 200, so a cached height handed out for
    // the wrong width shows up.
    return 10 + W / 100;
  }
};

TEST_F(FrameListScript, RowsKeepTwoMeasuredWidthsUntilAChildOrTheThemeVersionChanges) {
  auto* row = core::Create<TCountingRow>(List, 0);
  // Joining the list may already have measured the row, so the log is emptied and the counter's
  // present value serves as the base.
  row->Widths.clear();
  const int32_t made = row->Measurements;
  EXPECT_EQ(row->GetHeightAt(100), 11);
  EXPECT_EQ(row->GetHeightAt(200), 12);
  EXPECT_EQ(row->GetHeightAt(100), 11);
  EXPECT_EQ(row->GetHeightAt(200), 12);
  EXPECT_EQ(row->Measurements - made, 2);
  EXPECT_EQ(row->GetHeightAt(300), 13);  // a third width replaces the older entry (100)
  EXPECT_EQ(row->GetHeightAt(300), 13);
  EXPECT_EQ(row->GetHeightAt(100), 11);
  // Width 300 pushed out 100, so the last call had to measure 100 again. The repeated calls left
  // no entries.
  EXPECT_EQ(row->Widths, (std::vector<int32_t>{100, 200, 300, 100}));
  // A caption made on the row, then a change of its text, each drop the cache.
  row->GetCaption();
  // Width 100 was measured just before, but making the caption dropped it. The first call measures
  // again and the second is answered from the cache, so the log grows from 4 to 5.
  row->GetHeightAt(100);
  row->GetHeightAt(100);
  EXPECT_EQ(row->Widths.size(), 5u);
  row->GetCaption()->SetCaption(u"longer text");
  EXPECT_EQ(row->Widths.back(), 200);  // the list laid out again at its width
  size_t measured = row->Widths.size();
  row->GetHeightAt(100);
  EXPECT_EQ(row->Widths.size(), measured + 1);
  // The version goes down, not up: any difference from the one the row was measured under makes
  // its heights stale.
  --List->ThemeVersion;
  measured = row->Widths.size();
  row->GetHeightAt(100);
  EXPECT_EQ(row->Widths.size(), measured + 1);
}

TEST_F(FrameListScript, TabStopIsTheListsUntilARowIsCurrentThenTheRows) {
  Fill("rr");
  EXPECT_TRUE(List->GetTabStop());
  List->SetActiveControl(List->GetItem(0));
  EXPECT_FALSE(List->GetTabStop());
  EXPECT_TRUE(List->GetItem(0)->GetTabStop());
  List->SetActiveControl(List->GetItem(1));
  EXPECT_FALSE(List->GetItem(0)->GetTabStop());
  EXPECT_TRUE(List->GetItem(1)->GetTabStop());
  List->SetTabStop(false);
  EXPECT_FALSE(List->GetItem(1)->GetTabStop());
  // With no current row the list answers for itself again, and its own setting is still the false
  // given above.
  List->SetActiveControl(nullptr);
  EXPECT_FALSE(List->GetTabStop());
  List->SetTabStop(true);
  EXPECT_TRUE(List->GetTabStop());
}

// Logs, at every change of the current row, the row and whether a mouse
// move over rows caused it.
class THoverLog : public os::TEventHandler {
 public:
  TFrameList* List = nullptr;
  std::vector<std::pair<int32_t, bool>> Changes;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
    // HoverSelecting is read inside the event because it holds just during the change; once the
    // mouse move returns it is false again.
    if (Tag == gui::ceActiveControlChanged) Changes.push_back({List->GetItemIndex(), bool(List->HoverSelecting)});
  }
};

TEST_F(FrameListScript, HotTrackFollowsTheMouseAndLeavingTheCurrentRowClearsIt) {
  Fill("rrr");
  List->HotTrack = 1;
  core::TRef<THoverLog> log = core::New<THoverLog>();
  // Set before the handler is added, since HandleEvent uses the pointer without a check.
  log->List = List;
  List->GetEvents()->Add(gui::ceActiveControlChanged, log.Get());
  core::TRef<gui::TMouseEx> move = core::New<gui::TMouseEx>();
  move->Kind = gui::maMove;
  move->Pos = {2, 1};
  move->ScreenPos = List->GetItem(1)->ClientToDevice(2, 1);
  List->GetItem(1)->MouseEvent(move.Get());
  EXPECT_EQ(List->GetItemIndex(), 1);
  EXPECT_FALSE(List->HoverSelecting);
  List->GetItem(1)->MouseLeave();
  EXPECT_EQ(List->GetItemIndex(), -1);
  EXPECT_EQ(log->Changes, (std::vector<std::pair<int32_t, bool>>{{1, true}, {-1, false}}));
}

TEST_F(FrameListScript, TheListHoldsOneThemeReferenceUntilItsRowsAreGone) {
  gui::TListTheme* theme = List->Theme;
  ASSERT_NE(theme, nullptr);
  // Others may hold the theme too, so the test compares with this starting count instead of a
  // fixed number.
  const int32_t held = theme->RefCount();
  TFrameList* second = core::Create<TFrameList>(Root->CreateChildFrame());
  EXPECT_EQ(second->Theme, theme);
  EXPECT_EQ(theme->RefCount(), held + 1);
  second->AddItem(u"row");
  core::Free(second);
  EXPECT_EQ(theme->RefCount(), held);
}

TEST_F(FrameListScript, ADividerOutsideAListIsTwoPixelsHigh) {
  Fill("r");
  // Index -1 makes the divider a child control of the list without making it one of the list's
  // items.
  TDivItem* divider = core::Create<TDivItem>(List, -1, -1);
  EXPECT_EQ(divider->List, nullptr);
  EXPECT_EQ(divider->ListIndex, -1);
  EXPECT_EQ(divider->GetHeightAt(100), 2);
  // Index 5 is past the end of a one-row list and is cut to 1. Once inside, the divider's height
  // also takes in its margins.
  divider->SetIndex(5);  // a child of the list outside it joins at the end
  EXPECT_EQ(divider->ListIndex, 1);
  EXPECT_EQ(divider->Height, divider->GetMargins().Top + 2 + divider->GetMargins().Bottom);
  divider->SetIndex(-1);
  EXPECT_EQ(List->GetCount(), 1);
}

TEST_F(FrameListScript, AResizeInAnUpdateLaysOutAndReportsOnlyAChangedContentHeight) {
  Fill("rrr");
  core::TRef<TChangedCounter> counter = core::New<TChangedCounter>();
  List->GetEvents()->Add(gui::ceChanged, counter.Get());
  List->BeginUpdate();
  List->SetSize(150, 100);
  EXPECT_EQ(List->GetItem(0)->Width, 200);  // waits for the update
  List->EndUpdate();
  EXPECT_EQ(List->GetItem(0)->Width, 150);
  EXPECT_EQ(counter->Count, 0);  // the rows' heights do not follow the width
  // Made outside the items, so it adds nothing to the content height and sends no Changed until
  // SetIndex brings it in.
  auto* tall = core::Create<TTallRow>(List, -1, 40);
  List->BeginUpdate();
  List->SetSize(120, 100);
  tall->SetIndex(0);  // a row joining is a change
  List->EndUpdate();
  // The resize and the joining row share one update and give one event between them.
  EXPECT_EQ(counter->Count, 1);
  EXPECT_EQ(List->GetItem(1)->GetPosition().Y, 40);
}

// Counts the clicks of one control.
class TClickCounter : public os::TEventHandler {
 public:
  int32_t Count = 0;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override { Count += Tag == gui::ceClick; }
};

TEST_F(FrameListScript, EnterClicksTheCurrentRow) {
  Fill("rr");
  List->SetFocus();
  core::TRef<TClickCounter> clicks = core::New<TClickCounter>();
  // The counter listens to row 1 alone, so the click must come from the current row and not from
  // the list or row 0.
  List->GetItem(1)->GetEvents()->Add(gui::ceClick, clicks.Get());
  List->SetActiveControl(List->GetItem(1));
  core::TRef<gui::TKeyboardData> enter = core::New<gui::TKeyboardData>();
  enter->Key = 13;
  // Enter is sent as a character, unlike the navigation keys above, which are sent as key-down
  // events.
  enter->Kind = gui::kkChar;
  Root->DispatchKeyboard(enter.Get());
  EXPECT_EQ(clicks->Count, 1);
  EXPECT_TRUE(enter->Handled);
}

}  // namespace list_script
}  // namespace lists
