// Form services: the platform-independent form every dialog, panel and
// window of the program asks for (CreateForm), and its drawn-form
// implementation. A caller builds its contents as TFormComponent controls on
// the services' root control, places the form (default bounds, placement
// texts kept in settings, monitor fitting), shows it modally or as a
// modeless child of another form, and releases the services when done.
//
// Coordinates are desktop pixels for window bounds and client pixels for
// controls; rectangles are (left, top, right, bottom), right and bottom
// exclusive.
//
// Ownership: CreateForm answers one reference to the services, which own
// their form; the form owns its root control's tree. Modeless children are
// borrowed by their owner's list (each child belongs to whoever created it).
// Failure: a missing allocator and an allocator answering nil are internal
// assertion failures (EAssertionFailed); a services object whose form is
// gone answers False to state queries and ignores setters.
// Threads: the GUI thread only; the count of live services and the options
// are plain process-wide variables.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "gui/core/desktops.h"
#include "gui/core/draw_forms.h"
#include "gui/core/frame_controls.h"
#include "os/drag_drop.h"
#include "os/events.h"

namespace raster {
class TBitmap;
}

namespace gui {

class TFormServices;
class TDrawFormServices;
class TMenuDesc;
class TMenuServices;
class TServiceForm;

// GetState / SetState selectors.
enum : int32_t { fsVisible = 0, fsMinimised = 1, fsMaximised = 2, fsFullScreen = 3, fsAccelerated = 4 };
// Event 0 of the services' list fires while they are destroyed.
constexpr int32_t seDestroying = 0;

// The program's settings the form services read (set at start-up).
struct TFormServicesOptions {
  bool ModelessShadow = true;              // a drop shadow under modeless children
  bool ModelessChildrenTakeMouse = false;  // an owner with modeless children ignores the mouse but presses
  bool Accelerated = false;                // new service forms ask for accelerated drawing
};
TFormServicesOptions& FormServicesOptions();

// The tag on a root control that leads back to its services.
class TRootTag : public core::TRefObject {
 public:
  explicit TRootTag(TFormServices* Services) : Services(Services) {}
  TFormServices* Services;  // borrowed; cleared when the services go

 protected:
  // Clears the services' RootTag reference.
  void Dispose() override;
};

// Where the focused text control's caret stands, for the input method's
// composition window. Position: device coordinates of the caret's top (the
// form's client origin on the screen plus the client point); Height: its
// line in pixels. Active false: no caret any more.
struct TCaretInfo {
  bool Active = false;
  core::TPoint Position;
  int32_t Height = 0;
  text::TFontParams Font;
};

class TFormServices : public os::TFormServices {
 public:
  explicit TFormServices(uint8_t Kind);

  TFrameControl* RootControl = nullptr;  // borrowed: the form owns the tree
  TRootTag* RootTag = nullptr;           // one reference, also held by the root's tags
  uint8_t Kind = 0;
  TFormServices* ModalOwner = nullptr;  // while ShowModal runs
  int32_t ModalChildCount = 0;
  int32_t MinWidth = 0, MinHeight = 0;  // 0: none
  int32_t Cursor = 0;
  os::TEvents* Events = nullptr;  // owned; owner = the services, 16 buckets
  uint8_t Enabled = 1;
  core::UString Name;
  uint8_t CloseMode = 0;  // 1: the main form (the first services of the process)
  // Set before Show: the shown form holds these services (and so itself)
  // until it is hidden or closed, so that its creator may let go of them
  // (the program's main window). Otherwise the form lives as long as the
  // services' holders.
  bool OwnsItself = false;
  // Asked before the window closes; false keeps it open.
  std::function<bool(TFormServices* Services)> OnCloseQuery;

  virtual void SetRootControl(TFrameControl* Control);
  virtual void SetEnabled(bool Enabled);
  virtual core::UString GetCaption() = 0;
  virtual void SetCaption(const core::UString& Caption) = 0;
  virtual bool GetState(int32_t Which) = 0;
  virtual void SetState(int32_t Which, bool Value) = 0;
  // The window in desktop pixels.
  virtual core::TRect GetBoundsRect() = 0;
  virtual void SetBoundsRect(const core::TRect& R) = 0;
  virtual bool IsForeground() = 0;
  // The form's menu services (borrowed; they live as long as the services);
  // nil when the form has none.
  virtual TMenuServices* GetMenuServices() { return nullptr; }
  // The menu services when they were made already (asking makes none).
  virtual TMenuServices* MadeMenuServices() { return nullptr; }
  virtual void SetCursor(int32_t Cursor);
  virtual void SetMinSize(int32_t Width, int32_t Height);
  virtual uint8_t ExecuteModal(TFormServices* Owner) = 0;
  // Runs pending updates and repaints now (outside any form event).
  virtual void ProcessPending() = 0;
  // Shows the form modeless as a child of Owner.
  virtual bool SetOwnerForm(TFormServices* Owner) = 0;
  virtual void EndModal(uint8_t Result) = 0;
  // The bounds of the restored (not maximised) window.
  virtual core::TRect GetNormalBounds() = 0;
  // The primary work area less 15% of its width left and right and 10% of
  // its height top and bottom (each rounded to the nearest integer).
  virtual void SetDefaultBounds();
  virtual void SetPosition(int32_t X, int32_t Y);
  virtual void SetSize(int32_t W, int32_t H);
  // Grows the window by what the client lacks of W x H (or shrinks it).
  virtual void SetClientSize(int32_t W, int32_t H);
  // Centres on R; an empty R centres on the primary work area.
  virtual void CenterInRect(const core::TRect& R);
  virtual void CenterOnWorkArea();
  // Moves the window onto the monitor whose work area holds most of it
  // (the first on a tie; nothing when one holds all of it). Center: centred
  // on it; else each axis is centred when the window is not smaller than the
  // area, pulled in when it sticks out, else kept. The size is kept.
  virtual void FitToMonitor(bool Center);
  virtual bool IsKeyDown(uint32_t Key) = 0;
  // Alpha 0 to 1: the window shows Bitmap with per-pixel alpha; Owned
  // releases one reference of Bitmap afterwards.
  virtual void SetLayeredImage(raster::TBitmap* Bitmap, float Alpha, bool Owned);
  virtual void SetTaskbarProgress(int32_t /*State*/, double /*Value*/) {}
  // A text control's caret moved, appeared or went; nothing here.
  virtual void SetCaretInfo(const TCaretInfo& /*Info*/) {}

  bool GetVisible() { return GetState(fsVisible); }
  void Show() { SetState(fsVisible, true); }
  bool IsMaximised() { return GetState(fsMaximised); }
  void SetMaximised(bool M);
  // ExecuteModal with ModalOwner and the owner's ModalChildCount set for
  // its duration (restored also when it raises); the modal result.
  uint8_t ShowModal(TFormServices* Owner);

  // Services alive now (CloseMode of the next ones).
  static int32_t LiveCount();

 protected:
  // Fires event 0, releases Events, then the inherited disposal.
  void Dispose() override;
};

// The root of a form's control tree: paints nothing itself and keeps the
// style set of its scheme.
class TRootControl : public TFrameControl {
 public:
  explicit TRootControl(TDrawFrame* Frame);
  uint8_t StyleIndex = 0;
  TControlStyles* Styles = nullptr;  // one reference, taken on first use

  void GetPaintRect(core::TRect& /*R*/) override {}
  TControlStyles* GetControlStyles() override;

 protected:
  void Dispose() override;
};

// The base of form contents: a control on ParentControl's tree, optionally
// filling it (less Margins) and following its size.
class TFormComponent : public TFrameControl {
 public:
  // Made on a new child frame of ParentControl (which must not be nil). The
  // rest of the construction (CreateControls, activation) is CreateComponent's.
  TFormComponent(TFrameControl* ParentControl, bool FillParent);

  TFrameControl* ParentControl = nullptr;  // borrowed
  TFormServices* FormServices = nullptr;   // borrowed: the services of the tree; may be nil
  core::TRect Margins{0, 0, 0, 0};         // left, top, right, bottom
  uint8_t FillParent = 0;

  void SetFillParent(bool Fill);
  // (Margins.Left, Margins.Top, parent width - Margins.Right, parent height - Margins.Bottom).
  core::TRect GetFillRect();
  // Descendants build their controls here.
  virtual void CreateControls() {}
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;
};

// A new T (a TFormComponent) on ParentControl, built completely: made with
// FillParent, then CreateControls when asked, then made ParentControl's
// active control when asked. The parent holds its reference.
template <class T, class... A>
T* CreateComponent(TFrameControl* ParentControl, bool FillParent, bool CallCreateControls, bool Activate,
                   A&&... Args) {
  T* component = core::Create<T>(ParentControl, FillParent, std::forward<A>(Args)...);
  if (CallCreateControls) component->CreateControls();
  if (Activate) ParentControl->SetActiveControl(component);
  return component;
}

// Keeps the restored bounds of a form across maximising.
class TFormPosHelper : public os::TEventHandler {
 public:
  // Form must not be nil (asserted).
  explicit TFormPosHelper(TKrForm* Form);
  TKrForm* Form = nullptr;  // borrowed; nil after its destruction
  core::TRect NormalBounds;
  int32_t LastState = 0;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;
};

// The drawn form of form services. Shown, a form whose services own it
// (OwnsItself) holds them and so itself. Hiding it lets go again, except
// when it is closed with the free action: then the hold goes with the form,
// when its window frees it.
class TServiceForm : public TDrawFrameForm {
 public:
  TServiceForm(bool Accelerated, TControllerFactory Factory = nullptr);
  TRootControl* RootControl = nullptr;    // owned
  TDrawFormServices* Services = nullptr;  // borrowed (held while shown, see above)
  TKrForm* Shadow = nullptr;              // owned; nil when none

  // Closes every modeless child, newest first; true when one was closed.
  bool CloseModelessChildren();
  void ReleaseShadow();
  void DoCommand(int32_t Kind) override;
  void GetCloseAction(int32_t& Action) override;
  void AdjustBounds(core::TRect& Rect) override;
  void MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) override;
  // Whether the form holds its services now.
  bool HoldsServices() const { return HoldsServices_; }

 protected:
  void Dispose() override;

 private:
  bool HoldsServices_ = false;
  bool Freeing_ = false;  // a close with the free action runs: its hide keeps the hold
  // Takes the hold when shown, lets it go when hidden (see the class).
  void FollowVisibility();
  void ReleaseServicesHold();
};

class TDrawFormServices : public TFormServices {
 public:
  // Kind: see CreateForm. Factory: the form's controller factory (nil: the process-wide one).
  explicit TDrawFormServices(uint8_t Kind, TControllerFactory Factory = nullptr);

  TServiceForm* Form = nullptr;  // owned; nil once the form is gone
  TFormPosHelper* PosHelper = nullptr;
  uint8_t ModalResult = 0;
  std::vector<TDrawFormServices*> ModelessChildren;  // borrowed
  TDrawFormServices* OwnerServices = nullptr;        // borrowed
  uint8_t FullScreen = 0;
  int32_t SavedFormKind = 0;
  uint8_t SavedMaximised = 0;
  core::TRect SavedBounds;
  TDesktopChangeHook* DesktopHook = nullptr;
  std::function<void(TKeyboardData*)> KeyboardHandler;

  // os::TFormServices
  uintptr_t DrawnFormWindow() const override;

  core::UString GetCaption() override;
  void SetCaption(const core::UString& Caption) override;
  bool GetState(int32_t Which) override;
  void SetState(int32_t Which, bool Value) override;
  core::TRect GetBoundsRect() override;
  void SetBoundsRect(const core::TRect& R) override;
  bool IsForeground() override;
  void SetEnabled(bool Enabled) override;
  void SetCursor(int32_t Cursor) override;
  void SetMinSize(int32_t Width, int32_t Height) override;
  uint8_t ExecuteModal(TFormServices* Owner) override;
  void ProcessPending() override;
  bool SetOwnerForm(TFormServices* Owner) override;
  void EndModal(uint8_t Result) override;
  core::TRect GetNormalBounds() override;
  bool IsKeyDown(uint32_t Key) override;
  void SetLayeredImage(raster::TBitmap* Bitmap, float Alpha, bool Owned) override;
  void SetTaskbarProgress(int32_t State, double Value) override;
  // The window's input method follows the caret (its text-input place).
  void SetCaretInfo(const TCaretInfo& Info) override;
  // Made on first use through the process's menu-services factory with the
  // form and the root control's styles; nil without a factory or a form.
  TMenuServices* GetMenuServices() override;
  TMenuServices* MadeMenuServices() override { return MenuServices_; }

  // The form's key handler: to the newest modeless child (between its
  // form's Enter and Leave) when it is enabled, else to this root control
  // when enabled.
  void RouteKey(TKeyboardData* Data);
  // Leaves the owner's list of modeless children.
  void LeaveOwner();
  // Frees the menu services; they borrow the form, so they go before it
  // (also when the form is freed first, by a close with the free action).
  void ReleaseMenuServices();

 protected:
  void Dispose() override;

 private:
  TControllerFactory Factory_;  // of the form, also for its shadow
  TMenuServices* MenuServices_ = nullptr;  // one reference; nil until asked for
  void SetFullScreen(bool On);
  // The menu bar changed the client area: the whole form is laid out and painted again.
  void MenuHeightChanged(TMenuServices* Services);
  // A display change repaints the whole form.
  void DesktopChanged(TDesktopChangeHook* Hook);
};

// --- the factory ----------------------------------------------------------------

using TAllocFormFunc = TFormServices* (*)(uint8_t Kind);
// The allocator CreateForm runs (the drawn services' one unless replaced);
// answers the previous one.
TAllocFormFunc SetAllocFormFunc(TAllocFormFunc Func);
// Kinds: 0 plain; 1 without the minimise icon; 2 a tool window (form kind 6);
// 3 the same with only the system-menu icon; 4 border icons 5; 5 a popup
// (form kind 7, forms.h: unframed, unlisted, grabbing the input while
// shown); 6 form kind 4. Kinds 3 and 4 are owned forms, the others unowned. The new form's
// colour is the first gradient colour of the current scheme's styles. With
// SetDefault the services get SetDefaultBounds.
core::TRef<TFormServices> CreateForm(uint8_t Kind, bool SetDefault);
// The services of Control's tree; nil when none.
TFormServices* FormServicesOf(TFrameControl* Control);
// The bounds, (0,0,0,0) for nil.
core::TRect GetFormBoundsRect(TFormServices* Services);
// True while a modal child runs or the form's menu services show or hold a popup.
bool HasModalOrMenu(TFormServices* Services);
// Shows Menu at (X, Y) (desktop pixels) through the form's menu services
// (Owned: the caller's reference goes with it). Without services (or for
// nil Services) an owned menu is released and the answer is false. An owned
// description without entries is released unshown.
bool PopupMenuAt(TFormServices* Services, TMenuDesc* Menu, int32_t X, int32_t Y, bool Owned);
// A description of the items of Text, separated by ","; each item is
// "caption|name|shortcut" (later parts may be missing), added enabled; a
// shortcut that TextToShortCut accepts is set on the item. Owner: the name
// of the new description. The answer carries the caller's reference.
TMenuDesc* MenuDescFromText(const core::UString& Owner, const core::UString& Text);

// --- placement ------------------------------------------------------------------

// "dx,dy,width,height" and ",1" for a maximised window: the normal size and
// the offset of its centre from Area's centre (an empty Area: the primary
// work area).
void FormPosToString(core::UString& Text, TFormServices* Services, const core::TRect& Area);
// Places Services from such a text (missing values: 0, 0, the defaults, 0),
// fits it on a monitor and maximises it when the fifth value is not 0.
void FormPosFromString(TFormServices* Services, const core::UString& Text, const core::TRect& Area,
                       int32_t DefaultWidth, int32_t DefaultHeight);
// The primary work area ((0,0,0,0) without monitors).
core::TRect PrimaryWorkArea();

// --- the drop shadow ------------------------------------------------------------

// The curve of the shadow's edge: rint(f*f/128) up to 128, else
// 255 - rint((255-f)^2/128), ties to even, in single precision.
uint8_t ShadowCurve(float F);
// The alpha of every pixel of a Width x Height shadow, rows top first.
std::vector<uint8_t> ShadowAlpha(int32_t Width, int32_t Height);
constexpr int32_t kShadowSize = 8;

}  // namespace gui
