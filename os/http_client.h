// HTTP requests on a worker thread, with progress, cancel and a time-out
// reported on the GUI thread.
//
// THTTPClient is the abstract client the worker uses, made by the
// process-wide CreateHTTPClient hook (os::InstallHTTPClientFactory installs
// the one real client in a program's start list). THTTPClientThread takes one request at a
// time, runs it on its worker and posts the outcome to the GUI thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/app_postman.h"
#include "core/byte_string.h"
#include "core/hook_registry.h"
#include "core/multi_timer.h"
#include "core/stream.h"

namespace os {

class THTTPClient : public core::TRefObject {
 public:
  // Position and total in bytes; total 0 when the server sent no length.
  using TProgressEvent = core::TKeptMethod<void(core::TRefObject* Sender, int64_t Position, int64_t Total)>;
  TProgressEvent OnProgress;

  // The body of URL (a 2xx answer), empty on failure. The worker's thread.
  virtual void GetString(core::TByteString& Result, const std::string& Url) = 0;
  virtual void GetText(core::TByteString& Result, const std::string& Url) = 0;
  // Writes the body into Stream (from its position; left at 0 after a success);
  // Result "OK" on success, empty on failure, when Stream holds what it held before.
  virtual void Download(core::TByteString& Result, const std::string& Url, core::TStream* Stream) = 0;
  // Asks a running request to stop. Any thread.
  virtual void Cancel() = 0;
  // Forgets an earlier Cancel before the next request; the worker calls it
  // under its lock as it takes a request, so no Cancel given for that
  // request can be lost.
  virtual void ClearCancel() {}
};

// The factory hook: a new client (one reference), or nil when none is installed.
using THTTPClientFactory = THTTPClient* (*)();
extern THTTPClientFactory CreateHTTPClient;
extern ::core::THookEntry CreateHTTPClientEntry;  // marked by whoever fills the slot

// One finished request as posted to the GUI thread.
class THTTPGetInfo : public core::TRefObject {
 public:
  std::string Url;
  core::TStream* Stream = nullptr;  // owned: released with the info unless a handler took it
  core::TByteString Result;
  uint8_t Kind = 0;

 protected:
  void Dispose() override;
};

// Result statuses.
constexpr int32_t HttpStatusSucceeded = 0;
constexpr int32_t HttpStatusFailed = 1;
constexpr int32_t HttpStatusCancelled = 2;
constexpr int32_t HttpStatusTimedOut = 3;

// Requests and Cancel come from the GUI thread; OnResult and OnProgress are
// called there. Release with core::TerminateAndFree: a request still running
// is cancelled (it stops at its next read, within about 50 ms) and the
// worker ends; no thread is ever killed.
class THTTPClientThread : public core::TAppPostMonitor {
 public:
  // Status (HttpStatus*), the result, and the stream of a download, which
  // belongs to the handler from the call on (nil for text and time-outs).
  using TResultEvent =
      core::TKeptMethod<void(THTTPClientThread* Sender, int32_t Status, const core::TByteString& Result,
                             core::TStream* Stream)>;
  using TProgressEvent = core::TKeptMethod<void(THTTPClientThread* Sender, int64_t Position, int64_t Total)>;

  // The worker starts at once; the timer (20000 ms) does not run yet.
  THTTPClientThread();

  // False while a request is busy.
  bool RequestText(const std::string& Url);
  // False while busy (the caller keeps Stream); else the thread owns Stream
  // (one reference taken over). TimeoutMs < 1: no time-out.
  bool RequestDownload(const std::string& Url, core::TStream* Stream, int32_t TimeoutMs);
  // Stops the running request; its result arrives as status 2.
  void Cancel();
  // A request is accepted and its result not yet delivered.
  bool Busy();

  TResultEvent OnResult;
  TProgressEvent OnProgress;

  void Terminate() override;

 protected:
  void HandleMessage(int32_t Id, core::TRefObject* Data) override;
  void Execute() override;
  void Dispose() override;

 private:
  // The client's progress, on the worker.
  void RelayProgress(core::TRefObject* Sender, int64_t Position, int64_t Total);
  // The timer's event, GUI thread.
  void TimedOut(core::TTimerEvent* Sender);
  bool Accept(const std::string& Url, core::TStream* Stream, uint8_t Kind, int32_t TimeoutMs);

  // Guarded by the monitor's lock.
  std::string RequestUrl_;
  bool RequestPending_ = false;
  uint8_t RequestKind_ = 0;
  core::TStream* RequestStream_ = nullptr;
  bool Busy_ = false;
  bool ProgressPending_ = false;
  int64_t ProgressPosition_ = 0, ProgressTotal_ = 0;
  bool CancelRequested_ = false;
  THTTPClient* Client_ = nullptr;  // the worker's client while it exists
  // GUI thread only.
  core::TTimerRec Timer_;
  bool TimeoutHit_ = false;
};

}  // namespace os
