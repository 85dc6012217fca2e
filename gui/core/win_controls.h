// Native child windows besides the forms: TWinControl wraps a window class
// (the system's or its own) in a child window of a form, and its kinds
// TWinLabel (a clickable static text), TWinPanel (a plain panel) and
// TImagePanel (a panel that shows a picture fitted to its size). Also
// SizedBitmap, a bitmap with the size it is shown at.
//
// A child window is a rectangle of its top-level window (the window layer has
// no child windows of the system); it receives its messages through the
// window layer like any window, and a panel draws into the device context its
// WM_PAINT brings.
//
// Ownership: the object owns its window and destroys it in Dispose; a window
// destroyed first (with its parent) clears the handle. Threads: the GUI
// thread only (creation asserts it). Failure: a class that cannot be found,
// a child window without a parent window or a window that cannot be made
// raises EOSError from creation.
#pragma once

#include <cstdint>

#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "graphics/raster/bitmap.h"
#include "graphics/raster/image.h"
#include "gui/core/wnd_api.h"
#include "platform/gdi/gdi.h"

namespace gui {

constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_SETFONT = 0x0030;
constexpr uint32_t WM_GETFONT = 0x0031;
constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;

// What a control's window is made with.
struct TCreateParams {
  core::UString Caption;
  uint32_t Style = 0, ExStyle = 0;
  int32_t X = 0, Y = 0, Width = 0, Height = 0;
  void* Param = nullptr;
};

class TWinControl : public core::TRefObject {
 public:
  // The window is made as a child of Parent once the object is whole
  // (AfterConstruction), with the parent's font.
  explicit TWinControl(HWND Parent);
  void AfterConstruction() override;

  // 0 once the window is gone.
  HWND Handle() const { return Handle_; }
  // The font last given with WM_SETFONT (0: none).
  uintptr_t Font() const { return Font_; }

  // In the parent's client coordinates; without activation or z-order change.
  void SetBounds(const platform::TWindowRect& Bounds);
  // The normal (restored) rectangle.
  platform::TWindowRect GetBounds() const;
  void SetText(const core::UString& Text);
  void Show(bool Visible);

 protected:
  void Dispose() override;
  // The base clears Params and asks for a child window.
  virtual void CreateParams(TCreateParams& Params);
  // The class to wrap: its procedure is where messages are forwarded; Name
  // is set to the control's class name before the call.
  virtual void GetWindowClass(platform::TWindowClassInfo& Class) = 0;
  // Every message of the window: WM_SETFONT is stored (and forwarded),
  // WM_GETFONT answered from it when one is stored; everything else goes to
  // the wrapped class's procedure.
  virtual intptr_t WndProc(TWindowMessage& Message);
  // The wrapped class's answer.
  intptr_t Forward(TWindowMessage& Message);

 private:
  static intptr_t CreationProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);
  intptr_t HookMethod(TWindowMessage& Message);
  void CreateHandle();

  HWND Parent_;
  HWND Handle_ = 0;
  uintptr_t Font_ = 0;
  TWndProc ClassProc_ = nullptr;
  TWndProc HookPrevious_ = nullptr;
  core::UString ClassName_;
};

// A static text that reports a click: the press takes the mouse capture, and
// a release while the label holds it, inside its client area, calls OnClick.
class TWinLabel : public TWinControl {
 public:
  using TWinControl::TWinControl;
  using TClick = core::TKeptMethod<void(TWinLabel* Label)>;
  TClick OnClick;

 protected:
  void CreateParams(TCreateParams& Params) override;
  // The system's "STATIC" class under the label's name.
  void GetWindowClass(platform::TWindowClassInfo& Class) override;
  intptr_t WndProc(TWindowMessage& Message) override;
};

// A panel of its own class: double clicks, the default procedure.
class TWinPanel : public TWinControl {
 public:
  using TWinControl::TWinControl;

 protected:
  void GetWindowClass(platform::TWindowClassInfo& Class) override;
};

// The system's button-face colour the image panel fills around its picture (0x00BBGGRR).
constexpr uint32_t kBtnFaceColor = 0x00F0F0F0;

// A panel showing a picture scaled to fit (proportions kept, never
// enlarged), centred over the button-face colour.
class TImagePanel : public TWinPanel {
 public:
  using TWinPanel::TWinPanel;
  // Drops the picture shown, then loads FileName; true when it loaded.
  bool LoadImage(const core::UString& FileName);
  raster::TImage* Image() const { return Image_.Get(); }
  // The cached scaled copy (nil until a paint made it); 32-bit opaque.
  raster::TDirectBitmap* ScaledCopy() const { return Scaled_.Get(); }
  // Draws the client area into Dc, whose origin is the panel's top-left.
  void Paint(platform::THdc Dc);

 protected:
  void Dispose() override;
  // WM_SIZE drops the scaled copy; WM_ERASEBKGND erases nothing; WM_PAINT
  // paints into the device context of its wParam (none: nothing to draw on).
  intptr_t WndProc(TWindowMessage& Message) override;

 private:
  void DropImage();
  void Invalidate();
  core::TRef<raster::TImage> Image_;
  core::TRef<raster::TDirectBitmap> Scaled_;
  raster::TSize ScaledFor_;  // the client size Scaled_ was fitted to
};

// A bitmap and the size it is shown at.
struct TSizedBitmap {
  core::TRef<raster::TBitmap> Bitmap;
  int32_t Width = 0, Height = 0;
};
// The display size of a bitmap reference that holds no bitmap.
constexpr raster::TSize kDefaultBitmapRefSize{16, 16};
// Width or Height of 0 or less takes the bitmap's own; without a bitmap the
// size is kDefaultBitmapRefSize.
void SizedBitmap(TSizedBitmap& Out, raster::TBitmap* Bitmap, int32_t Width, int32_t Height);

}  // namespace gui
