/*
 * Passes events to an engine through the application's event source. PostEvent packs the arguments
 * into a TXylEventData addressed to ReceiverId_, and Dispatch unpacks it and calls the matching
 * callback.
 */
#include "engine/engine_types.h"

#include "core/exceptions.h"

namespace engine {

TXylEventData::TXylEventData(int32_t Id, const int32_t* Args, int32_t HighIndex, core::TRefObject* Value,
                             bool OwnsValue)
    : Id(Id), Value(Value), OwnsValue(OwnsValue) {
  // HighIndex is the last index, not a count: 3 copies four values, and -1 copies none.
  if (Args && HighIndex >= 0) this->Args.assign(Args, Args + HighIndex + 1);
}

void TXylEventData::Dispose() {
  if (OwnsValue && Value) Value->Free();
  core::TRefObject::Dispose();
}

TCustomXylEngine::TCustomXylEngine(core::TApplication* EventSource, core::UString Name)
    : TXylThread(std::move(Name)), EventSource_(EventSource) {
  XYL_ASSERT(EventSource_, "TCustomXylEngine.Create: no event source");
  ReceiverId_ = EventSource_->NewId();
  // Pinned: a dispatch under way keeps the engine alive, and none starts once
  // its last reference is gone.
  EventSource_->AddPinnedItem(ReceiverId_, core::TEventHandler::Of<&TCustomXylEngine::Dispatch>(this), this);
}

void TCustomXylEngine::Dispose() {
  if (EventSource_) {
    EventSource_->RemoveItem(ReceiverId_, core::TEventHandler::Of<&TCustomXylEngine::Dispatch>(this));
    EventSource_ = nullptr;
  }
  TXylThread::Dispose();
}

bool TCustomXylEngine::PostEvent(int32_t Id, const int32_t* Args, int32_t HighIndex, core::TRefObject* Value,
                                 bool OwnsValue) {
  // Made before the check so that a refused event still frees a Value it owns, through the data's
  // Dispose.
  auto* data = core::Create<TXylEventData>(Id, Args, HighIndex, Value, OwnsValue);
  if (!EventSource_) {
    data->Free();
    return false;
  }
  return EventSource_->Post(ReceiverId_, data);
}

void TCustomXylEngine::Dispatch(core::TRefObject*, uint32_t Id, core::TRefObject* Data) {
  auto* data = dynamic_cast<TXylEventData*>(Data);
  if (Id != ReceiverId_ || !data) return;
  // Id 1 goes on to OnEvent as well, whereas id 2 ends in its own branch even when the position is
  // dropped.
  if (data->Id == 1 && OnStarted) OnStarted(this);
  if (data->Id == 2) {
    // A position of an older request is never shown.
    if (data->Args.size() >= 4 && data->Args[0] == RequestCounter() && OnPosition)
      OnPosition(this, data->Args[1], data->Args[2], data->Args[3] != 0);
    return;
  }
  if (OnEvent) OnEvent(this, data);
}

}  // namespace engine
