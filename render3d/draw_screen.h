// The drawing screen of one view: binds a drawing device to a renderer of the
// process's 3D engine and keeps what a view needs between the device and the
// code that draws: the nested scene bracket with frame pacing, the view state
// and the world, view and projection transforms made from it, the stack of
// render targets, the registry of device-dependent objects, the screen events
// and the one vertex buffer all primitives go through.
//
// Calling order: construction, AssignDevice (again whenever the view's device
// or window changes), then per frame BeginScene, drawing, EndScene. Device
// objects (textures, shaders, vertex buffers) may be made for the screen at any
// time after construction and make their device parts on first use.
//
// Device loss: the renderer's OnKilled releases it (ReleaseRenderer, which
// fires the screen events with seRendererReleased); the next BeginScene makes
// a new one and every device object rebuilds its part from its own data.
//
// Threads: a screen belongs to the thread that draws with it and takes no lock.
// Units: pixels; colours are ARGB (alpha in the top byte); times in ms.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/float_geometry.h"
#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "render3d/dev3d_core.h"
#include "render3d/engine_access.h"  // PerspectiveFactor

namespace render3d {

class TVertexBuffer;
class TCustomTexture;
class TScreenEvent;
class TDeviceKilledMessenger;
struct TEdgeMesh;

// A view: which target pixels the drawing plane is drawn into, where and at
// what scale. A point p of the drawing plane (z = 0) lands at viewport pixel
// (from the viewport's top-left)
//   ViewRect.Left + w / 2 + k * (p.x + Offset.X - Viewport.Left - W / 2) + k * ShiftX * W / 2
// with w the ViewRect width, k = w / SizeX and W the viewport's width (y likewise,
// ShiftY downwards), less the renderer's pixel offset (in viewport pixels, at
// any k: the device's pixel centres lie on whole numbers). So with the
// view size equal to the viewport's size and Offset at the viewport's origin,
// the drawing of view size fills ViewRect (scaled by k, not by 1 / k).
struct TViewState {
  TRect Viewport;                 // target pixels the view is drawn into
  core::TFloatRect ViewRect;      // viewport pixels the drawing of view size is drawn into (see above)
  float SizeX = 0, SizeY = 0;     // camera reference size: scale = ViewRect size / view size
  core::TFloatPoint Offset;       // target pixel the drawing's origin lands on at scale 1 (see above)
  double ShiftX = 0, ShiftY = 0;  // translation of the view transform (x, and y downwards)
};

// How Present sleeps (ms); tests replace it to check the pacing without waiting.
using TScreenSleepFunc = void (*)(uint32_t Ms);
// Null restores the real sleep. Process-wide; set before screens present.
void SetScreenSleep(TScreenSleepFunc Sleep);

// The frame interval (ms) for a display refresh rate (Hz): 15 at 60 Hz or
// below (and for a rate <= 0, which counts as 60), else max(1000 / rate - 1, 1).
uint32_t FrameIntervalForRate(int32_t RefreshRate);

// One entry of a screen's render-target stack, held by value (a transition
// pushes and pops targets every frame). Owns nothing.
struct TRenderTargetWrapper {
  core::TPoint Origin;            // the target's top-left in screen pixels
  T3DSurface* Surface = nullptr;  // borrowed: a texture's level 0 or the renderer's own target
};

class T3DScreen : public core::TRefObject {
 public:
  // Reads the primary display's refresh rate for the frame interval and makes
  // the vertex buffer.
  T3DScreen();

  // Binds or re-binds to Device (asserted non-nil, "DrawDevice=nil"); borrowed:
  // the screen learns of the device's death through its messenger.
  void AssignDevice(TDrawDevice* Device);

  // Scenes nest; only the outermost pair reaches the renderer. BeginScene
  // re-initialises when the device's rectangle, window or full-screen flag
  // changed or no renderer exists. EndScene: true for an inner bracket; false
  // when the device is not ready (with Present set it still sleeps what is
  // left of the frame interval, so a loop waiting for its device does not
  // spin); else the result of ending the scene, or of presenting when Present
  // is set.
  void BeginScene();
  bool EndScene(bool DoPresent);
  // Sleeps until the frame interval since the end of the last present has
  // passed (less one ms), then presents Rect; false without a renderer or when
  // presenting failed (the pacing tick is updated anyway).
  bool Present(const TRect& Rect, bool Flag);
  // When the last present that succeeded returned, in ms of
  // std::chrono::steady_clock (0 before the first): the swap is done then,
  // so a frame's time on its way to the screen is measured against it.
  // The screen's thread.
  double PresentedAt() const { return PresentedAt_; }

  // A renderer exists and is not waiting for its device (IsScreenReady for a
  // screen that may be nil).
  bool IsDeviceReady() const;

  // When ready: the whole target to Colour (depth 1.0; the depth buffer too
  // with WithDepth) / Rect of the current target (depth 0.0, target only).
  void Clear(uint32_t Colour, bool WithDepth);
  void ClearRect(uint32_t Colour, const TRect& Rect);

  void GetViewState(TViewState& View) const;
  // Ignored when the device is not ready or the viewport is empty; a zero or
  // non-finite scale (empty view size or view rectangle), and a state whose
  // transforms a single cannot hold (NaN, infinite or out-of-range offset,
  // shift or scale), are ignored the same way. A viewport reaching past the
  // target (any edge, or past the device's largest viewport) is cut to it,
  // the drawing staying in place and at its scale; one wholly outside draws
  // nothing until the next view state.
  void SetViewState(const TViewState& View);

  // Texture given: pushes its level-0 surface with origin (X, Y) and draws into
  // it; nil: back to the previous target (the screen's own is never popped).
  // The view is reset to the whole new target. Nothing when not ready.
  void SetRenderTarget(T3DTexture* Texture, int32_t X, int32_t Y);
  // The current target in screen pixels (bounds' size when none is known).
  TRect GetRenderTargetRect();

  // Drops the renderer (also its device-gone event) and fires the screen
  // events with seRendererReleased.
  void ReleaseRenderer();
  // Every registered object gives up its device part (and stays registered).
  void ReleaseDeviceObjects();

  // --- primitives (each one batch and one draw call) ---
  // p1 top-left, p2 top-right, p3 bottom-left, p4 bottom-right.
  void DrawColoredQuad(const core::T3DPoint& P1, const core::T3DPoint& P2, const core::T3DPoint& P3,
                       const core::T3DPoint& P4, uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4);
  // Count textures (stages) on the quad spanned by O + X * (r.x - P.x) + Y *
  // (r.y - P.y) over Rects[0]; Rects[i] (texel positions) samples stage i.
  // Colours: c1 left-bottom, c2 left-top, c3 right-bottom, c4 right-top.
  void DrawTextures(TCustomTexture* const* Textures, int32_t Count, const core::T3DPoint& O,
                    const core::TFloatPoint& P, const core::T3DPoint& X, const core::T3DPoint& Y,
                    const core::TFloatRect* Rects, uint32_t C1, uint32_t C2, uint32_t C3, uint32_t C4);
  // One texture with its opacity (nothing at opacity 0); asserted non-nil.
  void DrawTexture(TCustomTexture* Texture, const core::T3DPoint& O, const core::TFloatPoint& P,
                   const core::T3DPoint& X, const core::T3DPoint& Y, const core::TFloatRect& Rect);
  // The 4 x 4 mesh of Rect on the plane Basis (origin O, axes U, V) seen from
  // Camera, with a ring one screen pixel outside every edge flagged in Flags
  // (efLeft, efTop, efRight, efBottom).
  void BuildEdgeMesh(TEdgeMesh& Mesh, const core::T3DBasis& Basis, const core::TFloatPoint& P,
                     const core::T3DPoint& Camera, const core::TFloatRect& Rect, uint32_t Flags);
  // Draws Mesh with 0, 1 or 3 textures; colours of the corners 5, 6, 9, 10;
  // the ring of every flagged edge fades to alpha 0.
  void DrawMesh(TCustomTexture* const* Textures, int32_t Count, const TEdgeMesh& Mesh, uint32_t C5,
                uint32_t C6, uint32_t C9, uint32_t C10, uint32_t Flags);

  // --- registry of device-dependent objects (borrowed; each adds and removes itself) ---
  void RegisterDeviceObject(core::TRefObject* Object);
  void UnregisterDeviceObject(core::TRefObject* Object);
  core::TList* DeviceObjects() const { return DeviceObjects_; }

  // --- for the layer's own classes ---
  T3DRenderer* Renderer() const { return Renderer_; }
  TDrawDevice* Device() const { return Device_; }
  TVertexBuffer* VertexBuffer() const { return VertexBuffer_; }
  const TRect& Bounds() const { return Bounds_; }
  TDeviceKilledMessenger* Messenger() const { return Messenger_; }
  // The head of the event list (newest first).
  TScreenEvent*& FirstEvent() { return FirstEvent_; }
  // The messenger's call when the device dies: device and messenger references cleared.
  void DetachScreenFromDevice();

  // Derived from the view state.
  double CenterX() const { return CenterX_; }
  double CenterY() const { return CenterY_; }
  double ScaleX() const { return ScaleX_; }
  double ScaleY() const { return ScaleY_; }
  double InverseScaleX() const { return InverseScaleX_; }
  double InverseScaleY() const { return InverseScaleY_; }
  // The transforms last handed to the renderer (row-vector convention).
  const TMatrix4& WorldMatrix() const { return WorldM_; }
  const TMatrix4& ViewMatrix() const { return ViewM_; }
  const TMatrix4& ProjectionMatrix() const { return ProjectionM_; }

  // Milliseconds Present keeps between two presents.
  uint32_t FrameInterval = 15;
  int32_t Adapter = 0;

 protected:
  void Dispose() override;

 private:
  TRect DeviceBounds() const;
  void InitRenderer();
  void PushScreenTarget();
  void RemakeShaders();
  void ClearTargetStack();
  void RendererKilled();
  void FreeDeadRenderer();
  void SleepUntilFrameDue();

  T3DRenderer* Renderer_ = nullptr;  // owned
  // A renderer that reported its own death from inside one of its calls: kept
  // until the screen is next entered, so that call does not return into freed memory.
  T3DRenderer* DeadRenderer_ = nullptr;  // owned
  TDrawDevice* Device_ = nullptr;        // borrowed
  TRect Bounds_;
  double InverseWidth_ = 0, InverseHeight_ = 0;
  bool MonitorMode_ = false;
  TWindowHandle DeviceHandle_ = 0;
  core::TPoint TargetOrigin_;
  TVertexBuffer* VertexBuffer_ = nullptr;        // owned
  std::vector<TRenderTargetWrapper> TargetStack_;  // the screen's own target first
  core::TList* DeviceObjects_ = nullptr;         // owned list of borrowed objects
  TDeviceKilledMessenger* Messenger_ = nullptr;  // held by the device's attachments while bound
  TViewState View_;
  double CenterX_ = 0, CenterY_ = 0;
  double ScaleX_ = 1, ScaleY_ = 1, InverseScaleX_ = 1, InverseScaleY_ = 1;
  bool WasReady_ = false;
  TScreenEvent* FirstEvent_ = nullptr;
  int32_t SceneNesting_ = 0;
  uint32_t LastPresent_ = 0;
  double PresentedAt_ = 0;
  TMatrix4 WorldM_ = {}, ViewM_ = {}, ProjectionM_ = {};
};

// IsDeviceReady of a screen that may be nil (false then).
bool IsScreenReady(const T3DScreen* Screen);

// The central projection of P from Camera onto z = 0, P's depth scaled by Factor.
core::TFloatPoint ProjectPoint3D(const core::T3DPoint& P, const core::T3DPoint& Camera, double Factor);
// The point of Plane that Camera sees at screen point S (asserted Camera.Z != 0).
void UnprojectToPlane(core::T3DPoint& P, const core::TFloatPoint& S, const core::T3DBasis& Plane,
                      const core::T3DPoint& Camera, double Factor);
// Whether Camera sees the back of Plane.
bool IsPlaneFacingAway(const core::T3DBasis& Plane, const core::T3DPoint& Camera);
// The rectangle of the monitor that overlaps Rect most (the earlier on ties,
// the first when none overlaps).
TRect GetBestMonitorRect(const TRect& Rect);

}  // namespace render3d
