/*
 * Gives a drawing device a child window to present in, and an offscreen device a hidden window to
 * stand in for a visible one. The panel registers itself with its device on construction, and from
 * then on its window messages arrive at one procedure. That procedure answers erasing itself,
 * hands painting to the device's callback and passes cursor and mouse messages to another window.
 */
#include "render3d/win_panel.h"

#include "platform/gdi/gdi.h"
#include "platform/window/windows.h"

namespace render3d {

TWinPanel::TWinPanel(TDrawDevice* OfDevice) : Device(OfDevice), ParentWindow(OfDevice->WindowHandle) {
  platform::TWindowParams params;
  params.Parent = ParentWindow;
  params.ClassName = "TWinPanel";
  // The panel dies with its window's owner; the table calls back while the panel lives.
  params.Proc = [this](platform::TWindowHandle, uint32_t Message, uint64_t WParam, int64_t LParam) {
    return WindowProc(Message, WParam, LParam);
  };
  Handle_ = platform::CreateWindowHandle(params);
  Device->Attachments->Add(this);
}

void TWinPanel::Dispose() {
  if (Handle_) platform::DestroyWindowHandle(Handle_);
  // Cleared so that the handle cannot be destroyed a second time.
  Handle_ = 0;
  TRefObject::Dispose();
}

void TWinPanel::SetWindowPos(const TRect& Rect) {
  platform::SetWindowRect(Handle_, {Rect.Left, Rect.Top, Rect.Right, Rect.Bottom});
}

void TWinPanel::ShowWindow(bool Visible) { platform::ShowWindowHandle(Handle_, Visible); }

// Looked up again for each forwarded message, so a MessageWindow set or cleared later takes effect
// at once.
TWindowHandle TWinPanel::TargetWindow() const {
  if (auto* sys = dynamic_cast<TSysDeviceEx*>(Device); sys && sys->MessageWindow) return sys->MessageWindow;
  return Device->WindowHandle;
}

intptr_t TWinPanel::WindowProc(uint32_t Message, uint64_t WParam, int64_t LParam) {
  switch (Message) {
    case platform::WM_ERASEBKGND: {
      // WParam: the device context to erase.
      platform::TWindowRect r;
      // After the first paint the erase is skipped but still answered with 1, so the system does
      // not fill over the drawn picture.
      if (Unpainted && WParam && platform::GetWindowRect(Handle_, r)) {
        const auto dc = reinterpret_cast<platform::THdc>(uintptr_t(WParam));
        for (int32_t y = 0; y < r.Bottom - r.Top; ++y)
          for (int32_t x = 0; x < r.Right - r.Left; ++x) platform::SetPixel(dc, x, y, kButtonFaceColor);
      }
      return 1;
    }
    case platform::WM_PAINT:
      Unpainted = false;
      if (Device->OnPaint) Device->OnPaint(Device);
      return 1;
    case platform::WM_SETCURSOR:
      // Passed on unchanged: this message's LParam carries a hit-test code and a message number,
      // not a point.
      return platform::SendWindowMessage(TargetWindow(), Message, WParam, LParam);
    default:
      break;
  }
  if (Message >= platform::WM_MOUSEFIRST && Message <= platform::WM_MOUSELAST) {
    const TWindowHandle target = TargetWindow();
    if (!target) return 0;
    int64_t param = LParam;
    platform::TWindowPoint own, theirs;
    if (target != Handle_ && platform::ClientOrigin(Handle_, own) && platform::ClientOrigin(target, theirs)) {
      const platform::TWindowPoint p = platform::PointOfParam(LParam);
      // Own client origin (110, 70), target's (100, 50): the point (5, 5) becomes (15, 25). The
      // upper 32 bits are kept, and if either origin is unavailable LParam goes on as it came.
      param = (LParam & ~int64_t(0xFFFFFFFF)) |
              platform::MakePointParam(p.X + own.X - theirs.X, p.Y + own.Y - theirs.Y);
    }
    return platform::SendWindowMessage(target, Message, WParam, param);
  }
  return 0;
}

TWinOffscreenDevice::TWinOffscreenDevice() : TRendererDevice(0), HiddenWindow(new platform::TDumbWindow) {}

void TWinOffscreenDevice::SetSize(int32_t Width, int32_t Height) {
  const TRect r{0, 0, Width, Height};
  // Two different empty sizes count as equal: going from 0 x 0 to 0 x 480 does nothing.
  if (r == Bounds || (IsEmptyRect(r) && IsEmptyRect(Bounds))) return;
  HiddenWindow->SetBounds({0, 0, Width, Height});
  // Set before SetBounds, so that the renderers told there already find the window at its new
  // size.
  WindowHandle = HiddenWindow->Handle();
  SetBounds(r, {0, 0}, false);
}

void TWinOffscreenDevice::Dispose() {
  // Destroying the hidden window takes the render window's window with it;
  // the render window, freed with the attachments, then finds it gone.
  HiddenWindow.reset();
  TDrawDevice::Dispose();
}

}  // namespace render3d
