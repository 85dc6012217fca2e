// The group check list box without a window: the drop rule as a table,
// Space on each kind of item, the remove query, insertion out of range, the
// quiet AddCheckItem, the header rule, the delete button's states, and rows
// freed from inside their own mouse and key handlers (clean under ASan).
#include "gui/lists/group_check_list.h"

#include <gtest/gtest.h>

#include <vector>

#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_check_box.h"
#include "gui/core/control_styles.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/row_drag.h"

namespace lists {
namespace group_check_list_test {

// Root control for the tests that answers GetControlStyles from a reference it holds itself, so
// the styles stay alive as long as the tree that asks for them.
class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  // The base disposal runs first, while GetControlStyles still has styles to return; after the
  // Reset it returns null.
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

// The box's handlers receive a pointer to this as their data and count their calls in it. Allow is
// the answer the remove query gives, so a test sets it before pressing Delete.
struct TLog {
  int32_t Changes = 0, Selections = 0, Queries = 0;
  bool Allow = true;
};

class GroupCheckList : public ::testing::Test {
 protected:
  void SetUp() override {
    controls::StartScrollBarUnit();
    controls::StartStyledCheckUnit();
    Styles = core::New<gui::TControlStyles>(nullptr, Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(300, 400);
    Box = CreateGroupCheckListBox(Root, true);
    Box->OnChanged = {
        [](void* D, TGroupCheckListkBox*, int32_t, core::TRefObject*) { ++static_cast<TLog*>(D)->Changes; },
        &Log};
    Box->OnSelectionChanged = {[](void* D, TGroupCheckListkBox*) { ++static_cast<TLog*>(D)->Selections; },
                               &Log};
    Box->OnRemoveQuery = {[](void* D, TGroupCheckListkBox*, TCheckListItem*, bool& Allow) {
                            auto* log = static_cast<TLog*>(D);
                            ++log->Queries;
                            Allow = log->Allow;
                          },
                          &Log};
  }
  // The tree is freed while the handler scope is still open, and the scope ends last. Styles and
  // Device are members and go only after this, so both outlive the controls.
  void TearDown() override {
    core::Free(Root);
    delete Scope;
  }
  // Header (group 0), a, b, header (group 1), c removable, d check.
  void MakeTwoGroups() {
    // Starts at -1 so that the first header raises it to 0. Each header counts up before its own
    // row is numbered and therefore belongs to the group it opens: rows 0 to 2 get group 0, rows 3
    // to 5 get group 1.
    int32_t group = -1;
    const auto add = [&](TCheckListItem* Item) {
      if (Item->Kind == ckHeader) ++group;
      Item->Group = group;
    };
    add(Box->AddHeader(u"First"));
    add(Box->AddCheckItem(u"a", true));
    add(Box->AddCheckItem(u"b", false));
    add(Box->AddHeader(u"Second"));
    add(Box->AddRemovableItem(u"c"));
    add(Box->AddCheckItem(u"d", false));
  }
  // Sends a key press, without a release, through Root and returns whether a control handled it.
  // The key goes in at the root and not at the box, so a test first makes a row current with
  // Current.
  bool Key(uint16_t Code) {
    core::TRef<gui::TKeyboardData> k = core::New<gui::TKeyboardData>();
    k->Key = Code;
    k->Kind = gui::kkKeyDown;
    Root->DispatchKeyboard(k.Get());
    return k->Handled;
  }
  // Giving a row the focus must also make it the list's current item. A failed ASSERT here leaves
  // only this helper; the calling test goes on.
  void Current(int32_t Index) {
    Box->GetItem(Index)->SetFocus();
    ASSERT_EQ(Box->GetItemIndex(), Index);
  }

  // Opened when the fixture is constructed, before SetUp. It is a plain pointer so that TearDown
  // can end the scope at a chosen point, after the tree is freed.
  gui::THandlerScope* Scope = new gui::THandlerScope;
  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  core::TRef<gui::TControlStyles> Styles;
  TStyledRoot* Root = nullptr;
  TGroupCheckListkBox* Box = nullptr;
  TLog Log;
};

TEST_F(GroupCheckList, TheBoxFillsItsParentAndStartsWithIndent12) {
  EXPECT_EQ(Box->Width, 300);
  EXPECT_EQ(Box->Height, 400);
  EXPECT_EQ(Box->GroupFrame->Width, 300);
  // A box that had merely copied its parent's size when created would pass the checks above; the
  // resize shows that it follows.
  Root->SetSize(250, 120);
  EXPECT_EQ(Box->Width, 250);
  EXPECT_EQ(Box->GroupFrame->Height, 120);
  EXPECT_EQ(Box->Indent, 12);
}

TEST_F(GroupCheckList, DropsBeforeAHeaderAndAcrossGroupsAreRefused) {
  MakeTwoGroups();
  TCheckListItem* a = Box->GetItem(1);
  TCheckListItem* c = Box->GetItem(4);
  // Index is the gap in front of the row with that number, and 6 is the end of the six rows. Row a
  // is in group 0 and may go to gaps 1 to 3, where 3, just before the second header, is still the
  // end of its group. Row c is in group 1 and is accepted at 4 to 6; 7 lies past the end.
  struct TCase {
    TFrameListItem* Dragged;
    int32_t Index;
    bool Allowed;
  } cases[] = {
      {a, 0, false}, {a, 1, true},  {a, 2, true},  {a, 3, true},       {a, 4, false},
      {a, 5, false}, {a, 6, false}, {c, 0, false}, {c, 2, false},      {c, 4, true},
      {c, 5, true},  {c, 6, true},  {c, 7, false}, {nullptr, 3, true},  // not a check-list row: only the
                                                                        // place counts
  };
  for (const TCase& k : cases)
    EXPECT_EQ(Box->CanDropAt(k.Dragged, k.Index), k.Allowed) << "index " << k.Index;
}

TEST_F(GroupCheckList, AListWithoutALeadingHeaderTakesEveryDrop) {
  EXPECT_TRUE(Box->CanDropAt(nullptr, 0));  // empty
  TCheckListItem* a = Box->AddCheckItem(u"a", false);
  Box->AddHeader(u"h")->Group = 5;
  // Row 0 is a and row 1 the header, so gap 2 lies under a header of group 5. It is accepted all
  // the same, because the list does not begin with a header.
  for (int32_t i = 0; i <= 2; ++i) EXPECT_TRUE(Box->CanDropAt(a, i));
}

TEST_F(GroupCheckList, SpaceTogglesACheckItemAndDoesNothingOnAHeader) {
  MakeTwoGroups();
  Current(0);
  // Building the list can raise OnChanged too, so the count is compared with this value and not
  // with zero.
  const int32_t before = Log.Changes;
  // The header takes the key as handled even though nothing changes.
  EXPECT_TRUE(Key(0x20));
  EXPECT_EQ(Log.Changes, before);  // a header has no check box
  EXPECT_FALSE(Box->GetItem(0)->IsChecked());
  Current(2);
  EXPECT_TRUE(Key(0x20));
  EXPECT_TRUE(Box->GetItem(2)->IsChecked());
  EXPECT_GT(Log.Changes, before);
  EXPECT_TRUE(Key(0x20));
  EXPECT_FALSE(Box->GetItem(2)->IsChecked());
  EXPECT_TRUE(Box->GetItem(4)->IsChecked());  // removable items count as checked
}

TEST_F(GroupCheckList, AddCheckItemSetsTheStateQuietly) {
  const int32_t before = Log.Changes;
  TCheckListItem* item = Box->AddCheckItem(u"a", true);
  const int32_t afterAdd = Log.Changes;
  EXPECT_TRUE(item->IsChecked());
  item->SetChecked(false);
  // Going from true to false is a real change and must be reported, unlike the state passed to
  // AddCheckItem. Had that state been reported as well as the insertion, the difference checked
  // below would be 2.
  EXPECT_GT(Log.Changes, afterAdd);
  // The insertion itself is a change of the list, reported once; the state is not.
  EXPECT_LE(afterAdd - before, 1);
}

TEST_F(GroupCheckList, ARemoveQueryAnsweringFalseKeepsTheItemAndTrueRemovesIt) {
  MakeTwoGroups();
  Current(4);
  Log.Allow = false;
  // The key counts as handled even when the query refuses the removal.
  EXPECT_TRUE(Key(0x2E));
  EXPECT_EQ(Log.Queries, 1);
  EXPECT_EQ(Box->GetCount(), 6);
  Log.Allow = true;
  // Pressed again without another Current: the refusal has left row c current.
  EXPECT_TRUE(Key(0x2E));
  EXPECT_EQ(Log.Queries, 2);
  EXPECT_EQ(Box->GetCount(), 5);
  // Row d moves up from 5 to 4 once c is gone.
  EXPECT_EQ(Box->GetItem(4)->GetCaption()->Caption, u"d");
  // Delete on a check item removes nothing and asks nothing.
  Current(4);
  EXPECT_FALSE(Key(0x2E));
  EXPECT_EQ(Log.Queries, 2);
  EXPECT_EQ(Box->GetCount(), 5);
}

TEST_F(GroupCheckList, AnInsertionOutOfRangeAddsNothing) {
  MakeTwoGroups();
  // With six rows the valid positions are 0 to 6, so 7 is the first one refused.
  for (int32_t at : {-1, 7, 1000}) EXPECT_EQ(Box->InsertItem(at, ckCheck, u"x"), nullptr) << at;
  EXPECT_EQ(Box->InsertItem(0, 7, u"x"), nullptr);  // no such kind
  EXPECT_EQ(Box->GetCount(), 6);
  // A position equal to the count appends.
  EXPECT_NE(Box->InsertItem(6, ckRemovable, u"end"), nullptr);
  EXPECT_EQ(Box->GetCount(), 7);
  EXPECT_EQ(Box->GetItem(-1), nullptr);
  // Bad indexes are answered with null or -1, so callers can probe without checking the range
  // first.
  EXPECT_EQ(Box->GetItemGroup(100), -1);
  EXPECT_EQ(Box->GetItemGroup(4), 1);
  EXPECT_EQ(TCheckListItem::GetKind(nullptr), ckNone);
}

TEST_F(GroupCheckList, TheHeaderLineGivesAMarginOf8AndARule) {
  MakeTwoGroups();
  TCheckListItem* header = Box->GetItem(0);
  const int32_t left = header->GetMargins().Left;
  header->ShowHeaderLine();
  EXPECT_EQ(header->GetMargins().Left, left + 8);
  ASSERT_NE(header->HeaderLine, nullptr);
  EXPECT_EQ(header->HeaderLine->Color, 0xFFD5DFE5u);
  EXPECT_EQ(header->HeaderLine->Height, 1);
  // The rule ends at least 24 short of the row's right edge: in a row 300 wide, at 276 or before.
  EXPECT_LE(header->HeaderLine->GetBoundsRect().Right, header->Width - 24);
}

TEST_F(GroupCheckList, TheDeleteButtonsPicturesAreOurs16x16AndCentred) {
  core::TRef<raster::TImage> pictures[3];
  GetDeleteButtonPictures(pictures);
  for (auto& p : pictures) {
    ASSERT_NE(p.Get(), nullptr);
    EXPECT_EQ(p->Params().Size.Width, 16);
    EXPECT_EQ(p->Params().Size.Height, 16);
  }
  MakeTwoGroups();
  TCheckListItem* c = Box->GetItem(4);
  ASSERT_NE(c->Button, nullptr);
  EXPECT_EQ(c->Button->Bitmap, c->ButtonImages[0].Get());
  // A removable row has no check box at all, although IsChecked reports it as checked. Code that
  // walks the rows must test CheckBox for null.
  EXPECT_EQ(c->CheckBox, nullptr);
  EXPECT_NE(Box->GetItem(1)->CheckBox, nullptr);
  EXPECT_FALSE(Box->GetItem(1)->CheckBox->GetTabStop());
}

// The button's release removes its own row from inside the row's handler
// (and the key does from inside the list's): the memory must wait for the
// end of the handler scope, and nothing may touch it afterwards.
TEST_F(GroupCheckList, RowsFreedFromTheirOwnHandlersAreCleanUnderAsan) {
  MakeTwoGroups();
  // A seventh row, so that one removable item is left for the key path after the mouse has removed
  // c.
  Box->AddRemovableItem(u"e")->Group = 1;
  TCheckListItem* c = Box->GetItem(4);
  gui::TFrameImage* button = c->Button;
  // Worked out once, while the button exists. The same point is used again after the removal, when
  // c and button must no longer be read.
  const core::TPoint at = button->ClientToDevice(button->Width / 2, button->Height / 2);
  gui::TDrawFrame* root = Root->Frame;
  // The count may already be above zero here, so only its growth is checked later.
  const int32_t pending = gui::DeferredFreeCount();
  Device->DispatchMouse(root, at, at, 0, gui::maMove, 0, true);
  EXPECT_EQ(c->ButtonState, TCheckListItem::bsHot);
  Device->DispatchMouse(root, at, at, 0x10, gui::maDown, gui::mbLeft, true);
  EXPECT_EQ(c->ButtonState, TCheckListItem::bsPressed);
  Device->DispatchMouse(root, at, at, 0, gui::maUp, gui::mbLeft, true);
  EXPECT_EQ(Log.Queries, 1);
  EXPECT_EQ(Box->GetCount(), 6);
  EXPECT_GT(gui::DeferredFreeCount(), pending);  // the memory waits for the scope's end
  // A move over the place where the freed button was: a hover or capture pointer still kept to it
  // would be followed here.
  Device->DispatchMouse(root, at, at, 0, gui::maMove, 0, true);
  // The key path: the last removable item, current, Delete.
  Current(5);
  // Without c the rows are First, a, b, Second, d, e, so index 5 is e.
  EXPECT_TRUE(Key(0x2E));
  EXPECT_EQ(Box->GetCount(), 5);
  // Releases the waiting memory while the box is still alive, so a pointer to a removed row left
  // in the tree would show up when TearDown frees it.
  gui::FlushDeferredFree();
}

TEST_F(GroupCheckList, APressThatLeavesTheButtonRemovesNothing) {
  MakeTwoGroups();
  TCheckListItem* c = Box->GetItem(4);
  gui::TFrameImage* button = c->Button;
  const core::TPoint at = button->ClientToDevice(button->Width / 2, button->Height / 2);
  const core::TPoint away = Box->GetItem(1)->ClientToDevice(2, 2);
  gui::TDrawFrame* root = Root->Frame;
  Device->DispatchMouse(root, at, at, 0x10, gui::maDown, gui::mbLeft, true);
  // The button is still held during this move; leaving the picture alone puts the state back to
  // normal.
  Device->DispatchMouse(root, away, away, 0x10, gui::maMove, 0, true);
  EXPECT_EQ(c->ButtonState, TCheckListItem::bsNormal);
  Device->DispatchMouse(root, away, away, 0, gui::maUp, gui::mbLeft, true);
  // The query is not even asked, so the row stays without the handler having to refuse.
  EXPECT_EQ(Log.Queries, 0);
  EXPECT_EQ(Box->GetCount(), 6);
}

TEST_F(GroupCheckList, TheGhostShowsTheItemsTextAndADisabledCopyOfItsMark) {
  MakeTwoGroups();
  TDragDropFrameListHelper* drag = GetDragDropFrameListHelper(Box->GetList(), Box->ListBox);
  ASSERT_NE(drag->OnCreateGhost.Code, nullptr);
  ASSERT_NE(drag->OnCanDropAt.Code, nullptr);
  struct TCase {
    int32_t Index;
    const char16_t* Text;
    bool Check, Image;
  } cases[] = {{1, u"a", true, false}, {4, u"c", false, true}, {0, u"First", false, false}};
  for (const TCase& k : cases) {
    TCheckListItem* item = Box->GetItem(k.Index);
    gui::TFrameControl* ghost = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    ghost->SetSize(item->Width, item->Height);
    // The handler is called directly, without a drag. It only fills the ghost, which the test has
    // made and sized like the row.
    drag->OnCreateGhost.Code(drag->OnCreateGhost.Data, item, ghost);
    auto* caption = dynamic_cast<gui::TFrameCaption*>(gui::FindControlByName(ghost, u"ghostcaption"));
    ASSERT_NE(caption, nullptr);
    EXPECT_EQ(caption->Caption, k.Text);
    // A ghost without a mark gives null here, which is the expected result for the removable row
    // and the header.
    auto* check = dynamic_cast<controls::TFrameCheckBox*>(gui::FindControlByName(ghost, u"ghostcheck"));
    EXPECT_EQ(check != nullptr, k.Check) << k.Index;
    if (check) {
      EXPECT_FALSE(check->GetEnabled());
      EXPECT_EQ(check->GetChecked(), item->IsChecked());
    }
    // The removable row's mark is looked for among the caption's children, and it counts only if
    // it is disabled and has a bitmap.
    bool image = false;
    for (gui::TFrameControl* c = caption->FirstChild(); c; c = c->NextSibling())
      if (auto* picture = dynamic_cast<gui::TFrameImage*>(c))
        image = !picture->GetEnabled() && picture->Bitmap;
    EXPECT_EQ(image, k.Image) << k.Index;
    auto* panel = dynamic_cast<gui::TFramePanel*>(gui::FindControlByName(ghost, u"ghostpanel"));
    ASSERT_NE(panel, nullptr);
    // The top byte of the colour is its alpha: 200 of 255, so the ghost's panel is partly
    // see-through.
    EXPECT_EQ(panel->Color >> 24, 200u);
    ghost->Free();
  }
}

}  // namespace group_check_list_test
}  // namespace lists
