#include "os/http_get.h"

#include <chrono>
#include <cstring>
#include <memory>

#include "core/hook_registry.h"
#include "core/ticks.h"
#include "os/file_stream.h"
#include "os/file_utils.h"

namespace os {

namespace net = platform::net;

namespace {

std::atomic<int64_t> DownloadLimit{int64_t(4) << 30};
// The tick of the last first progress report of any download.
std::atomic<uint32_t> LastFirstReport{0};
std::atomic<bool> AnyFirstReport{false};

THTTPClient* NewWinInetClient() { return core::Create<TWinInetHTTPGet>(); }


struct TErrorEntry {
  int32_t Code;
  const char* Text;
};

const TErrorEntry ErrorTexts[] = {
    {12001, "No more handles could be generated at this time"},
    {12002, "The request has timed out"},
    {12003, "An extended error was returned from the server"},
    {12004, "An internal error has occurred"},
    {12005, "The URL is invalid"},
    {12006, "The URL scheme could not be recognized or is not supported"},
    {12007, "The server name could not be resolved"},
    {12008, "A file could not be found for the requested protocol"},
    {12009, "A request specified an invalid option value"},
    {12010, "The length of an option is incorrect for the type of option specified"},
    {12011, "The request option cannot be set, only queried"},
    {12012, "The Internet function support is being shut down or unloaded"},
    {12013, "The request could not be completed because the user name is incorrect"},
    {12014, "The request could not be completed because the password is incorrect"},
    {12015, "The request to connect and log on to the server could not be completed"},
    {12016, "The requested operation is invalid"},
    {12017, "The operation was canceled"},
    {12018, "The type of handle supplied is incorrect for this operation"},
    {12019, "The requested operation cannot be carried out because the handle is not in the correct state"},
    {12020, "The request cannot be made through a proxy"},
    {12021, "A required registry value could not be located"},
    {12022, "A required registry value was located but is an incorrect type or has an invalid value"},
    {12023, "Direct network access cannot be made at this time"},
    {12024, "An asynchronous request could not be made because a zero context value was supplied"},
    {12025, "An asynchronous request could not be made because a callback function has not been set"},
    {12026, "The required operation could not be completed because one or more requests are pending"},
    {12027, "The format of the request is invalid"},
    {12028, "The requested item could not be located"},
    {12029, "The attempt to connect to the server failed"},
    {12030, "The connection with the server has been terminated"},
    {12031, "The connection with the server has been reset"},
    {12032, "The function needs to redo the request"},
    {12033, "The request to the proxy was invalid"},
    {12036, "The request failed because the handle already exists"},
    {12037, "The date in the certificate is invalid or has expired"},
    {12038, "The host name in the certificate is invalid or does not match"},
    {12039, "The application is moving from a non-secure to a secure connection because of a redirect"},
    {12040, "The application is moving from a secure to a non-secure connection because of a redirect"},
    {12041, "The content is not entirely secure; some of it may come from unsecured servers"},
    {12042, "The application is posting and attempting to change multiple lines of text on a server that is not secure"},
    {12043, "The application is posting data to a server that is not secure"},
    {12110, "The requested operation cannot be made on the FTP session handle because an operation is already in progress"},
    {12111, "The FTP operation was not completed because the session was aborted"},
    {12130, "An error was detected while parsing data returned from the Gopher server"},
    {12131, "The request must be made for a file locator"},
    {12132, "An error was detected while receiving data from the Gopher server"},
    {12133, "The end of the data has been reached"},
    {12134, "The supplied locator is not valid"},
    {12135, "The type of the locator is not correct for this operation"},
    {12136, "The requested operation can be made only against a Gopher+ server"},
    {12137, "The requested attribute could not be located"},
    {12138, "The locator type is unknown"},
    {12150, "The requested header could not be located"},
    {12151, "The server did not return any headers"},
    {12152, "The server response could not be parsed"},
    {12153, "The supplied header is invalid"},
    {12154, "The request made to query the header is invalid"},
    {12155, "The header could not be added because it already exists"},
    {12156, "The redirection failed because either the scheme changed or all attempts made to redirect failed"},
};
static_assert(std::size(ErrorTexts) == 59);

// The certificate and secure-channel codes the classic table leaves out: a
// refused server reports what was refused, not a bare number.
const TErrorEntry CertificateErrorTexts[] = {
    {12044, "The server asks for a client certificate and none was given"},
    {12045, "The server's certificate was refused: the authority that issued it is not trusted"},
    {12046, "The server asks for a client certificate, and client certificates are not set up"},
    {12055, "The server's certificate was refused: it has errors"},
    {12056, "The server's certificate could not be checked for revocation"},
    {12057, "The server's certificate was refused: its revocation could not be checked"},
    {12157, "The secure connection to the server could not be set up"},
    {12169, "The server's certificate was refused as invalid"},
    {12170, "The server's certificate was refused: it has been revoked"},
    {12179, "The server's certificate was refused: its signature is too weak"},
};

constexpr size_t FileWriteBlock = 64 * 1024;

// Gathers the 1024-byte reads into blocks of FileWriteBlock for the target
// stream: a write call per read would cost more than the transfer.
class TBlockWriter {
 public:
  explicit TBlockWriter(core::TStream* Target) : Target_(Target) {}
  // False when the stream took fewer bytes than given.
  bool Add(const char* Data, size_t Count) {
    Pending_.append(Data, Count);
    return Pending_.size() < FileWriteBlock || Flush();
  }
  bool Flush() {
    const int32_t n = int32_t(Pending_.size());
    const bool ok = n == 0 || Target_->WriteData(Pending_.data(), n) == n;
    Pending_.clear();
    return ok;
  }

 private:
  core::TStream* Target_;
  std::string Pending_;
};

bool Is2xx(int32_t Status) { return Status >= 200 && Status <= 299; }

// A length header as a count; false when absent or no number.
bool ParseLength(const std::string& Text, int64_t& Length) {
  if (Text.empty() || Text.size() > 18) return false;
  Length = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    Length = Length * 10 + (c - '0');
  }
  return true;
}

// Closes a network handle at the end of a scope.
struct THandleGuard {
  net::HINTERNET H = nullptr;
  ~THandleGuard() { net::CloseHandle(H); }
};

}  // namespace

void InstallHTTPClientFactory() {
  CreateHTTPClient = NewWinInetClient;
  CreateHTTPClientEntry.MarkInstalled();
}

int64_t DownloadSizeLimit() { return DownloadLimit.load(std::memory_order_relaxed); }
void SetDownloadSizeLimit(int64_t Bytes) {
  if (Bytes > 0) DownloadLimit.store(Bytes, std::memory_order_relaxed);
}

std::string WinInetErrorText(int32_t Code, bool /*ToOem*/) {
  if (Code < 0) Code = int32_t(net::GetLastInternetError());
  for (const TErrorEntry& e : ErrorTexts)
    if (e.Code == Code) return e.Text;
  for (const TErrorEntry& e : CertificateErrorTexts)
    if (e.Code == Code) return e.Text;
  if (Code > 0 && Code < 4096) {
    char buffer[4096];
    const char* text = strerror_r(Code, buffer, sizeof buffer);
    std::string s = text ? text : "";
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
    if (!s.empty() && s.rfind("Unknown error", 0) != 0) return s;
  }
  return std::to_string(Code);
}

// --- THTTPGet -------------------------------------------------------------------

void THTTPGet::Dispose() {
  Cancel = true;
  CloseConnection();
  TRefObject::Dispose();
}

void THTTPGet::CloseConnection() {
  net::CloseHandle(std::exchange(Connection_, nullptr));
  net::CloseHandle(std::exchange(Session_, nullptr));
  SessionKey_.clear();
}

bool THTTPGet::Stop(const std::string& Text, int32_t Code) {
  ErrorText = Text;
  ErrorCode = Code;
  Success = false;
  return false;
}

bool THTTPGet::NetFailure() {
  if (Cancel) return Stop("Terminated by user request", HttpErrorCancelled);
  const int32_t code = int32_t(net::GetLastInternetError());
  return Stop(WinInetErrorText(code, false), code);
}

bool THTTPGet::Execute(bool AToFile) {
  if (Busy_) return false;
  Cancel = false;
  return ExecuteKeepingCancel(AToFile);
}

bool THTTPGet::ExecuteKeepingCancel(bool AToFile) {
  if (Busy_) return false;
  Data.clear();
  Success = false;
  ErrorText.clear();
  ErrorCode = 0;
  ToFile = AToFile;
  Busy_ = true;
  Run();
  Busy_ = false;
  Deliver();
  return Success;
}

bool THTTPGet::Connect(const net::TUrlParts& Url) {
  if (Cancel) return Stop("Terminated by user request", HttpErrorCancelled);
  const uint32_t access = AccessType == 0 ? net::AccessDirect : AccessType == 3 ? net::AccessProxy : net::AccessPreconfig;
  const std::string proxy = AccessType == 3 ? Proxy + ":" + std::to_string(ProxyPort) : std::string();
  const std::string bypass = AccessType == 3 ? ProxyBypass : std::string();
  const std::string user = !Url.User.empty() ? Url.User : UserName;
  const std::string password = !Url.User.empty() ? Url.Password : UserName.empty() ? std::string() : Password;
  const std::string sessionKey = Agent + "\n" + std::to_string(access) + "\n" + proxy + "\n" + bypass + "\n" +
                                 ProxyUserName + "\n" + ProxyPassword + "\n" + password;
  // A kept connection serves only its own scheme, host, port and user.
  if (KeepAlive && Connection_ && SessionKey_ == sessionKey) {
    net::HINTERNET probe = net::Connect(Session_, Url.Scheme, Url.Host, Url.Port, user, password);
    const bool same = probe && net::ConnectionKey(probe) == net::ConnectionKey(Connection_);
    net::CloseHandle(probe);
    if (same) return true;
  }
  CloseConnection();
  Session_ = net::OpenSession(Agent, access, proxy, bypass);
  if (!Session_) return NetFailure();
  SessionKey_ = sessionKey;
  Connection_ = net::Connect(Session_, Url.Scheme, Url.Host, Url.Port, user, password);
  if (!Connection_) return NetFailure();
  if (!ProxyUserName.empty() || !ProxyPassword.empty())
    net::SetProxyCredentials(Connection_, ProxyUserName, ProxyPassword);
  return true;
}

void THTTPGet::Run() {
  Success = false;
  ErrorText = "No error";
  ErrorCode = 0;
  StatusCode = 0;
  TotalSize = 0;
  Received = 0;
  ContentDisposition.clear();
  RawHeaders.clear();
  std::unique_ptr<TFileSave> file;
  if (ToFile) {
    try {
      file = std::make_unique<TFileSave>(FromNativePath(FileName));
    } catch (const core::TCommonException&) {
      Stop("File \"" + FileName + "\" cannot be created", HttpErrorFileCreate);
      return;
    }
  }
  net::TUrlParts url;
  if (!net::CrackUrl(URL, url)) {
    NetFailure();
    return;
  }
  bool ok = Connect(url);
  THandleGuard request;
  if (ok) {
    net::SetReceiveTimeout(Session_, uint32_t(std::max(Timeout, 0)));
    uint32_t flags = UseCache ? 0 : (net::FlagReload | net::FlagPragmaNoCache);
    if (url.Scheme == "https") flags |= net::FlagSecure;
    // Only a referer the caller set goes out: the URL recorded after the last
    // request would tell one server where the previous request went.
    const std::string referer = Referer == RecordedReferer_ ? std::string() : Referer;
    request.H = net::OpenRequest(Connection_, PostQuery.empty() ? "GET" : "POST", url.Path, "HTTP/1.0", referer, flags);
    ok = request.H != nullptr || NetFailure();
  }
  if (ok) {
    net::SetAbortFlag(request.H, &Cancel);
    std::string headers;
    headers.reserve(1024);
    if (AccessType != 0) headers += "Proxy-Connection: Keep-Alive\r\n";
    if (!PostQuery.empty())
      headers += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                 std::to_string(PostQuery.size()) + "\r\n";
    headers += "Accept: " + (AcceptTypes.empty() ? std::string("*/*") : AcceptTypes) + "\r\n";
    headers += KeepAlive ? "Connection: Keep-Alive\r\nKeep-Alive: timeout=30\r\n" : "Connection: close\r\n";
    if (!CustomHeader.empty()) headers += CustomHeader + "\r\n";
    ErrorText = "No error (init transmission)";
    ok = net::SendRequest(request.H, headers, PostQuery) || NetFailure();
    if (ok && Cancel) ok = Stop("Terminated by user request", HttpErrorCancelled);
  }
  if (ok && QueryRawHeaders) ok = net::QueryInfo(request.H, net::THttpQuery::RawHeadersCrlf, RawHeaders) || NetFailure();
  std::string value;
  if (ok) {
    ErrorText = "No error (parse Content Disposition)";
    if (net::QueryInfo(request.H, net::THttpQuery::ContentDisposition, value)) ContentDisposition = value;
    ErrorText = "No error (parse Status code)";
    if (!net::QueryInfo(request.H, net::THttpQuery::StatusCode, value)) {
      ok = NetFailure();
    } else {
      int64_t status = 0;
      if (!ParseLength(value, status) || status > 999) ok = Stop("Invalid HTTP response", HttpErrorInvalidResponse);
      else StatusCode = int32_t(status);
    }
    if (ok && Cancel) ok = Stop("Terminated by user request", HttpErrorCancelled);
  }
  if (ok) {
    ErrorText = "No error (parse length)";
    int64_t length = 0;
    const bool hasLength = net::QueryInfo(request.H, net::THttpQuery::ContentLength, value) && ParseLength(value, length);
    Referer = RecordedReferer_ = URL;
    ErrorText = "No error (3)";
    const int64_t cap = ToFile ? DownloadSizeLimit() : TextSizeLimit;
    if (Cancel) {
      ok = Stop("Terminated by user request", HttpErrorCancelled);
    } else if (!Is2xx(StatusCode)) {
      // An error page is no download.
      ok = Stop("HTTP status " + std::to_string(StatusCode), HttpErrorInvalidResponse);
    } else if (hasLength && length > cap) {
      ok = Stop("Response too large", HttpErrorInvalidResponse);
    } else if (!hasLength && RequireLength) {
      net::SetLastInternetError(net::ErrorHttpHeaderNotFound);
      ok = NetFailure();
    } else {
      TotalSize = hasLength ? length : 0;
      std::unique_ptr<TBlockWriter> writer;
      if (file) writer = std::make_unique<TBlockWriter>(file->File());
      char buffer[1024];
      bool readFailed = false, tooLarge = false;
      while (!Cancel && Received < MaxSize) {
        uint32_t n = 0;
        if (!net::ReadFile(request.H, buffer, sizeof buffer, n)) {
          readFailed = true;
          break;
        }
        if (n == 0) break;
        if (int64_t(Received + n) > cap) {
          tooLarge = true;
          break;
        }
        try {
          if (!writer) Data.append(buffer, n);
          else if (!writer->Add(buffer, n)) throw core::TCommonException("short write");
        } catch (const core::TCommonException&) {
          ok = Stop("File \"" + FileName + "\" cannot be written", HttpErrorFileCreate);
          break;
        }
        Received += n;
        if (OnProgress) OnProgress(this, TotalSize, int64_t(Received));
        if (ProgressHook) ProgressHook(TotalSize, int64_t(Received));
      }
      if (ok && file && !Cancel && !tooLarge && !readFailed) {
        try {
          if (!writer->Flush()) throw core::TCommonException("short write");
        } catch (const core::TCommonException&) {
          ok = Stop("File \"" + FileName + "\" cannot be written", HttpErrorFileCreate);
        }
      }
      if (!ok) {
      } else if (Cancel) {
        ok = Stop("Terminated by user request", HttpErrorCancelled);
      } else if (tooLarge) {
        ok = Stop("Response too large", HttpErrorInvalidResponse);
      } else if (readFailed) {
        ok = NetFailure();
      } else if (ToFile) {
        // A body cut short (or longer than its length) is no file.
        ok = (hasLength ? int64_t(Received) == TotalSize : true) ||
             Stop("File size differs from stream received", HttpErrorInvalidResponse);
        if (!hasLength) TotalSize = int64_t(Received);
      } else {
        ok = Received > 0 || Stop("Nothing received", HttpErrorInvalidResponse);
      }
    }
  }
  if (ok && file) {
    try {
      file->Commit();
    } catch (const core::TCommonException&) {
      ok = Stop("File \"" + FileName + "\" cannot be written", HttpErrorFileCreate);
    }
  }
  file.reset();  // without a commit the new file goes and the old one stays
  net::CloseHandle(std::exchange(request.H, nullptr));
  Success = ok;
  if (ok) ErrorText = "No error";
  if (!ok || !KeepAlive) CloseConnection();
}

void THTTPGet::Deliver() {
  if (!Success) {
    if (OnError) OnError(this, ErrorText, ErrorCode);
    // The texts are ASCII: the OEM form is the same bytes.
    if (ErrorHook) ErrorHook(ErrorText, ErrorCode);
  } else if (ToFile) {
    if (OnDoneFile) OnDoneFile(this, FileName, TotalSize);
    if (DoneFileHook) DoneFileHook(FileName, TotalSize);
  } else {
    if (OnDoneString) OnDoneString(this, Data);
    if (DoneStringHook) DoneStringHook(Data);
  }
}

// --- TWinInetHTTPGet --------------------------------------------------------------

namespace {
std::atomic<TTextRequestStartHook> TextRequestStartHook{nullptr};
}  // namespace

TWinInetHTTPGet::TWinInetHTTPGet() {
  Getter_ = core::Create<THTTPGet>();
  Getter_->RequireLength = false;
  Getter_->UseCache = false;
  Getter_->OnError = THTTPGet::TErrorEvent::Of<&TWinInetHTTPGet::OnGetterError>(this);
  Getter_->OnDoneString = THTTPGet::TDoneStringEvent::Of<&TWinInetHTTPGet::OnGetterDone>(this);
}

void TWinInetHTTPGet::Dispose() {
  FreeAndNilObj(Getter_);
  THTTPClient::Dispose();
}

void TWinInetHTTPGet::OnGetterError(THTTPGet*, const std::string&, int32_t) { Response_.clear(); }
void TWinInetHTTPGet::OnGetterDone(THTTPGet*, const std::string& Body) { Response_ = Body; }

void TWinInetHTTPGet::GetString(core::TByteString& Result, const std::string& Url) {
  Result = core::TByteString();
  if (Url.empty()) return;
  Getter_->URL = Url;
  Response_.clear();
  if (Cancelled_) return;
  if (TTextRequestStartHook hook = TextRequestStartHook.load()) hook();
  // The getter's own flag was cleared with the client's (ClearCancel), so a
  // cancel given since then, even after the check above, stops the request.
  if (Getter_->ExecuteKeepingCancel(false)) Result = core::TByteString::FromString(Response_);
}

void TWinInetHTTPGet::GetText(core::TByteString& Result, const std::string& Url) { GetString(Result, Url); }

void TWinInetHTTPGet::Download(core::TByteString& Result, const std::string& Url, core::TStream* Stream) {
  Result = core::TByteString();
  if (Stream && DownloadToStream(Url, Stream, OnProgress, this, Cancelled_)) Result = core::TByteString::FromString("OK");
}

void TWinInetHTTPGet::Cancel() {
  Cancelled_ = true;
  if (Getter_) Getter_->Cancel = true;
}

void TWinInetHTTPGet::ClearCancel() {
  Cancelled_ = false;
  Getter_->Cancel = false;
}

XYL_DECLARE_HOOK(g_TextRequestStartHook, "os::SetTextRequestStartHook");
void SetTextRequestStartHook(TTextRequestStartHook Hook) {
  if (Hook) g_TextRequestStartHook.MarkInstalled();
  TextRequestStartHook = Hook;
}

// --- DownloadToStream --------------------------------------------------------------

bool DownloadToStream(const std::string& Url, core::TStream* Stream, const THTTPClient::TProgressEvent& OnProgress,
                      core::TRefObject* Sender, const std::atomic<bool>& Cancelled) {
  THandleGuard session, request;
  session.H = net::OpenSession("Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)", net::AccessPreconfig, "", "");
  if (!session.H) return false;
  // The flag is the request's from the start: a server that sends no headers
  // is left as soon as the caller cancels.
  request.H = net::OpenUrl(session.H, Url, "", net::FlagPragmaNoCache, &Cancelled);
  if (!request.H) return false;
  std::string value;
  int64_t status = 0, total = 0;
  // An error page is no download.
  if (!net::QueryInfo(request.H, net::THttpQuery::StatusCode, value) || !ParseLength(value, status) || !Is2xx(int32_t(status)))
    return false;
  const bool hasLength = net::QueryInfo(request.H, net::THttpQuery::ContentLength, value) && ParseLength(value, total);
  if (!hasLength) total = 0;
  const int64_t cap = DownloadSizeLimit();
  if (total > cap) return false;  // refused unread
  const uint32_t now = core::TimeGetTime();
  if (!AnyFirstReport.exchange(true) || now - LastFirstReport.load() > 200) {
    LastFirstReport = now;
    if (OnProgress) OnProgress(Sender, 0, total);
  }
  const int64_t start = Stream->GetPosition();
  TBlockWriter writer(Stream);
  bool ok = true;
  int64_t sum = 0;
  char buffer[1024];
  try {
    while (true) {
      uint32_t n = 0;
      if (!net::ReadFile(request.H, buffer, sizeof buffer, n)) {
        ok = false;
        break;
      }
      if (n == 0) break;
      sum += n;
      if (sum > cap || (hasLength && sum > total)) {
        ok = false;
        break;
      }
      if (!writer.Add(buffer, n)) {
        ok = false;
        break;
      }
      if (OnProgress) {
        OnProgress(Sender, sum, total);
        if (Cancelled) {
          ok = false;
          break;
        }
      }
    }
  } catch (const core::TCommonException&) {
    ok = false;
  }
  try {
    if (ok && !writer.Flush()) ok = false;
  } catch (const core::TCommonException&) {
    ok = false;
  }
  if (ok && hasLength && sum != total) ok = false;
  if (!ok) {
    // What a failed download wrote goes again.
    try {
      Stream->SetSize(start);
      Stream->SetPosition(start);
    } catch (const core::TCommonException&) {
    }
    return false;
  }
  Stream->SetPosition(0);
  return true;
}

}  // namespace os
