// A thread-safe message queue between threads: post (fire and forget) and
// send (wait until the receiving thread has handled it). The receiving thread
// pumps the queue with Pop/Dispatch/Complete or ProcessMessages; messages its
// handler does not take go to the event list's registered handlers.
//
// Ownership: a posted parameter belongs to the queue and is freed once its
// message is handled (or at once when the queue is closed); a sent parameter
// stays the sender's. Freeing the list closes the queue: waiting senders are
// released, later posts free their parameter, later sends return at once.
// Every function but the pump is for any thread; the pump for one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

#include "core/event_list.h"
#include "core/threads.h"

namespace media {

class TMessageItem : public core::TRefObject {
 public:
  TMessageItem(int32_t Message, core::TRefObject* Param) : Message(Message), Param(Param) {}
  core::TEvent* DoneEvent = nullptr;  // nil for a posted message
  const int32_t Message;
  core::TRefObject* Param;  // owned

 protected:
  void Dispose() override;
};

class TThreadEventList;
// (sender, message, parameter, handled): sets Handled when it took the message.
using TMessageHandler =
    std::function<void(TThreadEventList* Sender, int32_t Message, core::TRefObject* Param, bool& Handled)>;

class TThreadEventList : public core::TPostEventList {
 public:
  TThreadEventList();

  // Set before the first message arrives.
  TMessageHandler OnMessage;

  virtual void PostMessage(int32_t Message, core::TRefObject* Param);
  // Blocks until the message was handled or the queue closed.
  virtual void SendMessage(int32_t Message, core::TRefObject* Param);
  bool Post(uint32_t Id, core::TRefObject* Data) override;
  bool PostAndWait(uint32_t Id, core::TRefObject* Data) override;

  // The receiving thread's pump. Pop takes the first message (the caller then
  // owns it and hands it to Complete).
  bool Pop(TMessageItem*& Item);
  // OnMessage (an exception it raises is swallowed), else the registered handlers.
  virtual void Dispatch(int32_t Message, core::TRefObject* Param);
  // Releases a waiting sender and frees the item.
  static void Complete(TMessageItem* Item);
  void ProcessMessages();
  // ProcessMessages under the name the engine's threads use.
  void DeliverPending() { ProcessMessages(); }
  // Releases what is pending (waiting senders return) and refuses every later
  // message, as freeing the list does. A second call does nothing.
  void Close() { CloseQueue(); }

  bool IsClosed();

 protected:
  // Called after every enqueue; Sent is true for a send. Nothing here.
  virtual void Notify(bool Sent);
  void Dispose() override;
  void CloseQueue();

 private:
  // False when the queue was closed (the item is then not queued).
  bool Enqueue(TMessageItem* Item, bool Sent);

  std::deque<TMessageItem*>* Queue_;  // nil once closed; under QueueLock_
  core::TSafeCriticalSection* QueueLock_ = nullptr;
};

class TMusicEventList : public TThreadEventList {
 public:
  // Set by a handler to leave the pump after the current message.
  bool Stop = false;
};

}  // namespace media
