// The frame tree: exposure and paint passes (painted into the GDI drawer's
// 24-bit bitmap and compared with ImageMagick drawing the same rectangles),
// the rectangles a change invalidates, update requests and the deferred
// freeing of handlers.
#include "gui/core/draw_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "gui/core/tests/frame_fixture.h"

namespace gui {
namespace {

using core::TRect;
using fixture::TColorHandler;
using fixture::TDrawerCanvas;
using fixture::TRecordingDevice;

// Collects what the command writes to standard output. A pipe that can't be opened or a nonzero
// exit status gives an empty vector, so a partial image never reaches the comparison; the caller
// has to check the size.
std::vector<uint8_t> CommandBytes(const std::string& Command) {
  std::vector<uint8_t> out;
  if (FILE* pipe = popen(Command.c_str(), "r")) {
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out.insert(out.end(), chunk, chunk + n);
    if (pclose(pipe) != 0) out.clear();
  }
  return out;
}

// One ImageMagick rectangle (its corners are inclusive) in #RRGGBB.
std::string MagickRect(const TRect& R, uint32_t Argb) {
  char text[128];
  // The mask drops the alpha byte. TRect's right and bottom edges lie outside the rectangle, hence
  // the -1: {10, 10, 90, 70} becomes "10,10 89,69".
  std::snprintf(text, sizeof text, " -fill '#%06X' -draw 'rectangle %d,%d %d,%d'", Argb & 0xFFFFFF, R.Left,
                R.Top, R.Right - 1, R.Bottom - 1);
  return text;
}

// Gives each test its own device and root frame. Add and AddRootHandler build the tree, Pass runs
// exposure without painting, and tests then read what the device recorded.
class FrameTree : public ::testing::Test {
 protected:
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  TDrawFrame* Root = Device->CreateRootFrame().Detach();  // owned; by its handler once it has one
  // These references keep the raw pointers returned by Add usable during the test. Device is
  // declared earlier, so the fixture's reference to it outlives this vector.
  std::vector<core::TRef<TColorHandler>> Handlers;

  // A handler on the root frame, which then owns the frame.
  void AddRootHandler(int32_t W, int32_t H, uint32_t Color) {
    Handlers.push_back(core::New<TColorHandler>(Root, W, H, Color));
    RootOwnedByHandler = true;
  }
  // Tells TearDown who frees Root. Once a handler owns the frame, clearing Handlers frees it, and
  // freeing Root directly as well would be a second free.
  bool RootOwnedByHandler = false;

  // Appends the frame as the last child, so it paints over its earlier siblings. X and Y are
  // relative to the parent. The returned pointer is borrowed from Handlers.
  TColorHandler* Add(TDrawFrame* Parent, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Color) {
    TDrawFrame* frame = Parent->InsertChild(Parent->ChildCount);
    frame->SetPosition(X, Y);
    Handlers.push_back(core::New<TColorHandler>(frame, W, H, Color));
    return Handlers.back().Get();
  }
  // Lays the tree out in a 200x150 client area with its origin at the device's corner. The root's
  // position and the device's RootOrigin are separate from these arguments.
  void Pass() { UpdateExposure(Root, {0, 0}, {0, 0, 200, 150}); }
  void TearDown() override {
    // The scope spans both steps, so the memory of handlers freed here waits until the root has
    // been dealt with too.
    THandlerScope scope;
    Handlers.clear();
    if (!RootOwnedByHandler) core::Free(Root);
  }
};

TEST_F(FrameTree, PaintedTreeEqualsTheSameRectanglesDrawnByImageMagick) {
  constexpr int W = 200, H = 150;
  AddRootHandler(W, H, 0xFFF0F0F0);
  TColorHandler* a = Add(Root, 10, 10, 80, 60, 0xFFFF0000);
  // The frame lands at 10+50, 10+40 = (60, 50) and reaches (120, 100), past a's corner at (90,
  // 70). It shows in full because only a clip set on the parent would cut it.
  Add(a->Frame, 50, 40, 60, 50, 0xFF00A000);  // overhangs its unclipped parent
  TColorHandler* b = Add(Root, 60, 30, 100, 80, 0xFF0000FF);
  // The clip is in b's own coordinates: at (60, 30) it becomes 60..130 by 30..80, smaller than the
  // 100x80 area of the handler.
  b->Frame->SetClip({0, 0, 70, 50}, true);
  Add(b->Frame, -20, 20, 60, 60, 0xFFFFFF00);  // clipped by b
  // Black over the whole canvas and later in order than a and b, so painting it by mistake would
  // change the result visibly.
  TColorHandler* hidden = Add(Root, 0, 0, W, H, 0xFF000000);
  hidden->Frame->SetVisible(false);
  TColorHandler* d = Add(Root, 120, 90, 50, 40, 0xFFFF00FF);
  Add(d->Frame, 0, 0, 50, 40, 0xFF000000)->Frame->SetVisible(false);
  // A frame without a handler paints nothing itself but still passes its position and clip on: the
  // child starts at 5+10, 100+10 = (15, 110) and is cut at x = 25.
  TDrawFrame* between = Root->InsertChild(Root->ChildCount);  // no handler of its own
  between->SetPosition(5, 100);
  between->SetClip({0, 0, 20, 100}, true);
  Add(between, 10, 10, 30, 20, 0xFF00FFFF);

  TDrawerCanvas canvas(W, H);
  fixture::ExposeAndPaint(Root, Device.Get(), &canvas, W, H);

  std::string draw = "convert -size 200x150 xc:'#F0F0F0' +antialias -stroke none";
  // The rectangles follow the tree's paint order, parent before child and earlier sibling before
  // later, since overlaps depend on it: b's blue covers part of the green child of a.
  draw += MagickRect({10, 10, 90, 70}, 0xFF0000);
  draw += MagickRect({60, 50, 120, 100}, 0x00A000);
  draw += MagickRect({60, 30, 130, 80}, 0x0000FF);  // b inside its clip
  draw += MagickRect({60, 50, 100, 80}, 0xFFFF00);  // (40..100, 50..110) within b's clip
  draw += MagickRect({120, 90, 170, 130}, 0xFF00FF);
  draw += MagickRect({15, 110, 25, 130}, 0x00FFFF);  // (15..45) within (5..25)
  // Raw RGB output has no header and three bytes a pixel, so the expected size is 200 * 150 * 3 =
  // 90000 bytes.
  draw += " -depth 8 rgb:-";
  const std::vector<uint8_t> expected = CommandBytes(draw);
  // Must come before the loop below, which indexes both buffers with one counter. A failed command
  // leaves expected empty and stops the test here.
  ASSERT_EQ(expected.size(), size_t(W * H * 3)) << draw;
  const std::vector<uint8_t> actual = canvas.RgbBytes();
  ASSERT_EQ(actual.size(), expected.size());
  int64_t differing = 0;
  // Counts bytes, not pixels: a pixel wrong in its three channels adds 3.
  for (size_t i = 0; i < actual.size(); ++i) differing += actual[i] != expected[i];
  EXPECT_EQ(differing, 0);  // ImageMagick's absolute error count
  EXPECT_EQ(hidden->Paints, 0);
}

TEST_F(FrameTree, OnlyHandlersMeetingTheDamagedAreaPaint) {
  TColorHandler* left = Add(Root, 0, 0, 50, 50, 0xFFFF0000);
  TColorHandler* right = Add(Root, 100, 0, 50, 50, 0xFF00FF00);
  TDrawerCanvas canvas(200, 150);
  fixture::ExposeAndPaint(Root, Device.Get(), &canvas, 200, 150);
  EXPECT_EQ(left->Paints, 1);
  EXPECT_EQ(right->Paints, 1);
  // Damages only 100..150 by 0..50. The left handler ends at x = 50, so the second round must
  // leave its count at 1.
  right->Invalidate();
  fixture::ExposeAndPaint(Root, Device.Get(), &canvas, 200, 150);
  EXPECT_EQ(left->Paints, 1);
  EXPECT_EQ(right->Paints, 2);
}

TEST_F(FrameTree, MovingInvalidatesExactlyTheOldAndTheNewArea) {
  AddRootHandler(200, 150, 0xFFFFFFFF);
  TColorHandler* x = Add(Root, 10, 10, 20, 20, 0xFFFF0000);
  Pass();
  // Drops what the first layout recorded, so that the checks below see only the effect of the
  // move.
  Device->Clear();
  x->Frame->SetPosition(50, 60);
  EXPECT_EQ(Device->PassRequests, 1);
  // Cleared again before the pass, so both rectangles have to come from the pass itself.
  // SetPosition only asks for one; the old area is known from the previous layout.
  Device->Clear();
  Pass();
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{10, 10, 30, 30}, {50, 60, 70, 80}}));
  // An unchanged tree invalidates nothing.
  Device->Clear();
  Pass();
  EXPECT_TRUE(Device->Rects.empty());
}

TEST_F(FrameTree, HidingInvalidatesTheOldAreaAndShowingTheNewOne) {
  TColorHandler* x = Add(Root, 10, 10, 20, 20, 0xFFFF0000);
  TColorHandler* child = Add(x->Frame, 5, 5, 5, 5, 0xFF00FF00);
  Pass();
  Device->Clear();
  x->Frame->SetVisible(false);
  Pass();
  // Parent and child each report their own area, parent first, although the child's lies inside
  // the parent's. The child's starts at 10+5 = 15 and ends at 20.
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{10, 10, 30, 30}, {15, 15, 20, 20}}));
  // One entry for each change of exposure. The child is told as well, though only its parent was
  // hidden.
  EXPECT_EQ(x->Exposures, (std::vector<bool>{true, false}));
  EXPECT_EQ(child->Exposures, (std::vector<bool>{true, false}));
  // Moved while hidden: laid out at the new place when shown.
  x->Frame->SetPosition(100, 100);
  Device->Clear();
  Pass();
  EXPECT_TRUE(Device->Rects.empty());
  x->Frame->SetVisible(true);
  // Clearing after SetVisible leaves only what the pass reports: the new place, with the child at
  // 100+5 = 105, and nothing for the place it had before hiding.
  Device->Clear();
  Pass();
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{100, 100, 120, 120}, {105, 105, 110, 110}}));
}

TEST_F(FrameTree, AFramePartlyClippedAwayInvalidatesOnlyItsVisiblePart) {
  TDrawFrame* clip = Root->InsertChild(0);
  clip->SetClip({0, 0, 50, 50}, true);
  TColorHandler* x = Add(clip, 40, 40, 20, 20, 0xFFFF0000);
  Pass();
  // The handler covers 40..60 and the clip ends at 50, so both flags hold: part of it shows and
  // part is cut away.
  EXPECT_EQ(x->Frame->Flags & (TDrawFrame::ffExposed | TDrawFrame::ffObscured),
            TDrawFrame::ffExposed | TDrawFrame::ffObscured);
  Device->Clear();
  x->Frame->SetPosition(0, 0);
  Pass();
  // The old area is the visible 40..50 part, not the full 40..60. The new place fits inside the
  // clip, so ffObscured goes.
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{40, 40, 50, 50}, {0, 0, 20, 20}}));
  EXPECT_EQ(x->Frame->Flags & TDrawFrame::ffObscured, 0);
  // Clipped away completely.
  Device->Clear();
  // At x = 60 the frame lies beyond the clip's edge at 50. Only the area it leaves is reported,
  // and ffObscured stays without ffExposed.
  x->Frame->SetPosition(60, 0);
  Pass();
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{0, 0, 20, 20}}));
  EXPECT_EQ(x->Frame->Flags & (TDrawFrame::ffExposed | TDrawFrame::ffObscured), TDrawFrame::ffObscured);
}

// A clipped frame whose clip misses its parent's area entirely keeps no
// layout; moving it back into view, or widening its clip, must still show it.
TEST_F(FrameTree, AFrameClippedAwayComesBackWhenMovedOrUnclipped) {
  TDrawFrame* view = Root->InsertChild(0);
  view->SetClip({0, 0, 100, 100}, true);
  TDrawFrame* panel = view->InsertChild(0);
  panel->SetClip({0, 0, 50, 50}, true);
  // The panel's clip covers 300..350 and the view ends at 100, so nothing is left and the panel
  // gets no Region.
  panel->SetPosition(300, 0);
  TColorHandler* x = Add(panel, 0, 0, 20, 20, 0xFFFF0000);
  Pass();
  ASSERT_FALSE(panel->Region);
  Device->Clear();
  panel->SetPosition(10, 10);
  Pass();
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{10, 10, 30, 30}}));
  // An empty clip leads to the same state as being moved out of view: the Region is dropped and
  // the handler is told that it is hidden.
  panel->SetClip({0, 0, 0, 0}, true);
  Pass();
  ASSERT_FALSE(panel->Region);
  Device->Clear();
  panel->SetClip({0, 0, 5, 5}, true);
  Pass();
  // The clip now lets 5 of the handler's 20 pixels through, from the panel's position at 10 up to
  // 15.
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{10, 10, 15, 15}}));
  // The first pass left no entry, as the handler was out of view from the start. The three entries
  // come from the move, the empty clip and the widened one.
  EXPECT_EQ(x->Exposures, (std::vector<bool>{true, false, true}));
}

TEST_F(FrameTree, InvalidationTellsTheDeviceOncePerPass) {
  TColorHandler* a = Add(Root, 0, 0, 10, 10, 0xFFFF0000);
  TColorHandler* b = Add(Root, 20, 0, 10, 10, 0xFFFF0000);
  Pass();
  Device->Clear();
  a->Invalidate();
  b->Invalidate();
  // The third change since the last pass, and of another kind. It joins the request already made
  // instead of adding one.
  a->Frame->SetPosition(1, 1);
  EXPECT_EQ(Device->PassRequests, 1);
}

TEST_F(FrameTree, SharedClipReferencesAreReusedWhileTheLayoutHolds) {
  TDrawFrame* clip = Root->InsertChild(0);
  clip->SetClip({0, 0, 50, 50}, true);
  TColorHandler* a = Add(clip, 0, 0, 10, 10, 0xFFFF0000);
  TColorHandler* b = Add(clip, 20, 0, 10, 10, 0xFFFF0000);
  Pass();
  ASSERT_TRUE(a->Frame->Region);
  // Compares pointers, not rectangles: frames without a clip of their own share the region object
  // of the nearest clipped ancestor.
  EXPECT_EQ(a->Frame->Region, b->Frame->Region);
  EXPECT_EQ(a->Frame->Region, clip->Region);
  EXPECT_EQ(Root->Region->Rect, (TRect{0, 0, 200, 150}));
  TClipRef* shared = a->Frame->Region;
  a->Invalidate();
  Pass();
  // Invalidate concerns the content and not the layout, so the next pass keeps the same object.
  EXPECT_EQ(a->Frame->Region, shared);
}

TEST_F(FrameTree, AnEmptyClientClearsTheLayout) {
  TColorHandler* a = Add(Root, 0, 0, 10, 10, 0xFFFF0000);
  Pass();
  Device->Clear();
  // With an empty client area the pass drops the regions of the root and its child, yet still
  // reports the area that the handler had covered.
  UpdateExposure(Root, {0, 0}, {0, 0, 0, 0});
  EXPECT_FALSE(a->Frame->Region);
  EXPECT_FALSE(Root->Region);
  EXPECT_EQ(Device->Rects, (std::vector<TRect>{{0, 0, 10, 10}}));
}

TEST_F(FrameTree, ChildFramesKeepTheirIndexes) {
  TDrawFrame* a = Root->InsertChild(0);
  TDrawFrame* c = Root->InsertChild(1);
  // Goes to index 1 and pushes c to 2. The null sibling in the next call puts its frame at the
  // front, which shifts the others once more.
  TDrawFrame* b = Root->AddChildAfter(a);
  TDrawFrame* first = Root->AddChildBefore(nullptr);
  // An index may run from 0 to ChildCount, here 4. Anything outside gives null and leaves the
  // children unchanged.
  EXPECT_FALSE(Root->InsertChild(5));
  EXPECT_FALSE(Root->InsertChild(-1));
  ASSERT_EQ(Root->ChildCount, 4);
  EXPECT_EQ(Root->Children[0], first);
  EXPECT_EQ(Root->Children[1], a);
  EXPECT_EQ(Root->Children[2], b);
  EXPECT_EQ(Root->Children[3], c);
  for (int32_t i = 0; i < Root->ChildCount; ++i) EXPECT_EQ(Root->Children[size_t(i)]->Index, i);
  b->Free();  // leaves its parent
  EXPECT_EQ(Root->ChildCount, 3);
  // Removing b at index 2 closes the gap, so c moves from 3 to 2 and index 3 no longer names a
  // child.
  EXPECT_EQ(c->Index, 2);
  EXPECT_FALSE(Root->ExtractChild(3));
}

TEST_F(FrameTree, DeviceOriginFollowsTheParentsAndTheRootOrigin) {
  Device->RootOrigin = {1000, 500};
  Root->SetPosition(3, 4);
  TDrawFrame* a = Root->InsertChild(0);
  a->SetPosition(10, 20);
  TDrawFrame* b = a->InsertChild(0);
  b->SetPosition(1, 2);
  // X is 1000+3+10+1 = 1014 and Y is 500+4+20+2 = 526: the device's root origin plus the position
  // of each frame on the way down.
  EXPECT_EQ(b->GetDeviceOrigin(), (core::TPoint{1014, 526}));
  EXPECT_EQ(b->ClientToDevice({5, 5}), (core::TPoint{1019, 531}));
}

// --- update requests -------------------------------------------------------------

TEST_F(FrameTree, TwoRequestsGiveOneUpdate) {
  TColorHandler* a = Add(Root, 0, 0, 10, 10, 0xFFFF0000);
  EXPECT_TRUE(a->RequestUpdate());
  // False means that the handler is already waiting. The device hears of the pending state only
  // when it changes, not at each request.
  EXPECT_FALSE(a->RequestUpdate());
  EXPECT_EQ(Device->PendingChanges, (std::vector<bool>{true}));
  Device->ProcessUpdates();
  EXPECT_EQ(a->Updates, 1);
  EXPECT_EQ(Device->PendingChanges, (std::vector<bool>{true, false}));
  Device->ProcessUpdates();
  EXPECT_EQ(a->Updates, 1);
  EXPECT_FALSE(RequestHandlerUpdate(nullptr));
}

// Requests again from inside Update, while Remaining > 0.
class TAnimator : public TColorHandler {
 public:
  using TColorHandler::TColorHandler;
  // Update lowers it before testing it, so 3 gives three calls in all, and the default 0 gives no
  // further request.
  int32_t Remaining = 0;
  TFrameHandler* FreeOnUpdate = nullptr;
  TFrameHandler* RequestOnUpdate = nullptr;
  bool Throw = false;
  void Update() override {
    TColorHandler::Update();
    if (--Remaining > 0) RequestUpdate();
    // The pointer is cleared before the call, so the victim is freed once even if Update runs
    // again.
    if (FreeOnUpdate) std::exchange(FreeOnUpdate, nullptr)->Free();
    if (RequestOnUpdate) RequestOnUpdate->RequestUpdate();
    // Raised after the base class has counted the call, so a call that raises still shows in
    // Updates.
    if (Throw) core::AssertionFailure("update failed", __FILE_NAME__, __LINE__);
  }
};

TEST_F(FrameTree, ARequestInsideUpdateGivesAnotherCallOnTheNextTick) {
  core::TRef<TAnimator> a = core::New<TAnimator>(Root->InsertChild(0), 10, 10, 0xFFFF0000);
  a->Remaining = 3;
  a->RequestUpdate();
  Device->ProcessUpdates();
  EXPECT_EQ(a->Updates, 1);
  EXPECT_TRUE(Device->UpdatesPending);
  Device->ProcessUpdates();
  Device->ProcessUpdates();
  EXPECT_EQ(a->Updates, 3);
  EXPECT_FALSE(Device->UpdatesPending);
  // The requests made inside Update keep the state pending from round to round, so the device sees
  // one change to true and one to false.
  EXPECT_EQ(Device->PendingChanges, (std::vector<bool>{true, false}));
  THandlerScope scope;
  a.Reset();
}

// A handler freed by an earlier Update of the same round gets no Update.
TEST_F(FrameTree, AHandlerFreedDuringTheRoundIsNotCalled) {
  // Opened before the round so that it outlasts it: the second handler is freed inside
  // ProcessUpdates, and its counter is still read afterwards.
  THandlerScope scope;
  auto* first = core::Create<TAnimator>(Root->InsertChild(0), 10, 10, 0xFFFF0000);
  auto* second = core::Create<TColorHandler>(Root->InsertChild(1), 10, 10, 0xFFFF0000);
  first->FreeOnUpdate = second;
  first->RequestUpdate();
  second->RequestUpdate();
  Device->ProcessUpdates();
  EXPECT_EQ(first->Updates, 1);
  EXPECT_EQ(second->Updates, 0);  // its memory is still there to read
  first->Free();
}

// A request for a handler still waiting in the running round adds nothing:
// it gets its one call in that round.
TEST_F(FrameTree, ARequestForAHandlerWaitingInTheRoundAddsNothing) {
  core::TRef<TAnimator> first = core::New<TAnimator>(Root->InsertChild(0), 10, 10, 0xFFFF0000);
  core::TRef<TAnimator> second = core::New<TAnimator>(Root->InsertChild(1), 10, 10, 0xFFFF0000);
  // The first handler's Update asks for the second while that one is still waiting in the same
  // round.
  first->RequestOnUpdate = second.Get();
  first->RequestUpdate();
  second->RequestUpdate();
  EXPECT_NO_THROW(Device->ProcessUpdates());
  EXPECT_EQ(second->Updates, 1);
  EXPECT_FALSE(Device->UpdatesPending);
  THandlerScope scope;
  first.Reset();
  second.Reset();
}

// An Update that raises loses no other handler's update: the ones not yet
// called wait for the next round.
TEST_F(FrameTree, AnUpdateThatRaisesKeepsTheOthersRegistered) {
  core::TRef<TAnimator> first = core::New<TAnimator>(Root->InsertChild(0), 10, 10, 0xFFFF0000);
  core::TRef<TAnimator> second = core::New<TAnimator>(Root->InsertChild(1), 10, 10, 0xFFFF0000);
  first->Throw = true;
  first->RequestUpdate();
  second->RequestUpdate();
  EXPECT_THROW(Device->ProcessUpdates(), core::EAssertionFailed);
  EXPECT_EQ(second->Updates, 0);
  EXPECT_TRUE(Device->UpdatesPending);
  first->Throw = false;
  Device->ProcessUpdates();
  EXPECT_EQ(second->Updates, 1);
  // Still 1, from the call that raised. That call used up the registration, so the handler isn't
  // called again without a new request.
  EXPECT_EQ(first->Updates, 1);
  EXPECT_FALSE(Device->UpdatesPending);
  THandlerScope scope;
  first.Reset();
  second.Reset();
}

TEST_F(FrameTree, UnbindingAHandlerDropsItsRegistration) {
  TColorHandler* a = Add(Root, 0, 0, 10, 10, 0xFFFF0000);
  TDrawFrame* frame = a->Frame;
  a->RequestUpdate();
  a->SetFrame(nullptr);
  // Zero means not registered. The handler lost its place when it left the frame.
  EXPECT_EQ(a->UpdateIndex, 0);
  Device->ProcessUpdates();
  EXPECT_EQ(a->Updates, 0);
  a->SetFrame(frame);
}

// --- deferred freeing ---------------------------------------------------------

// Frees itself when it gets a mouse event.
class TSelfFreeing : public TColorHandler {
 public:
  using TColorHandler::TColorHandler;
  int32_t Marker = 1234;
  void MouseEvent(TMouseEx*) override {
    Free();
    // Still addressable: the memory waits for the outermost scope.
    Marker = 4321;
  }
};

TEST_F(FrameTree, AHandlerFreeingItselfInMouseEventStaysAddressableUntilTheOutermostScope) {
  auto* h = core::Create<TSelfFreeing>(Root->InsertChild(0), 10, 10, 0xFFFF0000);
  {
    THandlerScope outer;
    {
      THandlerScope inner;
      h->MouseEvent(Device->Mouse.Get());
      EXPECT_EQ(h->Marker, 4321);
      EXPECT_EQ(h->FreeQueued, 1);
      EXPECT_EQ(DeferredFreeCount(), 1);
      // Only the memory is deferred. The frame leaves the tree at once, inside the Free call.
      EXPECT_EQ(Root->ChildCount, 0);  // its frame went with it
    }
    // Closing the inner scope frees nothing, as the outer one is still open. After the outer scope
    // closes, h must not be read any more.
    EXPECT_EQ(DeferredFreeCount(), 1);
    EXPECT_EQ(h->Marker, 4321);
  }
  EXPECT_EQ(DeferredFreeCount(), 0);
  EXPECT_EQ(HandlerScopeDepth(), 0);
}

// Frees its victims (itself, its parent, a sibling) while the exposure pass
// asks for its area or while the paint pass draws it.
class TFreesOthers : public TColorHandler {
 public:
  using TColorHandler::TColorHandler;
  std::vector<TFrameHandler*> Victims;
  bool InGetPaintRect = false;
  void GetPaintRect(TRect& R) override {
    TColorHandler::GetPaintRect(R);
    if (InGetPaintRect) FreeVictims();
  }
  void Paint(render3d::TDrawSurfaceEx* Canvas) override {
    TColorHandler::Paint(Canvas);
    if (!InGetPaintRect) FreeVictims();
  }
  // Empties the member before the loop. The loop runs over the moved-out list, which doesn't
  // depend on this object when a victim is the handler itself or its parent.
  void FreeVictims() {
    for (TFrameHandler* victim : std::exchange(Victims, {})) victim->Free();
  }
};

TEST_F(FrameTree, AHandlerFreeingItselfItsParentOrASiblingDuringAPassIsClean) {
  for (const bool inGetPaintRect : {true, false})
    for (const int32_t victims : {0, 1, 2}) {  // parent; itself and its parent; a sibling
      SCOPED_TRACE(testing::Message() << inGetPaintRect << " " << victims);
      // One scope for each combination: handlers freed in the middle of a pass keep their memory
      // until the iteration ends.
      THandlerScope scope;
      auto* parent = core::Create<TColorHandler>(Root->InsertChild(0), 50, 50, 0xFF00FF00);
      auto* killer = core::Create<TFreesOthers>(parent->Frame->InsertChild(0), 10, 10, 0xFFFF0000);
      auto* sibling = core::Create<TColorHandler>(parent->Frame->InsertChild(1), 10, 10, 0xFF0000FF);
      killer->InGetPaintRect = inGetPaintRect;
      if (victims == 1) killer->Victims.push_back(killer);
      killer->Victims.push_back(victims == 2 ? static_cast<TFrameHandler*>(sibling) : parent);
      // Frees the victims here when inGetPaintRect is set; otherwise PaintFrames below does it.
      Pass();
      TDrawerCanvas canvas(200, 150);
      canvas.BeginArea({0, 0, 200, 150});
      PaintFrames(&canvas, Root, {0, 0}, {0, 0, 200, 150});
      canvas.EndArea();
      // Walks the tree again after the frees, so that a link left to a removed frame would show.
      Pass();
      // Each branch frees the handlers that the passes left. Freeing the parent takes its child
      // frames along but not their handlers, which still need a Free of their own.
      if (victims == 2) {
        EXPECT_EQ(parent->Frame->ChildCount, 1);
        core::Free(killer);
        core::Free(parent);
      } else if (victims == 0) {
        core::Free(killer);
        core::Free(sibling);
      } else {
        core::Free(sibling);
      }
      EXPECT_EQ(Root->ChildCount, 0);
    }
}

// The live count is taken before the device and the handler exist. The child process exits with 0
// only if that count is reached again and nothing is left in the deferred queue.
TEST(FrameTreeEnd, AHandlerFreedAfterTheProgramEndFlushReturnsItsMemoryAtOnce) {
  // In a child process: the program-end step cannot be undone.
  EXPECT_EXIT(
      {
        core::KeepInstanceChain = true;
        const size_t live = core::LiveInstanceCount();
        core::TRef<TRecordingDevice> device = core::New<TRecordingDevice>();
        auto* late = core::Create<TColorHandler>(device->CreateRootFrame().Detach(), 5, 5, 0xFFFF0000);
        FinaliseDeferredFree();
        late->Free();
        device.Reset();
        std::exit(DeferredFreeCount() == 0 && core::LiveInstanceCount() == live ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST_F(FrameTree, FreeingFramesUnbindsTheirHandlers) {
  TColorHandler* a = Add(Root, 0, 0, 10, 10, 0xFFFF0000);
  TColorHandler* b = Add(a->Frame, 0, 0, 10, 10, 0xFFFF0000);
  Pass();
  // The hover pointer and the update registration both lead from the device into the tree, so
  // freeing the frames has to clear them.
  Device->Hovered = b->Frame;
  b->RequestUpdate();
  // Sets Root to null as well, so TearDown is not left with a pointer to the freed frame. The
  // handlers survive, held by the fixture.
  core::FreeAndNilObj(Root);
  EXPECT_FALSE(a->Frame);
  EXPECT_FALSE(b->Frame);
  EXPECT_FALSE(Device->Hovered);
  EXPECT_EQ(b->UpdateIndex, 0);
  Device->ProcessUpdates();
  EXPECT_EQ(b->Updates, 0);
}

// --- hostile geometry and depth -----------------------------------------------

TEST_F(FrameTree, PositionsNearTheEndOfTheIntegerRangeStayOffTheDevice) {
  // Wrapping sums would bring the inner frame round to the left edge.
  TColorHandler* outer = Add(Root, INT32_MAX - 5, 0, 100, 50, 0xFF00FF00);
  // A wrapped sum would put its left edge at INT32_MIN + 4 and its right edge at 3, so it would
  // cover the first three columns.
  TColorHandler* inner = Add(outer->Frame, 10, 0, INT32_MAX, 50, 0xFFFF0000);
  TColorHandler* left = Add(Root, INT32_MIN + 5, 0, 100, 50, 0xFF0000FF);
  Add(left->Frame, -10, 0, 10, 50, 0xFF0000FF);
  Pass();
  EXPECT_TRUE(Device->Rects.empty());
  EXPECT_FALSE(inner->Frame->Flags & TDrawFrame::ffExposed);
  EXPECT_EQ(inner->Frame->GetDeviceOrigin().X, INT32_MAX);
  // Sums stop at the ends of the range. Left and right both become INT32_MAX, which leaves no
  // width, while the vertical edges fit and keep their height of 10.
  EXPECT_EQ(OffsetRect({0, 0, 10, 10}, INT32_MAX, INT32_MIN),
            MakeRect(INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN + 10));
  TDrawerCanvas canvas(200, 150);
  canvas.BeginArea({0, 0, 200, 150});
  PaintFrames(&canvas, Root, {0, 0}, {0, 0, 200, 150});
  PaintFrames(&canvas, Root, {INT32_MAX, INT32_MAX}, {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX});
  canvas.EndArea();
  EXPECT_EQ(inner->Paints, 0);
  EXPECT_EQ(canvas.RgbBytes(), std::vector<uint8_t>(200 * 150 * 3, 0));
}

TEST_F(FrameTree, NestingStopsAtTheDeepestLevelAndThePassesHoldThere) {
  // The passes recurse per level: without a bound a deep chain overflows the stack.
  TDrawFrame* deepest = Root;
  int32_t levels = 1;
  // InsertChild returns null at the limit, which ends the loop. The root counts as level 1, and
  // the check inside stops the test if the limit doesn't hold.
  while (TDrawFrame* child = deepest->InsertChild(0)) {
    deepest = child;
    ++levels;
    ASSERT_LE(levels, TDrawFrame::kMaxDepth);
  }
  EXPECT_EQ(levels, TDrawFrame::kMaxDepth);
  EXPECT_FALSE(deepest->AddChildAfter(nullptr));
  EXPECT_FALSE(deepest->AddChildBefore(nullptr));
  deepest->SetPosition(1, 1);
  Handlers.push_back(core::New<TColorHandler>(deepest, 5, 5, 0xFFFF0000));
  Pass();
  ASSERT_EQ(Device->Rects.size(), 1u);
  // Only the deepest frame has been moved, so the 5x5 handler lies at (1, 1) to (6, 6) however
  // many levels are above it.
  EXPECT_EQ(Device->Rects[0], MakeRect(1, 1, 6, 6));
  TDrawerCanvas canvas(200, 150);
  canvas.BeginArea({0, 0, 200, 150});
  PaintFrames(&canvas, Root, {0, 0}, {0, 0, 200, 150});
  canvas.EndArea();
  EXPECT_EQ(Handlers.back()->Paints, 1);
  THandlerScope scope;
  core::FreeAndNilObj(Root);
  EXPECT_FALSE(Handlers.back()->Frame);
}

// --- internal errors stay exceptions ------------------------------------------

TEST_F(FrameTree, BrokenInvariantsRaiseAssertionsInsteadOfAborting) {
  // No scope is open here. The call has to raise without lowering the depth, which the last line
  // of the test checks.
  EXPECT_THROW(EndHandlerScope(), core::EAssertionFailed);
  TColorHandler* a = Add(Root, 0, 0, 10, 10, 0xFFFF0000);
  // This frame already has a handler, so binding a second one to it must raise.
  TDrawFrame* bound = Add(Root, 0, 0, 10, 10, 0xFFFF0000)->Frame;
  EXPECT_THROW(a->SetFrame(bound), core::EAssertionFailed);
  auto* ref = new TClipRef({0, 0, 1, 1});
  ref->Release();
  auto* held = new TClipRef({0, 0, 1, 1});
  // Forces a count that Release must refuse. It raises before freeing anything, so the count can
  // be set back to 1 and the object released normally.
  held->RefCount = 0;
  EXPECT_THROW(held->Release(), core::EAssertionFailed);
  held->RefCount = 1;
  held->Release();
  EXPECT_EQ(HandlerScopeDepth(), 0);
}

TEST(Rects, IntersectionUnionAndEmptiness) {
  EXPECT_EQ(IntersectRect({0, 0, 10, 10}, {5, 5, 20, 20}), (TRect{5, 5, 10, 10}));
  // The rectangles only touch at x = 10, which the first one excludes. The result is the all-zero
  // rectangle, not one with zero width at 10.
  EXPECT_EQ(IntersectRect({0, 0, 10, 10}, {10, 0, 20, 20}), TRect{});
  TRect r;
  RectUnion(r, {5, 5, 6, 6});
  // An empty rectangle adds nothing to a union; otherwise left and top would become 0. The result
  // takes left 1 and bottom 9 from the last rectangle, top 5 and right 6 from the first.
  RectUnion(r, {0, 0, 0, 0});
  RectUnion(r, {1, 8, 3, 9});
  EXPECT_EQ(r, (TRect{1, 5, 6, 9}));
  EXPECT_TRUE(IsEmptyRect({3, 0, 3, 9}));
  EXPECT_EQ(MakeRect(1, 2, 3, 4), (TRect{1, 2, 3, 4}));
}

}  // namespace
}  // namespace gui
