/*
 * Checks how buttons are built from a skin: ini text is parsed into regions, a template image is
 * loaded and cached, and the regions are drawn into a button of the wanted width. The template's
 * pixels carry their own coordinates, so a test can tell from a button's pixel which template
 * pixel landed there. The fixture feeds ini text through a stream and serves templates from a map
 * in memory. The image cache and the colour shift hook are shared between tests, so tests use
 * paths of their own and put back what they replace.
 */
#include "text/button_producer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/exceptions.h"
#include "core/stream.h"
#include "core/utf8.h"
#include "graphics/raster/pixel_format.h"
#include "graphics/raster/sys_image.h"
#include "text/color_adjust.h"
#include "text/win_vectorizer.h"

namespace text {
namespace {

// A template whose every pixel tells where it comes from: blue = x, green = y.
uint32_t TemplatePixel(int32_t X, int32_t Y) { return 0xFF000000u | uint32_t(Y) << 8 | uint32_t(X); }

// A channel holds 8 bits, so a coordinate reads back only up to 255; a larger x would spill into
// green and a larger y into red. Pixel (95, 35) becomes 0xFF00235F.
core::TRef<raster::TImage> MakeTemplate(int32_t Width, int32_t Height, const core::UString& Name) {
  core::TRef<raster::TDirectBitmap> bitmap =
      raster::TDirectBitmap::TryCreate(Width, Height, raster::pfA8R8G8B8);
  for (int32_t y = 0; y < Height; ++y)
    for (int32_t x = 0; x < Width; ++x) bitmap->Lines32(y)[x] = TemplatePixel(x, y);
  return raster::CreateImageFromBitmap(bitmap.Detach(), true, Name);
}

// The skin of the edge case: a 100 x 40 template, bands of 10 pixels.
std::string SkinIni(const std::string& File = "t.png", const std::string& Extra = "") {
  // The comma is part of the prefix, so a line reads "LeftTop=t.png,0,0,10,10". Extra follows the
  // last key of NormalState and stays in that section unless it opens one of its own.
  const std::string f = File + ",";
  return "[NormalState]\n"
         "LeftTop=" +
         f + "0,0,10,10\nTop=" + f + "10,0,90,10\nRightTop=" + f + "90,0,100,10\n" + "Right=" + f +
         "90,10,100,30\nRightBottom=" + f + "90,30,100,40\nBottom=" + f + "10,30,90,40\n" +
         "LeftBottom=" + f + "0,30,10,40\nLeft=" + f + "0,10,10,30\nCenter=" + f + "10,10,90,30\n" + Extra;
}

// Serves template images by path and counts the loads.
struct TSkinImages {
  std::map<core::UString, core::TRef<raster::TImage>> Images;
  // Atomic because the thread test lets six producers load through one object. The map needs no
  // lock as long as it is filled before the threads start and only searched afterwards.
  std::atomic<int32_t> Loads{0};
  core::TRef<raster::TImage> Load(const core::UString& Path) {
    // Counted before the lookup, so a request for an unknown path, which answers null, is a load
    // too.
    ++Loads;
    auto found = Images.find(Path);
    return found == Images.end() ? nullptr : found->second;
  }
};

class ButtonProducerTest : public testing::Test {
 protected:
  void SetUp() override {
    InstallWinVectorizer();
    // A cache of our own skin name per test, so cached templates of other
    // tests never answer.
    Skin = u"skin" + core::UTF8ToUTF16(std::to_string(++Counter));
    // The producer asks for skin name, backslash and the file name from the region, so the keys
    // have to be built the same way.
    Images.Images[Skin + u"\\t.png"] = MakeTemplate(100, 40, u"t.png");
    Images.Images[Skin + u"\\small.png"] = MakeTemplate(50, 40, u"small.png");
    Producer = core::New<TButtonProducer>();
    Producer->OnLoadImage = TButtonProducer::TLoadImageEvent::Of<&TSkinImages::Load>(&Images);
  }
  // May be called again on the same producer to give it another skin; the loops over ini texts
  // below depend on that.
  void Load(const std::string& Ini) {
    const core::TRef<core::TStringStream> stream = core::New<core::TStringStream>(Ini);
    Producer->LoadFromStream(stream.Get(), Skin);
  }

  // Static because gtest builds a new fixture object for each test; an ordinary member would start
  // at 0 again and every test would get the same skin name.
  static inline int Counter = 0;
  core::UString Skin;
  TSkinImages Images;
  core::TRef<TButtonProducer> Producer;
};

// The result is a plain pointer into the image's store, so the caller keeps the image referenced
// while it reads pixels.
raster::TDirectBitmap* Pixels(raster::TImage* Image) {
  return static_cast<raster::TDirectBitmap*>(
      Image->Store()->GetMipLevel(0, raster::pfA8R8G8B8, raster::TDirectBitmap::StaticClass()));
}

// The template column each button column shows, by the rule of the bands.
int32_t SourceColumn(int32_t X, int32_t W) { return X < 10 ? X : X < W - 10 ? 10 : X - (W - 100); }

TEST_F(ButtonProducerTest, ReadsTheSkin) {
  Load(SkinIni("t.png",
               "[TextParams]\nColor=#FF8000\nBtnOffset=2.5\nBtnMinWidth=40\nFiltering=bilinear\n"
               "[HoverState]\nCenter=h.png,1,2,3,4\n"));
  EXPECT_TRUE(Producer->Loaded);
  EXPECT_EQ(Producer->SkinName, Skin);
  EXPECT_EQ(Producer->TemplateWidth, 100);
  EXPECT_EQ(Producer->TemplateHeight, 40);
  // The four numbers are left, top, right and bottom, not a position and a size.
  EXPECT_EQ(Producer->Regions[0][brRight], (TBtnIniString{u"t.png", 90, 10, 100, 30}));
  EXPECT_EQ(Producer->Regions[1][brCenter], (TBtnIniString{u"h.png", 1, 2, 3, 4}));
  // A state takes nothing over from NormalState: HoverState gives only its centre, and its top
  // stays an empty region.
  EXPECT_EQ(Producer->Regions[1][brTop], TBtnIniString{});
  EXPECT_EQ(Producer->Regions[2][brCenter], TBtnIniString{});
  EXPECT_EQ(Producer->TextColor.R, 255);
  EXPECT_EQ(Producer->TextColor.G, 128);
  EXPECT_EQ(Producer->TextColor.B, 0);
  EXPECT_EQ(Producer->BtnOffset, 2.5f);
  EXPECT_EQ(Producer->BtnMinWidth, 40);
  EXPECT_EQ(Producer->Filtering, bfBilinear);
}

TEST_F(ButtonProducerTest, DefaultsOfAnEmptySkin) {
  Load("");
  EXPECT_TRUE(Producer->Loaded);
  EXPECT_EQ(Producer->TemplateWidth, 0);
  EXPECT_EQ(Producer->TextColor.R + Producer->TextColor.G + Producer->TextColor.B, 0);
  EXPECT_EQ(Producer->BtnOffset, 0);
  EXPECT_EQ(Producer->Filtering, bfDefault);
  // Text that is no usable number reads as 0. "nan" needs its own case, since common float parsers
  // accept it and it would spread through later arithmetic.
  Load(SkinIni("t.png", "[TextParams]\nBtnOffset=nan\nBtnMinWidth=x\n"));
  EXPECT_EQ(Producer->BtnOffset, 0);
  EXPECT_EQ(Producer->BtnMinWidth, 0);
  EXPECT_THROW(Producer->LoadFromStream(nullptr, Skin), core::EAssertionFailed);
}

// Case does not matter, but the word must match in full: the trailing blank in "Bilinear " is
// enough to fall back to the default.
TEST(ButtonSkin, Filtering) {
  struct {
    const char16_t* Text;
    uint8_t Filtering;
  } cases[] = {{u"Nearest", bfNearest},   {u"NEAREST", bfNearest}, {u"bilinear", bfBilinear},
               {u"Bilinear", bfBilinear}, {u"Default", bfDefault}, {u"", bfDefault},
               {u"Bilinear ", bfDefault}, {u"cubic", bfDefault}};
  for (const auto& c : cases) EXPECT_EQ(ParseBtnFiltering(c.Text), c.Filtering) << core::UTF16ToUTF8(c.Text);
}

// Each field is read by itself, so a bad one becomes 0 without moving its neighbours:
// "a.png,1,x,3" gives 1, 0, 3 and 0 for the missing fourth. Blanks around a number and a plus sign
// are accepted, fractions, exponents and hex are not. 2147483648 is one past the int range and
// reads as 0, and fields after the fourth number are ignored.
TEST(ButtonSkin, RegionValues) {
  struct {
    const char16_t* Text;
    TBtnIniString Region;
  } cases[] = {
      {u"a.png,1,2,3,4", {u"a.png", 1, 2, 3, 4}},
      {u"a.png,1,x,3", {u"a.png", 1, 0, 3, 0}},
      {u"a.png", {u"a.png", 0, 0, 0, 0}},
      {u"", {u"", 0, 0, 0, 0}},
      {u"a.png,1,2,3,4,5,6", {u"a.png", 1, 2, 3, 4}},
      {u"a.png, 7 ,-8,+9,99999999999", {u"a.png", 7, -8, 9, 0}},
      {u"a.png,1.5,2e3,0x10,", {u"a.png", 0, 0, 0, 0}},
      {u",1,2,3,4", {u"", 1, 2, 3, 4}},
      {u"a.png,-2147483648,2147483647,2147483648,0", {u"a.png", INT_MIN, INT_MAX, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBtnIniString(c.Text), c.Region) << core::UTF16ToUTF8(c.Text);
}

TEST(ButtonSkin, Colors) {
  const core::TRef<ini::TIniFile> file = core::New<ini::TIniFile>();
  file->LoadFromBytes(
      core::TByteString::FromString("[A]\nHex=#102030\nParts=1,2,3\nAlpha=#102030,7\nBad=zz\n"));
  const ini::TIniSection* a = file->FindSection(u"A");
  // The initializer runs blue, green, red, so this default is R 7, G 8, B 9, which the last two
  // cases expect.
  const raster::TFColor def{9, 8, 7};
  struct {
    const char16_t* Key;
    uint8_t R, G, B;
  } cases[] = {{u"Hex", 0x10, 0x20, 0x30},
               {u"Parts", 1, 2, 3},
               {u"Alpha", 0x10, 0x20, 0x30},
               {u"Bad", 7, 8, 9},
               {u"Missing", 7, 8, 9}};
  // "#102030,7" keeps its hex colour and drops the part after the comma. A value that cannot be
  // read and a key that is absent both yield the default.
  for (const auto& c : cases) {
    const raster::TFColor color = IniItemGetRGB(ini::FindValue(a, c.Key), def);
    EXPECT_EQ(color.R, c.R) << core::UTF16ToUTF8(c.Key);
    EXPECT_EQ(color.G, c.G) << core::UTF16ToUTF8(c.Key);
    EXPECT_EQ(color.B, c.B) << core::UTF16ToUTF8(c.Key);
  }
  EXPECT_EQ(IniItemGetRGB(nullptr, def).R, 7);
}

// A key must survive being built and parsed again, as it is also the name of the finished image.
// The skin name is free text: in "a:b:1:2:3:4:5" the first colon belongs to the name and the last
// five fields are the numbers.
TEST(ButtonKey, RoundTrip) {
  struct {
    TButtonKey Key;
    const char16_t* Text;
  } cases[] = {
      {{u"aqua", 1, 200, 30, 0, -10}, u"Button: aqua:1:200:30:0:-10"},
      {{u"Glass Blue", 0, 1, 0, 0, 0}, u"Button: Glass Blue:0:1:0:0:0"},
      {{u"", 2, 0, -360, 100, 100}, u"Button: :2:0:-360:100:100"},
      {{u"a:b", 1, 2, 3, 4, 5}, u"Button: a:b:1:2:3:4:5"},
      {{u"x", INT_MIN, INT_MAX, -1, 1, 0}, u"Button: x:-2147483648:2147483647:-1:1:0"},
      {{u"\u00E9\u05D0", 1, 300, 0, -50, 25}, u"Button: \u00E9\u05D0:1:300:0:-50:25"},
  };
  for (const auto& c : cases) {
    const TButtonKey& k = c.Key;
    const core::UString key = BuildButtonKey(k.Skin, k.State, k.Width, k.Hue, k.Saturation, k.Lightness);
    EXPECT_EQ(key, c.Text);
    EXPECT_EQ(ParseButtonKey(key), k) << core::UTF16ToUTF8(key);
  }
}

// Parsing a key does not raise. Missing or unreadable numbers become 0 while the good ones keep
// their places, and text shorter than the prefix, such as "Butt", gives an empty key.
TEST(ButtonKey, MalformedKeysReadAsZero) {
  struct {
    const char16_t* Text;
    TButtonKey Key;
  } cases[] = {
      {u"Button: aqua:x:200:1:2:3", {u"aqua", 0, 200, 1, 2, 3}},
      {u"Button: aqua:1", {u"aqua", 1, 0, 0, 0, 0}},
      {u"Button: aqua", {u"aqua", 0, 0, 0, 0, 0}},
      {u"Button: ", {u"", 0, 0, 0, 0, 0}},
      {u"Butt", {u"", 0, 0, 0, 0, 0}},
      {u"Button: a:1:2:3:4:99999999999", {u"a", 1, 2, 3, 4, 0}},
      {u"Button: a:1.5:2: 3:4:5", {u"a", 0, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseButtonKey(c.Text), c.Key) << core::UTF16ToUTF8(c.Text);
}

// The edge case: 300 wide from a 100 x 40 template with bands of 10 pixels.
TEST_F(ButtonProducerTest, StretchesTheMiddle) {
  Load(SkinIni());
  // The middle repeats template column 10. At width 300, x = 5 shows column 5, x = 150 column 10
  // and x = 295 column 295 - 200 = 95. Width 100 repeats column 10 as well instead of copying the
  // template, 21 leaves a single middle column and 20 leaves none.
  for (int32_t w : {300, 100, 21, 20}) {
    const core::TRef<raster::TImage> image = Producer->GetButtonImage(0, w, 0, 0, 0);
    ASSERT_TRUE(image) << w;
    EXPECT_EQ(image->Params().Name, BuildButtonKey(Skin, 0, w, 0, 0, 0));
    raster::TDirectBitmap* pixels = Pixels(image.Get());
    ASSERT_EQ(pixels->Width(), w);
    ASSERT_EQ(pixels->Height(), 40);
    // Every mismatch is counted, but only the first four are reported, so a wholly wrong image
    // does not flood the log with thousands of lines.
    int32_t wrong = 0;
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < w; ++x)
        if (pixels->Lines32(y)[x] != TemplatePixel(SourceColumn(x, w), y) && ++wrong < 5)
          ADD_FAILURE() << "width " << w << " at " << x << "," << y;
    EXPECT_EQ(wrong, 0) << w;
  }
  EXPECT_EQ(Images.Loads, 1);  // one template, loaded once
}

// Narrower than the two bands: what fits, nothing written outside.
TEST_F(ButtonProducerTest, NarrowerThanItsBands) {
  Load(SkinIni());
  // At 15 the right band starts at 5 and overlaps the left one: (7, 0) shows column 7 - 5 + 90 =
  // 92, while (7, 35) shows column 7, because the bottom-left corner is drawn last.
  for (int32_t w : {15, 5, 1, 0, -7}) {
    const core::TRef<raster::TImage> image = Producer->GetButtonImage(0, w, 0, 0, 0);
    ASSERT_TRUE(image);
    raster::TDirectBitmap* pixels = Pixels(image.Get());
    // Zero and negative widths still give an image, one pixel wide. The right band then starts at
    // -9, and x = 0 shows column 99, the template's last, except in the bottom ten rows.
    const int32_t width = std::max(w, 1);
    ASSERT_EQ(pixels->Width(), width);
    const int32_t r = width - 10;  // the right band starts here
    for (int32_t y = 0; y < 40; ++y)
      for (int32_t x = 0; x < width; ++x) {
        // The right band and corners are drawn after the left band and the
        // top corner, the bottom-left corner last.
        const bool right = x >= r && (y < 30 || x >= 10);
        EXPECT_EQ(pixels->Lines32(y)[x], TemplatePixel(right ? x - r + 90 : x, y))
            << w << ": " << x << "," << y;
      }
  }
}

TEST_F(ButtonProducerTest, RegionsOutsideTheTemplateAreCut) {
  // The corners are chosen so that right minus left, or bottom minus top, leaves the int range if
  // taken in 32 bits. Right and Bottom keep their usual 100 and 40, so the template still has the
  // expected size and drawing is reached.
  Load(
      "[NormalState]\nLeftTop=t.png,-2147483648,-2147483648,2147483647,2147483647\n"
      "Top=t.png,500,0,90,10\nRightTop=t.png,90,-5,130,10\nRight=t.png,90,10,100,30\n"
      "RightBottom=t.png,2147483647,30,-2147483648,40\nBottom=t.png,10,30,90,40\n"
      "LeftBottom=t.png,0,30,10,2147483647\nLeft=t.png,-10,10,10,30\nCenter=t.png,-1,10,90,30\n");
  const core::TRef<raster::TImage> image = Producer->GetButtonImage(0, 300, 0, 0, 0);
  ASSERT_TRUE(image);
  // An error image carries its message as its name, so finding the key here shows that a real
  // button was drawn.
  EXPECT_EQ(image->Params().Name, BuildButtonKey(Skin, 0, 300, 0, 0, 0));
  EXPECT_EQ(Pixels(image.Get())->Width(), 300);
  // A huge width is drawn at the largest width.
  const core::TRef<raster::TImage> wide = Producer->GetButtonImage(0, INT_MAX, 0, 0, 0);
  ASSERT_TRUE(wide);
  EXPECT_EQ(Pixels(wide.Get())->Width(), kMaxButtonSide);
}

TEST_F(ButtonProducerTest, ErrorImages) {
  // The cases fail at different points: small.png is 50 wide where the skin says 100, none.png is
  // not in the map, and the last two never get a usable template size. Where the regions name
  // different files, the message takes the one of Center. A state with no regions, or outside the
  // range, has no file to name.
  struct {
    const char* Name;
    std::string Ini;
    int32_t State;
    const char16_t* Message;
  } cases[] = {
      {"template of another size", SkinIni("small.png"), 0, u"Incorrect Image: small.png"},
      {"missing template", SkinIni("none.png"), 0, u"Incorrect Image: none.png"},
      {"state without regions", SkinIni(), 1, u"Incorrect Image: "},
      {"state out of range", SkinIni(), 7, u"Incorrect Image: "},
      {"negative state", SkinIni(), -1, u"Incorrect Image: "},
      {"template too high", "[NormalState]\nBottom=t.png,0,0,0,999999\nRight=t.png,0,0,100,0\nCenter=c.png\n",
       0, u"Incorrect Image: c.png"},
      {"no template size", "[NormalState]\nCenter=c.png\n", 0, u"Incorrect Image: c.png"},
  };
  for (const auto& c : cases) {
    Load(c.Ini);
    const core::TRef<raster::TImage> image = Producer->GetButtonImage(c.State, 300, 0, 0, 0);
    ASSERT_TRUE(image) << c.Name;
    EXPECT_EQ(image->Params().Name, c.Message) << c.Name;
    // Yellow text on opaque blue.
    raster::TDirectBitmap* pixels = Pixels(image.Get());
    EXPECT_GT(pixels->Width(), 100) << c.Name;
    // The corner pixel stands for the background, so the text has to leave it uncovered.
    EXPECT_EQ(pixels->Lines32(0)[0], 0xFF0000FFu) << c.Name;
    // Only pure yellow counts; a pixel where the text's edge is mixed with the blue does not
    // match.
    int32_t yellow = 0;
    for (int32_t y = 0; y < pixels->Height(); ++y)
      for (int32_t x = 0; x < pixels->Width(); ++x) yellow += pixels->Lines32(y)[x] == 0xFFFFFF00u;
    EXPECT_GT(yellow, 100) << c.Name;
  }
}

// Skin files are the user's: cut or garbled files, NULs and a template size
// at the limits give an image of bounded size, never a fault.
TEST_F(ButtonProducerTest, ATemplateWhoseLoadRaisesGivesTheErrorImage) {
  Load(SkinIni("broken.png"));
  // The exception must end inside GetButtonImage: the caller gets an image with the message, as it
  // does for a file that is not there.
  auto raise = [](const core::UString&) -> core::TRef<raster::TImage> {
    throw core::EStreamReadError("Stream read error");
  };
  Producer->OnLoadImage = raise;
  const core::TRef<raster::TImage> image = Producer->GetButtonImage(0, 300, 0, 0, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Name, u"Incorrect Image: broken.png");
  // The producer is no longer the cache's owner once its load has failed.
  EXPECT_EQ(GetHashBitmaps()->Owner(), nullptr);
}

TEST_F(ButtonProducerTest, HostileSkinFilesGiveBoundedImages) {
  // Sixty characters end just after the R of "RightTop", sixty-one after the "Ri", so neither
  // Right nor Bottom is present to give a template size. The third text is built with an explicit
  // length because a plain C string would end at the embedded NUL.
  const std::string cases[] = {
      SkinIni().substr(0, 60),
      SkinIni().substr(0, 61),
      std::string("[NormalState]\nRight=t.png,90,10,100,30\nBottom=t.png\0,10,30,90,40\n", 64) +
          std::string(1000, '\0'),
      "[NormalState]\nRight=t.png,90,10,16384,30\nBottom=t.png,0,0,0,16384\nCenter=c.png\n",
      "\xFF\xFE[\x01\x80\n=,,,,\n[NormalState\nRight=,,,,,,,,,,,,,,\n",
  };
  for (const std::string& ini : cases) {
    Load(ini);
    const core::TRef<raster::TImage> image = Producer->GetButtonImage(0, 300, 0, 0, 0);
    ASSERT_TRUE(image);
    raster::TDirectBitmap* pixels = Pixels(image.Get());
    ASSERT_TRUE(pixels);
    // The product is taken in 64 bits so that two large sides cannot overflow and slip under the
    // limit.
    EXPECT_LE(int64_t(pixels->Width()) * pixels->Height(), int64_t(4096) * 4096) << ini.substr(0, 80);
  }
}

// A region naming a file of any length: the error image draws the start of
// the message (so it costs what a short one does) and is named by all of it.
TEST_F(ButtonProducerTest, ErrorImageOfAHugeFileName) {
  const std::string name(20000, 'x');
  Load(SkinIni(name));
  const core::TRef<raster::TImage> image = Producer->GetButtonImage(0, 300, 0, 0, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Name, u"Incorrect Image: " + core::UTF8ToUTF16(name));
  raster::TDirectBitmap* pixels = Pixels(image.Get());
  // The limit is measured by drawing a message of the greatest length, so it follows the font in
  // use and needs no fixed pixel number.
  const core::TRef<raster::TImage> cut = Producer->ErrorImage(core::UString(kMaxErrorTextLength, u'x'));
  // Drawn, not the 1 x 1 stand-in, and no wider than the longest drawn message.
  EXPECT_GT(pixels->Width(), 100);
  EXPECT_LE(pixels->Width(), Pixels(cut.Get())->Width());
}

TEST_F(ButtonProducerTest, NoCacheGivesFileOpenError) {
  Load(SkinIni());
  EndHashBitmaps();
  const core::TRef<raster::TImage> image = Producer->GetButtonImage(0, 300, 0, 0, 0);
  // The cache is restarted before the first ASSERT: a failing ASSERT leaves the function at once,
  // and the tests after it would then run without a cache.
  RestartHashBitmaps();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Params().Name, u"FileOpenError");
  EXPECT_TRUE(GetHashBitmaps());
}

TEST_F(ButtonProducerTest, ProgressStopsARegion) {
  Load(SkinIni());
  int32_t columns = 0;
  // Called once per column drawn. The count runs on across regions, so each third call stops the
  // current one: the first at 3, the second at 6, the last at 27. This works because even the
  // narrowest region has ten columns.
  auto progress = [&columns](TButtonProducer*, bool& Stop) { Stop = ++columns % 3 == 0; };
  Producer->OnProgress = progress;
  const core::TRef<raster::TImage> image = Producer->GetButtonImage(0, 300, 0, 0, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(columns, 9 * 3);  // each of the nine regions stopped after its third column
  raster::TDirectBitmap* pixels = Pixels(image.Get());
  // The centre begins at x = 10, so its three columns are 10, 11 and 12. The column after which
  // the stop was asked for is itself drawn.
  EXPECT_EQ(pixels->Lines32(15)[12], TemplatePixel(10, 15));  // centre column 3
  EXPECT_EQ(pixels->Lines32(15)[13], 0u);                     // not drawn
}

// The colour shift is the scene model's; here a stand-in hook records what the
// producer asks of it and marks the pixels it was given.
struct TShiftCall {
  raster::TDirectBitmap* Bitmap = nullptr;
  core::TRect Rect;
  int32_t Hue = 0, Saturation = 0, Lightness = 0;
  int32_t Calls = 0;
};
// Global because the hook is a plain function and has nowhere else to leave its record.
TShiftCall g_ShiftCall;

void RecordShift(raster::TDirectBitmap* Bitmap, const core::TRect& Rect, int32_t Hue, int32_t Saturation,
                 int32_t Lightness) {
  // The old Calls value is read while the new record is built, before the assignment overwrites
  // it.
  g_ShiftCall = {Bitmap, Rect, Hue, Saturation, Lightness, g_ShiftCall.Calls + 1};
  // Inverts the colour and leaves alpha alone. A second pass over the same pixels would undo the
  // first, so the test checks the number of calls as well as the pixels. Right and Bottom lie
  // outside the rectangle.
  for (int32_t y = Rect.Top; y < Rect.Bottom; ++y)
    for (int32_t x = Rect.Left; x < Rect.Right; ++x) Bitmap->Lines32(y)[x] ^= 0x00FFFFFFu;
}

// Sets a hook for the length of a block and puts the earlier one back in the destructor, which
// also runs when an ASSERT returns early. Scopes must nest, since each restores what it found. The
// record is cleared on entry, so Calls counts from zero.
class TShiftHookScope {
 public:
  explicit TShiftHookScope(TAdjustHueSaturationLightnessHook Hook)
      : Saved_(SetAdjustHueSaturationLightnessHook(Hook)) {
    g_ShiftCall = {};
  }
  ~TShiftHookScope() { SetAdjustHueSaturationLightnessHook(Saved_); }

 private:
  TAdjustHueSaturationLightnessHook Saved_;
};

TEST_F(ButtonProducerTest, ShiftsColoursThroughTheHook) {
  Load(SkinIni());
  const TShiftHookScope scope(&RecordShift);
  const core::TRef<raster::TImage> plain = Producer->GetButtonImage(0, 120, 0, 0, 0);
  EXPECT_EQ(g_ShiftCall.Calls, 0);  // no shift asks nothing
  // The shift is part of the key, so this is a separate image and the plain one keeps its colours
  // for the comparison below.
  const core::TRef<raster::TImage> shifted = Producer->GetButtonImage(0, 120, 30, 0, -10);
  EXPECT_EQ(shifted->Params().Name, u"Button: " + Skin + u":0:120:30:0:-10");
  ASSERT_EQ(g_ShiftCall.Calls, 1);
  // The hook gets the whole finished button, 120 wide, not the template of 100.
  EXPECT_EQ(g_ShiftCall.Rect, (core::TRect{0, 0, 120, 40}));
  EXPECT_EQ(g_ShiftCall.Hue, 30);
  EXPECT_EQ(g_ShiftCall.Saturation, 0);
  EXPECT_EQ(g_ShiftCall.Lightness, -10);
  raster::TDirectBitmap* got = Pixels(shifted.Get());
  raster::TDirectBitmap* base = Pixels(plain.Get());
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 120; ++x)
      ASSERT_EQ(got->Lines32(y)[x], base->Lines32(y)[x] ^ 0x00FFFFFFu) << x << "," << y;
}

TEST_F(ButtonProducerTest, WithoutAHookColoursStay) {
  Load(SkinIni());
  // A null hook is a valid setting: the shifted button is still made, with the colours of the
  // plain one.
  const TShiftHookScope scope(nullptr);
  const core::TRef<raster::TImage> plain = Producer->GetButtonImage(0, 120, 0, 0, 0);
  const core::TRef<raster::TImage> shifted = Producer->GetButtonImage(0, 120, 30, 0, -10);
  raster::TDirectBitmap* got = Pixels(shifted.Get());
  raster::TDirectBitmap* base = Pixels(plain.Get());
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 120; ++x) ASSERT_EQ(got->Lines32(y)[x], base->Lines32(y)[x]) << x << "," << y;
}

TEST(ButtonProducerHost, OneProducerPerSkin) {
  const core::TRef<TButtonProducerHost> host = core::New<TButtonProducerHost>();
  TSkinImages images;
  host->OnLoadImage = TButtonProducer::TLoadImageEvent::Of<&TSkinImages::Load>(&images);
  TButtonProducer* a = host->GetProducer(u"a");
  // A new producer gets the host's load event but no skin; the caller sees Loaded false and has to
  // load it.
  EXPECT_TRUE(a->OnLoadImage);
  EXPECT_FALSE(a->Loaded);
  const core::TRef<core::TStringStream> ini = core::New<core::TStringStream>(SkinIni());
  // The load gives the producer its name, and the host finds it by that name from here on.
  a->LoadFromStream(ini.Get(), u"a");
  EXPECT_EQ(host->GetProducer(u"a"), a);
  TButtonProducer* b = host->GetProducer(u"b");
  EXPECT_NE(b, a);
  EXPECT_EQ(host->Producers->Count(), 2);
  // An unloaded producer has no name yet: asking again makes another.
  EXPECT_NE(host->GetProducer(u"b"), b);
  // Two producers of one name: the most recently added answers.
  TButtonProducer* second = host->GetProducer(u"c");
  const core::TRef<core::TStringStream> ini2 = core::New<core::TStringStream>(SkinIni());
  second->LoadFromStream(ini2.Get(), u"a");
  EXPECT_EQ(host->GetProducer(u"a"), second);
}

// --- the cache on several threads ----------------------------------------------------

TEST(TextThreads, ButtonImageCacheLoadsEachPathOnce) {
  InstallWinVectorizer();
  TSkinImages images;
  for (int i = 0; i < 8; ++i)
    images.Images[u"threads\\" + core::UTF8ToUTF16(std::to_string(i)) + u".png"] =
        MakeTemplate(100, 40, u"x");
  std::vector<std::thread> threads;
  std::atomic<int32_t> found{0};
  // Thread t starts at path t, so the threads ask for different paths at the same moment and still
  // meet on all eight. The index t is captured by value because the loop goes on changing it.
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&images, &found, t] {
      const core::TRef<TButtonProducer> producer = core::New<TButtonProducer>();
      producer->OnLoadImage = TButtonProducer::TLoadImageEvent::Of<&TSkinImages::Load>(&images);
      const core::TRef<THashBitmaps> cache = GetHashBitmaps();
      for (int round = 0; round < 50; ++round) {
        const core::UString path =
            u"threads\\" + core::UTF8ToUTF16(std::to_string((round + t) % 8)) + u".png";
        if (cache->GetImage(path, producer.Get())) ++found;
      }
      // And whole buttons from one shared skin.
      const core::TRef<core::TStringStream> ini = core::New<core::TStringStream>(SkinIni("0.png"));
      producer->LoadFromStream(ini.Get(), u"threads");
      // The temporary image lives until the end of the full expression, long enough for the width
      // to be read.
      EXPECT_EQ(Pixels(producer->GetButtonImage(0, 150, 10, 0, 0).Get())->Width(), 150);
    });
  // The joins come before the counters are read and before images, which the threads use by
  // reference, goes out of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(found, 6 * 50);
  // Holds only if these paths were not cached earlier, so no other test here uses the "threads"
  // prefix.
  EXPECT_EQ(images.Loads, 8);
}

// The producer of a load in progress may be asked from any thread while
// loads come and go.
TEST(TextThreads, ButtonImageCacheOwnerWhileLoading) {
  const core::TRef<THashBitmaps> cache = GetHashBitmaps();
  const core::TRef<TButtonProducer> producer = core::New<TButtonProducer>();
  TButtonProducer* inLoad = nullptr;
  auto load = [&](const core::UString&) -> core::TRef<raster::TImage> {
    inLoad = cache->Owner();
    return MakeTemplate(4, 4, u"o");
  };
  producer->OnLoadImage = load;
  std::atomic<bool> done{false};
  std::atomic<int32_t> other{0};
  // Between loads the owner is null and during one it is the producer; any other pointer counts as
  // an error.
  std::thread poller([&] {
    while (!done) {
      TButtonProducer* owner = cache->Owner();
      if (owner && owner != producer.Get()) ++other;
    }
  });
  // A fresh path each time makes every call a real load. EXPECT is used because an ASSERT would
  // return with the poller still joinable, and destroying such a std::thread ends the program.
  for (int i = 0; i < 200; ++i)
    EXPECT_TRUE(cache->GetImage(u"owner\\" + core::UTF8ToUTF16(std::to_string(i)), producer.Get()));
  done = true;
  poller.join();
  EXPECT_EQ(inLoad, producer.Get());
  EXPECT_EQ(other, 0);
  EXPECT_EQ(cache->Owner(), nullptr);
}

}  // namespace
}  // namespace text
