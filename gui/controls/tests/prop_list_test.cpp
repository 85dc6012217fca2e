// The property list on a control tree without a window: the two-column
// layout at scale 1, radio groups, which changes are reported, the report
// lock, moving rows, caption links, and a handler that frees the row it is
// told about (clean under the address sanitizer).
#include "gui/controls/prop_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream.h"
#include "core/utf8.h"
#include "gui/controls/control_creators.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/core/control_styles.h"
#include "gui/core/frame_panel.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/control_fixture.h"

namespace controls {
namespace prop_list_test {

using core::UString;

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n";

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

gui::TFrameControl* NewPlainCheckBox(gui::TDrawFrame* Frame, const UString& Name) {
  auto* box = core::Create<TFrameCheckBox>(Frame);
  box->SetName(Name);
  return box;
}
gui::TFrameControl* NewPlainRadioButton(gui::TDrawFrame* Frame, const UString& Name) {
  auto* radio = core::Create<TFrameRadioButton>(Frame);
  radio->SetName(Name);
  return radio;
}

// The fixture's tree lives outside any handler scope, as a form's controls
// do between the form's entry points.
class PropList : public ::testing::Test {
 protected:
  void SetUp() override {
    Saved = ControlCreators();
    ControlCreators().CheckBox = &NewPlainCheckBox;
    ControlCreators().RadioButton = &NewPlainRadioButton;
    StartScrollBarUnit();
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Device = core::New<gui::fixture::TTextDevice>(96);
    Styles = core::New<gui::TControlStyles>(Store.Get(), Device.Get());
    Root = core::Create<TStyledRoot>(Device->CreateRootFrame().Detach(), Styles.Get());
    Root->SetSize(600, 400);
    List = CreateFramePropList(Root, u"props");
    List->OnItemChange = [this](TFramePropList* L, TFramePropItem* Item) {
      EXPECT_EQ(L, List);
      Log.push_back(core::UTF16ToUTF8(Item->Caption->Caption));
    };
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    gui::FlushDeferredFree();
    Styles.Reset();
    Store.Reset();
    ControlCreators() = Saved;
  }
  TFramePropItem* Row(int32_t Kind, const UString& Caption) { return AddPropItem(List, Kind, Caption); }
  TFrameEdit* EditOn(TFramePropItem* Item) {
    TFrameEdit* edit = CreateFrameEdit(Item->CreateChildFrame());
    Item->SetEditor(edit);
    return edit;
  }
  std::vector<int32_t> Order() const {
    std::vector<int32_t> order;
    for (TFramePropItem* row : List->Items)
      order.push_back(std::stoi(core::UTF16ToUTF8(row->Caption->Caption)));
    return order;
  }

  TControlCreators Saved;
  core::TRef<gui::TStylesStore> Store;
  core::TRef<gui::fixture::TTextDevice> Device;
  core::TRef<gui::TControlStyles> Styles;
  TStyledRoot* Root = nullptr;
  TFramePropList* List = nullptr;
  std::vector<std::string> Log;
};

TEST_F(PropList, A300PixelViewGivesLabels180AndEditors112) {
  TFramePropItem* plain = Row(TFramePropItem::lkCaption, u"Width");
  TFrameEdit* edit = EditOn(plain);
  TFramePropItem* check = Row(TFramePropItem::lkCheck, u"Loop");
  TFrameEdit* edit2 = EditOn(check);
  TFramePropItem* bare = Row(TFramePropItem::lkCaption, u"Note");
  EXPECT_EQ(List->ColumnGap, 8);
  EXPECT_EQ(List->RowGap, 8);
  List->SetSize(300, 1000);  // tall enough for no vertical bar
  for (TFramePropItem* row : {plain, check}) {
    EXPECT_EQ(row->Label->Width, 180);
    EXPECT_EQ(row->Label->GetPosition().X, 0);
    EXPECT_EQ(row->Editor->Width, 112);
    EXPECT_EQ(row->Editor->GetPosition().X, 188);
    EXPECT_EQ(row->Width, 300);
    EXPECT_EQ(row->Height, std::max(row->Editor->Height, row->Label->Height));
  }
  EXPECT_EQ(bare->Label->Width, 300);  // no editor: the label takes the row
  // Rows stacked 8 apart from the top; the content as tall as they are.
  EXPECT_EQ(plain->GetPosition().Y, 0);
  EXPECT_EQ(check->GetPosition().Y, plain->Height + 8);
  EXPECT_EQ(bare->GetPosition().Y, plain->Height + check->Height + 16);
  EXPECT_EQ(List->ContentPanel->Height, plain->Height + check->Height + bare->Height + 16);
  EXPECT_EQ(List->ContentPanel->Width, 300);
  (void)edit;
  (void)edit2;
  // Margins come off the usable width and sit around the rows.
  List->Margins = {10, 4, 10, 6};
  List->SetSize(320, 1000);
  EXPECT_EQ(plain->Label->Width, 180);
  EXPECT_EQ(plain->GetPosition().X, 10);
  EXPECT_EQ(plain->GetPosition().Y, 4);
  EXPECT_EQ(List->ContentPanel->Width, 320);
  EXPECT_EQ(List->ContentPanel->Height, 4 + plain->Height + check->Height + bare->Height + 16 + 6);
}

// The rows follow the view's width: resizing never brings a horizontal bar,
// and a list that keeps its vertical bar makes and frees no control while
// it is dragged narrower and wider.
TEST_F(PropList, ResizingMakesNoHorizontalBarAndFreesNothing) {
  for (int32_t i = 0; i < 40; ++i) EditOn(Row(TFramePropItem::lkCaption, u"row"));
  gui::THandlerScope entry;
  List->SetSize(300, 200);
  ASSERT_TRUE(List->VertScrollBar);
  const int32_t freed = gui::DeferredFreeCount();
  for (int32_t w = 300; w > 200; w -= 7) {
    List->SetSize(w, 200);
    EXPECT_FALSE(List->HorzScrollBar) << w;
    EXPECT_EQ(List->ContentPanel->Width, List->ViewPanel->Width) << w;
    EXPECT_EQ(List->GetItem(0)->Width, List->UsableWidth()) << w;
  }
  List->SetSize(320, 200);
  EXPECT_EQ(gui::DeferredFreeCount(), freed);
}

TEST_F(PropList, CheckingARadioRowUnchecksItsGroupOnly) {
  std::vector<TFramePropItem*> rows;
  for (int32_t i = 0; i < 5; ++i) {
    rows.push_back(Row(TFramePropItem::lkRadio, UString(1, char16_t(u'0' + i))));
    rows.back()->RadioGroup = i < 3 ? 1 : 2;
  }
  rows[0]->SetChecked(true);
  rows[3]->SetChecked(true);
  rows[1]->SetChecked(true);
  const std::vector<bool> expected{false, true, false, true, false};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]->GetChecked(), expected[i]) << i;
  // A click on the radio's own button counts the same.
  static_cast<TFrameRadioButton*>(rows[2]->Label)->SetChecked(true);
  EXPECT_FALSE(rows[1]->GetChecked());
  EXPECT_TRUE(rows[3]->GetChecked());
  TFramePropItem* plain = Row(TFramePropItem::lkCaption, u"9");
  plain->SetChecked(true);
  EXPECT_FALSE(plain->GetChecked());
}

TEST_F(PropList, LabelChangesAreReportedOnlyWithNotifyLabelEditorChangesAlways) {
  TFramePropItem* check = Row(TFramePropItem::lkCheck, u"check");
  TFrameEdit* edit = EditOn(check);
  check->SetChecked(true);
  EXPECT_TRUE(Log.empty());
  edit->SetText(u"5");
  EXPECT_EQ(Log, std::vector<std::string>({"check"}));
  check->NotifyLabel = 1;
  check->SetChecked(false);
  EXPECT_EQ(Log, std::vector<std::string>({"check", "check"}));
  TFramePropItem* radio = Row(TFramePropItem::lkRadio, u"radio");
  radio->SetChecked(true);
  EXPECT_EQ(Log.size(), 2u);
  radio->NotifyLabel = 1;
  radio->SetChecked(false);
  EXPECT_EQ(Log, std::vector<std::string>({"check", "check", "radio"}));
  // A replaced editor is no longer followed.
  TFrameEdit* other = EditOn(check);
  edit->SetText(u"6");
  EXPECT_EQ(Log.size(), 3u);
  other->SetText(u"7");
  EXPECT_EQ(Log.size(), 4u);
}

TEST_F(PropList, AHandlerChangingItsRowsEditorIsNotCalledAgain) {
  TFramePropItem* row = Row(TFramePropItem::lkCaption, u"value");
  TFrameEdit* edit = EditOn(row);
  int32_t calls = 0;
  List->OnItemChange = [&](TFramePropList*, TFramePropItem* Item) {
    ++calls;
    EXPECT_EQ(Item->ChangeLock, 1);
    Item->SetValueText(u"normalised");
  };
  edit->SetText(u"typed");
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(edit->GetText(), u"normalised");
  EXPECT_EQ(row->ChangeLock, 0);
  edit->SetText(u"again");
  EXPECT_EQ(calls, 2);
}

TEST_F(PropList, MovingRowsKeepsIndexesAndPastTheLastAnswersFalse) {
  for (int32_t i = 0; i < 4; ++i) Row(TFramePropItem::lkCaption, UString(1, char16_t(u'0' + i)));
  TFramePropItem* two = List->GetItem(2);
  EXPECT_FALSE(List->MoveItem(4, two));
  EXPECT_FALSE(List->MoveItem(-1, two));
  EXPECT_EQ(Order(), std::vector<int32_t>({0, 1, 2, 3}));
  EXPECT_TRUE(List->MoveItem(0, two));
  EXPECT_EQ(Order(), std::vector<int32_t>({2, 0, 1, 3}));
  EXPECT_TRUE(List->MoveItem(3, two));
  EXPECT_EQ(Order(), std::vector<int32_t>({0, 1, 3, 2}));
  List->Add(List->GetItem(0));
  EXPECT_EQ(Order(), std::vector<int32_t>({1, 3, 2, 0}));
  for (int32_t i = 0; i < List->Count(); ++i) EXPECT_EQ(List->GetItem(i)->ListIndex, i);
  EXPECT_EQ(List->GetItem(4), nullptr);
  // Removed, a row is detached; freed on its own, a row leaves its list.
  TFramePropItem* removed = List->Remove(1);
  EXPECT_EQ(removed->List, nullptr);
  EXPECT_EQ(Order(), std::vector<int32_t>({1, 2, 0}));
  EXPECT_EQ(List->Remove(7), nullptr);
  EXPECT_TRUE(List->MoveItem(1, removed));
  EXPECT_EQ(Order(), std::vector<int32_t>({1, 3, 2, 0}));
  removed->Free();
  EXPECT_EQ(Order(), std::vector<int32_t>({1, 2, 0}));
  for (int32_t i = 0; i < List->Count(); ++i) EXPECT_EQ(List->GetItem(i)->ListIndex, i);
  List->Clear();
  EXPECT_EQ(List->Count(), 0);
}

TEST_F(PropList, ACaptionLinkWritesItsTextIntoTheEditWhichReportsAChange) {
  TFramePropItem* row = Row(TFramePropItem::lkCaption, u"link");
  TFrameEdit* edit = EditOn(row);
  row->SetLink(u"1920");
  row->SetLink(u"1280");  // a second call only changes the text
  row->Caption->Click();
  EXPECT_EQ(edit->GetText(), u"1280");
  EXPECT_EQ(Log, std::vector<std::string>({"link"}));
  // A panel editor gets the text as its caption text; other controls refuse.
  TFramePropItem* shown = Row(TFramePropItem::lkCaption, u"shown");
  gui::TFramePanel* panel = gui::NewPanel(shown->CreateChildFrame(), u"value");
  shown->SetEditor(panel);
  EXPECT_TRUE(shown->SetValueText(u"abc"));
  EXPECT_EQ(panel->Text, u"abc");
  EXPECT_EQ(shown->GetValueText(u"d"), u"abc");
  TFramePropItem* opaque = Row(TFramePropItem::lkCaption, u"opaque");
  opaque->SetEditor(core::Create<gui::TFrameControl>(opaque->CreateChildFrame()));
  EXPECT_FALSE(opaque->SetValueText(u"x"));
  EXPECT_EQ(opaque->GetValueText(u"d"), u"d");
  opaque->OnGetText = [](TFramePropItem*, const UString& Default) { return Default + u"!"; };
  opaque->OnSetText = [](TFramePropItem*, const UString&) { return true; };
  EXPECT_TRUE(opaque->SetValueText(u"x"));
  EXPECT_EQ(opaque->GetValueText(u"d"), u"d!");
}

// The handler frees the row (or the whole list) while its editor's event is
// being reported, inside the form's entry point (a handler scope, as every
// input reaches the tree), and runs a nested entry point of its own (as a
// modal form's loop does) before it returns: neither the report nor the
// editor's event code may touch returned memory.
TEST_F(PropList, AHandlerFreeingItsRowIsClean) {
  for (const bool wholeList : {false, true}) {
    SCOPED_TRACE(wholeList ? "the whole list" : "the row");
    if (!List) List = CreateFramePropList(Root, u"props");
    TFramePropItem* keep = Row(TFramePropItem::lkCaption, u"keep");
    TFramePropItem* row = Row(TFramePropItem::lkCaption, u"gone");
    TFrameEdit* edit = EditOn(row);
    int32_t calls = 0;
    List->OnItemChange = [&](TFramePropList* L, TFramePropItem* Item) {
      ++calls;
      if (wholeList)
        L->Free();
      else
        Item->Free();
      gui::THandlerScope nested;
    };
    {
      gui::THandlerScope entry;
      edit->SetText(u"x");
      EXPECT_GT(gui::DeferredFreeCount(), 0);
    }
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(gui::DeferredFreeCount(), 0);
    if (wholeList) {
      List = nullptr;
    } else {
      EXPECT_EQ(List->Count(), 1);
      EXPECT_EQ(List->GetItem(0), keep);
      List->Free();
      List = nullptr;
    }
  }
}

}  // namespace prop_list_test
}  // namespace controls
