/*
 * Gives a WinINet-style blocking interface over libcurl: a session yields connections, a
 * connection yields requests, and SendRequest, QueryInfo and ReadFile work on a request in that
 * order. Setup turns the stored settings into an easy handle at send time. Pump then drives the
 * connection's multi handle on the caller's thread, while OnHeader and OnBody collect what arrives
 * in the TRequest. Nothing moves between calls, so a transfer advances only while a caller is
 * inside SendRequest or ReadFile. Failures leave a code in LastError.
 */
#include "platform/net/internet.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

namespace platform::net {

namespace {

// One value per thread, so a failure on one thread does not overwrite the code another thread is
// about to read.
thread_local uint32_t LastError = 0;

std::mutex SettingsLock;
std::string ExtraCertificates;  // guarded by SettingsLock

// Nothing is buffered beyond this many bytes ahead of the reader: the
// transfer pauses until the reader asks again.
constexpr size_t PullWindow = 64 * 1024;
// The longest sleep in one turn of Pump. The abort flag and the stall limit are looked at only
// between sleeps, so this bounds how late either is noticed while the network is quiet.
constexpr int PollSliceMs = 50;

// Returns false so that a caller can record the code and leave in one statement; functions that
// return a handle add a comma and nullptr.
bool Fail(uint32_t Code) {
  LastError = Code;
  return false;
}

// curl_global_init has to run before other libcurl work and only once, even if several threads
// open their first session together. OpenSession is a sufficient place for it, as connections and
// requests can only be made from a session.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Setting bit 0x20 folds ASCII capitals onto small letters without consulting the locale: 'C'
// (0x43) becomes 'c' (0x63). Header names need this because servers vary in their capitals.
bool EqualNoCase(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char X, char Y) {
           return (X | 0x20) == (Y | 0x20) || X == Y;
         });
}

bool Contains(const char* Text, const char* Part) { return std::strstr(Text, Part) != nullptr; }

struct TSession {
  std::string Agent;
  uint32_t AccessType = AccessPreconfig;
  std::string Proxy, Bypass;
  // 0 means no limit on stalls. Otherwise it bounds both the connection attempt (in Setup) and the
  // silence between arriving data (in Pump), not the length of the whole transfer.
  uint32_t ReceiveTimeoutMs = 0;
};

struct TConnection {
  std::shared_ptr<TSession> Session;
  std::string Scheme, Host, User, Password, ProxyUser, ProxyPassword;
  uint16_t Port = 0;
  CURLM* Multi = nullptr;  // its connection cache is what keeps a connection
  // Each request holds a shared pointer to its connection and takes its easy handle out of Multi
  // in its own destructor, so no easy handle is still attached when this runs.
  ~TConnection() {
    if (Multi) curl_multi_cleanup(Multi);
  }
};

// Message is the request's libcurl error buffer. It is needed because one CURLcode covers several
// causes that callers tell apart. The client certificate test must come before the switch, which
// would otherwise report the same codes as a reset connection or a failed handshake.
uint32_t MapCurlError(CURLcode Code, const char* Message) {
  // A TLS 1.3 server that wants a client certificate says so in an alert
  // after the handshake, which the transfer meets as a failed read.
  if ((Code == CURLE_RECV_ERROR || Code == CURLE_SEND_ERROR || Code == CURLE_SSL_CONNECT_ERROR) &&
      Contains(Message, "alert certificate required"))
    return ErrorInternetClientAuthCertNeeded;
  switch (Code) {
    case CURLE_OK: return 0;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the connection's scheme is checked: a redirect's target
    case CURLE_TOO_MANY_REDIRECTS: return ErrorHttpRedirectFailed;
    case CURLE_URL_MALFORMAT: return ErrorInternetInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ErrorInternetNameNotResolved;
    case CURLE_COULDNT_CONNECT: return ErrorInternetCannotConnect;
    case CURLE_OPERATION_TIMEDOUT: return ErrorInternetTimeout;
    // Only the wording separates a bad date from a wrong name, and that wording comes from the TLS
    // library. A text that matches neither falls through to the invalid-authority code; a text
    // that matches both counts as a date problem.
    case CURLE_PEER_FAILED_VERIFICATION:
      if (Contains(Message, "expired") || Contains(Message, "not yet valid")) return ErrorInternetSecCertDateInvalid;
      if (Contains(Message, "subject name") || Contains(Message, "host name") || Contains(Message, "hostname"))
        return ErrorInternetSecCertCnInvalid;
      return ErrorInternetInvalidCa;
    // The handshake itself failed (no TLS on the other side, no common
    // protocol): nothing was learnt of the certificate.
    case CURLE_SSL_CONNECT_ERROR: return ErrorInternetSecurityChannelError;
    case CURLE_PARTIAL_FILE: return ErrorInternetConnectionAborted;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR: return ErrorInternetConnectionReset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return ErrorHttpInvalidServerResponse;
    case CURLE_ABORTED_BY_CALLBACK: return ErrorInternetOperationCancelled;
    default: return ErrorInternetInternalError;
  }
}

}  // namespace

struct TRequest {
  std::shared_ptr<TConnection> Connection;
  // Body is kept here because CURLOPT_POSTFIELDS stores the pointer without copying, so the bytes
  // must stay in place until the transfer is over.
  std::string Verb, Path, Version, Referer, Body;
  uint32_t Flags = 0;
  CURL* Easy = nullptr;
  curl_slist* HeaderList = nullptr;
  // Added records that the multi handle took Easy, so the destructor removes it only then. Sent is
  // never cleared: a request goes out at most once, even if sending failed. Done stays set
  // together with Result, so later reads get the same outcome. Paused means OnBody refused data
  // and libcurl waits to be resumed.
  bool Added = false, Sent = false, Done = false, Paused = false;
  CURLcode Result = CURLE_OK;
  char ErrorBuffer[CURL_ERROR_SIZE] = {};
  std::string Headers;  // the lines of the latest response
  std::string Pending;  // body bytes received and not yet read
  size_t PendingOffset = 0;
  bool BodyStarted = false;
  std::chrono::steady_clock::time_point LastActivity;
  const std::atomic<bool>* Abort = nullptr;

  // The order matters: an easy handle must leave the multi handle before its cleanup, and the
  // header list must outlive the easy handle that refers to it. Connection is still valid here
  // because members are destroyed after this body.
  ~TRequest() {
    if (Easy) {
      if (Added) curl_multi_remove_handle(Connection->Multi, Easy);
      curl_easy_cleanup(Easy);
    }
    if (HeaderList) curl_slist_free_all(HeaderList);
  }
  size_t Buffered() const { return Pending.size() - PendingOffset; }
};

// Kind tells which one of the three pointers is set; the other two are null. Connections share
// their session and requests share their connection, so the handles can be closed in any order.
struct TInternetHandle {
  enum TKind { Session, Connection, Request } Kind;
  std::shared_ptr<TSession> SessionState;
  std::shared_ptr<TConnection> ConnectionState;
  std::unique_ptr<TRequest> RequestState;
};

namespace {

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
  auto* r = static_cast<TRequest*>(User);
  size_t n = Size * Count;
  r->LastActivity = std::chrono::steady_clock::now();
  r->BodyStarted = true;
  // The test comes before the append, so the buffer can pass the window by one block: with 65535
  // bytes waiting the block is still taken, with 65536 it is refused. A refused block is not lost,
  // as libcurl delivers it again after the transfer is resumed.
  if (r->Buffered() >= PullWindow) {
    r->Paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (r->PendingOffset > 0 && r->PendingOffset == r->Pending.size()) {
    r->Pending.clear();
    r->PendingOffset = 0;
  }
  r->Pending.append(Data, n);
  return n;
}

size_t OnHeader(char* Data, size_t Size, size_t Count, void* User) {
  auto* r = static_cast<TRequest*>(User);
  size_t n = Size * Count;
  r->LastActivity = std::chrono::steady_clock::now();
  std::string_view line(Data, n);
  // Redirects and interim answers each bring their own status line. Clearing here means that after
  // a 302 followed by a 200, QueryInfo sees only the lines of the 200.
  if (line.size() >= 5 && line.substr(0, 5) == "HTTP/") r->Headers.clear();  // a new response
  r->Headers.append(line);
  return n;
}

// Runs the transfer until Ready() holds, it ends, it stalls past the
// session's time-out or the abort flag is raised.
template <class F>
bool Pump(TRequest* R, F Ready) {
  CURLM* multi = R->Connection->Multi;
  uint32_t stallMs = R->Connection->Session->ReceiveTimeoutMs;
  // Ready is tested before Done, so bytes that arrived before a transfer broke are still handed
  // out; the error is reported once they are used up.
  while (!Ready()) {
    if (R->Done) {
      if (R->Result != CURLE_OK) return Fail(MapCurlError(R->Result, R->ErrorBuffer));
      // True therefore does not prove that Ready holds: the transfer may have ended well without
      // it. SendRequest accepts this for a response without a body, and ReadFile reports it as
      // zero bytes read.
      return true;
    }
    if (R->Abort && R->Abort->load(std::memory_order_relaxed)) return Fail(ErrorInternetOperationCancelled);
    if (R->Paused && R->Buffered() < PullWindow) {
      // The flag is cleared before the call because curl_easy_pause may deliver the held data at
      // once through OnBody, which may set it again. Restarting the clock keeps the time spent
      // paused from counting as a stall.
      R->Paused = false;
      R->LastActivity = std::chrono::steady_clock::now();
      curl_easy_pause(R->Easy, CURLPAUSE_CONT);
    }
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) return Fail(ErrorInternetInternalError);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == R->Easy) {
        R->Done = true;
        R->Result = msg->data.result;
      }
    }
    // Both cases are settled at the top of the loop, which also avoids a needless sleep in
    // curl_multi_poll.
    if (R->Done || Ready()) continue;
    if (stallMs && !R->Paused) {
      auto idle = std::chrono::steady_clock::now() - R->LastActivity;
      if (idle >= std::chrono::milliseconds(stallMs)) return Fail(ErrorInternetTimeout);
    }
    if (R->Paused) continue;  // the reader has drained: resume at the top
    curl_multi_poll(multi, nullptr, 0, PollSliceMs, nullptr);
  }
  return true;
}

// CURLOPT_NOPROXY wants commas where the session's list may use blanks or semicolons:
// "a.test;b.test c.test" becomes "a.test,b.test,c.test".
std::string JoinProxyList(const std::string& Bypass) {
  std::string out;
  for (char c : Bypass) out += (c == ' ' || c == ';') ? ',' : c;
  return out;
}

// A colon in the host marks an IPv6 address, which needs brackets in a URL to keep it apart from
// the port: "::1" becomes "[::1]", while "[::1]" stays as it is. An empty host has no colon, so
// front() is not reached for it.
std::string HostForUrl(const std::string& Host) {
  return Host.find(':') != std::string::npos && Host.front() != '[' ? "[" + Host + "]" : Host;
}

bool Setup(TRequest* R, const std::string& Headers) {
  const TConnection& c = *R->Connection;
  const TSession& s = *c.Session;
  CURL* e = R->Easy = curl_easy_init();
  if (!e) return Fail(ErrorInternetInternalError);
  std::string url = c.Scheme + "://" + HostForUrl(c.Host) + ":" + std::to_string(c.Port) +
                    (R->Path.empty() || R->Path.front() != '/' ? "/" : "") + R->Path;
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, R->ErrorBuffer);
  // Keeps libcurl from using signals for its time-outs, which would be unsound in a program with
  // several threads.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  // A request that began on https may not be redirected to plain http, while http may move up to
  // https. A refused target surfaces as CURLE_UNSUPPORTED_PROTOCOL, which MapCurlError reports as
  // a failed redirect.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, c.Scheme == "https" ? "https" : "http,https");
  // Name and password go only to the original host, not to one that a redirect leads to.
  curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(e, CURLOPT_AUTOREFERER, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  {
    std::lock_guard<std::mutex> lock(SettingsLock);
    if (!ExtraCertificates.empty()) {
      curl_easy_setopt(e, CURLOPT_CAINFO, ExtraCertificates.c_str());
      // CAINFO replaces the bundle libcurl would use by default, so the system directory is named
      // as well to keep its authorities accepted beside the extra ones.
      curl_easy_setopt(e, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
  }
  if (s.ReceiveTimeoutMs) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(s.ReceiveTimeoutMs));
  if (!s.Agent.empty()) curl_easy_setopt(e, CURLOPT_USERAGENT, s.Agent.c_str());
  // Any access type other than these two leaves CURLOPT_PROXY unset, and libcurl then follows the
  // proxy environment variables.
  if (s.AccessType == AccessDirect) {
    curl_easy_setopt(e, CURLOPT_PROXY, "");
  } else if (s.AccessType == AccessProxy) {
    curl_easy_setopt(e, CURLOPT_PROXY, s.Proxy.c_str());
    std::string bypass = JoinProxyList(s.Bypass);
    curl_easy_setopt(e, CURLOPT_NOPROXY, bypass.c_str());
    if (!c.ProxyUser.empty()) {
      curl_easy_setopt(e, CURLOPT_PROXYUSERNAME, c.ProxyUser.c_str());
      curl_easy_setopt(e, CURLOPT_PROXYPASSWORD, c.ProxyPassword.c_str());
    }
  }
  if (!c.User.empty()) {
    curl_easy_setopt(e, CURLOPT_USERNAME, c.User.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, c.Password.c_str());
  }
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION,
                   R->Version == "HTTP/1.0" ? long(CURL_HTTP_VERSION_1_0) : long(CURL_HTTP_VERSION_1_1));
  if (!R->Referer.empty()) curl_easy_setopt(e, CURLOPT_REFERER, R->Referer.c_str());
  if (R->Verb == "POST") {
    // The explicit size lets a body contain NUL bytes; without it libcurl would measure the body
    // with strlen.
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(R->Body.size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, R->Body.c_str());
  } else if (R->Verb != "GET") {
    curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, R->Verb.c_str());
  }
  if (R->Flags & FlagPragmaNoCache) R->HeaderList = curl_slist_append(R->HeaderList, "Pragma: no-cache");
  size_t start = 0;
  // Splits the caller's block at CRLF and skips empty lines, so a trailing CRLF adds nothing. A
  // last line without CRLF is taken too: end becomes the size, and start then passes it and ends
  // the loop.
  while (start < Headers.size()) {
    size_t end = Headers.find("\r\n", start);
    if (end == std::string::npos) end = Headers.size();
    if (end > start) R->HeaderList = curl_slist_append(R->HeaderList, Headers.substr(start, end - start).c_str());
    start = end + 2;
  }
  // A name with nothing after the colon removes a header libcurl would add itself. Without
  // "Expect: 100-continue", a larger POST does not wait for an interim answer before sending its
  // body.
  R->HeaderList = curl_slist_append(R->HeaderList, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, R->HeaderList);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, R);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, R);
  return true;
}

TRequest* RequestOf(HINTERNET Handle) {
  return Handle && Handle->Kind == TInternetHandle::Request ? Handle->RequestState.get() : nullptr;
}

// The value of the header Name in the latest response; false when absent.
bool FindHeader(const std::string& Lines, std::string_view Name, std::string& Value) {
  std::string_view rest(Lines);
  bool first = true;  // the status line
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The status line is skipped since it is no header. For the rest the first match wins:
    // "Content-Length: 42" gives "42", with the blanks around the value trimmed.
    if (std::exchange(first, false)) continue;
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || !EqualNoCase(line.substr(0, colon), Name)) continue;
    std::string_view v = line.substr(colon + 1);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    Value.assign(v);
    return true;
  }
  return false;
}

}  // namespace

uint32_t GetLastInternetError() { return LastError; }
void SetLastInternetError(uint32_t Code) { LastError = Code; }

HINTERNET OpenSession(const std::string& Agent, uint32_t AccessType, const std::string& Proxy,
                      const std::string& Bypass) {
  GlobalInit();
  auto* h = new TInternetHandle{TInternetHandle::Session, std::make_shared<TSession>(), nullptr, nullptr};
  h->SessionState->Agent = Agent;
  h->SessionState->AccessType = AccessType;
  h->SessionState->Proxy = Proxy;
  h->SessionState->Bypass = Bypass;
  LastError = 0;
  return h;
}

void SetReceiveTimeout(HINTERNET Session, uint32_t Ms) {
  if (Session && Session->Kind == TInternetHandle::Session) Session->SessionState->ReceiveTimeoutMs = Ms;
}

HINTERNET Connect(HINTERNET Session, const std::string& Scheme, const std::string& Host, uint16_t Port,
                  const std::string& User, const std::string& Password) {
  if (!Session || Session->Kind != TInternetHandle::Session) return Fail(ErrorInternetIncorrectHandleState), nullptr;
  std::string scheme;
  // Lower case is needed beyond the check below, because Setup and the default port compare the
  // scheme with "https" exactly.
  for (char c : Scheme) scheme += char(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (scheme != "http" && scheme != "https") return Fail(ErrorInternetUnrecognizedScheme), nullptr;
  if (Host.empty()) return Fail(ErrorInternetInvalidUrl), nullptr;
  auto c = std::make_shared<TConnection>();
  // Shared, not copied: a time-out set on the session later also reaches connections that already
  // exist.
  c->Session = Session->SessionState;
  c->Scheme = scheme;
  c->Host = Host;
  // Port 0 asks for the scheme's default. It is resolved here so that the URL and ConnectionKey
  // carry the real number.
  c->Port = Port ? Port : (scheme == "https" ? 443 : 80);
  c->User = User;
  c->Password = Password;
  c->Multi = curl_multi_init();
  if (!c->Multi) return Fail(ErrorInternetInternalError), nullptr;
  LastError = 0;
  return new TInternetHandle{TInternetHandle::Connection, nullptr, std::move(c), nullptr};
}

// Setup reads these when a request is sent, so they affect requests sent afterwards, and only in
// sessions with AccessProxy.
bool SetProxyCredentials(HINTERNET Connection, const std::string& User, const std::string& Password) {
  if (!Connection || Connection->Kind != TInternetHandle::Connection) return Fail(ErrorInternetIncorrectHandleState);
  Connection->ConnectionState->ProxyUser = User;
  Connection->ConnectionState->ProxyPassword = Password;
  return true;
}

std::string ConnectionKey(HINTERNET Connection) {
  if (!Connection || Connection->Kind != TInternetHandle::Connection) return {};
  const TConnection& c = *Connection->ConnectionState;
  return c.Scheme + "://" + c.User + "@" + c.Host + ":" + std::to_string(c.Port);
}

HINTERNET OpenRequest(HINTERNET Connection, const std::string& Verb, const std::string& Path,
                      const std::string& Version, const std::string& Referer, uint32_t Flags) {
  if (!Connection || Connection->Kind != TInternetHandle::Connection) return Fail(ErrorInternetIncorrectHandleState), nullptr;
  auto r = std::make_unique<TRequest>();
  r->Connection = Connection->ConnectionState;
  r->Verb = Verb.empty() ? "GET" : Verb;
  r->Path = Path;
  r->Version = Version;
  r->Referer = Referer;
  r->Flags = Flags;
  LastError = 0;
  return new TInternetHandle{TInternetHandle::Request, nullptr, nullptr, std::move(r)};
}

bool SendRequest(HINTERNET Request, const std::string& Headers, const std::string& Body) {
  TRequest* r = RequestOf(Request);
  if (!r || r->Sent) return Fail(ErrorInternetIncorrectHandleState);
  r->Sent = true;
  r->Body = Body;
  if (!Setup(r, Headers)) return false;
  if (curl_multi_add_handle(r->Connection->Multi, r->Easy) != CURLM_OK) return Fail(ErrorInternetInternalError);
  r->Added = true;
  r->LastActivity = std::chrono::steady_clock::now();
  // Returns at the first body bytes or at the end of the transfer, so the headers of the final
  // response are there for QueryInfo. A status such as 404 is no failure here; the caller has to
  // ask for it.
  if (!Pump(r, [r] { return r->BodyStarted; })) return false;
  LastError = 0;
  return true;
}

bool QueryInfo(HINTERNET Request, THttpQuery Query, std::string& Value) {
  TRequest* r = RequestOf(Request);
  Value.clear();
  if (!r || !r->Sent) return Fail(ErrorInternetIncorrectHandleState);
  switch (Query) {
    case THttpQuery::StatusCode: {
      size_t sp = r->Headers.find(' ');
      size_t eol = r->Headers.find_first_of("\r\n");
      // A space beyond the first line end belongs to a later header, so the status line holds no
      // code. For "HTTP/1.1 404 Not Found" sp is 8 and end is 12, which gives the 3 characters
      // "404".
      if (sp == std::string::npos || (eol != std::string::npos && sp > eol)) return Fail(ErrorHttpInvalidServerResponse);
      size_t end = r->Headers.find_first_of(" \r\n", sp + 1);
      Value = r->Headers.substr(sp + 1, end == std::string::npos ? std::string::npos : end - sp - 1);
      break;
    }
    case THttpQuery::ContentLength:
      if (!FindHeader(r->Headers, "Content-Length", Value)) return Fail(ErrorHttpHeaderNotFound);
      break;
    case THttpQuery::ContentDisposition:
      if (!FindHeader(r->Headers, "Content-Disposition", Value)) return Fail(ErrorHttpHeaderNotFound);
      break;
    case THttpQuery::RawHeadersCrlf:
      Value = r->Headers;
      break;
  }
  LastError = 0;
  return true;
}

bool CrackUrl(const std::string& Url, TUrlParts& Parts) {
  Parts = TUrlParts();
  CURLU* u = curl_url();
  if (!u) return Fail(ErrorInternetInternalError);
  // The flag lets unknown schemes through the parser, so that Connect can refuse them with its own
  // code instead of the one for an invalid URL.
  if (curl_url_set(u, CURLUPART_URL, Url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    curl_url_cleanup(u);
    return Fail(ErrorInternetInvalidUrl);
  }
  auto part = [u](CURLUPart P, unsigned Flags) {
    char* s = nullptr;
    std::string out;
    if (curl_url_get(u, P, &s, Flags) == CURLUE_OK && s) out = s;
    curl_free(s);
    return out;
  };
  Parts.Scheme = part(CURLUPART_SCHEME, 0);
  Parts.Host = part(CURLUPART_HOST, 0);
  Parts.Port = uint16_t(std::atoi(part(CURLUPART_PORT, CURLU_DEFAULT_PORT).c_str()));
  // User and password are decoded because Setup passes them to libcurl apart from the URL. The
  // path and query stay encoded, as they go back into one.
  Parts.User = part(CURLUPART_USER, CURLU_URLDECODE);
  Parts.Password = part(CURLUPART_PASSWORD, CURLU_URLDECODE);
  Parts.Path = part(CURLUPART_PATH, 0);
  std::string query = part(CURLUPART_QUERY, 0);
  curl_url_cleanup(u);
  if (!query.empty()) Parts.Path += "?" + query;
  // Drops the brackets of an IPv6 host, "[::1]" to "::1"; HostForUrl puts them back.
  if (!Parts.Host.empty() && Parts.Host.front() == '[') Parts.Host = Parts.Host.substr(1, Parts.Host.size() - 2);
  LastError = 0;
  return true;
}

HINTERNET OpenUrl(HINTERNET Session, const std::string& Url, const std::string& Headers, uint32_t Flags,
                  const std::atomic<bool>* Abort) {
  TUrlParts url;
  if (!CrackUrl(Url, url)) return nullptr;
  HINTERNET c = Connect(Session, url.Scheme, url.Host, url.Port, url.User, url.Password);
  if (!c) return nullptr;
  HINTERNET r = OpenRequest(c, "GET", url.Path, "HTTP/1.1", "", Flags);
  CloseHandle(c);  // the request keeps the connection
  if (!r) return nullptr;
  // Must come before SendRequest, which already blocks in Pump. Only the pointer is kept, so the
  // flag has to live as long as the request is in use.
  SetAbortFlag(r, Abort);
  if (!SendRequest(r, Headers, "")) {
    uint32_t code = LastError;
    CloseHandle(r);
    LastError = code;
    return nullptr;
  }
  return r;
}

bool ReadFile(HINTERNET Request, void* Buffer, uint32_t Count, uint32_t& Read) {
  Read = 0;
  TRequest* r = RequestOf(Request);
  if (!r || !r->Sent) return Fail(ErrorInternetIncorrectHandleState);
  // Success with nothing read is also how the end of the body looks, so a caller that tests for
  // the end must ask for at least one byte.
  if (Count == 0) return true;
  if (!Pump(r, [r] { return r->Buffered() > 0; })) return false;
  // Hands out what is buffered rather than waiting to fill Buffer: asked for 1000 with 300
  // waiting, it returns 300. Only zero means the end.
  size_t n = std::min<size_t>(Count, r->Buffered());
  std::memcpy(Buffer, r->Pending.data() + r->PendingOffset, n);
  r->PendingOffset += n;
  if (r->PendingOffset == r->Pending.size()) {
    r->Pending.clear();
    r->PendingOffset = 0;
  }
  Read = uint32_t(n);
  LastError = 0;
  return true;
}

bool CloseHandle(HINTERNET Handle) {
  // Deleting null does nothing. For a session or connection still used by others, this only drops
  // one reference.
  delete Handle;
  return true;
}

void SetAbortFlag(HINTERNET Request, const std::atomic<bool>* Flag) {
  if (TRequest* r = RequestOf(Request)) r->Abort = Flag;
}

void SetExtraTrustedCertificates(const std::string& PemFile) {
  std::lock_guard<std::mutex> lock(SettingsLock);
  // Setup reads this for each request, so the change applies to requests sent afterwards and not
  // to those under way.
  ExtraCertificates = PemFile;
}

}  // namespace platform::net
