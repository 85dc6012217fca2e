// Popup forms and menus without a window system: the placement table on
// injected monitors, a second opening refused, the appearance modes, a tall
// menu with its scroll bar, choosing and cancelling, and the ways a popup
// closes (Escape, the owner moving or resized, the owner's root destroyed).
#include "gui/controls/popup_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/raster/raster_units.h"
#include "gui/controls/scroll_bar.h"
#include "gui/core/control_styles.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_panel.h"
#include "gui/core/screen.h"
#include "gui/core/tests/applying_controller.h"
#include "gui/lists/frame_list.h"
#include "gui/lists/list_box.h"
#include "platform/window/monitors.h"

namespace controls {
namespace popup_test {

gui::TFormServices* AllocApplying(uint8_t Kind) {
  return core::Create<gui::TDrawFormServices>(Kind, &gui::fixture::MakeApplying);
}

std::string Text(core::TPoint P) { return std::to_string(P.X) + "," + std::to_string(P.Y); }

void SetMonitors(const std::vector<core::TRect>& Rects) {
  std::vector<platform::TMonitorInfo> monitors;
  for (const core::TRect& r : Rects) monitors.push_back({{r.Left, r.Top, r.Right, r.Bottom}, 60});
  platform::SetVirtualMonitors(monitors);
  gui::GetScreen()->Refresh();
}

class PopupForms : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    Previous = gui::SetAllocFormFunc(&AllocApplying);
    SetMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
    Owner = gui::CreateForm(0, false);
    Owner->SetBoundsRect({100, 100, 500, 400});
    Owner->Show();
    Anchor = core::Create<gui::TFrameControl>(Owner->RootControl->CreateChildFrame());
    Anchor->SetBoundsRect({10, 20, 110, 40});
  }
  void TearDown() override {
    Services.Reset();
    Owner.Reset();
    gui::SetAllocFormFunc(Previous);
    platform::SetVirtualMonitors({});
    gui::GetScreen()->Refresh();
    gui::ReleaseSharedControlStyles();
  }

  TPopupMenu* NewMenu(int32_t Items) {
    TPopupMenu* menu = CreatePopupMenu(Services);
    for (int32_t i = 0; i < Items; ++i) menu->AddItem(u"Item " + core::UString(1, char16_t(u'A' + i % 26)));
    return menu;
  }

  gui::TAllocFormFunc Previous = nullptr;
  core::TRef<gui::TFormServices> Owner, Services;
  gui::TFrameControl* Anchor = nullptr;
};

TEST(PopupPlacement, EdgesAlignmentsAndNoMonitor) {
  SetMonitors({{0, 0, 800, 600}, {800, 0, 1600, 600}});
  struct TCase {
    core::TRect Control;
    bool Above, Right;
    core::TPoint Expected;
  };
  const core::TPoint size{200, 150};
  const TCase cases[] = {
      {{100, 100, 180, 120}, false, false, {100, 120}},    // below, left-aligned
      {{100, 100, 180, 120}, false, true, {-20, 120}},     // right-aligned: the right edges meet...
      {{100, 100, 180, 120}, true, false, {100, 0}},       // above: pulled down to the top edge
      {{100, 200, 180, 220}, true, false, {100, 50}},      // above, fits
      {{700, 100, 780, 120}, false, false, {700, 120}},    // left-aligned past the right edge of the first: kept
      {{1500, 100, 1580, 120}, false, false, {1500, 120}}, // past the desktop's right edge: kept
      {{1500, 100, 1590, 120}, false, true, {1390, 120}},  // right-aligned inside the right edge
      {{1550, 100, 1700, 120}, false, true, {1400, 120}},  // right-aligned past the edge: pulled in
      {{100, 500, 180, 520}, false, false, {100, 450}},    // below near the bottom: moved up (covers the control)
      {{-100, 100, -50, 120}, false, false, {0, 120}},     // left of the desktop, overlapping: pulled right
      {{-300, 100, -250, 120}, false, false, {-300, 120}}, // left of the desktop on none: as computed
      {{3000, 3000, 3100, 3020}, false, false, {3000, 3020}},  // on no monitor: as computed
  };
  // The second case: the popup's left edge would be -20; the monitor keeps
  // only the right edge inside with alignRight.
  for (const TCase& c : cases) {
    const core::TPoint p = PlacePopup(c.Control, size, c.Above, c.Right);
    EXPECT_EQ(Text(p), Text(c.Expected)) << c.Control.Left << "," << c.Control.Top << " above " << c.Above
                                         << " right " << c.Right;
  }
  platform::SetVirtualMonitors({});
  gui::GetScreen()->Refresh();
}

// Monitors of different sizes, one at negative coordinates, and a popup
// larger than either.
TEST(PopupPlacement, UnequalMonitorsNegativeCoordinatesAndAHugePopup) {
  SetMonitors({{-1024, -200, 0, 568}, {0, 0, 1920, 1080}});
  struct TCase {
    core::TRect Control;
    core::TPoint Size;
    bool Above, Right;
    core::TPoint Expected;
  };
  const TCase cases[] = {
      {{100, 900, 180, 920}, {2500, 1500}, false, false, {100, -420}},    // bottom kept on the monitor's
      {{100, 900, 180, 920}, {2500, 1500}, true, false, {100, 0}},        // top kept on the monitor's
      {{1800, 100, 1900, 120}, {2500, 1500}, false, true, {-600, -420}},  // right edge kept
      {{-500, -100, -400, -80}, {200, 150}, false, false, {-500, -80}},   // on the negative monitor
      {{-500, 500, -400, 520}, {200, 150}, false, false, {-500, 418}},    // its bottom, not the other's
      {{-1100, 0, -1050, 20}, {200, 150}, false, false, {-1024, 20}},     // pulled in from its left edge
      {{-50, 500, 50, 520}, {200, 150}, false, false, {0, 520}},          // mostly on the right one
      {{-50, -150, 50, -130}, {200, 150}, true, false, {-50, -200}},      // above, on the left one's top
  };
  for (const TCase& c : cases) {
    const core::TPoint p = PlacePopup(c.Control, c.Size, c.Above, c.Right);
    EXPECT_EQ(Text(p), Text(c.Expected))
        << c.Control.Left << "," << c.Control.Top << " above " << c.Above << " right " << c.Right;
  }
  platform::SetVirtualMonitors({});
  gui::GetScreen()->Refresh();
}

TEST_F(PopupForms, ASecondPopupAtIsRefusedAndLeavesThePopupWhereItIs) {
  TPopupMenu* menu = NewMenu(3);
  menu->FitToWidth(100);
  ASSERT_TRUE(menu->PopupAt(Anchor, false, false));
  EXPECT_EQ(menu->Owner, Owner.Get());
  const core::TRect at = gui::GetFormBoundsRect(Services.Get());
  EXPECT_EQ(Text({at.Left, at.Top}), Text({110, 140}));  // the anchor's bottom-left corner on the desktop
  Anchor->SetPosition(200, 200);
  EXPECT_FALSE(menu->PopupAt(Anchor, false, false));
  EXPECT_FALSE(menu->ShowAt(Owner.Get(), {5, 5}));
  const core::TRect still = gui::GetFormBoundsRect(Services.Get());
  EXPECT_EQ(Text({still.Left, still.Top}), Text({110, 140}));
  menu->Close();
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_TRUE(menu->PopupAt(Anchor, false, false));  // open again after closing
}

TEST_F(PopupForms, AControlWithoutServicesOpensNothing) {
  TPopupMenu* menu = NewMenu(1);
  EXPECT_FALSE(menu->PopupAt(nullptr, false, false));
  EXPECT_FALSE(menu->ShowAt(nullptr, {0, 0}));
}

TEST_F(PopupForms, ModeZeroIsLightUnderTheDarkAppearanceAndTheFlagsComeBack) {
  struct TCase {
    int32_t Mode;
    uint8_t Scheme;  // of the process while the popup is made
    uint8_t Expected;
  };
  const TCase cases[] = {{pmDefault, 1, 0}, {pmDefault, 0, 0}, {pmLight, 1, 0}, {pmDark, 0, 1}};
  for (const TCase& c : cases) {
    gui::StyleSchemeIndex() = c.Scheme;
    gui::FormServicesOptions().Accelerated = true;
    core::TRef<gui::TFormServices> services;
    TPopupForm* popup = CreatePopupForm<TPopupForm>(c.Mode, services);
    auto* root = static_cast<gui::TRootControl*>(services->RootControl);
    EXPECT_EQ(root->StyleIndex, c.Expected) << c.Mode;
    EXPECT_EQ(gui::StyleSchemeIndex(), c.Scheme);
    EXPECT_TRUE(gui::FormServicesOptions().Accelerated);
    EXPECT_FALSE(services->GetState(gui::fsAccelerated));  // drawn through the system drawer
    EXPECT_EQ(services->CloseMode, 0);                      // never the main form
    EXPECT_EQ(services->RootControl->ActiveControl, popup);
    services.Reset();
  }
  gui::StyleSchemeIndex() = 0;
  gui::FormServicesOptions().Accelerated = false;
}

TEST_F(PopupForms, ATallMenuShowsTheBarIsWiderByItAndScrolls) {
  TPopupMenu* low = NewMenu(3);
  low->FitToWidth(120);
  const int32_t lowWidth = low->Width;
  EXPECT_EQ(low->ListBox->VertScrollBar, nullptr);
  core::TRef<gui::TFormServices> lowServices = std::move(Services);

  TPopupMenu* menu = NewMenu(60);
  const int32_t rowHeight = menu->GetList()->GetItem(0)->GetHeightAt(100);
  ASSERT_GT(rowHeight, 0);
  menu->MaxHeight = rowHeight * 5;
  menu->FitToWidth(120);
  ASSERT_NE(menu->ListBox->VertScrollBar, nullptr);
  EXPECT_TRUE(menu->ListBox->VertScrollBar->GetVisible());
  EXPECT_EQ(menu->ListBox->Height, rowHeight * 5);
  EXPECT_EQ(menu->Height, rowHeight * 5 + 2);
  EXPECT_EQ(menu->Width, lowWidth + menu->ListBox->VertScrollBar->Width);
  EXPECT_EQ(menu->ListBox->ViewPanel->Width, lowWidth - 2);
  // The window follows the component.
  const core::TRect window = gui::GetFormBoundsRect(Services.Get());
  EXPECT_EQ(window.Right - window.Left, menu->Width);
  EXPECT_EQ(window.Bottom - window.Top, menu->Height);
  // The last row scrolled into view moves the content up.
  menu->ListBox->ScrollControlIntoView(menu->GetList()->GetItem(59));
  EXPECT_LT(menu->ListBox->ContentPanel->GetPosition().Y, -rowHeight * 50);
  lowServices.Reset();
}

TEST_F(PopupForms, AClickChoosesADividerDoesNotAndAPlainCloseCancels) {
  TPopupMenu* menu = NewMenu(2);
  lists::TFrameListItem* divider = menu->AddDivider();
  lists::TFrameListItem* last = menu->AddItem(u"Last");
  menu->FitToWidth(100);
  int32_t closeUps = 0;
  menu->OnCloseUp = [&](TPopupForm* Sender) {
    EXPECT_EQ(Sender, menu);
    EXPECT_FALSE(Sender->IsOpen());
    ++closeUps;
  };
  ASSERT_TRUE(menu->PopupAt(Anchor, false, false));
  menu->GetList()->SetActiveControl(divider);
  EXPECT_EQ(menu->ChosenIndex(), -1);
  divider->Click();
  EXPECT_TRUE(menu->IsOpen());
  menu->GetList()->SetActiveControl(last);
  last->Click();
  EXPECT_FALSE(menu->IsOpen());
  EXPECT_EQ(closeUps, 1);
  EXPECT_EQ(menu->Chosen, last);
  EXPECT_FALSE(menu->Cancelled);
  EXPECT_EQ(menu->ChosenIndex(), 3);

  menu->ClearChoice();
  ASSERT_TRUE(menu->PopupAt(Anchor, false, false));
  menu->GetList()->SetActiveControl(menu->GetList()->GetItem(0));  // hovered, not clicked
  menu->Close();
  EXPECT_EQ(closeUps, 2);
  EXPECT_EQ(menu->Chosen, nullptr);
  EXPECT_TRUE(menu->Cancelled);
  EXPECT_EQ(menu->GetList()->GetSelected(), nullptr);
  EXPECT_EQ(menu->ChosenIndex(), -1);
}

TEST_F(PopupForms, ADestroyedChosenItemIsForgotten) {
  TPopupMenu* menu = NewMenu(3);
  menu->FitToWidth(100);
  ASSERT_TRUE(menu->PopupAt(Anchor, false, false));
  lists::TFrameListItem* item = menu->GetList()->GetItem(1);
  menu->GetList()->SetActiveControl(item);
  item->Click();
  ASSERT_EQ(menu->Chosen, item);
  menu->GetList()->Clear();
  EXPECT_EQ(menu->Chosen, nullptr);
}

TEST_F(PopupForms, EscapeAMoveOrAResizeOfTheOwnerCloses) {
  enum { kEscape, kOtherKey, kMove, kResize, kOwnerGone };
  for (int32_t how : {kEscape, kOtherKey, kMove, kResize, kOwnerGone}) {
    SCOPED_TRACE(how);
    TPopupMenu* menu = NewMenu(2);
    menu->FitToWidth(100);
    ASSERT_TRUE(menu->PopupAt(Anchor, false, false));
    switch (how) {
      case kEscape:
      case kOtherKey: {
        core::TRef<gui::TKeyboardData> key = core::New<gui::TKeyboardData>();
        key->Kind = 1;
        key->Key = how == kEscape ? 27 : 'Q';
        menu->UnhandledKeyboardEvent(key.Get());
        EXPECT_EQ(key->Handled, how == kEscape ? 1 : 0);
        break;
      }
      case kMove: Owner->SetBoundsRect({120, 100, 520, 400}); break;
      case kResize: Owner->SetBoundsRect({100, 100, 520, 420}); break;
      case kOwnerGone:
        Owner.Reset();
        break;
    }
    EXPECT_EQ(menu->IsOpen(), how == kOtherKey);
    if (menu->IsOpen()) menu->Close();
    Services.Reset();
    if (!Owner) {
      Owner = gui::CreateForm(0, false);
      Owner->SetBoundsRect({100, 100, 500, 400});
      Owner->Show();
      Anchor = core::Create<gui::TFrameControl>(Owner->RootControl->CreateChildFrame());
      Anchor->SetBoundsRect({10, 20, 110, 40});
    }
  }
}

}  // namespace popup_test
}  // namespace controls
