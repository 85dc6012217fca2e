/*
 * Subscriptions live in a pool of items addressed by index, and each item sits in two chains: one
 * for its code's bucket, and one that joins all subscriptions of its handler, across lists. Link
 * and Unlink keep both chains and the shortcuts to a code's first item in step. A notification
 * walks the items of one code with the shared Cursor_, which Unlink moves on, so handlers may
 * unsubscribe during a walk. Bucket heads, first items and the cursor are stored as index + 1 with
 * 0 for none, while Next and Previous are plain indexes.
 */
#include "os/events.h"

#include "core/exceptions.h"

namespace os {
namespace {

// A method subscribed as a handler; owned by the list it was added to.
class TMethodHandler final : public TEventHandler {
 public:
  TMethodHandler(TEvents* List, core::TEventHandler Method) : List(List), Method(Method) {}
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override {
    // Param arrives as void* and is cast without a check, so a list with method subscribers must
    // be notified with a TRefObject or null.
    Method(Sender, uint32_t(Tag), static_cast<core::TRefObject*>(Param));
  }
  // Remove and Dispose compare this with themselves, so a list frees only the wrappers it made.
  TEvents* const List;
  const core::TEventHandler Method;
};

}  // namespace

void TEventHandler::HandleEvent(core::TRefObject*, int32_t, void*) {}

// Each Unlink moves FirstList_ and FirstIndex_ to the handler's next subscription, so the loop
// ends when no list refers to the handler any more.
void TEventHandler::Dispose() {
  while (TEvents* list = FirstList_) list->Unlink(FirstIndex_, true);
  core::TRefObject::Dispose();
}

TEvents::TEvents(core::TRefObject* Owner, int32_t BucketCount)
    : Owner_(Owner),
      Buckets_(size_t(BucketCount < 1 ? 1 : BucketCount), 0),
      BucketCount_(BucketCount < 1 ? 1 : BucketCount) {
  // 16 buckets give the mask 15; a count of 1 or one that is no power of two, such as 12, sets no
  // mask.
  if (BucketCount_ > 1 && (BucketCount_ & (BucketCount_ - 1)) == 0) BucketMask_ = uint32_t(BucketCount_ - 1);
}

int32_t TEvents::AllocItem() {
  if (!InRange(FreeIndex_)) {
    const int32_t old = int32_t(Items_.size());
    const int32_t grown = old == 0 ? 4 : old * 2;
    // Resizing may move the items, so no reference into Items_ or Links_ may be kept across this
    // call. AddTagged allocates before Link takes its references.
    Items_.resize(size_t(grown));
    Links_.resize(size_t(grown));
    ItemCount_ = grown;
    for (int32_t i = old; i < grown; ++i) {
      Items_[size_t(i)].Code = kFreeCode;
      // Growing from 4 to 8 chains slots 4 to 7, and the last one points to 8. That is out of
      // range, so the allocation after it grows the pool again.
      Items_[size_t(i)].Next = i + 1;
    }
    FreeIndex_ = old;
  }
  const int32_t index = FreeIndex_;
  FreeIndex_ = Items_[size_t(index)].Next;
  return index;
}

void TEvents::Link(int32_t Index, int32_t Code, int32_t Tag, TEventHandler* Handler) {
  // The new item goes to its bucket's head: it is the first of its code.
  if (uint32_t(Code) < kDirectCodes) {
    // The bit says that a code has more than one subscription; it is set when a second one
    // arrives. Negative codes turn into large unsigned values and never count as direct.
    if (DirectFirst_[Code] != 0) DirectMany_ |= 1u << Code;
    DirectFirst_[Code] = Index + 1;
  } else if (Code == CachedCode_) {
    // The cached first item is no longer the first of this code.
    CachedFirst_ = 0;
  }
  TEventItem& item = Items_[size_t(Index)];
  TEventItemLinks& links = Links_[size_t(Index)];
  int32_t& head = Buckets_[size_t(Bucket(Code))];
  item.Code = Code;
  item.Tag = Tag;
  item.Handler = Handler;
  // Slots are reused, so the serial is what tells this subscription from an earlier one in the
  // same slot; Walk relies on it.
  links.Serial = NextSerial_++;
  item.Previous = -1;
  // An empty bucket's head 0 gives Next -1, the end of the chain; a head of 5 gives Next 4, and
  // item 4 then points back here.
  item.Next = head - 1;
  if (head > 0) Items_[size_t(head - 1)].Previous = Index;
  head = Index + 1;
  links.HandlerPreviousList = nullptr;
  links.HandlerPreviousIndex = -1;
  links.HandlerNextList = Handler->FirstList_;
  links.HandlerNextIndex = Handler->FirstIndex_;
  // The handler's former first subscription may belong to another list, so its back link is
  // written through that list.
  if (TEvents* next = Handler->FirstList_) {
    TEventItemLinks& old = next->Links_[size_t(Handler->FirstIndex_)];
    old.HandlerPreviousList = this;
    old.HandlerPreviousIndex = Index;
  }
  Handler->FirstList_ = this;
  Handler->FirstIndex_ = Index;
}

void TEvents::Unlink(int32_t Index, bool Notifying) {
  TEventItem& item = Items_[size_t(Index)];
  if (CachedFirst_ == Index + 1) CachedFirst_ = 0;
  const int32_t code = item.Code;
  // This and the cursor step below need NextOf, which must run while the item is still in its
  // chain.
  if (uint32_t(code) < kDirectCodes && DirectFirst_[code] == Index + 1) DirectFirst_[code] = NextOf(Index, code);
  // The walk of a running Notify steps past the item it would call next.
  if (Cursor_ == Index + 1) Cursor_ = NextOf(Index, item.Code);
  if (item.Previous < 0) {
    int32_t& head = Buckets_[size_t(Bucket(item.Code))];
    XYL_ASSERT(head == Index + 1, "TEvents: broken bucket head");
    // A Next of -1 gives head 0; any other index out of range is turned into 0 as well.
    head = item.Next + 1;
    if (!InRange(item.Next)) head = 0;
  } else {
    Items_[size_t(item.Previous)].Next = item.Next;
  }
  if (InRange(item.Next)) Items_[size_t(item.Next)].Previous = item.Previous;
  TEventHandler* handler = item.Handler;
  TEventItemLinks& links = Links_[size_t(Index)];
  if (TEvents* previous = links.HandlerPreviousList) {
    TEventItemLinks& p = previous->Links_[size_t(links.HandlerPreviousIndex)];
    p.HandlerNextList = links.HandlerNextList;
    p.HandlerNextIndex = links.HandlerNextIndex;
  } else {
    XYL_ASSERT(handler->FirstList_ == this && handler->FirstIndex_ == Index,
               "TEvents: broken handler chain head");
    handler->FirstList_ = links.HandlerNextList;
    handler->FirstIndex_ = links.HandlerNextIndex;
  }
  if (TEvents* next = links.HandlerNextList) {
    TEventItemLinks& n = next->Links_[size_t(links.HandlerNextIndex)];
    n.HandlerPreviousList = links.HandlerPreviousList;
    n.HandlerPreviousIndex = links.HandlerPreviousIndex;
  }
  // Wiping the item is why its code and handler were copied earlier. The slot goes to the front of
  // the free list, so the next allocation takes it first.
  item = TEventItem{};
  links = TEventItemLinks{};
  item.Code = kFreeCode;
  item.Next = FreeIndex_;
  FreeIndex_ = Index;
  // One fewer: still more than one while the code's first has a follower.
  if (uint32_t(code) < kDirectCodes && (DirectMany_ >> code & 1)) {
    // With two subscriptions of a code, removing either leaves one without a follower and the bit
    // is cleared; with three, it stays.
    const int32_t first = DirectFirst_[code];
    if (first == 0 || NextOf(first - 1, code) == 0) DirectMany_ &= ~(1u << code);
  }
  if (Notifying) Changed();
}

void TEvents::Add(int32_t Code, TEventHandler* Handler) { AddTagged(Code, Code, Handler); }

void TEvents::AddCodes(std::initializer_list<int32_t> Codes, TEventHandler* Handler) {
  for (const int32_t code : Codes) Add(code, Handler);
}

// Nothing looks for an existing subscription: adding a handler twice for one code makes two items,
// and each Remove takes off one.
void TEvents::AddTagged(int32_t Code, int32_t Tag, TEventHandler* Handler) {
  XYL_ASSERT(Handler, "TEvents: nil handler");
  Link(AllocItem(), Code, Tag, Handler);
  Changed();
}

// kFreeCode marks unused slots, so it is never looked up as a code.
bool TEvents::FindFirst(int32_t Code) { return Code != kFreeCode && FirstOf(Code) != 0; }

bool TEvents::Remove(int32_t Code, TEventHandler* Handler) {
  if (Code == kFreeCode) return false;
  for (int32_t i = FirstOf(Code) - 1; InRange(i); i = NextOf(i, Code) - 1)
    if (Items_[size_t(i)].Handler == Handler) {
      Unlink(i, true);
      return true;
    }
  return false;
}

bool TEvents::RemoveHandler(TEventHandler* Handler) {
  bool removed = false;
  TEvents* list = Handler->FirstList_;
  int32_t index = Handler->FirstIndex_;
  while (list) {
    const TEventItemLinks& links = list->Links_[size_t(index)];
    // The next link is read first, because Unlink wipes the item's links.
    TEvents* nextList = links.HandlerNextList;
    const int32_t nextIndex = links.HandlerNextIndex;
    if (list == this) {
      // Changed is held back here and called once after the loop, however many subscriptions went.
      Unlink(index, false);
      removed = true;
    }
    list = nextList;
    index = nextIndex;
  }
  if (removed) Changed();
  return removed;
}

void TEvents::AddCodes(std::initializer_list<int32_t> Codes, core::TEventHandler Method) {
  for (const int32_t code : Codes) {
    // Its one reference is the subscription's: Remove and Dispose free it.
    Add(code, core::Create<TMethodHandler>(this, Method));
  }
}

bool TEvents::Remove(int32_t Code, core::TEventHandler Method) {
  if (Code == kFreeCode) return false;
  for (int32_t i = FirstOf(Code) - 1; InRange(i); i = NextOf(i, Code) - 1) {
    auto* handler = dynamic_cast<TMethodHandler*>(Items_[size_t(i)].Handler);
    if (handler && handler->List == this && core::SameHandler(handler->Method, Method)) {
      // Unlinked before it is freed, so that no item is left pointing to the wrapper.
      Unlink(i, true);
      handler->Free();
      return true;
    }
  }
  return false;
}

TEvents::THold::THold(TEvents* List) : List_(List), Held_(List->HoldMemory()) {
  // Out of holds: a reference, as long as the list is counted at all.
  Counted_ = !Held_ && List->RefCount() > 0;
  if (Counted_) List->_AddRef();
}

TEvents::THold::~THold() {
  if (Held_)
    List_->EndMemoryHold();
  else if (Counted_)
    List_->_Release();
}

inline bool TEvents::Walk(int32_t Code, void* Param) {
  XYL_ASSERT(Owner_, "TEvents: Notify without owner");
  const int32_t first = FirstOf(Code);
  if (first == 0) return false;
  const int32_t outer = Cursor_;
  if (outer == 0) [[likely]] {
    // No walk of this list is running, or the running one is at its end:
    // nothing to put back afterwards.
    try {
      Steps(first - 1, Code, Param);
    } catch (...) {
      // A cursor left over after an exception would make the next walk take itself for a nested
      // one.
      Cursor_ = 0;
      throw;
    }
    Cursor_ = 0;
    return true;
  }
  // A nested walk: the outer one goes on where it was when its next item
  // still holds the subscription it held.
  const bool outerValid = outer >= 1 && outer <= ItemCount_;
  // While the nested walk runs, Cursor_ is its own, so Unlink does not move the outer position
  // along. Code and serial are noted to find out afterwards whether that slot still holds the same
  // subscription.
  const int32_t outerCode = outerValid ? Items_[size_t(outer - 1)].Code : kFreeCode;
  const uint32_t outerSerial = outerValid ? Links_[size_t(outer - 1)].Serial : 0;
  auto restore = [this, outer, outerValid, outerCode, outerSerial] {
    const bool same = outerValid && Items_[size_t(outer - 1)].Code == outerCode &&
                      Links_[size_t(outer - 1)].Serial == outerSerial;
    // If the outer walk's next item was removed, even if its slot has been reused since, the
    // cursor becomes 0, which stands for the end of a walk.
    Cursor_ = same ? outer : 0;
  };
  try {
    Steps(first - 1, Code, Param);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  return true;
}

bool TEvents::NotifyEach(int32_t First, int32_t Code, void* Param) { return WalkUnheld(First, Code, Param); }

bool TEvents::NotifyGeneral(int32_t Code, void* Param) {
  // The memory hold, without THold's other branch in the way; THold when
  // holds nest too deeply.
  if (!HoldMemory()) {
    THold hold(this);
    return Walk(Code, Param);
  }
  // Walk writes Cursor_ after the last handler, so the memory has to outlast it; the destructor
  // ends the hold on an exception too.
  struct TEndHold {
    TEvents* List;
    ~TEndHold() { List->EndMemoryHold(); }
  } end{this};
  return Walk(Code, Param);
}

bool TEvents::NotifyAs(core::TRefObject* Sender, int32_t Code, void* Param) {
  THold hold(this);  // ends after the owner is back: a handler may free the list
  struct TOwnerBack {
    TEvents* List;
    core::TRefObject* Owner;
    ~TOwnerBack() { List->Owner_ = Owner; }
  } back{this, Owner_};
  // Handlers that notify this list again during the walk also do so with Sender as owner. Sender
  // must not be nil, since Walk asserts an owner.
  Owner_ = Sender;
  return Walk(Code, Param);
}

// Does nothing here. Add and the Remove calls reach it after a subscription changed; Dispose does
// not.
void TEvents::Changed() {}

void TEvents::Dispose() {
  std::vector<TMethodHandler*> owned;
  for (int32_t& head : Buckets_)
    while (head > 0) {
      const int32_t index = head - 1;
      auto* handler = dynamic_cast<TMethodHandler*>(Items_[size_t(index)].Handler);
      // AddCodes makes a new wrapper for each code, so none is collected twice. Other handlers are
      // only unlinked, not freed.
      if (handler && handler->List == this) owned.push_back(handler);
      Unlink(index, false);
    }
  // Freed only when the buckets are empty, so that no wrapper goes away while an item still points
  // to it.
  for (TMethodHandler* handler : owned) handler->Free();
  core::TRefObject::Dispose();
}

}  // namespace os
