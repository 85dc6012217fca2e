// The frame list under careless use: very long lists (the layout, a scroll to
// the end and the teardown must stay linear), and click handlers that free the
// row or the whole list under the list's own feet.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/frame_list.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace list_stress {

constexpr uint16_t kEnd = 0x23;
constexpr uint16_t kEnter = 13;

// A captionless row of a fixed preferred height: the cheapest row there is.
class TFixedRow : public TFrameListItem {
 public:
  TFixedRow(TFrameList* AList, int32_t AIndex, int32_t AHeight) : TFrameListItem(AList, AIndex), Preferred(AHeight) {
    InvalidateSizeCache();
  }
  int32_t Preferred;

 protected:
  int32_t MeasureHeight(int32_t) override { return Preferred; }
};

double SecondsSince(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

class FrameListStress : public ::testing::Test {
 protected:
  void SetUp() override {
    core::TRef<gui::TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<gui::TFrameControl>(frame.Get());
    frame.Detach();
    Root->SetSize(300, 400);
    Root->SetFocused(true);
    List = core::Create<TFrameList>(Root->CreateChildFrame());
    List->SetBoundsRect({0, 0, 200, 400});
  }
  void TearDown() override {
    core::Free(Root);
    delete Scope;
    gui::ReleaseSharedControlStyles();
  }
  void Key(uint16_t Code, int32_t Kind) {
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = Code;
    key->Kind = Kind;
    Root->DispatchKeyboard(key.Get());
  }

  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TFrameControl* Root = nullptr;
  TFrameList* List = nullptr;
};

TEST_F(FrameListStress, ALongListLaysOutScrollsAndGoesAwayInLinearTime) {
  constexpr int32_t kRows = 100000;
  auto start = std::chrono::steady_clock::now();
  List->BeginUpdate();
  for (int32_t i = 0; i < kRows; ++i) core::Create<TFixedRow>(List, i, i % 3 == 2 ? INT32_MAX : 20);
  List->EndUpdate();
  const double build = SecondsSince(start);
  EXPECT_EQ(List->ContentHeight, INT32_MAX);
  EXPECT_EQ(List->GetItem(kRows - 1)->GetPosition().Y, INT32_MAX);
  EXPECT_EQ(List->GetItem(2)->GetPosition().Y, 40);

  start = std::chrono::steady_clock::now();
  List->SetFocus();
  List->GetItem(0)->SetFocus();
  Key(kEnd, gui::kkKeyDown);
  EXPECT_EQ(List->GetItemIndex(), kRows - 1);
  const double scroll = SecondsSince(start);

  start = std::chrono::steady_clock::now();
  core::Free(std::exchange(List, nullptr));
  const double teardown = SecondsSince(start);
  // Generous even under the address sanitizer: quadratic work here costs minutes.
  EXPECT_LT(build, 20.0);
  EXPECT_LT(scroll, 5.0);
  EXPECT_LT(teardown, 10.0);
  std::printf("build %.2f s, to the end %.2f s, teardown %.2f s\n", build, scroll, teardown);
}

TEST_F(FrameListStress, ClearOfALongListIsLinear) {
  constexpr int32_t kRows = 200000;
  List->BeginUpdate();
  for (int32_t i = 0; i < kRows; ++i) core::Create<TFixedRow>(List, i, 20);
  List->EndUpdate();
  const auto start = std::chrono::steady_clock::now();
  List->Clear();
  EXPECT_EQ(List->GetCount(), 0);
  EXPECT_EQ(List->ContentHeight, 0);
  EXPECT_LT(SecondsSince(start), 20.0);
}

TEST_F(FrameListStress, RowsOfNoNegativeOrLargestHeightStackWithoutWrapping) {
  struct TCase {
    const char* Name;
    std::vector<int32_t> Heights, Tops;
    int32_t Content;
  };
  const TCase cases[] = {
      {"negative counts as none", {20, -5, 7}, {0, 20, 20}, 27},
      {"zero", {0, 0, 3}, {0, 0, 0}, 3},
      {"largest, then more", {20, INT32_MAX, 20}, {0, 20, INT32_MAX}, INT32_MAX},
      {"two largest", {INT32_MAX, INT32_MAX, 1}, {0, INT32_MAX, INT32_MAX}, INT32_MAX},
      {"most negative", {INT32_MIN, 10}, {0, 0}, 10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    List->Clear();
    List->BeginUpdate();
    for (size_t i = 0; i < c.Heights.size(); ++i) core::Create<TFixedRow>(List, int32_t(i), c.Heights[i]);
    List->EndUpdate();
    for (size_t i = 0; i < c.Tops.size(); ++i) EXPECT_EQ(List->GetItem(int32_t(i))->GetPosition().Y, c.Tops[i]) << i;
    EXPECT_EQ(List->ContentHeight, c.Content);
    EXPECT_EQ(List->GetHeightAt(List->Width), c.Content);
  }
}

// Frees what the test names when the row it listens to is clicked.
class TFreeOnClick : public os::TEventHandler {
 public:
  gui::TFrameControl* Victim = nullptr;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
    if (Tag == gui::ceClick && Victim) core::Free(std::exchange(Victim, nullptr));
  }
};

TEST_F(FrameListStress, EnterWhoseClickFreesTheRowOrTheListIsClean) {
  for (const bool freeList : {false, true}) {
    SCOPED_TRACE(freeList ? "the list" : "the row");
    if (!List) List = core::Create<TFrameList>(Root->CreateChildFrame());
    List->BeginUpdate();
    for (int32_t i = 0; i < 3; ++i) List->AddItem(u"row");
    List->EndUpdate();
    TFrameListItem* row = List->GetItem(1);
    core::TRef<TFreeOnClick> handler = core::New<TFreeOnClick>();
    handler->Victim = freeList ? static_cast<gui::TFrameControl*>(List) : row;
    row->GetEvents()->Add(gui::ceClick, handler.Get());
    row->SetFocus();
    ASSERT_EQ(List->GetItemIndex(), 1);
    Key(kEnter, gui::kkChar);
    EXPECT_EQ(handler->Victim, nullptr);
    if (freeList) {
      List = nullptr;
      EXPECT_EQ(Root->ChildCount, 0);
    } else {
      EXPECT_EQ(List->GetCount(), 2);
      EXPECT_EQ(List->GetItemIndex(), 1);
      EXPECT_EQ(List->UpdateCount, 0);
    }
  }
}

// Frees a row of the list the first time the row it listens to changes.
class TFreeOnChange : public os::TEventHandler {
 public:
  gui::TFrameControl* Victim = nullptr;
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override {
    if (Tag == gui::ceChanged && Victim) core::Free(std::exchange(Victim, nullptr));
  }
};

// A mark handler that frees the anchor, or the rows ahead, while a
// Shift+Ctrl move is extending the anchor's mark over a range.
TEST_F(FrameListStress, RowsFreedByAMarkHandlerDuringARangeExtension) {
  for (const int32_t victim : {0, 3, 4}) {
    SCOPED_TRACE(victim);
    List->Clear();
    List->MultiSelect = 1;
    List->BeginUpdate();
    for (int32_t i = 0; i < 5; ++i) List->AddItem(u"row");
    List->EndUpdate();
    List->GetItem(0)->SetFocus();
    ASSERT_EQ(List->Anchor, List->GetItem(0));
    ASSERT_TRUE(List->GetItem(0)->Selected);
    core::TRef<TFreeOnChange> handler = core::New<TFreeOnChange>();
    handler->Victim = List->GetItem(victim);
    List->GetItem(1)->GetEvents()->Add(gui::ceChanged, handler.Get());
    core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
    key->Key = kEnd;
    key->Kind = gui::kkKeyDown;
    key->Shift = gui::ssShift | gui::ssCtrl;
    Root->DispatchKeyboard(key.Get());
    EXPECT_EQ(handler->Victim, nullptr);
    EXPECT_EQ(List->GetCount(), 4);
    EXPECT_EQ(List->UpdateCount, 0);
    // No crash, and the list stays whole: a current row of its own, the row
    // whose change freed the other marked.
    ASSERT_NE(List->GetSelected(), nullptr);
    EXPECT_EQ(List->GetSelected()->List, List);
    EXPECT_TRUE(List->GetItem(victim == 0 ? 0 : 1)->Selected);
  }
}

// A row that frees itself when it is marked: the anchor must not be left
// on it, or the next Shift+Ctrl move extends from a row that is gone.
TEST_F(FrameListStress, ARowThatFreesItselfWhenMarkedIsNoAnchor) {
  List->MultiSelect = 1;
  List->BeginUpdate();
  for (int32_t i = 0; i < 5; ++i) List->AddItem(u"row");
  List->EndUpdate();
  List->GetItem(0)->SetFocus();
  TFrameListItem* doomed = List->GetItem(1);
  core::TRef<TFreeOnChange> handler = core::New<TFreeOnChange>();
  handler->Victim = doomed;
  doomed->GetEvents()->Add(gui::ceChanged, handler.Get());
  core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
  key->Key = 0x28;  // Down, plain: row 1 becomes current and marked, and goes
  key->Kind = gui::kkKeyDown;
  Root->DispatchKeyboard(key.Get());
  EXPECT_EQ(handler->Victim, nullptr);
  ASSERT_EQ(List->GetCount(), 4);
  EXPECT_NE(List->Anchor, doomed);
  if (List->Anchor) {
    EXPECT_EQ(List->Anchor->List, List);
  }
  key->Key = 0x28;
  key->Shift = gui::ssShift | gui::ssCtrl;
  Root->DispatchKeyboard(key.Get());
  EXPECT_EQ(List->UpdateCount, 0);
  ASSERT_NE(List->GetSelected(), nullptr);
  EXPECT_EQ(List->GetSelected()->List, List);
}

}  // namespace list_stress
}  // namespace lists
