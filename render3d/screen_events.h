// How the news that a drawing screen's device or renderer went away travels:
// the listener a screen puts into its drawing device, the screen events that
// code outside the layer receives, and the entries of a screen's stack of
// render targets.
//
// Threads: everything here runs on the thread that owns the screen; no lock is
// taken. A nil screen reference turns every operation into nothing.
#pragma once

#include <cstdint>
#include <functional>

#include "core/ref_object.h"
#include "core/types.h"

namespace render3d {

class T3DScreen;
class T3DSurface;

// Sits in a drawing device's attachments while its screen is bound to that
// device; the device frees it when the device dies, which detaches the screen
// from the device (the screen then draws nothing until AssignDevice).
class TDeviceKilledMessenger : public core::TRefObject {
 public:
  explicit TDeviceKilledMessenger(T3DScreen* Screen) : Screen(Screen) {}
  T3DScreen* Screen;  // borrowed; cleared by the screen when it goes first

 protected:
  void Dispose() override;
};

// The code a screen sends when its renderer was released (parameter 0).
constexpr int32_t seRendererReleased = 1;

// A receiver linked into a screen's event list (newest first).
class TScreenEvent : public core::TRefObject {
 public:
  using TOnScreenEvent = std::function<void(T3DScreen* Screen, int32_t Code, int64_t Param)>;

  // Becomes the head of Screen's list (Screen may be nil: then it is never linked).
  explicit TScreenEvent(T3DScreen* Screen);

  // Calls the handler when one is set.
  virtual void Fire(int32_t Code, int64_t Param);

  T3DScreen* Screen;             // borrowed; nil once the screen is gone
  TScreenEvent* Next = nullptr;  // the link of the screen's list
  TOnScreenEvent OnScreenEvent;  // set by the creator; empty = none

 protected:
  // Unlinks itself from its screen's list.
  void Dispose() override;
};

// Fires First and its successors, newest first; the walk stops at the list end
// or at the first event that lost its screen.
void NotifyScreenEvents(TScreenEvent* First, int32_t Code, int64_t Param);

}  // namespace render3d
