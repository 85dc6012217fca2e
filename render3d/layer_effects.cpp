// The 3D drawer's layer effects: blur, sharpening, motion blur, group opacity
// and masked drawing, each through offscreen layers of the drawer's pools
// composited with the named shaders.
#include "render3d/layer_effects.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "render3d/drawer3d.h"

namespace render3d {

namespace {

constexpr uint32_t Transparent = 0x00000000u, OpaqueBlack = 0xFF000000u, White = 0xFFFFFFFFu;
constexpr core::T3DPoint Zero3{0, 0, 0}, UnitX{1, 0, 0}, UnitY{0, 1, 0};

// The whole texture in texels.
core::TFloatRect Whole(const TCustomTexture* Texture) {
  return {0, 0, float(Texture->TexWidth), float(Texture->TexHeight)};
}

// Pushes Texture as the render target; false (nothing pushed) when the device
// is not ready or could not make it, so that the matching pop is skipped too.
bool PushTarget(T3DScreen* Screen, TCustomTexture* Texture) {
  if (!Texture || !Screen->IsDeviceReady()) return false;
  T3DTexture* device = Texture->GetTexture();
  if (!device) return false;
  Screen->SetRenderTarget(device, 0, 0);
  return true;
}

void PopTarget(T3DScreen* Screen) { Screen->SetRenderTarget(nullptr, 0, 0); }

bool HasDevice(const TCustomTexture* Texture) { return Texture && Texture->DeviceTexture; }

// The shader's amount for Amount percent, kept finite: an infinite amount
// times a flat region's zero difference is NaN (black), and a double beyond
// the float range has no float. NaN sharpens nothing.
float SharpenAmount(double Amount) {
  if (std::isnan(Amount)) return 0;
  constexpr double Largest = std::numeric_limits<float>::max();
  return float(std::clamp(Amount / 100, -Largest, Largest));
}

// A layer taken from a pool for one operation: popped and given back however
// the operation ends (an item's draw may raise).
class TPooledLayer {
 public:
  TPooledLayer(TRenderTargetManager* Pool, T3DScreen* Screen)
      : Texture(Pool->Acquire(Screen)), Pool_(Pool), Screen_(Screen) {}
  ~TPooledLayer() {
    Pop();
    Pool_->Release(Texture);
  }
  TPooledLayer(const TPooledLayer&) = delete;
  TPooledLayer& operator=(const TPooledLayer&) = delete;
  bool Push() { return Pushed_ = PushTarget(Screen_, Texture); }
  void Pop() {
    if (Pushed_) PopTarget(Screen_);
    Pushed_ = false;
  }

  TRenderTargetTexture* Texture;

 private:
  TRenderTargetManager* Pool_;
  T3DScreen* Screen_;
  bool Pushed_ = false;
};

// Constant register Register := (X, Y, Z, W) of the current pixel shader.
void SetScreenConstant(T3DScreen* Screen, uint32_t Register, float X, float Y = 0, float Z = 0, float W = 0) {
  const float values[4] = {X, Y, Z, W};
  if (T3DRenderer* r = Screen->Renderer()) r->SetShaderConstants(int32_t(Register), values, 1, false);
}

core::TFloatPoint ViewOrigin(const TViewState& View) {
  return {float(View.Viewport.Left), float(View.Viewport.Top)};
}

// Clears Layer (pushed, then popped) to transparent, for drawing from (0, 0).
bool PushCleared(T3DDrawer& D, TPooledLayer& Layer) {
  if (!Layer.Push()) return false;
  D.Screen->Clear(Transparent, false);
  D.SetTargetView({0, 0});
  return true;
}

// How often Side doubles until it reaches Extent.
int32_t DoublingsFor(int64_t Side, int64_t Extent) {
  int32_t n = 0;
  for (; Side < Extent; Side *= 2) ++n;
  return n;
}

// Fills Target with copies of Pattern's picture from (0, 0), as if one copy
// were drawn per tile: the picture is drawn once, then the filled block is
// drawn twice, side by side, into the other layer (ping-pong with Scratch)
// until it covers the layer across, then likewise down. A picture of any size
// (one pixel too) so costs at most about 2 x log2(layer side) draws. The
// copies are exact: premultiplied texels placed one to one onto a cleared
// layer. False when a layer cannot be pushed.
bool TilePattern(T3DDrawer& D, TCustomTexture* Pattern, TPooledLayer& Target, TPooledLayer& Scratch) {
  const int32_t pw = Pattern->RequestedWidth, ph = Pattern->RequestedHeight;
  const int32_t w = Target.Texture->TexWidth, h = Target.Texture->TexHeight;
  // The first copy goes where the last doubling leaves the block in Target.
  const bool odd = (DoublingsFor(pw, w) + DoublingsFor(ph, h)) % 2 != 0;
  TPooledLayer* from = odd ? &Scratch : &Target;
  TPooledLayer* to = odd ? &Target : &Scratch;
  if (!PushCleared(D, *from)) return false;
  // A filled texture holds its picture in the bottom rows of its texels.
  const core::TFloatRect tile{0, float(Pattern->TexHeight - ph), float(pw), float(Pattern->TexHeight)};
  D.Screen->DrawTexture(Pattern, Zero3, {0, tile.Top}, UnitX, UnitY, tile);
  from->Pop();
  int64_t bw = pw, bh = ph;
  auto doubleBlock = [&](bool Across) {
    if (!PushCleared(D, *to)) return false;
    const core::TFloatRect block{0, 0, float(std::min<int64_t>(bw, w)), float(std::min<int64_t>(bh, h))};
    const core::T3DPoint second = Across ? core::T3DPoint{float(bw), 0, 0} : core::T3DPoint{0, float(bh), 0};
    D.Screen->DrawTexture(from->Texture, Zero3, {0, 0}, UnitX, UnitY, block);
    D.Screen->DrawTexture(from->Texture, second, {0, 0}, UnitX, UnitY, block);
    to->Pop();
    std::swap(from, to);
    (Across ? bw : bh) *= 2;
    return true;
  };
  while (bw < w)
    if (!doubleBlock(true)) return false;
  while (bh < h)
    if (!doubleBlock(false)) return false;
  return true;
}

}  // namespace

// ---- arithmetic --------------------------------------------------------------------

TBlurPlan PlanBlur(double HalfRadius, int32_t MaxSide) {
  TBlurPlan plan;
  double x = HalfRadius;
  if (x >= MinBlurMix && x < 1) {
    plan.Mix = true;
    plan.MixAlpha = (x - MinBlurMix) / (1 - MinBlurMix);
    return plan;
  }
  // Wider than the layer blurs no further; the limit also keeps log2 and the
  // pass count finite for infinite or huge radii.
  x = std::min(x, std::max<double>(MaxSide, 7));
  if (x > 7) {
    const double l = std::log2(x / 7);
    double n = std::trunc(l), f = l - n;
    if (f > 0)
      n += 1;
    else
      f += 1;
    plan.FullPasses = int32_t(n);
    plan.FinalIntensity = f;
  } else {
    plan.FinalIntensity = x > 1 ? (x - 1) / 6 : 0;  // NaN: 0
  }
  return plan;
}

std::array<float, 4> BlurWeights(double I) {
  return {float(0.065722 * I), float(0.108356 * I), float(0.17865 * I), float(1 - I + 0.294544 * I)};
}

bool IsEmptyDrawn(const TRect& Drawn) { return Drawn.Right <= Drawn.Left || Drawn.Bottom <= Drawn.Top; }

THalfPlacement PlaceHalf(const TRect& Drawn, int32_t Width, int32_t Height) {
  THalfPlacement p;
  p.HalfWidth = (double(Drawn.Right) - Drawn.Left) * 0.5;
  p.HalfHeight = (double(Drawn.Bottom) - Drawn.Top) * 0.5;
  p.Corner = {float(TruncToInt32((Width - p.HalfWidth) * 0.5)), float(TruncToInt32((Height - p.HalfHeight) * 0.5))};
  return p;
}

core::TFloatRect BlurSourceRect(const THalfPlacement& P, double Step, int32_t Width, int32_t Height) {
  const double r = 7 * Step;
  return {float(std::max(0.0, P.Corner.X - r)), float(std::max(0.0, P.Corner.Y - r)),
          float(std::min<double>(Width, P.Corner.X + P.HalfWidth + r)),
          float(std::min<double>(Height, P.Corner.Y + P.HalfHeight + r))};
}

// ---- blur ------------------------------------------------------------------------------

void T3DDrawer::BlurLayer(TDrawItem* Item, double Radius) {
  Screen->GetViewState(BlurView);
  if (!LayerPool || !HalfSizePool) {
    DrawItemDirect(Item);
    return;
  }
  TPooledLayer full(LayerPool, Screen);
  if (!full.Push()) {
    // No layer to blur in: the item at least shows, unblurred.
    DrawItemDirect(Item);
    return;
  }
  TRenderTargetTexture* L = full.Texture;
  ClearRect(Transparent, {0, 0, L->TexWidth, L->TexHeight});
  TViewState inLayer;
  RebaseDrawContext(BlurView, inLayer);
  DrawItemInView(Item, inLayer);
  full.Pop();

  // Without the half-size layers (a view one pixel wide or tall has none) the
  // item at least shows, unblurred, instead of vanishing.
  auto showUnblurred = [&] {
    SetTargetView(ViewOrigin(BlurView));
    Screen->DrawTexture(L, Zero3, {0, 0}, UnitX, UnitY, Whole(L));
  };
  TPooledLayer half(HalfSizePool, Screen);
  TRenderTargetTexture* H1 = half.Texture;
  if (IsEmptyDrawn(DrawnBounds)) {
    // Nothing drawn inside the viewport: no pass has anything to read.
  } else if (!half.Push()) {
    showUnblurred();
  } else {
    Screen->Clear(Transparent, false);
    SetTargetView({0, 0});
    const THalfPlacement place = PlaceHalf(DrawnBounds, H1->TexWidth, H1->TexHeight);
    const TRect& d = DrawnBounds;
    Screen->DrawTexture(L, {place.Corner.X, place.Corner.Y, 0}, {float(d.Left), float(d.Top)}, {0.5f, 0, 0},
                        {0, 0.5f, 0}, {float(d.Left), float(d.Top), float(d.Right), float(d.Bottom)});
    half.Pop();

    const TBlurPlan plan = PlanBlur(Radius * 0.5, std::max(H1->TexWidth, H1->TexHeight));
    if (plan.Mix) {
      SetTargetView(ViewOrigin(BlurView));
      GaussMix(L, H1, plan.MixAlpha);
    } else if (TPooledLayer second(HalfSizePool, Screen); !HasDevice(second.Texture)) {
      showUnblurred();
    } else {
      double step = 1;
      for (int32_t i = 0; i < plan.FullPasses; ++i, step *= 2) {
        BlurPass(H1, second.Texture, step, false, 1.0);
        BlurPass(second.Texture, H1, step, true, 1.0);
      }
      BlurPass(H1, second.Texture, step, false, plan.FinalIntensity);
      BlurPass(second.Texture, nullptr, step, true, plan.FinalIntensity);
    }
  }
  Screen->SetViewState(BlurView);
  CurrentView = BlurView;
}

void T3DDrawer::BlurPass(TRenderTargetTexture* Source, TRenderTargetTexture* Target, double Step,
                         bool Vertical, double Intensity) {
  if (!Source || !Source->DeviceTexture) return;
  core::T3DPoint axisX = UnitX, axisY = UnitY;
  if (Target) {
    if (!PushTarget(Screen, Target)) return;
    Screen->Clear(Transparent, false);
    SetTargetView({0, 0});
  } else {
    SetTargetView(ViewOrigin(BlurView));
    axisX = {2, 0, 0};
    axisY = {0, 2, 0};
  }
  const int32_t w = Source->TexWidth, h = Source->TexHeight;
  PushShader(Shader(Vertical ? TNamedShader::GaussBlurV7 : TNamedShader::GaussBlurH7));
  const std::array<float, 4> k = BlurWeights(Intensity);
  SetScreenConstant(Screen, shader_register::data1, k[0], k[1], k[2], k[3]);
  SetScreenConstant(Screen, shader_register::data2, float(Step / (Vertical ? h : w)));
  const THalfPlacement place = PlaceHalf(DrawnBounds, w, h);
  const core::TFloatRect source = BlurSourceRect(place, Step, w, h);
  if (Target)
    Screen->DrawTexture(Source, Zero3, {0, 0}, axisX, axisY, source);
  else
    Screen->DrawTexture(Source, {float(DrawnBounds.Left), float(DrawnBounds.Top), 0}, place.Corner, axisX,
                        axisY, source);
  PopShader();
  if (Target) PopTarget(Screen);
}

void T3DDrawer::GaussMix(TRenderTargetTexture* Big, TRenderTargetTexture* Small, double Alpha) {
  if (!Big || !Small || !Big->DeviceTexture || !Small->DeviceTexture) return;
  PushShader(Shader(TNamedShader::GaussMix));
  SetScreenConstant(Screen, shader_register::alpha, float(Alpha));
  const THalfPlacement p = PlaceHalf(DrawnBounds, Small->TexWidth, Small->TexHeight);
  const TRect& d = DrawnBounds;
  TCustomTexture* textures[2] = {Big, Small};
  const core::TFloatRect rects[2] = {
      {float(d.Left), float(d.Top), float(d.Right), float(d.Bottom)},
      {p.Corner.X, p.Corner.Y, float(p.Corner.X + p.HalfWidth), float(p.Corner.Y + p.HalfHeight)}};
  Screen->DrawTextures(textures, 2, Zero3, {0, 0}, UnitX, UnitY, rects, White, White, White, White);
  PopShader();
}

// ---- sharpening ------------------------------------------------------------------------

// The caller-paired pushes (sharpen, motion and group-opacity layers) record
// whether they happened, so that an unmade layer's pop leaves the target below.
// Layers nested deeper than MaxPairedLayers are not pushed: their content goes
// to the target below, so that nesting in a project costs at most that many
// viewport-sized textures.
namespace {

constexpr int32_t MaxPairedLayers = 16;

void PushPaired(T3DDrawer& D, TCustomTexture* Texture) {
  const bool pushed = D.PairedDepth < MaxPairedLayers && PushTarget(D.Screen, Texture);
  if (D.PairedDepth < MaxPairedLayers) D.PairedPushes = D.PairedPushes << 1 | (pushed ? 1u : 0u);
  ++D.PairedDepth;
}

// Whether the newest caller-paired layer was pushed.
bool TopPairedPushed(const T3DDrawer& D) {
  return D.PairedDepth > 0 && D.PairedDepth <= MaxPairedLayers && (D.PairedPushes & 1u) != 0;
}

void PopPaired(T3DDrawer& D) {
  if (D.PairedDepth <= 0) return;
  const bool pushed = TopPairedPushed(D);
  if (D.PairedDepth-- > MaxPairedLayers) return;
  if (pushed) PopTarget(D.Screen);
  D.PairedPushes >>= 1;
}

}  // namespace

void T3DDrawer::BeginSharpenLayer() {
  Screen->GetViewState(SharpenView);
  if (!LayerPool) return;
  SharpenLayer = LayerPool->Acquire(Screen);
  PushPaired(*this, SharpenLayer);
  if (TopPairedPushed(*this)) Screen->Clear(Transparent, false);
}

void T3DDrawer::EndSharpenLayer(double Amount) {
  if (!SharpenLayer) return;
  TRenderTargetTexture* layer = SharpenLayer;
  const bool drawn = TopPairedPushed(*this);
  PopPaired(*this);
  if (drawn) {
    PushShader(Shader(TNamedShader::Unsharp));
    SetScreenConstant(Screen, shader_register::invsize, float(layer->InvTexWidth),
                      float(layer->InvTexHeight));
    SetScreenConstant(Screen, shader_register::Threshold, 0);
    SetScreenConstant(Screen, shader_register::amount, SharpenAmount(Amount));
    SetTargetView(ViewOrigin(SharpenView));
    Screen->DrawTexture(layer, Zero3, {0, 0}, UnitX, UnitY, Whole(layer));
    PopShader();
  }
  Screen->SetViewState(SharpenView);
  CurrentView = SharpenView;
  SharpenLayer = nullptr;
  LayerPool->Release(layer);
}

// ---- motion blur -------------------------------------------------------------------------

void T3DDrawer::BeginMotionFrame() {
  Screen->GetViewState(MotionView);
  if (!AccumulationPool || MotionFrame) return;
  MotionFrame = AccumulationPool->Acquire(Screen);
  PushPaired(*this, MotionFrame);
  if (!TopPairedPushed(*this)) {
    // No frame to accumulate in: the sub-frames draw straight onto the target.
    PopPaired(*this);
    AccumulationPool->Release(MotionFrame);
    MotionFrame = nullptr;
    return;
  }
  ClearRect(OpaqueBlack, {0, 0, MotionFrame->TexWidth, MotionFrame->TexHeight});
}

void T3DDrawer::AccumulateMotionFrame(double Weight, double Scale) {
  if (!MotionFrame) return;
  TRenderTargetTexture* next = AccumulationPool->Acquire(Screen);
  PushPaired(*this, next);
  // An unpushed layer must not clear the sub-frame below it.
  if (TopPairedPushed(*this)) Screen->Clear(OpaqueBlack, false);
  if (!MotionAccumulator) {
    MotionAccumulator = AccumulationPool->Acquire(Screen);
    if (PushTarget(Screen, MotionAccumulator)) {
      Screen->Clear(OpaqueBlack, false);
      PopTarget(Screen);
    }
  }
  if (!HasDevice(MotionAccumulator) || !HasDevice(MotionFrame) || !TopPairedPushed(*this)) {
    // A sub-frame without its layers adds nothing; the sum so far stays.
    PopPaired(*this);
    AccumulationPool->Release(next);
    return;
  }
  PushShader(Shader(TNamedShader::MotionBlur));
  SetScreenConstant(Screen, shader_register::t, float(Weight), float(Scale));
  SetTargetView(ViewOrigin(MotionView));
  TCustomTexture* textures[2] = {MotionAccumulator, MotionFrame};
  const core::TFloatRect rects[2] = {Whole(MotionAccumulator), Whole(MotionFrame)};
  Screen->DrawTextures(textures, 2, Zero3, {0, 0}, UnitX, UnitY, rects, White, White, White, White);
  PopShader();
  PopPaired(*this);  // the motion frame is current again for the next sub-frame
  AccumulationPool->Release(MotionAccumulator);
  MotionAccumulator = next;
}

void T3DDrawer::EndMotion() {
  if (!MotionFrame) return;
  PopPaired(*this);
  if (MotionAccumulator)
    AccumulationPool->Release(MotionFrame);
  else
    MotionAccumulator = MotionFrame;
  MotionFrame = nullptr;
  SetTargetView(ViewOrigin(MotionView));
  if (HasDevice(MotionAccumulator))
    Screen->DrawTexture(MotionAccumulator, Zero3, {0, 0}, UnitX, UnitY, Whole(MotionAccumulator));
  AccumulationPool->Release(MotionAccumulator);
  MotionAccumulator = nullptr;
  Screen->SetViewState(MotionView);
  CurrentView = MotionView;
}

// ---- group opacity -----------------------------------------------------------------------

TRenderTargetTexture* T3DDrawer::BeginLayer() {
  if (!LayerPool) return nullptr;
  // Past the nesting limit no texture is even made.
  TRenderTargetTexture* layer = PairedDepth < MaxPairedLayers ? LayerPool->Acquire(Screen) : nullptr;
  PushPaired(*this, layer);
  if (!TopPairedPushed(*this)) {
    // The caller's content then draws straight onto the target.
    LayerPool->Release(layer);  // nil does nothing
    return nullptr;
  }
  ClearRect(Transparent, {0, 0, layer->TexWidth, layer->TexHeight});
  return layer;
}

void T3DDrawer::ResetRenderTarget() { PopPaired(*this); }

void T3DDrawer::EndLayer(TRenderTargetTexture* Layer, uint8_t Alpha, const TViewState& View) {
  if (!Layer) return;
  if (Alpha != 0 && HasDevice(Layer)) {
    const uint8_t own = Layer->Opacity;
    Layer->Opacity = Alpha;
    SetTargetView(ViewOrigin(View));
    PushShader(Shader(TNamedShader::Premul4));
    Screen->DrawTexture(Layer, Zero3, {0, 0}, UnitX, UnitY, Whole(Layer));
    PopShader();
    Layer->Opacity = own;
    Screen->SetViewState(View);
    CurrentView = View;
  }
  if (LayerPool)
    LayerPool->Release(Layer);
  else
    Layer->Free();
}

// ---- masked drawing ----------------------------------------------------------------------

void T3DDrawer::DrawMasked(TDrawItem* Mask, TDrawItem* Content, TCustomTexture* Pattern, double Opacity) {
  if (IsShaderCapable() == 0 || !LayerPool || !Mask || !Content) return;
  TViewState saved;
  Screen->GetViewState(saved);
  TViewState inLayer;
  RebaseDrawContext(saved, inLayer);
  // The caller's view comes back on every path (a layer's pop leaves the
  // whole target's view).
  struct TViewGuard {
    T3DDrawer* Drawer;
    const TViewState& Saved;
    ~TViewGuard() {
      Drawer->Screen->SetViewState(Saved);
      Drawer->CurrentView = Saved;
    }
  } guard{this, saved};

  TPooledLayer content(LayerPool, Screen);
  // Without the content layer nothing shows: no second layer is tried for.
  if (!HasDevice(content.Texture)) return;
  TPooledLayer mask(LayerPool, Screen);
  TRenderTargetTexture *C = content.Texture, *M = mask.Texture;
  const bool patterned = Pattern && Pattern->RequestedWidth > 0 && Pattern->RequestedHeight > 0;
  // The mask layer is free until the mask is drawn: the pattern's scratch.
  if (patterned && !TilePattern(*this, Pattern, content, mask)) return;
  if (!content.Push()) return;
  if (!patterned) Screen->Clear(Transparent, false);
  DrawItemInView(Content, inLayer);
  content.Pop();

  if (!mask.Push()) return;
  Screen->Clear(OpaqueBlack, true);
  DrawItemInView(Mask, inLayer);
  mask.Pop();

  T3DRenderer* renderer = Screen->Renderer();
  if (renderer) renderer->SetBlendMode(bmSeparateAlpha);
  PushShader(Shader(TNamedShader::Premul3));
  const uint32_t alpha = uint32_t(std::clamp(RoundToInt32(Opacity * 2.55), 0, 255));
  const uint32_t colour = alpha << 24 | 0x00FFFFFFu;
  SetTargetView(ViewOrigin(saved));
  TCustomTexture* textures[2] = {M, C};
  const core::TFloatRect rects[2] = {Whole(M), Whole(C)};
  Screen->DrawTextures(textures, 2, Zero3, {0, 0}, UnitX, UnitY, rects, colour, colour, colour, colour);
  PopShader();
  if (renderer) renderer->SetBlendMode(bmNormal);
}

}  // namespace render3d
