#include "gui/lists/item_animation.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "core/exceptions.h"
#include "core/ticks.h"

namespace lists {

uint32_t AnimationTicks() { return uint32_t(core::GetCurrentTicks()); }

int32_t InterpolateCoord(int32_t A, int32_t B, double T) {
  const double v = std::nearbyint(double(A) + (double(B) - double(A)) * T);
  return int32_t(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
}

// --- TItemAnimationHelper ---------------------------------------------------------

TItemAnimationHelper::TItemAnimationHelper(gui::TDrawFrame* Frame, gui::TFrameControl* ATarget)
    : TFrameControl(Frame), Target(ATarget) {
  SetVisible(false);
  if (Target) Target->GetEvents()->Add(gui::ceDisposing, this);
}

void TItemAnimationHelper::JoinTags() {
  if (InTags_ || !Target) return;
  core::AddRef(this);
  Target->GetTags()->Add(this);
  InTags_ = true;
}

void TItemAnimationHelper::LeaveTags() {
  if (!InTags_) return;
  InTags_ = false;
  if (Target && Target->Events && Target->Events->Tags()) Target->Events->Tags()->Remove(this);
  Free();  // the tags' reference; the parent's (or the caller's) keeps the helper
}

void TItemAnimationHelper::ReleaseHelper() {
  LeaveTags();
  Free();
}

uint32_t TItemAnimationHelper::Elapsed() const { return AnimationTicks() - StartTick; }

void TItemAnimationHelper::Start(int32_t ADuration, bool AFreeWhenDone) {
  Duration = std::max(ADuration, 0);
  StartTick = AnimationTicks();
  FreeWhenDone = AFreeWhenDone;
  if (Duration == 0)
    DoUpdate();
  else
    RequestUpdate();
}

void TItemAnimationHelper::Revert(bool AFreeWhenDone, int32_t /*Duration*/) {
  FreeWhenDone = AFreeWhenDone;
  Duration = int32_t(std::clamp<uint32_t>(Elapsed(), 1, INT32_MAX));
  StartTick = AnimationTicks();
  RequestUpdate();
}

void TItemAnimationHelper::DoUpdate() {
  TFrameControl::DoUpdate();
  const double t = Duration <= 0 ? 1.0 : std::min(1.0, double(Elapsed()) / Duration);
  Step(t);
  if (t < 1)
    RequestUpdate();
  else if (FreeWhenDone)
    ReleaseHelper();
}

bool TItemAnimationHelper::ContainsPoint(int32_t, int32_t) { return false; }

void TItemAnimationHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceDisposing && Sender && Sender == Target) {
    // The control's children go next, this helper among them: its tag
    // reference must not outlive that.
    LeaveTags();
    Target = nullptr;
    return;
  }
  TFrameControl::HandleEvent(Sender, Tag, Param);
}

void TItemAnimationHelper::Dispose() {
  // Only the tags' own release ends a helper that is still among them: that
  // reference is gone already.
  if (std::exchange(InTags_, false) && Target && Target->Events && Target->Events->Tags())
    Target->Events->Tags()->Remove(this);
  Target = nullptr;
  TFrameControl::Dispose();
}

// --- TItemMoveHelper --------------------------------------------------------------

void TItemMoveHelper::MoveTo(int32_t ADuration, bool AFreeWhenDone, core::TPoint Point) {
  if (To == Point) return;
  From = Target ? Target->GetPosition() : core::TPoint{};
  To = Point;
  Start(ADuration, AFreeWhenDone);
}

void TItemMoveHelper::Init() { Home = To = Target ? Target->GetPosition() : core::TPoint{}; }

void TItemMoveHelper::Finish() {
  if (Target) Target->SetPositionPt(Home);
}

void TItemMoveHelper::Step(double T) {
  if (!Target || !Target->GetVisible()) return;
  Target->SetPosition(InterpolateCoord(From.X, To.X, T), InterpolateCoord(From.Y, To.Y, T));
}

void TItemMoveHelper::Revert(bool AFreeWhenDone, int32_t ADuration) {
  if (To == Home) return;
  if (ADuration == -1) ADuration = int32_t(std::min<uint32_t>(Elapsed(), uint32_t(std::max(Duration, 0))));
  MoveTo(ADuration, AFreeWhenDone, Home);
}

// --- Getters --------------------------------------------------------------------

TItemMoveHelper* FindItemMoveAnimationHelper(gui::TFrameControl* Control) {
  XYL_ASSERT(Control, " >> FindItemMoveAnimationHelper << ");
  return Control->FindTag<TItemMoveHelper>();
}

TItemMoveHelper* GetItemMoveAnimationHelper(gui::TFrameControl* Control) {
  XYL_ASSERT(Control, " >> GetItemMoveAnimationHelper << ");
  if (TItemMoveHelper* found = Control->FindTag<TItemMoveHelper>()) return found;
  gui::TDrawFrame* frame = Control->CreateChildFrame();
  XYL_ASSERT(frame, " >> GetItemMoveAnimationHelper << ");
  auto* helper = core::Create<TItemMoveHelper>(frame, Control);  // the parent's reference
  helper->JoinTags();
  helper->Init();
  return helper;
}

}  // namespace lists
