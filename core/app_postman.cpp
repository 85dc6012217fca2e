#include "core/app_postman.h"

#include <mutex>

#include "core/debug_output.h"
#include "core/exceptions.h"
#include "core/ticks.h"

namespace core {
namespace {

// The postman's unit: the postman is made at first use and freed when the
// unit ends (at process end, or earlier through FreePostman).
class TPostmanUnit {
 public:
  ~TPostmanUnit() {
    try {
      Free();
    } catch (const std::exception& e) {
      // Nothing can be reported to the user this late; a developer sees it.
      DebugOutputUtf8(e.what());
    }
  }
  TAppPostman* Get() {
    std::lock_guard<std::mutex> guard(Lock_);
    if (!Postman_) Postman_ = core::Create<TAppPostman>();
    return Postman_;
  }
  void Free() {
    TAppPostman* postman;
    {
      std::lock_guard<std::mutex> guard(Lock_);
      postman = std::exchange(Postman_, nullptr);
    }
    core::Free(postman);
  }

 private:
  std::mutex Lock_;
  TAppPostman* Postman_ = nullptr;
};

TPostmanUnit& PostmanUnit() {
  static TPostmanUnit unit;
  return unit;
}

}  // namespace

TAppPostman* Postman() { return PostmanUnit().Get(); }

void FreePostman() { PostmanUnit().Free(); }

// --- TMessageItem ------------------------------------------------------------

TMessageItem::TMessageItem(int32_t Id, TRefObject* Data, TAppPostBox* Box) : Id(Id), Data(Data), Box(Box) {
  AddRef(Box);
}

void TMessageItem::Dispose() {
  // An item dropped without delivery (a queue freed with the application)
  // must not stay behind in the pending list.
  if (PendingIndex_ >= 0) {
    TAppPostman* postman = Box->Postman();
    TMonitorLock lock(*postman);
    postman->RemovePending(this);
  }
  FreeAndNilObj(Data);
  core::Free(Box);
  TRefObject::Dispose();
}

// --- TAppPostman -------------------------------------------------------------

void TAppPostman::Dispose() {
  // Every notifier holds a reference, so none is left by now.
  Notifiers_ = nullptr;
  {
    TApplicationGuard guard;
    TApplication* app = guard.Get();
    if (app && Registered_ == app->Serial())
      app->RemoveItem(EventId_, TEventHandler::Of<&TAppPostman::Deliver>(this));
  }
  const bool empty = !PendingMessages_ || PendingMessages_->Count() == 0;
  FreeAndNilObj(PendingMessages_);
  XYL_ASSERT(empty, "Invalid Messages List at " + ClassName() + ".Dispose");
  TMonitor::Dispose();
}

int32_t TAppPostman::PendingCount() {
  TMonitorLock lock(*this);
  return PendingMessages_ ? PendingMessages_->Count() : 0;
}

void TAppPostman::AddPending(TMessageItem* Item) {
  if (!PendingMessages_) PendingMessages_ = core::Create<TList>();
  Item->PendingIndex_ = PendingMessages_->Add(Item);
}

void TAppPostman::RemovePending(TMessageItem* Item) {
  // The order of the pending list means nothing; the last entry fills the
  // gap, so a removal costs the same however many items wait.
  const int32_t index = std::exchange(Item->PendingIndex_, -1);
  if (index < 0 || !PendingMessages_) return;
  auto* last = static_cast<TMessageItem*>(PendingMessages_->Last());
  if (last != Item) {
    PendingMessages_->ReplaceItem(index, last);
    last->PendingIndex_ = index;
  }
  PendingMessages_->Delete(PendingMessages_->Count() - 1);
}

TApplication* TAppPostman::Target(const TApplicationGuard& Guard) {
  TApplication* app = Guard.Get();
  if (!app || app->GetTerminated()) return nullptr;
  if (Registered_ != app->Serial()) {
    EventId_ = app->NewId();
    app->AddItem(EventId_, TEventHandler::Of<&TAppPostman::Deliver>(this));
    Registered_ = app->Serial();
  }
  return app;
}

bool TAppPostman::PostMessage(TMessageItem* Item) {
  TMonitorLock lock(*this);
  TApplicationGuard guard;
  TApplication* app = Target(guard);
  if (!app) return false;
  AddPending(Item);
  // Kept across the post: when the wake-up fails the list frees its
  // reference, and this one then goes back to the caller.
  Item->_AddRef();
  if (app->Post(EventId_, Item)) {
    Item->_Release();
    return true;
  }
  RemovePending(Item);
  return false;
}

bool TAppPostman::SendMessage(TMessageItem* Item) {
  TApplication* app;
  uint32_t id;
  {
    TMonitorLock lock(*this);
    TApplicationGuard guard;
    app = Target(guard);
    if (!app) return false;
    id = EventId_;
    // Keeps the application from being disposed while this call waits.
    app->AddUser();
  }
  // Without the locks: the GUI thread takes the postman's lock to deliver.
  const bool delivered = app->PostAndWait(id, Item);
  app->ReleaseUser();
  return delivered;
}

void TAppPostman::Deliver(TRefObject* Sender, uint32_t Id, TRefObject* Data) {
  (void)Sender;
  (void)Id;
  auto* item = dynamic_cast<TMessageItem*>(Data);
  if (!item) return;
  NotifyAll(Notifiers_, 1, nullptr);
  // The chain as it is when the delivery ends: an observer freed by the
  // handler is gone from it, and one made meanwhile hears the end without
  // having heard the start (TPostmanEventNotifier says so).
  struct TAfter {
    TNotifyItem*& Head;
    ~TAfter() { NotifyAll(Head, 2, nullptr); }
  } after{Notifiers_};
  {
    TMonitorLock lock(*this);
    RemovePending(item);
  }
  if (const TAppPostBox::THandler handler = item->Box->Handler()) {
    handler(item->Id, item->Data);
    item->Done = true;
  }
}

// --- TAppPostBox -------------------------------------------------------------

TAppPostBox::TAppPostBox(TAppPostman* Postman, THandler Handler) : Postman_(Postman), Handler_(Handler) {
  AddRef(Postman_);
}

TAppPostBox* NewPostBox(TAppPostman* Postman, TAppPostBox::THandler Handler) {
  TMonitorLock lock(*Postman);
  return core::Create<TAppPostBox>(Postman, Handler);
}

void TAppPostBox::Dispose() {
  core::Free(std::exchange(Postman_, nullptr));
  TPostBox::Dispose();
}

TAppPostBox::THandler TAppPostBox::Handler() {
  TMonitorLock lock(*this);
  return Handler_;
}

void TAppPostBox::Clear() { Handler_ = {}; }

bool TAppPostBox::DoPost(int32_t Id, TRefObject* Data) {
  if (!Handler_) return false;
  TMessageItem* item = core::Create<TMessageItem>(Id, Data, this);
  if (Postman_->PostMessage(item)) return true;
  item->Data = nullptr;  // back to Post, which disposes of it
  item->Free();
  return false;
}

bool TAppPostBox::Send(int32_t Id, TRefObject* Data) {
  if (!Handler()) {
    core::Free(Data);
    return false;
  }
  TMessageItem* item = core::Create<TMessageItem>(Id, Data, this);
  const bool handled = Postman_->SendMessage(item) && item->Done;
  item->Free();
  return handled;
}

// --- TPostmanEventNotifier ---------------------------------------------------

TPostmanEventNotifier::TPostmanEventNotifier(TAppPostman* Postman, TCallback Callback)
    : TCallbackNotifyItem(Callback), Postman(Postman) {
  XYL_ASSERT(Postman, "TPostmanEventNotifier: nil postman");
  AddRef(Postman);
  TMonitorLock lock(*Postman);
  PushNotifier(this, Postman->Notifiers());
}

void TPostmanEventNotifier::Dispose() {
  {
    TMonitorLock lock(*Postman);
    XYL_ASSERT(UnlinkNotifier(this, Postman->Notifiers()), "AppPostman: Notifier not found");
  }
  core::Free(Postman);
  TCallbackNotifyItem::Dispose();
}

// --- TAppPostMonitor ---------------------------------------------------------

TAppPostMonitor::TAppPostMonitor(bool StartNow) : StartNow_(StartNow) {
  PostBox_ = NewPostBox(Postman(), TAppPostBox::THandler::Of<&TAppPostMonitor::HandleMessage>(this));
}

void TAppPostMonitor::AfterConstruction() {
  TActiveMonitor::AfterConstruction();
  // Started only now: a worker started by the constructor could call Execute
  // before the descendant's part of the object exists.
  if (StartNow_) Start();
}

bool TAppPostMonitor::Start() {
  if (Thread()) return false;
  {
    TApplicationGuard guard;
    if (TApplication* app = guard.Get()) {
      app->AddPendingObject(this);
      PendingOn_ = app;
      PendingSerial_ = app->Serial();
    }
  }
  if (StartThread(TWorkMethod::Of<&TAppPostMonitor::RunWorker>(this), false)) return true;
  LeavePending();
  return false;
}

void TAppPostMonitor::LeavePending() {
  TApplicationGuard guard;
  TApplication* app = guard.Get();
  if (app && app == PendingOn_ && app->Serial() == PendingSerial_) app->RemovePendingObject(this);
}

void TAppPostMonitor::RunWorker() {
  struct TLeave {
    TAppPostMonitor* Self;
    ~TLeave() { Self->LeavePending(); }
  } leave{this};
  Execute();
}

void TAppPostMonitor::Terminate() {
  PostBox_->Close();
  TActiveMonitor::Terminate();
}

void TAppPostMonitor::Dispose() {
  // Items still on their way hold the box: closed, it never calls back into
  // the monitor that is going now.
  if (PostBox_) PostBox_->Close();
  FreeAndNilObj(PostBox_);
  TActiveMonitor::Dispose();
}

void TerminateAndFree(TAppPostMonitor* Monitor) {
  if (!Monitor) return;
  Monitor->Terminate();
  Monitor->WaitFor();
  Monitor->Free();
}

}  // namespace core
