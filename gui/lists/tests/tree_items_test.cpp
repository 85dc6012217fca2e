// The tree on a frame list without a window: which rows collapsing and
// expanding show and make selectable, a hidden parent row, the arrow's
// presses and double clicks, the right press, the arrow's place at two
// scales, and a node freed by its own context-menu callback.
#include "gui/lists/tree_items.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/raster/vector_icon.h"
#include "gui/core/control_styles.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"

namespace lists {
namespace tree_items_test {

class TStyledRoot : public gui::TFrameControl {
 public:
  TStyledRoot(gui::TDrawFrame* Frame, gui::TControlStyles* AStyles) : TFrameControl(Frame), Styles(AStyles) {}
  gui::TControlStyles* GetControlStyles() override { return Styles.Get(); }
  core::TRef<gui::TControlStyles> Styles;

 protected:
  void Dispose() override {
    TFrameControl::Dispose();
    Styles.Reset();
  }
};

class TFixedRow : public TFrameListItem {
 public:
  TFixedRow(TFrameList* AList, int32_t AIndex) : TFrameListItem(AList, AIndex) {}

 protected:
  int32_t MeasureHeight(int32_t) override { return 18; }
};

class TreeItems : public ::testing::Test {
 protected:
  void Build(float Dpi) {
    Device = core::New<gui::fixture::TRecordingDevice>(Dpi);
    Styles = core::New<gui::TControlStyles>(nullptr, Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(400, 400);
    List = core::Create<TFrameList>(Root->CreateChildFrame());
    List->SetSize(300, 400);
  }
  void SetUp() override { Build(96); }
  void TearDown() override {
    Nodes.clear();
    if (TreeRoot) TreeRoot->Free();
    core::Free(Root);
    delete Scope;
  }
  // Node I of the tree: a child of Parents[I] (-1: the root), with a row.
  void MakeTree(const std::vector<int>& Parents) {
    for (size_t i = 0; i < Parents.size(); ++i) {
      TTreeItem* parent = Parents[i] < 0 ? nullptr : Nodes[size_t(Parents[i])];
      TTreeItem* node = core::Create<TTreeItem>(parent, u"node");
      if (!parent) TreeRoot = node;
      node->SetRow(core::Create<TFixedRow>(List, List->GetCount()));
      Nodes.push_back(node);
    }
    TreeRoot->ArrangeRows(0);
  }
  std::vector<int> Shown() {
    std::vector<int> v;
    for (TTreeItem* n : Nodes) {
      EXPECT_EQ(n->Row->GetVisible(), n->Row->GetSelectable());
      v.push_back(n->Row->GetVisible());
    }
    return v;
  }
  core::TRef<gui::TMouseEx> MouseOf(int32_t Kind, int32_t Button, int32_t Hit) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->Button = Button;
    m->Hit = Hit;
    m->Shift = Button == gui::mbRight ? 0x20 : 0x10;
    return m;
  }
  TFrameTreeIcon* IconOf(TTreeItem* Node) {
    return dynamic_cast<TFrameTreeIcon*>(gui::FindControlByName(Node->Row->GetCaption(), Node->IconName));
  }

  gui::THandlerScope* Scope = new gui::THandlerScope;
  core::TRef<gui::fixture::TRecordingDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  TStyledRoot* Root = nullptr;
  TFrameList* List = nullptr;
  TTreeItem* TreeRoot = nullptr;
  std::vector<TTreeItem*> Nodes;
};

// 0 root; 1, 2 its children; 3, 4 children of 1; 5 a child of 3.
const std::vector<int> kTree = {-1, 0, 0, 1, 1, 3};

TEST_F(TreeItems, CollapsingHidesTheSubtreeAndExpandingShowsOnlyOpenBranches) {
  MakeTree(kTree);
  EXPECT_EQ(Nodes[3]->Row->ListIndex, 2);  // depth first: 0 1 3 5 4 2
  EXPECT_EQ(Nodes[5]->Row->ListIndex, 3);
  EXPECT_EQ(Nodes[2]->Row->ListIndex, 5);
  EXPECT_EQ(Shown(), (std::vector<int>{1, 0, 0, 0, 0, 0}));
  struct TStep {
    int Node, State;
    std::vector<int> Shown;
  } steps[] = {
      {0, tsExpanded, {1, 1, 1, 0, 0, 0}},
      {1, tsExpanded, {1, 1, 1, 1, 1, 0}},
      {0, tsCollapsed, {1, 0, 0, 0, 0, 0}},
      {3, tsExpanded, {1, 0, 0, 0, 0, 0}},  // its parent's branch is shut
      {0, tsExpanded, {1, 1, 1, 1, 1, 1}},
      {1, tsCollapsed, {1, 1, 1, 0, 0, 0}},
  };
  for (const TStep& s : steps) {
    Nodes[size_t(s.Node)]->SetExpanded(s.State);
    EXPECT_EQ(Shown(), s.Shown) << "node " << s.Node << " state " << s.State;
  }
  // A hidden row never becomes current by key.
  List->SetActiveControl(Nodes[2]->Row);
  EXPECT_EQ(List->FindPrevItem(Nodes[2]->Row, true), Nodes[1]->Row);
}

TEST_F(TreeItems, AHiddenParentRowKeepsAnExpandedChildHidden) {
  MakeTree(kTree);
  Nodes[0]->SetExpanded(tsExpanded);
  Nodes[1]->SetExpanded(tsExpanded);
  Nodes[1]->Row->SetVisible(false);  // the owner hides the parent's row
  Nodes[3]->UpdateVisibility();
  EXPECT_FALSE(Nodes[3]->Row->GetVisible());
  EXPECT_FALSE(Nodes[3]->Row->GetSelectable());
}

TEST_F(TreeItems, TheFirstChildCollapsesALeafAndASecondLeavesTheState) {
  TTreeItem* parent = core::Create<TTreeItem>(nullptr, u"p");
  TreeRoot = parent;
  EXPECT_EQ(parent->Expanded, tsLeaf);
  core::Create<TTreeItem>(parent, u"a");
  EXPECT_EQ(parent->Expanded, tsCollapsed);
  parent->SetExpanded(tsExpanded);
  core::Create<TTreeItem>(parent, u"b");
  EXPECT_EQ(parent->Expanded, tsExpanded);
  EXPECT_EQ(parent->GetCount(), 2);
  EXPECT_EQ(parent->GetItem(1)->GetLevel(), 1);
  EXPECT_EQ(parent->GetItem(2), nullptr);
  EXPECT_EQ(parent->GetItem(-1), nullptr);
  parent->GetItem(1)->SetIndexInParent(0);
  EXPECT_EQ(parent->GetItem(0)->Text, u"b");
  parent->DeleteChild(0);
  EXPECT_EQ(parent->GetCount(), 1);
  EXPECT_EQ(parent->GetItem(0)->Text, u"a");
}

TEST_F(TreeItems, ADoubleClickOnTheArrowTogglesOnceAndOnTheRowToggles) {
  MakeTree(kTree);
  TTreeItem* node = Nodes[0];
  TFrameTreeIcon* icon = IconOf(node);
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->Arrow->GetName(), u"Arrow");
  int32_t changes = 0;
  node->OnExpandChanged = {[](void* Data, TTreeItem*) { ++*static_cast<int32_t*>(Data); }, &changes};
  // Down, up, double click, up on the arrow (hit code 2).
  for (int32_t kind : {gui::maDown, gui::maUp, gui::maDoubleClick, gui::maUp})
    icon->MouseEvent(MouseOf(kind, gui::mbLeft, 2).Get());
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(node->Expanded, tsExpanded);
  EXPECT_EQ(icon->State, tsExpanded);
  // A double click on the rest of the row (hit code 1) toggles.
  node->HandleEvent(node->Row, gui::ceMouseEvent, MouseOf(gui::maDoubleClick, gui::mbLeft, 1).Get());
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(node->Expanded, tsCollapsed);
  // A press on the row is no press on the arrow.
  node->HandleEvent(node->Row, gui::ceMouseEvent, MouseOf(gui::maDown, gui::mbLeft, 1).Get());
  EXPECT_EQ(changes, 2);
  // The arrow answers hit code 2 inside itself, the leaf's arrow shows nothing.
  core::TRef<gui::TMouseEx> probe = MouseOf(gui::maMove, gui::mbNone, 0);
  probe->Pos = {1, 1};
  EXPECT_EQ(icon->HitTest(probe.Get()), 2);
  EXPECT_EQ(IconOf(Nodes[5])->Icon.Get(), nullptr);
}

// The same through the device: the press reaches the arrow (hit code 2),
// the double click as well, and only the press toggles; a double click on
// the row's text toggles.
TEST_F(TreeItems, ThroughTheDeviceADoubleClickOnTheArrowTogglesOnce) {
  MakeTree(kTree);
  TTreeItem* node = Nodes[0];
  TFrameTreeIcon* icon = IconOf(node);
  gui::TFrameImage* arrow = icon->Arrow;
  ASSERT_GT(arrow->Width, 0);
  const core::TPoint at = arrow->ClientToDevice(arrow->Width / 2, arrow->Height / 2);
  gui::TDrawFrame* root = Root->Frame;
  Device->DispatchMouse(root, at, at, 0, gui::maMove, 0, true);
  EXPECT_TRUE(icon->Hot);
  Device->DispatchMouse(root, at, at, 0x10, gui::maDown, gui::mbLeft, true);
  Device->DispatchMouse(root, at, at, 0, gui::maUp, gui::mbLeft, true);
  Device->DispatchMouse(root, at, at, 0x10, gui::maDoubleClick, gui::mbLeft, true);
  Device->DispatchMouse(root, at, at, 0, gui::maUp, gui::mbLeft, true);
  EXPECT_EQ(node->Expanded, tsExpanded);
  const core::TPoint text = node->Row->ClientToDevice(node->Row->Width - 10, node->Row->Height / 2);
  Device->DispatchMouse(root, text, text, 0, gui::maMove, 0, true);
  EXPECT_FALSE(icon->Hot);
  Device->DispatchMouse(root, text, text, 0x10, gui::maDown, gui::mbLeft, true);
  Device->DispatchMouse(root, text, text, 0, gui::maUp, gui::mbLeft, true);
  EXPECT_EQ(node->Expanded, tsExpanded);  // a single press on the row does not toggle
  Device->DispatchMouse(root, text, text, 0x10, gui::maDoubleClick, gui::mbLeft, true);
  Device->DispatchMouse(root, text, text, 0, gui::maUp, gui::mbLeft, true);
  EXPECT_EQ(node->Expanded, tsCollapsed);
  EXPECT_EQ(List->GetSelected(), node->Row);
}

TEST_F(TreeItems, ARightPressMakesTheRowCurrentWithTheMarksCollapsed) {
  MakeTree(kTree);
  Nodes[0]->SetExpanded(tsExpanded);
  List->MultiSelect = 1;
  List->MarksFollowSelection = 0;
  for (int i : {0, 1, 2}) Nodes[size_t(i)]->Row->SetSelected(true);
  List->SetActiveControl(Nodes[0]->Row);
  TTreeItem* menuNode = nullptr;
  Nodes[2]->OnContextMenu = {
      [](void* Data, TTreeItem* Node, gui::TMouseEx*) { *static_cast<TTreeItem**>(Data) = Node; }, &menuNode};
  Nodes[2]->HandleEvent(Nodes[2]->Row, gui::ceMouseEvent, MouseOf(gui::maDown, gui::mbRight, 1).Get());
  EXPECT_EQ(List->GetSelected(), Nodes[2]->Row);
  EXPECT_FALSE(Nodes[0]->Row->Selected);
  EXPECT_FALSE(Nodes[1]->Row->Selected);
  EXPECT_TRUE(Nodes[2]->Row->Selected);
  EXPECT_EQ(List->MarksFollowSelection, 0);
  EXPECT_EQ(menuNode, nullptr);
  Nodes[2]->HandleEvent(Nodes[2]->Row, gui::ceMouseEvent, MouseOf(gui::maUp, gui::mbRight, 1).Get());
  EXPECT_EQ(menuNode, Nodes[2]);
}

TEST_F(TreeItems, ANodeFreedByItsOwnContextMenuCallbackIsCleanUnderAsan) {
  MakeTree(kTree);
  Nodes[0]->SetExpanded(tsExpanded);
  Nodes[1]->OnContextMenu = {[](void*, TTreeItem* Node, gui::TMouseEx*) { Node->Free(); }, nullptr};
  TFrameListItem* row = Nodes[1]->Row;
  row->MouseEvent(MouseOf(gui::maUp, gui::mbRight, 1).Get());
  // The node and its subtree are gone from the root; their rows stay the list's.
  EXPECT_EQ(TreeRoot->GetCount(), 1);
  EXPECT_EQ(TreeRoot->GetItem(0), Nodes[2]);
  Nodes.erase(Nodes.begin() + 1, Nodes.begin() + 2);
  Nodes.clear();
  EXPECT_EQ(List->GetCount(), 6);
}

TEST_F(TreeItems, ARowFreedFirstUnbindsItsNode) {
  MakeTree(kTree);
  TFrameListItem* row = Nodes[2]->Row;
  row->Free();
  EXPECT_EQ(Nodes[2]->Row, nullptr);
  EXPECT_EQ(Nodes[2]->GetControl(), nullptr);
  Nodes[2]->SetCaption(u"still fine");
  EXPECT_EQ(List->GetCount(), 5);
}

// x = level x trunc(8 x scale) + trunc(4 x scale), at scale 1 and 1.5.
TEST(TreeArrowGeometry, TheArrowsPlaceFollowsTheLevelAndTheScale) {
  struct TCase {
    int32_t Level;
    double Scale;
    int32_t X;
  } cases[] = {{0, 1, 4}, {1, 1, 12}, {3, 1, 28}, {0, 1.5, 6}, {1, 1.5, 18}, {3, 1.5, 42}, {2, 1.25, 25}};
  for (const TCase& c : cases)
    EXPECT_EQ(TFrameTreeIcon::ArrowX(c.Level, c.Scale), c.X) << c.Level << " at " << c.Scale;
}

class TreeItemsAt144 : public TreeItems {
 protected:
  void SetUp() override { Build(144); }
};

TEST_F(TreeItems, TheArrowImageSitsAtTheFormulasXAtScale1) {
  MakeTree(kTree);
  TFrameTreeIcon* icon = IconOf(Nodes[5]);  // level 3, a leaf: no picture, the place all the same
  EXPECT_EQ(icon->Arrow->GetPosition().X, 28);
  EXPECT_EQ(IconOf(Nodes[3])->Arrow->GetPosition().X, 20);
  EXPECT_EQ(IconOf(Nodes[3])->Width, 16 + 16);
}

TEST_F(TreeItemsAt144, TheArrowImageSitsAtTheFormulasXAtScale15) {
  MakeTree(kTree);
  EXPECT_EQ(IconOf(Nodes[5])->Arrow->GetPosition().X, 42);
  TFrameTreeIcon* icon = IconOf(Nodes[3]);
  EXPECT_EQ(icon->Arrow->GetPosition().X, 30);
  EXPECT_EQ(icon->Width, 24 + 24);
  // The collapsed picture at 1.5: 15 high (round(7.5) to even is 8, 8 x 2 - 1).
  ASSERT_NE(icon->Icon.Get(), nullptr);
  EXPECT_EQ(icon->Icon->Params().Size.Height, 15);
}

// The arrows' pictures are kept for every tree; the program's end releases
// them before the leak report is written (the exit handler runs this).
TEST(TreeArrowPictures, TheKeptArrowsLeaveTheLeakReportWhenReleased) {
  if (!core::LeakReportInThisBuild()) GTEST_SKIP() << "no leak report in this build";
  // A first round makes the process-wide helpers drawing needs (pixel
  // formats, converters), which stay and are no concern here.
  for (bool expanded : {false, true})
    for (bool hot : {false, true}) raster::GetTreeExpanderIcon(1.75f, expanded, hot);
  raster::ReleaseTreeExpanderIcons();
  core::LeakReportOff = false;  // from here on objects join the report's chain
  const std::string before = core::BuildLeakReportText();
  raster::TImage* kept = nullptr;
  for (bool expanded : {false, true})
    for (bool hot : {false, true}) kept = raster::GetTreeExpanderIcon(1.75f, expanded, hot).Get();
  core::LeakReportOff = true;
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(core::BuildLeakReportText(), before);
  raster::ReleaseTreeExpanderIcons();
  EXPECT_EQ(core::BuildLeakReportText(), before);
  // A use afterwards makes them again.
  EXPECT_NE(raster::GetTreeExpanderIcon(1.75f, true, false).Get(), nullptr);
}

}  // namespace tree_items_test
}  // namespace lists
