#include "render3d/transitions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/log.h"
#include "render3d/dev_drawer.h"
#include "render3d/draw_geometry.h"

namespace render3d {

std::atomic<TCreateDrawFilterFunc> CreateDrawFilterHook{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateDrawFilterHookEntry, "render3d::CreateDrawFilterHook");

namespace {

constexpr uint32_t kTransitionOpaqueBlack = 0xFF000000u;
// Under the pictures of a mixed transition: the first item's over the frame's
// black, the second's over the grey its rendered target is cleared to.
constexpr uint32_t kHeldGrey = 0xFF808080u;
constexpr uint32_t kMixWhite = 0xFFFFFFFFu;

TRect Rounded(const core::TFloatRect& R) {
  return {RoundToInt32(R.Left), RoundToInt32(R.Top), RoundToInt32(R.Right), RoundToInt32(R.Bottom)};
}

// A transition position from a project as a single: NaN is 0, and values past
// a single's range are limited to it, so the conversion is defined.
float ToSingle(double Value) {
  if (std::isnan(Value)) return 0;
  return float(std::clamp(Value, double(-FLT_MAX), double(FLT_MAX)));
}

// Item size per target pixel for the effect's root item; 1 when either side
// gives no usable ratio (an empty target, a NaN or infinite size).
double SizeRatio(float Size, int64_t Side) {
  const double r = Side > 0 ? double(Size) / double(Side) : 1.0;
  return std::isfinite(r) && r > 0 ? r : 1.0;
}

void LogOnce(std::atomic<bool>& Told, const std::u16string& Text) {
  if (!Told.exchange(true)) core::GetLog()->Add(Text);
}

bool DrawIn(T3DDrawer& D, TDrawItem* Item, const TViewState& View) {
  return Item ? D.DrawItemInView(Item, View) : false;
}

TCustomD3DEffecter::TRenderCallback CallbackOf(T3DDrawer& D) {
  return [&D] { return D.DrawTransitionItem(); };
}

// One slide of a video transition into the effecter's current texture, which
// then gives way to the other one.
void RenderIntoTarget(T3DDrawer& D, TDrawItem* Item, const TViewState& View, const TRect& Rect) {
  D.TransitionItem = Item;
  D.RebaseDrawContext(View, D.TransitionView);
  D.TransitionView.ViewRect = {0, 0, float(int64_t(Rect.Right) - Rect.Left),
                               float(int64_t(Rect.Bottom) - Rect.Top)};
  D.Effecter->RenderInto(CallbackOf(D));
  D.Effecter->SwitchTarget();
}

// The two slides into the effecter's two textures, then the filter's own item
// (a video mixing them) drawn in the second slide's view.
void DrawVideoTransition(T3DDrawer& D, TSlideEffFilter& F, TDrawItem* Item1, TDrawItem* Item2,
                         const TViewState& View, const TViewState& V, const TRect& Rect,
                         const core::TFloatPoint& Size, double Progress) {
  TCustomD3DEffecter& effecter = *D.Effecter;
  effecter.BeginTargets(true);
  struct TTargetsGuard {
    TCustomD3DEffecter& E;
    ~TTargetsGuard() { E.ReleaseTargets(); }
  } targets{effecter};
  {
    // What an enclosing transition had set comes back afterwards.
    struct TRenderGuard {
      T3DDrawer& D;
      TDrawItem *A, *B;
      TDrawItem* Item;
      TViewState View;
      uint8_t In3D;
      ~TRenderGuard() {
        D.TransitionItem = Item;
        D.TransitionView = View;
        D.In3DTransition = In3D;
        A->TransitionFlag = B->TransitionFlag = 0;
      }
    } render{D, Item1, Item2, D.TransitionItem, D.TransitionView, D.In3DTransition};
    Item1->TransitionFlag = Item2->TransitionFlag = F.Flag;
    D.In3DTransition = 1;
    RenderIntoTarget(D, Item1, View, Rect);
    RenderIntoTarget(D, Item2, V, Rect);
  }
  F.SetProgress(float(std::clamp(std::isnan(Progress) ? 0.0 : Progress, 0.0, 1.0)));
  F.SetItems(Item1, Item2);
  D.ClearRect(kTransitionOpaqueBlack, V.Viewport);
  F.Prepare(&effecter);
  // The ratios hold for the effect's item alone: every later crop of every
  // frame would be scaled by them otherwise.
  struct TScaleGuard {
    T3DDrawer& D;
    ~TScaleGuard() { D.ScaleX = D.ScaleY = 1.0; }
  } scale{D};
  D.ScaleX = SizeRatio(Size.X, int64_t(Rect.Right) - Rect.Left);
  D.ScaleY = SizeRatio(Size.Y, int64_t(Rect.Bottom) - Rect.Top);
  try {
    DrawIn(D, F.RootItem, V);
  } catch (...) {
    F.Finish();
    throw;
  }
  F.Finish();
}

bool SameView(const TViewState& A, const TViewState& B) {
  return A.Viewport == B.Viewport && A.ViewRect.Left == B.ViewRect.Left && A.ViewRect.Top == B.ViewRect.Top &&
         A.ViewRect.Right == B.ViewRect.Right && A.ViewRect.Bottom == B.ViewRect.Bottom && A.SizeX == B.SizeX &&
         A.SizeY == B.SizeY && A.Offset.X == B.Offset.X && A.Offset.Y == B.Offset.Y && A.ShiftX == B.ShiftX &&
         A.ShiftY == B.ShiftY;
}

// Item's picture in View on a target of the viewport's size: the one kept
// when the filter says it holds, else Item drawn into it now over Under.
// Nil when no device texture can be had.
TCustomTexture* HeldPicture(T3DDrawer& D, TEffectItem& E, TEffectItem::THeldPicture& H, const TDrawFilter& F,
                            TDrawItem* Item, const TViewState& View, uint32_t Under) {
  const TRect& port = View.Viewport;
  const int32_t w = port.Right - port.Left, h = port.Bottom - port.Top;
  if (H.Target && (H.Target->RequestedWidth != w || H.Target->RequestedHeight != h)) {
    core::FreeAndNilObj(H.Target);
    H.Item = nullptr;
  }
  if (!H.Target) H.Target = core::Create<TRenderTargetTexture>(D.Screen, w, h, false, false);
  T3DTexture* device = IsScreenReady(D.Screen) ? H.Target->GetTexture() : nullptr;
  if (!device) return nullptr;
  if (H.Item.Get() == Item && H.Device == device && SameView(H.View, View) && F.PictureHolds(Item))
    return H.Target;
  // What an enclosing transition had set comes back afterwards.
  struct TGuard {
    T3DDrawer& D;
    TDrawItem* Item;
    TViewState View;
    ~TGuard() {
      D.TransitionItem = Item;
      D.TransitionView = View;
      D.Screen->SetRenderTarget(nullptr, 0, 0);
    }
  };
  H.Item = nullptr;
  {
    D.Screen->SetRenderTarget(device, port.Left, port.Top);
    TGuard guard{D, D.TransitionItem, D.TransitionView};
    D.Screen->Clear(Under, false);
    D.TransitionItem = Item;
    D.RebaseDrawContext(View, D.TransitionView);
    D.DrawTransitionItem();
  }
  ++E.HeldDraws;
  H.Item = core::TRef<TDrawItem>(Item);
  H.Device = device;
  H.View = View;
  return H.Target;
}

// A frame that is a plain mix of the two pictures (the filter's MixWeight) as
// one pass of both at 1:1 onto the viewport, each picture drawn only when it
// changed. False when this road does not serve (no mixing shader, a view
// apart from the drawer's viewport, a nested transition, no targets):
// nothing was drawn onto the frame then.
bool DrawMixedTransition(T3DDrawer& D, TDrawFilter& F, TDrawItem* Item1, TDrawItem* Item2,
                         const TViewState& View, const TViewState& V) {
  float weight = 0;
  if (!F.MixWeight(weight) || !(weight >= 0 && weight <= 1)) return false;
  TShader* mix = D.Shader(TNamedShader::GaussMix);
  if (!mix || !mix->DeviceShader) return false;
  const TRect& port = View.Viewport;
  const int32_t w = port.Right - port.Left, h = port.Bottom - port.Top;
  if (w <= 0 || h <= 0 || !(port == D.Viewport) || !(V.Viewport == port)) return false;
  // The filter mixes over its rectangle only; what lies beside it keeps the
  // first picture, which the one pass does not draw.
  if (!(F.Rect == TRect{0, 0, w, h})) return false;
  if (!D.EffectItem) D.EffectItem = core::Create<TEffectItem>();
  TEffectItem& e = *D.EffectItem;
  if (e.Filter) return false;
  TCustomTexture* first = HeldPicture(D, e, e.Held[0], F, Item1, View, kTransitionOpaqueBlack);
  TCustomTexture* second = first ? HeldPicture(D, e, e.Held[1], F, Item2, V, kHeldGrey) : nullptr;
  if (!second) return false;
  const float share = F.Reversed ? 1 - weight : weight;
  const TViewState saved = D.CurrentView;
  D.SetTargetView({float(port.Left), float(port.Top)});
  D.PushShader(mix);
  struct TGuard {
    T3DDrawer& D;
    TViewState View;
    ~TGuard() {
      D.PopShader();
      D.Screen->SetViewState(View);
      D.CurrentView = View;
    }
  } guard{D, saved};
  const float values[4] = {share, 0, 0, 0};
  if (T3DRenderer* r = D.Screen->Renderer()) r->SetShaderConstants(int32_t(shader_register::alpha), values, 1, false);
  TCustomTexture* textures[2] = {first, second};
  const core::TFloatRect whole{0, 0, float(w), float(h)};
  const core::TFloatRect rects[2] = {whole, whole};
  D.Screen->DrawTextures(textures, 2, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, rects, kMixWhite, kMixWhite,
                         kMixWhite, kMixWhite);
  return true;
}

// Each item the filter needs is rendered into a texture and shown through the
// drawer's effect item, in the order the filter's kind and roles ask for.
void Draw2DTransition(T3DDrawer& D, TDrawFilter& F, TDrawItem* Item1, TDrawItem* Item2,
                      const TViewState& View, const TViewState& V, double Progress) {
  if (DrawMixedTransition(D, F, Item1, Item2, View, V)) return;
  if (!D.EffectItem) D.EffectItem = core::Create<TEffectItem>();
  // A transition drawn by an item that is itself rendered for a transition
  // (a slide showing another show) takes an effect item of its own: the
  // drawer's one still shows the outer filter.
  core::TRef<TEffectItem> nested;
  if (D.EffectItem->Filter) nested = core::New<TEffectItem>();
  TEffectItem& e = nested ? *nested : *D.EffectItem;
  e.Filter = &F;
  D.Effecter->BeginTargets(false);
  struct TGuard {
    T3DDrawer& D;
    TEffectItem& E;
    ~TGuard() {
      E.Filter = nullptr;
      E.Texture = nullptr;
      D.Effecter->ReleaseTargets();
    }
  } guard{D, e};
  auto render = [&](TDrawItem* X, const TViewState& XView) {
    e.Texture = D.RenderItemForFilter(X, F.RenderMode, XView);
    TViewState target;
    D.CenterInTarget(target, XView);
    D.DrawItemInView(&e, target);
  };
  const bool firstHalf = Progress < 0.5;
  const bool overturn = dynamic_cast<TOverturnEffect*>(&F) != nullptr;
  const bool twoSlides = dynamic_cast<TTwoSlidesEffect*>(&F) != nullptr;
  if (F.Reversed == 0) {
    if (overturn) {
      firstHalf ? render(Item1, View) : render(Item2, V);
    } else if (twoSlides) {
      if (firstHalf) {
        render(Item2, V);
        render(Item1, View);
      } else {
        render(Item1, View);
        render(Item2, V);
      }
    } else if (auto* push = dynamic_cast<TPushFilter*>(&F)) {
      // The first slide is pushed out by the same filter running backwards.
      push->Reverse();
      try {
        render(Item1, View);
      } catch (...) {
        push->Reverse();
        throw;
      }
      push->Reverse();
      render(Item2, V);
    } else {
      D.DrawItemInView(Item1, View);
      render(Item2, V);
    }
    return;
  }
  if (overturn) {
    firstHalf ? render(Item2, V) : render(Item1, View);
  } else if (twoSlides) {
    if (firstHalf) {
      render(Item1, View);
      render(Item2, V);
    } else {
      render(Item2, V);
      render(Item1, View);
    }
  } else {
    D.DrawItemInView(Item2, V);
    render(Item1, View);
  }
}

}  // namespace

// ---- filters --------------------------------------------------------------------------

void TDrawFilter::SetPosition(float X) {
  if (!(X > 0)) X = 0;  // also NaN
  if (X > Length) X = Length;
  Position = X;
}

void TDrawFilter::PrepareForRect(const TRect& ARect, float Duration, float ASmoothWidth) {
  PreparedRect = ARect;
  Length = Duration;
  ReciprocalLength = Duration != 0 ? 1.0 / double(Duration) : 0.0;
  SmoothWidth = ASmoothWidth;
  Position = 0;
}

void TPushFilter::Reverse() {
  Position = Length - Position;
  // 1 <-> 2, 3 <-> 4.
  if (Direction >= 1 && Direction <= 4) Direction = uint8_t(((Direction - 1) ^ 1) + 1);
}

void TSlideEffFilter::Dispose() {
  core::FreeAndNilObj(RootItem);
  TDrawFilter::Dispose();
}

void TTransition::Dispose() {
  core::FreeAndNilObj(Filter);
  TRefObject::Dispose();
}

void TEffectItem::Draw(T3DDrawer*) {
  if (Filter && Texture) Filter->Draw(Texture);
}

void TEffectItem::Dispose() {
  for (THeldPicture& h : Held) {
    core::FreeAndNilObj(h.Target);
    h.Item = nullptr;
  }
  TDrawItem::Dispose();
}

// ---- the drawer's transitions ---------------------------------------------------------

void T3DDrawer::DrawTransition(TDrawItem* Item1, TDrawItem* Item2, TTransition* Transition,
                               const TViewState& View, const core::TFloatPoint& Size) {
  TViewState v = View;
  v.SizeX = Size.X;
  v.SizeY = Size.Y;
  const TRect& port = View.Viewport;
  v.Offset = {float(port.Left + ((double(port.Right) - port.Left) - Size.X) * 0.5),
              float(port.Top + ((double(port.Bottom) - port.Top) - Size.Y) * 0.5)};
  if (!Transition || !Item2) {
    DrawIn(*this, Item1, View);
    return;
  }
  const TRect rect = Rounded(View.ViewRect);
  TDrawFilter*& f = Transition->Filter;
  if (f && !dynamic_cast<TSlideEffFilter*>(f) &&
      !(f->Rect == rect || (IsEmptyRect(f->Rect) && IsEmptyRect(rect))))
    core::FreeAndNilObj(f);
  if (!f) {
    if (TCreateDrawFilterFunc make = CreateDrawFilterHook.load()) {
      f = make(rect, Transition->Effect, Transition->Duration, Transition->Parameter, Item2);
      if (f) f->Rect = rect;
    }
  }
  if (f) f->SetPosition(ToSingle(Transition->Position));
  // A length the filter took from a project may be NaN, negative or infinite.
  const bool usable = f && f->Length >= 0 && f->Length <= FLT_MAX;
  if (f && !usable) {
    static std::atomic<bool> told{false};
    LogOnce(told, u"DrawTransition: a filter of no usable length, the second slide shown");
  }
  if (!usable || !Item1 || !(f->Position < f->Length)) {
    // The transition is over: its slides are not held beyond it.
    if (EffectItem)
      for (TEffectItem::THeldPicture& h : EffectItem->Held) h.Item = nullptr;
    DrawIn(*this, Item2, v);
    return;
  }
  if (!Effecter) {
    static std::atomic<bool> told{false};
    LogOnce(told, u"DrawTransition: no effecter, the second slide shown");
    DrawIn(*this, Item2, v);
    return;
  }
  // Nothing of a view beside the screen would be seen: the effecter's
  // targets are not worth filling. The screen's own size, not the drawer's
  // viewport: the screen takes a new size when the frame begins, after the
  // drawer sized itself, so the viewport still holds the last frame's size.
  const TRect& bounds = Screen->Bounds();
  const TRect screen{0, 0, bounds.Right - bounds.Left, bounds.Bottom - bounds.Top};
  if (IsEmptyRect(IntersectDrawRects(View.Viewport, screen))) return;
  const double progress = double(f->Position) * f->ReciprocalLength;
  if (auto* slide = dynamic_cast<TSlideEffFilter*>(f))
    DrawVideoTransition(*this, *slide, Item1, Item2, View, v, rect, Size, progress);
  else
    Draw2DTransition(*this, *f, Item1, Item2, View, v, progress);
}

TCustomTexture* T3DDrawer::RenderItemForFilter(TDrawItem* Item, uint8_t Mode, const TViewState& View) {
  if (!Effecter || !Item) return nullptr;
  // What an enclosing transition had set comes back afterwards.
  struct TGuard {
    T3DDrawer& D;
    TDrawItem* Item;
    TViewState View;
    ~TGuard() {
      D.TransitionItem = Item;
      D.TransitionView = View;
    }
  } guard{*this, TransitionItem, TransitionView};
  TransitionItem = Item;
  RebaseDrawContext(View, TransitionView);
  return Effecter->RenderItemTexture(CallbackOf(*this), Mode, View);
}

void T3DDrawer::CenterInTarget(TViewState& Out, const TViewState& View) const {
  Out = View;
  const TRect& port = View.Viewport;
  Out.Offset = {float(port.Left), float(port.Top)};
  const float w = View.ViewRect.Right - View.ViewRect.Left, h = View.ViewRect.Bottom - View.ViewRect.Top;
  const float x = float(((double(port.Right) - port.Left) - w) * 0.5);
  const float y = float(((double(port.Bottom) - port.Top) - h) * 0.5);
  Out.ViewRect = {x, y, x + w, y + h};
  Out.SizeX = w;
  Out.SizeY = h;
}

bool T3DDrawer::DrawTransitionItem() {
  return TransitionItem ? DrawItemInView(TransitionItem, TransitionView) : false;
}

}  // namespace render3d
