#include "core/event_list.h"

#include <algorithm>

#include "core/exceptions.h"
#include "core/section_guard.h"

namespace core {
namespace {

constexpr int32_t kMaxBuckets = 4096;

}  // namespace

// --- TCustomEventList / TEventList -------------------------------------------

uint32_t TCustomEventList::Add(TEventHandler Handler) {
  const uint32_t id = NewId();
  AddItem(id, Handler);
  return id;
}

TEventList::TEventList(int32_t BucketCount, uint32_t FirstId)
    : BucketCount_(std::clamp(BucketCount, 1, kMaxBuckets)), IdCounter_(FirstId) {
  ListLock_ = core::Create<TCriticalSection>();
}

void TEventList::Dispose() {
  Clear();
  FreeAndNilObj(ListLock_);
  TCustomEventList::Dispose();
}

uint32_t TEventList::NewId() {
  // Tested once without the lock, so that the common case never takes it.
  if (FreeIdCount_.load(std::memory_order_acquire) > 0) {
    TSectionGuard guard(ListLock_);
    if (!FreeIds_.empty()) {
      const uint32_t id = FreeIds_.back();
      FreeIds_.pop_back();
      FreeIdCount_.store(int32_t(FreeIds_.size()), std::memory_order_release);
      return id;
    }
  }
  return IdCounter_.fetch_add(1);
}

void TEventList::RecycleId(uint32_t Id) {
  TSectionGuard guard(ListLock_);
  if (FreeIds_.capacity() == 0) FreeIds_.reserve(8);
  FreeIds_.push_back(Id);
  FreeIdCount_.store(int32_t(FreeIds_.size()), std::memory_order_release);
}

TEventListItem* TEventList::GetBucket(uint32_t Id) const {
  const size_t bucket = Id % uint32_t(BucketCount_);
  return bucket < Buckets_.size() ? Buckets_[bucket] : nullptr;
}

void TEventList::SetBucket(uint32_t Id, TEventListItem* Item) {
  const size_t bucket = Id % uint32_t(BucketCount_);
  if (bucket >= Buckets_.size()) Buckets_.resize(bucket + 1, nullptr);
  Buckets_[bucket] = Item;
}

void TEventList::AddItem(uint32_t Id, TEventHandler Handler) { AddPinnedItem(Id, Handler, nullptr); }

void TEventList::AddPinnedItem(uint32_t Id, TEventHandler Handler, TRefObject* Owner) {
  TEventListItem* item = core::Create<TEventListItem>(Id, Handler, Owner);
  TSectionGuard guard(ListLock_);
  item->Next = GetBucket(Id);
  SetBucket(Id, item);
}

bool TEventList::RemoveItem(uint32_t Id, TEventHandler Handler) {
  TEventListItem* found = nullptr;
  {
    TSectionGuard guard(ListLock_);
    const size_t bucket = Id % uint32_t(BucketCount_);
    if (bucket >= Buckets_.size()) return false;
    for (TEventListItem** link = &Buckets_[bucket]; *link; link = &(*link)->Next) {
      if ((*link)->Id == Id && SameHandler((*link)->Handler, Handler)) {
        found = *link;
        *link = found->Next;
        break;
      }
    }
    if (!found) return false;
    if (!Buckets_[bucket] && bucket + 1 == Buckets_.size()) Buckets_.pop_back();
  }
  // A dispatch that pinned the item still holds it; it sees the count drop and skips it.
  found->Free();
  return true;
}

void TEventList::Clear() {
  std::vector<TEventListItem*> buckets;
  {
    TSectionGuard guard(ListLock_);
    buckets.swap(Buckets_);
  }
  for (TEventListItem* item : buckets) {
    while (item) {
      TEventListItem* next = item->Next;
      item->Free();
      item = next;
    }
  }
}

bool TEventList::Send(TRefObject* Sender, uint32_t Id, TRefObject* Data) {
  ListLock_->Enter();
  return DispatchChain(GetBucket(Id), Sender, Id, Data);
}

bool TEventList::DispatchChain(TEventListItem* From, TRefObject* Sender, uint32_t Id, TRefObject* Data) {
  while (From && From->Id != Id) From = From->Next;
  if (!From) {
    ListLock_->Leave();
    return false;
  }
  // Pinned while the lock is held, so the item outlives a removal by a handler.
  const TRef<TEventListItem> pinned(From);
  // An owner whose last reference is gone is being disposed: its handler is
  // not called. Otherwise the owner is held until its handler returned; the
  // reference is dropped after the call, outside the lock, since dropping the
  // last one disposes the owner, which removes its items.
  struct TOwnerHold {
    TRefObject* Owner;
    ~TOwnerHold() { core::Free(Owner); }
  } owner{From->Owner && From->Owner->TryAddRef() ? From->Owner : nullptr};
  const bool callable = !From->Owner || owner.Owner;
  bool called = false;
  if (From->Next)
    called = DispatchChain(From->Next, Sender, Id, Data);
  else
    ListLock_->Leave();
  // The chain is newest first: the recursion unwinds oldest first.
  if (callable && From->RefCount() > 1) {
    From->Handler(Sender, Id, Data);
    called = true;
  }
  return called;
}

// --- TEventItem --------------------------------------------------------------

void TEventItem::Dispose() {
  FreeAndNilObj(Data);
  TRefObject::Dispose();
}

// --- TPostEventListEx --------------------------------------------------------

TPostEventListEx::TPostEventListEx(int32_t BucketCount, uint32_t FirstId)
    : TPostEventList(BucketCount, FirstId) {
  QueueLock_ = core::Create<TCriticalSection>();
  SendLock_ = core::Create<TSafeCriticalSection>();
  SendDone_ = core::Create<TEvent>();
}

void TPostEventListEx::Dispose() {
  // Events nobody processed any more go with their data.
  TEventItem* item = std::exchange(QueueHead_, nullptr);
  QueueTail_ = nullptr;
  while (item) {
    TEventItem* next = item->Next;
    if (item->DoneEvent) item->Data = nullptr;  // a sender's data stays the sender's
    item->Free();
    item = next;
  }
  for (TNotifyItem* n = std::exchange(Notifiers_, nullptr); n;) {
    TNotifyItem* next = n->NextNotifier();
    if (auto* notifier = dynamic_cast<TEventNotifier*>(n)) notifier->List = nullptr;
    n = next;
  }
  FreeAndNilObj(SendDone_);
  FreeAndNilObj(SendLock_);
  FreeAndNilObj(QueueLock_);
  TPostEventList::Dispose();
}

bool TPostEventListEx::CanDispatchHere() { return IsMainThread(); }

int32_t TPostEventListEx::NextSeq() const {
  TSectionGuard guard(QueueLock_);
  return NextSeq_;
}

void TPostEventListEx::SetNextSeq(int32_t Seq) {
  TSectionGuard guard(QueueLock_);
  NextSeq_ = Seq;
}

TEventItem* TPostEventListEx::NewQueueItem(uint32_t Id, TRefObject* Data, bool AtFront) {
  TEventItem* item = core::Create<TEventItem>();
  item->Id = Id;
  item->Data = Data;
  item->Seq = NextSeq_;
  NextSeq_ = NextSeq_ == INT32_MAX ? 0 : NextSeq_ + 1;
  if (AtFront) {
    item->Next = QueueHead_;
    QueueHead_ = item;
    if (!QueueTail_) QueueTail_ = item;
  } else {
    if (QueueTail_)
      QueueTail_->Next = item;
    else
      QueueHead_ = item;
    QueueTail_ = item;
  }
  QueuedCount_.fetch_add(1, std::memory_order_relaxed);
  return item;
}

TEventItem* TPostEventListEx::UnlinkItem(int32_t Seq) {
  // Events are processed in about the order they were queued, so the one
  // asked for is nearly always at or near the head.
  TEventItem* previous = nullptr;
  for (TEventItem* item = QueueHead_; item; previous = item, item = item->Next) {
    if (item->Seq != Seq) continue;
    (previous ? previous->Next : QueueHead_) = item->Next;
    if (QueueTail_ == item) QueueTail_ = previous;
    item->Next = nullptr;
    QueuedCount_.fetch_sub(1, std::memory_order_relaxed);
    return item;
  }
  return nullptr;
}

TEventItem* TPostEventListEx::TakeBack(int32_t Seq) {
  TSectionGuard guard(QueueLock_);
  return UnlinkItem(Seq);
}

bool TPostEventListEx::Post(uint32_t Id, TRefObject* Data) {
  int32_t seq;
  {
    TSectionGuard guard(QueueLock_);
    seq = NewQueueItem(Id, Data, false)->Seq;
  }
  if (WakeUp(seq)) return true;
  // A drain on the dispatching thread may have processed it already; then it
  // was delivered after all and is gone.
  TEventItem* item = TakeBack(seq);
  if (!item) return true;
  item->Free();
  return false;
}

bool TPostEventListEx::PostAndWait(uint32_t Id, TRefObject* Data) {
  if (CanDispatchHere()) return Send(this, Id, Data);
  SendLock_->Enter();
  // The done event is attached before the event is queued: a drain could
  // otherwise process it, and free the data, before the sender had marked it.
  SendDone_->ResetEvent();
  int32_t seq;
  {
    TSectionGuard guard(QueueLock_);
    TEventItem* item = NewQueueItem(Id, Data, true);
    item->DoneEvent = SendDone_;
    seq = item->Seq;
  }
  bool ran = true;
  if (!WakeUp(seq)) {
    if (TEventItem* item = TakeBack(seq)) {
      item->Data = nullptr;
      item->Free();
      ran = false;
    }
  }
  if (ran) SendDone_->WaitFor(kInfinite);
  SendLock_->Leave();
  return ran;
}

void TPostEventListEx::Process(TEventItem* Item) {
  // Finishes the event whatever the handlers do: a waiting sender must be
  // released and the item must not leak when a handler raises.
  struct TFinish {
    TEventItem* Item;
    ~TFinish() {
      if (TEvent* done = Item->DoneEvent) {
        Item->Data = nullptr;
        Item->DoneEvent = nullptr;
        Item->Free();
        done->SetEvent();
      } else {
        Item->Free();
      }
    }
  } finish{Item};
  NotifyAll(Notifiers_, 1, nullptr);
  try {
    Send(this, Item->Id, Item->Data);
  } catch (...) {
    NotifyAll(Notifiers_, 2, nullptr);
    throw;
  }
  NotifyAll(Notifiers_, 2, nullptr);
}

bool TPostEventListEx::ProcessItem(int32_t Seq) {
  TEventItem* item = TakeBack(Seq);
  if (!item) return false;
  Process(item);
  return true;
}

void TPostEventListEx::ProcessAll() {
  for (;;) {
    TEventItem* item;
    {
      TSectionGuard guard(QueueLock_);
      item = QueueHead_;
      if (!item) return;
      item = UnlinkItem(item->Seq);
      XYL_ASSERT(item, "TPostEventListEx.ProcessAll: queue head not found");
    }
    Process(item);
  }
}

// --- TEventNotifier ----------------------------------------------------------

TEventNotifier::TEventNotifier(TPostEventListEx* List, TCallback Callback)
    : TCallbackNotifyItem(Callback), List(List) {
  if (List) PushNotifier(this, List->Notifiers());
}

void TEventNotifier::Dispose() {
  if (TPostEventListEx* list = std::exchange(List, nullptr)) {
    XYL_ASSERT(UnlinkNotifier(this, list->Notifiers()), "AppPostman: Notifier not found");
  }
  TCallbackNotifyItem::Dispose();
}

}  // namespace core
