#include "render3d/transitions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/log.h"
#include "render3d/dev_drawer.h"
#include "render3d/draw_geometry.h"
#include "render3d/vertex_buffer.h"

namespace render3d {

std::atomic<TCreateDrawFilterFunc> CreateDrawFilterHook{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateDrawFilterHookEntry, "render3d::CreateDrawFilterHook");

namespace {
bool HeldPicturesFromEnvironment() {
  const char* v = std::getenv("XYL_HELD_PICTURES");
  return !(v && std::strcmp(v, "0") == 0);
}
}  // namespace
std::atomic<bool> DrawFromHeldPictures{HeldPicturesFromEnvironment()};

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

bool TraceHeldPictures() {
  static const bool trace = [] {
    const char* v = std::getenv("XYL_TRANSITION_TRACE");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return trace;
}

// The kept pictures of the two items for a frame drawn from them onto the
// viewport at 1:1, each drawn again only when it changed. False when this
// road does not serve (a view apart from the drawer's viewport, a filter
// made for another rectangle, a nested transition, no targets): nothing was
// drawn onto the frame then.
bool TakeHeldPictures(T3DDrawer& D, TDrawFilter& F, TDrawItem* Item1, TDrawItem* Item2,
                      const TViewState& View, const TViewState& V, TCustomTexture* (&Pictures)[2]) {
  if (!DrawFromHeldPictures.load(std::memory_order_relaxed)) return false;
  const TRect& port = View.Viewport;
  const int32_t w = port.Right - port.Left, h = port.Bottom - port.Top;
  if (w <= 0 || h <= 0 || !(port == D.Viewport) || !(V.Viewport == port)) return false;
  // The filter draws over its rectangle only; what lies beside it keeps the
  // first picture, which one pass of the kept pictures does not draw.
  if (!(F.Rect == TRect{0, 0, w, h})) return false;
  if (!D.EffectItem) D.EffectItem = core::Create<TEffectItem>();
  TEffectItem& e = *D.EffectItem;
  if (e.Filter) return false;
  Pictures[0] = HeldPicture(D, e, e.Held[0], F, Item1, View, kTransitionOpaqueBlack);
  Pictures[1] = Pictures[0] ? HeldPicture(D, e, e.Held[1], F, Item2, V, kHeldGrey) : nullptr;
  if (!Pictures[1]) return false;
  ++e.HeldFrames;
  return true;
}

// Draws in the target's own pixels (origin at the viewport's corner) while
// it lives, with Shader pushed when given; the view and shader come back.
class TPixelViewScope {
 public:
  TPixelViewScope(T3DDrawer& D, TShader* Shader) : D_(D), Saved_(D.CurrentView), Pushed_(Shader != nullptr) {
    const TRect& port = D.Viewport;
    D.SetTargetView({float(port.Left), float(port.Top)});
    if (Pushed_) D.PushShader(Shader);
  }
  ~TPixelViewScope() {
    if (Pushed_) D_.PopShader();
    D_.Screen->SetViewState(Saved_);
    D_.CurrentView = Saved_;
  }
  TPixelViewScope(const TPixelViewScope&) = delete;
  TPixelViewScope& operator=(const TPixelViewScope&) = delete;

 private:
  T3DDrawer& D_;
  TViewState Saved_;
  bool Pushed_;
};

// Draws without blending while it lives (the renderer's normal blending
// comes back afterwards). The kept pictures have no alpha (it reads 1), so
// every pass of them is opaque: blending would give the same pixels for a
// read of every covered target pixel more.
class TOpaqueDrawScope {
 public:
  explicit TOpaqueDrawScope(T3DDrawer& D) : Renderer_(D.Screen->Renderer()) {
    if (Renderer_) Renderer_->SetBlendMode(bmOpaque);
  }
  ~TOpaqueDrawScope() {
    if (Renderer_) Renderer_->SetBlendMode(bmNormal);
  }
  TOpaqueDrawScope(const TOpaqueDrawScope&) = delete;
  TOpaqueDrawScope& operator=(const TOpaqueDrawScope&) = delete;

 private:
  T3DRenderer* Renderer_;
};

// A frame that is a plain mix of the two pictures (the filter's MixWeight) as
// one pass of both kept pictures at 1:1. False when this road does not serve
// (no mixing shader, or TakeHeldPictures declines).
bool DrawMixedTransition(T3DDrawer& D, TDrawFilter& F, TDrawItem* Item1, TDrawItem* Item2,
                         const TViewState& View, const TViewState& V) {
  float weight = 0;
  if (!F.MixWeight(weight) || !(weight >= 0 && weight <= 1)) return false;
  TShader* mix = D.Shader(TNamedShader::GaussMix);
  if (!mix || !mix->DeviceShader) return false;
  TCustomTexture* pictures[2] = {nullptr, nullptr};
  if (!TakeHeldPictures(D, F, Item1, Item2, View, V, pictures)) return false;
  const TRect& port = View.Viewport;
  const float w = float(port.Right - port.Left), h = float(port.Bottom - port.Top);
  const float share = F.Reversed ? 1 - weight : weight;
  // Every pixel samples its own texel's centre: the nearest texel is the
  // linear filter's answer there, for a fraction of the rasteriser's work.
  for (TCustomTexture* p : pictures) p->PointSampling = true;
  TPixelViewScope scope(D, mix);
  const float values[4] = {share, 0, 0, 0};
  if (T3DRenderer* r = D.Screen->Renderer())
    r->SetShaderConstants(int32_t(shader_register::alpha), values, 1, false);
  const core::TFloatRect whole{0, 0, w, h};
  const core::TFloatRect rects[2] = {whole, whole};
  TOpaqueDrawScope opaque(D);
  D.Screen->DrawTextures(pictures, 2, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, rects, kMixWhite, kMixWhite,
                         kMixWhite, kMixWhite);
  return true;
}

// One kept picture of W x H pixels moved by Offset, the part of it inside
// Visible (frame pixels; nothing when empty), as one batch. What lies within
// half a pixel past its last column or row samples that column or row, as
// the filters' road repeats a moved picture's right and bottom edges (the
// texture beyond them holds no picture).
void DrawShiftedPicture(T3DDrawer& D, TCustomTexture* Picture, const core::TFloatPoint& Offset,
                        const core::TFloatRect& Visible, float W, float H) {
  if (!(Visible.Right > Visible.Left && Visible.Bottom > Visible.Top)) return;
  TVertexBuffer* vb = D.Screen->VertexBuffer();
  if (!vb) return;
  // Moved by whole pixels, every pixel samples a texel's centre, where the
  // nearest texel is the linear filter's answer for far less work.
  Picture->PointSampling = Offset.X == std::trunc(Offset.X) && Offset.Y == std::trunc(Offset.Y);
  struct TSpan {
    float From, To;  // frame pixels
    bool Pinned;     // sampled at the last texel's centre
  };
  const auto split = [](float From, float To, float Edge, TSpan(&Out)[2]) {
    Out[0] = {From, std::min(To, Edge), false};
    Out[1] = {std::max(From, Edge), To, true};
  };
  TSpan xs[2], ys[2];
  split(Visible.Left, Visible.Right, Offset.X + W - 0.5f, xs);
  split(Visible.Top, Visible.Bottom, Offset.Y + H - 0.5f, ys);
  vb->SetTextures({&Picture, 1}, 1);
  vb->ForcedBlend = true;
  struct TBatch {
    TVertexBuffer* Vb;
    ~TBatch() {
      Vb->Flush();
      Vb->ForcedBlend = false;
    }
  } batch{vb};
  for (const TSpan& x : xs)
    for (const TSpan& y : ys) {
      if (!(x.To > x.From && y.To > y.From)) continue;
      const float u0 = x.Pinned ? W - 0.5f : x.From - Offset.X, u1 = x.Pinned ? W - 0.5f : x.To - Offset.X;
      const float v0 = y.Pinned ? H - 0.5f : y.From - Offset.Y, v1 = y.Pinned ? H - 0.5f : y.To - Offset.Y;
      const core::T3DPoint a{x.From, y.To, 0}, b{x.From, y.From, 0}, c{x.To, y.To, 0}, d{x.To, y.From, 0};
      const core::TFloatPoint ta{u0, v1}, tb{u0, v0}, tc{u1, v1}, td{u1, v0};
      vb->AddTriangle(a, b, c, {&ta, 1}, {&tb, 1}, {&tc, 1}, kMixWhite, kMixWhite, kMixWhite, 1);
      vb->AddTriangle(c, b, d, {&tc, 1}, {&tb, 1}, {&td, 1}, kMixWhite, kMixWhite, kMixWhite, 1);
    }
}

// A frame that is the two pictures side by side (the filter's
// PictureOffsets) as one pass of both kept pictures at 1:1: the picture on
// top over its part of the frame, the one under it over the rest, so that no
// pixel is drawn twice. False when this road does not serve.
bool DrawShiftedTransition(T3DDrawer& D, TDrawFilter& F, TDrawItem* Item1, TDrawItem* Item2,
                           const TViewState& View, const TViewState& V) {
  const TRect& port = View.Viewport;
  const int32_t w = port.Right - port.Left, h = port.Bottom - port.Top;
  core::TFloatPoint under, over;
  if (!F.PictureOffsets(w, h, under, over)) return false;
  if (!std::isfinite(under.X) || !std::isfinite(under.Y) || !std::isfinite(over.X) || !std::isfinite(over.Y))
    return false;
  TCustomTexture* pictures[2] = {nullptr, nullptr};
  if (!TakeHeldPictures(D, F, Item1, Item2, View, V, pictures)) return false;
  TCustomTexture* top = F.Reversed ? pictures[0] : pictures[1];
  TCustomTexture* bottom = F.Reversed ? pictures[1] : pictures[0];
  const float fw = float(w), fh = float(h);
  // The top picture's rectangle on the frame, and the rest of the frame
  // beside it along the axis it moves on.
  const core::TFloatRect onTop{std::max(over.X, 0.0f), std::max(over.Y, 0.0f), std::min(over.X + fw, fw),
                               std::min(over.Y + fh, fh)};
  core::TFloatRect rest{0, 0, fw, fh};
  if (over.X != 0)
    over.X < 0 ? void(rest.Left = onTop.Right) : void(rest.Right = onTop.Left);
  else if (over.Y != 0)
    over.Y < 0 ? void(rest.Top = onTop.Bottom) : void(rest.Bottom = onTop.Top);
  else
    rest = {};
  const core::TFloatRect underPart{std::max(rest.Left, under.X), std::max(rest.Top, under.Y),
                                   std::min(rest.Right, under.X + fw), std::min(rest.Bottom, under.Y + fh)};
  TPixelViewScope scope(D, nullptr);
  TOpaqueDrawScope opaque(D);
  DrawShiftedPicture(D, bottom, under, underPart, fw, fh);
  DrawShiftedPicture(D, top, over, onTop, fw, fh);
  return true;
}

// Each item the filter needs is rendered into a texture and shown through the
// drawer's effect item, in the order the filter's kind and roles ask for.
void Draw2DTransition(T3DDrawer& D, TDrawFilter& F, TDrawItem* Item1, TDrawItem* Item2,
                      const TViewState& View, const TViewState& V, double Progress) {
  if (DrawMixedTransition(D, F, Item1, Item2, View, V) || DrawShiftedTransition(D, F, Item1, Item2, View, V)) return;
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
  if (TraceHeldPictures() && HeldFrames > 0)
    std::fprintf(stderr, "held pictures: %lld transition frames, %lld slide draws\n", (long long)HeldFrames,
                 (long long)HeldDraws);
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
