// The multicast event list of an owner object: handlers subscribe to numbered
// codes, Notify calls every handler of one code with the owner as sender.
//
// The drive manager and the task manager publish their reports through one.
// Thread: the owner's (the GUI thread for both); handlers may subscribe and
// unsubscribe while a notification runs.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/event_list.h"
#include "core/ref_object.h"

namespace os {

class TEvents : public core::TRefObject {
 public:
  // Owner is borrowed (it owns the list); BucketCount as in core::TEventList.
  TEvents(core::TRefObject* Owner, int32_t BucketCount);

  void AddCodes(std::initializer_list<int32_t> Codes, core::TEventHandler Handler);
  // False when Handler was not subscribed to Code.
  bool Remove(int32_t Code, core::TEventHandler Handler);
  bool HasCode(int32_t Code) const;
  // Calls the handlers of Code with (Owner, Code, Param), keeping the list
  // alive meanwhile; true when Code had subscribers.
  bool Notify(int32_t Code, core::TRefObject* Param);

 protected:
  // Called after every subscription (Added) and removal; empty here.
  virtual void SubscriptionsChanged(int32_t Code, bool Added);
  void Dispose() override;

 private:
  core::TRefObject* Owner_;
  core::TEventList* List_ = nullptr;
  std::vector<int32_t> CodeCounts_;  // subscriptions per code, grown on demand
};

}  // namespace os
