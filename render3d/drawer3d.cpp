/*
 * Draws trees of items onto a screen and keeps what that takes: shaders, layer pools, effecter,
 * texture source and current view. An item enters through DrawItem, which picks an effect from its
 * blur, and reaches DrawItemDirect, which brackets the outermost draw with BeginFrame and
 * EndFrame; draws nested inside it skip the bracket. CurrentView and the screen's view state are
 * set together, because ViewScale and ExtendDrawnBounds read CurrentView while drawing uses the
 * screen's. The optional helpers come through hooks that may still be null.
 */
#include "render3d/drawer3d.h"

#include <algorithm>
#include <cmath>

#include "core/exceptions.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_bitmap.h"
#include "graphics/raster/sys_image.h"
#include "render3d/engine_access.h"
#include "render3d/transitions.h"

namespace render3d {

// Each hook starts null. Its users here load it once into a local, so the null test and the call
// see the same pointer even if another thread installs the hook in between.
std::atomic<TCreateD3DEffecterFunc> CreateD3DEffecterHook{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateD3DEffecterHookEntry, "render3d::CreateD3DEffecterHook");
std::atomic<TCreateBoxAntialiaserFunc> CreateBoxAntialiaserHook{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateBoxAntialiaserHookEntry, "render3d::CreateBoxAntialiaserHook");
std::atomic<TCreateYUVFunc> CreateYUVHook{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateYUVHookEntry, "render3d::CreateYUVHook");
std::atomic<TCreateTextureSourceFunc> CreateTextureSourceHook{nullptr};
XYL_DEFINE_SHARED_HOOK(CreateTextureSourceHookEntry, "render3d::CreateTextureSourceHook");

namespace {

// Reversed sides count as empty as well as zero-sized ones: Left 5 with Right 3 gives true.
bool IsEmpty(const TRect& R) { return R.Right <= R.Left || R.Bottom <= R.Top; }

// Two empty rectangles count as equal.
bool SameRect(const TRect& A, const TRect& B) { return A == B || (IsEmpty(A) && IsEmpty(B)); }

// A coordinate limited to [Low, High] (NaN: Low), so converting it is defined.
double Limit(double Value, double Low, double High) {
  // The test is a negated >= because every comparison with NaN is false; written as Value < Low it
  // would let NaN pass on to the integer conversion.
  if (!(Value >= Low)) return Low;
  return Value > High ? High : Value;
}

// Value limited to [Low, High] in 64 bits, so sums of far-out sides cannot overflow.
int32_t Within(int64_t Value, int64_t Low, int64_t High) {
  // std::clamp needs a low bound not above the high one, so callers must pass Low <= High. A Value
  // of 3000000000 with the full 32-bit range gives 2147483647.
  return int32_t(std::clamp(Value, std::max<int64_t>(Low, INT32_MIN), std::min<int64_t>(High, INT32_MAX)));
}

}  // namespace

// ---- TDrawItem ------------------------------------------------------------------------

bool TDrawItem::IsChanged() { return ChangedA != 0 || ChangedB != 0; }
// The default 0 lies in the range that DrawItem draws directly, so an item that does not override
// this opens no effect layer.
float TDrawItem::GetBlur() { return 0.0f; }
void TDrawItem::EndFrame() {}

// ---- T3DYUV ---------------------------------------------------------------------------

void T3DYUV::Dispose() {
  // The callback is moved out and the member cleared before the call, so it runs at most once and
  // a Detach from inside it cannot destroy the function that is running.
  if (OnDestroy) {
    auto callback = std::move(OnDestroy);
    OnDestroy = nullptr;
    callback(this);
  }
  TYUVImage::Dispose();
}

// ---- T3DDrawer ------------------------------------------------------------------------

T3DDrawer::T3DDrawer(T3DScreen* Screen_)
    : Screen(Screen_),
      YUVImages(core::Create<core::TList>()),
      ShaderStack(core::Create<core::TList>()),
      Lock_(core::Create<core::TCriticalSection>()) {
  XYL_ASSERT(Screen != nullptr, "DrawManager3D3: no screen");
  Screen->_AddRef();
  // The hook is read only here: a texture source installed later does not reach a drawer that
  // already exists, unlike the effecter, which PrepareFrame tries again while it is missing.
  if (TCreateTextureSourceFunc make = CreateTextureSourceHook.load()) TextureSource = make(Screen);
}

void T3DDrawer::Dispose() {
  // YUV images outlive the drawer: their destruction must not reach our list.
  for (int32_t i = 0; i < YUVImages->Count(); ++i) static_cast<T3DYUV*>(YUVImages->GetItem(i))->Detach();
  core::FreeAndNilObj(ShaderStack);
  core::FreeAndNilObj(YUVImages);
  for (TShader*& shader : Shaders) core::FreeAndNilObj(shader);
  core::FreeAndNilObj(EffectItem);
  // The effecter was handed LayerPool when it was made, so it goes before the pool.
  core::FreeAndNilObj(Effecter);
  core::FreeAndNilObj(LayerPool);
  core::FreeAndNilObj(HalfSizePool);
  core::FreeAndNilObj(AccumulationPool);
  core::FreeAndNilObj(BoxAntialiaser);
  core::FreeAndNilObj(TextureSource);
  // The screen goes after the shaders, effecter and texture source, which were all made with it.
  core::FreeAndNilObj(Screen);
  core::FreeAndNilObj(Lock_);
  TRefObject::Dispose();
}

void T3DDrawer::InitShaders() {
  Lock_->Enter();
  try {
    for (int32_t i = 0; i < NamedShaderCount; ++i) {
      // Shaders already made are kept, so a call after a failed one goes on with the missing ones
      // and a repeated call only prepares the frame.
      if (Shaders[size_t(i)]) continue;
      Shaders[size_t(i)] = core::Create<TShader>(Screen, RequiredShaderCode(NamedShaderName(NamedShaderAt(i))),
                                                 uint8_t(0));
    }
    PrepareFrame();
  } catch (...) {
    // The lock is left by hand on both paths; without this one, a shader that cannot be made would
    // leave it held and block the next InitShaders from another thread.
    Lock_->Leave();
    throw;
  }
  Lock_->Leave();
}

// Runs at every outermost draw, so a resized screen is picked up by the next frame. Pools are made
// once and then only resized, and the effecter comes last because it takes LayerPool and the new
// viewport.
void T3DDrawer::PrepareFrame() {
  const TRect s = Screen->Bounds();
  const int32_t w = s.Right - s.Left, h = s.Bottom - s.Top;
  Viewport = {0, 0, w, h};
  // The eye sits over the middle of the screen, as far in front of it as the screen is high:
  // bounds (0, 0, 1920, 1080) give (960, 540, -1080).
  Camera = {float((double(s.Left) + s.Right) / 2), float((double(s.Top) + s.Bottom) / 2), float(-h)};
  if (!LayerPool) LayerPool = core::Create<TRenderTargetManager>(true, false);
  LayerPool->SetSize(w, h);
  if (!AccumulationPool) AccumulationPool = core::Create<TRenderTargetManager>(true, true);
  AccumulationPool->SetSize(w, h);
  if (!HalfSizePool) HalfSizePool = core::Create<TRenderTargetManager>(true, false, true);
  // Integer division drops an odd pixel: 1921 x 1081 gives layers of 960 x 540.
  HalfSizePool->SetSize(w / 2, h / 2);
  if (!Effecter) {
    if (TCreateD3DEffecterFunc make = CreateD3DEffecterHook.load()) Effecter = make(Screen, LayerPool);
  }
  if (Effecter) {
    // The viewport is sent only when it differs, while the view rectangle is sent every time.
    if (!SameRect(Effecter->GetViewportRect(), Viewport)) Effecter->SetViewportRect(Viewport);
    Effecter->SetViewRect(ViewRectRounded());
  }
}

void T3DDrawer::BeginFrame() {
  PrepareFrame();
  Screen->BeginScene();
}

bool T3DDrawer::EndFrame() { return Screen->EndScene(Offscreen == 0); }

// Nesting is raised before anything else and lowered by the guard on every way out, so an item
// that raises cannot make the next frame look nested. The guard holds a reference to the member
// itself, which is what the prefix increment yields.
bool T3DDrawer::DrawItemDirect(TDrawItem* Item) {
  struct TNestingGuard {
    int32_t& Count;
    ~TNestingGuard() { --Count; }
  } guard{++Nesting};
  if (Nesting != 1) {
    if (!Screen->IsDeviceReady()) return false;
    Item->Draw(this);
    return true;
  }
  BeginFrame();
  try {
    // When the device is not ready the item is skipped, but the scene that BeginFrame opened is
    // still ended below.
    if (Screen->IsDeviceReady()) Item->Draw(this);
  } catch (...) {
    // The scene still ends, so that the screen's scenes stay paired.
    EndFrame();
    Item->EndFrame();
    throw;
  }
  const bool result = EndFrame();
  // The item hears of the frame's end only after the scene has ended. Nesting is still 1 here, so
  // a draw started from this handler counts as nested and opens no scene.
  Item->EndFrame();
  return result;
}

bool T3DDrawer::DrawItem(TDrawItem* Item) {
  // Effects do not nest: while a layer is being filled, the items in it are drawn directly
  // whatever their blur.
  if (InEffect == 1) return DrawItemDirect(Item);
  const float b = Item->GetBlur();
  // A negative blur is also drawn directly while a sharpen layer is open, since SharpenLayer holds
  // only one.
  if ((b >= 0 && b < MinEffectBlur) || (b < 0 && SharpenLayer)) return DrawItemDirect(Item);
  // A NaN blur asks for nothing either.
  if (std::isnan(b)) return DrawItemDirect(Item);
  struct TEffectGuard {
    uint8_t& Flag;
    ~TEffectGuard() { Flag = 0; }
  } guard{InEffect};
  InEffect = 1;
  if (b > 0) {
    // The bounds start reversed, so the first quad passed to ExtendDrawnBounds replaces them and
    // later ones widen them.
    DrawnBounds = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    // Blur is in thousandths and scaled with the view: 8000 at a view scale of 0.5 gives a radius
    // of 4 pixels.
    BlurLayer(Item, b / 1000.0 * ViewScale());
    return true;
  }
  BeginSharpenLayer();
  TViewState v;
  // The layer has its own origin, so the item is drawn in a copy of the view moved to (0, 0).
  RebaseDrawContext(SharpenView, v);
  bool result = false;
  try {
    result = DrawItemInView(Item, v);
  } catch (...) {
    // Closed also when the item raises: a layer left pushed would take every
    // later frame's drawing.
    EndSharpenLayer(-(b / 100.0) * ViewScale());
    throw;
  }
  // The sign is turned and the value read as hundredths: a blur of -50 at a view scale of 1 gives
  // an amount of 0.5.
  EndSharpenLayer(-(b / 100.0) * ViewScale());
  return result;
}

bool T3DDrawer::DrawItemInView(TDrawItem* Item, const TViewState& View) {
  TViewState saved;
  // The view to restore is read from the screen, and the guard puts it back into both the screen
  // and CurrentView, also when the item raises.
  Screen->GetViewState(saved);
  struct TViewGuard {
    T3DDrawer* Drawer;
    const TViewState& Saved;
    ~TViewGuard() {
      Drawer->CurrentView = Saved;
      Drawer->Screen->SetViewState(Saved);
    }
  } guard{this, saved};
  CurrentView = View;
  Screen->SetViewState(View);
  // The eye follows the rule of PrepareFrame, applied to the view's size: 640 x 480 gives (320,
  // 240, -480).
  Camera = {View.SizeX * 0.5f, View.SizeY * 0.5f, -View.SizeY};
  return DrawItem(Item);
}

// Only the viewport and the offset change; the view rectangle and sizes stay as in Source. A
// viewport (100, 50, 740, 530) with offset (110, 50) becomes (0, 0, 640, 480) with offset (10, 0).
void T3DDrawer::RebaseDrawContext(const TViewState& Source, TViewState& Out) const {
  Out = Source;
  const TRect& v = Source.Viewport;
  Out.Viewport = {0, 0, Within(int64_t(v.Right) - v.Left, INT32_MIN, INT32_MAX),
                  Within(int64_t(v.Bottom) - v.Top, INT32_MIN, INT32_MAX)};
  Out.Offset = {Source.Offset.X - float(Source.Viewport.Left), Source.Offset.Y - float(Source.Viewport.Top)};
}

void T3DDrawer::SetTargetView(const core::TFloatPoint& Position) {
  const int32_t w = Viewport.Right - Viewport.Left, h = Viewport.Bottom - Viewport.Top;
  // A target far out keeps its size: the far side stays inside 32 bits.
  const int32_t x = Within(RoundToInt32(Position.X), INT32_MIN, int64_t(INT32_MAX) - w);
  const int32_t y = Within(RoundToInt32(Position.Y), INT32_MIN, int64_t(INT32_MAX) - h);
  TViewState v;
  v.Viewport = {x, y, x + w, y + h};
  v.ViewRect = {0, 0, float(w), float(h)};
  v.SizeX = float(w);
  v.SizeY = float(h);
  // The offset keeps the fraction that the viewport's corner loses to rounding.
  v.Offset = Position;
  v.ShiftX = v.ShiftY = 0;
  Screen->SetViewState(v);
  CurrentView = v;
}

double T3DDrawer::ViewScale() const {
  const double size = CurrentView.SizeX;
  // The negated test catches a NaN width along with zero and negative ones, so the division below
  // is always by a positive number.
  if (!(size > 0)) return 1.0;
  return (double(CurrentView.ViewRect.Right) - CurrentView.ViewRect.Left) / size;
}

TRect T3DDrawer::ViewRectRounded() const {
  const core::TFloatRect& r = CurrentView.ViewRect;
  return {RoundToInt32(r.Left), RoundToInt32(r.Top), RoundToInt32(r.Right), RoundToInt32(r.Bottom)};
}

// Projects the quad's four corners to viewport pixels, joins their box to DrawnBounds, then widens
// the result by how near the quad comes to the eye. BlurLayer's passes draw over these bounds, so
// a quad that is not reported here may be cut off.
void T3DDrawer::ExtendDrawnBounds(const core::T3DPoint& Origin, const core::TFloatPoint& Position,
                                  const core::T3DPoint& AxisX, const core::T3DPoint& AxisY,
                                  const core::TFloatRect& Crop) {
  if (InEffect != 1) return;
  const core::TFloatPoint uv[4] = {
      {Crop.Left, Crop.Bottom}, {Crop.Left, Crop.Top}, {Crop.Right, Crop.Bottom}, {Crop.Right, Crop.Top}};
  const TViewState& view = CurrentView;
  // Pixels per view unit: a view 960 wide in a viewport of 1920 pixels gives 2. A zero size gives
  // 0 instead of a division by zero.
  const double kx = view.SizeX != 0 ? (double(view.Viewport.Right) - view.Viewport.Left) / view.SizeX : 0;
  const double ky = view.SizeY != 0 ? (double(view.Viewport.Bottom) - view.Viewport.Top) / view.SizeY : 0;
  const double vr = Viewport.Right, vb = Viewport.Bottom;
  double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0;
  for (int i = 0; i < 4; ++i) {
    const double a = double(uv[i].X) - Position.X, b = double(uv[i].Y) - Position.Y;
    const core::T3DPoint corner{float(Origin.X + a * AxisX.X + b * AxisY.X),
                                float(Origin.Y + a * AxisX.Y + b * AxisY.Y),
                                float(Origin.Z + a * AxisX.Z + b * AxisY.Z)};
    double x, y;
    // A corner level with the eye or behind it has no usable projection, so it is kept away from
    // ProjectPoint3D.
    if (corner.Z <= Camera.Z) {
      // At or behind the eye: the viewport corner on that side.
      x = corner.X > Camera.X ? vr : Viewport.Left;
      y = corner.Y > Camera.Y ? vb : Viewport.Top;
    } else {
      const core::TFloatPoint p = ProjectPoint3D(corner, Camera, PerspectiveFactor);
      // A corner near the eye projects far out: limited to the viewport first,
      // so that the conversions below stay defined.
      x = Limit(view.Viewport.Left + p.X * kx, Viewport.Left, vr);
      y = Limit(view.Viewport.Top + p.Y * ky, Viewport.Top, vb);
    }
    // The first corner sets the extremes, so the zeros they were initialised with never count as a
    // point.
    minX = i == 0 ? x : std::min(minX, x);
    maxX = i == 0 ? x : std::max(maxX, x);
    minY = i == 0 ? y : std::min(minY, y);
    maxY = i == 0 ? y : std::max(maxY, y);
    minZ = i == 0 ? corner.Z : std::min<double>(minZ, corner.Z);
  }
  // Limited to between the eye and the plane z = 0, which keeps the factor f below between 0 and
  // 1.
  const double z = std::max<double>(std::min(0.0, minZ), Camera.Z);
  TRect& d = DrawnBounds;
  // Left and top round down and right and bottom round up, so partly covered pixels stay inside.
  d.Left = std::max(0, std::min(d.Left, TruncToInt32(minX)));
  d.Right = std::min(Viewport.Right, std::max(d.Right, CeilToInt32(maxX)));
  d.Top = std::max(0, std::min(d.Top, TruncToInt32(minY)));
  d.Bottom = std::min(Viewport.Bottom, std::max(d.Bottom, CeilToInt32(maxY)));
  // The nearer the eye, the more of the viewport the item may cover.
  const double f = Camera.Z != 0 ? z / Camera.Z : 0;
  // Each side moves towards the viewport's edge by the share f. With the eye at -1000 and the
  // nearest corner at -250, f is 0.25: in a viewport 1000 wide, left 100 becomes 75 and right 500
  // becomes 625.
  d.Left = RoundToInt32((1 - f) * d.Left);
  d.Top = RoundToInt32((1 - f) * d.Top);
  d.Right = RoundToInt32(d.Right + std::nearbyint((double(Viewport.Right) - d.Right) * f));
  d.Bottom = RoundToInt32(d.Bottom + std::nearbyint((double(Viewport.Bottom) - d.Bottom) * f));
}

// A null shader is pushed like any other and unbinds the current one, so every push can be matched
// by one PopShader.
void T3DDrawer::PushShader(TShader* Shader) {
  ShaderStack->Add(Shader);
  if (T3DRenderer* r = Screen->Renderer()) r->SetShader(Shader ? Shader->DeviceShader : nullptr);
}

void T3DDrawer::PopShader() {
  if (ShaderStack->Count() == 0) return;
  ShaderStack->Delete(ShaderStack->Count() - 1);
  // Binds what was active before the popped entry; this relies on Last answering null once the
  // stack is empty.
  auto* top = static_cast<TShader*>(ShaderStack->Last());
  if (T3DRenderer* r = Screen->Renderer()) r->SetShader(top ? top->DeviceShader : nullptr);
}

void T3DDrawer::ClearRect(uint32_t Colour, const TRect& Rect) { Screen->ClearRect(Colour, Rect); }

void T3DDrawer::FillMargins(uint32_t Colour) {
  const uint32_t opaque = 0xFF000000u | (Colour & 0x00FFFFFFu);
  const TRect s = Screen->Bounds();
  // The bands reach a pixel beyond the screen; a view beyond that is limited
  // to it (the same bands), so that far-out sides cannot overflow.
  const int32_t left = Within(int64_t(s.Left) - 1, INT32_MIN, INT32_MAX);
  const int32_t top = Within(int64_t(s.Top) - 1, INT32_MIN, INT32_MAX);
  const int32_t right = Within(int64_t(s.Right) + 1, INT32_MIN, INT32_MAX);
  const int32_t bottom = Within(int64_t(s.Bottom) + 1, INT32_MIN, INT32_MAX);
  const TRect r = ViewRectRounded();
  const TRect v = {Within(int64_t(r.Left) + s.Left, left, right), Within(int64_t(r.Top) + s.Top, top, bottom),
                   Within(int64_t(r.Right) + s.Left, left, right),
                   Within(int64_t(r.Bottom) + s.Top, top, bottom)};
  // The top and bottom bands span the full width and the side bands only the view's height, so
  // none overlap. A screen of 100 x 100 with the view (10, 10, 90, 90) gives (-1, -1, 101, 10),
  // (-1, 10, 10, 90), (90, 10, 101, 90) and (-1, 90, 101, 101).
  const TRect bands[4] = {{left, top, right, v.Top},
                          {left, v.Top, v.Left, v.Bottom},
                          {v.Right, v.Top, right, v.Bottom},
                          {left, v.Bottom, right, bottom}};
  for (const TRect& band : bands)
    if (!IsEmpty(band)) ClearRect(opaque, band);
}

bool T3DDrawer::CopyFrameToBitmap(raster::TBitmap* Bitmap) {
  if (Offscreen != 1) return true;
  T3DRenderer* renderer = Screen->Renderer();
  if (!renderer || !Bitmap) return false;
  T3DSurface* back = nullptr;
  if (!renderer->GetBackBuffer(back) || !back) return false;
  return back->CopyToBitmap(Bitmap);
}

core::TRef<raster::TImage> T3DDrawer::CaptureFrame() {
  const TRect s = Screen->Bounds();
  core::TRef<raster::TSysBitmap> bitmap =
      raster::CreateSysBitmap({s.Right - s.Left, s.Bottom - s.Top}, raster::pfA8R8G8B8.Get());
  if (!bitmap) return nullptr;
  // The back buffer on screen too: the frame just drawn, before any present.
  T3DRenderer* renderer = Screen->Renderer();
  T3DSurface* back = nullptr;
  if (!renderer || !renderer->GetBackBuffer(back) || !back || !back->CopyToBitmap(bitmap.Get())) return nullptr;
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, u"");
}

T3DYUV* T3DDrawer::CreateYUV(int32_t Width, int32_t Height, uint8_t Flag) {
  TCreateYUVFunc make = CreateYUVHook.load();
  if (!make) return nullptr;
  T3DYUV* image = make(Screen, Width, Height, Flag);
  if (!image) return nullptr;
  // The callback captures the list and not the drawer, so it is valid only while the list lives;
  // Dispose detaches every listed image before freeing it.
  core::TList* list = YUVImages;
  image->OnDestroy = [list](T3DYUV* Image) { list->Remove(Image); };
  YUVImages->Add(image);
  return image;
}

void T3DDrawer::PrepareImage(raster::TImage* Image, const TTextureKey& Key) {
  if (TextureSource && Image) TextureSource->PrepareImage(Image, Key);
}

uint8_t T3DDrawer::IsShaderCapable() {
  T3DEngine* engine = Get3DEngine();
  return engine ? engine->GetHardwareLevel(Screen->Adapter) : 0;
}

}  // namespace render3d
