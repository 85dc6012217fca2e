// A group check list box with two groups in a drawn form on a real desktop
// (Xvfb at 96 pixels per inch, openbox), driven by xdotool: an item dragged
// within its group lands where it was dropped (the order read back through
// GetItem), the last item of a group dragged into the other group stays
// where it was (the drop is refused, the order unchanged), Space toggles
// the current check item and ImageMagick's import of its check box differs
// after the toggle and is back pixel for pixel after the second one (the
// checked picture is kept for the record), and Delete removes the current
// removable item after the remove query. Every wait is bounded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app_postman.h"
#include "core/multi_timer.h"
#include "core/stream.h"
#include "gui/controls/scroll_bar.h"
#include "gui/controls/std_controls.h"
#include "gui/controls/styled_check_box.h"
#include "gui/controls/tests/x11_form_test.h"
#include "gui/core/control_styles.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "gui/core/screen.h"
#include "gui/core/styles_store.h"
#include "gui/core/tests/styled_root.h"
#include "gui/core/win_application.h"
#include "gui/core/win_draw_forms.h"
#include "gui/core/win_forms.h"
#include "gui/lists/group_check_list.h"
#include "platform/window/sdl_backend.h"
#include "text/font_utils.h"

namespace lists {
// Named apart: the test files of this program share unity batches.
namespace group_check_x11 {

constexpr char kStyles[] =
    "[lightcolors]\nmin=#F0F0F0\nmax=#101010\n"
    "[default]\nobject def\n  fone=#E0E0E0\n  color=#101010\nend\n"
    "[txt]\nobject def\n  fone=#FFFFFF\n  color=#000000\nend\n"
    "object sel\n  fone=#3060C0\n  color=#FFFFFF\nend\n"
    // The check box's frame and mark, as vector icons.
    "[icons]\n"
    "object CheckBox:vi\n  size=13,13\n  object vl\n"
    "    path=m0,0 l13,0 l0,13 l-13,0 l0,-13 m1,1 l0,11 l11,0 l0,-11 l-11,0\n  end\nend\n"
    "object Check:vi\n  size=13,13\n  object vl\n    path=M3,5 L5.5,8 L10,3 L10,5.5 L5.5,10 L3,7.5\n  "
    "end\nend\n"
    "[checkbox]\nobject def\n  frame=1\nend\n";

void GroupCheckX11MakeController(gui::TKrForm* Form) { core::Create<gui::TWinFormController>(Form); }

class TCheckForm : public gui::TDrawFrameForm {
 public:
  TCheckForm() : gui::TDrawFrameForm(false, &GroupCheckX11MakeController) {}
};

using TOwner = gui::fixture::TStyledRoot;

constexpr int32_t kFormX = 120, kFormY = 90, kFormW = 260, kFormH = 360;

struct TQueries {
  int32_t Count = 0;
  core::UString Last;
};

class GroupCheckListX11 : public controls::x11_forms::TX11FormTest {
 protected:
  static void SetUpTestSuite() { StartDesktop(96); }
  static void TearDownTestSuite() { StopDesktop(); }

  void SetUp() override {
    ASSERT_TRUE(DesktopReady()) << "Xvfb, openbox or the SDL backend did not start";
    ToolSettleMs = 150;
    controls::StartScrollBarUnit();
    controls::StartStyledCheckUnit();
    text::InstallFontUtils();  // the form's text elements measure and draw through it
    StartApplication();
    gui::SetFormColor(0xE0, 0xE0, 0xE0);
    core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(std::string(kStyles));
    Store = core::New<gui::TStylesStore>(stream.Get(), gui::StylesSchemeName(0));
    Form = core::Create<TCheckForm>();
    Form->SetFormKind(0);  // borderless: the client area is the window
    Form->SetBounds({kFormX, kFormY, kFormX + kFormW, kFormY + kFormH});
    core::AddRef(Form->RootFrame());
    Root = core::Create<TOwner>(Form->RootFrame(), Store.Get());
    Root->SetSize(kFormW, kFormH);
    Root->SetFocused(true);
    Form->OnKeyboard = [root = Root](gui::TKeyboardData* Data) { root->DispatchKeyboard(Data); };
    Box = CreateGroupCheckListBox(Root, true);
    Box->OnRemoveQuery = {[](void* D, TGroupCheckListkBox*, TCheckListItem* Item, bool& Allow) {
                            auto* q = static_cast<TQueries*>(D);
                            ++q->Count;
                            q->Last = Item->GetCaption()->Caption;
                            Allow = true;
                          },
                          &Queries};
    int32_t group = -1;
    const auto add = [&](TCheckListItem* Item) {
      if (Item->Kind == ckHeader) ++group;
      Item->Group = group;
    };
    add(Box->AddHeader(u"First"));
    add(Box->AddCheckItem(u"Alpha", false));
    add(Box->AddCheckItem(u"Beta", true));
    add(Box->AddCheckItem(u"Gamma", false));
    add(Box->AddHeader(u"Second"));
    add(Box->AddCheckItem(u"Delta", false));
    add(Box->AddRemovableItem(u"Epsilon"));
    Box->GetItem(0)->ShowHeaderLine();
    Box->GetItem(4)->ShowHeaderLine();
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
  std::vector<std::string> Order() {
    std::vector<std::string> order;
    for (int32_t i = 0; i < Box->GetCount(); ++i) {
      const core::UString& text = Box->GetItem(i)->GetCaption()->Caption;
      order.emplace_back(text.begin(), text.end());
    }
    return order;
  }
  // A screen point in row I, Fraction of its height down, well right of
  // its check box (on the caption's text side, which the mouse passes). The
  // form's device coordinates are the screen's.
  core::TPoint RowPoint(int32_t I, double Fraction) {
    TCheckListItem* row = Box->GetItem(I);
    return row->ClientToDevice(row->Width - 30, int32_t(row->Height * Fraction));
  }
  void MoveTo(core::TPoint P) { Tool("mousemove --sync " + std::to_string(P.X) + " " + std::to_string(P.Y)); }
  // Presses in row From, moves in steps to To (a screen point), releases.
  void Drag(int32_t From, core::TPoint To) {
    const core::TPoint start = RowPoint(From, 0.5);
    MoveTo(start);
    Tool("mousedown 1");
    for (int32_t step = 1; step <= 6; ++step)
      MoveTo({start.X + (To.X - start.X) * step / 6, start.Y + (To.Y - start.Y) * step / 6});
    Pump(200);
    Tool("mouseup 1");
    Pump(300);
  }
  void ClickRow(int32_t I) {
    MoveTo(RowPoint(I, 0.5));
    Tool("click 1");
  }
  // Dark pixels (every channel below 0x60) of a box imported as Pixels (W
  // wide), its outer 2 pixels left out.
  static int32_t MarkPixels(const std::vector<uint32_t>& Pixels, int32_t W) {
    int32_t n = 0;
    const int32_t h = W > 0 ? int32_t(Pixels.size()) / W : 0;
    for (int32_t y = 2; y < h - 2; ++y)
      for (int32_t x = 2; x < W - 2; ++x) {
        const uint32_t p = Pixels[size_t(y * W + x)];
        n += (p >> 16 & 0xFF) < 0x60 && (p >> 8 & 0xFF) < 0x60 && (p & 0xFF) < 0x60;
      }
    return n;
  }
  // The pixels of row I's check box, as the window shows them.
  std::vector<uint32_t> BoxPixels(int32_t I) {
    controls::TFrameCheckBox* check = Box->GetItem(I)->CheckBox;
    const core::TPoint p = check->ClientToDevice(0, 0);
    return ImportedPixels(XOf(), p.X - kFormX, p.Y - kFormY, check->Width, check->Height);
  }

  core::TRef<gui::TStylesStore> Store;
  TCheckForm* Form = nullptr;
  TOwner* Root = nullptr;
  TGroupCheckListkBox* Box = nullptr;
  TQueries Queries;
};

using TOrder = std::vector<std::string>;

TEST_F(GroupCheckListX11, DragsStayInTheirGroupSpaceTogglesAndDeleteRemoves) {
  ASSERT_EQ(Order(), (TOrder{"First", "Alpha", "Beta", "Gamma", "Second", "Delta", "Epsilon"}));
  // Alpha below Gamma, within the first group.
  Drag(1, RowPoint(3, 0.85));
  ASSERT_TRUE(PumpUntil([&] { return Order()[3] == "Alpha"; }, 3000)) << Order()[1] << " " << Order()[3];
  EXPECT_EQ(Order(), (TOrder{"First", "Beta", "Gamma", "Alpha", "Second", "Delta", "Epsilon"}));
  // Alpha, now the group's last item, into the second group: refused.
  Drag(3, RowPoint(5, 0.85));
  Pump(300);
  EXPECT_EQ(Order(), (TOrder{"First", "Beta", "Gamma", "Alpha", "Second", "Delta", "Epsilon"}));

  // Space toggles the current check item; the window shows the box change.
  ClickRow(5);
  ASSERT_TRUE(PumpUntil([&] { return Box->GetItemIndex() == 5; }, 3000)) << Box->GetItemIndex();
  EXPECT_FALSE(Box->GetItem(5)->IsChecked());  // a press on the text does not toggle
  Pump(200);
  const std::vector<uint32_t> unchecked = BoxPixels(5);
  Tool("key space");
  ASSERT_TRUE(PumpUntil([&] { return Box->GetItem(5)->IsChecked(); }, 3000));
  Pump(300);
  const std::vector<uint32_t> checked = BoxPixels(5);
  ASSERT_FALSE(unchecked.empty());
  ASSERT_EQ(checked.size(), unchecked.size());
  EXPECT_NE(checked, unchecked);
  const int32_t boxWidth = Box->GetItem(5)->CheckBox->Width;
  // The frame is dark in both; the mark adds dark pixels inside it.
  EXPECT_GT(MarkPixels(checked, boxWidth), MarkPixels(unchecked, boxWidth) + 4);
  gui::x11_desktop::Shell("timeout 10 import -window " + std::to_string(XOf()) +
                          " /tmp/group_check_list_space.png");
  Tool("key space");
  ASSERT_TRUE(PumpUntil([&] { return !Box->GetItem(5)->IsChecked(); }, 3000));
  Pump(300);
  EXPECT_EQ(BoxPixels(5), unchecked);

  // Delete removes the current removable item after asking.
  ClickRow(6);
  ASSERT_TRUE(PumpUntil([&] { return Box->GetItemIndex() == 6; }, 3000)) << Box->GetItemIndex();
  Tool("key Delete");
  ASSERT_TRUE(PumpUntil([&] { return Box->GetCount() == 6; }, 3000)) << Box->GetCount();
  EXPECT_EQ(Queries.Count, 1);
  EXPECT_EQ(Queries.Last, u"Epsilon");
  EXPECT_EQ(Order(), (TOrder{"First", "Beta", "Gamma", "Alpha", "Second", "Delta"}));
}

}  // namespace group_check_x11
}  // namespace lists
