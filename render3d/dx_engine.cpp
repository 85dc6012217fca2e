/*
 * Creates, resets and releases Direct3D 9Ex devices for the renderers, and answers questions about
 * adapters and their abilities. A renderer request runs at once on the GUI thread; from elsewhere
 * it becomes a request object that is posted, comes back through HandleEvent and ends in the same
 * InternalCreateRenderer. That method finds or makes the device store, placement record and panel
 * attached to the drawing device, obtains a device, and then registers the renderer or reports the
 * failure. Engine state is used under Direct3DLock, while posting takes the application guard, so
 * posts are made after the Direct3D lock is left. A small device of the engine's own, on a hidden
 * window, serves to test whether devices are usable.
 */
#include "render3d/dx_engine.h"

#include <algorithm>
#include <cfenv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string_view>
#include <thread>
#include <utility>

#include "core/application.h"
#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "core/threads.h"
#include "core/utf8.h"
#include "graphics/raster/fast_dib.h"
#include "platform/d3d9/d3d9.h"
#include "platform/window/monitors.h"
#include "platform/window/windows.h"
#include "render3d/dx_log.h"
#include "render3d/dx_renderer.h"
#include "render3d/named_shaders.h"
#include "render3d/video_wrapper.h"
#include "render3d/win_panel.h"

namespace render3d {

using namespace platform::d3d9;

std::atomic<bool> UseAdditionalSwapChains{false};
std::atomic<int32_t> PresentIntervalDefault{1};
std::atomic<uint32_t> ReleaseWaitMs{2000};

namespace {

void Log(const std::string& Line) { DxLog(Line); }
std::string RectText(const TRect& R) { return DxRectText(R); }

// Zero until an engine has registered with an application; each later engine that registers
// overwrites it with its own id.
std::atomic<uint32_t> CreateEventIdValue{0};

bool OnGuiThread() { return core::IsMainThread(); }

TRect ToRect(const platform::TMonitorRect& R) { return {R.Left, R.Top, R.Right, R.Bottom}; }

}  // namespace

uint32_t CreateEventId() { return CreateEventIdValue.load(); }

// The settings are not Direct3D's own codes and must go through here: a raw 1 would mean
// D3DPRESENT_INTERVAL_ONE to the device, while setting 1 stands for immediate.
uint32_t PresentIntervalOf(int32_t Setting) {
  switch (Setting) {
    case 0:
      return D3DPRESENT_INTERVAL_DEFAULT;
    case 1:
      return D3DPRESENT_INTERVAL_IMMEDIATE;
    case 2:
      return D3DPRESENT_INTERVAL_ONE;
    default:
      core::AssertionFailure("DXDev3D: present interval " + std::to_string(Setting), __FILE_NAME__, __LINE__);
  }
}

// The two S_PRESENT codes count as success here, so a caller that must notice them has to compare
// the raw result, as CheckDeviceState does. A lost device gives drFailed with marker 2 and logs
// "Dx Error = -2005530520  $FFFFFFFF88760868".
TDxResult CheckDxResult(int32_t Result, uint8_t& LostMarker) {
  LostMarker = 0;
  TDxResult kind;
  if (Result == D3D_OK || Result == S_PRESENT_MODE_CHANGED || Result == S_PRESENT_OCCLUDED) return drOk;
  if (Result == E_NOTIMPL || Result == D3DERR_INVALIDCALL)
    kind = drInvalid;
  else if (Result == D3DERR_OUTOFVIDEOMEMORY)
    kind = drOutOfVideoMemory;
  else
    kind = drFailed;
  if (Result == D3DERR_DEVICELOST) LostMarker = 2;
  char text[64];
  std::snprintf(text, sizeof text, "Dx Error = %" PRId32 "  $%08" PRIX64, Result, uint64_t(int64_t(Result)));
  Log(text);
  return kind;
}

TDxResult CheckDxResult(int32_t Result, std::atomic<TDeviceState>& State) {
  uint8_t marker = 0;
  const TDxResult kind = CheckDxResult(Result, marker);
  // The marker is cast straight to the state, so the enum must keep ready at 0 and lost at 2.
  // State is written on every call: a failure other than a loss also leaves it ready, and the
  // caller has to act on the returned kind.
  State = TDeviceState(marker);
  return kind;
}

// ---- Records -------------------------------------------------------------------

TCapsWrapper::TCapsWrapper() : Caps(new D3DCAPS9), Identifier(new D3DADAPTER_IDENTIFIER9) {}
TCapsWrapper::~TCapsWrapper() {
  delete Caps;
  delete Identifier;
}

void TInitData::Dispose() {
  {
    TDirect3DGuard guard(Direct3DLock());
    if (Renderer && Renderer->PendingRequest == this) {
      // Dropped unserved (the GUI thread's queue went): no device will come.
      Renderer->PendingRequest = nullptr;
      TDeviceState pending = dsPending;
      // Only a state that is still pending turns into lost; one that has meanwhile been set to
      // something else is kept.
      Renderer->State.compare_exchange_strong(pending, dsLost);
      Renderer->PendingSettled();
    }
    Renderer = nullptr;
  }
  // Released after the lock above has been left, because this may be the last reference and would
  // then start the drawing device's own disposal.
  core::FreeAndNilObj(Device);
  TRefObject::Dispose();
}

// Device is still set only when the request was never served, since ReleaseDevice takes the
// pointer out first. A dropped request therefore gives up its reference here, without the wait and
// without restoring a window.
void TReleaseData::Dispose() {
  if (Device) Device->Release();
  Device = nullptr;
  TRefObject::Dispose();
}

// ---- Unit start ----------------------------------------------------------------

bool Check3DHardware9() {
  IDirect3D9Ex* object = nullptr;
  if (Direct3DCreate9Ex(D3D_SDK_VERSION | D3D_SDK_DEBUG_BIT, &object) != D3D_OK || !object) return false;
  D3DCAPS9 caps;
  const bool ok = object->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps) == D3D_OK &&
                  (caps.DevCaps & D3DDEVCAPS_HWRASTERIZATION);
  object->Release();
  return ok;
}

namespace {

T3DEngine* CreateEngine9() {
  IDirect3D9Ex* object = nullptr;
  if (Direct3DCreate9Ex(D3D_SDK_VERSION, &object) != D3D_OK || !object) return nullptr;
  return core::Create<T3DEngine9>(object);
}

// Returns the slot by reference, so that the maker and FinalizeDirect3DUnit work on the same
// pointer. Being a plain pointer, the window is not destroyed by static destruction at exit; only
// the finalizer deletes it.
platform::TDumbWindow*& HiddenWindowSlot() {
  static platform::TDumbWindow* window = nullptr;
  return window;
}

}  // namespace

void InitDirect3DUnit() {
  // Shader compilers and drivers may compute with values that would trap.
  fedisableexcept(FE_ALL_EXCEPT);
  RegisterShaderResources();
  Check3DHardware = &Check3DHardware9;
  Check3DHardwareEntry.MarkInstalled();
  Create3DEngine = &CreateEngine9;
  Create3DEngineEntry.MarkInstalled();
  CreateDrawProxyHook = &CreateProxy3D;
  CreateDrawProxyHookEntry.MarkInstalled();
}

platform::TDumbWindow& SharedHiddenWindow() {
  TDirect3DGuard guard(Direct3DLock());
  platform::TDumbWindow*& window = HiddenWindowSlot();
  // The lock makes the first use by two threads create one window only. The returned reference is
  // valid until FinalizeDirect3DUnit.
  if (!window) window = new platform::TDumbWindow;
  return *window;
}

void FinalizeDirect3DUnit() {
  TDirect3DGuard guard(Direct3DLock());
  delete HiddenWindowSlot();
  HiddenWindowSlot() = nullptr;
  ReleaseStagingKeys();
}

// ---- T3DEngine9 ----------------------------------------------------------------

T3DEngine9::T3DEngine9(IDirect3D9Ex* Direct3D)
    : PresentInterval(PresentIntervalOf(PresentIntervalDefault.load())),
      Direct3D_(Direct3D),
      CapsCache_(core::Create<core::TList>()),
      OwnParams_(new D3DPRESENT_PARAMETERS) {
  // The application guard is never held together with the Direct3D lock:
  // device work may wait for the GUI thread, which may wait for the guard.
  const auto handler = core::TEventHandler::Of<&T3DEngine9::HandleEvent>(this);
  {
    core::TApplicationGuard app;
    if (app.Get()) {
      // One handler is registered under three ids, and HandleEvent chooses the work by the id it
      // receives. Without an application the ids stay 0, which PostToGui treats as a refusal.
      CreateEventId_ = app.Get()->Add(handler);
      CreateEventIdValue = CreateEventId_;
      ResetEventId_ = app.Get()->Add(handler);
      OwnDeviceEventId_ = app.Get()->Add(handler);
      AppSerial_ = app.Get()->Serial();
    }
  }
  if (OnGuiThread())
    MakeOwnDevice();
  else
    PostToGui(OwnDeviceEventId_, nullptr);
}

bool T3DEngine9::PostToGui(uint32_t Id, core::TRefObject* Data) {
  core::TApplicationGuard app;
  if (app.Get() && Id) return app.Get()->Post(Id, Data);
  core::Free(Data);
  return false;
}

void T3DEngine9::Dispose() {
  {
    const auto handler = core::TEventHandler::Of<&T3DEngine9::HandleEvent>(this);
    core::TApplicationGuard app;
    // The ids mean something only to the application that issued them. The serial check keeps a
    // later application, which may have given the same numbers to other handlers, from losing
    // those.
    if (app.Get() && app.Get()->Serial() == AppSerial_ && CreateEventId_) {
      app.Get()->RemoveItem(CreateEventId_, handler);
      app.Get()->RemoveItem(ResetEventId_, handler);
      app.Get()->RemoveItem(OwnDeviceEventId_, handler);
    }
  }
  // Taken only after the handlers are removed and the application guard is left, so the two locks
  // are not held together.
  TDirect3DGuard guard(Direct3DLock());
  CapsCache_->FreeItems();
  core::FreeAndNilObj(CapsCache_);
  if (OwnDevice_) OwnDevice_->Release();
  OwnDevice_ = nullptr;
  delete OwnParams_;
  OwnParams_ = nullptr;
  if (Direct3D_) Direct3D_->Release();
  Direct3D_ = nullptr;
  T3DEngine::Dispose();
}

void T3DEngine9::HandleEvent(core::TRefObject*, uint32_t Id, core::TRefObject* Data) {
  if (Id == CreateEventId_) {
    if (auto* init = dynamic_cast<TInitData*>(Data)) {
      TDirect3DGuard guard(Direct3DLock());
      // A renderer whose last reference is going is not made a device any more.
      T3DRenderer9* renderer = init->Renderer;
      // TryAddRef also gives this method a reference of its own, which keeps the renderer alive
      // through a Kill on failure until TSettle has reported the outcome and freed it.
      if (renderer && renderer->TryAddRef()) {
        // The asking thread may wait for the outcome (TDrawProxy::Setup),
        // which it is told whatever happens here.
        struct TSettle {
          T3DRenderer9* Renderer;
          ~TSettle() {
            Renderer->PendingSettled();
            Renderer->Free();
          }
        } settle{renderer};
        // A separate variable, because InternalCreateRenderer sets its argument to null on
        // failure; TSettle still needs the real pointer.
        T3DRenderer9* made = renderer;
        InternalCreateRenderer(init->Device, init->Params, made);
      }
    } else if (auto* release = dynamic_cast<TReleaseData*>(Data)) {
      ReleaseDevice(*release);
    }
  } else if (Id == ResetEventId_) {
    ResetOwnDevice();
  } else if (Id == OwnDeviceEventId_) {
    MakeOwnDevice();
  }
}

void T3DEngine9::ReleaseDevice(TReleaseData& Request) {
  IDirect3DDevice9Ex* device = Request.Device;
  // The reference moves from the request to this method; otherwise the request's Dispose would
  // release the device a second time.
  Request.Device = nullptr;
  if (!device) return;
  // Wait for the other holders (a present in progress) to let go, but only
  // for a bounded time: a holder that never lets go must not hang the GUI.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ReleaseWaitMs.load());
  for (;;) {
    // AddRef followed by Release reads the reference count, as Release returns what remains. With
    // one other holder the count goes 2, 3, 2 and the loop continues; once that holder lets go it
    // goes 1, 2, 1 and the loop ends.
    device->AddRef();
    if (device->Release() == 1) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      Log("T3DEngine9: device still in use after the release wait, releasing");
      break;
    }
    std::this_thread::yield();
  }
  device->Release();
  // The window is moved back only after this reference is gone. The step is skipped for a zero
  // Window, and while CheckDeviceState reports devices unusable, for instance on a locked
  // workstation.
  if (Request.Window && CheckDeviceState()) {
    Log("Setwndposlocal " + RectText(Request.Placement));
    platform::SetWindowRect(Request.Window, {Request.Placement.Left, Request.Placement.Top,
                                             Request.Placement.Right, Request.Placement.Bottom});
    platform::ShowWindowHandle(Request.Window, true);
  }
}

void T3DEngine9::PostRelease(IDirect3DDevice9Ex* Device, TWindowHandle Window, const TRect& Placement) {
  // The request takes over the caller's reference to Device, so the caller must not release it
  // again.
  auto* request = core::Create<TReleaseData>();
  request->Device = Device;
  request->Window = Window;
  request->Placement = Placement;
  if (OnGuiThread()) {
    ReleaseDevice(*request);
    request->Free();
    return;
  }
  // Without an application nobody would serve the request: it is released here.
  PostToGui(CreateEventId_, request);
}

void T3DEngine9::MakeOwnDevice() {
  TDirect3DGuard guard(Direct3DLock());
  // Makes repeated calls harmless: an existing own device is kept, never replaced.
  if (OwnDevice_ || !Direct3D_) return;
  D3DDISPLAYMODE mode;
  Direct3D_->GetAdapterDisplayMode(0, &mode);
  platform::TDumbWindow& window = SharedHiddenWindow();
  window.SetBounds({0, 0, 16, 16});
  if (!window.Handle()) return;
  *OwnParams_ = D3DPRESENT_PARAMETERS{};
  // The parameters live in a member because ResetOwnDevice and CheckDeviceState pass the same
  // block to ResetEx later.
  OwnParams_->BackBufferWidth = 16;
  OwnParams_->BackBufferHeight = 16;
  OwnParams_->BackBufferFormat = mode.Format;
  OwnParams_->BackBufferCount = 1;
  OwnParams_->SwapEffect = D3DSWAPEFFECT_COPY;
  OwnParams_->Windowed = 1;
  OwnParams_->PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  // If this fails, OwnDevice_ stays null and CheckDeviceState can then answer from the workstation
  // lock alone.
  LastResult = CheckDxResult(Direct3D_->CreateDeviceEx(0, D3DDEVTYPE_HAL, window.Handle(),
                                                       D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED |
                                                           D3DCREATE_SOFTWARE_VERTEXPROCESSING,
                                                       OwnParams_, nullptr, &OwnDevice_),
                             LostMarker);
}

void T3DEngine9::ResetOwnDevice() {
  TDirect3DGuard guard(Direct3DLock());
  if (OwnDevice_) OwnDevice_->ResetEx(OwnParams_, nullptr);
}

core::TRef<TRendererDevice> T3DEngine9::CreateOffscreenDevice(int32_t Width, int32_t Height) {
  auto device = core::New<TWinOffscreenDevice>();
  device->SetSize(Width, Height);
  return device;
}

TRect T3DEngine9::AdapterMonitorRect(int32_t Adapter) {
  // Monitor handles of this platform layer are one-based indexes with 0 for none, so handle 1 asks
  // for monitor 0. No lock is taken here; GetAdapterForRect and GetDisplayMode call it with
  // Direct3DLock held.
  const HMONITOR monitor = Direct3D_ ? Direct3D_->GetAdapterMonitor(uint32_t(Adapter)) : 0;
  platform::TMonitorInfo info;
  if (!monitor || !platform::GetMonitorInfo(int32_t(monitor - 1), info)) return {};
  return ToRect(info.Bounds);
}

// Picks the adapter whose monitor overlaps Rect most. For monitors spanning 0 to 1920 and 1920 to
// 3840, a rectangle from 1800 to 2200 that is 100 high overlaps them by 12000 and 28000, so
// adapter 1 wins. A tie goes to the lower index, and no overlap at all gives adapter 0.
int32_t T3DEngine9::GetAdapterForRect(const TRect& Rect) {
  TDirect3DGuard guard(Direct3DLock());
  if (!Direct3D_) return 0;
  const platform::TMonitorRect r{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
  int32_t best = 0;
  int64_t bestArea = 0;
  const int32_t count = int32_t(Direct3D_->GetAdapterCount());
  for (int32_t adapter = 0; adapter < count; ++adapter) {
    const TRect m = AdapterMonitorRect(adapter);
    const int64_t area = platform::OverlapArea(r, {m.Left, m.Top, m.Right, m.Bottom});
    if (area > bestArea) {
      bestArea = area;
      best = adapter;
    }
  }
  return best;
}

// The caller must hold Direct3DLock and have checked Direct3D_. The result is borrowed: the cache
// owns it until the engine is disposed. LastResult and LostMarker change only when the adapter was
// not cached yet.
TCapsWrapper* T3DEngine9::FindCaps(int32_t Adapter) {
  for (int32_t i = 0; i < CapsCache_->Count(); ++i) {
    auto* caps = static_cast<TCapsWrapper*>(CapsCache_->GetItem(i));
    if (caps->Adapter == Adapter) return caps;
  }
  auto* caps = core::Create<TCapsWrapper>();
  LastResult =
      CheckDxResult(Direct3D_->GetDeviceCaps(uint32_t(Adapter), D3DDEVTYPE_HAL, caps->Caps), LostMarker);
  if (LastResult == drOk)
    LastResult =
        CheckDxResult(Direct3D_->GetAdapterIdentifier(uint32_t(Adapter), 0, caps->Identifier), LostMarker);
  if (LastResult != drOk) {
    caps->Free();  // not cached: the next call asks again
    return nullptr;
  }
  caps->Adapter = Adapter;
  CapsCache_->Add(caps);
  return caps;
}

uint32_t T3DEngine9::GetAdapterValue(const core::UString& Name, int32_t Adapter) {
  return AdapterValue(Name, Adapter);
}

uint32_t T3DEngine9::AdapterValue(std::u16string_view Name, int32_t Adapter) {
  // Names match in any case, without a lowered copy: the drawing asks for the
  // hardware level every frame.
  enum TValue { vPixelShader, vMaxTexWidth, vMaxTexHeight, vMaxAnisotropy, vRaster, vVendor, vDevice, vSubSys,
                vRevision };
  static constexpr std::pair<std::u16string_view, TValue> kNames[] = {
      {u"pixelshaderversion", vPixelShader}, {u"maxtexwidth", vMaxTexWidth}, {u"maxtexheight", vMaxTexHeight},
      {u"maxanisotropy", vMaxAnisotropy},    {u"raster", vRaster},           {u"vendor", vVendor},
      {u"deviceid", vDevice},                {u"subsysid", vSubSys},         {u"revision", vRevision}};
  const auto* named = std::find_if(std::begin(kNames), std::end(kNames),
                                   [&](const auto& Entry) { return core::SameText(Entry.first, Name); });
  // An unknown name is answered before the lock is taken. Since 0 also stands for a failed query,
  // callers cannot tell the two apart from a real zero.
  if (named == std::end(kNames)) return 0;
  TDirect3DGuard guard(Direct3DLock());
  if (!Direct3D_) return 0;
  TCapsWrapper* w = FindCaps(Adapter);
  if (!w) return 0;
  const D3DCAPS9& c = *w->Caps;
  const D3DADAPTER_IDENTIFIER9& id = *w->Identifier;
  switch (named->second) {
    case vPixelShader:
      return c.PixelShaderVersion;
    case vMaxTexWidth:
      return c.MaxTextureWidth;
    case vMaxTexHeight:
      return c.MaxTextureHeight;
    case vMaxAnisotropy:
      return c.MaxAnisotropy;
    case vRaster:
      return c.RasterCaps;
    case vVendor:
      return id.VendorId;
    case vDevice:
      return id.DeviceId;
    case vSubSys:
      return id.SubSysId;
    case vRevision:
      return id.Revision;
  }
  return 0;
}

core::UString T3DEngine9::GetAdapterString(const core::UString& Name, int32_t Adapter) {
  TDirect3DGuard guard(Direct3DLock());
  // "vendor" is the one name known here, and it yields the adapter's description text, whereas
  // AdapterValue gives the numeric vendor id for the same name.
  if (!Direct3D_ || core::UnicodeLowerCase(Name) != u"vendor") return {};
  TCapsWrapper* w = FindCaps(Adapter);
  if (!w) return {};
  // The field holds 512 characters; the bound of 511 stops the read inside it even when no
  // terminator is present.
  std::string description(w->Identifier->Description, strnlen(w->Identifier->Description, 511));
  return core::UTF8ToUTF16(description);
}

bool T3DEngine9::GetDisplayMode(TDisplayModeInfo& Mode, int32_t Adapter) {
  TDirect3DGuard guard(Direct3DLock());
  if (!Direct3D_) return false;
  D3DDISPLAYMODE mode;
  LastResult = CheckDxResult(Direct3D_->GetAdapterDisplayMode(uint32_t(Adapter), &mode), LostMarker);
  if (LastResult == drOk) {
    Mode.RefreshRate = int32_t(mode.RefreshRate);
    Mode.Format = int32_t(mode.Format);
  }
  // Set even when the mode query failed; in that case RefreshRate and Format keep what the caller
  // had in them.
  Mode.Bounds = AdapterMonitorRect(Adapter);
  return LastResult == drOk;
}

// The result depends on the thread. On the GUI thread it is a finished renderer, or null after a
// failure. Elsewhere it is a renderer that is still pending or already lost, so the caller must
// look at its State before drawing.
T3DRenderer* T3DEngine9::CreateRenderer(TDrawDevice* Device, const TRendererParams& Params) {
  auto* renderer = core::Create<T3DRenderer9>(Device);
  renderer->UseSwapChain =
      UseAdditionalSwapChains.load() || dynamic_cast<TWinOffscreenDevice*>(Device) != nullptr;
  if (!OnGuiThread()) {
    auto* request = core::Create<TInitData>();
    {
      // The request is filled and linked to the renderer before it is posted, so the GUI thread
      // cannot meet a half-filled one. The block ends before PostToGui because that takes the
      // application guard.
      TDirect3DGuard guard(Direct3DLock());
      request->Device = Device;
      core::AddRef(Device);
      request->Renderer = renderer;
      request->Params = Params;
      renderer->MarkPending();
      renderer->PendingRequest = request;
    }
    // A refused post releases the request, which unlinks it: the renderer stays lost.
    if (!PostToGui(CreateEventId_, request)) {
      renderer->State = dsLost;
      renderer->PendingSettled();
    }
    return renderer;
  }
  TDirect3DGuard guard(Direct3DLock());
  T3DRenderer9* made = renderer;
  InternalCreateRenderer(Device, Params, made);
  return made;
}

bool T3DEngine9::CheckDeviceState() {
  bool ok = !platform::IsWorkstationLocked();
  if (!ok) return false;
  bool postReset = false;
  {
    TDirect3DGuard guard(Direct3DLock());
    if (!OwnDevice_) return ok;
    const HRESULT r = OwnDevice_->CheckDeviceState(SharedHiddenWindow().Handle());
    // Raw codes are compared here because CheckDxResult would turn both S_PRESENT codes into drOk.
    if (r == D3DERR_DEVICELOST || r == S_PRESENT_MODE_CHANGED || r == S_PRESENT_OCCLUDED)
      ok = false;
    else if (r == D3DERR_DEVICENOTRESET && OnGuiThread())
      ok = OwnDevice_->ResetEx(OwnParams_, nullptr) == D3D_OK;
    else if (r == D3DERR_DEVICENOTRESET)
      postReset = true;
  }
  // Posted once the Direct3D lock has been left. The reset happens later on the GUI thread, so its
  // outcome is not part of the value returned.
  if (postReset) PostToGui(ResetEventId_, nullptr);
  return ok;
}

// A pixel shader version of 2.0 gives level 1 for vendor 0x8086 and level 2 for every other
// vendor; 0x8086 needs 3.0 for level 2. When the adapter cannot be queried both values are 0, and
// so is the level.
uint8_t T3DEngine9::GetHardwareLevel(int32_t Adapter) {
  const uint32_t v = AdapterValue(u"Vendor", Adapter);
  const uint32_t p = AdapterValue(u"PixelShaderVersion", Adapter);
  if (v == 0x8086) return p >= D3DPS_VERSION(3, 0) ? 2 : p >= D3DPS_VERSION(2, 0) ? 1 : 0;
  return p >= D3DPS_VERSION(2, 0) ? 2 : 0;
}

void T3DEngine9::InternalCreateRenderer(TDrawDevice* Device, const TRendererParams& Params,
                                        T3DRenderer9*& Renderer) {
  // HandleEvent and CreateRenderer already hold this lock when they call, so it has to be
  // re-entrant.
  TDirect3DGuard guard(Direct3DLock());
  XYL_ASSERT(Direct3D_ != nullptr, "DXDev3D: no Direct3D object");
  const TWindowHandle w = Device->WindowHandle;
  auto* rw = Device->FindAttachment<TRectangleWrapper>();
  if (!rw) {
    rw = core::Create<TRectangleWrapper>();
    Device->Attachments->Add(rw);
  }
  TRect c;
  if (Device->Exclusive) {
    rw->Placement = Params.Bounds;
    // The back buffer needs only a size, so the rectangle is moved to the origin: bounds from
    // 1920,0 to 3840,1080 become 0,0 to 1920,1080, while Placement keeps the original position.
    c = {0, 0, Params.Bounds.Right - Params.Bounds.Left, Params.Bounds.Bottom - Params.Bounds.Top};
  } else {
    rw->Placement = Device->Bounds;
    c = Device->Bounds;
  }
  const bool exclusive = Device->Exclusive && !rw->ForceWindowed;
  // The flag counts for one creation only; the next one may be exclusive again.
  rw->ForceWindowed = false;
  auto* store = Device->FindAttachment<TDevStore>();
  if (!store) {
    store = core::Create<TDevStore>(this, Device);
    Device->Attachments->Add(store);
  }
  // Null for a new store and after a Discard; otherwise the device that earlier renderers of this
  // drawing device already use.
  IDirect3DDevice9Ex* device = store->Device;
  bool composition = false;
  const bool composited = raster::DwmIsCompositionEnabled(&composition) == 0 && composition;
  // With desktop composition on, a windowed device ignores the configured interval. A failed
  // composition query counts as no composition, and the configured interval is then used.
  const uint32_t interval = (!exclusive && composited) ? D3DPRESENT_INTERVAL_DEFAULT : PresentInterval;

  TWinPanel* panel = Device->FindAttachment<TWinPanel>();
  // A panel belongs to the window it was made for. If the drawing device has a new handle, the old
  // panel leaves the attachment list before it is freed, so the list never holds a dead entry.
  if (panel && panel->ParentWindow != w) {
    Device->Attachments->Remove(panel);
    core::FreeAndNilObj(panel);
  }
  if (!panel) panel = core::Create<TWinPanel>(Device);

  D3DPRESENT_PARAMETERS p;
  if (!exclusive) {
    p.SwapEffect = D3DSWAPEFFECT_COPY;
    p.BackBufferCount = 1;
    Log("T3DEngine9.InternalCreateRenderer: init windowed device: " + RectText(rw->Placement));
    panel->SetWindowPos(c);
    panel->ShowWindow(!IsEmptyRect(c));
    p.Windowed = 1;
  } else {
    Log("T3DEngine9.InternalCreateRenderer - exclusive");
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.FullScreen_RefreshRateInHz = uint32_t(Params.RefreshRate);
    p.BackBufferCount = FullScreenBackBufferCount;
    p.Windowed = 0;
  }
  // Clamping comes before the cast: a rectangle from 10 to 0 would give -10, which as an unsigned
  // width is 4294967286.
  p.BackBufferWidth = uint32_t(std::max(0, c.Right - c.Left));
  p.BackBufferHeight = uint32_t(std::max(0, c.Bottom - c.Top));
  p.BackBufferFormat = Params.Format ? D3DFORMAT(Params.Format) : D3DFMT_X8R8G8B8;
  p.PresentationInterval = interval;
  const uint32_t flags =
      D3DCREATE_FPU_PRESERVE | D3DCREATE_MULTITHREADED | D3DCREATE_SOFTWARE_VERTEXPROCESSING;

  // Needed for the case of an existing device with swap chains, where no device call is made
  // before LastResult is tested.
  LastResult = drOk;
  if (!exclusive) {
    // Three windowed cases: without a device one is created; with one and no swap chains the whole
    // device is reset to the new size; with swap chains the shared device is left alone and only a
    // chain is added below.
    if (!device) {
      LastResult = CheckDxResult(Direct3D_->CreateDeviceEx(uint32_t(Params.Adapter), D3DDEVTYPE_HAL,
                                                           panel->Handle(), flags, &p, nullptr, &device),
                                 Renderer->State);
    } else if (!Renderer->UseSwapChain) {
      Log("before reseteX");
      LastResult = CheckDxResult(device->ResetEx(&p, nullptr), Renderer->State);
    }
    if (Renderer->UseSwapChain && LastResult == drOk) {
      // The chain must present into this panel, as a shared device may have been created on a
      // different window.
      p.hDeviceWindow = panel->Handle();
      LastResult =
          CheckDxResult(device->CreateAdditionalSwapChain(&p, &Renderer->SwapChain), Renderer->State);
    }
  } else {
    p.hDeviceWindow = w;
    if (device) {
      // The store's earlier device goes first: exclusive mode makes a new one.
      store->Discard();
      // Discard gave up the store's reference, so the old pointer must not survive: if the
      // creation below failed, it would otherwise be put back into the store.
      device = nullptr;
    }
    LastResult = CheckDxResult(
        Direct3D_->CreateDeviceEx(uint32_t(Params.Adapter), D3DDEVTYPE_HAL, w, flags, &p, nullptr, &device),
        Renderer->State);
    // Exclusive mode uses the device's own chain, number 0, instead of adding one.
    if (Renderer->UseSwapChain && LastResult == drOk)
      LastResult = CheckDxResult(device->GetSwapChain(0, &Renderer->SwapChain), Renderer->State);
  }
  // Done before the result is tested, so that a device whose swap chain could not be made is still
  // owned by the store and can be used by the next attempt.
  if (device && !store->Device) {
    store->Device = device;
    store->ExclusiveDevice = exclusive;
  }
  Log("T3DEngine9.InternalCreateRenderer: create device res= " + std::to_string(int(LastResult)));

  if (LastResult != drOk) {
    // Remembered first, because the link is cut just below and the choice between keeping and
    // freeing the renderer depends on it.
    const bool posted = Renderer->PendingRequest != nullptr;
    if (Renderer->PendingRequest) {
      // Both directions are cleared, so the request's Dispose will not touch this renderer again.
      Renderer->PendingRequest->Renderer = nullptr;
      Renderer->PendingRequest = nullptr;
    }
    // A posted creation's renderer belongs to the thread that asked for it:
    // it is told through OnKilled, or left lost, never freed under its owner.
    Renderer->State = dsLost;
    if (Renderer->OnKilled)
      Renderer->Kill();
    else if (!posted)
      Renderer->Free();
    Renderer = nullptr;
    return;
  }

  // Only a renderer that succeeded joins the list, so Discard never notifies one that was given
  // up.
  store->Renderers->Add(Renderer);
  Renderer->Store = store;
  Renderer->Exclusive = exclusive;
  Renderer->ExclusiveActive = exclusive;
  // Keeps the drawing device's wish apart from what was granted: after a forced windowed creation
  // Exclusive is false while this is still true.
  Renderer->ExclusiveWanted = Device->Exclusive;
  Renderer->BlendMode = bmNormal;
  Renderer->LastResult = drOk;
  T3DSurface* back = nullptr;
  if (Renderer->GetBackBuffer(back)) Renderer->RenderTarget = back;
  if (Renderer->PendingRequest) {
    Renderer->PendingRequest->Renderer = nullptr;
    Renderer->PendingRequest = nullptr;
  }

  // Capped at 4: a device limit of 16 gives 4, a limit of 2 stays 2, and a failed query gives 0.
  Renderer->MaxAnisotropy = std::min<uint32_t>(GetAdapterValue(u"MaxAnisotropy", Params.Adapter), 4);
  const uint32_t raster = GetAdapterValue(u"Raster", Params.Adapter);
  store->SupportsAnisotropy = raster & D3DPRASTERCAPS_ANISOTROPY;
  Renderer->SupportsLodBias = raster & D3DPRASTERCAPS_MIPMAPLODBIAS;

  // These format checks report into the engine's LostMarker, not the renderer's State, because an
  // unsupported format only switches a feature off. It still writes a "Dx Error" line to the log.
  Renderer->SupportsL8 =
      CheckDxResult(Direct3D_->CheckDeviceFormat(uint32_t(Params.Adapter), D3DDEVTYPE_HAL, p.BackBufferFormat,
                                                 0, D3DRTYPE_TEXTURE, D3DFMT_L8),
                    LostMarker) == drOk;
  // Kept on the engine, so it holds the answer for the adapter of the latest creation.
  SupportsDeepTextures =
      CheckDxResult(Direct3D_->CheckDeviceFormat(uint32_t(Params.Adapter), D3DDEVTYPE_HAL, p.BackBufferFormat,
                                                 0, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16),
                    LostMarker) == drOk;

  // Comes last, when store, render target and feature flags are set, so the handler can draw at
  // once. It runs with the Direct3D lock held.
  if (Renderer->Device && Device->OnPaint) Device->OnPaint(this);
}

}  // namespace render3d
