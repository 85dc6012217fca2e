// The form controller over a native top-level window of the window system:
// TWinFormController creates the window lazily from the form's state (all
// forms share the class "TKrForm"), makes it again when a style-bearing
// property changes, turns the window's messages into update records for the
// form, feeds it keyboard, mouse and wheel input, runs modal execution with
// the owner's window disabled, and offers flashing, the input method's place
// and layered (per-pixel alpha) images.
//
// The window system's window manager draws the frames: a form's kind and
// border icons become the window's styles (the numbers the window API
// keeps) and, from those, the window manager's hints (window_manager_hints.h):
// kind 0 borderless; 1 to 3 framed, 2 and 3 tool windows, 3 not resizable
// by the user; 4 borderless with a one-pixel border; 5 and 6 of fixed size.
// Stay on top keeps the window above others, an owned window is transient
// for its owner, Show maps it without taking the keyboard (nor does a click
// give it), and a dark form colour asks for the dark title bar.
//
// Failure: a window that cannot be made raises the last OS error; Activate,
// CaptureMouse, ReleaseMouse, InvalidateAll and InvalidateRect without a
// window, a form kind outside 0 to 6 and a close action outside 0 to 3 are
// internal assertion failures (EAssertionFailed, reported by the loop).
// Threads: the GUI thread.
#pragma once

#include <cstdint>

#include "core/method.h"
#include "core/types.h"
#include "gui/core/forms.h"
#include "gui/core/input_decoding.h"
#include "gui/core/wnd_api.h"
#include "platform/window/layered_windows.h"
#include "platform/window/window_manager_hints.h"
#include "platform/window/window_system.h"

namespace raster {
class TBitmap;
}

namespace gui {

// Window styles (those the window layer defines are its own).
using platform::WS_EX_LAYERED;
using platform::WS_EX_TOOLWINDOW;
using platform::WS_POPUP;
using platform::WS_VISIBLE;
constexpr uint32_t WS_MINIMIZE = 0x20000000, WS_CLIPSIBLINGS = 0x04000000, WS_CLIPCHILDREN = 0x02000000,
                   WS_MAXIMIZE = 0x01000000, WS_CAPTION = 0x00C00000, WS_BORDER = 0x00800000,
                   WS_SYSMENU = 0x00080000, WS_THICKFRAME = 0x00040000, WS_MINIMIZEBOX = 0x00020000,
                   WS_MAXIMIZEBOX = 0x00010000;
constexpr uint32_t WS_EX_TOPMOST = 0x08, WS_EX_WINDOWEDGE = 0x100, WS_EX_CONTEXTHELP = 0x400,
                   WS_EX_CONTROLPARENT = 0x10000;
// The bits the controller keeps to itself: a style change from outside
// cannot set or clear them.
constexpr uint32_t kManagedStyleMask = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_SYSMENU |
                                       WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
constexpr uint32_t kManagedExStyleMask = WS_EX_CONTROLPARENT | WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW;

struct TFormStyles {
  uint32_t Style = 0, ExStyle = 0;
  bool operator==(const TFormStyles&) const = default;
};
// The styles of a form in this state; a kind outside 0 to 6 is an internal
// assertion failure.
TFormStyles ComputeFormStyles(int32_t Kind, uint32_t BorderIcons, bool Visible, uint8_t StayOnTop,
                              int32_t WindowState);
// What the window manager is asked for a form of Kind with these styles.
// TakesFocus false: shown without activation.
platform::TWindowManagerHints WindowManagerHintsOf(int32_t Kind, const TFormStyles& Styles, bool TakesFocus);

// The frame metrics the default bounds count with: the sizing frame's
// width and height and the caption's height, in pixels. From the frame the
// window manager published for a framed form of ours (_NET_FRAME_EXTENTS),
// else 4, 4 and 23.
struct TFrameMetrics {
  int32_t FrameX = 4, FrameY = 4, Caption = 23;
};
TFrameMetrics GetFrameMetrics();
// Width (W - FrameX) * 3 / 4 and height (H - FrameY + Caption) * 3 / 4 of
// the work area's W and H, centred in it (integer division throughout).
core::TRect DefaultFormBounds(const core::TRect& WorkArea, const TFrameMetrics& Metrics);

// The input method's composition place and font of a form.
struct TImeState {
  bool Enabled = false;
  core::TPoint Position;  // client coordinates
  core::UString FontFace;
  int32_t FontSize = 0;
  int32_t FontStyle = 0;
};

class TCustomWinFormController : public TFormController {
 public:
  using TFormController::TFormController;
  virtual bool HandleAllocated() = 0;
  // Creates the window when none exists.
  virtual void HandleNeeded() = 0;
  // Destroys the window (when one exists) and creates a new one.
  virtual void RecreateHandle() = 0;
};

class TWinFormController : public TCustomWinFormController {
 public:
  explicit TWinFormController(TKrForm* Form);

  bool HandleAllocated() override { return Window_ != 0; }
  void HandleNeeded() override;
  void RecreateHandle() override;
  HWND Window() const { return Window_; }

  // TFormController
  void GetDefaultBounds(core::TRect& Rect) override;
  bool IsMouseCaptured() override;
  core::TPoint ClientToScreen(core::TPoint Point) override;
  core::TPoint ScreenToClient(core::TPoint Point) override;
  bool IsPointInClient(core::TPoint ScreenPoint) override;
  bool SetBounds(const core::TRect& Rect) override;
  bool SetCaption(const core::UString& Caption) override;
  bool SetCursor(int32_t Cursor) override;
  bool SetVisible(bool Visible) override;
  bool SetUnowned(bool Unowned) override;
  bool SetZOrder(uint8_t StayOnTop) override;
  bool SetWindowState(int32_t State) override;
  bool SetFormKind(int32_t Kind) override;
  bool SetBorderIcons(uint32_t Icons) override;
  void Flash() override;
  void Activate() override;
  void Close() override;
  void CaptureMouse() override;
  void ReleaseMouse() override;
  void InvalidateAll() override;
  void InvalidateRect(const core::TRect& Rect) override;
  void GetClientRect(core::TRect& Rect) override;
  core::TPoint GetClientOffset() override;
  uintptr_t GetHandle() override;
  bool IsForeground() override;
  uint32_t GetSystemAccentColor() override;
  void ExecuteModal(TFormController* Owner) override;
  void Show(TFormController* Owner) override;
  bool IsKeyDown(uint32_t VirtualKey) override;
  // No task bar list on this desktop: false.
  bool SetTaskbarProgress(int32_t State, double Fraction) override;

  // The smallest size the window manager lets the user give the window (0: none).
  void SetMinTrackSize(int32_t Width, int32_t Height);

  // Stores a changed place or font and hands the place to the input method.
  void SetImeState(const TImeState& State);
  // The place last handed on (client coordinates; X = -2147483647: none).
  core::TPoint ImePosition() const { return ImePosition_; }
  // Shows Bitmap as the window's per-pixel-alpha image (Alpha 0 to 256, 256
  // keeps the image). A window made without the layered style is made again
  // with it first, since the visual that blends by alpha is chosen when the
  // system window is made. False when the image cannot be shown.
  bool SetLayeredImage(raster::TBitmap* Bitmap, int32_t Alpha);

  // Capture the mouse on a press and release it when no button is down.
  bool AutoCapture = true;
  // When set, WM_PAINT goes here instead of the form's Paint.
  core::TKeptMethod<void(TWindowMessage& Message)> PaintHook;
  bool Painted() const { return Painted_; }
  bool DarkTitleBar() const { return DarkTitle_; }
  uint8_t ProgressState() const { return ProgressState_; }
  // The window's owner: the owner controller's window, the application's
  // hidden window, or none (an unowned form other than kind 4).
  HWND OwnerWindow();

 protected:
  void Dispose() override;

 private:
  friend intptr_t FormCreationProc(HWND, uint32_t, uint64_t, int64_t);
  class TMouseSink;
  class TFormWheelSink;
  intptr_t WindowMethod(TWindowMessage& Message);
  intptr_t HandleWindowMessage(TWindowMessage& Message);
  // The controller's own handling; true when the message is handled (Result set).
  bool HandleMessage(TWindowMessage& Message, intptr_t& Result);
  void AfterDefault(const TWindowMessage& Message, intptr_t& Result);
  void MouseMethod(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind);
  TFormStyles Styles() const;
  void ApplyHints();
  // A shown popup-kind form takes the pointer and the keyboard (forms.h).
  void GrabForPopup();
  void ApplyStyles();
  void ShowInState(int32_t State);
  void ReportBounds();
  bool ShowsWithoutFocus() const;

  HWND Window_ = 0;
  TWndProc BoundProc_ = nullptr;
  HWND BoundWindow_ = 0;
  uint8_t Flags_ = 0;  // bit 0: the controller itself changes the styles
  uint8_t ProgressState_ = 0;
  float ProgressFraction_ = 0;
  TKeyDecodeState KeyState_;
  bool Painted_ = false;
  core::TPoint ImePosition_{-2147483647, -2147483647};
  core::UString ImeFace_;
  int32_t ImeSize_ = 0, ImeStyle_ = 0;
  bool DarkTitle_ = false;
  TFormController* Owner_ = nullptr;
  bool ShowingPopup_ = false;  // shown by Show: no activation
  bool Layered_ = false;       // made with the layered style
  bool ReleaseCapturePending_ = false;
  int32_t MinWidth_ = 0, MinHeight_ = 0;
};

// Installs the controller factory that gives every new form a
// TWinFormController (once per process; later calls do nothing).
void InstallWinFormControllers();

// Runs a command text for Form: a form with a window controller lends its
// window as the owner (its caption shown inactive first); any other form, or
// none, runs it without owner window.
void RunCommandTextForForm(TKrForm* Form, const core::UString& CommandText, const core::UString& Folder);

}  // namespace gui
