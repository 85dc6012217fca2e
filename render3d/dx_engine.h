// The engine over the Direct3D 9Ex device layer: adapters, capabilities,
// renderer creation (windowed or exclusive), the device-state check, the
// hardware check and the mapping of device results to TDxResult.
//
// Threads: every operation runs under Direct3DLock (the workstation-lock test
// excepted). Device creation, the reset of the own device and the release of
// exclusive devices run on the GUI thread (core::MainThreadId); other threads
// post them through the application's event list and do not wait.
#pragma once

#include <cstdint>
#include <string_view>

#include "render3d/dev3d_core.h"

namespace platform::d3d9 {
class IDirect3D9Ex;
class IDirect3DDevice9Ex;
struct D3DCAPS9;
struct D3DADAPTER_IDENTIFIER9;
struct D3DPRESENT_PARAMETERS;
}  // namespace platform::d3d9

namespace platform {
class TDumbWindow;
}

namespace render3d {

class T3DRenderer9;

// Maps a device result to its kind; LostMarker := 0, then 2 for DEVICELOST.
// Every kind but drOk writes "Dx Error = <signed decimal>  $<hex, 64-bit sign-extended, 8+ digits>".
TDxResult CheckDxResult(int32_t Result, uint8_t& LostMarker);
// The renderer's form: its State takes the marker (dsLost after a loss, dsReady otherwise).
TDxResult CheckDxResult(int32_t Result, std::atomic<TDeviceState>& State);

// Process-wide settings, read when renderers are made.
// Renderers draw into additional swap chains of a shared device (set at start for Intel adapters).
extern std::atomic<bool> UseAdditionalSwapChains;
// 0: default, 1: immediate (the default), 2: one; the engine copies it at creation.
extern std::atomic<int32_t> PresentIntervalDefault;
// The interval code of a setting; any other value fails an assertion.
uint32_t PresentIntervalOf(int32_t Setting);

// The time the GUI thread waits for other holders to let go of a device being
// released before it logs and releases anyway (ms).
extern std::atomic<uint32_t> ReleaseWaitMs;

class TCapsWrapper : public core::TRefObject {
 public:
  TCapsWrapper();
  ~TCapsWrapper() override;
  platform::d3d9::D3DCAPS9* Caps;
  platform::d3d9::D3DADAPTER_IDENTIFIER9* Identifier;
  int32_t Adapter = 0;
};

// A posted renderer creation.
class TInitData : public core::TRefObject {
 public:
  TDrawDevice* Device = nullptr;     // holds a reference, so a device freed meanwhile stays valid
  T3DRenderer9* Renderer = nullptr;  // cleared by the renderer's Dispose
  TRendererParams Params;

 protected:
  void Dispose() override;
};

// A posted device release.
class TReleaseData : public core::TRefObject {
 public:
  platform::d3d9::IDirect3DDevice9Ex* Device = nullptr;  // one reference, released by the handler
  TWindowHandle Window = 0;
  TRect Placement;

 protected:
  void Dispose() override;
};

// Attached to a device: the placement to restore after exclusive mode.
class TRectangleWrapper : public core::TRefObject {
 public:
  TRect Placement;
  bool ForceWindowed = false;
};

class T3DEngine9 : public T3DEngine {
 public:
  // Takes Direct3D's reference. Registers the GUI-thread handler three times
  // with the application (when there is one); makes the own device at once on
  // the GUI thread, else posts its creation.
  explicit T3DEngine9(platform::d3d9::IDirect3D9Ex* Direct3D);

  core::TRef<TRendererDevice> CreateOffscreenDevice(int32_t Width, int32_t Height) override;
  int32_t GetAdapterForRect(const TRect& Rect) override;
  uint32_t GetAdapterValue(const core::UString& Name, int32_t Adapter) override;
  core::UString GetAdapterString(const core::UString& Name, int32_t Adapter) override;
  bool GetDisplayMode(TDisplayModeInfo& Mode, int32_t Adapter) override;
  T3DRenderer* CreateRenderer(TDrawDevice* Device, const TRendererParams& Params) override;
  bool CheckDeviceState() override;
  uint8_t GetHardwareLevel(int32_t Adapter) override;

  // GUI thread: creates or resets the device of Renderer; nil in Renderer when it failed.
  void InternalCreateRenderer(TDrawDevice* Device, const TRendererParams& Params, T3DRenderer9*& Renderer);
  // The monitor rectangle of an adapter; empty when it has none.
  TRect AdapterMonitorRect(int32_t Adapter);
  // Any thread: hands a device to the GUI thread for release (on it: at once).
  // Off the GUI thread the caller must not hold the Direct3D lock.
  void PostRelease(platform::d3d9::IDirect3DDevice9Ex* Device, TWindowHandle Window, const TRect& Placement);

  platform::d3d9::IDirect3D9Ex* Direct3D() const { return Direct3D_; }
  platform::d3d9::IDirect3DDevice9Ex* OwnDevice() const { return OwnDevice_; }

  TDxResult LastResult = drOk;
  uint8_t LostMarker = 0;
  bool SupportsDeepTextures = false;
  static constexpr uint32_t FullScreenBackBufferCount = 0;
  uint32_t PresentInterval;

 protected:
  void Dispose() override;

 private:
  void HandleEvent(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data);
  void MakeOwnDevice();
  void ResetOwnDevice();
  void ReleaseDevice(TReleaseData& Request);
  // Posts to the GUI thread (Data then belongs to the queue); false, with Data
  // released, without an application. Never called holding the Direct3D lock.
  bool PostToGui(uint32_t Id, core::TRefObject* Data);
  TCapsWrapper* FindCaps(int32_t Adapter);
  // GetAdapterValue without a string of its own (Name in any case).
  uint32_t AdapterValue(std::u16string_view Name, int32_t Adapter);

  platform::d3d9::IDirect3D9Ex* Direct3D_;
  core::TList* CapsCache_;
  platform::d3d9::IDirect3DDevice9Ex* OwnDevice_ = nullptr;
  platform::d3d9::D3DPRESENT_PARAMETERS* OwnParams_;
  uint32_t CreateEventId_ = 0, ResetEventId_ = 0, OwnDeviceEventId_ = 0;
  uint64_t AppSerial_ = 0;  // the application the handlers were registered with
};

// The process-wide id under which creation and release requests are posted.
uint32_t CreateEventId();

// The unit start: masks the floating-point exceptions and installs the
// hardware check, the engine factory and the draw-proxy factory. Idempotent.
void InitDirect3DUnit();
// The hardware check: a device object can be made and adapter 0 rasterises in hardware.
bool Check3DHardware9();
// The shared hidden window (16 x 16), made on first need; freed by FinalizeDirect3DUnit.
platform::TDumbWindow& SharedHiddenWindow();
void FinalizeDirect3DUnit();

}  // namespace render3d
