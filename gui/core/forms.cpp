#include "gui/core/forms.h"

#include "core/application.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>

namespace gui {
namespace {

constexpr uint32_t kDefaultFormColor = 0x2D7DD2;

struct TFormsState {
  TKrForm* First = nullptr;
  int32_t Count = 0;
  TControllerFactory Factory = nullptr;
  uint32_t Color = 0;
  bool ColorSet = false;
};

TFormsState& Forms() {
  static TFormsState state;
  return state;
}

// The form's event list, which owns the records the form's events hand on:
// a listener may free the form during an event, and the listeners after it
// still read the record. A list lives until its running walk ends (its
// memory hold), the form does not.
class TFormEvents final : public os::TEvents {
 public:
  explicit TFormEvents(core::TRefObject* Owner) : TEvents(Owner, 16) {}
  // Record is freed with the list.
  template <class T>
  T* Own(T* Record) {
    XYL_ASSERT(Count_ < int32_t(std::size(Records_)), "krForms: more event records than the list keeps");
    Records_[Count_++] = Record;
    return Record;
  }

 protected:
  void Dispose() override {
    for (int32_t i = 0; i < Count_; ++i) core::FreeAndNilObj(Records_[i]);
    os::TEvents::Dispose();
  }

 private:
  core::TRefObject* Records_[4] = {};
  int32_t Count_ = 0;
};

[[noreturn]] void Abstract(const char* Name) {
  XYL_ASSERT(false, std::string("krForms: abstract TFormController.") + Name);
  std::abort();
}

}  // namespace

// --- TFormController ---------------------------------------------------------

TFormController::TFormController(TKrForm* Form) : Form_(Form) {
  XYL_ASSERT(Form, "krForms: a controller without form");
  Form->Controller_ = this;
}

void TFormController::Dispose() { core::TRefObject::Dispose(); }

void TFormController::GetDefaultBounds(core::TRect&) { Abstract("GetDefaultBounds"); }
bool TFormController::IsMouseCaptured() { Abstract("IsMouseCaptured"); }
core::TPoint TFormController::ClientToScreen(core::TPoint) { Abstract("ClientToScreen"); }
core::TPoint TFormController::ScreenToClient(core::TPoint) { Abstract("ScreenToClient"); }
bool TFormController::IsPointInClient(core::TPoint ScreenPoint) {
  const core::TPoint p = ScreenToClient(ScreenPoint);
  core::TRect client;
  GetClientRect(client);
  return p.X >= 0 && p.X < client.Right - client.Left && p.Y >= 0 && p.Y < client.Bottom - client.Top;
}
bool TFormController::SetBounds(const core::TRect&) { Abstract("SetBounds"); }
bool TFormController::SetCaption(const core::UString&) { Abstract("SetCaption"); }
bool TFormController::SetCursor(int32_t) { Abstract("SetCursor"); }
bool TFormController::SetVisible(bool) { Abstract("SetVisible"); }
bool TFormController::SetUnowned(bool) { Abstract("SetUnowned"); }
bool TFormController::SetZOrder(uint8_t) { Abstract("SetZOrder"); }
bool TFormController::SetWindowState(int32_t) { Abstract("SetWindowState"); }
bool TFormController::SetFormKind(int32_t) { Abstract("SetFormKind"); }
bool TFormController::SetBorderIcons(uint32_t) { Abstract("SetBorderIcons"); }
void TFormController::Activate() { Abstract("Activate"); }
void TFormController::Close() { Abstract("Close"); }
void TFormController::CaptureMouse() { Abstract("CaptureMouse"); }
void TFormController::ReleaseMouse() { Abstract("ReleaseMouse"); }
void TFormController::InvalidateAll() { Abstract("InvalidateAll"); }
void TFormController::InvalidateRect(const core::TRect&) { Abstract("InvalidateRect"); }
void TFormController::GetClientRect(core::TRect&) { Abstract("GetClientRect"); }
core::TPoint TFormController::GetClientOffset() { Abstract("GetClientOffset"); }
uintptr_t TFormController::GetHandle() { Abstract("GetHandle"); }
bool TFormController::IsForeground() { return Form_->Active(); }

uint32_t TFormController::GetSystemAccentColor() {
  uint32_t color;
  GetFormColor(color);
  return 0xFF000000u | color;
}

void TFormController::ExecuteModal(TFormController* Owner) {
  if (Owner) {
    if (Owner->ModalChild_) return;
    Owner->ModalChild_ = this;
  }
  struct TEnd {
    TFormController* Self;
    TFormController* Owner;
    bool WasRunning;
    ~TEnd() {
      Self->RunningModal_ = WasRunning;
      if (!Owner) return;
      Owner->ModalChild_ = nullptr;
      Owner->Form_->Activate();
    }
  } end{this, Owner, RunningModal_};
  RunningModal_ = true;
  Form_->SetVisible(true);
  // Whatever ends the run (a hide, a close, the quit request) comes as a
  // message, so between batches the loop sleeps until the next one arrives.
  const auto running = [this](core::TApplication* App) {
    return Form_->Visible() && App && !App->GetTerminated();
  };
  for (core::TApplication* app = core::Application.load(); running(app); app = core::Application.load()) {
    app->ProcessMessages();
    app = core::Application.load();
    if (!running(app)) break;
    app->WaitForMessage(-1);
  }
}

void TFormController::Show(TFormController*) { Form_->SetVisible(true); }

// --- TKrForm -----------------------------------------------------------------

TKrForm::TKrForm(TControllerFactory Factory) {
  TFormsState& forms = Forms();
  Owned_ = core::Create<core::TList>();
  auto* events = core::Create<TFormEvents>(this);
  Events_ = events;
  // Made with the form, not on the first event, so that every event fills its
  // record without asking whether it exists; and before the controller, which
  // may hand its window's first input on while it is being made.
  Keyboard_ = events->Own(core::Create<TKeybordData>());
  Mouse_ = events->Own(core::Create<TMouseData>());
  Wheel_ = events->Own(core::Create<TMouseWheelData>());
  BoundsData_ = events->Own(core::Create<TAdjustBoundsData>());
  if (!Factory) Factory = forms.Factory;
  XYL_ASSERT(Factory, "krForms: no controller factory");
  Factory(this);
  XYL_ASSERT(Controller_, "krForms: the factory made no controller");
  // Here rather than in the controller's constructor: its overrides run only now.
  Controller_->GetDefaultBounds(Bounds_);
  FormColor_ = Controller_->GetSystemAccentColor();
  Next_ = forms.First;
  forms.First = this;
  ++forms.Count;
}

void TKrForm::Dispose() {
  TFormsState& forms = Forms();
  for (TKrForm** link = &forms.First; *link; link = &(*link)->Next_)
    if (*link == this) {
      *link = Next_;
      --forms.Count;
      break;
    }
  Events_->Notify(feDestroying, nullptr);
  Owned_->FreeItems();
  core::FreeAndNilObj(Owned_);
  core::FreeAndNilObj(Controller_);
  // The records go with the list (at once, or when the walk of a listener
  // that freed the form ends).
  core::FreeAndNilObj(Events_);
  Keyboard_ = nullptr;
  Mouse_ = nullptr;
  Wheel_ = nullptr;
  BoundsData_ = nullptr;
  core::TRefObject::Dispose();
}

core::TPoint TKrForm::ClientSize() {
  core::TRect r;
  Controller_->GetClientRect(r);
  return {r.Right - r.Left, r.Bottom - r.Top};
}

void TKrForm::SetBounds(const core::TRect& Rect) {
  if (Controller_->SetBounds(Rect)) return;
  core::TRect r = Rect;
  AdjustBounds(r);
  TFormUpdate updates[2];
  updates[0].Kind = fuSize;
  updates[0].Width = r.Right - r.Left;
  updates[0].Height = r.Bottom - r.Top;
  updates[1].Kind = fuPosition;
  updates[1].Position = {r.Left, r.Top};
  ApplyUpdates(updates, 2);
}

void TKrForm::SetCaption(const core::UString& Caption) {
  if (Controller_->SetCaption(Caption)) return;
  TFormUpdate u;
  u.Kind = fuCaption;
  u.Caption = Caption;
  ApplyUpdates(&u, 1);
}

void TKrForm::SetCursor(int32_t Cursor) {
  if (Controller_->SetCursor(Cursor)) return;
  TFormUpdate u;
  u.Kind = fuCursor;
  u.Cursor = Cursor;
  ApplyUpdates(&u, 1);
}

void TKrForm::SetVisible(bool Visible) {
  Popup_ = false;
  if (Controller_->SetVisible(Visible)) return;
  TFormUpdate u;
  u.Kind = fuVisible;
  u.Visible = Visible;
  ApplyUpdates(&u, 1);
}

void TKrForm::SetUnowned(bool Unowned) {
  if (Controller_->SetUnowned(Unowned)) return;
  TFormUpdate u;
  u.Kind = fuUnowned;
  u.Unowned = Unowned;
  ApplyUpdates(&u, 1);
}

void TKrForm::SetWindowState(int32_t State) {
  if (Controller_->SetWindowState(State)) return;
  TFormUpdate u;
  u.Kind = fuWindowState;
  u.WindowState = State;
  ApplyUpdates(&u, 1);
}

void TKrForm::SetFormKind(int32_t Kind) {
  if (Controller_->SetFormKind(Kind)) return;
  TFormUpdate u;
  u.Kind = fuFormKind;
  u.FormKind = Kind;
  ApplyUpdates(&u, 1);
}

void TKrForm::SetBorderIcons(uint32_t Icons) {
  if (Controller_->SetBorderIcons(Icons)) return;
  TFormUpdate u;
  u.Kind = fuBorderIcons;
  u.BorderIcons = Icons;
  ApplyUpdates(&u, 1);
}

void TKrForm::Close() {
  if (!Controller_->ModalChild()) Controller_->Close();
}

bool TKrForm::IsMouseCaptured() { return Controller_->IsMouseCaptured(); }
core::TPoint TKrForm::ClientToScreen(core::TPoint Point) { return Controller_->ClientToScreen(Point); }
bool TKrForm::IsPointInClient(core::TPoint ScreenPoint) { return Controller_->IsPointInClient(ScreenPoint); }
void TKrForm::Activate() { Controller_->Activate(); }

bool TKrForm::Apply(const TFormUpdate& U) {
  auto set = [](auto& Field, const auto& Value) {
    if (Field == Value) return false;
    Field = Value;
    return true;
  };
  switch (U.Kind) {
    case fuActivated:
      if (!Active_ && Controller_->ModalChild()) {
        // A form with a modal child stays inactive: the child comes forward.
        Controller_->ModalChild()->Activate();
        Controller_->ModalChild()->Flash();
        return false;
      }
      return set(Active_, true);
    case fuDeactivated:
      return set(Active_, false);
    case fuCaption:
      return set(Caption_, U.Caption);
    case fuCursor:
      return set(Cursor_, U.Cursor);
    case fuVisible:
      if (!set(Visible_, U.Visible)) return false;
      // A hide inside the modal run's wait (the window manager's close is
      // handled there and queues nothing) would leave the wait asleep until
      // the next input: a call that does nothing wakes it, and the run ends.
      if (!Visible_ && Controller_->RunningModal_)
        if (core::TApplication* app = core::Application.load())
          if (core::TCallHandle* wake = app->PostCall({}, nullptr, 0, nullptr)) wake->_Release();
      return true;
    case fuPosition: {
      const core::TRect r{U.Position.X, U.Position.Y, U.Position.X + Width(), U.Position.Y + Height()};
      return set(Bounds_, r);
    }
    case fuSize: {
      const core::TRect r{Bounds_.Left, Bounds_.Top, Bounds_.Left + U.Width, Bounds_.Top + U.Height};
      return set(Bounds_, r);
    }
    case fuUnowned:
      return set(Unowned_, U.Unowned);
    case fuStayOnTop:
      return set(StayOnTop_, U.StayOnTop);
    case fuWindowState:
      return set(WindowState_, U.WindowState);
    case fuFormKind:
      return set(FormKind_, U.FormKind);
    case fuBorderIcons:
      return set(BorderIcons_, U.BorderIcons);
    default:
      return false;
  }
}

void TKrForm::ApplyUpdates(const TFormUpdate* Records, int32_t Count) {
  XYL_ASSERT(Count >= 1 && Records, "krForms: ApplyUpdates without records");
  for (int32_t i = 0; i < Count; ++i)
    XYL_ASSERT(Records[i].Kind >= 0 && Records[i].Kind <= fuBorderIcons && Records[i].Kind != fuCaptureChanged,
               "krForms: update of kind " + std::to_string(Records[i].Kind));
  // Few records per call: the flags fit a small array, more go to the heap.
  bool small[16];
  std::unique_ptr<bool[]> large;
  bool* changed = Count <= 16 ? small : (large = std::make_unique<bool[]>(size_t(Count))).get();
  core::TRef<TKrForm> keep(this);  // a listener may release the form
  for (int32_t i = Count - 1; i >= 0; --i) changed[i] = Apply(Records[i]);
  for (int32_t i = 0; i < Count; ++i)
    if (changed[i]) DoCommand(Records[i].Kind);
}

void TKrForm::DoCommand(int32_t Kind) {
  core::TRef<TKrForm> keep(this);  // a listener may release the form
  Events_->Notify(Kind + 1, nullptr);
  if (Kind == fuSize) SizeChanged();
}

void TKrForm::AdjustBounds(core::TRect& Rect) {
  core::TRef<TKrForm> keep(this);  // a listener may release the form
  BoundsData_->Rect = Rect;
  Events_->Notify(feAdjustBounds, BoundsData_);
  Rect = BoundsData_->Rect;
}

void TKrForm::KeyEvent(uint32_t Shift, uint16_t& Key, int32_t Kind) {
  TKeybordData* const record = Keyboard_;  // freed with the event list in the disposal that the hold puts off
  record->Shift = Shift;
  record->Key = Key;
  record->Kind = Kind;
  Events_->NotifyCompact(feKeyboard, record);
  Key = record->Key;
}

void TKrForm::KeyEventCounted(uint32_t Shift, uint16_t& Key, int32_t Kind) {
  _AddRef();
  try {
    KeyEvent(Shift, Key, Kind);
  } catch (...) {
    _Release();
    throw;
  }
  _Release();
}

void TKrForm::KeyboardMessage(uint32_t Shift, uint16_t& Key, int32_t Kind) {
  // A listener may release the form: its memory is held for the event (the
  // form belongs to the GUI thread, so no atomic reference is needed for
  // every key), and a release meanwhile frees it when the hold ends. Holds
  // nested too deeply take a reference instead, out of the usual way (and
  // out of line, so that the usual way keeps fewer registers).
  if (!HoldMemory()) [[unlikely]]
    return KeyEventCounted(Shift, Key, Kind);
  try {
    KeyEvent(Shift, Key, Kind);
  } catch (...) {
    EndMemoryHold();
    throw;
  }
  EndMemoryHold();
}

void TKrForm::MouseMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t Button, int32_t Kind) {
  Mouse_->Shift = Shift;
  Mouse_->X = X;
  Mouse_->Y = Y;
  Mouse_->Button = Button;
  Mouse_->Kind = Kind;
  Events_->NotifyCompact(feMouse, Mouse_);
}

void TKrForm::MouseWheelMessage(uint32_t Shift, int32_t X, int32_t Y, int32_t /*Notches*/) {
  Wheel_->Shift = Shift;
  Wheel_->X = X;
  Wheel_->Y = Y;
  Events_->NotifyCompact(feWheel, Wheel_);
}

void TKrForm::ShowModal(TKrForm* Owner) {
  if (Visible_) return;
  Popup_ = false;
  Controller_->ExecuteModal(Owner ? Owner->Controller_ : nullptr);
}

void TKrForm::Show(TKrForm* Owner) {
  if (Visible_) return;
  Controller_->Show(Owner ? Owner->Controller_ : nullptr);
  Popup_ = true;
}

// --- the form list -----------------------------------------------------------

TKrForm* FindFormByHandle(uintptr_t Handle) {
  for (TKrForm* f = Forms().First; f; f = f->Next())
    if (f->Controller()->GetHandle() == Handle) return f;
  return nullptr;
}

TKrForm* FirstForm() { return Forms().First; }
int32_t FormCount() { return Forms().Count; }

XYL_DECLARE_HOOK(g_ControllerFactoryHook, "gui::SetControllerFactory");
void SetControllerFactory(TControllerFactory Factory) {
  if (Factory) g_ControllerFactoryHook.MarkInstalled();
  XYL_ASSERT(!Forms().Factory, "krForms: the controller factory is set already");
  Forms().Factory = Factory;
}

void SetFormColor(uint8_t R, uint8_t G, uint8_t B) {
  Forms().Color = uint32_t(R) << 16 | uint32_t(G) << 8 | B;
  Forms().ColorSet = true;
}

bool GetFormColor(uint32_t& Color) {
  Color = Forms().ColorSet ? Forms().Color : kDefaultFormColor;
  return Forms().ColorSet;
}

}  // namespace gui
