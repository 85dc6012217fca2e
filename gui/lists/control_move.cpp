/*
 * Slides a control to a point by recomputing its position from elapsed time on every root update.
 * AnimateControlMove finds or creates the owner's helper, picks the moved control and calls
 * MoveTo, which records the endpoints and calls Start. Each update event then arrives through
 * HandleEvent and Tick, which steps and requests the next update until Duration has passed.
 * Running gates the whole path, so a new target is taken only after Stop.
 */
#include "gui/lists/control_move.h"

#include <algorithm>
#include <utility>

#include "gui/lists/item_animation.h"

namespace lists::control_move {

// --- TAnimationHelper -------------------------------------------------------------

TAnimationHelper::TAnimationHelper(gui::TFrameControl* ARoot) : Root(ARoot) {
  if (Root) Root->GetEvents()->Add(gui::ceDisposing, this);
}

// Unsigned subtraction survives the clock's wrap: a start at 0xFFFFFFF0 read at 0x10 gives 32 ms.
uint32_t TAnimationHelper::Elapsed() const { return AnimationTicks() - StartTick; }

void TAnimationHelper::SetOwner(gui::TFrameControl* Control) {
  if (Control == Owner) return;
  core::TRef<TAnimationHelper> hold(this);  // leaving the old tags drops their reference
  if (gui::TFrameControl* old = std::exchange(Owner, nullptr)) {
    if (old->Events) old->Events->Remove(gui::ceDisposing, this);
    // Free pays back the AddRef made on joining, and only if the helper was really in the tags.
    if (old->Events && old->Events->Tags() && old->Events->Tags()->Remove(this) >= 0) Free();
  }
  if (!Control) return;
  Owner = Control;
  Owner->GetEvents()->Add(gui::ceDisposing, this);
  core::AddRef(this);
  Owner->GetTags()->Add(this);
}

void TAnimationHelper::Start() {
  if (Running) return;
  if (Root) {
    Root->GetEvents()->Add(gui::ceUpdate, this);
    Root->RequestUpdate();
  }
  Running = 1;
  StartTick = AnimationTicks();
  Step();
}

// The last Step uses the current time, so stopping midway leaves the control where it is by then,
// not at To.
void TAnimationHelper::Stop() {
  if (!Running) return;
  if (Root && Root->Events) Root->Events->Remove(gui::ceUpdate, this);
  Running = 0;
  Step();
}

void TAnimationHelper::Tick() {
  Step();
  // Running is read again because Step may have stopped the animation.
  if (Running && Root) Root->RequestUpdate();
}

void TAnimationHelper::ControlDisposing(core::TRefObject* Sender) {
  if (Sender == Root) {
    // No more ticks come; the list goes with the root.
    if (Running && Root->Events) Root->Events->Remove(gui::ceUpdate, this);
    Running = 0;
    Root = nullptr;
  }
  // The owner's tags release this helper next.
  if (Sender == Owner) Owner = nullptr;
}

void TAnimationHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (!Sender) return;
  if (Tag == gui::ceUpdate && Sender == Root) {
    if (Running) Tick();
    return;
  }
  if (Tag == gui::ceDisposing) {
    ControlDisposing(Sender);
    return;
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

// Running is cleared directly rather than through Stop, so no last Step runs during disposal.
void TAnimationHelper::Dispose() {
  // The subscriptions go with the handler; the owner's tags let go of it
  // before they release it.
  Running = 0;
  Root = nullptr;
  Owner = nullptr;
  os::TEventHandler::Dispose();
}

// --- TMoveHelper --------------------------------------------------------------------

void TMoveHelper::SetMovedControl(gui::TFrameControl* Control, bool Force) {
  Stop();
  if (Control == Moved && !Force) return;
  // Unsubscribing first keeps a forced call with the same control from subscribing twice.
  if (Moved && Moved->Events) Moved->Events->Remove(gui::ceDisposing, this);
  Moved = Control;
  if (Moved) {
    Moved->GetEvents()->Add(gui::ceDisposing, this);
    Home = Moved->GetPosition();
  }
}

void TMoveHelper::MoveTo(int32_t X, int32_t Y, int32_t ADuration) {
  if (Running) return;
  From = Moved ? Moved->GetPosition() : core::TPoint{};
  To = {X, Y};
  Duration = ADuration;
  Start();
}

void TMoveHelper::MoveHome(int32_t ADuration) {
  if (To == Home) return;
  // MoveTo ignores a running helper, so the outward move must end first.
  Stop();
  if (!Moved || Moved->GetPosition() == Home) return;
  // Read before MoveTo, which resets StartTick and Duration. Stopped 80 ms into a 200 ms move, the
  // return takes 80 ms; long after the end it takes 200.
  if (ADuration == -1) ADuration = int32_t(std::min<int64_t>(Elapsed(), std::max(Duration, 0)));
  MoveTo(Home.X, Home.Y, ADuration);
}

double TMoveHelper::Progress() const {
  if (Duration <= 0) return 1;
  // 50 ms into a 200 ms move gives 0.25, so X going from 10 to 110 stands at 35.
  return std::min(1.0, double(Elapsed()) / Duration);
}

void TMoveHelper::Step() {
  if (!Moved) return;
  const double t = Progress();
  Moved->SetPosition(InterpolateCoord(From.X, To.X, t), InterpolateCoord(From.Y, To.Y, t));
}

void TMoveHelper::Tick() {
  Step();
  // Both sides are widened to 64 bits so that a negative Duration counts as already over.
  if (int64_t(Elapsed()) >= int64_t(Duration))
    Stop();  // steps once more, at t = 1
  else if (Root)
    Root->RequestUpdate();
}

void TMoveHelper::ControlDisposing(core::TRefObject* Sender) {
  if (Moved && Sender == Moved) {
    Moved = nullptr;  // before Stop, whose last step would move it
    Stop();
  }
  // The base still has to run, since the same control may also be Root or Owner.
  TAnimationHelper::ControlDisposing(Sender);
}

// --- Getters --------------------------------------------------------------------------

TMoveHelper* FindControlMoveHelper(gui::TFrameControl* Owner) {
  return Owner ? Owner->FindTag<TMoveHelper>() : nullptr;
}

TMoveHelper* GetControlMoveHelper(gui::TFrameControl* Owner) {
  if (!Owner) return nullptr;
  if (TMoveHelper* found = FindControlMoveHelper(Owner)) return found;
  core::TRef<TMoveHelper> helper = core::New<TMoveHelper>(Owner->GetRootControl());
  helper->SetOwner(Owner);
  return helper.Get();  // the tags' reference keeps it
}

TMoveHelper* AnimateControlMove(gui::TFrameControl* Owner, gui::TFrameControl* MovedControl,
                                core::TPoint Point, int32_t Duration) {
  if (!Owner) return nullptr;
  TMoveHelper* helper = GetControlMoveHelper(Owner);
  // Home is recorded only on a change of control, so repeated moves of one control keep its first
  // position. The change also stops a running move, letting the MoveTo below take effect.
  if (helper->Moved != MovedControl) helper->SetMovedControl(MovedControl, false);
  helper->MoveTo(Point.X, Point.Y, Duration);
  return helper;
}

}  // namespace lists::control_move
