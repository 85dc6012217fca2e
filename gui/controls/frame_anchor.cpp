#include "gui/controls/frame_anchor.h"

namespace controls {

using core::TPoint;
using core::TRect;

namespace {

// The absolute origin of Frame: its position plus those of all frames above it.
TPoint FrameOrigin(const gui::TDrawFrame* Frame) {
  TPoint p{0, 0};
  for (; Frame; Frame = Frame->Parent)
    p = {gui::AddClamped(p.X, Frame->Left), gui::AddClamped(p.Y, Frame->Top)};
  return p;
}

}  // namespace

TRect GetAbsBounds(gui::TFrameControl* Control) {
  if (!Control || !Control->Frame) return {};
  const TPoint p = FrameOrigin(Control->Frame);
  return {p.X, p.Y, gui::AddClamped(p.X, Control->GetWidth()), gui::AddClamped(p.Y, Control->GetHeight())};
}

void SetAbsBounds(gui::TFrameControl* Control, const TRect& R) {
  if (!Control || !Control->Frame) return;
  const TPoint o = FrameOrigin(Control->Frame->Parent);
  Control->SetBoundsRect({gui::SubClamped(R.Left, o.X), gui::SubClamped(R.Top, o.Y),
                          gui::SubClamped(R.Right, o.X), gui::SubClamped(R.Bottom, o.Y)});
}

TFrameAnchor::TFrameAnchor(gui::TFrameControl* ATarget, gui::TFrameControl* AControl, uint8_t ASides)
    : Target(ATarget), Control(AControl), Sides(ASides) {
  for (gui::TFrameControl* c : {Target, Control})
    if (c) c->GetEvents()->AddCodes({gui::ceMoved, gui::ceResized, gui::ceDisposing}, this);
  MeasureMargins();
}

void TFrameAnchor::MeasureMargins() {
  if (!Target || !Control) return;
  const TRect c = GetAbsBounds(Control), t = GetAbsBounds(Target);
  Margins[0] = gui::SubClamped(c.Left, t.Left);
  Margins[1] = gui::SubClamped(c.Top, t.Top);
  Margins[2] = gui::SubClamped(t.Right, c.Right);
  Margins[3] = gui::SubClamped(t.Bottom, c.Bottom);
}

void TFrameAnchor::SetMarginsRect(const TRect& M) {
  Margins[0] = M.Left;
  Margins[1] = M.Top;
  Margins[2] = M.Right;
  Margins[3] = M.Bottom;
  if (Sides != 0 && Target && Control) Place();
}

TFrameAnchor* TFrameAnchor::SetMargins(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  SetMarginsRect({Left, Top, Right, Bottom});
  return this;
}

void TFrameAnchor::Place() {
  TRect c = GetAbsBounds(Control);
  const TRect t = GetAbsBounds(Target);
  if (Sides & asLeft) {
    const int32_t w = gui::SubClamped(c.Right, c.Left);
    c.Left = gui::AddClamped(t.Left, Margins[0]);
    c.Right = gui::AddClamped(c.Left, w);
  }
  if (Sides & asTop) {
    const int32_t h = gui::SubClamped(c.Bottom, c.Top);
    c.Top = gui::AddClamped(t.Top, Margins[1]);
    c.Bottom = gui::AddClamped(c.Top, h);
  }
  if (Sides & asRight) {
    const int32_t w = gui::SubClamped(c.Right, c.Left);
    c.Right = gui::SubClamped(t.Right, Margins[2]);
    if (!(Sides & asLeft)) c.Left = gui::SubClamped(c.Right, w);
  }
  if (Sides & asBottom) {
    const int32_t h = gui::SubClamped(c.Bottom, c.Top);
    c.Bottom = gui::SubClamped(t.Bottom, Margins[3]);
    if (!(Sides & asTop)) c.Top = gui::SubClamped(c.Bottom, h);
  }
  // The control's own moved and resized events must not measure the margins
  // again while the anchor places it: Control is nil meanwhile, and restored
  // also when placing raises. A control destroyed by a handler meanwhile
  // reports event 0 while Control is nil: Placing_ tells the guard not to
  // bring it back. The control's tags may release the anchor then: the held
  // reference keeps its memory until the guard has run.
  core::TRef<TFrameAnchor> hold(this);
  gui::TFrameControl* control = Control;
  Control = nullptr;
  Placing_ = control;
  struct TRestore {
    TFrameAnchor* Anchor;
    gui::TFrameControl* Saved;
    ~TRestore() {
      if (Anchor->Placing_ == Saved) Anchor->Control = Saved;
      Anchor->Placing_ = nullptr;
    }
  } restore{this, control};
  SetAbsBounds(control, c);
}

void TFrameAnchor::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  // Placing the control may destroy it (a handler of its move), and the
  // anchor with it: the anchor stays until its handler has returned.
  const core::TRef<TFrameAnchor> hold(this);
  if (Tag == gui::ceDisposing) {
    if (Sender == Target) Target = nullptr;
    if (Sender == Control) Control = nullptr;
    if (Placing_ && Sender == Placing_) Placing_ = nullptr;
  } else if (Tag == gui::ceMoved || Tag == gui::ceResized) {
    if (Control && Sender == Control)
      MeasureMargins();
    else if (Target && Sender == Target)
      SetMarginsRect({Margins[0], Margins[1], Margins[2], Margins[3]});
  }
  os::TEventHandler::HandleEvent(Sender, Tag, Param);
}

TFrameAnchor* AnchorControl(gui::TFrameControl* Target, gui::TFrameControl* Control, uint8_t Sides) {
  if (!Control) return nullptr;
  auto* anchor = core::Create<TFrameAnchor>(Target, Control, Sides);
  Control->GetTags()->Add(anchor);  // the tag list holds the one reference
  return anchor;
}

}  // namespace controls
