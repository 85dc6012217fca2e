// The HTTP request component, the client of THTTPClientThread built on it,
// the shared download routine and the texts of the network error codes.
//
// Every request runs on the calling thread. Sizes are 64-bit and capped: a
// body in memory at TextSizeLimit (16 MiB), a file or stream download at
// DownloadSizeLimit(); a larger declared length is refused before any byte
// is read and a body that passes the cap is stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "core/byte_string.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/stream.h"
#include "os/http_client.h"
#include "platform/net/internet.h"

namespace os {

// ErrorCode values of THTTPGet besides the network and system codes.
constexpr int32_t HttpErrorThreadTimeout = 16000;
constexpr int32_t HttpErrorFileCreate = 16002;
constexpr int32_t HttpErrorCancelled = 16003;
constexpr int32_t HttpErrorInvalidResponse = 16004;

constexpr int64_t TextSizeLimit = 16 << 20;
// The cap of file and stream downloads (bytes, above 0); process-wide, any thread.
int64_t DownloadSizeLimit();
void SetDownloadSizeLimit(int64_t Bytes);

// The English text of a network error code (12001-12156, and the certificate
// and secure-channel codes 12044-12046, 12055-12057, 12157, 12169, 12170,
// 12179) or of a system error (errno); a negative Code means the calling thread's last network error. The
// texts are ASCII, the same in every code page, so ToOem changes nothing.
std::string WinInetErrorText(int32_t Code, bool ToOem);

class THTTPGet : public core::TRefObject {
 public:
  using TProgressEvent = core::TKeptMethod<void(THTTPGet* Sender, int64_t Total, int64_t Received)>;
  using TDoneFileEvent = core::TKeptMethod<void(THTTPGet* Sender, const std::string& FileName, int64_t Size)>;
  using TDoneStringEvent = core::TKeptMethod<void(THTTPGet* Sender, const std::string& Body)>;
  using TErrorEvent = core::TKeptMethod<void(THTTPGet* Sender, const std::string& Text, int32_t Code)>;
  using TProgressHook = void (*)(int64_t Total, int64_t Received);
  using TDoneFileHook = void (*)(const std::string& FileName, int64_t Size);
  using TDoneStringHook = void (*)(const std::string& Body);
  using TErrorHook = void (*)(const std::string& Text, int32_t Code);

  std::string AcceptTypes = "*/*";
  std::string Agent = "Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)";
  bool RequireLength = true;  // the body is read only when the server reports a length
  std::string URL;
  bool UseCache = false;
  std::string FileName = "index.htm";  // the target of Execute(true)
  std::string UserName, Password;      // for URLs that carry no user
  std::string PostQuery;               // not empty: a POST with this body
  // Sent when the caller set it; after each request it holds the URL just
  // requested, which is not sent again unless the caller sets it.
  std::string Referer;
  bool Success = false;
  TProgressEvent OnProgress;
  TDoneFileEvent OnDoneFile;
  TDoneStringEvent OnDoneString;
  TErrorEvent OnError;
  TProgressHook ProgressHook = nullptr;
  TDoneFileHook DoneFileHook = nullptr;
  TDoneStringHook DoneStringHook = nullptr;
  TErrorHook ErrorHook = nullptr;
  std::string Proxy, ProxyUserName, ProxyPassword;
  int32_t ProxyPort = 8080;
  std::string CustomHeader;  // one more header line when set
  std::string ProxyBypass;
  // 0 direct, 1 the environment's proxy settings, 2 the same (there is no
  // automatic detection to leave out), 3 the named Proxy.
  uint8_t AccessType = 1;
  bool QueryRawHeaders = false;
  bool KeepAlive = true;
  std::string Data;       // the body of a memory request
  int32_t Timeout = 30000;  // ms a transfer may stall before it fails (12002); 0 none
  int32_t StatusCode = 0;
  std::string ContentDisposition, RawHeaders;
  std::atomic<bool> Cancel{false};  // any thread may set it; the request stops at its next read
  bool ToFile = false;
  int64_t TotalSize = 0;
  uint64_t MaxSize = UINT64_MAX;  // reading stops here
  uint64_t Received = 0;
  int32_t ErrorCode = 0;
  std::string ErrorText;

  bool Busy() const { return Busy_; }
  // Runs the request (to FileName with ToFile, else into Data) and delivers
  // the events; false at once when busy. A final status outside 200-299
  // fails (16004, StatusCode kept). A file target is written beside
  // FileName and renamed over it only when whole; on failure FileName is
  // untouched.
  bool Execute(bool ToFile);
  // The same without clearing Cancel first: a Cancel set before the call
  // stops the request. For owners that clear Cancel themselves when they take
  // a request, so that a cancel given between that and this call holds.
  bool ExecuteKeepingCancel(bool ToFile);

 protected:
  void Dispose() override;

 private:
  void Run();
  bool Connect(const platform::net::TUrlParts& Url);
  void CloseConnection();
  bool NetFailure();
  bool Stop(const std::string& Text, int32_t Code);
  void Deliver();

  bool Busy_ = false;
  platform::net::HINTERNET Session_ = nullptr, Connection_ = nullptr;
  std::string SessionKey_;       // agent and proxy settings the session was made with
  std::string RecordedReferer_;  // the URL Referer was set to after the last request
};

// The client of THTTPClientThread: text through its THTTPGet (memory target,
// no length required), downloads through DownloadToStream.
class TWinInetHTTPGet : public THTTPClient {
 public:
  TWinInetHTTPGet();
  void GetString(core::TByteString& Result, const std::string& Url) override;
  void GetText(core::TByteString& Result, const std::string& Url) override;
  void Download(core::TByteString& Result, const std::string& Url, core::TStream* Stream) override;
  void Cancel() override;
  void ClearCancel() override;

 protected:
  void Dispose() override;

 private:
  void OnGetterError(THTTPGet* Sender, const std::string& Text, int32_t Code);
  void OnGetterDone(THTTPGet* Sender, const std::string& Body);

  // Made with the client and kept until its release: Cancel reads it from
  // other threads, so it never changes while the client is in use.
  THTTPGet* Getter_ = nullptr;
  std::string Response_;
  std::atomic<bool> Cancelled_{false};
};

// A test seam: called on the requesting thread between a text request's
// cancel check in TWinInetHTTPGet and the start of its transfer, so that a
// test can land a cancel exactly there. Null (nothing called) by default.
using TTextRequestStartHook = void (*)();
void SetTextRequestStartHook(TTextRequestStartHook Hook);

// Downloads Url into Stream from its position (a GET, no cache). Progress
// goes to OnProgress (Sender, position, total; total 0 without a length),
// the first report of each download only when 200 ms passed since the first
// report of the previous one in the process. Cancelled stops it at the next
// read. True for a whole 2xx body within DownloadSizeLimit(), Stream then at
// position 0; on failure Stream is cut back to what it held.
bool DownloadToStream(const std::string& Url, core::TStream* Stream, const THTTPClient::TProgressEvent& OnProgress,
                      core::TRefObject* Sender, const std::atomic<bool>& Cancelled);

// Installs TWinInetHTTPGet as the CreateHTTPClient factory. Called from a
// program's start list before other threads run; idempotent.
void InstallHTTPClientFactory();

}  // namespace os
