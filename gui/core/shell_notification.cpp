#include "gui/core/shell_notification.h"

#include "core/exceptions.h"
#include "gui/core/hooks.h"
#include "os/drives.h"

namespace gui {

void TEventsEx::Changed() {
  if (OnSubscriptionsChanged) OnSubscriptionsChanged(this);
}

// Hears the drive manager's change (code 0) and passes it on as code 1.
class TDriveChangeShellNotifier::TDriveListener : public os::TEventHandler {
 public:
  explicit TDriveListener(TDriveChangeShellNotifier* Owner) : Owner_(Owner) {}
  void HandleEvent(core::TRefObject*, int32_t, void*) override {
    if (Owner_->Active) Owner_->Events->Notify(1, nullptr);
  }

 private:
  TDriveChangeShellNotifier* const Owner_;
};

namespace {
uint32_t gNextRegistration = 0;
TDriveChangeShellNotifier* gNotifier = nullptr;
}  // namespace

TDriveChangeShellNotifier::TDriveChangeShellNotifier() {
  Events = core::Create<TEventsEx>(this, 16);
  OnChanged_ = TSubscriptionsChangedMethod::Of<&TDriveChangeShellNotifier::SubscriptionsChanged>(this);
  Events->OnSubscriptionsChanged = OnChanged_;
  MessageId = HookManager()->AllocMessage();
  Listener_ = core::Create<TDriveListener>(this);
}

void TDriveChangeShellNotifier::SubscriptionsChanged(TEventsEx* List) { SetActive(List->FindFirst(1)); }

void TDriveChangeShellNotifier::SetActive(bool On) {
  if (On == Active) return;
  Active = On;
  if (On) {
    XYL_ASSERT(RegistrationId == 0, "");
    os::GetDriveManager()->GetEvents()->Add(0, Listener_);
    RegistrationId = ++gNextRegistration;
    ++Registrations;
  } else {
    // A new listener in place of the old one, whose going takes it out of the
    // drive manager's list, without making a manager when the program's end
    // freed it first.
    core::FreeAndNilObj(Listener_);
    Listener_ = core::Create<TDriveListener>(this);
    RegistrationId = 0;
  }
}

void TDriveChangeShellNotifier::Dispose() {
  SetActive(false);
  if (Events) Events->OnSubscriptionsChanged = nullptr;
  core::FreeAndNilObj(Events);
  core::FreeAndNilObj(Listener_);
  core::TRefObject::Dispose();
}

TDriveChangeShellNotifier* GetDriveChangeNotifier() {
  if (!gNotifier) gNotifier = core::Create<TDriveChangeShellNotifier>();
  return gNotifier;
}

void FreeDriveChangeNotifier() { core::FreeAndNilObj(gNotifier); }

}  // namespace gui
