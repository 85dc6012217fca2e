/*
 * Drives the HTTP client against local server processes and checks bodies, headers, error codes,
 * redirects, time-outs, aborts, connection reuse and TLS refusals. Fetch carries a request from
 * OpenUrl to CloseHandle and hands back a TFetch, so its callers check plain values with no handle
 * left open; tests that need the live handle make the calls themselves. InternetTest shares one
 * plain server across its tests and gives each test its own session. The TLS tests start their own
 * servers with certificates made on the spot. Trusted certificates are a process-wide setting, so
 * those tests set them before a fetch and clear them at the end.
 */
#include "platform/net/internet.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "platform/net/tests/http_test_server.h"

namespace platform::net {
namespace {

using net_test::TTestServer;

// A session closed at the end of the scope.
struct TSessionHandle {
  explicit TSessionHandle(uint32_t StallMs = 0) : H(OpenSession("test agent", AccessDirect, "", "")) {
    // Called for 0 as well, which means no stall limit: a read on such a session waits until data,
    // an end, an error or an abort flag ends it.
    SetReceiveTimeout(H, StallMs);
  }
  ~TSessionHandle() { CloseHandle(H); }
  HINTERNET H;
};

// Outcome of one Fetch. Opened false leaves ReadOk false and Body empty; Opened true with ReadOk
// false means the body failed part way, and Body keeps what came before. Error stays 0 unless the
// open or a read failed.
struct TFetch {
  bool Opened = false, ReadOk = false;
  uint32_t Error = 0;
  std::string Body, Length;
  bool HasLength = false;
};

// Reads the body in pieces of at most 1024 bytes. Limit is tested after a read and before its
// bytes are appended, so the read that follows reaching Limit is dropped, and Body can pass Limit
// by at most 1023 bytes. ReadOk ends true both at the body's end and when Limit stops the loop.
TFetch Fetch(HINTERNET Session, const std::string& Url, size_t Limit = SIZE_MAX) {
  TFetch f;
  HINTERNET r = OpenUrl(Session, Url, "", FlagReload);
  f.Opened = r != nullptr;
  if (!r) {
    f.Error = GetLastInternetError();
    return f;
  }
  f.HasLength = QueryInfo(r, THttpQuery::ContentLength, f.Length);
  char buf[1024];
  uint32_t n = 0;
  while ((f.ReadOk = ReadFile(r, buf, sizeof buf, n)) && n > 0 && f.Body.size() < Limit) f.Body.append(buf, n);
  // Taken before CloseHandle, because the last error belongs to the thread and a later call may
  // replace it.
  if (!f.ReadOk) f.Error = GetLastInternetError();
  CloseHandle(r);
  return f;
}

// A port with nothing listening on it.
int ClosedPort() {
  // The port stays 0 in the zeroed address, so bind picks a free one. The socket never listens and
  // is closed before the number is used, so a connection to it is refused.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  // Overwrites the address with the one really bound; its port is in network byte order, hence
  // ntohs below.
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

// The server process is started once for the suite, while the session member is built anew for
// each test. Anything the server counts therefore carries over from test to test.
class InternetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new TTestServer(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  // A fatal failure here makes gtest skip the test body, so no test runs against port 0.
  void SetUp() override { ASSERT_TRUE(Server->Running()); }
  static TTestServer* Server;
  TSessionHandle session;
};
TTestServer* InternetTest::Server = nullptr;

TEST_F(InternetTest, BodiesOfEverySizeArriveWhole) {
  // 0 gives an end of body on the first read, 1024 fills Fetch's buffer exactly so that the end
  // needs a second read, and 50 << 20 (52428800 bytes) takes many reads.
  for (size_t size : {size_t(0), size_t(1024), size_t(50) << 20}) {
    TFetch f = Fetch(session.H, Server->Url("/size/" + std::to_string(size)));
    ASSERT_TRUE(f.Opened) << size << " " << f.Error;
    EXPECT_TRUE(f.ReadOk) << size;
    // Must stop the test on a mismatch: the pattern check below reads size bytes from Body
    // whatever it holds.
    ASSERT_EQ(f.Body.size(), size);
    EXPECT_TRUE(net_test::MatchesPattern(reinterpret_cast<const uint8_t*>(f.Body.data()), size)) << size;
    EXPECT_TRUE(f.HasLength);
    EXPECT_EQ(f.Length, std::to_string(size));
  }
}

TEST_F(InternetTest, BodyWithoutLengthIsReadToItsEndAndTheLengthQueryFails) {
  TFetch f = Fetch(session.H, Server->Url("/nolen/3000"));
  ASSERT_TRUE(f.Opened);
  EXPECT_TRUE(f.ReadOk);
  EXPECT_EQ(f.Body.size(), 3000u);
  // The missing header fails only the query; the reads that follow it still succeed.
  EXPECT_FALSE(f.HasLength);
}

TEST_F(InternetTest, StatusAndHeadersOfTheFinalResponseAreQueried) {
  HINTERNET r = OpenUrl(session.H, Server->Url("/redirect?to=/disposition"), "", 0);
  ASSERT_NE(r, nullptr);
  std::string v;
  EXPECT_TRUE(QueryInfo(r, THttpQuery::StatusCode, v));
  EXPECT_EQ(v, "200");
  EXPECT_TRUE(QueryInfo(r, THttpQuery::ContentDisposition, v));
  EXPECT_EQ(v, "attachment; filename=\"a.bin\"");
  EXPECT_TRUE(QueryInfo(r, THttpQuery::RawHeadersCrlf, v));
  // rfind from position 0 can match only at the start, so this asks whether the raw headers begin
  // with the final status line and not with the redirect's.
  EXPECT_EQ(v.rfind("HTTP/1.1 200", 0), 0u) << v;
  CloseHandle(r);
  // An HTTP error status is still an answer: OpenUrl returns a handle, and the caller has to query
  // the code.
  r = OpenUrl(session.H, Server->Url("/status/404"), "", 0);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(QueryInfo(r, THttpQuery::StatusCode, v));
  EXPECT_EQ(v, "404");
  CloseHandle(r);
}

TEST_F(InternetTest, FailuresMapToTheirCodes) {
  struct TCase {
    std::string Url;
    uint32_t Code;
  };
  // The same file URL gives two codes: asked for directly it is an unrecognized scheme, reached
  // through a redirect it is a failed redirect.
  const TCase cases[] = {
      {"http://127.0.0.1:" + std::to_string(ClosedPort()) + "/", ErrorInternetCannotConnect},
      {"ftp://127.0.0.1/x", ErrorInternetUnrecognizedScheme},
      {"file:///etc/passwd", ErrorInternetUnrecognizedScheme},
      {Server->Url("/redirect?to=file:///etc/passwd"), ErrorHttpRedirectFailed},
      {Server->Url("/loop/0"), ErrorHttpRedirectFailed},
      {"not a url", ErrorInternetInvalidUrl},
      // TLS spoken to a server without it: no certificate was seen to refuse.
      {Server->Url("/size/10", "https"), ErrorInternetSecurityChannelError},
  };
  for (const TCase& c : cases) {
    TFetch f = Fetch(session.H, c.Url);
    EXPECT_FALSE(f.Opened) << c.Url;
    EXPECT_EQ(f.Error, c.Code) << c.Url;
  }
}

TEST_F(InternetTest, TenRedirectsAreFollowedAndNotEleven) {
  // /loop/N answers with /loop/N+1; a chain that ends after 10 steps is fine.
  std::string url = Server->Url("/size/5");
  // Each pass wraps the URL so far in one more redirect, so the ten passes make ten hops before
  // /size/5 answers. The second fetch below adds the eleventh.
  for (int i = 0; i < 10; ++i) url = Server->Url("/redirect?to=" + url);
  TFetch f = Fetch(session.H, url);
  EXPECT_TRUE(f.Opened) << f.Error;
  EXPECT_EQ(f.Body.size(), 5u);
  TFetch g = Fetch(session.H, Server->Url("/redirect?to=" + url));
  EXPECT_FALSE(g.Opened);
  EXPECT_EQ(g.Error, ErrorHttpRedirectFailed);
}

TEST_F(InternetTest, BodyCutShortFailsTheRead) {
  TFetch f = Fetch(session.H, Server->Url("/short"));
  ASSERT_TRUE(f.Opened);
  EXPECT_FALSE(f.ReadOk);
  // The headers arrived, so the open succeeded and the loss shows only in a read. The 500 bytes
  // delivered before it are kept.
  EXPECT_EQ(f.Error, ErrorInternetConnectionAborted);
  EXPECT_EQ(f.Body.size(), 500u);
}

TEST_F(InternetTest, StallAfterTheHeadersTimesOut) {
  TSessionHandle quick(300);
  auto start = std::chrono::steady_clock::now();
  TFetch f = Fetch(quick.H, Server->Url("/stall"));
  ASSERT_TRUE(f.Opened);
  EXPECT_FALSE(f.ReadOk);
  EXPECT_EQ(f.Error, ErrorInternetTimeout);
  EXPECT_EQ(f.Body.size(), 10u);
  // A wide bound for a 300 ms limit, so that a slow machine passes but a read that hangs does not.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST_F(InternetTest, AbortFlagEndsABlockedReadFromAnotherThread) {
  HINTERNET r = OpenUrl(session.H, Server->Url("/stall"), "", 0);
  ASSERT_NE(r, nullptr);
  // Lives to the end of the test, past the CloseHandle below, as the request keeps using the flag
  // until it is closed.
  std::atomic<bool> abort{false};
  SetAbortFlag(r, &abort);
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    abort = true;
  });
  char buf[1024];
  uint32_t n = 0;
  bool ok = true;
  // The first bytes of /stall are read and dropped; a later read then blocks. The session has no
  // stall limit, so the flag is what ends it.
  while (ok && (ok = ReadFile(r, buf, sizeof buf, n)) && n > 0) {
  }
  raiser.join();
  EXPECT_FALSE(ok);
  // Must be asked on the thread that called ReadFile, since the last error is kept per thread.
  EXPECT_EQ(GetLastInternetError(), ErrorInternetOperationCancelled);
  CloseHandle(r);
}

// A server that accepts the request and never answers: the flag handed to
// OpenUrl ends the wait for the headers, not the server.
TEST_F(InternetTest, AbortFlagGivenToOpenUrlEndsTheWaitForHeaders) {
  std::atomic<bool> abort{false};
  std::thread raiser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    abort = true;
  });
  const auto start = std::chrono::steady_clock::now();
  HINTERNET r = OpenUrl(session.H, Server->Url("/hostile/silent"), "", 0, &abort);
  const auto waited = std::chrono::steady_clock::now() - start;
  // Joined before the checks: the thread writes to a local flag, and destroying an unjoined
  // std::thread ends the process.
  raiser.join();
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(GetLastInternetError(), ErrorInternetOperationCancelled);
  EXPECT_LT(waited, std::chrono::seconds(10));  // the server is silent for 60 s
  // Normally nil, which is ignored; it matters only when the check above failed and a handle did
  // come back.
  CloseHandle(r);
  // Raised before the call: nothing is waited for.
  r = OpenUrl(session.H, Server->Url("/size/10"), "", 0, &abort);
  // The flag is still true from the first part, so even a URL that would answer at once is
  // refused.
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(GetLastInternetError(), ErrorInternetOperationCancelled);
  CloseHandle(r);
}

TEST_F(InternetTest, ReaderThatStopsReadingStopsTheTransfer) {
  // 10 GB declared: reading 1 MB and closing costs no more than the pull window.
  TFetch f = Fetch(session.H, Server->Url("/huge"), 1 << 20);
  ASSERT_TRUE(f.Opened);
  // Larger than 32 bits can hold (4294967295), so this also shows that the length is passed on
  // uncut.
  EXPECT_EQ(f.Length, "10000000000");
  EXPECT_GE(f.Body.size(), size_t(1) << 20);
  // Fetch adds nothing once Body has 1048576 bytes, so the most it can hold is 1048575 + 1024 =
  // 1049599, under this bound of 1050624.
  EXPECT_LT(f.Body.size(), (size_t(1) << 20) + 2048);
}

// The echo body of a request made on Connection.
std::string Echo(HINTERNET Connection, const std::string& Verb, const std::string& Headers, const std::string& Body,
                 const std::string& Referer = "") {
  HINTERNET r = OpenRequest(Connection, Verb, "/echo", "HTTP/1.0", Referer, 0);
  std::string out;
  // A request that cannot be opened or sent gives an empty string, so callers see a failure as
  // missing text.
  if (r && SendRequest(r, Headers, Body)) {
    char buf[1024];
    uint32_t n = 0;
    while (ReadFile(r, buf, sizeof buf, n) && n > 0) out.append(buf, n);
  }
  CloseHandle(r);
  return out;
}

TEST_F(InternetTest, RequestsOfOneConnectionShareTheAcceptedSocketAndAnotherPortGetsItsOwn) {
  HINTERNET c = Connect(session.H, "http", "127.0.0.1", uint16_t(Server->Port()), "", "");
  ASSERT_NE(c, nullptr);
  // Echo speaks HTTP/1.0, where a connection closes after each answer unless keeping it is asked
  // for.
  const std::string keep = "Connection: Keep-Alive\r\nKeep-Alive: timeout=30\r\n";
  std::string a = Echo(c, "GET", keep, ""), b = Echo(c, "GET", keep, "");
  auto number = [](const std::string& Text) { return Text.substr(Text.rfind("connection=")); };
  ASSERT_FALSE(a.empty());
  // The two numbers are only compared with each other, because the shared server's count depends
  // on the tests run before.
  EXPECT_EQ(number(a), number(b));
  TTestServer other;
  HINTERNET d = Connect(session.H, "http", "127.0.0.1", uint16_t(other.Port()), "", "");
  std::string e = Echo(d, "GET", keep, "");
  // A server started just now has a known count, so the exact number can be checked: this request
  // came over its first connection.
  EXPECT_EQ(number(e), "connection=1");
  CloseHandle(d);
  CloseHandle(c);
}

TEST_F(InternetTest, HeaderLinesGoOutInTheirOrderWithTheBodyAndNoRefererUnlessGiven) {
  HINTERNET c = Connect(session.H, "http", "127.0.0.1", uint16_t(Server->Port()), "", "");
  std::string text = Echo(c, "POST",
                          "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 7\r\n"
                          "Accept: */*\r\nConnection: close\r\nX-Custom: 1\r\n",
                          "a=1&b=2");
  EXPECT_EQ(text.rfind("POST /echo HTTP/1.0\r\n", 0), 0u) << text;
  size_t p1 = text.find("Content-Type: application/x-www-form-urlencoded\r\n");
  size_t p2 = text.find("Content-Length: 7\r\n"), p3 = text.find("Accept: */*\r\n");
  size_t p4 = text.find("Connection: close\r\n"), p5 = text.find("X-Custom: 1\r\n");
  // A missing header gives npos, the largest size_t, so a gap in the middle breaks the chain by
  // itself; only the last position needs its own check.
  EXPECT_TRUE(p1 < p2 && p2 < p3 && p3 < p4 && p4 < p5 && p5 != std::string::npos) << text;
  EXPECT_NE(text.find("User-Agent: test agent\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n\r\na=1&b=2\r\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Referer"), std::string::npos);
  // The connection handle still serves a new request after the one above asked for its socket to
  // be closed.
  EXPECT_NE(Echo(c, "GET", "", "", "http://from/").find("Referer: http://from/\r\n"), std::string::npos);
  CloseHandle(c);
}

TEST_F(InternetTest, KeptConnectionKeyNamesSchemeHostPortAndUser) {
  HINTERNET a = Connect(session.H, "HTTP", "h", 81, "u", "p"), b = Connect(session.H, "https", "h", 0, "", "");
  // The scheme comes out in lower case and the password is left out. Port 0 below becomes the
  // scheme's default, 443, and an empty user still leaves the '@'.
  EXPECT_EQ(ConnectionKey(a), "http://u@h:81");
  EXPECT_EQ(ConnectionKey(b), "https://@h:443");
  EXPECT_EQ(ConnectionKey(session.H), "");
  CloseHandle(a);
  CloseHandle(b);
}

// TLS: a certificate made now, refused until trusted; one for another name refused.
TEST(InternetTls, SelfSignedCertificateIsRefusedUntilTrustedAndAnotherNameAlways) {
  core::test_support::TTempFolder folder;
  ASSERT_TRUE(net_test::MakeSelfSignedCertificate(folder.Path(), "ip", "127.0.0.1"));
  ASSERT_TRUE(net_test::MakeSelfSignedCertificate(folder.Path(), "other", "other.example"));
  TTestServer tls(folder / "ip.pem", folder / "ip.key");
  TTestServer wrongName(folder / "other.pem", folder / "other.key");
  TTestServer plain;
  ASSERT_TRUE(tls.Running() && wrongName.Running() && plain.Running());
  TSessionHandle session;
  TFetch f = Fetch(session.H, tls.Url("/size/1024", "https"));
  EXPECT_FALSE(f.Opened);
  EXPECT_EQ(f.Error, ErrorInternetInvalidCa);

  // Takes effect on the session already open: the same handle was refused above and is accepted
  // below.
  SetExtraTrustedCertificates(folder / "ip.pem");
  f = Fetch(session.H, tls.Url("/size/1024", "https"));
  EXPECT_TRUE(f.Opened) << f.Error;
  EXPECT_EQ(f.Body.size(), 1024u);
  EXPECT_TRUE(net_test::MatchesPattern(reinterpret_cast<const uint8_t*>(f.Body.data()), f.Body.size()));
  // Trusted or not, a certificate for another name is refused.
  SetExtraTrustedCertificates(folder / "other.pem");
  f = Fetch(session.H, wrongName.Url("/size/10", "https"));
  EXPECT_FALSE(f.Opened);
  EXPECT_EQ(f.Error, ErrorInternetSecCertCnInvalid);
  // Never from https down to http.
  SetExtraTrustedCertificates(folder / "ip.pem");
  // The first hop is trusted and the plain server would answer, so only the step down to http can
  // fail. It is reported as a failed redirect, not as ErrorInternetHttpsToHttpOnRedir.
  f = Fetch(session.H, tls.Url("/redirect?to=" + plain.Url("/size/10"), "https"));
  EXPECT_FALSE(f.Opened);
  EXPECT_EQ(f.Error, ErrorHttpRedirectFailed);
  SetExtraTrustedCertificates("");
}

// A certificate whose authority is trusted but whose dates do not hold now
// is refused as out of date (12037), never taken; one of the same authority
// within its dates passes, so the dates are what is refused.
TEST(InternetTls, CertificateOutsideItsDatesIsRefusedThoughItsAuthorityIsTrusted) {
  core::test_support::TTempFolder folder;
  // Each call makes an authority of its own that is valid now, so only the server certificate's
  // dates differ between the three.
  ASSERT_TRUE(net_test::MakeDatedCertificate(folder.Path(), "expired", "20200101000000Z", "20200201000000Z"));
  ASSERT_TRUE(net_test::MakeDatedCertificate(folder.Path(), "future", "20990101000000Z", "20990201000000Z"));
  ASSERT_TRUE(net_test::MakeDatedCertificate(folder.Path(), "current", "", ""));
  const std::pair<const char*, bool> cases[] = {{"expired", false}, {"future", false}, {"current", true}};
  for (const auto& [stem, valid] : cases) {
    SCOPED_TRACE(stem);
    TTestServer tls(folder / (std::string(stem) + ".pem"), folder / (std::string(stem) + ".key"));
    ASSERT_TRUE(tls.Running());
    // Must match the stem: with another stem's authority the refusal would no longer be about
    // dates.
    SetExtraTrustedCertificates(folder / (std::string(stem) + "-ca.pem"));
    TSessionHandle session;
    TFetch f = Fetch(session.H, tls.Url("/size/1024", "https"));
    EXPECT_EQ(f.Opened, valid) << f.Error;
    if (valid) {
      EXPECT_EQ(f.Body.size(), 1024u);
    } else {
      EXPECT_EQ(f.Error, ErrorInternetSecCertDateInvalid);
      EXPECT_TRUE(f.Body.empty());
    }
  }
  SetExtraTrustedCertificates("");
}

// A server that serves only clients with a certificate (we have none to
// give) is refused as asking for one (12044), not as a reset connection.
// openssl's own server, as it reads on until its alert has gone out.
TEST(InternetTls, AServerAskingForAClientCertificateIsReportedAsSuch) {
  core::test_support::TTempFolder folder;
  ASSERT_TRUE(net_test::MakeDatedCertificate(folder.Path(), "server", "", ""));
  const std::string out = folder / "out", pidFile = folder / "pid";
  // Port 0 lets the system pick one, which the server prints to the out file. The exit code
  // checked is that of the closing echo, so 0 says that the pid was written, not that the server
  // is up; the loop below waits for that.
  ASSERT_EQ(std::system(("openssl s_server -accept 127.0.0.1:0 -cert " + folder / "server.pem" + " -key " +
                         folder / "server.key" + " -Verify 1 -www > " + out + " 2>&1 < /dev/null & echo $! > " + pidFile)
                            .c_str()),
            0);
  // The shell has finished by now, so the pid file is complete. The server was the shell's child
  // and not ours, so it is killed by pid and not waited for.
  const pid_t server = pid_t(std::stol(core::test_support::ReadAll(pidFile)));
  std::string port;
  // Polls for up to 200 times 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && port.empty(); ++i) {
    const std::string text = core::test_support::ReadAll(out);
    const size_t at = text.find("ACCEPT 127.0.0.1:");
    if (at != std::string::npos && text.find('\n', at) != std::string::npos)
      port = text.substr(at + 17, text.find('\n', at) - at - 17);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_FALSE(port.empty()) << core::test_support::ReadAll(out);
  // Trusts the server's side of the handshake, so that the client certificate it asks for is the
  // only thing missing.
  SetExtraTrustedCertificates(folder / "server-ca.pem");
  TSessionHandle session;
  TFetch f = Fetch(session.H, "https://127.0.0.1:" + port + "/");
  ::kill(server, SIGKILL);
  EXPECT_FALSE(f.Opened);
  EXPECT_EQ(f.Error, ErrorInternetClientAuthCertNeeded);
  SetExtraTrustedCertificates("");
}

}  // namespace
}  // namespace platform::net
