#include "gui/core/win_controls.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "core/exceptions.h"
#include "core/threads.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/scaled_image.h"
#include "platform/window/input_messages.h"

namespace gui {
namespace {

// The control whose window CreateWindow is making (GUI thread only).
TWinControl* g_Creating = nullptr;

core::UString Utf16(const std::string& Ascii) { return core::UString(Ascii.begin(), Ascii.end()); }

// The side of Low..High, in 64 bits (a rectangle may span more than
// int32_t holds), at least 0 and at most INT32_MAX.
int32_t Extent(int32_t Low, int32_t High) {
  return int32_t(std::clamp<int64_t>(int64_t(High) - Low, 0, INT32_MAX));
}

[[noreturn]] void RaiseOSError(int Code) {
  errno = Code;
  core::RaiseLastOSError();
}

// Fills (X, Y, W, H) of Dc with Color (0x00BBGGRR) by stretching one pixel.
void FillDcRect(platform::THdc Dc, int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t Color) {
  if (W <= 0 || H <= 0) return;
  platform::TBitmapInfo info{};
  info.Header.Width = 1;
  info.Header.Height = -1;
  info.Header.BitCount = 32;
  const uint32_t pixel = (Color & 0xFF) << 16 | (Color & 0xFF00) | (Color >> 16 & 0xFF);
  platform::StretchDIBits(Dc, X, Y, W, H, 0, 0, 1, 1, &pixel, &info, platform::kDibRgbColors,
                          platform::kSrcCopy);
}

}  // namespace

// --- TWinControl ------------------------------------------------------------------

TWinControl::TWinControl(HWND Parent) : Parent_(Parent) {}

void TWinControl::AfterConstruction() {
  TRefObject::AfterConstruction();
  try {
    CreateHandle();
  } catch (...) {
    // Nobody holds the object yet: it goes with the failure.
    Free();
    throw;
  }
}

void TWinControl::CreateHandle() {
  XYL_ASSERT(core::IsMainThread(), "winControls: a control made off the main thread");
  ClassName_ = Utf16(ClassName());
  TCreateParams params;
  CreateParams(params);
  // The system refuses a child window without a parent; the window layer
  // would make a top-level window of it instead (shown alone on the desktop).
  if ((params.Style & platform::WS_CHILD) && !Parent_) RaiseOSError(EINVAL);
  platform::TWindowClassInfo wrapped;
  wrapped.Name = ClassName_;
  GetWindowClass(wrapped);
  ClassProc_ = wrapped.WndProc;
  // The class under the control's name must be ours (another procedure
  // under that name is replaced: the wrapped class is forwarded to).
  platform::TWindowClassInfo registered;
  if (!platform::GetWindowClassInfo(ClassName_, registered) || registered.WndProc != &CreationProc) {
    WndAPI->UnregisterClass(ClassName_);
    platform::TWindowClassInfo own = wrapped;
    own.Name = ClassName_;
    own.WndProc = &CreationProc;
    if (!WndAPI->RegisterClass(own)) RaiseOSError(EEXIST);
  }
  TWndCreateParams create;
  create.ClassName = ClassName_;
  create.Caption = params.Caption;
  create.Style = params.Style;
  create.ExStyle = params.ExStyle;
  create.X = params.X;
  create.Y = params.Y;
  create.Width = params.Width;
  create.Height = params.Height;
  create.Parent = Parent_;
  // Restored however the creation ends: a window procedure that throws
  // must not leave a control that is about to go as the one being made.
  struct TCreating {
    TWinControl* const Outer = g_Creating;
    explicit TCreating(TWinControl* Control) { g_Creating = Control; }
    ~TCreating() { g_Creating = Outer; }
  };
  HWND window;
  {
    TCreating creating(this);
    window = WndAPI->CreateWindow(create, params.Param);
  }
  if (!window || !Handle_) RaiseOSError(ENOENT);
  // The parent's font, so the control writes as its form does.
  if (const intptr_t font = WndAPI->SendMessage(Parent_, WM_GETFONT, 0, 0))
    WndAPI->SendMessage(Handle_, WM_SETFONT, uint64_t(font), 0);
}

intptr_t TWinControl::CreationProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam) {
  XYL_ASSERT(core::IsMainThread(), "winControls: a control's message off the main thread");
  // The first message of the window being made binds it to its control;
  // any other window of these classes (one whose control is gone) answers 0.
  TWinControl* control = g_Creating;
  if (!control || control->Handle_ || Msg != platform::WM_NCCREATE) return 0;
  control->Handle_ = Window;
  control->HookPrevious_ = TWndAPI::HookWindow(Window, TWndHookMethod::Of<&TWinControl::HookMethod>(control));
  TWindowMessage message{Window, Msg, WParam, LParam};
  return control->WndProc(message);
}

intptr_t TWinControl::HookMethod(TWindowMessage& Message) {
  // A handler may drop the last reference (a click that closes the
  // dialog): the object stays until the message is answered. One being
  // disposed already is not held again.
  // The hold and the end of WM_DESTROY are undone however WndProc ends: a
  // click handler that throws hands its failure on to the message loop, and
  // a reference kept by it would keep the control and its window forever.
  struct THeld {
    TWinControl* const Control;
    const TWindowMessage& Message;
    const bool Held = Control->TryAddRef();
    ~THeld() {
      // The subclassing ends with WM_DESTROY (the window layer's hook does so).
      if (Message.Msg == platform::WM_DESTROY && Message.Window == Control->Handle_) {
        Control->Handle_ = 0;
        Control->HookPrevious_ = nullptr;
      }
      if (Held) Control->_Release();
    }
  } held{this, Message};
  return WndProc(Message);
}

intptr_t TWinControl::WndProc(TWindowMessage& Message) {
  if (Message.Msg == WM_GETFONT && Font_) return intptr_t(Font_);
  if (Message.Msg == WM_SETFONT) Font_ = uintptr_t(Message.WParam);
  return Forward(Message);
}

intptr_t TWinControl::Forward(TWindowMessage& Message) {
  return WndAPI->CallWindowProc(ClassProc_, Message.Window, Message.Msg, Message.WParam, Message.LParam);
}

void TWinControl::CreateParams(TCreateParams& Params) {
  Params = {};
  Params.Style = platform::WS_CHILD;
}

void TWinControl::SetBounds(const platform::TWindowRect& Bounds) {
  if (Handle_) platform::SetWindowRect(Handle_, Bounds);
}

platform::TWindowRect TWinControl::GetBounds() const {
  return Handle_ ? WndAPI->GetWindowBounds(Handle_) : platform::TWindowRect{};
}

void TWinControl::SetText(const core::UString& Text) {
  if (Handle_) WndAPI->SetWindowText(Handle_, Text);
}

void TWinControl::Show(bool Visible) {
  // Show states 4 and 0: SW_SHOW and SW_HIDE.
  if (Handle_) WndAPI->ShowWindow(Handle_, Visible ? 4 : 0, true);
}

void TWinControl::Dispose() {
  TRefObject::Dispose();
  if (const HWND window = Handle_) WndAPI->DestroyWindow(window);
  Handle_ = 0;
}

// --- TWinLabel --------------------------------------------------------------------

void TWinLabel::CreateParams(TCreateParams& Params) {
  TWinControl::CreateParams(Params);
  Params.Width = 31;
  Params.Height = 13;
  Params.ExStyle |= WS_EX_TRANSPARENT;
}

void TWinLabel::GetWindowClass(platform::TWindowClassInfo& Class) {
  platform::TWindowClassInfo system;
  if (!platform::GetWindowClassInfo(platform::kStaticClassName, system)) RaiseOSError(ENOENT);
  const core::UString name = Class.Name;
  Class = system;
  Class.Name = name;
}

intptr_t TWinLabel::WndProc(TWindowMessage& Message) {
  if (Message.Msg == platform::WM_ERASEBKGND) return 1;
  const HWND window = Message.Window;
  // The press holds the mouse, so the release is the label's to judge.
  if (Message.Msg == platform::WM_LBUTTONDOWN) platform::SetCapture(window);
  const intptr_t result = TWinControl::WndProc(Message);
  if (Message.Msg != platform::WM_LBUTTONUP) return result;
  const bool held = platform::GetCapture() == window;
  if (held) platform::ReleaseCapture();
  platform::TWindowRect r;
  const platform::TWindowPoint p = platform::PointOfParam(Message.LParam);
  if (held && platform::GetWindowRect(window, r) && p.X >= 0 && p.Y >= 0 && p.X < Extent(r.Left, r.Right) &&
      p.Y < Extent(r.Top, r.Bottom) && OnClick)
    OnClick(this);
  return result;
}

// --- TWinPanel --------------------------------------------------------------------

void TWinPanel::GetWindowClass(platform::TWindowClassInfo& Class) {
  Class.Style = platform::CS_DBLCLKS;
  Class.WndProc = &DefaultWindowProc;
}

// --- TImagePanel ------------------------------------------------------------------

bool TImagePanel::LoadImage(const core::UString& FileName) {
  DropImage();
  Image_ = raster::LoadImageFile(FileName);
  return Image_ != nullptr;
}

void TImagePanel::DropImage() {
  const bool had = Image_ != nullptr || Scaled_ != nullptr;
  Image_ = nullptr;
  Scaled_ = nullptr;
  if (had) Invalidate();
}

void TImagePanel::Invalidate() {
  if (Handle()) WndAPI->PostMessage(Handle(), platform::WM_PAINT, 0, 0);
}

void TImagePanel::Dispose() {
  TWinPanel::Dispose();
  Image_ = nullptr;
  Scaled_ = nullptr;
}

intptr_t TImagePanel::WndProc(TWindowMessage& Message) {
  switch (Message.Msg) {
    case WM_SIZE:
      Scaled_ = nullptr;
      Invalidate();
      break;
    case platform::WM_ERASEBKGND:
      return 1;
    case platform::WM_PAINT:
      if (Message.WParam) Paint(reinterpret_cast<platform::THdc>(uintptr_t(Message.WParam)));
      return 0;
    default:
      break;
  }
  return TWinPanel::WndProc(Message);
}

void TImagePanel::Paint(platform::THdc Dc) {
  platform::TWindowRect r;
  if (!Handle() || !platform::GetWindowRect(Handle(), r)) return;
  const int32_t w = Extent(r.Left, r.Right), h = Extent(r.Top, r.Bottom);
  if (w <= 0 || h <= 0) return;
  // The window layer sends no WM_SIZE when the panel is moved or sized: a
  // copy made for another client size is made again.
  if (Scaled_ && (ScaledFor_.Width != w || ScaledFor_.Height != h)) Scaled_ = nullptr;
  if (Image_ && !Scaled_) {
    ScaledFor_ = {w, h};
    // Fitted with its proportions, never enlarged, over the button face
    // (a picture with alpha shows the face through it).
    const raster::TSize own = Image_->Params().Size;
    raster::TSize size = own;
    if (own.Width > w || own.Height > h) size = raster::FitSize(own.Width, own.Height, w, h);
    if (size.Width > 0 && size.Height > 0) {
      Scaled_ = raster::TDirectBitmap::TryCreate(size.Width, size.Height, raster::pfA8R8G8B8);
      if (Scaled_) {
        raster::DrawImageScaled32(Scaled_.Get(), Image_.Get(), {0, 0, size.Width, size.Height},
                                  {0, 0, own.Width, own.Height}, true);
        for (int32_t y = 0; y < size.Height; ++y) {
          uint32_t* row = Scaled_->Lines32(y);
          for (int32_t x = 0; x < size.Width; ++x) {
            const uint32_t p = row[x], a = p >> 24, face = kBtnFaceColor & 0xFF;
            uint32_t out = 0xFF000000;
            for (int shift = 0; shift < 24; shift += 8)
              out |= (((p >> shift & 0xFF) * a + face * (255 - a) + 127) / 255) << shift;
            row[x] = out;
          }
        }
      }
    }
  }
  if (!Scaled_) {
    FillDcRect(Dc, 0, 0, w, h, kBtnFaceColor);
    return;
  }
  const int32_t sw = Scaled_->Width(), sh = Scaled_->Height();
  const int32_t x0 = (w - sw) / 2, y0 = (h - sh) / 2;
  platform::TBitmapInfo info{};
  info.Header.Width = sw;
  info.Header.Height = -sh;
  info.Header.BitCount = 32;
  platform::StretchDIBits(Dc, x0, y0, sw, sh, 0, 0, sw, sh, Scaled_->Lines8(0), &info,
                          platform::kDibRgbColors, platform::kSrcCopy);
  FillDcRect(Dc, 0, 0, w, y0, kBtnFaceColor);
  FillDcRect(Dc, 0, y0 + sh, w, h - y0 - sh, kBtnFaceColor);
  FillDcRect(Dc, 0, y0, x0, sh, kBtnFaceColor);
  FillDcRect(Dc, x0 + sw, y0, w - x0 - sw, sh, kBtnFaceColor);
}

// --- SizedBitmap ------------------------------------------------------------------

void SizedBitmap(TSizedBitmap& Out, raster::TBitmap* Bitmap, int32_t Width, int32_t Height) {
  Out.Bitmap = core::TRef<raster::TBitmap>(Bitmap);
  const raster::TSize own = Bitmap ? Bitmap->Size() : kDefaultBitmapRefSize;
  Out.Width = Width > 0 ? Width : own.Width;
  Out.Height = Height > 0 ? Height : own.Height;
}

}  // namespace gui
