// Native forms: TKrForm is a top-level window described by its own state
// (bounds, caption, visibility, window state, kind, border icons, stay on
// top, cursor, activation), which it changes only through its controller,
// the window system's side. Every change the controller observes comes back
// as update records (ApplyUpdates) and is published through the form's
// events, so drawn forms and form services listen instead of overriding.
//
// Events of TKrForm::Events() (parameter in brackets): 0 being destroyed;
// kind + 1 (1 to 14) for DoCommand of that update kind; 20 keyboard
// (TKeybordData), 21 mouse (TMouseData), 22 wheel (TMouseWheelData), 23
// bounds proposed (TAdjustBoundsData; listeners may change it). The records
// belong to the event list: a listener that frees the form leaves them to
// the listeners after it.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/input_decoding.h"
#include "os/events.h"

namespace gui {

class TFormController;
class TKrForm;

// Update kinds (and DoCommand's kinds).
enum : int32_t {
  fuActivated = 0,
  fuDeactivated = 1,
  fuCaption = 2,
  fuCaptureChanged = 3,  // a notification only
  fuCursor = 4,
  fuVisible = 5,
  fuPosition = 6,
  fuSize = 7,
  fuUnowned = 8,
  fuStayOnTop = 9,
  fuWindowState = 10,
  fuFormKind = 11,
  fuBorderIcons = 12,
  fuNonClientButton = 13,  // a notification only
};

// Form event codes besides kind + 1.
constexpr int32_t feDestroying = 0, feKeyboard = 20, feMouse = 21, feWheel = 22, feAdjustBounds = 23;

// Form kind 7, a popup (a drop-down list, a menu of drawn items): a border-
// less window the window manager neither frames nor lists nor places; while
// shown it holds the pointer and the keyboard, and a press outside it closes
// it (platform/window's GrabPopupInput). Kinds 0 to 6 are the framed and the
// plain forms (a hint shown without activation is kind 4 and grabs nothing).
constexpr int32_t kPopupFormKind = 7;

// Window states, border icons, close actions.
constexpr int32_t wsNormal = 0, wsMinimized = 1, wsMaximized = 2, wsMinimizedFromMaximized = 3;
constexpr uint32_t biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8;
constexpr int32_t caNone = 0, caHide = 1, caFree = 2, caMinimize = 3;

struct TKeybordData : core::TRefObject {
  uint32_t Shift = 0;
  uint16_t Key = 0;  // the virtual key, or the character for kind kkChar
  int32_t Kind = 0;
};
struct TMouseData : core::TRefObject {
  uint32_t Shift = 0;
  int32_t X = 0, Y = 0;  // client coordinates
  int32_t Button = 0, Kind = 0;
};
struct TMouseWheelData : core::TRefObject {
  uint32_t Shift = 0;
  int32_t X = 0, Y = 0;
};
struct TAdjustBoundsData : core::TRefObject {
  core::TRect Rect;
};

// A change the controller reports; only the field of Kind is read.
struct TFormUpdate {
  int32_t Kind = 0;
  core::TPoint Position;
  int32_t Width = 0, Height = 0;
  core::UString Caption;
  int32_t Cursor = 0;
  bool Visible = false;
  bool Unowned = false;
  uint8_t StayOnTop = 0;
  int32_t WindowState = 0;
  int32_t FormKind = 0;
  uint32_t BorderIcons = 0;
};

// The window system's side of a form. The constructor attaches it to its
// form (which owns it) and takes the form's bounds from GetDefaultBounds.
// "Abstract" operations fail an assertion in this base.
class TFormController : public core::TRefObject {
 public:
  explicit TFormController(TKrForm* Form);

  TKrForm* Form() const { return Form_; }
  // The controller of a form running modally with this one as owner; nil otherwise.
  TFormController* ModalChild() const { return ModalChild_; }

  virtual double GetScaleX() { return 1.0; }
  virtual double GetScaleY() { return 1.0; }
  virtual void GetDefaultBounds(core::TRect& Rect);
  virtual bool IsMouseCaptured();
  virtual core::TPoint ClientToScreen(core::TPoint Point);
  virtual core::TPoint ScreenToClient(core::TPoint Point);
  virtual bool IsPointInClient(core::TPoint ScreenPoint);
  // False: not applied (typically no window yet); the form then applies it itself.
  virtual bool SetBounds(const core::TRect& Rect);
  virtual bool SetCaption(const core::UString& Caption);
  virtual bool SetCursor(int32_t Cursor);
  virtual bool SetVisible(bool Visible);
  virtual bool SetUnowned(bool Unowned);
  virtual bool SetZOrder(uint8_t StayOnTop);
  virtual bool SetWindowState(int32_t State);
  virtual bool SetFormKind(int32_t Kind);
  virtual bool SetBorderIcons(uint32_t Icons);
  virtual void Flash() {}
  virtual void Activate();
  virtual void Close();
  virtual void CaptureMouse();
  virtual void ReleaseMouse();
  virtual void InvalidateAll();
  virtual void InvalidateRect(const core::TRect& Rect);
  virtual void GetClientRect(core::TRect& Rect);
  virtual core::TPoint GetClientOffset();
  virtual uintptr_t GetHandle();
  virtual bool IsForeground();
  // 0xAARRGGBB.
  virtual uint32_t GetSystemAccentColor();
  // Shows the form and runs the loop until it is hidden or the application
  // ends; nothing when Owner already runs a modal child. GUI thread; between
  // message batches the thread sleeps until the next message is queued.
  virtual void ExecuteModal(TFormController* Owner);
  virtual void Show(TFormController* Owner);
  virtual bool IsKeyDown(uint32_t /*VirtualKey*/) { return false; }
  virtual bool SetTaskbarProgress(int32_t /*State*/, double /*Fraction*/) { return false; }

 protected:
  void Dispose() override;

 private:
  friend class TKrForm;
  TKrForm* Form_;
  TFormController* ModalChild_ = nullptr;
  bool RunningModal_ = false;  // inside ExecuteModal's loop
};

// Makes the controller of a new form (its constructor attaches it).
using TControllerFactory = void (*)(TKrForm* Form);

class TKrForm : public core::TRefObject, public TInputSink {
 public:
  // Factory: nil takes the process-wide one (unset: an assertion failure).
  // The controller it makes may hand input to the form already while it is
  // being made (before the default bounds are asked for).
  explicit TKrForm(TControllerFactory Factory = nullptr);

  TFormController* Controller() const { return Controller_; }
  os::TEvents* Events() const { return Events_; }
  // Objects freed with the form.
  core::TList* OwnedObjects() const { return Owned_; }
  TKrForm* Next() const { return Next_; }

  const core::TRect& Bounds() const { return Bounds_; }
  int32_t Width() const { return Bounds_.Right - Bounds_.Left; }
  int32_t Height() const { return Bounds_.Bottom - Bounds_.Top; }
  core::TPoint ClientSize();
  const core::UString& Caption() const { return Caption_; }
  int32_t Cursor() const { return Cursor_; }
  bool Visible() const { return Visible_; }
  uint8_t StayOnTop() const { return StayOnTop_; }
  int32_t WindowState() const { return WindowState_; }
  int32_t FormKind() const { return FormKind_; }
  bool Active() const { return Active_; }
  bool Unowned() const { return Unowned_; }
  uint32_t BorderIcons() const { return BorderIcons_; }
  uint32_t FormColor() const { return FormColor_; }
  bool Popup() const { return Popup_; }

  void SetBounds(const core::TRect& Rect);
  void SetCaption(const core::UString& Caption);
  void SetCursor(int32_t Cursor);
  void SetVisible(bool Visible);
  void SetUnowned(bool Unowned);
  void SetWindowState(int32_t State);
  void SetFormKind(int32_t Kind);
  void SetBorderIcons(uint32_t Icons);
  void Hide() { SetVisible(false); }
  void Close();
  bool IsMouseCaptured();
  core::TPoint ClientToScreen(core::TPoint Point);
  bool IsPointInClient(core::TPoint ScreenPoint);
  void Activate();

  // The controller's report: every state field is changed first (from the
  // last record to the first, so the first record of a kind wins), then
  // DoCommand follows in record order for each record that changed the
  // state. Count < 1, kind 3 or a kind above 12 fail an assertion.
  void ApplyUpdates(const TFormUpdate* Records, int32_t Count);

  virtual void Paint(const core::TRect& /*Rect*/) {}
  // Fires event Kind + 1; for fuSize then SizeChanged.
  virtual void DoCommand(int32_t Kind);
  // Hands Rect to the listeners of event 23, who may change it.
  virtual void AdjustBounds(core::TRect& Rect);
  virtual void GetCloseAction(int32_t& Action) { Action = caHide; }
  virtual void SizeChanged() {}
  void KeyboardMessage(uint32_t Shift, uint16_t& Key, int32_t Kind) override;
  void MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) override;
  virtual void MouseWheelMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Notches);
  // Nothing when visible; else the controller's modal run.
  virtual void ShowModal(TKrForm* Owner);
  virtual void Show(TKrForm* Owner);

 protected:
  void Dispose() override;

 private:
  friend class TFormController;
  // Applies one record's value; true when it changed the state.
  bool Apply(const TFormUpdate& Update);
  // KeyboardMessage's event, the form held by the caller; inline there.
  inline void KeyEvent(uint32_t Shift, uint16_t& Key, int32_t Kind);
  // KeyEvent with a reference taken on the form, for holds nested too deeply.
  [[gnu::noinline]] void KeyEventCounted(uint32_t Shift, uint16_t& Key, int32_t Kind);

  TKrForm* Next_ = nullptr;
  TFormController* Controller_ = nullptr;
  core::TList* Owned_ = nullptr;
  os::TEvents* Events_ = nullptr;
  core::TRect Bounds_;
  core::UString Caption_;
  int32_t Cursor_ = 0;
  bool Visible_ = false;
  uint8_t StayOnTop_ = 0;
  int32_t WindowState_ = 0;
  int32_t FormKind_ = 1;
  bool Active_ = false;
  bool Unowned_ = false;
  // The event records, owned by Events_ (freed with it, not with the form).
  TKeybordData* Keyboard_ = nullptr;
  TMouseData* Mouse_ = nullptr;
  TMouseWheelData* Wheel_ = nullptr;
  TAdjustBoundsData* BoundsData_ = nullptr;
  uint32_t BorderIcons_ = 7;
  uint32_t FormColor_ = 0;
  bool Popup_ = false;
};

// The first form of the list (newest first) whose controller's handle is Handle; nil when none.
TKrForm* FindFormByHandle(uintptr_t Handle);
TKrForm* FirstForm();
int32_t FormCount();
// Sets the process-wide controller factory; a second call fails an assertion.
void SetControllerFactory(TControllerFactory Factory);
// The form colour (0xRRGGBB): set by SetFormColor, else a built-in default (false).
void SetFormColor(uint8_t R, uint8_t G, uint8_t B);
bool GetFormColor(uint32_t& Color);

}  // namespace gui
