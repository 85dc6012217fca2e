// Notifier chains: small singly linked lists of observers, newest at the head.
//
// A chain is changed and walked on one thread (the GUI thread for every chain
// of the post list and the postman); it holds no lock of its own. Items are
// borrowed: the chain does not take references.
#pragma once

#include <cstdint>

#include "core/method.h"
#include "core/ref_object.h"

namespace core {

class TNotifyItem : public TRefObject {
 public:
  virtual void Notify(int32_t Code, void* Param) = 0;
  TNotifyItem* NextNotifier() const { return Next_; }

 private:
  friend void PushNotifier(TNotifyItem* Item, TNotifyItem*& Head);
  friend bool UnlinkNotifier(TNotifyItem* Item, TNotifyItem*& Head);
  friend void NotifyAll(TNotifyItem* Head, int32_t Code, void* Param);
  TNotifyItem* Next_ = nullptr;
};

// A notifier that calls a method.
class TCallbackNotifyItem : public TNotifyItem {
 public:
  using TCallback = TKeptMethod<void(int32_t Code, void* Param)>;
  explicit TCallbackNotifyItem(TCallback Callback = {}) : Callback(Callback) {}
  // Calls Callback when it has code.
  void Notify(int32_t Code, void* Param) override;

  TCallback Callback;
};

// Item becomes the head of the chain; a nil item fails an assertion.
void PushNotifier(TNotifyItem* Item, TNotifyItem*& Head);
// Removes Item from the chain; false when it is not in it.
bool UnlinkNotifier(TNotifyItem* Item, TNotifyItem*& Head);
// Notifies every item, the oldest pushed first and the head last. Each item
// is held (a reference) until its notice has run, so an item released by an
// earlier notice is still there, and one added meanwhile is not notified.
void NotifyAll(TNotifyItem* Head, int32_t Code, void* Param);

}  // namespace core
