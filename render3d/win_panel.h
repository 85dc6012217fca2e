// The render window of a windowed renderer, the offscreen drawing device and
// the drawing device with a separate message window.
//
// The render window (TWinPanel) lies over the device's drawing area as a
// child of the device's window (a viewport of it); painting goes back to the
// device owner and mouse and cursor messages go on to the window below, in
// that window's client coordinates, so the program's controls keep receiving
// them. It lives on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>

#include "render3d/dev3d_core.h"

namespace platform {
class TDumbWindow;
}

namespace render3d {

// The system button-face colour the render window erases to before its first paint (0x00BBGGRR).
constexpr uint32_t kButtonFaceColor = 0x00F0F0F0;

class TWinPanel : public core::TRefObject {
 public:
  // A child window of Device->WindowHandle, added to Device's attachments (the device frees it).
  explicit TWinPanel(TDrawDevice* Device);

  TDrawDevice* Device;  // borrowed: the device owns the panel
  TWindowHandle ParentWindow;
  bool Unpainted = true;

  TWindowHandle Handle() const { return Handle_; }
  // Moves and sizes the window in its parent's client coordinates.
  void SetWindowPos(const TRect& Rect);
  void ShowWindow(bool Visible);
  // The window procedure (the platform layer routes the window's messages here).
  intptr_t WindowProc(uint32_t Message, uint64_t WParam, int64_t LParam);

 protected:
  void Dispose() override;

 private:
  // The window that receives forwarded mouse and cursor messages.
  TWindowHandle TargetWindow() const;
  TWindowHandle Handle_ = 0;
};

// Draws through a hidden window of the size asked for; renderers on it draw
// into additional swap chains read back with CopyToBitmap.
class TWinOffscreenDevice : public TRendererDevice {
 public:
  TWinOffscreenDevice();
  // Nothing when (0, 0, Width, Height) equals Bounds or both are empty; else the
  // hidden window is made or moved, and the renderers are told.
  void SetSize(int32_t Width, int32_t Height) override;

  std::unique_ptr<platform::TDumbWindow> HiddenWindow;

 protected:
  void Dispose() override;
};

// A device whose render window forwards to MessageWindow (WindowHandle when 0).
class TSysDeviceEx : public TDrawDevice {
 public:
  using TDrawDevice::TDrawDevice;
  TWindowHandle MessageWindow = 0;
};

}  // namespace render3d
