#include "os/events.h"

namespace os {

TEvents::TEvents(core::TRefObject* Owner, int32_t BucketCount)
    : Owner_(Owner), List_(core::Create<core::TEventList>(BucketCount, 1u)) {}

void TEvents::AddCodes(std::initializer_list<int32_t> Codes, core::TEventHandler Handler) {
  for (const int32_t code : Codes) {
    if (code < 0) continue;
    List_->AddItem(uint32_t(code), Handler);
    if (size_t(code) >= CodeCounts_.size()) CodeCounts_.resize(size_t(code) + 1, 0);
    ++CodeCounts_[size_t(code)];
    SubscriptionsChanged(code, true);
  }
}

bool TEvents::Remove(int32_t Code, core::TEventHandler Handler) {
  if (Code < 0 || !List_->RemoveItem(uint32_t(Code), Handler)) return false;
  if (size_t(Code) < CodeCounts_.size() && CodeCounts_[size_t(Code)] > 0) --CodeCounts_[size_t(Code)];
  SubscriptionsChanged(Code, false);
  return true;
}

bool TEvents::HasCode(int32_t Code) const {
  return Code >= 0 && size_t(Code) < CodeCounts_.size() && CodeCounts_[size_t(Code)] > 0;
}

bool TEvents::Notify(int32_t Code, core::TRefObject* Param) {
  if (Code < 0) return false;
  core::TRef<TEvents> keep(this);
  return List_->Send(Owner_, uint32_t(Code), Param);
}

void TEvents::SubscriptionsChanged(int32_t, bool) {}

void TEvents::Dispose() {
  core::FreeAndNilObj(List_);
  core::TRefObject::Dispose();
}

}  // namespace os
