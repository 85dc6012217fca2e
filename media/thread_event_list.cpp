/*
 * Carries messages between threads through a deque guarded by QueueLock_. PostMessage and
 * SendMessage both wrap their message in an item and pass it to Enqueue; the pump pops it,
 * dispatches it outside the lock and completes it. A null Queue_ marks the closed state, and
 * nothing here makes a new deque.
 */
#include "media/thread_event_list.h"

namespace media {

void TMessageItem::Dispose() {
  core::FreeAndNilObj(Param);
  core::FreeAndNilObj(DoneEvent);
  core::TRefObject::Dispose();
}

TThreadEventList::TThreadEventList()
    : core::TPostEventList(16, 1),
      Queue_(new std::deque<TMessageItem*>),
      QueueLock_(core::Create<core::TSafeCriticalSection>()) {}

void TThreadEventList::Dispose() {
  CloseQueue();
  core::FreeAndNilObj(QueueLock_);
  core::TPostEventList::Dispose();
}

void TThreadEventList::CloseQueue() {
  QueueLock_->Enter();
  std::deque<TMessageItem*>* queue = Queue_;
  Queue_ = nullptr;
  if (queue)
    for (TMessageItem* item : *queue) {
      // No sender may wait for a message that will never be handled.
      if (item->DoneEvent) item->DoneEvent->SetEvent();
      item->Free();
    }
  QueueLock_->Leave();
  delete queue;
}

bool TThreadEventList::IsClosed() {
  QueueLock_->Enter();
  const bool closed = Queue_ == nullptr;
  QueueLock_->Leave();
  return closed;
}

void TThreadEventList::Notify(bool) {}

bool TThreadEventList::Enqueue(TMessageItem* Item, bool Sent) {
  QueueLock_->Enter();
  const bool open = Queue_ != nullptr;
  if (open) Queue_->push_back(Item);
  QueueLock_->Leave();
  // Called outside the lock, so an override can wake a receiver that pops at once.
  if (open) Notify(Sent);
  return open;
}

void TThreadEventList::PostMessage(int32_t Message, core::TRefObject* Param) {
  auto* item = core::Create<TMessageItem>(Message, Param);
  // After a successful Enqueue the pump may already have freed the item, so it is touched again
  // only on refusal, when freeing it also frees Param.
  if (!Enqueue(item, false)) item->Free();
}

void TThreadEventList::SendMessage(int32_t Message, core::TRefObject* Param) {
  auto* item = core::Create<TMessageItem>(Message, Param);
  item->DoneEvent = core::Create<core::TEvent>();
  // Taken before Enqueue, since the pump may complete and free the item before the wait begins.
  item->_AddRef();  // the queue's reference; the sender keeps its own
  if (Enqueue(item, true)) {
    item->DoneEvent->WaitFor(core::kInfinite);
  } else {
    item->_Release();
  }
  // Cleared while the sender still holds its reference: whichever side lets go last runs Dispose,
  // which would free Param.
  item->Param = nullptr;  // the parameter stays the sender's
  item->Free();
}

bool TThreadEventList::Post(uint32_t Id, core::TRefObject* Data) {
  const bool open = !IsClosed();
  PostMessage(int32_t(Id), Data);
  return open;
}

bool TThreadEventList::PostAndWait(uint32_t Id, core::TRefObject* Data) {
  if (IsClosed()) return false;
  SendMessage(int32_t(Id), Data);
  return true;
}

bool TThreadEventList::Pop(TMessageItem*& Item) {
  Item = nullptr;
  QueueLock_->Enter();
  if (Queue_ && !Queue_->empty()) {
    Item = Queue_->front();
    Queue_->pop_front();
  }
  QueueLock_->Leave();
  return Item != nullptr;
}

void TThreadEventList::Dispatch(int32_t Message, core::TRefObject* Param) {
  bool handled = false;
  if (OnMessage) {
    try {
      OnMessage(this, Message, Param, handled);
    } catch (...) {
      // A handler may set the flag and then throw; the registered handlers still get the message.
      handled = false;
    }
  }
  // The cast undoes the one in Post: Id 0xFFFFFFFF travels as -1 and is restored here.
  if (!handled) Send(this, uint32_t(Message), Param);
}

void TThreadEventList::Complete(TMessageItem* Item) {
  if (Item->DoneEvent) Item->DoneEvent->SetEvent();
  Item->Free();
}

void TThreadEventList::ProcessMessages() {
  TMessageItem* item;
  while (Pop(item)) {
    Dispatch(item->Message, item->Param);
    Complete(item);
  }
}

}  // namespace media
