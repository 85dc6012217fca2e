// Notices of desktop switches: the window system's display changes (a
// display added, removed, moved or switched) reach every living hook,
// newest first, on the GUI thread.
//
// Threads: the GUI thread.
#pragma once

#include "core/method.h"
#include "core/ref_object.h"

namespace gui {

class TDesktopChangeHook : public core::TRefObject {
 public:
  using TNotification = core::TKeptMethod<void(TDesktopChangeHook* Hook)>;
  // Joins the list (newest first); the first hook starts the notices.
  TDesktopChangeHook();
  // Set by the owner; called with the hook on every change.
  TNotification OnChange;

 protected:
  // Leaves the list.
  void Dispose() override;

 private:
  friend void NotifyDesktopHooks();
  TDesktopChangeHook* Next_ = nullptr;
};

// Calls every hook, newest first (the window system's notice).
void NotifyDesktopHooks();
// Takes the window system's notice back when a hook set it (the unit's end
// at process exit runs it); the next new hook sets it again.
void ReleaseDesktopChangeNotice();

}  // namespace gui
