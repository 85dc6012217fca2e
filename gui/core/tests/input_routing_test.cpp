// Input routing over a drawn tree: scripted mouse, wheel and key events
// against the log of what each control received, the wheel accumulator of
// the native decoding, and the root's focus moves.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "gui/core/draw_frames.h"
#include "gui/core/frame_controls.h"
#include "gui/core/input_decoding.h"
#include "gui/core/input_types.h"
#include "gui/core/tests/frame_fixture.h"
#include "platform/window/input_messages.h"
#include "platform/window/window_system.h"

namespace gui {
namespace {

using core::TPoint;
using fixture::TRecordingDevice;

std::vector<std::string>* g_InputRoutingLog = nullptr;

void Log(const std::string& Line) {
  if (g_InputRoutingLog) g_InputRoutingLog->push_back(Line);
}

// A control that logs its mouse and key events as "name what x,y".
class TLogControl : public TFrameControl {
 public:
  TLogControl(TDrawFrame* AFrame, const char16_t* AName) : TFrameControl(AFrame) { SetName(AName); }

  uint8_t Mask = 3;
  int32_t CursorWanted = 0;
  bool HandleKeys = false, HandleUnhandled = false, RecheckOnMove = false;
  // Run after the event was logged: what a handler may do in its own event.
  std::function<void(TMouseEx*)> OnMouse;
  std::function<void()> OnLeave, OnKey;

  void MouseEvent(TMouseEx* M) override {
    static const char* kKinds[] = {"move", "down", "up", "dbl", "wheel"};
    std::string what = kKinds[M->Kind];
    if (M->Kind >= 1 && M->Kind <= 3) what += std::to_string(M->Button);
    if (M->Kind == 4) what += (M->WheelDelta > 0 ? "+" : "") + std::to_string(M->WheelDelta);
    Log(Name + " " + what + " " + std::to_string(M->Pos.X) + "," + std::to_string(M->Pos.Y));
    if (CursorWanted) M->Cursor = CursorWanted;
    if (RecheckOnMove && M->Kind == 0) RecheckMouse();
    if (OnMouse) OnMouse(M);
  }
  void MouseLeave() override {
    Log(Name + " leave");
    if (OnLeave) OnLeave();
  }
  void KeyboardEvent(TKeyboardData* D) override {
    Log(Name + " key");
    if (HandleKeys) D->Handled = 1;
    if (OnKey) OnKey();
  }
  void UnhandledKeyboardEvent(TKeyboardData* D) override {
    Log(Name + " unhandled");
    if (HandleUnhandled) D->Handled = 1;
    TFrameControl::UnhandledKeyboardEvent(D);
  }
  uint8_t GetNavigationMask() override { return Mask; }
};

// The tree (client coordinates):
//   root 200x150, takes no wheel
//     A (10,10) 50x50        E (40,10) 40x20, above A
//     B (100,10) 50x50
//     P (10,80) 100x60, takes the wheel
//       C (P + 5,5) 30x30
class Routing : public ::testing::Test {
 protected:
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  THandlerScope* Scope = new THandlerScope;
  TLogControl *Root = nullptr, *A = nullptr, *B = nullptr, *P = nullptr, *C = nullptr, *E = nullptr;
  std::vector<std::string> Lines;

  void SetUp() override {
    core::TRef<TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<TLogControl>(frame.Get(), u"root");
    frame.Detach();
    Root->SetSize(200, 150);
    A = Make(Root, u"A", 10, 10, 50, 50);
    B = Make(Root, u"B", 100, 10, 50, 50);
    P = Make(Root, u"P", 10, 80, 100, 60);
    C = Make(P, u"C", 5, 5, 30, 30);
    E = Make(Root, u"E", 40, 10, 40, 20);
    for (TLogControl* c : {Root, A, B, C, E}) c->AcceptsWheel = 0;
    P->AcceptsWheel = 1;
    g_InputRoutingLog = &Lines;
  }
  void TearDown() override {
    g_InputRoutingLog = nullptr;
    core::Free(Root);
    delete Scope;
    ReleaseSharedControlStyles();
  }
  static TLogControl* Make(TFrameControl* Parent, const char16_t* Name, int32_t X, int32_t Y, int32_t W,
                           int32_t H) {
    auto* c = core::Create<TLogControl>(Parent->CreateChildFrame(), Name);
    c->SetPosition(X, Y);
    c->SetSize(W, H);
    return c;
  }
  int32_t Send(int32_t Shift, int32_t Kind, int32_t ButtonOrDelta, int32_t X, int32_t Y, bool HitTesting = true) {
    return Device->DispatchMouse(Root->Frame, {X, Y}, {X + 1000, Y + 500}, Shift, Kind, ButtonOrDelta, HitTesting);
  }
};

constexpr int32_t L = 0x10, R = 0x20;

struct TStep {
  int32_t Shift, Kind, ButtonOrDelta, X, Y;
  bool HitTesting = true;
};
struct TRouteCase {
  const char* Name;
  std::vector<TStep> Steps;
  std::vector<std::string> Expected;
};

const TRouteCase kRouteCases[] = {
    {"a press keeps the moves outside the form, in the pressed control's coordinates",
     {{L, 1, 1, 20, 20}, {L, 0, 0, 300, -40}, {L, 0, 0, -7, 500}, {0, 2, 1, 300, -40}},
     {"A down1 10,10", "A move 290,-50", "A move -17,490", "A up1 290,-50", "A leave"}},
    {"the release over another control hands the hover over with a move",
     {{L, 1, 1, 20, 20}, {L, 0, 0, 110, 20}, {0, 2, 1, 110, 20}},
     {"A down1 10,10", "A move 100,10", "A up1 100,10", "A leave", "B move 10,10"}},
    {"a move without the captured button is delivered as its release",
     {{L, 1, 1, 20, 20}, {0, 0, 0, 25, 25}, {0, 0, 0, 30, 30}},
     {"A down1 10,10", "A up1 15,15", "A move 20,20"}},
    {"a left press during a right capture goes to the capturing control",
     {{R, 1, 4, 20, 20}, {R | L, 1, 1, 110, 20}, {L, 2, 4, 110, 20}, {L, 0, 0, 115, 25}},
     {"A down4 10,10", "A down1 100,10", "A up4 100,10", "A leave", "B move 10,10", "B move 15,15"}},
    {"a press on nothing captures: nothing hears the moves, the release hovers anew",
     {{L, 1, 1, 300, 300}, {L, 0, 0, 20, 20}, {0, 2, 1, 20, 20}},
     {"A move 10,10"}},
    {"a double click is a press and the double click; only the press captures",
     {{L, 1, 1, 20, 20}, {0, 2, 1, 20, 20}, {L, 1, 1, 20, 20}, {L, 3, 1, 20, 20}, {L, 0, 0, 120, 20},
      {0, 2, 1, 120, 20}},
     {"A down1 10,10", "A up1 10,10", "A down1 10,10", "A dbl1 10,10", "A move 110,10", "A up1 110,10", "A leave",
      "B move 20,10"}},
    {"a wheel passes to the nearest ancestor that takes it",
     {{0, 0, 0, 20, 90}, {0, 4, 1, 20, 90}, {0, 4, -2, 30, 100}},
     {"C move 5,5", "C leave", "P wheel+1 10,10", "P wheel-2 20,20"}},
    {"a wheel nobody takes leaves the hovered control",
     {{0, 0, 0, 20, 20}, {0, 4, 3, 20, 20}, {0, 0, 0, 21, 20}},
     {"A move 10,10", "A leave", "A move 11,10"}},
    {"a wheel during a capture goes to the capturing control",
     {{L, 1, 1, 20, 20}, {L, 4, 1, 120, 20}},
     {"A down1 10,10", "A wheel+1 110,10"}},
    {"the topmost sibling is hit first; the lower one where it is alone",
     {{0, 0, 0, 50, 15}, {0, 0, 0, 20, 15}},
     {"E move 10,5", "E leave", "A move 10,5"}},
    {"without hit testing no control stays hovered",
     {{0, 0, 0, 20, 20}, {0, 0, 0, 20, 20, false}, {0, 0, 0, 20, 20}},
     {"A move 10,10", "A leave", "A move 10,10"}},
    {"the root takes what no child contains",
     {{0, 0, 0, 5, 5}, {0, 0, 0, 20, 20}, {0, 0, 0, 199, 149}, {0, 0, 0, 200, 149}},
     {"root move 5,5", "root leave", "A move 10,10", "A leave", "root move 199,149", "root leave"}},
};

TEST_F(Routing, ScriptedEventsReachTheExpectedHandlers) {
  for (const TRouteCase& c : kRouteCases) {
    SCOPED_TRACE(c.Name);
    // Back to idle: the pointer leaves, no capture, nothing hovered.
    Send(0, 0, 0, 0, 0, false);
    ASSERT_EQ(Device->Mouse->Captured, 0);
    Lines.clear();
    for (const TStep& s : c.Steps) Send(s.Shift, s.Kind, s.ButtonOrDelta, s.X, s.Y, s.HitTesting);
    EXPECT_EQ(Lines, c.Expected);
    // Every dispatch leaves the record in client coordinates.
    EXPECT_EQ(Device->Mouse->Pos, Device->LastMousePos);
  }
}

TEST_F(Routing, CaptureStateFollowsTheCapturingButton) {
  Send(R, 1, 4, 20, 20);
  EXPECT_EQ(Device->Mouse->Captured, 1);
  EXPECT_EQ(Device->Mouse->CaptureButton, 4);
  EXPECT_EQ(Device->Mouse->CaptureHit, 1);
  EXPECT_EQ(Device->Hovered, A->Frame);
  Send(0, 2, 4, 20, 20);
  EXPECT_EQ(Device->Mouse->Captured, 0);
  EXPECT_EQ(Device->Mouse->CaptureButton, 0);
  EXPECT_EQ(Device->Mouse->CaptureHit, 0);
  // Button 2 (an extra button) captures nothing.
  Send(0, 1, 2, 20, 20);
  EXPECT_EQ(Device->Mouse->Captured, 0);
}

TEST_F(Routing, ClippingAndVisibilityLimitHitTesting) {
  A->Frame->SetClip({0, 0, 20, 20}, true);
  Send(0, 0, 0, 25, 25);  // A (15,15): inside the clip
  Send(0, 0, 0, 40, 40);  // A (30,30): clipped away, so the root below takes it
  A->SetVisible(false);
  Send(0, 0, 0, 25, 25);
  EXPECT_EQ(Lines, (std::vector<std::string>{"A move 15,15", "A leave", "root move 40,40", "root move 25,25"}));
}

TEST_F(Routing, FindFrameAtLeavesThePositionInTheFoundFrame) {
  core::TRef<TMouseEx> m = core::New<TMouseEx>();
  TDrawFrame* found = nullptr;
  m->Pos = {20, 90};
  EXPECT_EQ(Device->FindFrameAt(Root->Frame, m.Get(), found), 1);
  EXPECT_EQ(found, C->Frame);
  EXPECT_EQ(m->Pos, (TPoint{5, 5}));
  m->Pos = {500, 500};
  EXPECT_EQ(Device->FindFrameAt(Root->Frame, m.Get(), found), 0);
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(m->Pos, (TPoint{500, 500}));
  // Hit testing ignores the enabled state: disabled controls decide themselves.
  P->SetEnabled(false);
  m->Pos = {20, 90};
  EXPECT_EQ(Device->FindFrameAt(Root->Frame, m.Get(), found), 1);
  EXPECT_EQ(found, C->Frame);
}

TEST_F(Routing, TheCursorOfTheReceivingHandlerIsReturned) {
  A->CursorWanted = 7;
  Device->DefaultCursor = 3;
  EXPECT_EQ(Send(0, 0, 0, 120, 20), 0);  // B asks for none
  EXPECT_EQ(Send(0, 0, 0, 20, 20), 7);
  B->CursorWanted = 0;
  A->CursorWanted = 0;
  Send(L, 1, 1, 20, 20);
  // During a capture the handler starts from the default cursor.
  EXPECT_EQ(Send(L, 0, 0, 120, 20), 3);
}

TEST_F(Routing, WheelKeepsTheButtonsAndTakesTheModifiers) {
  Send(L | 0x08, 0, 0, 20, 90);
  Lines.clear();
  Device->DispatchWheel(Root->Frame, 0x02 | 0x40, -1);  // the button bit of ShiftKeys is dropped
  EXPECT_EQ(Device->Mouse->Shift, L | 0x02);
  EXPECT_EQ(Lines, (std::vector<std::string>{"C leave", "P wheel-1 10,10"}));
}

TEST_F(Routing, MouseLeaveAndRecheck) {
  Send(0, 0, 0, 20, 20);
  A->SetPosition(150, 100);  // the layout moved away under a still pointer
  Device->RecheckMouse(Root->Frame);
  Device->DispatchMouseLeave(Root->Frame, {-3, 4}, {997, 504});
  EXPECT_EQ(Lines, (std::vector<std::string>{"A move 10,10", "A leave", "root move 20,20", "root leave"}));
  EXPECT_EQ(Device->HoverEnabled, 0);
  EXPECT_EQ(Device->Hovered, nullptr);
  // A recheck after the pointer left hit-tests nothing either.
  Lines.clear();
  Root->RecheckMouse();
  EXPECT_TRUE(Lines.empty());
}

TEST_F(Routing, ARecheckAskedForDuringAnEventRunsOnceAfterIt) {
  A->RecheckOnMove = true;  // asks on every move, the recheck's own included
  Send(0, 0, 0, 20, 20);
  EXPECT_EQ(Lines, (std::vector<std::string>{"A move 10,10", "A move 10,10"}));
}

TEST_F(Routing, ModifierKeysChangeTheShiftStateOnce) {
  Device->Mouse->Shift = L;
  EXPECT_TRUE(Device->SetModifierKey(0x08, true));
  EXPECT_FALSE(Device->SetModifierKey(0x08, true));
  EXPECT_EQ(Device->Mouse->Shift, L | 0x08);
  EXPECT_EQ(Device->Mouse->GetShiftKeys(), 0x08);
  EXPECT_EQ(Device->Mouse->GetButtons(), L);
  EXPECT_TRUE(Device->SetModifierKey(0x08, false));
  EXPECT_FALSE(Device->SetModifierKey(0x10, false));  // not a modifier bit
  EXPECT_EQ(Device->Mouse->Shift, L);
}

TEST_F(Routing, AHandlerFreedInItsOwnEventIsForgotten) {
  Send(L, 1, 1, 20, 20);
  core::Free(static_cast<TFrameControl*>(A));  // the memory stays until the scope ends
  A = nullptr;
  EXPECT_EQ(Device->Hovered, nullptr);
  Send(0, 2, 1, 120, 20);  // the capture ends on nothing, B is hovered anew
  EXPECT_EQ(Lines, (std::vector<std::string>{"A down1 10,10", "B move 20,10"}));
}

TEST_F(Routing, AControlFreedByTheLeaveOfTheOneBeforeIsNotHovered) {
  A->OnLeave = [this] {
    core::Free(static_cast<TFrameControl*>(B));
    B = nullptr;
  };
  Send(0, 0, 0, 20, 20);
  Send(0, 0, 0, 120, 20);  // from A onto B: A's leave frees B
  EXPECT_EQ(Lines, (std::vector<std::string>{"A move 10,10", "A leave"}));
  EXPECT_EQ(Device->Hovered, nullptr);
  Send(0, 0, 0, 121, 20);  // where B was: the root
  EXPECT_EQ(Lines.back(), "root move 121,20");
}

TEST_F(Routing, AReleaseThatFreesTheWholeTreeEndsTheDispatch) {
  // A close button: its release frees the form's tree, root frame included.
  A->OnMouse = [this](TMouseEx* M) {
    if (M->Kind != 2) return;
    core::Free(static_cast<TFrameControl*>(Root));
    Root = nullptr;
  };
  TDrawFrame* rootFrame = Root->Frame;  // the next dispatch's argument
  Send(L, 1, 1, 20, 20);
  Device->DispatchMouse(rootFrame, {20, 20}, {0, 0}, 0, 2, 1, true);
  EXPECT_EQ(Root, nullptr);
  EXPECT_EQ(Device->Mouse->Captured, 0);
  EXPECT_EQ(Device->Hovered, nullptr);
  EXPECT_EQ(Lines, (std::vector<std::string>{"A down1 10,10", "A up1 10,10"}));
}

TEST_F(Routing, AReleaseThatFreesTheTreeAndTheDeviceEndsTheDispatch) {
  // The form closes for good: its tree and then its device go.
  A->OnMouse = [this](TMouseEx* M) {
    if (M->Kind != 2) return;
    core::Free(static_cast<TFrameControl*>(Root));
    Root = nullptr;
    Device = nullptr;
  };
  TFrameDevice* device = Device.Get();
  TDrawFrame* rootFrame = Root->Frame;
  Send(L, 1, 1, 20, 20);
  device->DispatchMouse(rootFrame, {20, 20}, {0, 0}, 0, 2, 1, true);
  EXPECT_EQ(Device, nullptr);
  EXPECT_EQ(Lines, (std::vector<std::string>{"A down1 10,10", "A up1 10,10"}));
}

TEST_F(Routing, ARecheckAskedForByAHandlerThatFreesTheTreeIsDropped) {
  A->OnMouse = [this](TMouseEx* M) {
    if (M->Kind != 0) return;
    A->RecheckMouse();
    core::Free(static_cast<TFrameControl*>(Root));
    Root = nullptr;
  };
  TDrawFrame* rootFrame = Root->Frame;
  Device->DispatchMouse(rootFrame, {20, 20}, {0, 0}, 0, 0, 0, true);
  EXPECT_EQ(Lines, (std::vector<std::string>{"A move 10,10"}));
  EXPECT_EQ(Device->Hovered, nullptr);
}

TEST_F(Routing, AControlHiddenByItsPressKeepsTheCaptureUntilTheRelease) {
  A->OnMouse = [this](TMouseEx* M) {
    if (M->Kind == 1) A->SetVisible(false);
  };
  Send(L, 1, 1, 20, 20);
  Send(L, 0, 0, 25, 20);
  Send(0, 2, 1, 25, 20);
  EXPECT_EQ(Lines, (std::vector<std::string>{"A down1 10,10", "A move 15,10", "A up1 15,10", "A leave",
                                             "root move 25,20"}));
}

TEST_F(Routing, HostileCoordinatesAndDeltasStayInRange) {
  for (const TPoint p : {TPoint{INT_MIN, INT_MIN}, TPoint{INT_MAX, INT_MAX}, TPoint{-32768, 32767},
                         TPoint{32767, -32768}}) {
    SCOPED_TRACE(std::to_string(p.X) + "," + std::to_string(p.Y));
    Send(0, 0, 0, 0, 0, false);
    Lines.clear();
    Device->DispatchMouse(Root->Frame, p, p, 0, 0, 0, true);
    EXPECT_TRUE(Lines.empty());  // outside every control
    Send(L, 1, 1, 20, 20);
    Device->DispatchMouse(Root->Frame, p, p, L, 0, 0, true);  // captured: A hears it in its coordinates
    const std::string x = std::to_string(p.X == INT_MIN ? INT_MIN : p.X - 10);
    const std::string y = std::to_string(p.Y == INT_MIN ? INT_MIN : p.Y - 10);
    EXPECT_EQ(Lines.back(), "A move " + x + "," + y);
    Send(0, 2, 1, 20, 20);
    EXPECT_EQ(Device->Mouse->Pos, Device->LastMousePos);
  }
  Send(0, 0, 0, 20, 90);
  Device->DispatchWheel(Root->Frame, 0, INT_MIN);
  EXPECT_EQ(Lines.back(), "P wheel" + std::to_string(INT_MIN) + " 10,10");
  Device->DispatchWheel(Root->Frame, 0, INT_MAX);
  EXPECT_EQ(Lines.back(), "P wheel+" + std::to_string(INT_MAX) + " 10,10");
  // A control of no size is never hit.
  A->SetSize(0, 0);
  Send(0, 0, 0, 10, 10);
  EXPECT_EQ(Lines.back(), "root move 10,10");
}

TEST_F(Routing, AHandlerThatThrowsLeavesTheDeviceUsable) {
  A->OnMouse = [](TMouseEx* M) {
    if (M->Kind == 1) throw core::TCommonException("press failed");
  };
  EXPECT_THROW(Send(L, 1, 1, 20, 20), core::TCommonException);
  EXPECT_EQ(Device->Mouse->Captured, 0);
  // The dispatch counts as ended: a recheck runs at once, and the next event
  // sees the record in client coordinates again.
  Lines.clear();
  Device->RecheckMouse(Root->Frame);
  EXPECT_EQ(Lines, (std::vector<std::string>{"A move 10,10"}));
  Send(0, 0, 0, 120, 20);
  EXPECT_EQ(Lines.back(), "B move 20,10");
}

TEST_F(Routing, TheDeepestTreeIsHitTestedAndWalked) {
  // A chain as deep as frames may nest, each control one pixel inside its parent.
  TFrameControl* c = C;
  int32_t depth = 3;  // root, P, C
  while (TDrawFrame* f = c->CreateChildFrame()) {
    auto* next = core::Create<TLogControl>(f, u"deep");
    next->SetPosition(0, 0);
    next->SetSize(30, 30);
    next->SetTabStop(true);
    c = next;
    ++depth;
  }
  EXPECT_EQ(depth, TDrawFrame::kMaxDepth);
  Send(0, 0, 0, 20, 90);
  EXPECT_EQ(Device->Hovered, c->Frame);
  c->SetFocus();
  EXPECT_TRUE(Root->SelectNext(false, false));
}

// --- Native wheel decoding ----------------------------------------------------

class TWheelLog final : public TWheelSink {
 public:
  std::vector<int32_t> Notches;
  std::vector<TPoint> Points;
  std::vector<uint32_t> Shifts;
  void WheelMessage(uint32_t Shift, TPoint Point, int32_t N) override {
    Notches.push_back(N);
    Points.push_back(Point);
    Shifts.push_back(Shift);
  }
};

TEST(WheelDecoding, TheAccumulatorGivesWholeNotches) {
  struct TCase {
    std::vector<int32_t> Deltas;
    std::vector<int32_t> Notches;  // one entry per delta: 0 = no call
    int32_t Left;                  // what the next 120 - Left would complete
  };
  const TCase cases[] = {
      {{40, 40, 40}, {0, 0, 1}, 0},
      {{-200}, {-1}, -80},
      {{-200, 80}, {-1, 0}, 0},
      {{119, 1, 360}, {0, 1, 3}, 0},
      {{100, -30, -70, -20}, {0, 0, 0, 0}, -20},
      {{32767, -32768}, {273, -273}, -1},
  };
  for (const TCase& c : cases) {
    ResetWheelAccumulator();
    TWheelLog log;
    std::vector<int32_t> got;
    for (int32_t d : c.Deltas) {
      const size_t before = log.Notches.size();
      EXPECT_TRUE(DecodeMouseWheel(0, platform::WM_MOUSEWHEEL, platform::WheelParam(d, 0),
                                   platform::MakePointParam(5, -6), log));
      got.push_back(log.Notches.size() > before ? log.Notches.back() : 0);
    }
    EXPECT_EQ(got, c.Notches);
    // The remainder: a message of (120 - Left) completes exactly one notch.
    log.Notches.clear();
    DecodeMouseWheel(0, platform::WM_MOUSEWHEEL, platform::WheelParam(120 - c.Left, 0), 0, log);
    EXPECT_EQ(log.Notches, std::vector<int32_t>{1});
  }
  ResetWheelAccumulator();
}

TEST(WheelDecoding, FlagsPositionAndTheRegisteredMessage) {
  ResetWheelAccumulator();
  TWheelLog log;
  using namespace platform;
  EXPECT_TRUE(DecodeMouseWheel(0, WM_MOUSEWHEEL, WheelParam(120, MK_CONTROL | MK_LBUTTON), MakePointParam(-5, 7),
                               log));
  ASSERT_EQ(log.Shifts.size(), 1u);
  EXPECT_EQ(log.Shifts[0] & (ssCtrl | ssLeft | ssShift), ssCtrl | ssLeft);
  EXPECT_EQ(log.Points[0], (TPoint{-5, 7}));
  // The registered message carries the delta in wParam.
  EXPECT_TRUE(DecodeMouseWheel(0, RegisterWheelMessage(), uint64_t(uint16_t(-240)), MakePointParam(1, 2), log));
  EXPECT_EQ(log.Notches, (std::vector<int32_t>{1, -2}));
  // Other messages are not wheel messages and change nothing.
  EXPECT_FALSE(DecodeMouseWheel(0, WM_MOUSEHWHEEL, WheelParam(120, 0), 0, log));
  EXPECT_FALSE(DecodeMouseWheel(0, WM_MOUSEMOVE, 0, 0, log));
  EXPECT_EQ(log.Notches.size(), 2u);
  // With a window the point becomes client coordinates.
  TWindowParams params;
  params.Rect = {100, 50, 300, 250};
  params.Bare = true;
  const TWindowHandle w = CreateWindowHandle(params);
  TWindowPoint origin;
  ASSERT_TRUE(ClientOrigin(w, origin));
  DecodeMouseWheel(w, WM_MOUSEWHEEL, WheelParam(120, 0), MakePointParam(130, 70), log);
  EXPECT_EQ(log.Points.back(), (TPoint{130 - origin.X, 70 - origin.Y}));
  DestroyWindowHandle(w);
  EXPECT_EQ(PointFromMessage(MakePointParam(-32768, 32767)), (TPoint{-32768, 32767}));
  ResetWheelAccumulator();
}

// --- Keyboard routing and focus moves -----------------------------------------

// The tree in walk order:
//   root
//     T1 (tab stop)
//     T2 (tab stop, reached by Tab only)
//     Panel (disabled) - T3 (tab stop, enabled of its own)
//     Hidden (tab stop, hidden)
//     Plain (no tab stop)
//     T4 (tab stop)
class Navigation : public ::testing::Test {
 protected:
  core::TRef<TRecordingDevice> Device = core::New<TRecordingDevice>();
  THandlerScope* Scope = new THandlerScope;
  TLogControl *Root = nullptr, *T1, *T2, *Panel, *T3, *Hidden, *Plain, *T4;
  std::vector<std::string> Lines;

  void SetUp() override {
    core::TRef<TDrawFrame> frame = Device->CreateRootFrame();
    Root = core::Create<TLogControl>(frame.Get(), u"root");
    frame.Detach();
    T1 = Make(Root, u"T1", true);
    T2 = Make(Root, u"T2", true);
    T2->Mask = 1;
    Panel = Make(Root, u"Panel", false);
    T3 = Make(Panel, u"T3", true);
    T3->SetEnabledState(esEnabled);
    Panel->SetEnabled(false);
    Hidden = Make(Root, u"Hidden", true);
    Hidden->SetVisible(false);
    Plain = Make(Root, u"Plain", false);
    T4 = Make(Root, u"T4", true);
    g_InputRoutingLog = &Lines;
  }
  void TearDown() override {
    g_InputRoutingLog = nullptr;
    core::Free(Root);
    delete Scope;
    ReleaseSharedControlStyles();
  }
  static TLogControl* Make(TFrameControl* Parent, const char16_t* Name, bool TabStop) {
    auto* c = core::Create<TLogControl>(Parent->CreateChildFrame(), Name);
    c->SetTabStop(TabStop);
    return c;
  }
  // The focused leaf's name; "" when the tree has no focus.
  std::string FocusedName() const {
    if (!Root->Focused) return "";
    TFrameControl* c = Root;
    while (c->ActiveControl) c = c->ActiveControl;
    return c->Name;
  }
  TFrameControl* ByName(const std::string& Name) {
    return Name.empty() ? nullptr : FindControlByName(Root, core::UString(Name.begin(), Name.end()));
  }
  bool Press(uint16_t Key, int32_t Kind, int32_t Shift) {
    core::TRef<TKeyboardData> d = core::New<TKeyboardData>();
    d->Key = Key;
    d->Kind = Kind;
    d->Shift = Shift;
    Root->DispatchKeyboard(d.Get());
    return d->Handled;
  }
};

constexpr uint16_t kTab = 9, kLeft = 37, kUp = 38, kRight = 39, kDown = 40;

TEST_F(Navigation, KeysMoveTheFocusAsTheTableSays) {
  struct TCase {
    const char* From;  // "" for a tree without focus
    uint16_t Key;
    int32_t Kind, Shift;
    const char* To;
    bool Handled;
  };
  const TCase cases[] = {
      {"", kTab, 2, 0, "T1", true},
      {"T1", kTab, 2, 0, "T2", true},
      {"T2", kTab, 2, 0, "T4", true},  // the disabled panel's child and the hidden one are skipped
      {"T4", kTab, 2, 0, "T1", true},  // wraps to the first
      {"T1", kTab, 2, 0x02, "T4", true},  // Shift+Tab wraps to the last
      {"T4", kTab, 2, 0x02, "T2", true},
      {"T1", kRight, 1, 0, "T4", true},  // the arrows skip T2 (Tab only)
      {"T4", kDown, 1, 0, "T1", true},
      {"T1", kLeft, 1, 0, "T4", true},
      {"T4", kUp, 1, 0, "T1", true},
      {"T2", kRight, 1, 0, "T4", true},  // from a control the arrows never reach
      {"T2", kUp, 1, 0, "T1", true},
      {"T1", kTab, 2, 0x08, "T1", false},  // Ctrl+Tab is no navigation key
      {"T1", kTab, 2, 0x04, "T1", false},  // nor Alt+Tab
      {"T1", kTab, 2, 0x02 | 0x08, "T1", false},
      {"T1", kTab, 2, 0x10, "T1", false},  // nor Tab with a button held
      {"T1", kTab, 1, 0, "T1", false},     // Tab counts as a character, not a key down
      {"T1", kRight, 2, 0, "T1", false},   // the arrows count as key downs
      {"T1", kRight, 0, 0, "T1", false},
      {"T1", 'A', 1, 0, "T1", false},
      {"T1", kRight, 1, 0x08, "T4", true},  // the arrows ignore the modifiers
      {"Plain", kTab, 2, 0, "T4", true},   // from a control without tab stop
      {"T3", kTab, 2, 0, "T4", true},  // from inside the disabled panel: on to the next
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.From) + " key " + std::to_string(c.Key) + " kind " + std::to_string(c.Kind) +
                 " shift " + std::to_string(c.Shift));
    Root->SetActiveControl(nullptr);
    Root->SetFocused(false);
    if (TFrameControl* from = ByName(c.From)) from->SetFocus();
    ASSERT_EQ(FocusedName(), c.From);
    EXPECT_EQ(Press(c.Key, c.Kind, c.Shift), c.Handled);
    EXPECT_EQ(FocusedName(), c.To);
  }
}

TEST_F(Navigation, TheOnlyFocusableControlWrapsToItself) {
  for (TLogControl* c : {T2, T4}) c->SetTabStop(false);
  T1->SetFocus();
  EXPECT_TRUE(Press(kTab, 2, 0));
  EXPECT_EQ(FocusedName(), "T1");
  EXPECT_TRUE(Press(kTab, 2, 0x02));
  EXPECT_EQ(FocusedName(), "T1");
  // Nothing takes the focus: handled all the same, nothing moves.
  T1->SetTabStop(false);
  EXPECT_TRUE(Press(kTab, 2, 0));
  EXPECT_EQ(FocusedName(), "T1");
}

TEST_F(Navigation, TheFocusLandsOnTheControlNotOnItsActiveChild) {
  // A focusable container whose own active child was the focused one.
  auto* box = Make(Root, u"Box", true);
  auto* inner = Make(box, u"Inner", true);
  inner->SetFocus();
  T4->SetFocus();
  EXPECT_TRUE(Press(kTab, 2, 0));  // T4 -> Box
  EXPECT_EQ(FocusedName(), "Box");
  EXPECT_EQ(box->ActiveControl, nullptr);
  EXPECT_FALSE(inner->Focused);
  EXPECT_TRUE(Press(kTab, 2, 0));  // Box -> Inner
  EXPECT_EQ(FocusedName(), "Inner");
}

TEST_F(Navigation, KeysGoDownTheActiveChainAndBackUp) {
  auto* box = Make(Root, u"Box", false);
  auto* leaf = Make(box, u"Leaf", true);
  leaf->SetFocus();
  Lines.clear();
  EXPECT_FALSE(Press('A', 1, 0));
  EXPECT_EQ(Lines, (std::vector<std::string>{"Leaf key", "Leaf unhandled", "Box unhandled", "root unhandled"}));
  // A control on the way up handles it: its ancestors hear nothing.
  box->HandleUnhandled = true;
  Lines.clear();
  EXPECT_TRUE(Press(kTab, 2, 0));
  EXPECT_EQ(Lines, (std::vector<std::string>{"Leaf key", "Leaf unhandled", "Box unhandled"}));
  EXPECT_EQ(FocusedName(), "Leaf");
  // The innermost control handles it: nobody's unhandled event runs.
  leaf->HandleKeys = true;
  Lines.clear();
  EXPECT_TRUE(Press('A', 1, 0));
  EXPECT_EQ(Lines, (std::vector<std::string>{"Leaf key"}));
  // Only the innermost active control gets KeyboardEvent.
  leaf->HandleKeys = false;
  box->HandleUnhandled = false;
  Root->SetActiveControl(nullptr);
  Lines.clear();
  EXPECT_FALSE(Press('A', 1, 0));
  EXPECT_EQ(Lines, (std::vector<std::string>{"root key", "root unhandled"}));
}

TEST_F(Navigation, AKeyThatFreesTheTreeEndsTheDispatch) {
  // An Escape that closes the form: the focused control frees the whole tree.
  T2->OnKey = [this] {
    core::Free(static_cast<TFrameControl*>(Root));
    Root = nullptr;
  };
  T2->SetFocus();
  core::TRef<TKeyboardData> d = core::New<TKeyboardData>();
  d->Key = kTab;
  d->Kind = 2;
  TFrameControl* root = Root;
  root->DispatchKeyboard(d.Get());
  EXPECT_EQ(Root, nullptr);
  EXPECT_EQ(Lines, (std::vector<std::string>{"T2 key"}));
}

TEST_F(Navigation, ADisabledOrUnfocusableTreeTakesNoFocusAndEnds) {
  Root->SetEnabled(false);
  EXPECT_TRUE(Press(kTab, 2, 0));
  EXPECT_TRUE(Press(kLeft, 1, 0));
  EXPECT_EQ(FocusedName(), "");
  Root->SetEnabled(true);
  for (TLogControl* c : {T1, T2, T3, T4, Hidden}) c->SetTabStop(false);
  EXPECT_TRUE(Press(kTab, 2, 0x02));
  EXPECT_EQ(FocusedName(), "");
}

}  // namespace
}  // namespace gui
