// Event lists: numbered events dispatched to registered handler methods, and
// the post list that carries events from any thread to the thread that
// dispatches them (the GUI thread).
//
// Handlers have the form Handler(Sender, Id, Data): Sender is the list (or
// whoever sends), Id the event id, Data an object or nil. Several handlers may
// share an id; one dispatch calls them in the order of registration, without
// the list lock, each pinned by a reference meanwhile, so handlers may add and
// remove handlers while they run. A handler removed by an earlier handler of
// the same dispatch is not called.
//
// Post list ownership: the object given to Post belongs to the queue from then
// on and is released once after its handlers ran, or at once when the post is
// refused. The object given to PostAndWait stays the caller's.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/event_utils.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/threads.h"

namespace core {

using TEventHandler = TKeptMethod<void(TRefObject* Sender, uint32_t Id, TRefObject* Data)>;

// Two handler references are the same when code and object agree.
inline bool SameHandler(const TEventHandler& A, const TEventHandler& B) {
  return A.Code() == B.Code() && A.Data() == B.Data();
}

class TCustomEventList : public TRefObject {
 public:
  // Registers Handler under a new id and answers the id.
  uint32_t Add(TEventHandler Handler);

  virtual uint32_t NewId() = 0;
  virtual void AddItem(uint32_t Id, TEventHandler Handler) = 0;
  virtual bool RemoveItem(uint32_t Id, TEventHandler Handler) = 0;
  // Calls the handlers of Id on the calling thread; true when there was one.
  virtual bool Send(TRefObject* Sender, uint32_t Id, TRefObject* Data) = 0;
};

class TEventListItem : public TRefObject {
 public:
  TEventListItem(uint32_t Id, TEventHandler Handler, TRefObject* Owner = nullptr)
      : Id(Id), Handler(Handler), Owner(Owner) {}
  TEventListItem* Next = nullptr;
  const uint32_t Id;
  const TEventHandler Handler;
  // The object the handler belongs to, not referenced (see AddPinnedItem).
  TRefObject* const Owner;
};

class TEventList : public TCustomEventList {
 public:
  // BucketCount is clamped to 1..4096; new ids count up from FirstId.
  TEventList(int32_t BucketCount, uint32_t FirstId);

  // The most recently recycled id, else the next of the counter.
  uint32_t NewId() override;
  // Puts Handler at the front of its bucket's chain.
  void AddItem(uint32_t Id, TEventHandler Handler) override;
  // The same for a handler of Owner, which removes it in its Dispose: a
  // dispatch holds a reference to Owner while the handler runs, and skips the
  // handler once Owner's last reference is gone. So Owner may be released on
  // another thread at any time without being freed under a running handler.
  void AddPinnedItem(uint32_t Id, TEventHandler Handler, TRefObject* Owner);
  // Removes the first registration of Handler under Id; false when there is none.
  bool RemoveItem(uint32_t Id, TEventHandler Handler) override;
  bool Send(TRefObject* Sender, uint32_t Id, TRefObject* Data) override;
  // Gives Id back for reuse by NewId.
  virtual void RecycleId(uint32_t Id);
  // Drops every registration.
  virtual void Clear();

  int32_t BucketCount() const { return BucketCount_; }

 protected:
  void Dispose() override;

 private:
  // Entered with the list lock held; leaves it. True when a handler ran.
  bool DispatchChain(TEventListItem* From, TRefObject* Sender, uint32_t Id, TRefObject* Data);
  TEventListItem* GetBucket(uint32_t Id) const;
  void SetBucket(uint32_t Id, TEventListItem* Item);

  std::vector<TEventListItem*> Buckets_;  // grows to the highest bucket used
  TCriticalSection* ListLock_ = nullptr;
  int32_t BucketCount_;
  std::atomic<uint32_t> IdCounter_;
  std::vector<uint32_t> FreeIds_;
  std::atomic<int32_t> FreeIdCount_{0};
};

// One queued event.
class TEventItem : public TRefObject {
 public:
  int32_t Seq = 0;
  uint32_t Id = 0;
  TRefObject* Data = nullptr;   // owned: released with the item
  TEvent* DoneEvent = nullptr;  // set when processed; the sender of PostAndWait waits on it
  TEventItem* Next = nullptr;

 protected:
  void Dispose() override;
};

class TPostEventList : public TEventList {
 public:
  using TEventList::TEventList;
  virtual bool Post(uint32_t Id, TRefObject* Data) = 0;
  virtual bool PostAndWait(uint32_t Id, TRefObject* Data) = 0;
};

class TPostEventListEx : public TPostEventList {
 public:
  TPostEventListEx(int32_t BucketCount, uint32_t FirstId);

  // Any thread. Queues the event at the tail and wakes the dispatching thread.
  // True when it is queued (or was already processed); false when the wake-up
  // failed, in which case the event was taken back out and Data released.
  bool Post(uint32_t Id, TRefObject* Data) override;
  // Any thread. Runs the handlers of Id before returning: at once on the
  // dispatching thread, else by queueing the event at the front and waiting
  // (without time-out) until the dispatching thread has processed it. True when
  // the handlers ran; false when the wake-up failed and nothing ran. Data stays
  // the caller's. The dispatching thread must not wait for a thread that waits here.
  bool PostAndWait(uint32_t Id, TRefObject* Data) override;
  // True on the thread that processes the queue (the main thread).
  virtual bool CanDispatchHere();
  // Any thread. Must arrange that the dispatching thread later calls
  // ProcessItem(Seq); false when that cannot be arranged.
  virtual bool WakeUp(int32_t Seq) = 0;
  // Dispatching thread. Takes the event Seq out of the queue and runs its
  // handlers between notifications 1 and 2 of the Notifiers chain; false when
  // it is not queued. The event is disposed of (and a waiting sender released)
  // also when a handler raises; the exception then passes on.
  bool ProcessItem(int32_t Seq);
  // Dispatching thread. Processes queued events from the head until the queue is empty.
  void ProcessAll();

  // Observers of processing; changed and walked on the dispatching thread only.
  TNotifyItem*& Notifiers() { return Notifiers_; }
  int32_t NextSeq() const;
  int32_t QueuedCount() const { return QueuedCount_.load(std::memory_order_relaxed); }

 protected:
  void Dispose() override;
  void SetNextSeq(int32_t Seq);

 private:
  // Under QueueLock.
  TEventItem* NewQueueItem(uint32_t Id, TRefObject* Data, bool AtFront);
  TEventItem* UnlinkItem(int32_t Seq);
  // Takes Seq back out after a failed wake-up; null when it was processed meanwhile.
  TEventItem* TakeBack(int32_t Seq);
  void Process(TEventItem* Item);

  TCriticalSection* QueueLock_ = nullptr;
  TSafeCriticalSection* SendLock_ = nullptr;
  TEvent* SendDone_ = nullptr;
  int32_t NextSeq_ = 0;
  TEventItem* QueueHead_ = nullptr;
  TEventItem* QueueTail_ = nullptr;
  std::atomic<int32_t> QueuedCount_{0};
  TNotifyItem* Notifiers_ = nullptr;
};

// Observes the processing of one post list (codes 1 before and 2 after each
// event). Joins the list's chain when created and leaves it when disposed.
class TEventNotifier : public TCallbackNotifyItem {
 public:
  TEventNotifier(TPostEventListEx* List, TCallback Callback);
  // The list whose chain holds the notifier; nil once the list is gone.
  TPostEventListEx* List = nullptr;

 protected:
  void Dispose() override;
};

}  // namespace core
