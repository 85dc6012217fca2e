#include "scene/root_item.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render3d/transitions.h"

namespace scene {
namespace {

render3d::TRootItem* CreateSceneRootItem(uint8_t) { return core::Create<TRootItem>(true); }

double NextPowerOfTwoNotBelow(int32_t N) {
  double p = 1;
  while (p < N) p *= 2;
  return p;
}

}  // namespace

TRootItem::TRootItem(bool AFillBorders)
    : Children(core::New<core::TList>()), PrevChildren(core::New<core::TList>()), FillBorders(AFillBorders) {}

void TRootItem::Reset() {
  // Emptied by count, not cleared: the lists keep their slots from frame to
  // frame (Clear would release them and the next frame allocate them again).
  PrevChildren->SetCount(0);
  for (int32_t i = 0; i < Children->Count(); ++i) PrevChildren->Add(Children->GetItem(i));
  Children->SetCount(0);
  for (double& offset : ChildLoopOffsets_) offset = 0;
  StillSlide_ = nullptr;
  Transition = nullptr;
  Changed = false;
}

void TRootItem::SetChild(int32_t Index, render3d::TDrawItem* Item) {
  if (Index < 0) return;
  Changed = Changed || Item != PrevChildren->GetItem(Index);
  if (Index < Children->Count()) {
    Children->ReplaceItem(Index, Item);
    return;
  }
  Children->SetCount(Index);
  Children->Add(Item);
}

void TRootItem::SetTransition(TXylFilter* Filter) {
  if (Filter) Changed = Changed || Filter->Position != TransitionPosition;
  TransitionPosition = Filter ? Filter->Position : 0;
  Transition = Filter;
}

void TRootItem::SetMotionBlur(int32_t Frames, int32_t Span) {
  BlurFrames = std::clamp(Frames, 0, kMaxBlurFrames);
  BlurWeightBase = NextPowerOfTwoNotBelow(BlurFrames);
  BlurSpan = std::max(Span, 0);
}

bool TRootItem::SelectSlides(TDrawContainer* const* C, int32_t Count, render3d::TDrawItem* Overlay) {
  Reset();
  if (!C || Count <= 0) {
    SetTransition(nullptr);
    return false;
  }
  int32_t cur = -1;
  for (int32_t i = Count - 1; i >= 0; --i)
    if (C[i] && C[i]->ClockTime() + TimeOffset >= C[i]->SlideTiming.Start) {
      cur = i;
      break;
    }
  if (cur < 0) return false;
  int32_t prev = cur;
  if (cur > 0 && C[cur]->Transition && C[cur - 1]) {
    const double t = C[cur - 1]->ClockTime() + TimeOffset;
    if (C[cur - 1]->SlideTiming.Start <= t && t <= SlideTimingEnd(C[cur - 1]->SlideTiming)) prev = cur - 1;
  }
  for (int32_t i = prev; i <= cur; ++i) {
    double t = C[i]->ClockTime() + TimeOffset;
    if (i == cur) t = std::min(t, SlideTimingEnd(C[cur]->SlideTiming));
    C[i]->SetTime(t);
    Time = t;
  }
  TXylFilter* transition = C[cur]->Transition.Get();
  render3d::TDrawItem* outgoing = C[prev]->Slide.Get();
  render3d::TDrawItem* current = C[cur]->Slide.Get();
  ChildLoopOffsets_[0] = C[prev]->LoopOffset;
  if (prev < cur && transition && transition->GetEffect()) {
    SetChild(0, outgoing);
    SetChild(1, current);
    SetChild(2, Overlay);
    ChildLoopOffsets_[1] = C[cur]->LoopOffset;
    SetTransition(transition);
    InTransition = true;
  } else {
    // Without an effect the outgoing slide stays until its end (included),
    // except the blank slide before the show: at the instant it ends the
    // show's first slide shows (else the first frame of an export, at 0,
    // would show nothing of the first slide).
    const bool blankEnded = C[prev]->Index < 0 &&
                            C[prev]->ClockTime() + TimeOffset >= SlideTimingEnd(C[prev]->SlideTiming);
    const bool outgoingStays = prev < cur && !blankEnded;
    SetChild(0, outgoingStays ? outgoing : current);
    SetChild(1, Overlay);
    SetTransition(nullptr);
    InTransition = false;
    NoteStillSelection(C, Count, outgoingStays ? prev : cur);
  }
  return true;
}

void TRootItem::NoteStillSelection(TDrawContainer* const* C, int32_t Count, int32_t Shown) {
  const TDrawContainer* shown = C[Shown];
  const double t = shown->ClockTime() + TimeOffset;
  // Where this selection could end: a boundary of the shown slide or the
  // start of any later container.
  double ends = std::numeric_limits<double>::infinity();
  const TSlideTiming& timing = shown->SlideTiming;
  for (const double edge : {timing.Start, SlideTimingEffectEnd(timing), timing.NextStart, SlideTimingEnd(timing)})
    if (edge > t) ends = std::min(ends, edge);
  for (int32_t i = Shown + 1; i < Count; ++i)
    if (C[i] && C[i]->SlideTiming.Start > t) ends = std::min(ends, C[i]->SlideTiming.Start);
  StillSlide_ = shown->Slide.Get();
  StillLoopOffset_ = shown->LoopOffset;
  StillSelectedAt_ = t;
  StillSelectionEnds_ = ends;
}

double TRootItem::StillUntil() {
  if (!StillSlide_ || InTransition) return Time;
  // The shown slide was moved to the selection's time, clamped to its end
  // (SelectSlides): from there it is still as long as its objects are.
  const double slideTime = std::min(StillSelectedAt_, Time) - StillLoopOffset_;
  const double slideUntil = StillSlide_->StillUntil(slideTime);
  if (!(slideUntil > slideTime)) return StillSelectedAt_;
  return std::min(StillSelectionEnds_, slideUntil + StillLoopOffset_);
}

bool TRootItem::SelectSlides(core::TRefObject* Source, uint8_t, double ATime, int32_t) {
  FeedContainers_.clear();  // keeps its capacity for the next frame
  render3d::TDrawItem* overlay = nullptr;
  if (!Feed || !Feed(Source, ATime, FeedContainers_, overlay)) {
    Reset();
    SetTransition(nullptr);
    return false;
  }
  return SelectSlides(FeedContainers_.data(), int32_t(FeedContainers_.size()), overlay);
}

bool TRootItem::IsChanged() {
  if (Changed) return true;
  for (int32_t i = 0; i < Children->Count(); ++i)
    if (render3d::TDrawItem* child = Child(i); child && child->IsChanged()) return true;
  return false;
}

void TRootItem::EndFrame() {
  for (int32_t i = 0; i < Children->Count(); ++i)
    if (render3d::TDrawItem* child = Child(i)) child->EndFrame();
  // A transition that plays a slide of its own ends that slide's frame too.
  if (InTransition && Transition && Transition->Filter) Transition->Filter->EndFrame();
}

render3d::TViewState TRootItem::ItemContext(render3d::TDrawItem* Item) const {
  render3d::TViewState v = Context;
  auto* slide = dynamic_cast<TXylSlide*>(Item);
  if (!slide) return v;
  const core::TFloatPoint size = slide->NaturalSize;
  const render3d::TRect& r = Context.Viewport;
  v.SizeX = size.X;
  v.SizeY = size.Y;
  v.Offset = {float((double(r.Right) - r.Left - size.X) * 0.5 + r.Left),
              float((double(r.Bottom) - r.Top - size.Y) * 0.5 + r.Top)};
  return v;
}

void TRootItem::SetSubFrame(double S, double Base) {
  if (Transition && Children->Count() > 1) Transition->Position = Base + S;
  for (int32_t i = 0; i + 1 < Children->Count(); ++i) {
    auto* slide = dynamic_cast<TXylSlide*>(Child(i));
    if (!slide) continue;
    // The slide's own timing is that of its first pass: the sub-frame's time
    // is taken back by the loop offset its container added.
    const double end = slide->NextBegin + slide->OutgoingTime;
    const double offset = i < int32_t(std::size(ChildLoopOffsets_)) ? ChildLoopOffsets_[i] : 0;
    slide->MoveToTime(std::min(end, Time - offset + S), true);
  }
}

void TRootItem::DrawPass(render3d::T3DDrawer* Drawer, bool Sharpen) {
  if (Sharpen) Drawer->BeginSharpenLayer();
  const int32_t count = Children->Count();
  auto contextOf = [&](render3d::TDrawItem* Item) {
    render3d::TViewState v = ItemContext(Item);
    if (!Sharpen) return v;
    render3d::TViewState rebased;
    Drawer->RebaseDrawContext(v, rebased);
    return rebased;
  };
  int32_t first = 0;
  if (Transition && count > 1) {
    const render3d::TViewState v = contextOf(Child(0));
    const render3d::TViewState incoming = ItemContext(Child(1));
    Drawer->DrawTransition(Child(0), Child(1), Transition, v, {incoming.SizeX, incoming.SizeY});
    first = 2;
  }
  for (int32_t i = first; i + 1 < count; ++i)
    if (render3d::TDrawItem* child = Child(i)) Drawer->DrawItemInView(child, contextOf(child));
  if (Sharpen) Drawer->EndSharpenLayer(SharpenAmount);
  render3d::TDrawItem* last = count > 0 ? Child(count - 1) : nullptr;
  if (last) {
    Drawer->DrawItemInView(last, ItemContext(last));
  } else if (FillBorders) {
    const render3d::TViewState saved = Drawer->CurrentView;
    Drawer->CurrentView = Context;
    Drawer->FillMargins(uint32_t(BorderColor[0]) << 16 | uint32_t(BorderColor[1]) << 8 | BorderColor[2]);
    Drawer->CurrentView = saved;
  }
}

void TRootItem::Draw(render3d::T3DDrawer* Drawer) {
  if (!Drawer) return;
  const bool full = Drawer->IsShaderCapable() >= 2;
  const bool sharpen = SharpenAmount > 0 && full;
  if (BlurFrames <= 1 || !full) {
    DrawPass(Drawer, sharpen);
    return;
  }
  // Exactly BlurFrames sub-frames, each weighed 1 / BlurWeightBase, the sum
  // scaled by BlurWeightBase / BlurFrames at the last: their plain average.
  const double w = 1 / BlurWeightBase;
  const double step = double(BlurSpan) / BlurFrames;
  const double base = Transition ? Transition->Position : 0;
  Drawer->BeginMotionFrame();
  for (int32_t k = 0; k < BlurFrames; ++k) {
    SetSubFrame(k * step, base);
    DrawPass(Drawer, sharpen);
    Drawer->AccumulateMotionFrame(w, k + 1 < BlurFrames ? 1 : BlurWeightBase / BlurFrames);
  }
  Drawer->EndMotion();
}

void InstallRootItemHook() {
  render3d::CreateRootItemHook.store(&CreateSceneRootItem);
  render3d::CreateRootItemHookEntry.MarkInstalled();
}

}  // namespace scene
