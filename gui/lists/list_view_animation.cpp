#include "gui/lists/list_view_animation.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/string_utils.h"
#include "gui/lists/item_animation.h"

namespace lists::view_animation {

// --- TAnimationHelper ---------------------------------------------------------------

TAnimationHelper::TAnimationHelper(gui::TDrawFrame* Frame, intptr_t AValue) : TFrameControl(Frame), Value(AValue) {
  SetName(core::GUIDToString(core::CreateGUID()));
  SetVisible(false);
}

void TAnimationHelper::StartAnimation() {
  ++AnimationCount;
  Changed(nullptr);
  if (AnimationCount == 1) RequestUpdate();
}

void TAnimationHelper::StopAnimation() {
  if (AnimationCount <= 0) return;
  --AnimationCount;
  Changed(nullptr);
}

void TAnimationHelper::Update() {
  // A step may end the helper (a listener frees it); the hold keeps the
  // memory until the check below.
  core::TRef<TAnimationHelper> hold(this);
  TFrameControl::Update();
  if (Frame && AnimationCount > 0) RequestUpdate();
}

bool TAnimationHelper::ContainsPoint(int32_t, int32_t) { return false; }

// --- TMoveHelper --------------------------------------------------------------------

namespace {

bool IsAncestor(const gui::TFrameControl* Ancestor, const gui::TFrameControl* Control) {
  for (const gui::TFrameControl* c = Control ? Control->Parent : nullptr; c; c = c->Parent)
    if (c == Ancestor) return true;
  return false;
}

}  // namespace

TMoveHelper::TMoveHelper(gui::TDrawFrame* AFrame, intptr_t AValue, gui::TFrameControl* AControl)
    : TAnimationHelper(AFrame, AValue), Control(AControl) {
  XYL_ASSERT(Control && IsAncestor(Control, this),
             " >> TMoveHelper.Create: AControl Should be Owner of TMoveHelper << ");
  core::AddRef(this);  // the tags' reference
  Control->GetTags()->Add(this);
  InTags_ = true;
  Control->GetEvents()->Add(gui::ceDisposing, this);
  TargetPoint = StartPoint = Control->GetPosition();
}

void TMoveHelper::LeaveTags() {
  if (!InTags_) return;
  InTags_ = false;
  if (Control && Control->Events && Control->Events->Tags()) Control->Events->Tags()->Remove(this);
  Free();  // the tags' reference; the parent's keeps the helper
}

void TMoveHelper::Release() {
  while (Running()) StopAnimation();
  LeaveTags();
  Free();
}

void TMoveHelper::MoveTo(core::TPoint Target, int32_t ADuration) {
  while (Running()) StopAnimation();
  if (!Control) return;
  TargetPoint = Target;
  // Without a duration there is nothing to glide over: the step's
  // elapsed / duration would be 0 / 0.
  if (Control->GetPosition() == Target || ADuration <= 0) {
    Control->SetPositionPt(Target);
    Control->SetVisible(true);
    return;
  }
  StartPoint = Control->GetPosition();
  StartTick = AnimationTicks();
  Duration = ADuration;
  StartAnimation();
}

void TMoveHelper::DoUpdate() {
  TAnimationHelper::DoUpdate();
  if (!Running() || !Control || !Control->GetEnabled()) return;
  const uint32_t elapsed = AnimationTicks() - StartTick;
  if (Duration <= 0 || uint32_t(Duration) < elapsed) {
    Control->SetPositionPt(TargetPoint);
    Control->SetVisible(true);
    StopAnimation();
    return;
  }
  const double t = double(elapsed) / double(Duration);
  Control->SetPosition(InterpolateCoord(StartPoint.X, TargetPoint.X, t),
                       InterpolateCoord(StartPoint.Y, TargetPoint.Y, t));
}

void TMoveHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceDisposing && Sender && Sender == Control) {
    // The control's children end next, this helper among them; its tag
    // reference must not outlive that.
    while (Running()) StopAnimation();
    LeaveTags();
    Control = nullptr;
    return;
  }
  TAnimationHelper::HandleEvent(Sender, Tag, Param);
}

void TMoveHelper::Dispose() {
  while (Running()) StopAnimation();
  // Only the tags' own release ends a helper still among them: that
  // reference is gone already.
  if (std::exchange(InTags_, false) && Control && Control->Events && Control->Events->Tags())
    Control->Events->Tags()->Remove(this);
  if (Control && Control->Events) Control->Events->Remove(gui::ceDisposing, this);
  Control = nullptr;
  TAnimationHelper::Dispose();
}

TMoveHelper* FindMoveHelper(gui::TFrameControl* Control) {
  return Control ? Control->FindTag<TMoveHelper>() : nullptr;
}

TMoveHelper* GetMoveHelper(gui::TFrameControl* Control) {
  if (!Control) return nullptr;
  if (TMoveHelper* found = FindMoveHelper(Control)) return found;
  gui::TDrawFrame* frame = Control->CreateChildFrame();
  if (!frame) return nullptr;
  return core::Create<TMoveHelper>(frame, 0, Control);  // the parent's reference
}

// --- TScrollHelper ------------------------------------------------------------------

void TScrollHelper::Follow(controls::TFrameScrollBar* Bar) {
  if (Bar) Bar->GetEvents()->Add(gui::ceDisposing, this);
}

void TScrollHelper::Unfollow(controls::TFrameScrollBar*& Bar) {
  if (Bar && Bar->Events) Bar->Events->Remove(gui::ceDisposing, this);
  Bar = nullptr;
}

void TScrollHelper::Setup(controls::TFrameScrollBar* Horz, controls::TFrameScrollBar* Vert, float X, float Y,
                          int32_t ADuration) {
  while (Running()) StopAnimation();
  if (HorzBar != Horz) {
    Unfollow(HorzBar);
    Follow(HorzBar = Horz);
  }
  if (VertBar != Vert) {
    Unfollow(VertBar);
    Follow(VertBar = Vert);
  }
  StartTick = AnimationTicks();
  StartX = HorzBar ? HorzBar->Position : 0;
  StartY = VertBar ? VertBar->Position : 0;
  TargetX = X;
  TargetY = Y;
  Duration = std::max(ADuration, 0);
  if (Duration > 0)
    StartAnimation();
  else
    DoUpdate();
}

void TScrollHelper::DoUpdate() {
  TAnimationHelper::DoUpdate();
  const uint32_t elapsed = AnimationTicks() - StartTick;
  const float f = Duration <= 0 ? 1.0f : std::min(1.0f, float(double(elapsed) / double(Duration)));
  // Either bar's Changed may scroll the view, which may free the other bar:
  // its disposal event clears the field before it is read.
  if (HorzBar && HorzBar->PageSize < 1) HorzBar->SetValues(StartX + (TargetX - StartX) * f, HorzBar->PageSize, true);
  if (VertBar && VertBar->PageSize < 1) VertBar->SetValues(StartY + (TargetY - StartY) * f, VertBar->PageSize, true);
  if (Duration <= 0 || elapsed >= uint32_t(Duration))
    while (Running()) StopAnimation();
}

void TScrollHelper::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  if (Tag == gui::ceDisposing && Sender && (Sender == HorzBar || Sender == VertBar)) {
    // The other bar keeps moving.
    if (Sender == HorzBar) HorzBar = nullptr;
    if (Sender == VertBar) VertBar = nullptr;
    return;
  }
  TAnimationHelper::HandleEvent(Sender, Tag, Param);
}

void TScrollHelper::Dispose() {
  if (Running()) DoUpdate();
  while (Running()) StopAnimation();
  Unfollow(HorzBar);
  Unfollow(VertBar);
  TAnimationHelper::Dispose();
}

}  // namespace lists::view_animation
