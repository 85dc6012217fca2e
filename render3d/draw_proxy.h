// Off-screen rendering of a show for the video export: the draw proxy and the
// device wrapper it draws through.
//
// The frame server drives one proxy per frame: when NeedsSetup (the output
// rectangle) is true, Setup with that rectangle and its view, then the
// wrapper's SetParams with the output size and flags; SetWrapperOffscreen
// (wrapper, 1); then Render with the show source and the frame's time.
// The proxy owns an off-screen device of the output size, the root draw item
// that picks the slides for a time, and the wrapper, which draws the root and
// converts the picture for the encoder.
//
// The root item belongs to the slide scene model, which installs its factory
// (CreateRootItemHook); without it the proxy has no root and renders nothing.
// The factory of proxies is CreateDrawProxyHook, installed when the rendering
// layer starts.
//
// Threads: a proxy, its wrapper, drawer and device are used on one thread
// (the frame server's render thread). Sizes are pixels.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/hook_registry.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "render3d/draw_screen.h"
#include "render3d/drawer3d.h"

namespace raster {
class TBitmap;
}

namespace render3d {

// The root of a show's draw tree (the scene model's).
class TRootItem : public TDrawItem {
 public:
  // Picks the slides and the transition of Source (the show source,
  // borrowed) for Time and fills the root's children; false when there is
  // nothing to draw. Mode and Option are the frame server's, passed through.
  virtual bool SelectSlides(core::TRefObject* Source, uint8_t Mode, double Time, int32_t Option) = 0;
  // The view the root draws its slides in; the proxy fills it before drawing.
  TViewState View;
};
// Flag: 1 for a root drawn by the proxy. The caller owns the root.
using TCreateRootItemFunc = TRootItem* (*)(uint8_t Flag);
extern std::atomic<TCreateRootItemFunc> CreateRootItemHook;
extern ::core::THookEntry CreateRootItemHookEntry;  // marked by whoever fills the slot

// The base of the wrappers that draw a root item on the proxy's device and
// produce the encoder's frame.
class TDeviceWrapper : public core::TRefObject {
 public:
  TDeviceWrapper() = default;

  // Stores the size and the first three flags, true; descendants build their
  // targets and interpret the flags (see T3DWrapper).
  virtual bool SetParams(int32_t Width_, int32_t Height_, bool Flag1_, bool Flag2_, bool Flag3_, bool YUV,
                         bool StudioRange);
  // Attaches the wrapper's screen to a new off-screen device (borrowed) and
  // makes the drawer's shaders.
  virtual void AssignDevice(TDrawDevice* Device) = 0;
  // Whether the device can run the conversion.
  virtual bool IsCapable() = 0;
  // Draws the item and produces the frame.
  virtual bool Draw(TDrawItem* Item) = 0;

  uint8_t Ready = 0;  // set by the descendant when its set-up succeeded
  int32_t Width = 0, Height = 0;
  uint8_t Flag1 = 0, Flag2 = 0, Flag3 = 0;
  T3DDrawer* Drawer = nullptr;        // owned (made by the descendant)
  raster::TBitmap* Target = nullptr;  // borrowed: the frame server's bitmap of the output size
  uint8_t Mode = 0;                   // set by the frame server per call (see T3DWrapper)
  TViewState View;                    // the view the root item is drawn in

 protected:
  // Releases the drawer.
  void Dispose() override;
};

// Frames of the drawer are not presented and can be read back (Flag 1), or
// are presented (0). Nothing for a wrapper without a drawer.
void SetWrapperOffscreen(TDeviceWrapper* Wrapper, uint8_t Flag);

class TDrawProxy : public core::TRefObject {
 public:
  // Takes over the wrapper's reference (asserted non-nil) and makes the root
  // through CreateRootItemHook.
  explicit TDrawProxy(TDeviceWrapper* Wrapper_);

  // True when the drawer has no ready device or Rect differs from the last
  // successful Setup's (two empty rectangles count as equal).
  bool NeedsSetup(const TRect& Rect) const;
  // A new off-screen device of Rect's size for the wrapper; on success Rect
  // and View are kept (View also as the wrapper's). The result: whether the
  // device is ready (false for an empty rectangle or without an engine).
  // Off the GUI thread the device is made there: Setup waits, without a time
  // bound, until the GUI thread has made it or failed, so the GUI thread must
  // be running its loop. A GUI thread blocked on the export thread (waiting
  // for it to end or for a frame) while that thread is in Setup deadlocks.
  bool Setup(const TRect& Rect, const TViewState& View_);
  // False when the device is not ready or there is no root; otherwise the
  // root picks its slides, gets the proxy's view, and the wrapper draws it.
  bool Render(core::TRefObject* Source, uint8_t Mode, double Time, int32_t Option);

  TDeviceWrapper* Wrapper;             // owned
  TRect Rect;                          // the output the device was made for
  TRootItem* Root = nullptr;           // owned; nil without the scene model's factory
  core::TRef<TRendererDevice> Device;  // the off-screen device
  TViewState View;

 protected:
  // Releases the root, the wrapper and the device, in that order.
  void Dispose() override;
};

// The process-wide factory of draw proxies (the two arguments are the
// caller's and may be unused). The caller owns the proxy.
using TCreateDrawProxyFunc = TDrawProxy* (*)(intptr_t Argument1, intptr_t Argument2);
extern std::atomic<TCreateDrawProxyFunc> CreateDrawProxyHook;
extern ::core::THookEntry CreateDrawProxyHookEntry;  // marked by whoever fills the slot

}  // namespace render3d
