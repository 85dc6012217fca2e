// The application of the GUI thread with its hidden window.
//
// TWinApplication owns one hidden top-level window of the class
// "TWinApplication" (never shown, so it never touches the window system).
// Posted events wake the loop with a private message (from the hook
// manager) sent to that window, whose procedure hands it to the hook
// manager; the application's hook runs the event. The loop (Run) sends a
// wheel message to the window of this thread under the pointer rather than
// the focused one. Clipboard notifiers (TClipbrdNotifier) are told of every
// clipboard change, oldest first; the window listens to the clipboard only
// while a notifier exists.
//
// Threads: as TCustomWinApplication (WakeUp, Terminate and the pending list
// from any thread; the rest on the GUI thread). Notifiers belong to the GUI
// thread.
#pragma once

#include <cstdint>

#include "core/custom_win_application.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "gui/core/hooks.h"
#include "gui/core/wnd_api.h"

namespace gui {

class TWinApplication : public core::TCustomWinApplication {
 public:
  // A second one fails an assertion.
  TWinApplication();

  // The hidden window; 0 before CreateHandle and after Finalize.
  HWND GetHandle() const { return Handle_; }
  // Makes the hidden window (registering its class) and the thread's queue;
  // raises the last OS error when the class or window cannot be made.
  void CreateHandle() override;
  void SetTitle(const core::UString& Title) override;
  void ProcessMessages() override;
  // Closes the clipboard listening, destroys the window and unregisters its
  // class, then drains as TCustomWinApplication does.
  void Finalize() override;
  // False without a window or when the window system has no clipboard notices.
  virtual bool SetClipboardListening(bool On);

  // The private message that carries posted events.
  static uint32_t WakeMessageId();

 protected:
  void DispatchMessage(const platform::TLoopMessage& Message) override;
  platform::TLoopMessage WakeMessage(int32_t Seq) override;
  void Dispose() override;

 private:
  static intptr_t WindowProc(HWND Window, uint32_t Msg, uint64_t WParam, int64_t LParam);
  void HandleWake(core::TRefObject* Sender, THookMessage& Message, bool& Handled);
  THookMethod WakeHook() { return THookMethod::Of<&TWinApplication::HandleWake>(this); }

  std::atomic<HWND> Handle_{0};
  int32_t Nested_ = 0;  // ProcessMessages inside the loop: no wheel retargeting there
  bool Listening_ = false;
};

// The process's TWinApplication, or nil.
TWinApplication* CurrentWinApp();

// The application factory, installed in core::ApplicationFactory by
// InstallWinApplicationFactory (core::CreateApplication calls it): nothing when a
// TWinApplication exists; otherwise the generic application (if any) is
// finalised when it was not and freed, and a TWinApplication is made and
// initialised. GUI (main) thread.
void CreateWinApplication();
// Installs CreateWinApplication as core::ApplicationFactory. Called from a
// program's start list before other threads run; idempotent.
void InstallWinApplicationFactory();

// Told of clipboard changes while it lives; notifiers are called oldest first.
class TClipbrdNotifier : public core::TRefObject {
 public:
  using TNotifyMethod = core::TKeptMethod<void(TClipbrdNotifier* Notifier)>;
  // Links at the head of the list; the first one starts the listening.
  TClipbrdNotifier();
  // Calls the method when one is set.
  virtual void Notify();
  TNotifyMethod OnNotify;
  // The notifiers alive; for tests.
  static int32_t Count();
  // Calls every notifier, oldest first (what a clipboard change does).
  static void NotifyAll();

 protected:
  // Unlinks it (missing from the list fails an assertion); the last one stops the listening.
  void Dispose() override;

 private:
  TClipbrdNotifier* Next_ = nullptr;
};

}  // namespace gui
