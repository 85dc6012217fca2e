// The application post box: how worker threads hand results to the GUI thread.
//
// One process-wide postman rides on the application's post list. Any object
// may own a post box bound to one of its methods; an item posted into the box
// from any thread is delivered to that method on the GUI thread. A
// TAppPostMonitor joins this to a worker: its Execute runs on its own thread,
// and what it posts into its box arrives in HandleMessage on the GUI thread.
//
// Ownership: posted data belongs to the box from the call on. It is released
// once after the handler returned, or at once when the post is refused (no
// application, the application has terminated, the box is closed, the wake-up
// failed).
#pragma once

#include <cstdint>

#include "core/application.h"
#include "core/event_utils.h"
#include "core/list.h"
#include "core/monitors.h"

namespace core {

class TAppPostBox;

// One posted item.
class TMessageItem : public TRefObject {
 public:
  TMessageItem(int32_t Id, TRefObject* Data, TAppPostBox* Box);

  bool Done = false;  // the box's handler ran for it
  const int32_t Id;
  TRefObject* Data;        // owned
  TAppPostBox* const Box;  // referenced

 protected:
  void Dispose() override;

 private:
  friend class TAppPostman;
  int32_t PendingIndex_ = -1;  // its slot in the postman's pending list, -1 when not in it
};

class TAppPostman : public TMonitor {
  friend class TMessageItem;

 public:
  TAppPostman() = default;

  // Any thread. Queues Item on the application (the postman takes Item's
  // reference); false when there is no application, it has terminated, or
  // its wake-up failed. On false Item is still the caller's.
  bool PostMessage(TMessageItem* Item);
  // Any thread. Delivers Item and waits for the GUI thread (at once on the GUI
  // thread). False without a delivery when the application is gone or
  // terminated. Item stays the caller's.
  bool SendMessage(TMessageItem* Item);

  // Items posted and not yet delivered.
  int32_t PendingCount();
  // Observers of each delivery (TPostmanEventNotifier); GUI thread only.
  TNotifyItem*& Notifiers() { return Notifiers_; }

 protected:
  void Dispose() override;

 private:
  // Under the lock: the application, registering the delivery method on it
  // when this application has not seen the postman yet. Null when posts are refused.
  TApplication* Target(const TApplicationGuard& Guard);
  void Deliver(TRefObject* Sender, uint32_t Id, TRefObject* Data);
  void AddPending(TMessageItem* Item);
  void RemovePending(TMessageItem* Item);

  TNotifyItem* Notifiers_ = nullptr;
  TList* PendingMessages_ = nullptr;
  uint32_t EventId_ = 0;
  uint64_t Registered_ = 0;  // serial of the application EventId belongs to
};

// The process's postman, made on first use and freed at process end.
TAppPostman* Postman();
// Ends the postman's unit early: frees the postman (boxes and notifiers keep
// theirs alive until they go); the next Postman() makes a new one.
void FreePostman();

class TAppPostBox : public TPostBox {
 public:
  using THandler = TKeptMethod<void(int32_t Id, TRefObject* Data)>;
  TAppPostBox(TAppPostman* Postman, THandler Handler);

  // Synchronous delivery: true when the handler ran. Data is released when the
  // call ends either way. From a worker it waits for the GUI thread, which
  // must not wait for that worker meanwhile (TActiveMonitor::WaitFor).
  bool Send(int32_t Id, TRefObject* Data) override;
  // The handler, or none once the box is closed. Any thread.
  THandler Handler();
  TAppPostman* Postman() const { return Postman_; }

 protected:
  bool DoPost(int32_t Id, TRefObject* Data) override;
  // Detaches the handler: items already on their way are dropped at delivery.
  void Clear() override;
  void Dispose() override;

 private:
  TAppPostman* Postman_;  // referenced
  THandler Handler_;
};

// A box on Postman bound to Handler. The caller owns it, closes it and frees it.
TAppPostBox* NewPostBox(TAppPostman* Postman, TAppPostBox::THandler Handler);

// Learns of every delivery of a postman: code 1 before, 2 after. A notifier
// made during a delivery hears its 2 without its 1.
class TPostmanEventNotifier : public TCallbackNotifyItem {
 public:
  // A nil postman fails an assertion. GUI thread.
  TPostmanEventNotifier(TAppPostman* Postman, TCallback Callback);
  TAppPostman* const Postman;  // referenced

 protected:
  void Dispose() override;
};

// A worker whose results arrive on the GUI thread. Descendants implement
// Execute (the work, on the worker; it posts into PostBox and polls
// StopRequested under the lock) and HandleMessage (GUI thread).
//
// While its worker runs the monitor is a pending object of the application,
// so the drain at exit waits for the work to end. Owners therefore stop their
// monitors (Terminate, or TerminateAndFree) when the application's loop-end
// event 0 reaches them; one left running holds the exit up for the drain's
// whole time limit, after which the drain fails an assertion naming its class.
class TAppPostMonitor : public TActiveMonitor {
 public:
  // With StartNow the worker starts as soon as the object is fully made.
  explicit TAppPostMonitor(bool StartNow = false);

  // Starts the worker; false when it runs already or cannot be started.
  virtual bool Start();
  // Closes the box (nothing posted afterwards reaches HandleMessage), then
  // asks the worker to stop.
  void Terminate() override;
  TAppPostBox* PostBox() const { return PostBox_; }

  void AfterConstruction() override;

 protected:
  virtual void HandleMessage(int32_t Id, TRefObject* Data) = 0;
  virtual void Execute() = 0;
  void Dispose() override;

 private:
  void RunWorker();
  void LeavePending();

  TAppPostBox* PostBox_ = nullptr;
  bool StartNow_;
  TApplication* PendingOn_ = nullptr;  // the application it is pending on
  uint64_t PendingSerial_ = 0;
};

// Terminate, wait for the worker, then free the monitor (one reference).
void TerminateAndFree(TAppPostMonitor* Monitor);

}  // namespace core
