/*
 * Turns scene, drawing and resource requests into Direct3D 9Ex calls on the device held by the
 * store. Nearly each call opens a TCallScope, asks DeviceOrLost for the device, checks its
 * arguments, and passes the HRESULT through CheckDxResult into LastResult and State. A frame runs
 * BeginScene, then clears and draws, then EndScene and Present. The device is shared, so
 * BeginScene, Clear and DrawTextured first bind this renderer's own target. Kill and Dispose both
 * go through DropDeviceObjects, after which Store is nil and device calls fail until a store is
 * set again.
 */
#include "render3d/dx_renderer.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "core/exceptions.h"
#include "core/threads.h"
#include "platform/d3d9/d3d9.h"
#include "render3d/dx_engine.h"
#include "render3d/dx_log.h"
#include "render3d/win_panel.h"

namespace render3d {

using namespace platform::d3d9;

namespace {

// The common frame of a device call: the Direct3D lock, a reference that
// keeps the renderer alive when a loss raises OnKilled, and the device-loss
// check before the lock is left.
class TCallScope {
 public:
  // Takes the lock before the reference, so the count is raised under the lock. Scopes nest:
  // BeginScene calls PrepareScene with its own scope still open, so one thread has to be able to
  // take Direct3DLock twice.
  explicit TCallScope(T3DRenderer9* Renderer) : Guard_(Direct3DLock()), Self_(Renderer) {}
  // The destructor body runs before the members are destroyed, so the loss check still has both
  // the lock and a live renderer.
  ~TCallScope() { CheckDeviceLoss(Self_.Get()); }
  TCallScope(const TCallScope&) = delete;
  TCallScope& operator=(const TCallScope&) = delete;

 private:
  // Declaration order matters: members are destroyed in reverse, so Self_ gives up its reference
  // first, while Guard_ still holds the lock. A renderer whose last reference goes there is
  // destroyed under the lock.
  TDirect3DGuard Guard_;
  core::TRef<T3DRenderer9> Self_;
};

RECT ToRECT(const TRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

D3DTEXTUREADDRESS AddressOf(TTexAddress A) {
  switch (A) {
    case taClamp:
      return D3DTADDRESS_CLAMP;
    case taMirror:
      return D3DTADDRESS_MIRROR;
    default:
      return D3DTADDRESS_WRAP;
  }
}

// Direct3D numbers its primitive types from 1, so each kind moves up by one: kind 0 becomes 1,
// D3DPT_POINTLIST. TPrimitiveKind must therefore keep the order of D3DPRIMITIVETYPE. A kind past
// pkTriangleFan gives false and leaves Type untouched.
bool PrimitiveOf(TPrimitiveKind Kind, D3DPRIMITIVETYPE& Type) {
  if (Kind > pkTriangleFan) return false;
  Type = D3DPRIMITIVETYPE(uint32_t(Kind) + 1);
  return true;
}

// The four transparent vertices of PrepareScene: position and colour 0.
constexpr float kQuad[4][4] = {
    {-0.05f, -0.05f, 0, 0}, {-0.05f, -0.0f, 0, 0}, {-0.0f, -0.05f, 0, 0}, {-0.0f, -0.0f, 0, 0}};

}  // namespace

T3DRenderer9::T3DRenderer9(TDrawDevice* OnDevice) : T3DRenderer(OnDevice) {}

// Both callers hold Direct3DLock. Each pointer is cleared once its object is let go, so a Dispose
// after a Kill releases nothing twice. The back buffer goes before the swap chain it was taken
// from.
void T3DRenderer9::DropDeviceObjects() {
  core::FreeAndNilObj(BackBuffer);
  RenderTarget = nullptr;
  if (SwapChain) SwapChain->Release();
  SwapChain = nullptr;
  if (QuadBuffer) QuadBuffer->Release();
  QuadBuffer = nullptr;
  // The store lists its renderers, so this one leaves the list before its own pointer to the store
  // is cleared.
  if (Store) Store->Renderers->Remove(this);
  Store = nullptr;
  State = dsLost;
  InScene_ = false;
}

void T3DRenderer9::Kill() {
  {
    TDirect3DGuard guard(Direct3DLock());
    DropDeviceObjects();
  }
  // Comes last and after the inner block: the handler may free this renderer, so no member may be
  // touched afterwards. The guard taken above is already gone; a lock held by the caller is still
  // held.
  if (OnKilled) OnKilled();
}

// Works in two steps: under the lock it detaches from the store and notes what has to be released,
// then it releases the device without this guard. The base Dispose comes last.
void T3DRenderer9::Dispose() {
  // Stays nil unless this renderer takes an exclusive device away from its store; the other locals
  // matter only in that case.
  IDirect3DDevice9Ex* release = nullptr;
  TRect placement;
  T3DEngine9* engine = nullptr;
  TWindowHandle window = 0;
  {
    TDirect3DGuard guard(Direct3DLock());
    // The request holds a plain pointer back to this renderer, so it is cleared before the object
    // goes away.
    if (PendingRequest) PendingRequest->Renderer = nullptr;
    PendingRequest = nullptr;
    if (Store && ExclusiveWanted && Store->Device && Store->Owner) {
      // The exclusive device goes with its renderer; the store and its
      // resources stay for the next renderer on the device.
      auto* rw = Store->Owner->FindAttachment<TRectangleWrapper>();
      placement = rw ? rw->Placement : Store->Owner->Bounds;
      DxLog("Dispose FullScreen, R= " + DxRectText(placement));
      // The store's device reference moves into the local. With Store->Device nil, other renderers
      // on the same store get nil from DeviceOrLost from here on. The reference then goes to
      // PostRelease, or is released directly when the store has no engine.
      release = Store->Device;
      Store->Device = nullptr;
      engine = Store->Engine;
      window = Store->Owner->WindowHandle;
      if (!core::IsMainThread()) DxLog("T3DRenderer9.Dispose: exclusive mode, not main thread");
    }
    // Must follow the block above, which still reads Store; this call sets it to nil.
    DropDeviceObjects();
  }
  // Posting from another thread must not hold the Direct3D lock.
  if (release && engine)
    engine->PostRelease(release, window, placement);
  else if (release)
    release->Release();
  T3DRenderer::Dispose();
}

// Checks both pointers because a store can outlive its device: Dispose of an exclusive renderer
// clears Store->Device and keeps the store. The result is borrowed, so callers use it under the
// lock or, like Present, take a reference first.
IDirect3DDevice9Ex* T3DRenderer9::DeviceOrLost() {
  if (Store && Store->Device) return Store->Device;
  State = dsLost;
  LastResult = drFailed;
  return nullptr;
}

void T3DRenderer9::SetBounds() {
  // The render window follows the device; the back buffer is made again for
  // the new size by the next renderer.
  TDirect3DGuard guard(Direct3DLock());
  if (!Device) return;
  auto* panel = Device->FindAttachment<TWinPanel>();
  if (!panel) return;
  DxLog("Set DxPanel bounds: " + DxRectText(Device->Bounds));
  panel->SetWindowPos(Device->Bounds);
}

// Answers true without a device call when RenderTarget is nil, of another class or has no surface;
// the device then keeps the target it has.
bool T3DRenderer9::BindRenderTarget(IDirect3DDevice9Ex* OnDevice) {
  // Renderers of one device each draw into their own swap chain: the device's
  // target is the renderer's before anything is drawn.
  auto* target = dynamic_cast<T3DSurface9*>(RenderTarget);
  if (!target || !target->Surface) return true;
  LastResult = CheckDxResult(OnDevice->SetRenderTarget(0, target->Surface), State);
  return LastResult == drOk;
}

bool T3DRenderer9::BeginScene() {
  TCallScope scope(this);
  if (Store && Store->Owner) {
    if (ExclusiveWanted && !ExclusiveActive) {
      // Made windowed after a loss: the store goes, the next renderer comes up exclusive.
      ExclusiveActive = true;
      // The pointer is kept in a local because Kill sets Store to nil, and Free must still reach
      // the object after the removal.
      TDevStore* store = Store;
      store->Owner->Attachments->Remove(store);
      store->Free();
      return false;
    }
    ExclusiveActive = true;
  }
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  XYL_ASSERT(!UseSwapChain || SwapChain, "DXDev3D: renderer without its swap chain");
  // A repeated BeginScene without EndScene does not open a second device scene, but still binds
  // the target and runs PrepareScene again.
  if (!InScene_) {
    LastResult = CheckDxResult(device->BeginScene(), State);
    if (LastResult != drOk) return false;
    InScene_ = true;
  }
  // Binding precedes PrepareScene because that draws the quad, which has to land in this
  // renderer's own target.
  if (!BindRenderTarget(device)) return false;
  return PrepareScene() && LastResult == drOk;
}

bool T3DRenderer9::EndScene() {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  // Ending a scene that was never opened counts as success.
  if (!InScene_) return true;
  // Cleared before the device call, so a failing EndScene does not leave the flag set and the next
  // BeginScene opens a new scene.
  InScene_ = false;
  LastResult = CheckDxResult(device->EndScene(), State);
  return LastResult == drOk;
}

// Draws the transparent quad and puts the blend states back to normal. Without a quad buffer the
// states are still set and only the draw is skipped.
bool T3DRenderer9::PrepareScene() {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  // If creation fails QuadBuffer stays nil, so the next call tries again. The result goes to the
  // local marker, which keeps this failure out of LastResult and State.
  if (!QuadBuffer) {
    // Failures here are not the caller's: the quad only keeps the device busy.
    uint8_t marker = 0;
    if (CheckDxResult(device->CreateVertexBuffer(sizeof kQuad, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE,
                                                 D3DPOOL_DEFAULT, &QuadBuffer, nullptr),
                      marker) == drOk) {
      void* memory = nullptr;
      if (QuadBuffer->Lock(0, 0, &memory, 0) == D3D_OK && memory) {
        std::memcpy(memory, kQuad, sizeof kQuad);
        QuadBuffer->Unlock();
      }
    }
  }
  // Device states last between frames, and DrawTextured may have left maximum blending or separate
  // alpha on. With these values a source of alpha 0 gives source * 0 + target * 1, so the quad
  // changes no pixel.
  const std::pair<D3DRENDERSTATETYPE, uint32_t> states[] = {{D3DRS_LIGHTING, 0},
                                                            {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                                                            {D3DRS_FILLMODE, D3DFILL_SOLID},
                                                            {D3DRS_ALPHABLENDENABLE, 1},
                                                            {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                            {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                                                            {D3DRS_SEPARATEALPHABLENDENABLE, 0},
                                                            {D3DRS_BLENDOP, D3DBLENDOP_ADD}};
  LastResult = CheckDxResult(device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE), State);
  // A vertex is 16 bytes: three position floats (12) and a 4-byte colour, which is what the FVF
  // above describes. The fourth float of each kQuad row stands in the colour's place, and 0.0f has
  // all bits clear, so its alpha is 0.
  if (LastResult == drOk && QuadBuffer)
    LastResult = CheckDxResult(device->SetStreamSource(0, QuadBuffer, 0, 16), State);
  // Stops setting states at the first failure, so LastResult keeps the error that caused it.
  for (const auto& [state, value] : states)
    if (LastResult == drOk) LastResult = CheckDxResult(device->SetRenderState(state, value), State);
  // Four vertices in a strip make two triangles.
  if (LastResult == drOk && QuadBuffer)
    LastResult = CheckDxResult(device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), State);
  return LastResult == drOk;
}

// Does not hold Direct3DLock while the device presents, so other renderers can go on meanwhile.
// The lock is taken once to collect the references and again to judge the result.
bool T3DRenderer9::Present(const TRect* SourceRect, const TRect* DestRect) {
  if (UseSwapChain && !SwapChain) return false;
  IDirect3DDevice9Ex* device = nullptr;
  IDirect3DSwapChain9* chain = nullptr;
  core::TRef<T3DRenderer9> self(this);
  {
    // The references taken here let the present run outside the lock.
    TDirect3DGuard guard(Direct3DLock());
    device = DeviceOrLost();
    if (!device) {
      // No TCallScope covers this first block, so the loss check is made by hand before the guard
      // is left.
      CheckDeviceLoss(this);
      return false;
    }
    // Another thread may drop the swap chain or the store's device as soon as the lock is free;
    // these references keep both objects alive until the present returns.
    device->AddRef();
    if ((chain = SwapChain)) chain->AddRef();
  }
  RECT source, dest;
  // In exclusive mode both rectangles are ignored and nil is passed, which presents the whole back
  // buffer.
  const bool rects = !Exclusive;
  if (rects && SourceRect) source = ToRECT(*SourceRect);
  if (rects && DestRect) dest = ToRECT(*DestRect);
  const RECT* s = rects && SourceRect ? &source : nullptr;
  const RECT* d = rects && DestRect ? &dest : nullptr;
  const HRESULT r = chain ? chain->Present(s, d, 0, nullptr, 0) : device->Present(s, d, 0, nullptr);
  if (chain) chain->Release();
  device->Release();
  // Takes the lock again before State and LastResult are written; the scope's end then handles a
  // loss reported by the present.
  TCallScope scope(this);
  LastResult = CheckDxResult(r, State);
  return LastResult == drOk;
}

bool T3DRenderer9::Clear(const TRect* Rects, int32_t Count, uint32_t Colour, float Z, uint32_t Flags) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  // A count of 0 is accepted with or without a list; a positive count needs one.
  if (Count < 0 || (Count > 0 && !Rects)) {
    LastResult = drInvalid;
    return false;
  }
  if (!BindRenderTarget(device)) return false;
  // There is no depth buffer: only the colour target is cleared.
  if (!(Flags & cfTarget)) return (LastResult = drOk, true);
  // The frame's clears (the margins around the view: up to four) take no
  // memory from the heap; longer lists are rare.
  RECT few[8];
  std::vector<RECT> many;
  RECT* rects = few;
  if (size_t(Count) > std::size(few)) {
    many.resize(size_t(Count));
    rects = many.data();
  }
  for (int32_t i = 0; i < Count; ++i) rects[i] = ToRECT(Rects[i]);
  LastResult = CheckDxResult(device->Clear(uint32_t(Count), rects, D3DCLEAR_TARGET, Colour, Z, 0), State);
  return LastResult == drOk;
}

bool T3DRenderer9::SetRenderTarget(T3DSurface* Surface) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  auto* surface = dynamic_cast<T3DSurface9*>(Surface);
  // Tells a surface of another class, which is refused, from a nil Surface, which is passed on.
  if (Surface && !surface) {
    LastResult = drInvalid;
    return false;
  }
  // A nil target goes to the device as none, which it refuses.
  LastResult = CheckDxResult(device->SetRenderTarget(0, surface ? surface->Surface : nullptr), State);
  // Remembered only on success, so after a failure BindRenderTarget goes on binding the previous
  // target. The pointer is borrowed: the surface has to live for as long as it is set here.
  if (LastResult == drOk) RenderTarget = Surface;
  return LastResult == drOk;
}

// Fetches the surface once and hands out the same object until DropDeviceObjects frees it. The
// caller gets no reference of its own.
bool T3DRenderer9::GetBackBuffer(T3DSurface*& Surface) {
  TCallScope scope(this);
  Surface = nullptr;
  if (UseSwapChain && !SwapChain) return false;
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  if (!BackBuffer) {
    auto* back = core::Create<T3DSurfaceRT>(0);
    back->Store = Store;
    const HRESULT r = SwapChain ? SwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back->Surface)
                                : device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back->Surface);
    LastResult = CheckDxResult(r, State);
    if (LastResult != drOk) {
      // Frees the wrapper, so BackBuffer stays nil and the next call asks the device again.
      back->Free();
      return false;
    }
    BackBuffer = back;
  }
  State = dsReady;
  Surface = BackBuffer;
  return true;
}

bool T3DRenderer9::SetViewport(const TRect& Rect, float MinZ, float MaxZ) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  // Negative values must be stopped before the unsigned conversion below, where -1 would become
  // 4294967295. An empty rectangle passes.
  if (Rect.Left < 0 || Rect.Top < 0 || Rect.Right < Rect.Left || Rect.Bottom < Rect.Top) {
    LastResult = drInvalid;
    return false;
  }
  // Edges become origin and size: left 10, top 20, right 110, bottom 70 give X 10, Y 20, width
  // 100, height 50.
  const D3DVIEWPORT9 v{uint32_t(Rect.Left),
                       uint32_t(Rect.Top),
                       uint32_t(Rect.Right - Rect.Left),
                       uint32_t(Rect.Bottom - Rect.Top),
                       MinZ,
                       MaxZ};
  LastResult = CheckDxResult(device->SetViewport(&v), State);
  return LastResult == drOk;
}

// Sets vertex source, texture stages and blend states anew for each draw, then draws, then unbinds
// the textures. BlendMode and RenderTarget come from earlier calls; what is drawn comes from the
// vertex list.
bool T3DRenderer9::DrawTextured(T3DTexture* const* Textures, int32_t Count, T3DVertexList* VertexList,
                                uint32_t Flags) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  auto* list = dynamic_cast<T3DVertexList9*>(VertexList);
  D3DPRIMITIVETYPE type{};
  // All arguments are checked before the first device call, so a refused draw changes no device
  // state. Eight textures fill stages 0 to 7.
  if (Count < 0 || Count > 8 || (Count > 0 && !Textures) || !list || !list->Buffer ||
      !PrimitiveOf(list->Kind, type)) {
    LastResult = drInvalid;
    return false;
  }
  if (!BindRenderTarget(device)) return false;
  uint8_t marker = 0;
  // Keeps the first failure. The argument is evaluated before the lambda runs, so later state
  // calls still reach the device, but their results are dropped.
  auto set = [&](HRESULT R) {
    if (LastResult == drOk) LastResult = CheckDxResult(R, State);
  };
  LastResult = drOk;
  set(device->SetFVF(list->Layout.Format));
  set(device->SetStreamSource(0, list->Buffer, 0, uint32_t(list->Layout.Stride)));
  const bool useTextures = Flags & dfUseTextures;
  bool anyPremultiplied = false;
  for (int32_t i = 0; useTextures && i < Count; ++i) {
    auto* texture = dynamic_cast<T3DTexture9*>(Textures[i]);
    // A skipped entry does not shift the others: the texture at index 2 is still bound to stage 2.
    if (!texture) continue;
    texture->Commit();
    const auto stage = uint32_t(i);
    set(device->SetTexture(stage, texture->Texture));
    anyPremultiplied = anyPremultiplied || texture->Premultiplied;
    set(device->SetSamplerState(stage, D3DSAMP_ADDRESSU, AddressOf(texture->AddressU)));
    set(device->SetSamplerState(stage, D3DSAMP_ADDRESSV, AddressOf(texture->AddressV)));
    const uint32_t filter = texture->Filter == tfLinear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
    set(device->SetSamplerState(stage, D3DSAMP_MINFILTER, filter));
    set(device->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter));
    // Anisotropic filtering needs a mipmapped, linearly filtered texture as well as device
    // support, and replaces the MINFILTER set just above. Otherwise mip filtering is switched off
    // explicitly, because sampler states persist from earlier draws.
    if (Store->SupportsAnisotropy && texture->Mipmapped && texture->Filter == tfLinear) {
      set(device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, MaxAnisotropy));
      set(device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR));
      set(device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC));
      if (SupportsLodBias) {
        uint32_t bits;
        // The device takes the float's bit pattern in an integer, not a converted number: -0.5 is
        // passed as 0xBF000000.
        std::memcpy(&bits, &texture->LodBias, 4);
        set(device->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, bits));
      }
    } else {
      set(device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE));
    }
    // D3DTA_CURRENT is the result of the previous stage, and at stage 0 the vertex colour, so
    // modulating stages multiply up along the chain.
    if (Flags & dfModulateColor) {
      set(device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE));
      set(device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE));
      set(device->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT));
    } else {
      set(device->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1));
      set(device->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE));
    }
    if (Flags & dfModulateAlpha) {
      // The alpha stored in such a target is left out and the incoming alpha is kept. With texture
      // alpha 0 and vertex alpha 0.5 the result is 0.5, where modulating would give 0.
      const bool opaqueTarget =
          texture->Kind == tkTargetRGB || (texture->Kind == tkTargetRGBA && !texture->Premultiplied);
      set(device->SetTextureStageState(stage, D3DTSS_ALPHAOP,
                                       opaqueTarget ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE));
      set(device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
      set(device->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT));
    } else {
      set(device->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1));
      set(device->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
    }
  }
  if (!useTextures) {
    // An untextured draw shows its vertex colour and alpha: stage 0 selects
    // them itself instead of keeping the operations of the last textured draw,
    // which may select a texture that is no longer bound.
    set(device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1));
    set(device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE));
    set(device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1));
    set(device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE));
  }
  set(device->SetRenderState(D3DRS_LIGHTING, (Flags & dfLighting) ? 1 : 0));
  if (Flags & dfModulateColor) {
    set(device->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD));
    set(device->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID));
  }
  set(device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1));
  set(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA));
  set(device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA));
  set(device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 0));
  set(device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD));
  // Blends colour by source alpha as before, but adds up alpha as source + target * (1 - source).
  // Alpha 0.5 over 0.5 gives 0.75; the shared factors would give 0.25 + 0.25 = 0.5.
  auto separateAlpha = [&] {
    set(device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, 1));
    set(device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE));
    set(device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_INVSRCALPHA));
    set(device->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD));
  };
  // The states above already describe normal blending; each case changes only what differs from
  // it.
  switch (BlendMode) {
    case bmNormal: {
      auto* target = dynamic_cast<T3DSurface9*>(RenderTarget);
      // A premultiplied colour already contains its alpha, so the source factor becomes one;
      // source alpha would apply it twice, turning 0.5 at alpha 0.5 into 0.25. Blend states hold
      // for the whole draw, so one premultiplied texture decides for all stages.
      if (anyPremultiplied)
        set(device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE));
      else if (target && target->Owner && target->Owner->Premultiplied)
        separateAlpha();
      break;
    }
    case bmMaximum:
      set(device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_MAX));
      break;
    case bmSeparateAlpha:
      separateAlpha();
      break;
    case bmOpaque:
      set(device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0));
      break;
  }
  set(device->SetRenderState(D3DRS_ZENABLE, 0));
  // A failed state call (lighting on) leaves the draw undone.
  if (LastResult == drOk)
    LastResult = CheckDxResult(device->DrawPrimitive(type, uint32_t(std::max(0, list->StartVertex)),
                                                     uint32_t(std::max(0, list->PrimitiveCount))),
                               State);
  const bool drawn = LastResult == drOk;
  // Runs after a failed draw too, since a bound texture stays referenced by the device. The
  // results go to marker, so LastResult and State still describe the draw.
  for (int32_t i = 0; useTextures && i < Count; ++i)
    CheckDxResult(device->SetTexture(uint32_t(i), nullptr), marker);
  return drawn;
}

// Binds one stage with linear filtering and clamped edges; nil or a texture of another class
// empties the stage. DrawTextured with dfUseTextures empties stages 0 to Count - 1 afterwards, so
// a texture set here outlasts such a draw only from stage Count upwards.
bool T3DRenderer9::SetTextures(int32_t Stage, TBaseTexture* Texture) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  if (Stage < 0 || Stage > 7) {
    LastResult = drInvalid;
    return false;
  }
  const auto stage = uint32_t(Stage);
  auto set = [&](HRESULT R) { LastResult = CheckDxResult(R, State); };
  if (auto* volume = dynamic_cast<TVolumeTexture9*>(Texture)) {
    volume->Commit();
    set(device->SetTexture(stage, volume->Texture));
    set(device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR));
    set(device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR));
    set(device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP));
    set(device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP));
    set(device->SetSamplerState(stage, D3DSAMP_ADDRESSW, D3DTADDRESS_CLAMP));
  } else if (auto* texture = dynamic_cast<T3DTexture9*>(Texture)) {
    texture->Commit();
    set(device->SetTexture(stage, texture->Texture));
    set(device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR));
    set(device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR));
    set(device->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP));
    set(device->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP));
  } else {
    set(device->SetTexture(stage, nullptr));
  }
  return LastResult == drOk;
}

// Mipmaps counts only as zero or not zero; the number itself is not passed on.
T3DTexture* T3DRenderer9::CreateTexture(TTextureKind Kind, int32_t Width, int32_t Height, int32_t Mipmaps) {
  TCallScope scope(this);
  if (!DeviceOrLost()) return nullptr;
  uint8_t marker = 0;
  T3DTexture9* texture = CreateTexture9(Store, Kind, Width, Height, Mipmaps != 0, false, LastResult, marker);
  // CreateTexture9 reports into marker rather than State, and only the value 2 is carried over, as
  // a lost device.
  if (marker == 2) State = dsLost;
  return texture;
}

TVolumeTexture* T3DRenderer9::CreateVolumeTexture(int32_t Width, int32_t Height, int32_t Depth) {
  TCallScope scope(this);
  if (!DeviceOrLost()) return nullptr;
  uint8_t marker = 0;
  TVolumeTexture9* volume = CreateVolumeTexture9(Store, Width, Height, Depth, false, LastResult, marker);
  if (marker == 2) State = dsLost;
  return volume;
}

T3DVertexList* T3DRenderer9::CreateVertexList(int32_t VertexCount, uint32_t Components,
                                              int32_t TexCoordCount) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return nullptr;
  // The upper bound also limits the size computed below, which is count times stride: 4 vertices
  // of 24 bytes need 96.
  if (VertexCount < 1 || VertexCount > kMaxVertexCount) {
    LastResult = drInvalid;
    return nullptr;
  }
  const TVertexLayout layout = ComputeVertexLayout(Components, TexCoordCount);
  IDirect3DVertexBuffer9* buffer = nullptr;
  LastResult = CheckDxResult(device->CreateVertexBuffer(uint32_t(VertexCount * layout.Stride), 0,
                                                        layout.Format, D3DPOOL_DEFAULT, &buffer, nullptr),
                             State);
  if (LastResult != drOk) return nullptr;
  auto* list = core::Create<T3DVertexList9>();
  // The list takes over the buffer's only reference. It is created after the buffer, so a failed
  // creation leaves nothing to free.
  list->Buffer = buffer;
  list->Layout = layout;
  list->VertexCount = VertexCount;
  list->Store = Store;
  Store->VertexLists->Add(list);
  return list;
}

bool T3DRenderer9::StretchRect(T3DSurface* Source, T3DSurface* Dest, const TRect* SourceRects,
                               const TRect* DestRects, int32_t Count) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  auto* source = dynamic_cast<T3DSurface9*>(Source);
  auto* dest = dynamic_cast<T3DSurface9*>(Dest);
  if (!source || !dest || Count < 0 || (Count > 0 && (!SourceRects || !DestRects))) {
    LastResult = drInvalid;
    return false;
  }
  LastResult = drOk;
  // Rectangles are copied pairwise by index, up to the first failure; copies already made stay in
  // the target. A count of 0 succeeds.
  for (int32_t i = 0; i < Count && LastResult == drOk; ++i) {
    const RECT s = ToRECT(SourceRects[i]), d = ToRECT(DestRects[i]);
    LastResult =
        CheckDxResult(device->StretchRect(source->Surface, &s, dest->Surface, &d, D3DTEXF_NONE), State);
  }
  return LastResult == drOk;
}

// Only stores the mode, so it works without a device; the next DrawTextured turns it into render
// states.
bool T3DRenderer9::SetBlendMode(TBlendMode Mode) {
  BlendMode = Mode;
  return true;
}

bool T3DRenderer9::SetTransforms(TTransformKind Kind, const TMatrix4& Matrix) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  D3DTRANSFORMSTATETYPE type;
  switch (Kind) {
    case tkWorld:
      type = D3DTS_WORLD;
      break;
    case tkView:
      type = D3DTS_VIEW;
      break;
    case tkProjection:
      type = D3DTS_PROJECTION;
      break;
    default:
      LastResult = drInvalid;
      return false;
  }
  D3DMATRIX m;
  // Copies the 64 bytes as they are, without transposing, so TMatrix4 must have the 4 by 4 float
  // layout of D3DMATRIX.
  std::memcpy(m.m, Matrix, sizeof m.m);
  LastResult = CheckDxResult(device->SetTransform(type, &m), State);
  return LastResult == drOk;
}

bool T3DRenderer9::SetRenderStates(bool NoCulling) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  LastResult =
      CheckDxResult(device->SetRenderState(D3DRS_CULLMODE, NoCulling ? D3DCULL_NONE : D3DCULL_CCW), State);
  return LastResult == drOk;
}

// Fills just one of the shader's two pointers, and SetShader later tells the kinds apart by which
// one is set.
T3DShader* T3DRenderer9::CreateShader(std::span<const uint8_t> Code, bool ForVertex) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return nullptr;
  const std::span<const uint8_t> source = ShaderSourceOf(Code);
  if (source.empty()) return (LastResult = drInvalid, nullptr);
  const auto length = uint32_t(source.size());
  auto* shader = core::Create<T3DShader9>();
  const HRESULT r = ForVertex ? device->CreateVertexShader(source.data(), length, &shader->VertexShader)
                              : device->CreatePixelShader(source.data(), length, &shader->PixelShader);
  LastResult = CheckDxResult(r, State);
  if (LastResult != drOk) {
    shader->Free();
    return nullptr;
  }
  // Marked valid and entered in the store's list only after the device accepted the code; a failed
  // shader was freed above.
  shader->Valid = true;
  shader->Store = Store;
  Store->Shaders->Add(shader);
  return shader;
}

bool T3DRenderer9::SetShader(T3DShader* Shader) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  auto* shader = dynamic_cast<T3DShader9*>(Shader);
  // Setting one kind leaves the other as it is. Both are removed together by passing nil, or a
  // shader with neither pointer.
  if (shader && shader->PixelShader) {
    LastResult = CheckDxResult(device->SetPixelShader(shader->PixelShader), State);
  } else if (shader && shader->VertexShader) {
    LastResult = CheckDxResult(device->SetVertexShader(shader->VertexShader), State);
  } else {
    LastResult = CheckDxResult(device->SetVertexShader(nullptr), State);
    LastResult = CheckDxResult(device->SetPixelShader(nullptr), State);
  }
  return LastResult == drOk;
}

bool T3DRenderer9::SetShaderConstants(int32_t StartRegister, std::span<const float> Values, int32_t Count,
                                      bool ForVertex) {
  TCallScope scope(this);
  IDirect3DDevice9Ex* device = DeviceOrLost();
  if (!device) return false;
  constexpr int32_t kMaxRegisters = 256;
  // The limit on Count keeps the copy inside the stack array of 4 * 256 = 1024 floats.
  if (StartRegister < 0 || Count < 0 || Count > kMaxRegisters) return (LastResult = drInvalid, false);
  // Missing components are 0; the registers are built on the stack (no allocation per draw).
  float registers[4 * kMaxRegisters];
  const size_t wanted = size_t(4 * Count);
  // With Count 2 and five values, wanted is 8 and given is 5, so three zeros follow. Values beyond
  // 4 * Count are ignored.
  const size_t given = std::min(wanted, Values.size());
  std::copy_n(Values.data(), given, registers);
  std::fill(registers + given, registers + wanted, 0.0f);
  const HRESULT r =
      ForVertex ? device->SetVertexShaderConstantF(uint32_t(StartRegister), registers, uint32_t(Count))
                : device->SetPixelShaderConstantF(uint32_t(StartRegister), registers, uint32_t(Count));
  LastResult = CheckDxResult(r, State);
  return LastResult == drOk;
}

}  // namespace render3d
