// Drive and media change notifications: one process-wide notifier that
// watches the drives while, and only while, somebody listens to code 1 of
// its Events. Listening starts the drive manager's mount watch; each burst of
// mount changes reaches the listeners once, as code 1, on the GUI thread.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>

#include "core/method.h"
#include "core/ref_object.h"
#include "os/events.h"

namespace gui {

class TEventsEx;
using TSubscriptionsChangedMethod = core::TKeptMethod<void(TEventsEx* Events)>;

// An event list that tells its owner whenever subscriptions come or go.
class TEventsEx : public os::TEvents {
 public:
  using os::TEvents::TEvents;
  TSubscriptionsChangedMethod OnSubscriptionsChanged;

 protected:
  void Changed() override;
};

class TDriveChangeShellNotifier : public core::TRefObject {
 public:
  TDriveChangeShellNotifier();

  TEventsEx* Events = nullptr;  // owned; listeners of code 1
  bool Active = false;          // the drive watch is registered
  uint32_t RegistrationId = 0;  // 0 when not registered
  uint32_t MessageId = 0;       // the private message of this notifier
  // How many registrations were made (tests).
  uint32_t Registrations = 0;

 protected:
  void Dispose() override;

 private:
  class TDriveListener;
  void SubscriptionsChanged(TEventsEx* List);
  void SetActive(bool On);
  TDriveListener* Listener_ = nullptr;  // owned
  TSubscriptionsChangedMethod OnChanged_;
};

// The singleton, made on first use; FreeDriveChangeNotifier frees it.
TDriveChangeShellNotifier* GetDriveChangeNotifier();
void FreeDriveChangeNotifier();

}  // namespace gui
