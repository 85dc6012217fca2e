#include "core/event_utils.h"

#include "core/exceptions.h"

namespace core {

void TCallbackNotifyItem::Notify(int32_t Code, void* Param) {
  if (Callback) Callback(Code, Param);
}

void PushNotifier(TNotifyItem* Item, TNotifyItem*& Head) {
  XYL_ASSERT(Item, "PushNotifier: nil item");
  Item->Next_ = Head;
  Head = Item;
}

bool UnlinkNotifier(TNotifyItem* Item, TNotifyItem*& Head) {
  for (TNotifyItem** link = &Head; *link; link = &(*link)->Next_) {
    if (*link == Item) {
      *link = Item->Next_;
      Item->Next_ = nullptr;
      return true;
    }
  }
  return false;
}

void NotifyAll(TNotifyItem* Head, int32_t Code, void* Param) {
  // The chain is short; recursion gives the tail-first order without a buffer.
  if (!Head) return;
  // An observer may release another one (a form freed by a paint its notice
  // started): each item is held until its own notice has run.
  const TRef<TNotifyItem> hold(Head);
  NotifyAll(Head->Next_, Code, Param);
  Head->Notify(Code, Param);
}

}  // namespace core
