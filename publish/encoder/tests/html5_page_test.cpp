#include "publish/encoder/html5_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/utf8.h"
#include "platform/kernel/percent_encoding.h"
#include "tests/support/test_paths.h"

namespace publish {
namespace {

using core::UTF16ToUTF8;
using core::UTF8ToUTF16;

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a shell command writes to its standard output, and whether it exited 0.
std::pair<bool, std::string> Run(const std::string& Command) {
  std::string out;
  FILE* pipe = popen(Command.c_str(), "r");
  if (!pipe) return {false, out};
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, n);
  return {pclose(pipe) == 0, out};
}

std::string Quoted(const std::string& Text) {
  std::string q = "'";
  for (char c : Text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ShippedTemplate() { return test_support::SourceDir() + "/data/videohtml.ini"; }

TEncoderParams PageParams(int32_t Width, int32_t Height, int32_t Flags) {
  TEncoderParams p;
  const std::string text = "show.xyl|4|out.mp4|" + std::to_string(Width) + "|" + std::to_string(Height) +
                           "|||||1280|720|aac|libx264|230|100|2500|192|44100|0|" + std::to_string(Flags) +
                           "|-crf||[1280x720]";
  SplitEncoderParams(UTF8ToUTF16(text), p);
  return p;
}

// Python's HTML parser reading a page: one line per start tag it sees, the tag then its
// attributes as name=value (value "None" for a bare attribute), in page order.
std::string ParsedTags(const std::string& PageFile) {
  static const char* kScript =
      "import sys, html.parser\n"
      "class P(html.parser.HTMLParser):\n"
      "  def handle_starttag(self, tag, attrs):\n"
      "    print(tag, ' '.join('%s=%s' % (k, v) for k, v in attrs))\n"
      "p = P(convert_charrefs=True)\n"
      "p.feed(open(sys.argv[1], encoding='utf-8-sig').read())\n"
      "p.close()\n";
  auto [ok, out] = Run("python3 -c " + Quoted(kScript) + " " + Quoted(PageFile));
  EXPECT_TRUE(ok) << out;
  return out;
}

class Html5Page : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/xyl-html5-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    Dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf " + Quoted(Dir_)).c_str()); }
  std::string Path(const std::string& Name) const { return Dir_ + "/" + Name; }
  std::string Dir_;
};

TEST(Html5PageValues, ValuesAndSectionsOfThePage) {
  const TEncoderParams p = PageParams(640, 360, 128 | 512);
  const UString video = u"/videos/My Show & more/Trip <2024> \"final\".mp4";
  const std::pair<const char*, const char16_t*> values[] = {
      {"name", u"Trip <2024> \"final\""},
      {"FileName", u"Trip%20%3C2024%3E%20%22final%22.mp4"},
      {"value_w", u"640"},
      {"value_h", u"360"},
      {"res_w", u"1280"},
      {"res_h", u"720"},
      {"res_W", u""},
      {"other", u""},
  };
  for (const auto& [name, expected] : values) EXPECT_EQ(Html5PageValue(p, video, name), expected) << name;
  EXPECT_TRUE(Html5PageSection(p, "if_cont"));
  EXPECT_FALSE(Html5PageSection(p, "if_auto"));
  EXPECT_TRUE(Html5PageSection(p, "if_loop"));
  EXPECT_FALSE(Html5PageSection(p, "if_other"));
  EXPECT_EQ(Html5PageFile(u"/videos/a.b/clip.mp4"), u"/videos/a.b/clip.html");
  EXPECT_EQ(Html5PageFile(u"/videos/clip"), u"/videos/clip.html");
}

TEST(Html5PageValues, PercentEncodingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(PercentEncode(u"aZ09-._~"), u"aZ09-._~");
  EXPECT_EQ(PercentEncode(u"a b#?%&'+/\\:é🎬"), u"a%20b%23%3F%25%26%27%2B%2F%5C%3A%C3%A9%F0%9F%8E%AC");
  EXPECT_EQ(PercentEncode(u""), u"");
}

TEST(Html5PageValues, VideoElementIsTakenWhole) {
  EXPECT_EQ(ExtractVideoElement(u"<p></video><video a=1>\n<a>x</a>\n</video></video>"),
            u"<video a=1>\n<a>x</a>\n</video>");
  EXPECT_EQ(ExtractVideoElement(u"<video src=x>"), u"");
  EXPECT_EQ(ExtractVideoElement(u"no element"), u"");
}

TEST_F(Html5Page, ShippedTemplateGivesAPageWithTheVideoElementAsTheFlagsSay) {
  struct Case {
    int32_t Flags;
    const char* Switches;  // the video element's bare attributes, in order
  } cases[] = {{0, ""}, {128, " controls=None"}, {256, " autoplay=None"}, {512, " loop=None"},
               {128 | 256 | 512 | 1024, " controls=None autoplay=None loop=None"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flags);
    UString snippet;
    const std::string video = Path("Trip & <fun>.mp4");
    ASSERT_TRUE(WriteHtml5Page(PageParams(320, 240, c.Flags), UTF8ToUTF16(video), UTF8ToUTF16(ShippedTemplate()),
                               snippet));
    const std::string page = Path("Trip & <fun>.html");
    const std::string tags = ParsedTags(page);
    const std::string expectedVideo = std::string("video width=320 height=240 src=Trip%20%26%20%3Cfun%3E.mp4 "
                                                  "preload=auto") + c.Switches + "\n";
    EXPECT_NE(tags.find(expectedVideo), std::string::npos) << tags;
    // The name shows as text, never as markup.
    EXPECT_EQ(tags.find("fun "), std::string::npos) << tags;
    const std::string text = UTF16ToUTF8(snippet);
    EXPECT_TRUE(text.starts_with("<video width=\"320\" height=\"240\"")) << text;
    EXPECT_TRUE(text.ends_with("</video>")) << text;
    EXPECT_NE(text.find(">Trip &amp; &lt;fun&gt;</a>"), std::string::npos) << text;
    EXPECT_EQ(ReadFile(page).find(text), ReadFile(page).find("<video"));
  }
}

TEST_F(Html5Page, HostileFileNameStaysInsideItsAttributeAndText) {
  // A name written to leave the attribute and the element and start a script.
  const std::string name = "x\" onerror=\"alert(1)\"><script>alert(2)<b a='.mp4";
  UString snippet;
  ASSERT_TRUE(WriteHtml5Page(PageParams(320, 240, 0), UTF8ToUTF16(Path(name)), UTF8ToUTF16(ShippedTemplate()),
                             snippet));
  const std::string tags = ParsedTags(Path("x\" onerror=\"alert(1)\"><script>alert(2)<b a='.html"));
  // No element but the template's, no attribute but the template's.
  EXPECT_EQ(tags.find("\nscript"), std::string::npos) << tags;
  EXPECT_EQ(tags.find(" onerror="), std::string::npos) << tags;
  EXPECT_EQ(tags.find("\nb "), std::string::npos) << tags;
  EXPECT_NE(tags.find("src=x%22%20onerror%3D%22alert%281%29%22%3E%3Cscript%3Ealert%282%29%3Cb%20a%3D%27.mp4"),
            std::string::npos)
      << tags;
}

// The page takes the video's name with "html" for its extension: a video
// already named so would be replaced by its page.
TEST_F(Html5Page, VideoNamedHtmlIsNeverReplacedByItsPage) {
  const std::pair<const char*, bool> cases[] = {
      {"clip.html", false}, {"clip.HTML", false}, {"clip.Html", false}, {"clip.htm", true}};
  for (const auto& [name, written] : cases) {
    SCOPED_TRACE(name);
    std::ofstream(Path(name), std::ios::binary) << "video bytes";
    UString snippet;
    EXPECT_EQ(WriteHtml5Page(PageParams(320, 240, 0), UTF8ToUTF16(Path(name)), UTF8ToUTF16(ShippedTemplate()),
                             snippet),
              written);
    EXPECT_EQ(ReadFile(Path(name)), "video bytes");
    EXPECT_EQ(access(Path("clip.html").c_str(), F_OK) == 0, written || std::string(name) == "clip.html");
    // The element is still there to copy.
    EXPECT_TRUE(UTF16ToUTF8(snippet).starts_with("<video width=\"320\"")) << UTF16ToUTF8(snippet);
    std::system(("rm -f " + Quoted(Path("clip.html"))).c_str());
  }
}

TEST_F(Html5Page, MissingTemplateWritesAnEmptyPageAndNoSnippet) {
  UString snippet = u"old";
  ASSERT_TRUE(WriteHtml5Page(PageParams(320, 240, 0), UTF8ToUTF16(Path("v.mp4")),
                             UTF8ToUTF16(Path("missing.ini")), snippet));
  EXPECT_EQ(snippet, u"");
  struct stat st {};
  ASSERT_EQ(stat(Path("v.html").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(Html5Page, TemplateWithAByteOrderMarkGivesAPageWithOne) {
  std::ofstream(Path("t.ini"), std::ios::binary) << "\xEF\xBB\xBF<video width=\"{{value_w}}\"></video>";
  UString snippet;
  ASSERT_TRUE(WriteHtml5Page(PageParams(300, 200, 0), UTF8ToUTF16(Path("v.mp4")), UTF8ToUTF16(Path("t.ini")),
                             snippet));
  EXPECT_EQ(ReadFile(Path("v.html")), "\xEF\xBB\xBF<video width=\"300\"></video>");
  EXPECT_EQ(snippet, u"<video width=\"300\"></video>");
}

// --- The page in a browser -------------------------------------------------------------

constexpr int32_t kWindowWidth = 480, kWindowHeight = 360;

struct TScreenshot {
  std::vector<uint8_t> Rgb;  // kWindowWidth x kWindowHeight, 3 bytes a pixel, top row first
  const uint8_t* At(int32_t X, int32_t Y) const { return &Rgb[(size_t(Y) * kWindowWidth + X) * 3]; }
  bool IsRed(int32_t X, int32_t Y) const {
    const uint8_t* p = At(X, Y);
    return p[0] > 200 && p[1] < 60 && p[2] < 60;
  }
};

// Opens Page in headless Chromium without network, sync or a profile of the user's,
// lets virtual time run so the video's first frame is decoded, and reads the screenshot
// back through ffmpeg.
TScreenshot Screenshot(const std::string& Dir, const std::string& Page) {
  TScreenshot shot;
  const std::string browser = "/usr/bin/chromium";
  if (access(browser.c_str(), X_OK) != 0) {
    ADD_FAILURE() << browser << " missing: scripts/install-deps.sh --browser installs it";
    return shot;
  }
  const std::string png = Dir + "/shot.png";
  std::string command = "HOME=" + Quoted(Dir) + " timeout 120 " + browser + " --headless";
  // The browser's sandbox cannot start as root.
  if (geteuid() == 0) command += " --no-sandbox";
  command += " --disable-gpu --disable-background-networking --disable-component-update --disable-sync"
             " --no-first-run --hide-scrollbars --user-data-dir=" + Quoted(Dir + "/profile") +
             " --virtual-time-budget=5000 --window-size=" + std::to_string(kWindowWidth) + "," +
             std::to_string(kWindowHeight) + " --screenshot=" + Quoted(png) + " " + Quoted("file://" + platform::PercentEncode(Page, "/")) +
             " 2>&1";
  auto [ok, out] = Run(command);
  if (!ok || access(png.c_str(), F_OK) != 0) {
    ADD_FAILURE() << "no screenshot: " << out;
    return shot;
  }
  auto [converted, rgb] =
      Run("ffmpeg -nostdin -v error -i " + Quoted(png) + " -f rawvideo -pix_fmt rgb24 -");
  EXPECT_TRUE(converted);
  if (rgb.size() != size_t(kWindowWidth) * kWindowHeight * 3) {
    ADD_FAILURE() << "screenshot of " << rgb.size() << " bytes";
    return shot;
  }
  shot.Rgb.assign(rgb.begin(), rgb.end());
  return shot;
}

TEST_F(Html5Page, BrowserShowsTheFirstFrameAtThePageSizeAndControlsWithTheirFlag) {
  const std::string fixture = test_support::FixtureDir("html5_video");
  ASSERT_FALSE(fixture.empty());
  // A name with the characters an address gives a meaning to, and non-ASCII ones: the
  // browser must still find the video beside the page.
  const std::string stem = "first frame #1? 100% & 'x' \xC3\xA9\xF0\x9F\x8E\xAC";
  const std::string video = Path(stem + ".mp4");
  ASSERT_EQ(std::system(("cp " + Quoted(fixture + "first_red.mp4") + " " + Quoted(video)).c_str()), 0);
  constexpr int32_t kWidth = 320, kHeight = 240;  // the 64 x 48 video scaled by 5

  for (const int32_t flags : {0, 128}) {
    SCOPED_TRACE(flags);
    UString snippet;
    ASSERT_TRUE(WriteHtml5Page(PageParams(kWidth, kHeight, flags), UTF8ToUTF16(video),
                               UTF8ToUTF16(ShippedTemplate()), snippet));
    const TScreenshot shot = Screenshot(Dir_, Path(stem + ".html"));
    if (shot.Rgb.empty()) return;

    // The video's rectangle: the bounding box of its red first frame.
    int32_t left = kWindowWidth, top = kWindowHeight, right = -1, bottom = -1;
    for (int32_t y = 0; y < kWindowHeight; ++y)
      for (int32_t x = 0; x < kWindowWidth; ++x)
        if (shot.IsRed(x, y)) left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
                              bottom = std::max(bottom, y);
    ASSERT_GE(right, 0) << "no red first frame on the page";
    EXPECT_EQ(left, 0);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(right - left + 1, kWidth);
    // The controls cover the bottom of the frame, so the red may end above it there.
    if (flags == 0) {
      EXPECT_EQ(bottom - top + 1, kHeight);
    }
    // Beside and below the element: the page's white.
    for (const auto& [x, y] : {std::pair{kWidth + 5, 10}, std::pair{10, kHeight + 5}}) {
      const uint8_t* p = shot.At(x, y);
      EXPECT_TRUE(p[0] > 240 && p[1] > 240 && p[2] > 240) << x << "," << y;
    }
    // Pixels of the element's bottom strip that are not the frame's red.
    int32_t covered = 0;
    for (int32_t y = kHeight - 40; y < kHeight; ++y)
      for (int32_t x = 0; x < kWidth; ++x) covered += shot.IsRed(x, y) ? 0 : 1;
    // And the upper part is the first frame whole.
    int32_t upperRed = 0;
    for (int32_t y = 0; y < kHeight / 2; ++y)
      for (int32_t x = 0; x < kWidth; ++x) upperRed += shot.IsRed(x, y) ? 1 : 0;
    EXPECT_EQ(upperRed, kWidth * kHeight / 2);
    if (flags == 128) {
      EXPECT_GT(covered, kWidth * 40 / 4) << "no controls over the video";
    } else {
      EXPECT_EQ(covered, 0) << "something drawn over the video";
    }
  }
}

}  // namespace
}  // namespace publish
