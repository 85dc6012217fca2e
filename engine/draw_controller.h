// The draw controller: stands between the engine and the drawing screen of
// its host. It makes the 3D drawer on first use, learns of device loss
// through a screen event, reports the device state as bits the engine's main
// loop reads once per pass, keeps the viewport the show is drawn into, and
// draws a root draw item there.
//
// State bits (GetState): 8 the screen's device is usable; 4 a redraw was
// asked for since the last call, or screen and drawer both exist; 2 the
// device was lost; 1 the drawer's device is usable (which clears a pending
// loss). 1 and 2 together: lost and working again.
//
// Threads: the viewport is read and written from any thread (under the
// controller's lock); the loss flag is set by the screen's listener on the
// device's thread and read by the engine; the rest is the engine's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/ref_object.h"
#include "core/threads.h"
#include "core/types.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"
#include "render3d/screen_events.h"

namespace engine {

class TXylDrawController;

// Carries device notices to its controller; detached when the controller goes.
class TDeviceKilledMessenger2 : public core::TRefObject {
 public:
  explicit TDeviceKilledMessenger2(TXylDrawController* Controller) : Controller_(Controller) {}
  void Notify(render3d::T3DScreen* Sender, int32_t Code);
  void Detach();

 private:
  std::mutex Lock_;
  TXylDrawController* Controller_;  // borrowed; nil once detached
};

enum : uint32_t { dsDrawerUsable = 1, dsDeviceLost = 2, dsRedraw = 4, dsDeviceUsable = 8 };

class TXylDrawController : public core::TRefObject {
 public:
  // Target may be nil (nothing is ever drawn); a reference is taken.
  explicit TXylDrawController(render3d::T3DScreen* Target);

  // Makes the drawer when there is none, registers the loss listener on the
  // screen again and makes the drawer's missing shaders. False without a
  // target, or when the shaders cannot be made (logged).
  bool InitDevice();
  // The device listener: code 1 (the renderer was released) marks the
  // device lost; other codes change nothing.
  void RndLost(render3d::T3DScreen* Sender, int32_t Code);
  // The state bits (above); every call clears the redraw request.
  uint32_t GetState();
  void ForceRedraw() { RedrawRequested_.store(true); }

  // Pixels of the host's target; any thread.
  core::TRect GetViewport() const;
  void SetViewport(const core::TRect& Viewport);
  // Told (set) after every viewport change; the slide loader waits on it.
  // Any thread; the events are referenced while registered.
  void AddViewportListener(core::TEvent* Event);
  void RemoveViewportListener(core::TEvent* Event);

  // Draws Item into the viewport; true when a frame was drawn (false without
  // a drawer, an empty viewport or one wider or taller than an int, or a
  // device that is not ready).
  bool DrawRoot(render3d::TDrawItem* Item);

  render3d::T3DScreen* Target() const { return Target_.Get(); }
  render3d::T3DDrawer* Drawer() const { return Drawer_.Get(); }
  bool DeviceLost() const { return DeviceLost_.load(); }

 protected:
  void Dispose() override;

 private:
  core::TRef<render3d::T3DScreen> Target_;
  core::TRef<render3d::T3DDrawer> Drawer_;
  core::TRef<TDeviceKilledMessenger2> Messenger_;
  core::TRef<render3d::TScreenEvent> LostListener_;
  std::atomic<bool> RedrawRequested_{false};
  std::atomic<bool> DeviceLost_{false};
  mutable std::mutex ViewportLock_;
  core::TRect Viewport_{0, 0, 0, 0};                  // under ViewportLock_
  std::vector<core::TRef<core::TEvent>> Listeners_;  // under ViewportLock_
};

}  // namespace engine
