// The drag-and-drop manager on a control tree without a window: two drop
// targets with recording helpers, mouse records handed in as the followed
// control's mouse events, Escape as its unhandled key. And the drag form
// over recording form services (installed as the form allocator): its
// window's kind and drawer option, showing, placing, the pool's reuse, and
// the embedded cross against ImageMagick's reading of its file.
#include "gui/lists/drag_drop.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/tests/test_support.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "gui/core/form_services.h"
#include "gui/core/tests/frame_fixture.h"
#include "gui/lists/drag_window.h"
#include "tests/support/test_paths.h"

namespace lists {
namespace drag_drop_test {

// --- recording form services --------------------------------------------------------

struct TFormLog {
  std::vector<int32_t> Kinds;           // of every form made
  std::vector<bool> AcceleratedAtMake;  // the drawer option while it was made
};
TFormLog g_Forms;

class TFakeServices : public gui::TFormServices {
 public:
  explicit TFakeServices(uint8_t Kind) : gui::TFormServices(Kind) {}
  bool Visible = false;
  bool ShownWithOwner = false;
  core::TRect Bounds;
  core::TPoint ImageSize;
  float ImageAlpha = -1;

  core::UString GetCaption() override { return {}; }
  void SetCaption(const core::UString&) override {}
  bool GetState(int32_t Which) override { return Which == gui::fsVisible && Visible; }
  void SetState(int32_t Which, bool Value) override {
    if (Which == gui::fsVisible) Visible = Value;
  }
  core::TRect GetBoundsRect() override { return Bounds; }
  void SetBoundsRect(const core::TRect& R) override { Bounds = R; }
  bool IsForeground() override { return false; }
  uint8_t ExecuteModal(gui::TFormServices*) override { return 0; }
  void ProcessPending() override {}
  bool SetOwnerForm(gui::TFormServices* Owner) override {
    Visible = true;
    ShownWithOwner = Owner != nullptr;
    return true;
  }
  void EndModal(uint8_t) override {}
  core::TRect GetNormalBounds() override { return Bounds; }
  bool IsKeyDown(uint32_t) override { return false; }
  void SetLayeredImage(raster::TBitmap* Bitmap, float Alpha, bool Owned) override {
    ImageSize = Bitmap ? core::TPoint{Bitmap->Width(), Bitmap->Height()} : core::TPoint{};
    ImageAlpha = Alpha;
    if (Owned) core::Free(Bitmap);
  }
};

gui::TFormServices* AllocFake(uint8_t Kind) {
  g_Forms.Kinds.push_back(Kind);
  g_Forms.AcceleratedAtMake.push_back(gui::FormServicesOptions().Accelerated);
  return core::Create<TFakeServices>(Kind);
}

TFakeServices* FakeOf(TDragForm* F) { return static_cast<TFakeServices*>(F->Window()); }

// A picture of W x H (one reference for the caller).
raster::TImage* NewPicture(int32_t W, int32_t H) {
  core::TRef<raster::TDirectBitmap> b = raster::TDirectBitmap::TryCreate(W, H, raster::pfA8R8G8B8.Get());
  return raster::CreateImageFromBitmap(b.Detach(), true, u"picture").Detach();
}

class DragWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseDragWindows();
    g_Forms = {};
    Previous = gui::SetAllocFormFunc(&AllocFake);
  }
  void TearDown() override {
    ReleaseDragDropManager();
    ReleaseDragWindows();
    gui::SetAllocFormFunc(Previous);
  }
  gui::TAllocFormFunc Previous = nullptr;
};

TEST_F(DragWindows, WithoutAPictureTheWindowNeverShows) {
  TDragForm* f = core::Create<TDragForm>(nullptr);
  f->MoveTo({100, 100}, true);
  f->Show();
  f->MoveToXY(50, 60);
  EXPECT_FALSE(f->IsVisible());
  EXPECT_EQ(f->Size, (core::TPoint{0, 0}));
  EXPECT_EQ(f->Center, (core::TPoint{50, 60}));
  EXPECT_TRUE(FreeDragWindow(f));
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(FreeDragWindow(f));
}

TEST_F(DragWindows, AKindSixFormShownUnownedAroundItsCentreWithTheImage) {
  gui::FormServicesOptions().Accelerated = true;
  TDragForm* f = core::Create<TDragForm>(NewPicture(40, 20));
  EXPECT_EQ(f->Window(), nullptr);  // made on first need
  f->MoveTo({100, 200}, true);
  gui::FormServicesOptions().Accelerated = false;
  ASSERT_EQ(g_Forms.Kinds, (std::vector<int32_t>{6}));
  EXPECT_EQ(g_Forms.AcceleratedAtMake, (std::vector<bool>{false}));
  TFakeServices* s = FakeOf(f);
  ASSERT_TRUE(s);
  EXPECT_TRUE(s->Visible);
  EXPECT_FALSE(s->ShownWithOwner);
  EXPECT_EQ(s->ImageSize, (core::TPoint{40, 20}));
  EXPECT_EQ(s->ImageAlpha, 1.0f);
  EXPECT_EQ(s->Bounds, (core::TRect{80, 190, 120, 210}));
  // Moving keeps it shown; a new picture places it again around the centre.
  f->MoveToXY(300, 300);
  EXPECT_EQ(s->Bounds, (core::TRect{280, 290, 320, 310}));
  f->SetPicture(NewPicture(10, 30));
  EXPECT_EQ(s->ImageSize, (core::TPoint{10, 30}));
  EXPECT_EQ(s->Bounds, (core::TRect{295, 285, 305, 315}));
  // Without a picture it hides; MoveTo without show hides too.
  f->SetPicture(nullptr);
  EXPECT_FALSE(s->Visible);
  f->SetPicture(NewPicture(10, 10));
  f->Show();
  EXPECT_TRUE(s->Visible);
  f->MoveTo({0, 0}, false);
  EXPECT_FALSE(s->Visible);
  FreeDragWindow(f);
}

TEST_F(DragWindows, ADisposedVisibleFormHidesAndTheNextOneReusesItsWindow) {
  TDragForm* a = core::Create<TDragForm>(NewPicture(8, 8));
  a->MoveTo({10, 10}, true);
  TFakeServices* s = FakeOf(a);
  ASSERT_TRUE(s && s->Visible);
  FreeDragWindow(a);
  EXPECT_FALSE(s->Visible);
  EXPECT_EQ(PooledDragWindowCount(), 1);
  const int32_t made = DragWindowsMade();
  TDragForm* b = core::Create<TDragForm>(NewPicture(8, 8));
  b->Show();
  EXPECT_EQ(FakeOf(b), s);
  EXPECT_EQ(DragWindowsMade(), made);
  EXPECT_EQ(PooledDragWindowCount(), 0);
  // Two at once need two windows.
  TDragForm* c = core::Create<TDragForm>(NewPicture(8, 8));
  c->Show();
  EXPECT_NE(FakeOf(c), s);
  EXPECT_EQ(DragWindowsMade(), made + 1);
  FreeDragWindow(b);
  FreeDragWindow(c);
  EXPECT_EQ(PooledDragWindowCount(), 2);
  ReleaseDragWindows();
  EXPECT_EQ(PooledDragWindowCount(), 0);
}

TEST_F(DragWindows, TheCrossIsItsFileAsImageMagickReadsIt) {
  core::TRef<raster::TImage> cross = core::TRef<raster::TImage>::Adopt(GetDragCrossPicture());
  ASSERT_TRUE(cross);
  raster::TDirectBitmap* b = cross->GetDirectBitmap();
  ASSERT_TRUE(b);
  ASSERT_EQ(b->Width(), 32);
  ASSERT_EQ(b->Height(), 32);
  const std::string path = test_support::SourceDir() + "/gui/lists/resources/drag_cross.png";
  const core::test_support::TCommandResult r =
      core::test_support::RunCommand("convert " + path + " -depth 8 rgba:-");
  ASSERT_EQ(r.Output.size(), size_t(32 * 32 * 4));
  int32_t opaque = 0;
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 32; ++x) {
      const auto* want = reinterpret_cast<const uint8_t*>(r.Output.data()) + (y * 32 + x) * 4;
      const uint32_t got = b->Lines32(y)[x];
      ASSERT_EQ(got >> 24, want[3]) << x << "," << y;
      if (want[3]) {
        ASSERT_EQ((got >> 16) & 0xFF, want[0]) << x << "," << y;
      }
      opaque += want[3] == 255;
    }
  // A thick X: both diagonals inked, the middle of each side clear.
  EXPECT_GT(opaque, 200);
  EXPECT_EQ(b->Lines32(8)[8] >> 24, 255u);
  EXPECT_EQ(b->Lines32(8)[23] >> 24, 255u);
  EXPECT_EQ(b->Lines32(16)[2] >> 24, 0u);
  EXPECT_EQ(b->Lines32(2)[16] >> 24, 0u);
}

// Says on stderr that it went, so that a child process's exit shows it.
class TLoudServices : public TFakeServices {
 public:
  using TFakeServices::TFakeServices;

 protected:
  void Dispose() override {
    std::fputs("[drag window freed]", stderr);
    TFakeServices::Dispose();
  }
};
gui::TFormServices* AllocLoud(uint8_t Kind) { return core::Create<TLoudServices>(Kind); }

// A pooled window and one held by the manager's drag image when the process
// ends: both are freed by the exit handlers (the window layer's windows must
// be gone before it ends), the held one after its drag form gave it back.
TEST(DragWindowsAtExit, PooledAndHeldWindowsAreFreedAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ReleaseDragWindows();
        gui::SetAllocFormFunc(&AllocLoud);
        TDragDropManager* m = GetDragDropManager();
        core::TRef<gui::TMouseEx> mouse = core::New<gui::TMouseEx>();
        m->StartDragDrop(nullptr, nullptr, mouse.Get(), nullptr, nullptr)->SetImage(NewPicture(4, 4), {});
        TDragForm* f = core::Create<TDragForm>(NewPicture(8, 8));
        f->Show();
        FreeDragWindow(f);
        const bool ok = m->DragForm && m->DragForm->IsVisible() && PooledDragWindowCount() == 1;
        std::fputs("[exiting]", stderr);
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "\\[exiting\\]\\[drag window freed\\]\\[drag window freed\\]");
}

// --- the manager ---------------------------------------------------------------------

struct TNotice {
  std::string Who;
  int32_t Phase;  // 0..2 notify, 10 drop, 11 cancelled drop
  bool operator==(const TNotice&) const = default;
};
std::ostream& operator<<(std::ostream& O, const TNotice& N) { return O << N.Who << ":" << N.Phase; }

class TRecordingHelper : public TDragDropHelper {
 public:
  TRecordingHelper(TDragDropManager* M, gui::TFrameControl* C, std::string Who, std::vector<TNotice>* Log)
      : TDragDropHelper(M, C), Who(std::move(Who)), Log(Log) {}
  std::string Who;
  std::vector<TNotice>* Log;
  bool Accepts = true;
  // Runs after each notice is logged, with its phase: what a careless
  // target might do from inside the manager's call.
  std::function<void(int32_t Phase)> Then;
  bool CanAccept(TDragDropData*, gui::TMouseEx*) override { return Accepts; }
  int32_t DragNotify(TDragDropData*, gui::TMouseEx*, int32_t Phase) override {
    Log->push_back({Who, Phase});
    if (Then) Then(Phase);
    return 5;
  }
  void Drop(TDragDropData*, gui::TMouseEx*, bool Cancelled) override {
    Log->push_back({Who, Cancelled ? 11 : 10});
    if (Then) Then(Cancelled ? 11 : 10);
  }
};

class DragManager : public ::testing::Test {
 protected:
  void SetUp() override {
    Previous = gui::SetAllocFormFunc(&AllocFake);
    Root = core::Create<gui::TFrameControl>(Device->CreateRootFrame().Detach());
    Root->SetSize(400, 300);
    Source = NewControl({0, 0, 100, 300});
    A = NewControl({100, 0, 200, 300});
    B = NewControl({200, 0, 300, 300});
    Manager = GetDragDropManager();
    HelperA = core::Create<TRecordingHelper>(Manager, A, "A", &Log);
    HelperB = core::Create<TRecordingHelper>(Manager, B, "B", &Log);
    // The controls' tags keep the helpers.
    HelperA->Free();
    HelperB->Free();
  }
  void TearDown() override {
    if (Root) core::Free(Root);
    ReleaseDragDropManager();
    ReleaseDragWindows();
    delete Scope;
    gui::SetAllocFormFunc(Previous);
  }
  gui::TFrameControl* NewControl(const core::TRect& R) {
    auto* c = core::Create<gui::TFrameControl>(Root->CreateChildFrame());
    c->SetBoundsRect(R);
    return c;
  }
  // A mouse event of Kind at (X, Y) of the root, as the followed control gets it.
  void MouseTo(int32_t Kind, int32_t X, int32_t Y) {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = Kind;
    m->ScreenPos = Root->ClientToDevice(X, Y);
    m->Pos = {X, Y};
    Source->DoEvent(gui::ceMouseEvent, m.Get());
  }
  TDragDropData* Start() {
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->Kind = 1;
    m->ScreenPos = Root->ClientToDevice(50, 50);
    return StartDragDrop(
        Source, m.Get(),
        [this](gui::TFrameControl* T, TDragDropData*, gui::TMouseEx*, int32_t Accept) {
          Overs.push_back({!T ? "-" : T == A ? "A" : T == B ? "B" : "?", Accept});
        },
        [this](gui::TFrameControl* T, TDragDropData*, gui::TMouseEx*, bool Cancelled) {
          Ends.push_back({!T ? "-" : T == A ? "A" : T == B ? "B" : "?", Cancelled ? 1 : 0});
        });
  }

  core::TRef<gui::fixture::TRecordingDevice> Device = core::New<gui::fixture::TRecordingDevice>();
  gui::THandlerScope* Scope = new gui::THandlerScope;
  gui::TAllocFormFunc Previous = nullptr;
  gui::TFrameControl* Root = nullptr;
  gui::TFrameControl *Source = nullptr, *A = nullptr, *B = nullptr;
  TDragDropManager* Manager = nullptr;
  TRecordingHelper *HelperA = nullptr, *HelperB = nullptr;
  std::vector<TNotice> Log, Overs, Ends;
};

TEST_F(DragManager, EnterOverLeaveAcrossTwoTargetsThenDrop) {
  Start();
  MouseTo(0, 150, 10);  // enters A
  MouseTo(0, 160, 10);  // over A
  MouseTo(0, 250, 10);  // leaves A, enters B
  MouseTo(0, 50, 10);   // leaves B, over nothing
  MouseTo(0, 260, 20);  // enters B
  MouseTo(2, 260, 20);  // release after moves: a drop
  EXPECT_EQ(Log,
            (std::vector<TNotice>{{"A", 0}, {"A", 1}, {"A", 2}, {"B", 0}, {"B", 2}, {"B", 0}, {"B", 10}}));
  EXPECT_EQ(Overs, (std::vector<TNotice>{{"A", 5}, {"A", 5}, {"B", 5}, {"-", 0}, {"B", 5}}));
  EXPECT_EQ(Ends, (std::vector<TNotice>{{"B", 0}}));
  EXPECT_FALSE(Manager->Dragging());
  EXPECT_EQ(Manager->Target, nullptr);
  // The drag ended: more mouse events of the source reach nobody.
  MouseTo(0, 150, 10);
  EXPECT_EQ(Log.size(), 7u);
}

TEST_F(DragManager, ATargetThatRefusesIsPassedOver) {
  HelperA->Accepts = false;
  Start();
  MouseTo(0, 150, 10);
  EXPECT_EQ(Manager->Target, nullptr);
  EXPECT_EQ(Overs, (std::vector<TNotice>{{"-", 0}}));
  FinishDragDrop(Source);
  EXPECT_EQ(Ends, (std::vector<TNotice>{{"-", 1}}));
  EXPECT_TRUE(Log.empty());
}

TEST_F(DragManager, PressAndReleaseWithoutAMoveIsCancelledWithoutADrop) {
  Start();
  // A release over a target that was never entered: no target, no Drop.
  MouseTo(2, 150, 10);
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Ends, (std::vector<TNotice>{{"-", 1}}));
  EXPECT_FALSE(Manager->Dragging());
}

TEST_F(DragManager, EscapeDropsOnTheTargetAsCancelled) {
  Start();
  MouseTo(0, 150, 10);
  gui::TKeyboardData other;
  other.Key = 13;
  other.Kind = 1;
  Source->DoEvent(gui::ceUnhandledKeyboardEvent, &other);
  EXPECT_TRUE(Manager->Dragging());
  gui::TKeyboardData escape;
  escape.Key = 27;
  escape.Kind = 1;
  Source->DoEvent(gui::ceUnhandledKeyboardEvent, &escape);
  EXPECT_EQ(Log, (std::vector<TNotice>{{"A", 0}, {"A", 11}}));
  EXPECT_EQ(Ends, (std::vector<TNotice>{{"A", 1}}));
  EXPECT_FALSE(Manager->Dragging());
}

TEST_F(DragManager, AButtonDownOrDoubleClickCancels) {
  for (int32_t kind : {1, 3}) {
    SCOPED_TRACE(kind);
    Log.clear();
    Ends.clear();
    Start();
    MouseTo(0, 150, 10);
    MouseTo(kind, 150, 10);
    EXPECT_EQ(Log, (std::vector<TNotice>{{"A", 0}, {"A", 11}}));
    EXPECT_EQ(Ends, (std::vector<TNotice>{{"A", 1}}));
  }
}

TEST_F(DragManager, TheFollowedControlGoingCancelsTheDrag) {
  Start();
  MouseTo(0, 150, 10);
  core::Free(Source);
  Source = nullptr;
  EXPECT_EQ(Log, (std::vector<TNotice>{{"A", 0}, {"A", 11}}));
  EXPECT_FALSE(Manager->Dragging());
}

TEST_F(DragManager, ASecondStartAndAHelperWithoutControlAreAssertions) {
  Start();
  try {
    Start();
    FAIL();
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find(" >>> TDragDropManager.StartDragDrop Assigned(fData) <<< "),
              std::string::npos);
  }
  FinishDragDrop(Source);
  try {
    core::Create<TRecordingHelper>(nullptr, A, "C", &Log);
    FAIL();
  } catch (const core::EAssertionFailed& e) {
    EXPECT_NE(std::string(e.what()).find(" >> TDragDropHelper.Create: DragManager=nil <<"),
              std::string::npos);
  }
  // Ending with no drag does nothing.
  Manager->EndDragDrop(nullptr, true);
  EXPECT_EQ(Ends.size(), 1u);
}

TEST_F(DragManager, AHelperGoesWithItsControl) {
  ASSERT_EQ(Manager->Helpers.size(), 2u);
  core::Free(A);
  A = nullptr;
  EXPECT_EQ(Manager->Helpers, (std::vector<TDragDropHelper*>{HelperB}));
  core::Free(Root);
  Root = nullptr;
  EXPECT_TRUE(Manager->Helpers.empty());
  EXPECT_TRUE(Manager->Roots.empty());
}

// A drag that follows the root itself: its disposal ends the drag once and
// the root leaves the list.
TEST_F(DragManager, ADragFollowingTheRootEndsWhenTheRootGoes) {
  core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
  StartDragDropFrom(Source, Root, m.Get(), nullptr,
                    [this](gui::TFrameControl*, TDragDropData*, gui::TMouseEx*, bool Cancelled) {
                      Ends.push_back({"-", Cancelled ? 1 : 0});
                    });
  core::Free(Root);
  Root = nullptr;
  EXPECT_EQ(Ends, (std::vector<TNotice>{{"-", 1}}));
  EXPECT_FALSE(Manager->Dragging());
  EXPECT_TRUE(Manager->Roots.empty());
  EXPECT_EQ(Manager->Followed, nullptr);
}

TEST_F(DragManager, FormatsAndTheDragImageFollowingTheMouse) {
  TDragDropData* d = Start();
  core::TMemoryStream* block = d->AddFormat(kDragDropFileListFormat, 1);
  for (int i = 0; i < 9; ++i) d->AddFormat(u"f" + core::UString(1, char16_t(u'0' + i)), 0);
  EXPECT_EQ(d->FormatCount(), 10);
  EXPECT_EQ(d->IndexOfFormat(kDragDropFileListFormat, 1), 0);
  EXPECT_EQ(d->IndexOfFormat(kDragDropFileListFormat, 0), -1);
  EXPECT_EQ(d->IndexOfFormat(u"f3", 0), 4);
  EXPECT_EQ(d->FormatData(0), block);
  // The image's top-left corner starts at ImageOffset and follows the mouse.
  d->SetImage(NewPicture(20, 10), Root->ClientToDevice(40, 45));
  ASSERT_TRUE(Manager->DragForm);
  TFakeServices* s = FakeOf(Manager->DragForm);
  ASSERT_TRUE(s && s->Visible);
  const core::TPoint o = Root->ClientToDevice(40, 45);
  EXPECT_EQ(s->Bounds, (core::TRect{o.X, o.Y, o.X + 20, o.Y + 10}));
  MouseTo(0, 150, 60);  // moved by (100, 10) from the press at (50, 50)
  EXPECT_EQ(s->Bounds, (core::TRect{o.X + 100, o.Y + 10, o.X + 120, o.Y + 20}));
  MouseTo(2, 150, 60);
  EXPECT_EQ(Manager->DragForm, nullptr);
  EXPECT_FALSE(s->Visible);
  EXPECT_EQ(PooledDragWindowCount(), 1);
  // A second drag with an image reuses the window.
  const int32_t made = DragWindowsMade();
  Start()->SetImage(NewPicture(4, 4), {});
  EXPECT_EQ(FakeOf(Manager->DragForm), s);
  EXPECT_EQ(DragWindowsMade(), made);
  FinishDragDrop(Source);
}

// Handlers that end the drag's world from inside the manager's calls: the
// followed control freed by the drop, a target freeing its own control, a
// new drag started from the end of the last one. Each drag ends once, with
// one Drop at most, and the manager is free for the next drag.
TEST_F(DragManager, TheFollowedControlFreedByTheDropEndsTheDragOnce) {
  // Ended by the release the manager follows, and by a source that ends the
  // drag itself (naming no control).
  for (bool direct : {false, true}) {
    SCOPED_TRACE(direct);
    Log.clear();
    Ends.clear();
    if (!Source) Source = NewControl({0, 0, 100, 300});
    HelperA->Then = [this](int32_t Phase) {
      if (Phase == 10 && Source) core::Free(std::exchange(Source, nullptr));
    };
    Start();
    MouseTo(0, 150, 10);
    if (direct)
      Manager->EndDragDrop(nullptr, false);
    else
      MouseTo(2, 150, 10);
    EXPECT_EQ(Log, (std::vector<TNotice>{{"A", 0}, {"A", 10}}));
    EXPECT_EQ(Ends, (std::vector<TNotice>{{"A", 0}}));
    EXPECT_FALSE(Manager->Dragging());
    EXPECT_EQ(Manager->Followed, nullptr);
  }
  HelperA->Then = nullptr;
}

TEST_F(DragManager, ATargetFreedMidDragIsForgotten) {
  // A's leave frees B, the target being entered.
  HelperA->Then = [this](int32_t Phase) {
    if (Phase == 2 && B) core::Free(std::exchange(B, nullptr));
  };
  Start();
  MouseTo(0, 150, 10);
  MouseTo(0, 250, 10);
  EXPECT_EQ(Manager->Target, nullptr);
  EXPECT_EQ(Manager->Helpers, (std::vector<TDragDropHelper*>{HelperA}));
  // A frees itself on entering; then the current target goes between moves.
  B = NewControl({200, 0, 300, 300});
  auto* c = core::Create<TRecordingHelper>(Manager, B, "B", &Log);
  c->Free();
  HelperA->Then = [this](int32_t Phase) {
    if (Phase == 0 && A) core::Free(std::exchange(A, nullptr));
  };
  MouseTo(0, 150, 10);
  EXPECT_EQ(Manager->Target, nullptr);
  MouseTo(0, 250, 10);
  core::Free(std::exchange(B, nullptr));
  EXPECT_EQ(Manager->Target, nullptr);
  MouseTo(2, 250, 10);
  EXPECT_EQ(Log, (std::vector<TNotice>{{"A", 0}, {"A", 2}, {"A", 0}, {"B", 0}}));
  EXPECT_EQ(Ends, (std::vector<TNotice>{{"-", 0}}));
  EXPECT_FALSE(Manager->Dragging());
  EXPECT_TRUE(Manager->Helpers.empty());
}

// A helper its owner keeps past its control: the control's end takes it
// out of the drags, and a drag over where the control was finds nothing.
TEST_F(DragManager, AHelperKeptPastItsControlLeavesWithTheControl) {
  HelperA->_AddRef();  // the owner's reference
  core::Free(std::exchange(A, nullptr));
  EXPECT_EQ(HelperA->Control, nullptr);
  EXPECT_EQ(Manager->Helpers, (std::vector<TDragDropHelper*>{HelperB}));
  Start();
  MouseTo(0, 150, 10);
  MouseTo(2, 150, 10);
  EXPECT_TRUE(Log.empty());
  EXPECT_EQ(Ends, (std::vector<TNotice>{{"-", 0}}));
  HelperA->Free();
}

// The program-wide manager released from inside its own calls (a program
// ending mid-drag): the drag ends once and the next use makes a new manager.
TEST_F(DragManager, TheManagerReleasedFromAHandlerEndsTheDragOnce) {
  // A's enter, A's drop, A's cancelled drop as the followed source goes.
  for (int32_t at : {0, 10, 11}) {
    SCOPED_TRACE(at);
    Log.clear();
    Ends.clear();
    HelperA->Then = [at](int32_t Phase) {
      if (Phase == at) ReleaseDragDropManager();
    };
    Start()->SetImage(NewPicture(6, 6), {});
    MouseTo(0, 150, 10);
    if (at == 11)
      core::Free(std::exchange(Source, nullptr));
    else
      MouseTo(2, 150, 10);
    EXPECT_EQ(Log, (std::vector<TNotice>{{"A", 0}, {"A", at == 10 ? 10 : 11}}));
    EXPECT_EQ(Ends, (std::vector<TNotice>{{"A", at == 10 ? 0 : 1}}));
    if (!Source) Source = NewControl({0, 0, 100, 300});
    // The helpers belonged to the old manager: a new one starts empty.
    HelperA->Then = nullptr;
    Manager = GetDragDropManager();
    EXPECT_FALSE(Manager->Dragging());
    EXPECT_TRUE(Manager->Helpers.empty());
    EXPECT_EQ(PooledDragWindowCount(), 1);
    HelperA = core::Create<TRecordingHelper>(Manager, A, "A", &Log);
    HelperA->Free();
  }
}

TEST_F(DragManager, ANewDragStartedFromTheEndOfTheLastRuns) {
  for (int32_t from : {10, 20}) {  // the target's Drop, the starter's end notice
    SCOPED_TRACE(from);
    Log.clear();
    Ends.clear();
    bool started = false;
    HelperA->Then = [&](int32_t Phase) {
      if (Phase == 10 && from == 10 && !std::exchange(started, true)) Start();
    };
    core::TRef<gui::TMouseEx> m = core::New<gui::TMouseEx>();
    m->ScreenPos = Root->ClientToDevice(50, 50);
    StartDragDrop(Source, m.Get(), nullptr,
                  [&](gui::TFrameControl* T, TDragDropData*, gui::TMouseEx*, bool Cancelled) {
                    Ends.push_back({T == A ? "A" : "-", Cancelled ? 1 : 0});
                    if (from == 20 && !std::exchange(started, true)) Start();
                  })
        ->SetImage(NewPicture(6, 6), {});
    MouseTo(0, 150, 10);
    MouseTo(2, 150, 10);
    EXPECT_TRUE(started);
    // The first drag ended once; the second one runs, follows the source
    // and keeps its own notices.
    EXPECT_EQ(Log, (std::vector<TNotice>{{"A", 0}, {"A", 10}}));
    EXPECT_EQ(Ends, (std::vector<TNotice>{{"A", 0}}));
    ASSERT_TRUE(Manager->Dragging());
    EXPECT_EQ(Manager->Followed, Source);
    EXPECT_EQ(Manager->Target, nullptr);
    Overs.clear();
    MouseTo(0, 250, 10);
    EXPECT_EQ(Overs, (std::vector<TNotice>{{"B", 5}}));
    MouseTo(2, 250, 10);
    EXPECT_EQ(Ends, (std::vector<TNotice>{{"A", 0}, {"B", 0}}));
    EXPECT_FALSE(Manager->Dragging());
    HelperA->Then = nullptr;
  }
}

}  // namespace drag_drop_test
}  // namespace lists
