/*
 * Runs blocking HTTP requests against local test servers and checks the received bytes, the error
 * code and text, and the folder around a target file. A test fills in the fields of a request
 * object and calls Execute, with true to save to FileName or false to collect the body in Data,
 * then reads the outcome from the same object. Fields keep their values between calls, so a later
 * request in a test runs with what the earlier ones set. Listing the folder after a file download
 * shows whether a temporary file was left behind. The tests at the end leave the servers out and
 * check the error texts directly.
 */
#include "os/http_get.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/test_support.h"
#include "os/file_stream.h"
#include "platform/kernel/file_io.h"
#include "platform/net/tests/http_test_server.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer's runtime supplies this function, so it is declared just for builds that have one.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace os {
namespace {

using core::test_support::ReadAll;
using core::test_support::TTempFolder;
using core::test_support::WriteAll;
using net_test::TTestServer;

// The live heap under a sanitizer (its own counts), else the resident set.
int64_t ProcessMemoryBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return int64_t(__sanitizer_get_current_allocated_bytes());
#else
  std::ifstream statm("/proc/self/statm");
  int64_t pages = 0, resident = 0;
  statm >> pages >> resident;
  // The second number in statm is the resident set in pages: 1000 pages of 4096 bytes give
  // 4096000. If the file cannot be read both numbers stay 0, and so does the result.
  return resident * sysconf(_SC_PAGESIZE);
#endif
}

// Sorted because a directory is listed in no fixed order, while the tests compare with a fixed
// list. Subfolders are listed by name but not entered.
std::vector<std::string> FolderEntries(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The whole file in one read (the stream iterator is slow on 50 MB).
std::string ReadWhole(const std::string& Path) {
  // Opened at its end, so that tellg gives the size. For a missing file tellg gives -1, which the
  // max turns into 0, and the result is an empty string.
  std::ifstream in(Path, std::ios::binary | std::ios::ate);
  std::string bytes(size_t(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), std::streamsize(bytes.size()));
  return bytes;
}

// Must hold for an empty string too, as the download of size 0 relies on it. The tests check the
// length separately.
bool IsPattern(const std::string& Bytes) {
  return net_test::MatchesPattern(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
}

class HttpGetTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Server = new TTestServer(); }
  static void TearDownTestSuite() {
    delete Server;
    Server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(Server->Running());
    // A new object for each test: kept connections, a recorded Referer and changed fields do not
    // pass from one test to the next.
    get = core::New<THTTPGet>();
    get->AccessType = 0;  // loopback only, whatever the environment's proxy
  }
  static TTestServer* Server;
  core::TRef<THTTPGet> get;
  TTempFolder folder;
};
TTestServer* HttpGetTest::Server = nullptr;

TEST_F(HttpGetTest, FileTargetsOfEverySizeArriveWhole) {
  // An empty body is a success for a file target, unlike for a memory target, where the same path
  // fails with "Nothing received".
  for (size_t size : {size_t(0), size_t(1024), size_t(50) << 20}) {
    get->URL = Server->Url("/size/" + std::to_string(size));
    // The same name in each round, so the second and third downloads also have to replace an
    // existing file.
    get->FileName = folder / "out.bin";
    ASSERT_TRUE(get->Execute(true)) << size << " " << get->ErrorText;
    const std::string bytes = ReadWhole(folder / "out.bin");
    EXPECT_EQ(bytes.size(), size);
    EXPECT_TRUE(IsPattern(bytes));
    EXPECT_EQ(get->TotalSize, int64_t(size));
    EXPECT_EQ(get->StatusCode, 200);
  }
  // One name in the folder means that no round left its temporary file there.
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"out.bin"});
}

TEST_F(HttpGetTest, MemoryTargetReadsWithOrWithoutALengthAsAsked) {
  get->URL = Server->Url("/size/1024");
  ASSERT_TRUE(get->Execute(false));
  EXPECT_EQ(get->Data.size(), 1024u);
  EXPECT_TRUE(IsPattern(get->Data));
  get->URL = Server->Url("/nolen/2000");
  // RequireLength is on unless a caller turns it off, and then a response without a Content-Length
  // fails even though its body could be read.
  EXPECT_FALSE(get->Execute(false));  // RequireLength
  EXPECT_EQ(get->ErrorCode, int32_t(platform::net::ErrorHttpHeaderNotFound));
  get->RequireLength = false;
  ASSERT_TRUE(get->Execute(false)) << get->ErrorText;
  EXPECT_EQ(get->Data.size(), 2000u);
  // RequireLength is still off here, so this failure comes from the empty body and not from the
  // length check.
  get->URL = Server->Url("/size/0");
  EXPECT_FALSE(get->Execute(false));
  EXPECT_EQ(get->ErrorText, "Nothing received");
  EXPECT_EQ(get->ErrorCode, HttpErrorInvalidResponse);
}

// Each failure leaves the older file as it was and no new file behind.
TEST_F(HttpGetTest, FailedFileTargetKeepsTheOlderFileAndLeavesNothing) {
  // Status is checked beside Code because a download can fail after a good answer: a body cut
  // short still has status 200.
  struct TCase {
    std::string Path;
    int32_t Code;
    int32_t Status;
  };
  const TCase cases[] = {
      {"/status/404", HttpErrorInvalidResponse, 404},  // an error page is no download
      {"/short", int32_t(platform::net::ErrorInternetConnectionAborted), 200},
      {"/huge", HttpErrorInvalidResponse, 200},  // 10 GB declared: refused unread
  };
  WriteAll(folder / "out.bin", "older");
  for (const TCase& c : cases) {
    get->URL = Server->Url(c.Path);
    get->FileName = folder / "out.bin";
    std::string errorSeen;
    auto onError = [&](THTTPGet*, const std::string& Text, int32_t) { errorSeen = Text; };
    // Set again in each round, because the handler refers to that round's errorSeen.
    get->OnError = onError;
    EXPECT_FALSE(get->Execute(true)) << c.Path;
    EXPECT_EQ(get->ErrorCode, c.Code) << c.Path << " " << get->ErrorText;
    EXPECT_EQ(get->StatusCode, c.Status) << c.Path;
    EXPECT_EQ(errorSeen, get->ErrorText);
    EXPECT_EQ(ReadAll(folder / "out.bin"), "older") << c.Path;
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"out.bin"}) << c.Path;
  }
  // The handler refers to variables of the loop body, which are gone by now, so it must not stay
  // attached.
  get->OnError = nullptr;
}

// The file target saves as every save does: through a link into the file it
// names, not into a missing folder, past what a killed download left, and
// whole when two downloads race for one name.
TEST_F(HttpGetTest, FileTargetSavesLikeEverySave) {
  namespace fs = std::filesystem;
  get->URL = Server->Url("/size/3000");
  // A link stays a link; the file it names gets the download.
  fs::create_directory(folder / "real");
  WriteAll(folder / "real/target.bin", "older");
  // The link's target is relative and is resolved from the folder that holds the link, not from
  // the working directory.
  fs::create_symlink("real/target.bin", folder / "link.bin");
  get->FileName = folder / "link.bin";
  ASSERT_TRUE(get->Execute(true)) << get->ErrorText;
  // symlink_status looks at the link itself. Plain status would follow it and could not tell
  // whether a regular file had taken its place.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder / "link.bin")));
  const std::string linked = ReadWhole(folder / "real/target.bin");
  EXPECT_EQ(linked.size(), 3000u);
  EXPECT_TRUE(IsPattern(linked));
  // Lists the folder of the real file, where a save through the link could leave a temporary.
  EXPECT_EQ(FolderEntries(folder / "real"), std::vector<std::string>{"target.bin"});
  // A missing folder is not made.
  get->FileName = folder / "missing/out.bin";
  EXPECT_FALSE(get->Execute(true));
  EXPECT_EQ(get->ErrorCode, HttpErrorFileCreate);
  EXPECT_FALSE(fs::exists(folder / "missing"));
  // What a download killed midway left (its temporary, unlocked) goes.
  fs::remove_all(folder / "real");
  // With the link and its folder gone, the listing below can expect out.bin alone.
  fs::remove(folder / "link.bin");
  std::string stale;
  // Made beside out.bin because the next save to that name is the one that has to clear it away.
  const int fd = platform::CreateTemporaryBeside(folder / "out.bin", stale);
  ASSERT_GE(fd, 0);
  ::close(fd);
  get->FileName = folder / "out.bin";
  ASSERT_TRUE(get->Execute(true)) << get->ErrorText;
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"out.bin"});
  // Two downloads to one name at once: one whole file, nothing beside it.
  const size_t size = size_t(4) << 20;
  // Each thread writes its own element and the test reads them after both joins, so no lock is
  // needed.
  bool done[2] = {};
  auto download = [&](int Index) {
    // Each thread has a request object of its own, so the file name is what the two downloads
    // share.
    auto other = core::New<THTTPGet>();
    other->AccessType = 0;
    other->URL = Server->Url("/size/" + std::to_string(size));
    other->FileName = folder / "out.bin";
    done[Index] = other->Execute(true);
  };
  std::thread first(download, 0), second(download, 1);
  first.join();
  second.join();
  EXPECT_TRUE(done[0]);
  EXPECT_TRUE(done[1]);
  // Both downloads bring the same 4194304 bytes, so the check holds whichever of them finishes
  // last.
  const std::string whole = ReadWhole(folder / "out.bin");
  EXPECT_EQ(whole.size(), size);
  EXPECT_TRUE(IsPattern(whole));
  EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"out.bin"});
}

TEST_F(HttpGetTest, BodyPassingTheCapIsStoppedWithoutHoldingIt) {
  // The limit is not a field of the request object and would outlast this test, so it is saved
  // here and put back at the end.
  const int64_t saved = DownloadSizeLimit();
  SetDownloadSizeLimit(int64_t(8) << 20);
  const int64_t before = ProcessMemoryBytes();
  int64_t peak = before;
  // The path declares no length. With the check on, the request would fail on the missing header
  // and never get as far as the cap.
  get->RequireLength = false;
  auto sample = [&](THTTPGet*, int64_t, int64_t Received) {
    // Measures near each full MiB instead of on every report: 1049000 bytes received leave a
    // remainder of 424 and are sampled, 1050000 leave 1424 and are not.
    if (Received % (1 << 20) < 1024) peak = std::max(peak, ProcessMemoryBytes());
  };
  get->OnProgress = sample;
  // 64 MiB against a cap of 8 MiB. As no length is declared, the excess can be noticed only while
  // reading.
  get->URL = Server->Url("/nolen/" + std::to_string(64 << 20));
  get->FileName = folder / "big.bin";
  EXPECT_FALSE(get->Execute(true));
  EXPECT_EQ(get->ErrorText, "Response too large");
  EXPECT_LE(get->Received, uint64_t(8) << 20);
  EXPECT_LE(peak - before, int64_t(64) << 20);
  // There was no older file, so a stopped download must leave the folder empty.
  EXPECT_TRUE(FolderEntries(folder.Path()).empty());
  // Text is capped on its own.
  get->URL = Server->Url("/size/" + std::to_string(TextSizeLimit + 1));
  EXPECT_FALSE(get->Execute(false));
  EXPECT_EQ(get->Received, 0u);
  // The handler refers to local variables, so it is detached before they go.
  get->OnProgress = nullptr;
  SetDownloadSizeLimit(saved);
}

TEST_F(HttpGetTest, StallFailsAfterTheTimeoutAndTheNextRequestSucceeds) {
  get->Timeout = 300;
  get->URL = Server->Url("/stall");
  EXPECT_FALSE(get->Execute(false));
  EXPECT_EQ(get->ErrorCode, int32_t(platform::net::ErrorInternetTimeout));
  EXPECT_EQ(get->ErrorText, "The request has timed out");
  get->URL = Server->Url("/size/10");
  // Runs on the same object with the same time-out of 300: the failed request must not leave a
  // broken connection behind for the next one.
  EXPECT_TRUE(get->Execute(false));
}

TEST_F(HttpGetTest, CancelFromProgressStopsAfterTheChunk) {
  get->URL = Server->Url("/size/100000");
  int reports = 0;
  auto cancel = [&](THTTPGet* Sender, int64_t, int64_t) {
    // A count of 1 proves that the flag is looked at before another chunk is reported.
    ++reports;
    Sender->Cancel = true;
  };
  get->OnProgress = cancel;
  EXPECT_FALSE(get->Execute(false));
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(get->ErrorCode, HttpErrorCancelled);
  EXPECT_EQ(get->ErrorText, "Terminated by user request");
  get->OnProgress = nullptr;
}

TEST_F(HttpGetTest, RequestCarriesItsHeaderLinesInOrderAndThePostBody) {
  get->URL = Server->Url("/echo");
  // A non-empty PostQuery turns the request into a POST. Its 9 characters are the Content-Length
  // expected below.
  get->PostQuery = "a=1&b=two";
  get->CustomHeader = "X-Extra: yes";
  get->AccessType = 1;
  get->AcceptTypes = "text/plain";
  // The environment's proxy must not take the loopback request.
  setenv("no_proxy", "127.0.0.1", 1);
  ASSERT_TRUE(get->Execute(false)) << get->ErrorText;
  const std::string& t = get->Data;
  // Searching backwards from position 0 can match only at the very start, so this is a test for a
  // prefix.
  EXPECT_EQ(t.rfind("POST /echo HTTP/1.0\r\n", 0), 0u) << t;
  // The entry for Connection begins with a line break because "Connection: Keep-Alive" is also
  // part of the Proxy-Connection line. Without the break the search would find that earlier line,
  // and the order check would fail.
  const char* lines[] = {"Proxy-Connection: Keep-Alive\r\n",
                         "Content-Type: application/x-www-form-urlencoded\r\n",
                         "Content-Length: 9\r\n",
                         "Accept: text/plain\r\n",
                         "\r\nConnection: Keep-Alive\r\n",
                         "Keep-Alive: timeout=30\r\n",
                         "X-Extra: yes\r\n"};
  // Each line must be found further on than the one before it. Starting from 0 also demands that
  // the first header line comes after the request line.
  size_t at = 0;
  for (const char* line : lines) {
    size_t p = t.find(line);
    ASSERT_NE(p, std::string::npos) << line << t;
    EXPECT_GT(p, at) << line;
    at = p;
  }
  EXPECT_NE(t.find("User-Agent: Mozilla/4.0 (compatible; MSIE 8.0; Windows NT 5.1)\r\n"), std::string::npos);
  // The empty line ends the headers, and the body follows at once. The line break behind the body
  // is not counted in the 9.
  EXPECT_NE(t.find("\r\n\r\na=1&b=two\r\n"), std::string::npos);
  // The caller set no Referer, so the object has recorded the address it fetched.
  EXPECT_EQ(get->Referer, get->URL);
}

TEST_F(HttpGetTest, RecordedRefererIsNotSentButOneTheCallerSetIs) {
  TTestServer second;
  get->URL = Server->Url("/echo");
  ASSERT_TRUE(get->Execute(false));
  get->URL = second.Url("/echo");
  ASSERT_TRUE(get->Execute(false));
  // By now the field holds the first server's address, recorded by the request before. Sending it
  // would tell the second server where the caller had been.
  EXPECT_EQ(get->Data.find("Referer"), std::string::npos) << get->Data;
  get->Referer = "http://caller.example/";
  ASSERT_TRUE(get->Execute(false));
  EXPECT_NE(get->Data.find("Referer: http://caller.example/\r\n"), std::string::npos);
}

// Cuts the connection number off the end of an echo. If the mark is missing, rfind gives npos and
// substr throws, which fails the test.
std::string ConnectionOf(const std::string& Echo) { return Echo.substr(Echo.rfind("connection=")); }

TEST_F(HttpGetTest, KeptConnectionServesItsOwnServerOnly) {
  TTestServer other;
  get->URL = Server->Url("/echo");
  ASSERT_TRUE(get->Execute(false));
  const std::string first = ConnectionOf(get->Data);
  ASSERT_TRUE(get->Execute(false));
  EXPECT_EQ(ConnectionOf(get->Data), first);  // one accepted connection
  get->URL = other.Url("/echo");
  ASSERT_TRUE(get->Execute(false));
  // This server is new in the test and numbers its own connections, so its first one is 1. The
  // number alone could equal one from the shared server, which is why the Host line is checked as
  // well.
  EXPECT_EQ(ConnectionOf(get->Data), "connection=1");
  EXPECT_NE(get->Data.find("Host: 127.0.0.1:" + std::to_string(other.Port())), std::string::npos);
  // Another user on the same server gets a connection of its own too.
  get->UserName = "someone";
  get->Password = "secret";
  get->URL = Server->Url("/echo");
  ASSERT_TRUE(get->Execute(false));
  // Reusing the first connection would show its old number, so a different one proves that the
  // user is part of what a kept connection is matched by.
  EXPECT_NE(ConnectionOf(get->Data), first);
  EXPECT_NE(get->Data.find("Authorization: Basic "), std::string::npos);
}

TEST_F(HttpGetTest, CredentialsNeverFollowARedirectToAnotherServer) {
  TTestServer other;
  get->UserName = "someone";
  get->Password = "secret";
  get->URL = Server->Url("/redirect?to=" + other.Url("/echo"));
  ASSERT_TRUE(get->Execute(false)) << get->ErrorText;
  EXPECT_EQ(get->Data.find("Authorization"), std::string::npos) << get->Data;
}

TEST_F(HttpGetTest, FailuresCarryTheirCodeAndTextAndTheEventsFollow) {
  get->URL = "file:///etc/passwd";
  EXPECT_FALSE(get->Execute(false));
  EXPECT_EQ(get->ErrorCode, int32_t(platform::net::ErrorInternetUnrecognizedScheme));
  // The same address gets another code when it comes from a redirect: there the redirect has
  // failed, while a direct request fails on the scheme.
  get->URL = Server->Url("/redirect?to=file:///etc/passwd");
  EXPECT_FALSE(get->Execute(false));
  EXPECT_EQ(get->ErrorCode, int32_t(platform::net::ErrorHttpRedirectFailed));
  // The folders on this path do not exist and are not made, so the failure concerns the file
  // although the server would answer.
  get->FileName = folder / "no/such/folder/x";
  get->URL = Server->Url("/size/1");
  EXPECT_FALSE(get->Execute(true));
  EXPECT_EQ(get->ErrorCode, HttpErrorFileCreate);
  EXPECT_EQ(get->ErrorText, "File \"" + (folder / "no/such/folder/x") + "\" cannot be created");
  std::string file, body;
  auto doneFile = [&](THTTPGet*, const std::string& Name, int64_t Size) { file = Name + ":" + std::to_string(Size); };
  auto doneString = [&](THTTPGet*, const std::string& Body) { body = Body; };
  get->OnDoneFile = doneFile;
  get->OnDoneString = doneString;
  get->FileName = folder / "a";
  ASSERT_TRUE(get->Execute(true));
  // The / binds tighter than the +, so this is the full path of "a" followed by ":1", the size of
  // the one-byte body.
  EXPECT_EQ(file, folder / "a" + ":1");
  get->URL = Server->Url("/disposition");
  ASSERT_TRUE(get->Execute(false));
  EXPECT_EQ(body, "named");
  EXPECT_EQ(get->ContentDisposition, "attachment; filename=\"a.bin\"");
  // Both handlers write to local strings, so they are detached before those go.
  get->OnDoneFile = nullptr;
  get->OnDoneString = nullptr;
}

// Malformed responses and redirects off http(s) fail with their code, as text
// and as a file (the older file kept, nothing left beside it); a response in
// a content encoding arrives as sent, never expanded.
TEST_F(HttpGetTest, HostileServersFailCleanly) {
  namespace net = platform::net;
  struct TCase {
    std::string Path;
    int32_t Code;
  };
  const TCase cases[] = {
      {"/hostile/longline", int32_t(net::ErrorInternetInternalError)},  // a header line of 1 MiB
      {"/hostile/manyheaders", int32_t(net::ErrorInternetConnectionReset)},  // 100000 header lines
      {"/hostile/badchunk", int32_t(net::ErrorInternetConnectionReset)},
      {"/hostile/hugechunk", int32_t(net::ErrorInternetConnectionReset)},
      {"/hostile/negativelength", int32_t(net::ErrorHttpInvalidServerResponse)},
      {"/hostile/wordlength", int32_t(net::ErrorHttpInvalidServerResponse)},
      {"/hostile/silent", int32_t(net::ErrorInternetTimeout)},  // no headers at all
      {"/redirect?to=ftp://127.0.0.1/x", int32_t(net::ErrorHttpRedirectFailed)},
      {"/redirect?to=gopher://127.0.0.1/x", int32_t(net::ErrorHttpRedirectFailed)},
      {"/redirect?to=dict://127.0.0.1/x", int32_t(net::ErrorHttpRedirectFailed)},
      {"/redirect?to=file:///etc/passwd", int32_t(net::ErrorHttpRedirectFailed)},
  };
  // Short, because the silent server ends each of its two requests by this time-out alone.
  get->Timeout = 500;
  // Off, so that a case fails for the fault it is about and not merely for lacking a
  // Content-Length.
  get->RequireLength = false;
  WriteAll(folder / "out.bin", "older");
  for (const TCase& c : cases) {
    get->URL = Server->Url(c.Path);
    EXPECT_FALSE(get->Execute(false)) << c.Path;
    EXPECT_EQ(get->ErrorCode, c.Code) << c.Path << " " << get->ErrorText;
    // The second run of each case must give the same code as the first: where the body is meant to
    // go does not change how a failure is reported.
    get->FileName = folder / "out.bin";
    EXPECT_FALSE(get->Execute(true)) << c.Path;
    EXPECT_EQ(get->ErrorCode, c.Code) << c.Path << " " << get->ErrorText;
    EXPECT_EQ(ReadAll(folder / "out.bin"), "older") << c.Path;
    EXPECT_EQ(FolderEntries(folder.Path()), std::vector<std::string>{"out.bin"}) << c.Path;
  }
  // 64 MiB of zeros gzipped: the compressed bytes arrive as they are.
  get->Timeout = 0;  // the server takes a while to compress it
  get->URL = Server->Url("/hostile/gzip");
  ASSERT_TRUE(get->Execute(false)) << get->ErrorText;
  // Expanded, the body would be 64 MiB, so staying under 1 MiB shows that it was left compressed.
  EXPECT_LT(get->Data.size(), size_t(1) << 20);
  ASSERT_GE(get->Data.size(), 2u);
  // A gzip stream starts with the bytes 1f 8b. The size check above comes first so that both can
  // be read.
  EXPECT_EQ(uint8_t(get->Data[0]), 0x1f);
  EXPECT_EQ(uint8_t(get->Data[1]), 0x8b);
  // A bare CR inside a Location line ends it: no header is smuggled.
  get->URL = Server->Url("/hostile/crlocation");
  ASSERT_TRUE(get->Execute(false)) << get->ErrorText;
  EXPECT_EQ(get->Data.size(), 10u);
  EXPECT_TRUE(IsPattern(get->Data));
}

// A download from a server whose certificate has expired (its authority
// trusted) fails with the certificate's code and text, as a file target (the
// older file intact, nothing beside it) and through DownloadToStream (the
// stream as it was).
TEST(HttpGetTls, ExpiredCertificateFailsTheDownloadClearly) {
  TTempFolder folder;
  ASSERT_TRUE(net_test::MakeDatedCertificate(folder.Path(), "expired", "20200101000000Z", "20200201000000Z"));
  TTestServer tls(folder / "expired.pem", folder / "expired.key");
  ASSERT_TRUE(tls.Running());
  // With the authority trusted, the expired date is what remains to refuse. The setting is not
  // tied to the request object, so it is cleared at the end of the test.
  platform::net::SetExtraTrustedCertificates(folder / "expired-ca.pem");
  // The download gets a folder of its own because the certificate files lie in the outer one and
  // would show up in the listing.
  const std::string out = folder / "out", target = out + "/video.mp4";
  std::filesystem::create_directory(out);
  WriteAll(target, "older");

  auto get = core::New<THTTPGet>();
  get->AccessType = 0;
  get->URL = tls.Url("/size/4096", "https");
  get->FileName = target;
  std::string errorSeen;
  int32_t codeSeen = 0;
  auto onError = [&](THTTPGet*, const std::string& Text, int32_t Code) { errorSeen = Text, codeSeen = Code; };
  get->OnError = onError;
  EXPECT_FALSE(get->Execute(true));
  EXPECT_EQ(get->ErrorCode, int32_t(platform::net::ErrorInternetSecCertDateInvalid));
  EXPECT_EQ(get->ErrorText, "The date in the certificate is invalid or has expired");
  EXPECT_EQ(codeSeen, get->ErrorCode);
  EXPECT_EQ(errorSeen, get->ErrorText);
  // The refusal comes while the connection is being set up, before any of the body.
  EXPECT_EQ(get->Received, 0u);
  EXPECT_EQ(ReadAll(target), "older");
  EXPECT_EQ(FolderEntries(out), std::vector<std::string>{"video.mp4"});
  get->OnError = nullptr;

  auto stream = core::New<core::TMemoryStream>();
  stream->WriteData("kept", 4);
  // Stays false, so a failure of the call below cannot be a cancel.
  const std::atomic<bool> cancelled{false};
  EXPECT_FALSE(DownloadToStream(tls.Url("/size/4096", "https"), stream.Get(), nullptr, nullptr, cancelled));
  EXPECT_EQ(stream->GetSize(), 4);
  // This function returns just true or false, so the reason is read from the last recorded error,
  // before another network call can replace it.
  EXPECT_EQ(platform::net::GetLastInternetError(), platform::net::ErrorInternetSecCertDateInvalid);
  platform::net::SetExtraTrustedCertificates("");
}

// A certificate its authority does not vouch for (nothing trusted but the
// system's) fails the download with a text that says what was refused.
TEST(HttpGetTls, SelfSignedCertificateFailsWithTheRefusalInWords) {
  TTempFolder folder;
  ASSERT_TRUE(net_test::MakeSelfSignedCertificate(folder.Path(), "self", "127.0.0.1"));
  TTestServer tls(folder / "self.pem", folder / "self.key");
  ASSERT_TRUE(tls.Running());
  auto get = core::New<THTTPGet>();
  get->AccessType = 0;
  get->URL = tls.Url("/size/64", "https");
  EXPECT_FALSE(get->Execute(false));
  EXPECT_EQ(get->ErrorCode, int32_t(platform::net::ErrorInternetInvalidCa));
  EXPECT_EQ(get->ErrorText, "The server's certificate was refused: the authority that issued it is not trusted");
}

// The certificate and secure-channel codes past the classic table.
TEST(WinInetErrorText, CertificateCodesSayWhatWasRefused) {
  const std::pair<int32_t, const char*> cases[] = {
      {12037, "The date in the certificate is invalid or has expired"},
      {12038, "The host name in the certificate is invalid or does not match"},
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
  for (const auto& [code, text] : cases) {
    EXPECT_EQ(WinInetErrorText(code, false), text) << code;
    EXPECT_EQ(WinInetErrorText(code, true), text) << code;
  }
}

TEST(WinInetErrorText, EveryTabledCodeHasItsTextAndOthersFallBack) {
  int tabled = 0;
  // A code without a text comes back as its own number, so an answer other than the number counts
  // as tabled. Of the 156 codes here 65 have a text and 91 fall back, 12034 among them.
  for (int32_t code = 12001; code <= 12156; ++code)
    if (WinInetErrorText(code, false) != std::to_string(code)) ++tabled;
  EXPECT_EQ(tabled, 59 + 6);  // the classic table, and 12044-12046 and 12055-12057 of the certificates
  EXPECT_EQ(WinInetErrorText(12029, true), "The attempt to connect to the server failed");
  EXPECT_EQ(WinInetErrorText(12034, false), "12034");
  // A code outside the internet range gets the system's own text for that error, and one unknown
  // to both comes back as its number.
  EXPECT_EQ(WinInetErrorText(2, false), "No such file or directory");
  EXPECT_EQ(WinInetErrorText(99999, false), "99999");
  // -1 asks for the text of the last recorded error, so one is recorded first: 12002, the
  // time-out.
  platform::net::SetLastInternetError(12002);
  EXPECT_EQ(WinInetErrorText(-1, false), "The request has timed out");
}

}  // namespace
}  // namespace os
