// Drawn controls over the frame tree: creation order, destruction (also from
// inside their own events), size, enabled state, events and tags, scaling,
// the search functions and the focus helper.
#include "gui/core/frame_controls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "gui/core/tests/frame_fixture.h"

namespace gui {
namespace {

using core::TPoint;
using core::TRect;
using fixture::TColorControl;
using fixture::TRecordingDevice;

// Records the codes a control fires.
class TEventRecorder : public os::TEventHandler {
 public:
  std::vector<int32_t> Codes;
  // With AddCodes the tag that arrives is the event code itself; with a direct Add it is the
  // number given there, as the focus helper test shows. Sender and data are dropped, so a recorder
  // shared by several controls can't tell who fired.
  void HandleEvent(core::TRefObject*, int32_t Tag, void*) override { Codes.push_back(Tag); }
};

// Every test starts with a 200 x 150 root over a recording device and with an outer handler scope
// already open, so a control freed in a test body stays in memory until TearDown.
class Controls : public ::testing::Test {
 protected:
  // Device has to stand before RootFrame: members are initialised in declaration order and the
  // next one calls into it. It is also released after RootFrame, since destruction runs backwards.
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  core::TRef<TDrawFrame> RootFrame = Device->CreateRootFrame();
  TFrameControl* Root = nullptr;
  // Held by pointer so that TearDown can choose the moment it ends, which a plain member would
  // leave to the fixture's destructor.
  THandlerScope* Scope = new THandlerScope;

  void SetUp() override {
    Root = core::Create<TFrameControl>(RootFrame.Get());
    RootFrame.Detach();  // the root control owns its frame now
    Root->SetSize(200, 150);
  }
  void TearDown() override {
    // Root is null here when a test has already freed it through FreeAndNilObj, so this call has
    // to cope with null as well.
    core::Free(Root);
    // Ending the outermost scope lets go of the controls whose freeing was put off. This comes
    // after Root is freed, so that Root is among them, and before the shared styles are released.
    delete Scope;
    ReleaseSharedControlStyles();
  }
  // The control finds its parent through the frame it is given, so no parent is passed. At the
  // depth limit CreateChildFrame returns null and the creation throws.
  TFrameControl* Child(TFrameControl* Parent, const char16_t* Name = u"") {
    auto* c = core::Create<TFrameControl>(Parent->CreateChildFrame());
    c->SetName(Name);
    return c;
  }
  // Cuts the list at ChildCount instead of trusting the size of Children, so spare entries behind
  // the count would not enter a comparison.
  static std::vector<TFrameControl*> ChildrenOf(TFrameControl* C) {
    return {C->Children.begin(), C->Children.begin() + C->ChildCount};
  }
};

TEST_F(Controls, ChildrenFollowFrameOrder) {
  TFrameControl* a = Child(Root);
  TFrameControl* c = Child(Root);
  // A frame inserted before c's lands before c in the child list.
  auto* b = core::Create<TFrameControl>(Root->Frame->AddChildBefore(c->Frame));
  EXPECT_EQ(ChildrenOf(Root), (std::vector<TFrameControl*>{a, b, c}));
  for (int32_t i = 0; i < Root->ChildCount; ++i) EXPECT_EQ(Root->Children[size_t(i)]->Index, i);
  EXPECT_EQ(a->NextSibling(), b);
  EXPECT_EQ(c->NextSibling(), nullptr);
  EXPECT_EQ(Root->FirstChild(), a);
  EXPECT_EQ(Root->LastChild(), c);
  EXPECT_EQ(c->GetRootControl(), Root);
  EXPECT_EQ(RootControlOf(nullptr), nullptr);
}

TEST_F(Controls, AControlUnderAnIntermediateFrameIsAppended) {
  TFrameControl* later = Child(Root);
  // This frame lies before later's frame but carries no control. The new control climbs past it to
  // find Root as its parent, and is put at the end of the child list although its frame comes
  // first in the frame tree.
  TDrawFrame* between = Root->Frame->AddChildBefore(later->Frame);  // no control on it
  auto* inner = core::Create<TFrameControl>(between->InsertChild(0));
  EXPECT_EQ(inner->Parent, Root);
  EXPECT_EQ(ChildrenOf(Root), (std::vector<TFrameControl*>{later, inner}));
}

TEST_F(Controls, AFrameInATreeWithoutControlIsAnInternalError) {
  core::TRef<TDrawFrame> bare = Device->CreateRootFrame();
  TDrawFrame* child = bare->InsertChild(0);
  // Three ways to fail: a frame with no control anywhere above it, no frame at all, and a frame
  // that already carries a control.
  EXPECT_THROW(core::Create<TFrameControl>(child), core::EAssertionFailed);
  EXPECT_THROW(core::Create<TFrameControl>(nullptr), core::EAssertionFailed);
  EXPECT_THROW(core::Create<TFrameControl>(Root->Frame), core::EAssertionFailed);
}

TEST_F(Controls, InsertAndExtractChecktheirRange) {
  TFrameControl* a = Child(Root);
  // With a single child, index 5 lies beyond the end for inserting, and 0 is the one index that
  // can be extracted. Refused calls return false and leave the count alone.
  EXPECT_FALSE(Root->InsertChildAt(5, a));
  EXPECT_FALSE(Root->InsertChildAt(0, nullptr));
  EXPECT_FALSE(Root->ExtractChildAt(1));
  EXPECT_FALSE(Root->ExtractChildAt(-1));
  EXPECT_EQ(Root->ChildCount, 1);
}

TEST_F(Controls, DestroyingFreesChildrenFirstAndLeavesTheParent) {
  TFrameControl* a = Child(Root);
  TFrameControl* a1 = Child(a);
  Child(a1);
  TFrameControl* b = Child(Root);
  core::TRef<TEventRecorder> rec = core::New<TEventRecorder>();
  Root->GetEvents()->AddCodes({ceChildRemoved}, rec.Get());
  a->GetEvents()->AddCodes({ceDisposing, ceChildRemoved}, rec.Get());
  a->Free();
  // ceDisposing comes from a, one ceChildRemoved from a as it loses a1, the other from Root as it
  // loses a. The child that a1 loses leaves no code, because no recorder listens on a1.
  EXPECT_EQ(rec->Codes, (std::vector<int32_t>{ceDisposing, ceChildRemoved, ceChildRemoved}));
  EXPECT_EQ(ChildrenOf(Root), (std::vector<TFrameControl*>{b}));
  // The index closes up from 1 to 0 once a is gone.
  EXPECT_EQ(b->Index, 0);
  EXPECT_EQ(Root->Frame->ChildCount, 1);
}

// Frees itself from inside its own mouse event, as a close button would.
class TClosingControl : public TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  int32_t Marker = 0;
  void MouseEvent(TMouseEx* Mouse) override {
    TFrameControl::MouseEvent(Mouse);
    Free();
    Marker = 7;  // the memory is still ours until the outermost event returns
  }
};

TEST_F(Controls, AControlFreeingItselfInMouseEventIsClean) {
  auto* c = core::Create<TClosingControl>(Root->CreateChildFrame());
  TFrameControl* sibling = Child(Root);
  Root->SetActiveControl(c);
  {
    // Stands in for the scope of a dispatched event. It is nested in the fixture's scope, so its
    // end does not yet release the control.
    THandlerScope event;
    c->MouseEvent(Device->Mouse.Get());
    EXPECT_EQ(c->Marker, 7);
    // Both links to the control, the active one and the child entry, are cut during Free itself
    // and don't wait for the memory to go.
    EXPECT_EQ(Root->ActiveControl, nullptr);
    EXPECT_EQ(ChildrenOf(Root), (std::vector<TFrameControl*>{sibling}));
  }
  EXPECT_EQ(DeferredFreeCount(), 1);  // the fixture's outer scope still runs
}

// A control whose mouse event frees its parent, as a button closing its
// panel does: the device holds the child's frame for the event, so the
// frame must leave the tree when its control goes, not when the last holder
// lets it go (ASan sees the parent's frame drop a reference twice otherwise).
class TParentClosingControl : public TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  void MouseEvent(TMouseEx* Mouse) override {
    TFrameControl::MouseEvent(Mouse);
    // The second condition spares a parent that is itself the root, so the device's frame tree
    // survives the event.
    if (Parent && Parent->Parent) Parent->Free();
  }
};

TEST_F(Controls, AControlFreeingItsParentInADispatchedMouseEventIsClean) {
  TFrameControl* panel = Child(Root);
  panel->SetBoundsRect({10, 10, 110, 110});
  auto* c = core::Create<TParentClosingControl>(panel->CreateChildFrame());
  c->SetBoundsRect({5, 5, 55, 55});
  TFrameControl* sibling = Child(Root);
  // In root coordinates the child covers 15 to 65 both ways (10 from the panel plus 5 of its own),
  // so this point hits it at (5, 5).
  const core::TPoint p{20, 20};
  Device->DispatchMouse(Root->Frame, p, p, 0, 1, 1, true);
  EXPECT_EQ(ChildrenOf(Root), (std::vector<TFrameControl*>{sibling}));
  EXPECT_EQ(Root->Frame->ChildCount, 1);
  // Runs at the same point after panel and child have gone, so a frame kept from the first
  // dispatch would be touched here.
  Device->DispatchMouse(Root->Frame, p, p, 0, 2, 1, true);
}

TEST_F(Controls, TheDeepestChainIsSearchedAndFreedAndEndsWithAClearError) {
  TFrameControl* deepest = Root;
  // Root counts as level 1, so the loop starts at 2 and the last child sits exactly at kMaxDepth.
  for (int32_t level = 2; level <= TDrawFrame::kMaxDepth; ++level) {
    deepest = Child(deepest);
    // Each level is as large as the root, so the point searched for below lies inside the whole
    // chain and the hit must come from its far end.
    deepest->SetSize(200, 150);
  }
  EXPECT_FALSE(deepest->CreateChildFrame());
  EXPECT_THROW(core::Create<TFrameControl>(deepest->CreateChildFrame()), core::EAssertionFailed);
  deepest->SetName(u"deepest");
  EXPECT_EQ(FindControlByName(Root, u"deepest"), deepest);
  EXPECT_FALSE(FindControlByName(Root, u"absent"));
  core::TPoint local;
  TFrameControl* hit = nullptr;
  EXPECT_TRUE(ControlAtPoint(Root, 5, 6, local, hit));
  EXPECT_EQ(hit, deepest);
  // Sets Root to null as well, which keeps TearDown from freeing it a second time.
  core::FreeAndNilObj(Root);
}

TEST_F(Controls, SetSizeConstrainsAndFiresOnlyOnChange) {
  TFrameControl* c = Child(Root);
  core::TRef<TEventRecorder> rec = core::New<TEventRecorder>();
  c->GetEvents()->AddCodes({ceResizing, ceResized}, rec.Get());
  // A negative width is raised to 0. The repeat with (0, 10) further down then equals the stored
  // size and fires nothing.
  c->SetSize(-5, 10);
  EXPECT_EQ(c->Width, 0);
  EXPECT_EQ(c->Height, 10);
  EXPECT_EQ(rec->Codes, (std::vector<int32_t>{ceResizing, ceResized}));
  c->SetSize(0, 10);
  EXPECT_EQ(rec->Codes.size(), 2u);
  c->SetBoundsRect({5, 6, 25, 36});
  EXPECT_EQ(c->GetBoundsRect(), (TRect{5, 6, 25, 36}));
  // Left, top and height stay as they are and the right edge moves: 5 + 40 = 45.
  c->SetWidth(40);
  EXPECT_EQ(c->GetBoundsRect(), (TRect{5, 6, 45, 36}));
}

TEST_F(Controls, EnabledStateInheritsAndFiresOnEffectiveChangesOnly) {
  TFrameControl* panel = Child(Root);
  TFrameControl* inherit = Child(panel);
  TFrameControl* grand = Child(inherit);
  TFrameControl* own = Child(panel);
  core::TRef<TEventRecorder> rec = core::New<TEventRecorder>();
  for (TFrameControl* c : {inherit, grand, own}) c->GetEvents()->AddCodes({ceEnabledChanged}, rec.Get());
  // The control was already enabled through its parents, so storing an explicit state changes
  // nothing in effect and no event is due.
  inherit->SetEnabledState(esEnabled);
  EXPECT_TRUE(rec->Codes.empty());
  // Back to inheriting, so that the panel's change below reaches this control and, through it,
  // grand.
  inherit->SetEnabledState(esInherit);
  own->SetEnabledState(esEnabled);
  panel->SetEnabled(false);
  EXPECT_EQ(rec->Codes.size(), 2u);  // inherit and grand, not own
  EXPECT_FALSE(grand->GetEnabled());
  EXPECT_TRUE(own->GetEnabled());
  EXPECT_EQ(panel->EnabledState, esDisabled);
  panel->SetEnabled(true);
  // Enabling through SetEnabled stores esInherit, not esEnabled, so the panel follows its own
  // parent again.
  EXPECT_EQ(panel->EnabledState, esInherit);
}

TEST_F(Controls, VisibilityChangesFireOnce) {
  TFrameControl* c = Child(Root);
  core::TRef<TEventRecorder> rec = core::New<TEventRecorder>();
  c->GetEvents()->AddCodes({ceVisibleChanged}, rec.Get());
  // A new control is visible from the start, so this call is no change; of the three calls just
  // the first false fires.
  c->SetVisible(true);
  c->SetVisible(false);
  c->SetVisible(false);
  EXPECT_FALSE(c->GetVisible());
  EXPECT_EQ(rec->Codes.size(), 1u);
}

TEST_F(Controls, ResizingInvalidatesTheOldAndTheNewArea) {
  auto* c = core::Create<TColorControl>(Root->CreateChildFrame(), 0xFFFF0000);
  c->SetBoundsRect({10, 10, 30, 30});
  UpdateExposure(Root->Frame, {0, 0}, {0, 0, 200, 150});
  // Drops the rectangles of the first exposure pass, so what is compared below stems from the
  // resize: the old area, then 40 x 10 placed at (10, 10), which ends at (50, 20).
  Device->Clear();
  c->SetSize(40, 10);
  UpdateExposure(Root->Frame, {0, 0}, {0, 0, 200, 150});
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{10, 10, 30, 30}, {10, 10, 50, 20}}));
}

TEST_F(Controls, RequestsInsideDoUpdateAnimateOncePerTick) {
  TFrameControl* c = Child(Root);
  core::TRef<TEventRecorder> rec = core::New<TEventRecorder>();
  c->GetEvents()->AddCodes({ceUpdate}, rec.Get());
  c->RequestUpdate();
  c->RequestUpdate();
  Device->ProcessUpdates();
  EXPECT_EQ(rec->Codes, (std::vector<int32_t>{ceUpdate}));
}

TEST_F(Controls, TagsAreFoundByClassAndReleasedWithTheControl) {
  TFrameControl* c = Child(Root);
  EXPECT_EQ(c->FindTag<TFocusHelper>(), nullptr);
  // A tag of another class goes in first, so FindTag has to look past it.
  c->GetTags()->Add(core::Create<TEventRecorder>());
  auto* helper = core::Create<TFocusHelper>(c);
  c->GetTags()->Add(helper);
  EXPECT_EQ(c->FindTag<TFocusHelper>(), helper);
  EXPECT_NE(c->FindTag<TEventRecorder>(), nullptr);
  c->Free();  // ASan's leak check sees the tags go
}

TEST_F(Controls, FocusHelperIsMadeOnceOnTheRoot) {
  TFrameControl* leaf = Child(Child(Root));
  TFocusHelper* helper = FocusHelperOf(leaf);
  ASSERT_TRUE(helper);
  EXPECT_EQ(FocusHelperOf(Root), helper);
  EXPECT_EQ(Root->FindTag<TFocusHelper>(), helper);
  // FindTag looks at the control's own tags and does not climb; FocusHelperOf is what goes up to
  // the root.
  EXPECT_EQ(leaf->FindTag<TFocusHelper>(), nullptr);
  EXPECT_EQ(FocusHelperOf(nullptr), nullptr);
  core::TRef<TEventRecorder> rec = core::New<TEventRecorder>();
  helper->Add(1, rec.Get());
  helper->Notify(1, nullptr);
  EXPECT_EQ(rec->Codes, (std::vector<int32_t>{1}));
}

TEST_F(Controls, FocusFlowsDownTheActiveChain) {
  TFrameControl* panel = Child(Root);
  TFrameControl* edit = Child(panel);
  TFrameControl* other = Child(Root);
  edit->SetFocus();
  EXPECT_TRUE(Root->Focused);
  EXPECT_TRUE(panel->Focused);
  EXPECT_TRUE(edit->Focused);
  // Each level points to its direct child, so Root's active control is panel and not the edit that
  // was asked to take focus.
  EXPECT_EQ(Root->ActiveControl, panel);
  other->SetFocus();
  EXPECT_FALSE(panel->Focused);
  EXPECT_FALSE(edit->Focused);
  EXPECT_TRUE(other->Focused);
  // A control of another parent is refused without an event.
  core::TRef<TEventRecorder> rec = core::New<TEventRecorder>();
  Root->GetEvents()->AddCodes({ceActiveControlChanging}, rec.Get());
  Root->SetActiveControl(edit);
  EXPECT_EQ(Root->ActiveControl, other);
  EXPECT_TRUE(rec->Codes.empty());
}

// Counts font notices; keeps them from its children when it owns a font.
class TFontListener : public TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  bool OwnsFont = false;
  int32_t Notices = 0;
  // PassOn belongs to the caller, and leaving it untouched lets the notice go on to the children.
  // A control that owns its font is still told once itself.
  void ParentFontChanged(bool& PassOn) override {
    ++Notices;
    if (OwnsFont) PassOn = false;
  }
};

TEST_F(Controls, FontNoticesStopAtAControlThatOwnsItsFont) {
  auto* plain = core::Create<TFontListener>(Root->CreateChildFrame());
  auto* plainChild = core::Create<TFontListener>(plain->CreateChildFrame());
  auto* owner = core::Create<TFontListener>(Root->CreateChildFrame());
  owner->OwnsFont = true;
  auto* ownerChild = core::Create<TFontListener>(owner->CreateChildFrame());
  Root->NotifyFontChanged();
  EXPECT_EQ(plain->Notices, 1);
  EXPECT_EQ(plainChild->Notices, 1);
  EXPECT_EQ(owner->Notices, 1);
  EXPECT_EQ(ownerChild->Notices, 0);
}

// --- search functions -----------------------------------------------------------

TEST_F(Controls, FindControlByNameIsDepthFirstFromTheStartAndCaseSensitive) {
  Root->SetName(u"x");
  TFrameControl* a = Child(Root, u"a");
  TFrameControl* deep = Child(a, u"twin");
  Child(Root, u"twin");
  TFrameControl* upper = Child(Root, u"Ölfeld");
  EXPECT_EQ(FindControlByName(Root, u"x"), Root);  // itself before any child
  Child(Root, u"x");
  EXPECT_EQ(FindControlByName(Root, u"x"), Root);
  EXPECT_EQ(FindControlByName(Root, u"twin"), deep);  // a's subtree before the next child
  EXPECT_EQ(FindControlByName(Root, u"Ölfeld"), upper);
  EXPECT_EQ(FindControlByName(Root, u"ölfeld"), nullptr);
  EXPECT_EQ(FindControlByName(Root, u"TWIN"), nullptr);
  EXPECT_EQ(FindControlByName(nullptr, u"a"), nullptr);
  EXPECT_EQ(upper->GetName(), u"Ölfeld");
}

TEST_F(Controls, ControlAtPointTriesChildrenInOrderThenItself) {
  TFrameControl* a = Child(Root);
  a->SetBoundsRect({10, 10, 60, 60});
  TFrameControl* b = Child(Root);  // overlaps a; a comes first
  b->SetBoundsRect({40, 40, 100, 100});
  TDrawFrame* between = b->Frame->InsertChild(0);
  between->SetPosition(5, 5);
  auto* inner = core::Create<TFrameControl>(between->InsertChild(0));
  inner->SetBoundsRect({10, 10, 20, 20});
  TFrameControl* hidden = Child(Root);
  hidden->SetBoundsRect({150, 0, 200, 50});
  hidden->SetVisible(false);

  TPoint local;
  TFrameControl* hit = nullptr;
  // The point lies in both a and b, and the earlier child wins.
  ASSERT_TRUE(ControlAtPoint(Root, 50, 50, local, hit));
  EXPECT_EQ(hit, a);
  EXPECT_EQ(local, (TPoint{40, 40}));
  // Outside a; in b it is (22, 22), less the intermediate frame's 5 gives (17, 17), less inner's
  // 10 gives (7, 7).
  ASSERT_TRUE(ControlAtPoint(Root, 62, 62, local, hit));  // through the intermediate frame
  EXPECT_EQ(hit, inner);
  EXPECT_EQ(local, (TPoint{7, 7}));
  ASSERT_TRUE(ControlAtPoint(Root, 160, 10, local, hit));  // visibility is not asked
  EXPECT_EQ(hit, hidden);
  ASSERT_TRUE(ControlAtPoint(Root, 120, 120, local, hit));
  EXPECT_EQ(hit, Root);
  EXPECT_FALSE(ControlAtPoint(Root, 500, 5, local, hit));
  // A miss resets the result to null and does not leave the Root found just before.
  EXPECT_EQ(hit, nullptr);
  EXPECT_FALSE(ControlAtPoint(nullptr, 0, 0, local, hit));
}

TEST_F(Controls, ChildrenBoundsAndStylesOfFrames) {
  EXPECT_EQ(ComputeChildrenBounds(Root), TRect{});
  Child(Root)->SetBoundsRect({10, 20, 30, 40});
  TFrameControl* b = Child(Root);
  b->SetBoundsRect({50, 5, 60, 25});
  // The union takes the smallest left and top and the largest right and bottom: 10 and 5, 60 and
  // 40.
  EXPECT_EQ(ComputeChildrenBounds(Root), (TRect{10, 5, 60, 40}));
  TDrawFrame* between = b->Frame->InsertChild(0);
  // The frame has no control of its own, so the styles come from b, the nearest control above it.
  EXPECT_EQ(ControlStylesOfFrame(between), b->GetControlStyles());
  EXPECT_EQ(b->GetControlStyles(), SharedControlStyles(StyleSchemeIndex(), nullptr));
  EXPECT_EQ(ControlStylesOfFrame(nullptr), nullptr);
}

TEST_F(Controls, DeviceCoordinatesGoThroughTheRootOrigin) {
  Device->RootOrigin = {300, 200};
  TFrameControl* c = Child(Root);
  c->SetPosition(10, 20);
  // Root origin, control position and point add up: 300 + 10 + 1 and 200 + 20 + 2.
  EXPECT_EQ(c->ClientToDevice(1, 2), (TPoint{311, 222}));
  EXPECT_EQ(DeviceToControl(c, 311, 222), (TPoint{1, 2}));
  EXPECT_EQ(DeviceToControlPt(nullptr, {5, 6}), (TPoint{5, 6}));
}

TEST_F(Controls, WheelEventsNeedAcceptsWheel) {
  TFrameControl* takes = Child(Root);
  takes->SetSize(10, 10);
  // Lowered just while inner is created, which makes inner differ from takes in the hit tests
  // below. It must be raised again, or controls created later would start from the lower value.
  --WheelTargetDepth();
  TFrameControl* inner = Child(takes);
  ++WheelTargetDepth();
  inner->SetSize(10, 10);
  TMouseEx* mouse = Device->Mouse.Get();
  mouse->Pos = {5, 5};
  mouse->Kind = 4;
  EXPECT_EQ(takes->HitTest(mouse), 1);
  EXPECT_EQ(inner->HitTest(mouse), 0);
  mouse->Kind = 0;
  EXPECT_EQ(inner->HitTest(mouse), 1);
}

// --- scaling ---------------------------------------------------------------------

// A root control with its own style set, for a device of any resolution.
class TScaledRoot : public TFrameControl {
 public:
  // Styles is built after the base constructor has run, so the override below can't serve calls
  // made during base construction.
  TScaledRoot(TDrawFrame* AFrame, TFrameDevice* Device)
      : TFrameControl(AFrame), Styles(core::New<TControlStyles>(nullptr, Device)) {}
  core::TRef<TControlStyles> Styles;
  TControlStyles* GetControlStyles() override { return Styles.Get(); }
};

// What Python's round() (ties to even) makes of V * Factor, for every V.
std::vector<int64_t> PythonRounded(const std::vector<int32_t>& Values, double Factor) {
  std::string list;
  for (int32_t v : Values) list += std::to_string(v) + ",";
  // std::to_string writes six decimals. The factors used here, 1, 1.25 and 1.5, survive that
  // exactly; one with more digits would reach Python rounded.
  const std::string command = "/usr/bin/python3 -c 'print(\" \".join(str(round(v * " +
                              std::to_string(Factor) + ")) for v in [" + list + "]))'";
  std::vector<int64_t> out;
  // If the pipe can't be opened, the result stays empty and the caller's size check reports it.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    long long v;
    while (std::fscanf(pipe, "%lld", &v) == 1) out.push_back(v);
    pclose(pipe);
  }
  return out;
}

TEST(ControlScaling, ScaleXEqualsPythonsRound) {
  std::vector<int32_t> values;
  // The range holds ties of both signs: at 1.25, 2 gives 2.5 and goes to 2; at 1.5, 3 gives 4.5
  // and goes to 4.
  for (int32_t v = -41; v <= 41; ++v) values.push_back(v);
  // A large tie: at 1.5 it gives 1500001.5, which goes to the even 1500002.
  values.push_back(1000001);
  for (const float ppi : {96.0f, 120.0f, 144.0f}) {
    core::TRef<TRecordingDevice> device = core::New<TRecordingDevice>(ppi);
    core::TRef<TDrawFrame> frame = device->CreateRootFrame();
    auto* root = core::Create<TScaledRoot>(frame.Detach(), device.Get());
    const std::vector<int64_t> expected = PythonRounded(values, ppi / 96.0);
    // Has to be an ASSERT, since the loop below indexes expected by the positions of values.
    ASSERT_EQ(expected.size(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(root->ScaleX(values[i]), expected[i]) << values[i] << " at " << ppi;
      EXPECT_EQ(root->ScaleY(values[i]), expected[i]) << values[i] << " at " << ppi;
    }
    // These tests run without the fixture and open their own scope for Free. Declared last, it
    // ends first, while the device is still alive.
    THandlerScope scope;
    root->Free();
  }
}

TEST(ControlScaling, ChildrenScaleByTheRootsStyles) {
  core::TRef<TRecordingDevice> device = core::New<TRecordingDevice>(144);
  core::TRef<TDrawFrame> frame = device->CreateRootFrame();
  auto* root = core::Create<TScaledRoot>(frame.Detach(), device.Get());
  auto* child = core::Create<TFrameControl>(root->CreateChildFrame());
  EXPECT_EQ(child->ScaleX(15), 22);  // 22.5 goes to the even neighbour
  EXPECT_EQ(child->Scale(10), 15);
  text::TFontParams font;
  child->GetFont(font);
  // The child has no font of its own, so GetFont fills in the default from the root's style set.
  EXPECT_FLOAT_EQ(font.Size, root->Styles->DefaultFont.Size);
  THandlerScope scope;
  root->Free();
}

}  // namespace
}  // namespace gui
