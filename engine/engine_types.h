// What joins an engine to the GUI thread: the notice payload (TXylEventData),
// a text carried by a notice (TStrValue), and the engine base
// (TCustomXylEngine) that posts notices through the application's post list
// under its own receiver id and dispatches them on the GUI thread.
//
// Notice 1: the show started (OnStarted, then OnEvent). Notice 2: position
// (Args: request stamp, time ms, duration ms, finished), shown through
// OnPosition only when its stamp is the latest request's; a stale one is
// dropped. Every other notice goes to OnEvent.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/application.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "engine/xyl_threads.h"

namespace engine {

class TXylEventData : public core::TRefObject {
 public:
  // Args[0 .. HighIndex] are copied (HighIndex -1: none). With OwnsValue the
  // event data takes over the caller's reference to Value and releases it;
  // otherwise Value is borrowed.
  TXylEventData(int32_t Id, const int32_t* Args, int32_t HighIndex, core::TRefObject* Value, bool OwnsValue);

  const int32_t Id;
  std::vector<int32_t> Args;
  core::TRefObject* const Value;
  const bool OwnsValue;

 protected:
  void Dispose() override;
};

// A text attached to a notice (notice 12), owned by the event data.
class TStrValue : public core::TRefObject {
 public:
  explicit TStrValue(core::UString Text) : Text(std::move(Text)) {}
  core::UString Text;
};

class TCustomXylEngine : public TXylThread {
 public:
  using TStartedEvent = std::function<void(TCustomXylEngine* Sender)>;
  using TPositionEvent =
      std::function<void(TCustomXylEngine* Sender, int32_t TimeMs, int32_t DurationMs, bool Finished)>;
  using TEngineEvent = std::function<void(TCustomXylEngine* Sender, TXylEventData* Data)>;

  // EventSource (not owned) must be given (an assertion otherwise); the
  // engine takes a receiver id from it and dispatches that id.
  explicit TCustomXylEngine(core::TApplication* EventSource, core::UString Name = u"XylEngine");

  // Any thread. Posts a notice to the GUI thread; with OwnsValue the notice
  // takes over the caller's reference to Value (released when the post is
  // refused, too). False when the application refused it.
  bool PostEvent(int32_t Id, const int32_t* Args, int32_t HighIndex, core::TRefObject* Value = nullptr,
                 bool OwnsValue = false);
  // A new request stamp (the counter after incrementing). Any thread.
  int32_t NextRequest() { return RequestCounter_.fetch_add(1) + 1; }
  int32_t RequestCounter() const { return RequestCounter_.load(); }
  uint32_t ReceiverId() const { return ReceiverId_; }
  core::TApplication* EventSource() const { return EventSource_; }

  // Set on the GUI thread before notices arrive.
  TStartedEvent OnStarted;
  TPositionEvent OnPosition;
  TEngineEvent OnEvent;

 protected:
  void Dispose() override;

 private:
  // The handler of the receiver id (GUI thread).
  void Dispatch(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data);

  core::TApplication* EventSource_;
  uint32_t ReceiverId_ = 0;
  std::atomic<int32_t> RequestCounter_{0};
};

}  // namespace engine
