#include "os/http_client.h"

namespace os {

namespace {
THTTPClient* NoClient() { return nullptr; }
}  // namespace

THTTPClientFactory CreateHTTPClient = NoClient;
XYL_DEFINE_SHARED_HOOK(CreateHTTPClientEntry, "os::CreateHTTPClient");

void THTTPGetInfo::Dispose() {
  FreeAndNilObj(Stream);
  TRefObject::Dispose();
}

THTTPClientThread::THTTPClientThread() : TAppPostMonitor(true) {
  Timer_.SetEvent(core::TMultiTimerEvent::TCallback::Of<&THTTPClientThread::TimedOut>(this));
  Timer_.Interval = 20000;
}

bool THTTPClientThread::Accept(const std::string& Url, core::TStream* Stream, uint8_t Kind, int32_t TimeoutMs) {
  {
    core::TMonitorLock lock(*this);
    if (Busy_) return false;
    Busy_ = true;
    CancelRequested_ = false;
    RequestUrl_ = Url;
    RequestPending_ = true;  // an empty URL too makes a request, which fails
    RequestStream_ = Stream;
    RequestKind_ = Kind;
  }
  TimeoutHit_ = false;
  if (TimeoutMs >= 1) {
    Timer_.Done();
    Timer_.Interval = TimeoutMs;
    Timer_.SetEnabled(true);
  }
  return true;
}

bool THTTPClientThread::RequestText(const std::string& Url) { return Accept(Url, nullptr, 1, int32_t(Timer_.Interval)); }

bool THTTPClientThread::RequestDownload(const std::string& Url, core::TStream* Stream, int32_t TimeoutMs) {
  return Accept(Url, Stream, 2, TimeoutMs);
}

void THTTPClientThread::Cancel() {
  core::TMonitorLock lock(*this);
  if (!Busy_) return;
  CancelRequested_ = true;
  // Straight to the client too: a stalled transfer reports no progress.
  if (Client_) Client_->Cancel();
}

bool THTTPClientThread::Busy() {
  core::TMonitorLock lock(*this);
  return Busy_;
}

void THTTPClientThread::Terminate() {
  Timer_.Done();
  {
    core::TMonitorLock lock(*this);
    if (Client_) Client_->Cancel();
  }
  TAppPostMonitor::Terminate();
}

void THTTPClientThread::Dispose() {
  Timer_.Done();
  FreeAndNilObj(RequestStream_);
  TAppPostMonitor::Dispose();
}

void THTTPClientThread::RelayProgress(core::TRefObject*, int64_t Position, int64_t Total) {
  {
    core::TMonitorLock lock(*this);
    if (CancelRequested_ && Client_) Client_->Cancel();
    if (ProgressPending_) {
      ProgressPosition_ = Position;  // the GUI sees the latest values
      ProgressTotal_ = Total;
      return;
    }
    ProgressPending_ = true;
    ProgressPosition_ = Position;
    ProgressTotal_ = Total;
  }
  PostBox()->Post(1, nullptr);
}

void THTTPClientThread::Execute() {
  THTTPClient* client = CreateHTTPClient();
  if (client) client->OnProgress = THTTPClient::TProgressEvent::Of<&THTTPClientThread::RelayProgress>(this);
  {
    core::TMonitorLock lock(*this);
    Client_ = client;
  }
  while (true) {
    auto* info = core::Create<THTTPGetInfo>();
    bool run = false;
    {
      core::TMonitorLock lock(*this);
      while (!StopRequested() && !RequestPending_) YieldLock();
      if (StopRequested()) {
        info->Free();
        break;
      }
      RequestPending_ = false;
      info->Url.swap(RequestUrl_);
      RequestUrl_.clear();
      info->Stream = std::exchange(RequestStream_, nullptr);
      info->Kind = std::exchange(RequestKind_, 0);
      if (client) client->ClearCancel();
      run = !CancelRequested_;  // not when cancelled before it began
    }
    if (client && run) {
      switch (info->Kind) {
        case 0: client->GetString(info->Result, info->Url); break;
        case 1: client->GetText(info->Result, info->Url); break;
        default: client->Download(info->Result, info->Url, info->Stream); break;
      }
    }
    PostBox()->Post(0, info);  // refused posts release the info at once
  }
  {
    core::TMonitorLock lock(*this);
    Client_ = nullptr;
  }
  FreeAndNilObj(client);
}

void THTTPClientThread::HandleMessage(int32_t Id, core::TRefObject* Data) {
  if (Id == 0) {
    auto* info = static_cast<THTTPGetInfo*>(Data);
    Timer_.Done();
    bool cancelled;
    {
      core::TMonitorLock lock(*this);
      cancelled = CancelRequested_;
    }
    if (!TimeoutHit_) {
      int32_t status = info->Result.Length() > 0 ? HttpStatusSucceeded : HttpStatusFailed;
      if (cancelled) status = HttpStatusCancelled;
      if (OnResult) OnResult(this, status, info->Result, std::exchange(info->Stream, nullptr));
    }
    // A late result after a time-out is dropped with its stream; the next
    // request is judged on its own.
    TimeoutHit_ = false;
    core::TMonitorLock lock(*this);
    Busy_ = false;
    return;
  }
  if (Id == 1) {
    core::TMonitorLock lock(*this);
    ProgressPending_ = false;
    if (!CancelRequested_ && !TimeoutHit_ && OnProgress) OnProgress(this, ProgressPosition_, ProgressTotal_);
  }
}

void THTTPClientThread::TimedOut(core::TTimerEvent*) {
  Timer_.Done();
  {
    core::TMonitorLock lock(*this);
    if (!Busy_ || TimeoutHit_) return;
    // The transfer is stopped so that the worker is free for the next request.
    if (Client_) Client_->Cancel();
  }
  TimeoutHit_ = true;
  if (OnResult) OnResult(this, HttpStatusTimedOut, core::TByteString(), nullptr);
}

}  // namespace os
