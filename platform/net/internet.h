// The HTTP client calls the download code expects, over libcurl.
//
// Handles: a session (agent, proxy), a connection (scheme, host, port and
// user under a session) and a request (one verb on one path under a
// connection). A request's body is pulled: ReadFile hands out at most the
// asked count and the transfer pauses while nothing is asked, so a reader
// that stops reading stops the transfer, and its own cancel checks between
// reads are the only cancel points needed.
//
// Safety that cannot be switched off: certificates and host names are always
// verified (extra trusted certificates are a process setting, for tests and
// private servers); only http and https are spoken; at most 10 redirects,
// never from https to http; user and password never follow a redirect to
// another host; nothing is sent as Referer unless the caller gives it.
//
// Failures answer false or nil and set the calling thread's last error, a
// code of the classic Internet API (12002 time-out, 12029 refused, 12037
// certificate date, 12038 certificate name, 12045 unknown authority, 12157
// no secure connection (the TLS handshake failed), ...).
// All calls on one handle come from one thread at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace platform::net {

// Error codes (the classic numbering).
constexpr uint32_t ErrorInternetTimeout = 12002;
constexpr uint32_t ErrorInternetInternalError = 12004;
constexpr uint32_t ErrorInternetInvalidUrl = 12005;
constexpr uint32_t ErrorInternetUnrecognizedScheme = 12006;
constexpr uint32_t ErrorInternetNameNotResolved = 12007;
constexpr uint32_t ErrorInternetOperationCancelled = 12017;
constexpr uint32_t ErrorInternetIncorrectHandleState = 12019;
constexpr uint32_t ErrorInternetCannotConnect = 12029;
constexpr uint32_t ErrorInternetConnectionAborted = 12030;
constexpr uint32_t ErrorInternetConnectionReset = 12031;
constexpr uint32_t ErrorInternetSecCertDateInvalid = 12037;
constexpr uint32_t ErrorInternetSecCertCnInvalid = 12038;
constexpr uint32_t ErrorInternetHttpsToHttpOnRedir = 12040;
constexpr uint32_t ErrorInternetClientAuthCertNeeded = 12044;
constexpr uint32_t ErrorInternetInvalidCa = 12045;
constexpr uint32_t ErrorInternetSecurityChannelError = 12157;
constexpr uint32_t ErrorHttpHeaderNotFound = 12150;
constexpr uint32_t ErrorHttpInvalidServerResponse = 12152;
constexpr uint32_t ErrorHttpRedirectFailed = 12156;
constexpr uint32_t ErrorInsufficientBuffer = 122;

// Access types of OpenSession.
constexpr uint32_t AccessPreconfig = 0;  // the environment's proxy settings
constexpr uint32_t AccessDirect = 1;
constexpr uint32_t AccessProxy = 3;      // the named proxy

// Request flags.
constexpr uint32_t FlagReload = 0x80000000u;         // never answered from a cache
constexpr uint32_t FlagPragmaNoCache = 0x00000100u;  // "Pragma: no-cache" to proxies
constexpr uint32_t FlagSecure = 0x00800000u;         // https

// Header queries.
enum class THttpQuery { StatusCode, ContentLength, ContentDisposition, RawHeadersCrlf };

struct TInternetHandle;  // opaque
using HINTERNET = TInternetHandle*;

// The calling thread's last error (0 when the last call succeeded).
uint32_t GetLastInternetError();
void SetLastInternetError(uint32_t Code);

// A new session. Proxy is "host:port" for AccessProxy; Bypass a list of hosts
// separated by spaces, commas or semicolons.
HINTERNET OpenSession(const std::string& Agent, uint32_t AccessType, const std::string& Proxy,
                      const std::string& Bypass);
// A connection to Host:Port with Scheme "http" or "https" (other schemes fail
// with ErrorInternetUnrecognizedScheme). User and Password may be empty.
HINTERNET Connect(HINTERNET Session, const std::string& Scheme, const std::string& Host, uint16_t Port,
                  const std::string& User, const std::string& Password);
// Proxy credentials of a connection.
bool SetProxyCredentials(HINTERNET Connection, const std::string& User, const std::string& Password);
// A request on Connection. Version "HTTP/1.0" or "HTTP/1.1"; Referer empty for none.
HINTERNET OpenRequest(HINTERNET Connection, const std::string& Verb, const std::string& Path,
                      const std::string& Version, const std::string& Referer, uint32_t Flags);
// Sends the request with Headers (CR LF ended lines, may be empty) and Body,
// and waits for the final response's headers (redirects followed).
bool SendRequest(HINTERNET Request, const std::string& Headers, const std::string& Body);
// The value of a header of the final response. False with
// ErrorHttpHeaderNotFound when it is absent.
bool QueryInfo(HINTERNET Request, THttpQuery Query, std::string& Value);
// The parts of a URL, percent-decoded user and password. Port is the
// scheme's default when the URL names none. False for text that is no URL.
struct TUrlParts {
  std::string Scheme, Host, User, Password, Path;  // Path with its query
  uint16_t Port = 0;
};
bool CrackUrl(const std::string& Url, TUrlParts& Parts);

// Opens and sends a GET of a whole URL under Session in one call. Abort, when
// given, is the request's abort flag (SetAbortFlag) from before it is sent, so
// that raising it also ends the wait for the response's headers.
HINTERNET OpenUrl(HINTERNET Session, const std::string& Url, const std::string& Headers, uint32_t Flags,
                  const std::atomic<bool>* Abort = nullptr);
// Up to Count bytes of the body into Buffer; Read 0 with true at its end.
bool ReadFile(HINTERNET Request, void* Buffer, uint32_t Count, uint32_t& Read);
// Closes any handle; nil is ignored. A connection or session closes once its
// requests are closed too.
bool CloseHandle(HINTERNET Handle);

// A connection's scheme, host, port and user (empty strings for other handles):
// what decides whether a kept connection may serve a URL.
std::string ConnectionKey(HINTERNET Connection);

// A flag that any thread may raise to make the request's pending and later
// calls fail with ErrorInternetOperationCancelled within about 50 ms. It must
// outlive the request.
void SetAbortFlag(HINTERNET Request, const std::atomic<bool>* Flag);

// Process settings, mainly for tests and private servers.
// A PEM file of certificates trusted besides the system's ("" for none).
void SetExtraTrustedCertificates(const std::string& PemFile);
// A receive stall (no byte for this long, ms) fails with ErrorInternetTimeout;
// 0 for none. Per session.
void SetReceiveTimeout(HINTERNET Session, uint32_t Ms);

}  // namespace platform::net
