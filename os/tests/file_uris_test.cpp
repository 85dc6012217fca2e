/*
 * Checks how percent escapes are decoded, which file URIs give a path on this machine, and which
 * name is shown for other URIs. The first two tests run tables of inputs and compare the returned
 * flag and the output string.
 */
#include "os/file_uris.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace os {
namespace {

TEST(FileUris, EscapesAreDecodedOnceAndBadOnesRefused) {
  struct TCase {
    const char* Text;
    bool Ok;
    std::string Out;
  };
  // In %2541 the %25 becomes % and the 41 after it stays as text; a second pass would wrongly give
  // A.
  for (const TCase& t :
       {TCase{"a%20b", true, "a b"}, TCase{"%2541", true, "%41"}, TCase{"%c3%BC", true, "\xc3\xbc"},
        TCase{"plain", true, "plain"}, TCase{"", true, ""}, TCase{"50%", false, ""}, TCase{"%4", false, ""},
        TCase{"%zz", false, ""}, TCase{"a%00b", false, ""}}) {
    std::string out;
    EXPECT_EQ(DecodePercentEscapes(t.Text, out), t.Ok) << t.Text;
    if (t.Ok) {
      EXPECT_EQ(out, t.Out) << t.Text;
    }
  }
  std::string out;
  // The length is passed because a string built from the bare literal would end at the zero byte.
  EXPECT_FALSE(DecodePercentEscapes(std::string("a\0b", 3), out));
}

TEST(FileUris, OnlyFileUrisOfThisMachineGivePaths) {
  char host[HOST_NAME_MAX + 1] = {};
  // The last byte is held back from the call, so the name stays terminated even when it is cut
  // off.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  struct TCase {
    std::string Uri;
    bool Ok;
    std::string Path;
  };
  for (const TCase& t :
       {TCase{"file:///tmp/a%20b", true, "/tmp/a b"}, TCase{"FILE://localhost/x/%25.txt", true, "/x/%.txt"},
        TCase{"file://" + std::string(host) + "/h", true, "/h"}, TCase{"file:/short", true, "/short"},
        TCase{"file://elsewhere.example/x", false, ""}, TCase{"http://host/x", false, ""},
        TCase{"file:///a?b", false, ""}, TCase{"file:///tmp/x%2F..%2F..%2Fetc%2Fshadow", false, ""},
        TCase{"file:///tmp/a%2fb", false, ""}, TCase{"file:///tmp/new%0Aline", true, "/tmp/new\nline"},
        TCase{"file:///a#b", false, ""}, TCase{"file:///a%00b", false, ""},
        TCase{"file://localhost", false, ""}, TCase{"file:relative", false, ""},
        TCase{"/plain/path", false, ""}}) {
    // The preset text shows that a refused URI leaves the caller's string as it was.
    std::string path = "left";
    EXPECT_EQ(LocalPathOfFileUri(t.Uri, path), t.Ok) << t.Uri;
    EXPECT_EQ(path, t.Ok ? t.Path : "left") << t.Uri;
  }
}

TEST(FileUris, DisplayNamesAndUriShapes) {
  EXPECT_EQ(DisplayNameOfUri("sftp://server/share/My%20Song.mp3"), "My Song.mp3");
  EXPECT_EQ(DisplayNameOfUri("smb://server/share/"), "share");
  EXPECT_EQ(DisplayNameOfUri("smb://server"), "server");
  EXPECT_EQ(DisplayNameOfUri("http://h/a%zz"), "http://h/a%zz");
  // Decoded, the last part would read x/../y, so the whole URI is shown instead.
  EXPECT_EQ(DisplayNameOfUri("sftp://h/x%2F..%2Fy"), "sftp://h/x%2F..%2Fy");
  EXPECT_TRUE(LooksLikeUri("sftp://server/x"));
  EXPECT_TRUE(LooksLikeUri("file:/x"));
  EXPECT_FALSE(LooksLikeUri("/tmp/x"));
  EXPECT_FALSE(LooksLikeUri("C:/x"));
  EXPECT_FALSE(LooksLikeUri("1http://x"));
}

}  // namespace
}  // namespace os
