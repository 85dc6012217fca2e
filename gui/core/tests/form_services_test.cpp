// Form services without a window: forms whose controller applies every
// change itself, on virtual monitors.
#include "gui/core/form_services.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/utf8.h"
#include "graphics/raster/raster_units.h"
#include "gui/core/desktops.h"
#include "gui/core/menu_desc.h"
#include "gui/core/screen.h"
#include "gui/core/tests/applying_controller.h"
#include "gui/core/win_application.h"
#include "platform/window/monitors.h"

namespace gui {
namespace {

using fixture::MakeApplying;
using fixture::TApplyingController;
// SetUp installs this as the allocator behind CreateForm. The many unchecked downcasts to
// TDrawFormServices in these tests rely on it creating exactly that type.
TFormServices* AllocTestServices(uint8_t Kind) { return core::Create<TDrawFormServices>(Kind, &MakeApplying); }

// Both casts are unchecked: S must come from AllocTestServices, so that its controller was made by
// MakeApplying, and its Form must still exist.
TApplyingController* ApplyingControllerOf(TFormServices* S) {
  return static_cast<TApplyingController*>(static_cast<TDrawFormServices*>(S)->Form->Controller());
}

// The allocator, the virtual monitors and the shared control styles are global state, so the
// fixture sets them up before a test and undoes them after it. Unless a test calls SetMonitors,
// its numbers are based on one monitor of 1920 x 1040, whose centre is (960, 520).
class FormServices : public ::testing::Test {
 protected:
  void SetUp() override {
    raster::EnsureRasterUnits();
    // The setter returns the allocator it replaces. TearDown puts that one back, so a test may
    // install another allocator without restoring anything itself.
    Previous = SetAllocFormFunc(&AllocTestServices);
    SetMonitors({{0, 0, 1920, 1040}});
  }
  void TearDown() override {
    SetAllocFormFunc(Previous);
    platform::SetVirtualMonitors({});
    GetScreen()->Refresh();
    ReleaseSharedControlStyles();
  }
  // The Refresh has to follow the change of the platform's list, so that the screen object works
  // with the new monitors. Calling this again within a test replaces the earlier set.
  static void SetMonitors(const std::vector<core::TRect>& Rects) {
    std::vector<platform::TMonitorInfo> monitors;
    for (const core::TRect& r : Rects) monitors.push_back({{r.Left, r.Top, r.Right, r.Bottom}, 60});
    platform::SetVirtualMonitors(monitors);
    GetScreen()->Refresh();
  }
  TAllocFormFunc Previous = nullptr;
};

// The left and right insets are 15 % of the width, the top and bottom ones 10 % of the height,
// measured from the area's own origin. For {100, 50, 1380, 770} the width of 1280 gives 192, so
// left is 100 + 192 = 292 and right is 1380 - 192 = 1188.
TEST_F(FormServices, DefaultBoundsTakeSeventyPercentOfTheWidthAndEightyOfTheHeight) {
  struct TCase {
    core::TRect Area, Expected;
  };
  const TCase cases[] = {
      {{0, 0, 1920, 1040}, {288, 104, 1632, 936}},   // 1344 x 832 at (288, 104)
      {{100, 50, 1380, 770}, {292, 122, 1188, 698}},  // 192 and 72 inset
      {{0, 0, 1000, 5}, {150, 0, 850, 5}},            // 0.5 rounds to even: 0
  };
  for (const TCase& c : cases) {
    SetMonitors({c.Area});
    // The second argument asks for the default bounds. Tests that set their own bounds pass false.
    core::TRef<TFormServices> s = CreateForm(0, true);
    EXPECT_EQ(s->GetBoundsRect(), c.Expected) << c.Area.Right << "x" << c.Area.Bottom;
  }
}

// The text is "dx,dy,width,height", where dx and dy lead from the centre of the work area to the
// centre of the form, followed by ",1" for a maximised form. Centring 800 x 600 gives left (1920 -
// 800) / 2 = 560 and top (1040 - 600) / 2 = 220, hence offsets of 0.
TEST_F(FormServices, PlacementTextsRoundTrip) {
  core::TRef<TFormServices> s = CreateForm(0, false);
  s->SetBoundsRect({0, 0, 800, 600});
  s->CenterOnWorkArea();
  EXPECT_EQ(s->GetBoundsRect(), (core::TRect{560, 220, 1360, 820}));
  core::UString text;
  FormPosToString(text, s.Get(), {});
  EXPECT_EQ(text, u"0,0,800,600");
  // Maximising adds the fifth field and leaves the first four alone: the text goes on describing
  // the normal placement, to which the form can later return.
  s->SetMaximised(true);
  FormPosToString(text, s.Get(), {});
  EXPECT_EQ(text, u"0,0,800,600,1");

  // A second form is used so that the expected bounds can come only from the text. All four
  // numbers are present, so the defaults of 640 x 480 play no part.
  core::TRef<TFormServices> back = CreateForm(0, false);
  FormPosFromString(back.Get(), text, {}, 640, 480);
  EXPECT_EQ(back->GetBoundsRect(), (core::TRect{560, 220, 1360, 820}));
  EXPECT_TRUE(back->IsMaximised());

  // Missing values take the defaults; the centre is 10 right of and 20 above the area's.
  core::TRef<TFormServices> d = CreateForm(0, false);
  FormPosFromString(d.Get(), u"10,-20", {}, 640, 480);
  const core::TRect b = d->GetBoundsRect();
  // The default size of 640 x 480 is laid about the centre (970, 500): left is 970 - 320 = 650 and
  // top is 500 - 240 = 260.
  EXPECT_EQ(b, (core::TRect{650, 260, 1290, 740}));
  EXPECT_EQ((b.Left + b.Right) / 2, 960 + 10);
  EXPECT_EQ((b.Top + b.Bottom) / 2, 520 - 20);
  EXPECT_FALSE(d->IsMaximised());
  // Words and blanks are no numbers: their defaults stand.
  FormPosFromString(d.Get(), u"x, 5,300,abc", {}, 640, 480);
  // Only the width of 300 is taken from the text. The field " 5" is refused for its leading blank,
  // and the offsets fall back to 0, not to the 10 and -20 the form had before. The height stays at
  // the default of 480.
  EXPECT_EQ(d->GetBoundsRect(), (core::TRect{960 - 150, 520 - 240, 960 + 150, 520 + 240}));
  // Centres truncate toward zero.
  d->SetBoundsRect({-3, -3, 0, 0});
  // An explicit area replaces the monitor's work area as the reference. The form's centre is (-3 +
  // 0) / 2 = -1 and the area's is (-1 + 0) / 2 = 0, which gives the offset -1.
  FormPosToString(text, d.Get(), {-1, -1, 0, 0});
  EXPECT_EQ(text, u"-1,-1,3,3");
}

// The monitor that holds the largest part of the form wins. The first one wins a tie and also
// takes a form that touches no monitor. The form keeps its size and is then either centred on the
// winner or shifted just far enough to lie inside it.
TEST_F(FormServices, FitToMonitorMovesOntoTheMonitorHoldingMost) {
  SetMonitors({{0, 0, 1000, 800}, {1000, 0, 2600, 900}});
  struct TCase {
    core::TRect Start;
    bool Center;
    core::TRect Expected;
  };
  // {900, 100, 1300, 400} has 100 columns on the first monitor and 300 on the second, so its left
  // edge moves to 1000. The too wide form measures 1800 against 1600: the excess of 200 is split
  // over both sides, so left becomes 1000 - 100 = 900, while its top is pulled from -50 to 0.
  const TCase cases[] = {
      {{100, 100, 500, 400}, false, {100, 100, 500, 400}},     // wholly on the first: no change
      {{900, 100, 1300, 400}, false, {1000, 100, 1400, 400}},  // most on the second: pulled in left
      {{700, 100, 1100, 400}, false, {600, 100, 1000, 400}},   // most on the first: pulled in right
      {{800, 100, 1200, 400}, false, {600, 100, 1000, 400}},   // a tie: the first
      {{1500, -50, 3300, 300}, false, {900, 0, 2700, 350}},    // too wide: centred; above: down
      {{900, 700, 1300, 1000}, false, {1000, 600, 1400, 900}}, // bottom pulled up
      {{900, 100, 1300, 400}, true, {1600, 300, 2000, 600}},   // centred on the winner
      {{5000, 5000, 5100, 5100}, false, {900, 700, 1000, 800}},  // on none: the first monitor
  };
  for (const TCase& c : cases) {
    core::TRef<TFormServices> s = CreateForm(0, false);
    s->SetBoundsRect(c.Start);
    s->FitToMonitor(c.Center);
    EXPECT_EQ(s->GetBoundsRect(), c.Expected) << c.Start.Left << "," << c.Start.Top << " " << c.Center;
  }
}

// Placement texts come from settings files, and bounds from anywhere: the
// extremes of 32 bits neither overflow nor leave a window off every monitor.
TEST_F(FormServices, ExtremePlacementTextsAndBoundsStayOnTheMonitor) {
  // This repeats the monitor set in SetUp and has to change along with it.
  const core::TRect work{0, 0, 1920, 1040};
  auto inside = [&](const core::TRect& B) {
    return B.Left >= work.Left && B.Top >= work.Top && B.Right <= work.Right && B.Bottom <= work.Bottom;
  };
  const char16_t* texts[] = {
      u"2147483647,2147483647,2147483647,2147483647",
      u"-2147483648,-2147483648,2147483647,2147483647",
      u"2147483647,-2147483648,640,480",
      u"0,0,-2147483648,-2147483648",
      u"0,0,-800,-600",
  };
  for (const char16_t* t : texts) {
    const core::UString text(t);
    core::TRef<TFormServices> s = CreateForm(0, false);
    FormPosFromString(s.Get(), text, {}, 640, 480);
    const core::TRect b = s->GetBoundsRect();
    // Some of the texts carry zero-crossing or negative sizes such as -800 x -600. The resulting
    // rectangle must still have a positive width and height.
    EXPECT_LT(b.Left, b.Right) << std::string(text.begin(), text.end());
    EXPECT_LT(b.Top, b.Bottom) << std::string(text.begin(), text.end());
    // Too large for the monitor: centred on it, over its edges.
    if (b.Right - b.Left <= 1920 && b.Bottom - b.Top <= 1040) {
      EXPECT_TRUE(inside(b)) << std::string(text.begin(), text.end());
    }
    // Writing the placement back runs the centre arithmetic in the other direction, on the bounds
    // that the extreme text produced.
    core::UString back;
    FormPosToString(back, s.Get(), {});
    EXPECT_FALSE(back.empty());
  }
  // The first rectangle is 2,100,000,000 wide, which just fits into 32 signed bits. In the other
  // two it is the sum of two edges, as a centre needs it, that leaves the range: 2147483547 +
  // 2147483647 is 4294967194.
  const core::TRect bounds[] = {
      {-1000000000, -1000000000, 1100000000, 1100000000},
      {INT32_MAX - 100, INT32_MAX - 100, INT32_MAX, INT32_MAX},
      {INT32_MIN, INT32_MIN, INT32_MIN + 100, INT32_MIN + 100},
  };
  for (const core::TRect& r : bounds) {
    core::TRef<TFormServices> s = CreateForm(0, false);
    s->SetBoundsRect(r);
    s->FitToMonitor(false);
    core::UString text;
    FormPosToString(text, s.Get(), {});
    EXPECT_FALSE(text.empty());
  }
}

// ShadowAlpha is compared pixel by pixel with a separate calculation in Python, so the test needs
// /usr/bin/python3 with numpy. The sizes include shadows too small for a full border of 8: for 17
// x 3 the border is 8 columns but only 3 / 2 = 1 row.
TEST_F(FormServices, ShadowAlphaMatchesNumpy) {
  // The curve is f * f / 128 up to 128 and mirrored above it. Column 1 has f = 255 / 8 = 31.875,
  // whose curve value 7.94 rounds to 8. Row 1 has f = 256 / 8 = 32, which gives exactly 8. A pixel
  // of row 1 in the middle columns is therefore 255 * 8 / 256, cut to 7. Rows inside the border
  // multiply by the row's value, the others keep the plain column values.
  const std::string script =
      "import numpy as np, sys\n"
      "def A(f):\n"
      "    f = np.float32(f)\n"
      "    if f <= 128: return int(np.rint(f * f / np.float32(128)))\n"
      "    g = np.float32(255) - f\n"
      "    return int(np.float32(255) - np.rint(g * g / np.float32(128)))\n"
      "for w, h in [(30, 20), (10, 6), (17, 3), (1, 1), (16, 16)]:\n"
      "    bx, by = min(8, w // 2), min(8, h // 2)\n"
      "    col = np.full(w, 255, dtype=np.int64)\n"
      "    for i in range(bx):\n"
      "        col[i] = col[w - 1 - i] = A(np.float32(i) * np.float32(255) / np.float32(8))\n"
      "    img = np.zeros((h, w), dtype=np.int64)\n"
      "    for y in range(h):\n"
      "        j = min(y, h - 1 - y)\n"
      "        if j < by: img[y] = col * A(np.float32(j) * np.float32(256) / np.float32(8)) // 256\n"
      "        else:\n"
      "            img[y, :bx] = col[:bx]; img[y, w - bx:] = col[w - bx:]\n"
      "    print(w, h, ' '.join(str(v) for v in img.flatten()))\n";
  const std::string path = ::testing::TempDir() + "shadow_reference.py";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs(script.c_str(), f);
  std::fclose(f);
  FILE* p = popen(("/usr/bin/python3 " + path).c_str(), "r");
  ASSERT_TRUE(p);
  int32_t cases = 0, w = 0, h = 0;
  // The script prints the width, the height and then exactly w * h values per case. The inner loop
  // must consume all of them, or the next pair read here would be pixels instead of a size. That
  // is why the length of our result is asserted first.
  while (std::fscanf(p, "%d %d", &w, &h) == 2) {
    const std::vector<uint8_t> ours = ShadowAlpha(w, h);
    ASSERT_EQ(ours.size(), size_t(w * h));
    for (size_t i = 0; i < ours.size(); ++i) {
      int v = -1;
      ASSERT_EQ(std::fscanf(p, "%d", &v), 1);
      ASSERT_EQ(int(ours[i]), v) << w << "x" << h << " pixel " << i;
    }
    ++cases;
  }
  // If Python or numpy cannot be started, nothing is printed and the loop above compares nothing.
  // The exit status and the count of cases turn that into a failure.
  EXPECT_EQ(pclose(p), 0);
  EXPECT_EQ(cases, 5);
  // A tie of the curve: 8 * 8 / 128 = 0.5 rounds to 0, 24 * 24 / 128 = 4.5 to 4.
  EXPECT_EQ(ShadowCurve(8), 0);
  EXPECT_EQ(ShadowCurve(24), 4);
}

// The box takes the parent's size less its margins, in the order left, top, right, bottom. A root
// of 400 x 300 gives a right edge of 400 - 8 = 392 and a bottom edge of 300 - 40 = 260.
TEST_F(FormServices, AFillingComponentFollowsItsParent) {
  core::TRef<TFormServices> s = CreateForm(0, false);
  s->RootControl->SetSize(400, 300);
  struct TBox : TFormComponent {
    TBox(TFrameControl* Parent, bool Fill) : TFormComponent(Parent, false) {
      Margins = {8, 8, 8, 40};
      SetFillParent(Fill);
    }
    int32_t Made = 0;
    void CreateControls() override { ++Made; }
  };
  // With all three flags set the component is complete on return: it fills its parent,
  // CreateControls has run exactly once, and it is the parent's active control.
  TBox* box = CreateComponent<TBox>(s->RootControl, true, true, true);
  EXPECT_EQ(box->GetBoundsRect(), (core::TRect{8, 8, 392, 260}));
  EXPECT_EQ(box->Made, 1);
  EXPECT_EQ(s->RootControl->ActiveControl, box);
  EXPECT_EQ(box->FormServices, s.Get());
  s->RootControl->SetSize(640, 480);
  EXPECT_EQ(box->GetBoundsRect(), (core::TRect{8, 8, 632, 440}));
  s->SetBoundsRect({0, 0, 500, 200});  // the form's resize reaches the root, then the box
  EXPECT_EQ(box->GetBoundsRect(), (core::TRect{8, 8, 492, 160}));
  // Ending the fill does not restore earlier bounds. The box keeps the last ones it was given,
  // even where the root is now narrower than the box.
  box->SetFillParent(false);
  s->RootControl->SetSize(300, 300);
  EXPECT_EQ(box->GetBoundsRect(), (core::TRect{8, 8, 492, 160}));
}

TEST_F(FormServices, ServicesOfAControlAndTheRootTag) {
  core::TRef<TFormServices> s = CreateForm(0, false);
  TFormComponent* a = CreateComponent<TFormComponent>(s->RootControl, false, false, false);
  TFormComponent* b = CreateComponent<TFormComponent>(a, false, false, false);
  // The control b is two levels below the root, so the lookup has to climb through its parents. A
  // null control is accepted and yields null.
  EXPECT_EQ(FormServicesOf(b), s.Get());
  EXPECT_EQ(FormServicesOf(nullptr), nullptr);
  EXPECT_EQ(GetFormBoundsRect(nullptr), (core::TRect{0, 0, 0, 0}));
  // These forms have no window behind them, which shows as a handle of 0.
  EXPECT_EQ(dynamic_cast<os::TFormServices*>(s.Get())->DrawnFormWindow(), 0u);
  // A services object released first leaves no pointer behind in the tree's tag.
  TFrameControl* root = s->RootControl;
  // The tag on the root is what links a control tree to its services. Once it is gone, the lookup
  // from b finds nothing, although the tree itself is unchanged.
  TRootTag* tag = root->FindTag<TRootTag>();
  ASSERT_TRUE(tag);
  // Detaching removes the tag but does not free the root, which is attached again below. The local
  // pointer is needed because s->RootControl no longer leads to it in between.
  s->SetRootControl(nullptr);
  EXPECT_EQ(root->FindTag<TRootTag>(), nullptr);
  EXPECT_EQ(FormServicesOf(b), nullptr);
  s->SetRootControl(root);
  EXPECT_EQ(FormServicesOf(b), s.Get());
}

TEST_F(FormServices, TheFirstFormIsTheMainFormAndClosesWithActionTwo) {
  // Being the main form depends on being the first one alive. Services left over from elsewhere
  // would take that role and change the close modes checked below.
  ASSERT_EQ(TFormServices::LiveCount(), 0);
  core::TRef<TFormServices> main = CreateForm(0, false);
  core::TRef<TFormServices> dialog = CreateForm(0, false);
  EXPECT_EQ(main->CloseMode, 1);
  EXPECT_EQ(dialog->CloseMode, 0);
  // The start value of -1 is none of the expected actions, so an action that was not written would
  // show up.
  int32_t action = -1;
  static_cast<TDrawFormServices*>(main.Get())->Form->GetCloseAction(action);
  EXPECT_EQ(action, caFree);
  static_cast<TDrawFormServices*>(dialog.Get())->Form->GetCloseAction(action);
  EXPECT_EQ(action, caHide);
  // The query is asked before the action is chosen. Its refusal turns the dialog's caHide into
  // caNone.
  dialog->OnCloseQuery = [](TFormServices*) { return false; };
  static_cast<TDrawFormServices*>(dialog.Get())->Form->GetCloseAction(action);
  EXPECT_EQ(action, caNone);
  // Event 0 fires when the services go.
  struct TGone : os::TEventHandler {
    int32_t Count = 0;
    void HandleEvent(core::TRefObject*, int32_t, void*) override { ++Count; }
  };
  core::TRef<TGone> gone = core::New<TGone>();
  dialog->Events->Add(seDestroying, gone.Get());
  // This drops the last reference to the dialog, so the event has fired by the time Reset returns.
  // The handler is held by its own reference and can still be read.
  dialog.Reset();
  EXPECT_EQ(gone->Count, 1);
  main.Reset();
  EXPECT_EQ(TFormServices::LiveCount(), 0);
}

// A shown form that owns itself outlives its creator's reference; hiding
// it, or its close with the free action and the window's release after it,
// frees the services and the whole tree. Any other form goes with its
// creator's reference.
TEST_F(FormServices, AShownFormThatOwnsItselfHoldsItselfUntilItIsHiddenOrClosed) {
  enum TEnd { kHidden, kClosedAndReleased, kDialogDropped };
  for (const TEnd end : {kHidden, kClosedAndReleased, kDialogDropped}) {
    SCOPED_TRACE(int(end));
    ASSERT_EQ(TFormServices::LiveCount(), 0);
    core::TRef<TFormServices> s = CreateForm(0, false);
    // This is set before Show because the form starts to hold its services when it is shown.
    // Without it, the Reset below frees everything at once, as the third case expects.
    s->OwnsItself = end != kDialogDropped;
    // One more control below the root gives the instance counts at the end a tree to check, not
    // just a root.
    core::Create<TFrameControl>(s->RootControl->CreateChildFrame());
    s->Show();
    // The raw pointer does not keep the form alive. It may be used only in the two cases where the
    // form holds its services, and no longer once SetVisible(false) or the Free below has run.
    TServiceForm* form = static_cast<TDrawFormServices*>(s.Get())->Form;
    s.Reset();
    if (end == kDialogDropped) {
      EXPECT_EQ(TFormServices::LiveCount(), 0);
    } else {
      ASSERT_EQ(TFormServices::LiveCount(), 1);
      EXPECT_TRUE(form->Visible());
      EXPECT_TRUE(form->HoldsServices());
      if (end == kHidden) {
        form->SetVisible(false);
      } else {
        form->Close();
        EXPECT_FALSE(form->Visible());
        EXPECT_EQ(TFormServices::LiveCount(), 1);  // freed by its window's release, not by the hide
        core::Free(form);                          // that release: the services' reference
      }
      EXPECT_EQ(TFormServices::LiveCount(), 0);
    }
    // A live count of zero covers just the services. Counting instances by class name shows that
    // the form, its controls and the tag went with them.
    for (const char* name : {"TServiceForm", "TRootControl", "TFrameControl", "TRootTag"})
      EXPECT_EQ(core::LiveInstanceCountOf(name), 0u) << name;
  }
}

// The numbers are the values the rest of the code sees for a kind, so a changed mapping must be
// changed here as well. Kinds 3 and 4 are the two that are not unowned.
TEST_F(FormServices, KindsSetFormKindBorderIconsAndOwnership) {
  struct TCase {
    uint8_t Kind;
    int32_t FormKind;
    uint32_t Icons;
    bool Unowned;
  };
  const TCase cases[] = {{0, 1, 7, true}, {1, 1, 5, true}, {2, 6, 7, true}, {3, 6, 1, false},
                         {4, 1, 5, false}, {5, kPopupFormKind, 7, true}, {6, 4, 7, true}};
  for (const TCase& c : cases) {
    core::TRef<TFormServices> s = CreateForm(c.Kind, false);
    TServiceForm* f = static_cast<TDrawFormServices*>(s.Get())->Form;
    EXPECT_EQ(s->Kind, c.Kind);
    EXPECT_EQ(f->FormKind(), c.FormKind) << int(c.Kind);
    EXPECT_EQ(f->BorderIcons(), c.Icons) << int(c.Kind);
    EXPECT_EQ(f->Unowned(), c.Unowned) << int(c.Kind);
  }
}

TEST_F(FormServices, AModelessChildClosesOnAPressOnItsOwner) {
  // The press closes the child in both runs. The option decides whether the owner's own control
  // still receives that press or the closing uses it up.
  for (const bool takeMouse : {false, true}) {
    SCOPED_TRACE(takeMouse);
    // The option is global and outlives the test, so it is set back to false after the loop.
    FormServicesOptions().ModelessChildrenTakeMouse = takeMouse;
    core::TRef<TFormServices> owner = CreateForm(0, false);
    core::TRef<TFormServices> child = CreateForm(0, false);
    owner->SetBoundsRect({100, 100, 500, 400});
    owner->Show();
    child->SetBoundsRect({150, 150, 250, 250});
    // The target covers the whole root and claims every hit, so a press that gets through to the
    // owner must arrive here. Adding the comparison counts events of kind 1 only, which leaves the
    // release at the end of the loop out.
    struct TPresses : TFrameControl {
      using TFrameControl::TFrameControl;
      int32_t Presses = 0;
      int32_t HitTest(TMouseEx*) override { return 1; }
      void MouseEvent(TMouseEx* M) override { Presses += M->Kind == 1; }
    };
    auto* target = core::Create<TPresses>(owner->RootControl->CreateChildFrame());
    target->SetBoundsRect({0, 0, 400, 300});
    // Setting the owner also shows the child and lists it with the owner. A child that is already
    // visible is refused and is not listed a second time.
    EXPECT_TRUE(child->SetOwnerForm(owner.Get()));
    EXPECT_FALSE(child->SetOwnerForm(owner.Get()));  // already visible
    auto* drawOwner = static_cast<TDrawFormServices*>(owner.Get());
    auto* drawChild = static_cast<TDrawFormServices*>(child.Get());
    ASSERT_EQ(drawOwner->ModelessChildren.size(), 1u);
    EXPECT_TRUE(child->GetVisible());
    EXPECT_TRUE(drawChild->Form->Shadow);
    // The shadow reaches 8 beyond the child on every side: 150 - 8 = 142 and 250 + 8 = 258.
    EXPECT_EQ(drawChild->Form->Shadow->Bounds(), (core::TRect{142, 142, 258, 258}));
    // The point (20, 20) is over the target but outside the child, which starts at (50, 50) in the
    // owner's coordinates.
    drawOwner->Form->MouseMessage(0x10, 20, 20, 1, 1);
    EXPECT_FALSE(child->GetVisible());
    // The child is closed through its normal close action. It is caHide because the owner was
    // created first and is the main form; creating the two in the other order would change it.
    EXPECT_EQ(ApplyingControllerOf(child.Get())->LastAction, caHide);
    // Closing has to undo every link made by SetOwnerForm: the shadow, the entry in the owner's
    // list and the pointer back to the owner.
    EXPECT_EQ(drawChild->Form->Shadow, nullptr);
    EXPECT_TRUE(drawOwner->ModelessChildren.empty());
    EXPECT_EQ(drawChild->OwnerServices, nullptr);
    EXPECT_EQ(target->Presses, takeMouse ? 0 : 1);
    drawOwner->Form->MouseMessage(0, 20, 20, 1, 2);
  }
  FormServicesOptions().ModelessChildrenTakeMouse = false;
}

// Handlers that free the owner or the child while the owner closes its
// children or routes a key.
TEST_F(FormServices, OwnerOrChildFreedInsideAHandler) {
  // Run 0 frees the owner, run 1 the child and run 2 both, each time from inside the child's close
  // query.
  for (int which = 0; which < 3; ++which) {
    SCOPED_TRACE(which);
    core::TRef<TFormServices> owner = CreateForm(0, false);
    core::TRef<TFormServices> child = CreateForm(0, false);
    core::TRef<TFormServices> second = CreateForm(0, false);
    owner->SetBoundsRect({100, 100, 500, 400});
    owner->Show();
    child->SetBoundsRect({150, 150, 250, 250});
    second->SetBoundsRect({300, 150, 400, 250});
    ASSERT_TRUE(second->SetOwnerForm(owner.Get()));
    ASSERT_TRUE(child->SetOwnerForm(owner.Get()));
    TServiceForm* ownerForm = static_cast<TDrawFormServices*>(owner.Get())->Form;
    // MouseMessage runs on this form while the handler may drop its services. The extra reference
    // keeps the form itself alive until the call has returned.
    core::TRef<TServiceForm> keepForm(ownerForm);
    // The handler captures the test's own references, so assigning null gives up the reference the
    // test holds. It returns true, so the close is allowed and goes on after the objects have been
    // dropped.
    child->OnCloseQuery = [&](TFormServices*) {
      if (which != 1) owner = nullptr;
      if (which != 0) child = nullptr;
      return true;
    };
    ownerForm->MouseMessage(0x10, 20, 20, 1, 1);
    EXPECT_EQ(owner.Get() == nullptr, which != 1);
    // The second child must be hidden in all three runs, even when the owner disappears while its
    // children are being closed.
    EXPECT_FALSE(second->GetVisible());
    // Keys into a child whose handler frees both.
    core::TRef<TFormServices> o2 = CreateForm(0, false);
    core::TRef<TFormServices> c2 = CreateForm(0, false);
    o2->Show();
    ASSERT_TRUE(c2->SetOwnerForm(o2.Get()));
    core::TRef<TServiceForm> keepO2(static_cast<TDrawFormServices*>(o2.Get())->Form);
    // The key enters through the owner's form and is routed to this child, so both objects on the
    // route are dropped while the call is still under way.
    static_cast<TDrawFormServices*>(c2.Get())->KeyboardHandler = [&](TKeyboardData*) {
      c2 = nullptr;
      o2 = nullptr;
    };
    uint16_t k = 65;
    keepO2->KeyboardMessage(0, k, 1);
    EXPECT_EQ(c2.Get(), nullptr);
    // A form without children whose key handler frees it, then counts.
    core::TRef<TFormServices> alone = CreateForm(0, false);
    alone->Show();
    core::TRef<TServiceForm> keepAlone(static_cast<TDrawFormServices*>(alone.Get())->Form);
    int32_t keys = 0;
    // The closure is read again for ++keys after the services that store it have been dropped. The
    // handler being called must therefore stay valid until it returns, which is what the count of
    // 1 confirms.
    static_cast<TDrawFormServices*>(alone.Get())->KeyboardHandler = [&](TKeyboardData*) {
      alone = nullptr;
      ++keys;
    };
    keepAlone->KeyboardMessage(0, k, 1);
    EXPECT_EQ(keys, 1);
  }
}

// The five keys go to the owner while it has no children, to b as the newest child, to nobody
// while b is disabled, to a once b is hidden, and to nobody when the owner itself is disabled. A
// disabled newest child blocks the keys and does not pass them on to the next one.
TEST_F(FormServices, KeysGoToTheNewestEnabledModelessChild) {
  core::TRef<TFormServices> owner = CreateForm(0, false);
  core::TRef<TFormServices> a = CreateForm(0, false);
  core::TRef<TFormServices> b = CreateForm(0, false);
  owner->Show();
  std::vector<std::string> got;
  auto hook = [&](TFormServices* S, const char* Name) {
    static_cast<TDrawFormServices*>(S)->KeyboardHandler = [&got, Name](TKeyboardData*) { got.push_back(Name); };
  };
  hook(owner.Get(), "owner");
  hook(a.Get(), "a");
  hook(b.Get(), "b");
  auto key = [&] {
    uint16_t k = 65;
    static_cast<TDrawFormServices*>(owner.Get())->Form->KeyboardMessage(0, k, 1);
  };
  key();
  ASSERT_TRUE(a->SetOwnerForm(owner.Get()));
  ASSERT_TRUE(b->SetOwnerForm(owner.Get()));
  key();
  b->SetEnabled(false);
  key();  // the newest child is disabled: nobody
  b->SetState(fsVisible, false);  // hidden: it leaves the owner's list
  key();
  owner->SetEnabled(true);
  a->SetState(fsVisible, false);
  owner->SetEnabled(false);
  key();  // disabled owner: nobody
  EXPECT_EQ(got, (std::vector<std::string>{"owner", "b", "a"}));
}

// An edge counts as moved when it differs from the current bounds; the opposite edge stays where
// it is. Dragging left from 100 to 300 leaves a width of 200, so left is pushed back to 500 - 300
// = 200. For the top edge the result is 400 - 200 = 200.
TEST_F(FormServices, TheMinimumSizePushesBackTheEdgeBeingMoved) {
  core::TRef<TFormServices> s = CreateForm(0, false);
  s->SetBoundsRect({100, 100, 500, 400});
  s->SetMinSize(300, 200);
  struct TCase {
    core::TRect Proposed, Expected;
  };
  const TCase cases[] = {
      {{300, 100, 500, 400}, {200, 100, 500, 400}},  // left edge dragged right
      {{100, 100, 250, 400}, {100, 100, 400, 400}},  // right edge dragged left
      {{100, 350, 500, 400}, {100, 200, 500, 400}},  // top dragged down
      {{100, 100, 500, 150}, {100, 100, 500, 300}},  // bottom dragged up
      {{100, 100, 600, 500}, {100, 100, 600, 500}},  // large enough
  };
  for (const TCase& c : cases) {
    // The outcome depends on the bounds before the change, so every case starts again from the
    // same ones.
    s->SetBoundsRect({100, 100, 500, 400});
    s->SetBoundsRect(c.Proposed);
    EXPECT_EQ(s->GetBoundsRect(), c.Expected) << c.Proposed.Left << "," << c.Proposed.Top;
  }
}

TEST_F(FormServices, ShowModalRestoresItsOwnerAlsoWhenItRaises) {
  struct TModal : TDrawFormServices {
    TModal() : TDrawFormServices(0, &MakeApplying) {}
    int32_t SeenCount = -1;
    TFormServices* SeenOwner = nullptr;
    bool Raise = false;
    // The override replaces the modal loop, so ShowModal returns at once. It records what
    // ShowModal had set up by then: the modal owner and the owner's count of modal children.
    uint8_t ExecuteModal(TFormServices* Owner) override {
      SeenOwner = ModalOwner;
      SeenCount = Owner->ModalChildCount;
      if (Raise) throw std::runtime_error("modal");
      return 7;
    }
  };
  core::TRef<TFormServices> owner = CreateForm(0, false);
  core::TRef<TModal> modal = core::New<TModal>();
  EXPECT_EQ(modal->ShowModal(owner.Get()), 7);
  EXPECT_EQ(modal->SeenOwner, owner.Get());
  EXPECT_EQ(modal->SeenCount, 1);
  EXPECT_TRUE(modal->ModalOwner == nullptr);
  EXPECT_EQ(owner->ModalChildCount, 0);
  modal->Raise = true;
  // The exception must pass through ShowModal unchanged, and the count and the owner pointer must
  // be restored on that way out too. A count left at 1 would keep the owner looking as if a modal
  // form were open.
  EXPECT_THROW(modal->ShowModal(owner.Get()), std::runtime_error);
  EXPECT_EQ(owner->ModalChildCount, 0);
  EXPECT_TRUE(modal->ModalOwner == nullptr);
  EXPECT_FALSE(HasModalOrMenu(owner.Get()));
}

// The form lies on the second monitor and therefore covers {1000, 0, 2600, 900}, with a root 1600
// wide. During full screen the form kind is 0 and the form reports itself as maximised, though
// SetMaximised was not called. Leaving it brings back the bounds, kind 6 and the root's width of
// 400.
TEST_F(FormServices, FullScreenTakesTheMonitorAndGivesEverythingBack) {
  SetMonitors({{0, 0, 1000, 800}, {1000, 0, 2600, 900}});
  core::TRef<TFormServices> s = CreateForm(2, false);
  s->SetBoundsRect({1100, 100, 1500, 400});
  TServiceForm* f = static_cast<TDrawFormServices*>(s.Get())->Form;
  s->SetState(fsFullScreen, true);
  EXPECT_TRUE(s->GetState(fsFullScreen));
  EXPECT_EQ(s->GetBoundsRect(), (core::TRect{1000, 0, 2600, 900}));
  EXPECT_EQ(f->FormKind(), 0);
  EXPECT_TRUE(s->IsMaximised());
  EXPECT_EQ(s->RootControl->GetWidth(), 1600);
  s->SetState(fsFullScreen, false);
  EXPECT_EQ(s->GetBoundsRect(), (core::TRect{1100, 100, 1500, 400}));
  EXPECT_EQ(f->FormKind(), 6);
  EXPECT_FALSE(s->IsMaximised());
  EXPECT_EQ(s->RootControl->GetWidth(), 400);
}

// The normal bounds are those from before maximising. Bounds set while the form is maximised must
// not overwrite them, or restoring the form would leave it as large as the monitor.
TEST_F(FormServices, NormalBoundsSurviveMaximising) {
  core::TRef<TFormServices> s = CreateForm(0, false);
  s->SetBoundsRect({10, 20, 410, 320});
  s->SetMaximised(true);
  s->SetBoundsRect({0, 0, 1920, 1040});  // what a maximised window gets
  EXPECT_EQ(s->GetNormalBounds(), (core::TRect{10, 20, 410, 320}));
  s->SetMaximised(false);
  EXPECT_EQ(s->GetBoundsRect(), (core::TRect{10, 20, 410, 320}));
}

// A missing allocator and one that returns null both raise the same assertion, so callers of
// CreateForm need no null check. TearDown replaces the allocator set here.
TEST_F(FormServices, WithoutAnAllocatorCreateFormIsAnAssertion) {
  SetAllocFormFunc(nullptr);
  EXPECT_THROW(CreateForm(0, false), core::EAssertionFailed);
  SetAllocFormFunc([](uint8_t) -> TFormServices* { return nullptr; });
  EXPECT_THROW(CreateForm(0, false), core::EAssertionFailed);
}

// --- menus of a form ---------------------------------------------------------------

namespace popups {

// Menu services that only log what they are asked to show.
class TLoggingMenuServices : public TMenuServices {
 public:
  TMainMenuItem* CreateMainMenuItem(TMainMenuItem*, const core::UString&, TMenuDesc*) override {
    return nullptr;
  }
  // The log line is "X,Y Name", for example "40,50 Context", so one comparison covers both the
  // position and the menu.
  void ShowPopup(int32_t X, int32_t Y, TMenuDesc* Menu) override {
    Shown.push_back(std::to_string(X) + "," + std::to_string(Y) + " " + core::UTF16ToUTF8(Menu->Name));
  }
  std::vector<std::string> Shown;
};

// These record the number of calls and the arguments of the latest one. They keep their values
// between tests, so a test that reads the count has to reset it first.
int g_Made = 0;
TKrForm* g_Form = nullptr;
TColorStyles* g_Styles = nullptr;
TMenuServices* MakeLoggingServices(TKrForm* Form, TColorStyles* Styles) {
  ++g_Made;
  g_Form = Form;
  g_Styles = Styles;
  return core::Create<TLoggingMenuServices>();
}

}  // namespace popups

TEST_F(FormServices, PopupsGoThroughTheFormsMenuServicesMadeOnce) {
  // The hook is global. The previous one is kept here and put back as the last step of the test.
  TCreateMenuServicesProc previous = std::exchange(CreateMenuServicesHook, &popups::MakeLoggingServices);
  // The popup is shown from the message loop and not from within PopupMenuAt, so the test needs an
  // application whose messages it can process.
  auto* app = core::Create<TWinApplication>();
  app->Initialize();
  {
    // The block ends the life of the form, and of the menu services made for it, before the
    // application is finalized and freed.
    core::TRef<TFormServices> s = CreateForm(0, false);
    auto* drawn = static_cast<TDrawFormServices*>(s.Get());
    popups::g_Made = 0;
    EXPECT_FALSE(HasModalOrMenu(s.Get()));
    EXPECT_EQ(popups::g_Made, 0);  // asking whether a menu is open makes no services
    TMenuServices* menus = s->GetMenuServices();
    ASSERT_NE(menus, nullptr);
    EXPECT_EQ(s->GetMenuServices(), menus);
    EXPECT_EQ(popups::g_Made, 1);
    EXPECT_EQ(popups::g_Form, drawn->Form);
    // The menu services are given the same control styles as the form's root.
    EXPECT_EQ(popups::g_Styles, drawn->Form->RootControl->GetControlStyles());
    EXPECT_FALSE(HasModalOrMenu(s.Get()));
    TMenuDesc* menu = MenuDescFromText(u"Context", u"Open|open,Close|close");
    // The last argument hands the menu over. The call returns true once the request is accepted,
    // and until the menu has been shown the request already counts as an open menu.
    EXPECT_TRUE(PopupMenuAt(s.Get(), menu, 40, 50, true));
    EXPECT_TRUE(HasModalOrMenu(s.Get()));  // asked for, not yet shown
    for (int i = 0; i < 5; ++i) app->ProcessMessages();
    EXPECT_EQ(static_cast<popups::TLoggingMenuServices*>(menus)->Shown,
              std::vector<std::string>{"40,50 Context"});
    EXPECT_FALSE(HasModalOrMenu(s.Get()));
    // A menu not handed over stays the caller's.
    TMenuDesc* kept = MenuDescFromText(u"Kept", u"A|a");
    EXPECT_TRUE(PopupMenuAt(s.Get(), kept, 1, 2, false));
    for (int i = 0; i < 5; ++i) app->ProcessMessages();
    // A count of 1 means that only the caller's reference is left: whatever the pending popup held
    // has been given back, and the caller has to free the menu.
    EXPECT_EQ(kept->RefCount(), 1);
    core::Free(kept);
  }
  app->Finalize();
  app->Free();
  CreateMenuServicesHook = previous;
}

TEST_F(FormServices, WithoutMenuServicesAPopupIsRefusedAndAnOwnedMenuReleased) {
  TCreateMenuServicesProc previous = std::exchange(CreateMenuServicesHook, nullptr);
  core::TRef<TFormServices> s = CreateForm(0, false);
  EXPECT_EQ(s->GetMenuServices(), nullptr);
  // Services that cannot make menu services and null services are refused alike.
  for (TFormServices* services : {s.Get(), static_cast<TFormServices*>(nullptr)}) {
    TMenuDesc* owned = MenuDescFromText(u"M", u"A|a");
    core::AddRef(owned);  // a reference of the test's, to watch the owned one go
    EXPECT_FALSE(PopupMenuAt(services, owned, 0, 0, true));
    // The count was 2 before the call. A refused popup still uses up the reference handed over, so
    // callers must not free the menu again after a false result.
    EXPECT_EQ(owned->RefCount(), 1);
    core::Free(owned);
    TMenuDesc* kept = MenuDescFromText(u"M", u"A|a");
    EXPECT_FALSE(PopupMenuAt(services, kept, 0, 0, false));
    EXPECT_EQ(kept->RefCount(), 1);
    core::Free(kept);
  }
  EXPECT_FALSE(HasModalOrMenu(s.Get()));
  CreateMenuServicesHook = previous;
}

TEST_F(FormServices, AnOwnedMenuWithNothingToShowIsReleased) {
  TCreateMenuServicesProc previous = std::exchange(CreateMenuServicesHook, &popups::MakeLoggingServices);
  auto* app = core::Create<TWinApplication>();
  app->Initialize();
  {
    core::TRef<TFormServices> s = CreateForm(0, false);
    TMenuDesc* empty = MenuDescFromText(u"Empty", u"");
    core::AddRef(empty);  // a reference of the test's, to watch the owned one go
    // An empty menu is accepted, unlike the refusals for missing services, but ShowPopup is not
    // called for it. The reference handed over is released when the messages have been processed.
    EXPECT_TRUE(PopupMenuAt(s.Get(), empty, 0, 0, true));
    for (int i = 0; i < 5; ++i) app->ProcessMessages();
    EXPECT_EQ(empty->RefCount(), 1);
    EXPECT_TRUE(static_cast<popups::TLoggingMenuServices*>(s->GetMenuServices())->Shown.empty());
    core::Free(empty);
  }
  app->Finalize();
  app->Free();
  CreateMenuServicesHook = previous;
}

namespace popups {

// Menu services that, like the window system's, use the form they borrow
// until they are freed.
class TFormReadingMenuServices : public TLoggingMenuServices {
 public:
  explicit TFormReadingMenuServices(TKrForm* Form) : Form_(Form) {}
  // The width is static because it is read after the object that wrote it is gone. The test sets
  // it to -1 first, so a Dispose that did not run would be noticed.
  static inline int32_t WidthAtEnd = -1;

 protected:
  void Dispose() override {
    // Form_ is a borrowed pointer without a reference, so this read is valid only if the form
    // frees its menu services while it is still intact itself.
    WidthAtEnd = Form_->Width();
    TLoggingMenuServices::Dispose();
  }

 private:
  TKrForm* Form_;
};

TMenuServices* MakeFormReadingServices(TKrForm* Form, TColorStyles*) {
  return core::Create<TFormReadingMenuServices>(Form);
}

}  // namespace popups

TEST_F(FormServices, AFormFreedBeforeItsServicesTakesItsMenuServicesAlong) {
  TCreateMenuServicesProc previous = std::exchange(CreateMenuServicesHook, &popups::MakeFormReadingServices);
  core::TRef<TFormServices> s = CreateForm(0, false);
  s->SetBoundsRect({0, 0, 320, 200});
  auto* drawn = static_cast<TDrawFormServices*>(s.Get());
  ASSERT_NE(s->GetMenuServices(), nullptr);
  popups::TFormReadingMenuServices::WidthAtEnd = -1;
  // What the window system does for a form closed with the free action.
  core::Free(drawn->Form);
  EXPECT_EQ(drawn->Form, nullptr);
  EXPECT_EQ(popups::TFormReadingMenuServices::WidthAtEnd, 320);  // freed while the form was there
  EXPECT_EQ(s->MadeMenuServices(), nullptr);
  // MadeMenuServices only reports what exists, while GetMenuServices normally creates on demand.
  // The hook is still installed here, so the null shows that nothing is created without a form.
  EXPECT_EQ(s->GetMenuServices(), nullptr);
  EXPECT_FALSE(HasModalOrMenu(s.Get()));
  TMenuDesc* owned = MenuDescFromText(u"M", u"A|a");
  core::AddRef(owned);
  EXPECT_FALSE(PopupMenuAt(s.Get(), owned, 0, 0, true));
  EXPECT_EQ(owned->RefCount(), 1);
  core::Free(owned);
  s.Reset();
  CreateMenuServicesHook = previous;
}

// Commas separate the items, and bars separate caption, name and shortcut. Everything after the
// second bar belongs to the shortcut. An empty text gives no items at all, while the gap in "x,,y"
// gives an item with an empty caption. Shortcuts are read back in a fixed order, so Ctrl+Shift+S
// returns as Shift+Ctrl+S.
TEST_F(FormServices, MenuDescriptionsFromText) {
  struct TCase {
    const char16_t* Text;
    std::vector<std::string> Items;  // caption|name|shortcut as read back
  } cases[] = {
      {u"", {}},
      {u"Open|open|Ctrl+O,-,E&xit|exit", {"Open|open|Ctrl+O", "-||", "E&xit|exit|"}},
      {u"Save|save|Ctrl+Shift+S", {"Save|save|Shift+Ctrl+S"}},
      {u"Bad|bad|Hyper+Q,Plain", {"Bad|bad|", "Plain||"}},  // a refused shortcut leaves none
      {u"a|b|F5|extra", {"a|b|"}},                          // "F5|extra" is no shortcut
      {u"x,,y", {"x||", "||", "y||"}},
  };
  for (const TCase& c : cases) {
    TMenuDesc* menu = MenuDescFromText(u"Owner", c.Text);
    EXPECT_EQ(menu->Name, u"Owner");
    std::vector<std::string> items;
    for (int32_t i = 0; i < menu->Count(); ++i) {
      const TMenuItemDesc& item = menu->Item(i);
      EXPECT_FALSE(item.Disabled);
      items.push_back(core::UTF16ToUTF8(item.Caption) + "|" + std::string(item.Name.View()) + "|" +
                      core::UTF16ToUTF8(ShortCutToText(item.ShortCut)));
    }
    EXPECT_EQ(items, c.Items) << core::UTF16ToUTF8(c.Text);
    core::Free(menu);
  }
}

}  // namespace
}  // namespace gui

namespace gui {
namespace {

// A display change repaints the root's children; the child list holds spare
// slots past ChildCount, which are no children.
TEST_F(FormServices, DisplayChangeRepaintsOnlyTheChildren) {
  core::TRef<TFormServices> s = CreateForm(0, false);
  TFormComponent* only = CreateComponent<TFormComponent>(s->RootControl, true, false, true);
  ASSERT_EQ(s->RootControl->ChildCount, 1);
  // This is the precondition that gives the test its meaning: there must be at least one slot
  // beyond the single child. If the list stops reserving spare slots, this fails instead of
  // letting the test pass without checking anything.
  ASSERT_GT(s->RootControl->Children.size(), 1u);
  // The notification stands in for a display change and repaints at once. Code that walks the
  // children must stop at ChildCount and not at the size of the list.
  NotifyDesktopHooks();
  EXPECT_EQ(s->RootControl->FirstChild(), only);
}

}  // namespace
}  // namespace gui
