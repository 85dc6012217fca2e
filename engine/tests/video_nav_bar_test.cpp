// The video-style navigation bar: layout and time text, the track, the sound
// button, drags, the fit rule, refused skins and the factory entry.
#include "engine/video_nav_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/nav_panel.h"
#include "engine/tests/nav_test_support.h"
#include "scene/file_accessor.h"
#include "text/font_utils.h"
#include "text/vector_text.h"
#include "text/win_vectorizer.h"
#include "tests/support/test_paths.h"

namespace engine {
namespace {

using nav_test::IniOf;
using nav_test::Solid;

// The skin that most tests here start from, often with one value replaced. At scale 1 in 800
// pixels its numbers give the layout the tests expect: LeftSpace 4, three buttons of 16 and
// ButtonsTrackSpace 6 put the track start at 58. From the right, 4 + 40 + 4 + 16 + 4 leave 732 for
// the end of the digits. Changing a value here shifts the constants written out in the tests
// below.
const char* const kVideoSkin = R"([Common]
VideoStyle=1
BgLeft=4
BgRight=4
flnm_back=back.png
[Pixel positions]
BarSize=400,20
BtnSize=16,16
DigitSize=6,10
TrackHeight=4
VolumeControlLength=40
LeftSpace=4
ButtonsTrackSpace=6
TrackDigitsSpace=4
DigitsSoundBtnSpace=4
SoundBtnTrackSpace=4
RightSpace=4
[Trackbar]
flnm_Line=line.png
flnm_Polzun=thumb.png
[Buttons]
flnm_Normal=normal.png
flnm_Hover=hover.png
flnm_Click=click.png
)";

// A bar with its host played by the fixture: the callbacks record what the bar asks for in Clicks,
// Times and Volumes and answer from Paused and Duration. The lambdas hold this, so a TVideoBar
// must stay where it was built and not be copied or moved.
struct TVideoBar {
  core::TRef<TVideoNavBar> Bar = core::New<TVideoNavBar>();
  nav_test::TPictures Pictures;
  std::vector<int32_t> Clicks;
  std::vector<double> Times, Volumes;
  bool Paused = true;
  double Duration = 60000;
  bool Loaded = false;
  explicit TVideoBar(const std::string& Skin = kVideoSkin, int32_t Width = 800, double Scale = 1,
                     const UString& Folder = u"skin/") {
    text::InstallWinVectorizer();
    // Sizes follow the skin: the button strips are 112 wide, seven buttons of 16, and the thumb is
    // 8 wide, so its centre lies 4 pixels right of its left edge. The expected thumb positions
    // below rest on that 8.
    Pictures.Items[u"back.png"] = Solid(20, 20, 0xC0202020);
    Pictures.Items[u"line.png"] = Solid(10, 4, 0xFF808080);
    Pictures.Items[u"thumb.png"] = Solid(8, 12, 0xFFF0F0F0);
    Pictures.Items[u"normal.png"] = Solid(112, 16, 0xFF3050A0);
    Pictures.Items[u"hover.png"] = Solid(112, 16, 0xFF5070C0);
    Pictures.Items[u"click.png"] = Solid(112, 16, 0xFF102040);
    // The picture source has to be in place before Load, which asks for the pictures by name.
    Pictures.Install(Bar.Get());
    // Index -1 is play/pause. Toggling Paused here closes the loop as a real host would: the bar
    // sends -1 and then sees the new state through IsPaused.
    Bar->OnButtonClick = [this](TCustomNavBar*, int32_t I) {
      Clicks.push_back(I);
      if (I == -1) Paused = !Paused;
    };
    Bar->IsPaused = [this]() { return Paused; };
    Bar->RequestTime = [this](TCustomNavBar*, double T) { Times.push_back(T); };
    Bar->OnSetVolume = [this](TCustomNavBar*, double V) { Volumes.push_back(V); };
    Bar->GetDuration = [this]() { return Duration; };
    // The result is kept rather than asserted, because some tests expect the skin to be refused.
    // Width and scale are still set afterwards, so a refused bar goes through those calls too.
    Loaded = Bar->Load(IniOf(Skin).Get(), Folder);
    Bar->SetAreaWidth(Width);
    Bar->SetScale(Scale);
  }
  // Brings the bar to a playing layout: two custom buttons, which with play/pause make three, the
  // time text for the new duration, and a volume for the mute test to restore. Duration is set
  // first because the bar reads it through GetDuration.
  void Buttons(double NewDuration) {
    Duration = NewDuration;
    Bar->SetButtons({0, 1});
    Bar->Update(0);
    Bar->SetVolume(0.8);
  }
};

TEST(VideoNavBar, HoursFromAnHourOnAndTheTrackSixDigitsShorter) {
  // The two durations are one millisecond apart, on either side of the hour. 3599999 still reads
  // 59:59, as the fraction of a second is cut off and not rounded up.
  TVideoBar a, b;
  a.Buttons(3599999);
  b.Buttons(3600000);
  ASSERT_FALSE(a.Bar->Disabled);
  ASSERT_FALSE(b.Bar->Disabled);
  EXPECT_FALSE(a.Bar->ShowHours);
  EXPECT_TRUE(b.Bar->ShowHours);
  EXPECT_EQ(a.Bar->TimeText(), u"00:00 / 59:59");
  EXPECT_EQ(b.Bar->TimeText(), u"0:00:00 / 1:00:00");
  // The longer text needs six more characters of 6 pixels, and they come off the track: its end
  // moves left by 36 while its start stays.
  EXPECT_EQ(a.Bar->TrackEnd() - b.Bar->TrackEnd(), 6 * 6);
  // The layout of the skin at scale 1 in 800 pixels, three buttons wide.
  EXPECT_EQ(a.Bar->TrackStart(), 4 + 3 * 16 + 6);
  EXPECT_EQ(a.Bar->DigitsEnd(), 800 - 4 - 40 - 4 - 16 - 4);
  EXPECT_EQ(a.Bar->TrackEnd(), 800 - 4 - 40 - 4 - 16 - 4 - 72);
  ASSERT_TRUE(a.Bar->Bitmap);
  EXPECT_EQ(a.Bar->Bitmap->Width(), 800);
  EXPECT_EQ(a.Bar->Bitmap->Height(), 20);
}

TEST(VideoNavBar, TimePastTheDurationWraps) {
  TVideoBar a, b;
  a.Buttons(60000);
  b.Buttons(60000);
  a.Bar->Update(5000);
  // 65000 is 5000 past the 60000 duration, so both bars must show the same place.
  b.Bar->Update(65000);
  EXPECT_EQ(a.Bar->ThumbCentre(), b.Bar->ThumbCentre());
  EXPECT_EQ(b.Bar->TimeText(), u"00:05 / 01:00");
  // The thumb runs from TrackStart + ThumbW / 2 over the track less the thumb.
  const int32_t start = 58, end = 800 - 4 - 40 - 4 - 16 - 4 - 72;
  // Worked through: the track runs from 58 to 660, less the 8-pixel thumb that is 594 of travel.
  // 5000 x 594 / 60000 is 49.5, which lround takes up to 50, so the centre is 58 + 50 + 4 = 112.
  // Truncating instead would miss by one pixel.
  EXPECT_EQ(a.Bar->ThumbCentre(), start + int32_t(std::lround(5000.0 * (end - 8 - start) / 60000)) + 4);
}

TEST(VideoNavBar, TimeTextsAtTheExtremes) {
  // Negative and NaN times count as zero, and times past the duration wrap: 3600000 in 3599999
  // leaves 1 ms, shown as 00:00. With a zero duration there is nothing to wrap by, so 59000 stays
  // 00:59. INT32_MAX ms is 596 hours, 31 minutes and 23 seconds, of which just the last two hour
  // digits are shown.
  const struct {
    double Duration, Time;
    const char16_t* Text;
  } cases[] = {
      {60000, 0, u"00:00 / 01:00"},
      {60000, -1, u"00:00 / 01:00"},
      {60000, double(NAN), u"00:00 / 01:00"},
      {60000, 1e300, u"00:20 / 01:00"},  // the exact remainder of the double
      {3599999, 3599998, u"59:59 / 59:59"},
      {3599999, 3600000, u"00:00 / 59:59"},
      {3600000, 3599999, u"0:59:59 / 1:00:00"},
      {double(INT32_MAX), double(INT32_MAX) - 1, u"96:31:23 / 96:31:23"},
      {0, 59000, u"00:59 / 00:00"},
      {0, double(NAN), u"00:00 / 00:00"},
  };
  for (const auto& c : cases) {
    TVideoBar v;
    v.Buttons(c.Duration);
    ASSERT_FALSE(v.Bar->Disabled);
    v.Bar->Update(c.Time);
    EXPECT_EQ(v.Bar->TimeText(), c.Text) << c.Duration << " " << c.Time;
    // The three characters of " / " are one glyph, so a text of 13 characters has 11 glyphs.
    EXPECT_EQ(v.Bar->TimeGlyphs().size(), std::u16string_view(c.Text).size() - 2) << c.Time;
    if (std::isnan(c.Time)) {
      // A NaN time leaves the thumb at the very start, its centre half of 8 pixels into the track.
      EXPECT_EQ(v.Bar->ThumbCentre(), v.Bar->TrackStart() + 4);
    }
  }
}

TEST(VideoNavBar, TheSoundButtonMutesAndRestores) {
  TVideoBar v;
  v.Buttons(60000);
  // The middle of the 16-pixel sound button, halfway down the 20-pixel bar.
  const int32_t x = v.Bar->SoundButtonX() + 8, y = 10;
  v.Bar->MouseEvent(1, 0x10, x, y, nmDown);
  v.Bar->MouseEvent(1, 0, x, y, nmUp);
  v.Bar->MouseEvent(1, 0x10, x, y, nmDown);
  v.Bar->MouseEvent(1, 0, x, y, nmUp);
  // The first click mutes to 0 and the second brings back the 0.8 set in Buttons. Exactly two
  // entries also show that SetVolume itself does not call OnSetVolume; just the user's clicks do.
  EXPECT_EQ(v.Volumes, (std::vector<double>{0, 0.8}));
  EXPECT_DOUBLE_EQ(v.Bar->Volume, 0.8);
}

TEST(VideoNavBar, ADragWhilePausedPlaysThenPausesOnRelease) {
  TVideoBar v;
  v.Buttons(60000);
  ASSERT_TRUE(v.Paused);
  const int32_t thumb = v.Bar->ThumbCentre();
  // A press on the centre of the thumb starts the drag without moving it. The fixture starts
  // paused, so the bar has to send -1 to play, and must remember to send it again on release.
  v.Bar->MouseEvent(1, 0x10, thumb, 10, nmDown);
  EXPECT_EQ(v.Clicks, std::vector<int32_t>{-1});  // plays during the drag
  EXPECT_TRUE(v.Bar->Playing);
  v.Bar->MouseEvent(0, 0x10, thumb + 100, 10, nmMove);
  v.Bar->MouseEvent(0, 0x10, thumb + 200, 10, nmMove);
  v.Bar->MouseEvent(1, 0, thumb + 200, 10, nmUp);
  EXPECT_EQ(v.Clicks, (std::vector<int32_t>{-1, -1}));  // paused again
  EXPECT_TRUE(v.Paused);
  EXPECT_FALSE(v.Bar->Playing);
  // Two moves and the release ask for a time each; the press asks for none.
  ASSERT_EQ(v.Times.size(), 3u);
  // Milliseconds for a pixel of travel: 60000 / (660 - 58 - 8) is about 101, so 100 pixels seek to
  // about 10101. Times are compared as doubles, because the request is not rounded to whole
  // milliseconds.
  const double per = 60000.0 / (v.Bar->TrackEnd() - v.Bar->TrackStart() - 8);
  EXPECT_NEAR(v.Times[0], 100 * per, 1e-6);
  EXPECT_NEAR(v.Times[2], 200 * per, 1e-6);
  EXPECT_FALSE(v.Bar->Dragging);
}

TEST(VideoNavBar, TheFitRuleEndsForEveryWidth) {
  TVideoBar v;
  ASSERT_TRUE(v.Loaded);
  // Widths from 1 up cover areas that can never hold a bar, those where the scale has to shrink,
  // and those that fit at once. A bar that stays enabled must keep more than 100 pixels of travel
  // and at least one pixel of height.
  for (int32_t w = 1; w <= 2000; ++w) {
    v.Bar->SetAreaWidth(w);
    // The scale is set again for each width, because fitting the previous one may have lowered
    // Scale.
    v.Bar->SetScale(1);
    if (!v.Bar->Disabled) {
      EXPECT_GT(v.Bar->TrackEnd() - v.Bar->TrackStart() - v.Bar->ThumbW * v.Bar->Scale, 100) << w;
      EXPECT_GE(v.Bar->BarPixelHeight(), 1) << w;
    }
  }
  v.Bar->SetAreaWidth(100);
  v.Bar->SetScale(1);
  EXPECT_TRUE(v.Bar->Disabled);  // too narrow at the start
  // With the play button alone the track would run from 26 to 110 at scale 1, which less the thumb
  // is 76 and not over 100. At half the scale it runs from 13 to 180, leaving 163, so the bar fits
  // by shrinking instead of being disabled.
  v.Bar->SetAreaWidth(250);
  v.Bar->SetScale(1);
  EXPECT_FALSE(v.Bar->Disabled);
  EXPECT_LT(v.Bar->Scale, 1);
}

TEST(VideoNavBar, TheFitRuleEndsWhenHalvingCannotGiveTheTrackItsTravel) {
  // Tiny elements: the track has travel at the start, but never 100 pixels
  // in an area of 100 pixels or less, however small the scale.
  std::string skin = kVideoSkin;
  for (auto [from, to] : {std::pair{"BtnSize=16,16", "BtnSize=1,1"}, {"DigitSize=6,10", "DigitSize=1,1"},
                          {"VolumeControlLength=40", "VolumeControlLength=0"}, {"LeftSpace=4", "LeftSpace=0"},
                          {"ButtonsTrackSpace=6", "ButtonsTrackSpace=0"}, {"RightSpace=4", "RightSpace=0"},
                          {"TrackDigitsSpace=4", "TrackDigitsSpace=0"}, {"DigitsSoundBtnSpace=4", "DigitsSoundBtnSpace=0"},
                          {"SoundBtnTrackSpace=4", "SoundBtnTrackSpace=0"}})
    skin.replace(skin.find(from), strlen(from), to);
  TVideoBar v(skin, 60);
  EXPECT_TRUE(v.Bar->Disabled);
  for (int32_t w = 1; w <= 2000; ++w) {
    v.Bar->SetAreaWidth(w);
    v.Bar->SetScale(1);
    if (!v.Bar->Disabled) {
      EXPECT_GT(v.Bar->TrackEnd() - v.Bar->TrackStart() - v.Bar->ThumbW * v.Bar->Scale, 100) << w;
    }
    // The track lies inside the area, so at 100 pixels or less its travel cannot exceed 100 at any
    // scale. Halving must therefore stop by itself and disable the bar.
    if (w <= 100) {
      EXPECT_TRUE(v.Bar->Disabled) << w;
    }
  }
}

TEST(VideoNavBar, ATargetHeightWithoutASkinDisables) {
  core::TRef<TVideoNavBar> bar = core::New<TVideoNavBar>();
  bar->SetTargetHeight(40);
  EXPECT_TRUE(bar->Disabled);
  EXPECT_TRUE(std::isfinite(bar->Scale));  // nothing was divided by the missing height
  // Events and updates still arrive at a bar that never loaded a skin; they have to pass without
  // effect and without making a bitmap.
  bar->MouseEvent(1, 0, 5, 5, nmDown);
  bar->Update(1000);
  EXPECT_FALSE(bar->Bitmap);
}

TEST(VideoNavBar, HugeScalesAndHeightsOnlyDisable) {
  // A scale far beyond any bar (from a show's view scale) must not overflow
  // the layout's sums, with or without buttons.
  for (double scale : {1e30, 1e9, 3e7, double(INFINITY), -1.0, 0.0}) {
    // At 3e7 one 16-pixel button is 4.8e8 wide and fits an int32, but five together do not. That
    // is why the thousand buttons are tried as well as single sizes. Infinity, negative and zero
    // scales have to end in Disabled too.
    TVideoBar v;
    v.Bar->SetScale(scale);
    EXPECT_TRUE(v.Bar->Disabled) << scale;
    v.Bar->SetButtons(std::vector<int32_t>(1000, 1));
    EXPECT_TRUE(v.Bar->Disabled) << scale;
    if (scale > 1) {
      // Even a disabled layout keeps its track empty, its start not before its end, where a
      // wrapped sum could make it look wide.
      EXPECT_GE(v.Bar->TrackStart(), v.Bar->TrackEnd()) << scale;
    }
  }
  // The scale comes from dividing the height by the skin's 20, so 100000000 asks for a scale of
  // five million, and INT32_MIN for a negative one.
  for (int32_t height : {INT32_MAX, 100000000, INT32_MIN}) {
    TVideoBar v;
    v.Bar->SetTargetHeight(height);
    EXPECT_TRUE(v.Bar->Disabled) << height;
    v.Bar->Update(1000);
    EXPECT_FALSE(v.Bar->Bitmap) << height;
  }
}

TEST(VideoNavBar, DigitsFarTallerThanWideAreRefused) {
  // Digits 1 pixel wide and 8192 high in a bar 1999 pixels wide: their glyphs
  // would take a gigabyte and seconds to render for a strip of 12 pixels.
  std::string skin = kVideoSkin;
  skin.replace(skin.find("BarSize=400,20"), 14, "BarSize=400,8192");
  skin.replace(skin.find("DigitSize=6,10"), 14, "DigitSize=1,8192");
  TVideoBar v(skin, 1999);
  // Load accepts the skin, so the refusal comes later, when the glyphs are due at the scale in
  // use. LoadError is filled then as well, although Load returned true.
  ASSERT_TRUE(v.Loaded);
  EXPECT_TRUE(v.Bar->Disabled);
  EXPECT_TRUE(v.Bar->DigitGlyphs.empty());
  EXPECT_NE(v.Bar->LoadError.find(u"[Pixel positions] DigitSize"), UString::npos);
  // The same bar with digits of a sensible shape plays.
  std::string fair = kVideoSkin;
  fair.replace(fair.find("BarSize=400,20"), 14, "BarSize=400,200");
  fair.replace(fair.find("DigitSize=6,10"), 14, "DigitSize=60,100");
  TVideoBar w(fair, 1999);
  EXPECT_FALSE(w.Bar->Disabled) << w.Bar->Scale;
  EXPECT_TRUE(w.Bar->LoadError.empty());
}

TEST(VideoNavBar, PicturesTogetherAreBounded) {
  // Six pictures of 5000 x 5000 (one bitmap, handed out for every name):
  // 150 million pixels for a bar of 400 x 20 are refused at the last one.
  const core::TRef<raster::TSysBitmap> big = NewNavBitmap(5000, 5000);
  ASSERT_TRUE(big);
  core::TRef<TVideoNavBar> bar = core::New<TVideoNavBar>();
  int32_t loads = 0;
  // The lambda refers to loads and big in this test, and is handed on to the second bar below, so
  // both locals must outlive the two Load calls.
  bar->LoadPicture = [&](TCustomNavBar*, const UString&) {
    ++loads;
    return big;
  };
  EXPECT_FALSE(bar->Load(IniOf(kVideoSkin).Get(), u"skin/"));
  // All six pictures were asked for, so it is the running total that refuses the sixth: 125
  // million pixels pass and 150 million do not.
  EXPECT_EQ(loads, 6);
  EXPECT_NE(bar->LoadError.find(u"[Buttons] flnm_Click: "), UString::npos);
  // Five of them are a skin like any other.
  std::string five = kVideoSkin;
  five.replace(five.find("flnm_Click=click.png"), 20, "");
  core::TRef<TVideoNavBar> ok = core::New<TVideoNavBar>();
  ok->LoadPicture = bar->LoadPicture;
  EXPECT_TRUE(ok->Load(IniOf(five).Get(), u"skin/"));
}

TEST(VideoNavBar, TheTimeTextIsTheProducersGlyphsPlacedInItsSpace) {
  std::string skin = kVideoSkin;
  // Without a background picture the bitmap is transparent under the text, so the glyphs' bytes
  // can be compared directly instead of after blending.
  skin.replace(skin.find("flnm_back=back.png"), 18, "");  // a transparent ground
  TVideoBar v(skin);
  v.Buttons(125000);
  v.Bar->Update(62000);
  ASSERT_FALSE(v.Bar->Disabled);
  EXPECT_EQ(v.Bar->TimeText(), u"01:02 / 02:05");
  // The glyphs of "0".."9", ":", " / " in the default font, 10 pixels high.
  text::TFontParams font;
  text::GetBuiltInDefaultFont(font);
  // Font utilities, when present, override the built-in font. The comparison below is byte for
  // byte, so it holds only if this picks the font the bar drew with.
  if (text::FontUtils()) text::FontUtils()->GetDefaultFont(font);
  std::map<char16_t, core::TRef<raster::TImage>> glyphs;
  int32_t width = 0, height = 0;
  const UString shown = u"01:02 / 02:05";
  std::vector<UString> parts;
  // Splits the text as the bar does: " / " is one part and the two characters after its first
  // space are skipped, any other character stands alone. This text gives 11 parts.
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i] == u' ') {
      parts.push_back(u" / ");
      i += 2;
    } else {
      parts.push_back(UString(1, shown[i]));
    }
  }
  std::vector<core::TRef<raster::TImage>> images;
  for (const UString& part : parts) {
    core::TRef<core::TStringList> lines = core::New<core::TStringList>();
    lines->Add(part);
    core::TRef<text::TSimpleVectorText> vt = text::CreateVectorText(font, lines.Get());
    ASSERT_TRUE(vt);
    float w, h;
    // The height at scale 1 is needed before rendering: 10.0 / h is the factor that makes the
    // glyph 10 pixels high, the DigitSize height.
    vt->GetSize(1, 0, w, h);
    core::TRef<text::TTextProducer> producer = core::New<text::TTextProducer>();
    // Detach gives up the local reference, so vt must not be used after this line.
    producer->SetVectorText(vt.Detach(), true);
    images.push_back(producer->RenderBitmap(0xFFFFFFFF, 0x00FFFFFF, 10.0 / h));
    ASSERT_TRUE(images.back());
    width += images.back()->GetBitmap()->Width();
    height = std::max(height, images.back()->GetBitmap()->Height());
  }
  // From TrackEnd + TrackDigitsSpace, centred in the space up to DigitsEnd.
  const int32_t trackEnd = 800 - 4 - 40 - 4 - 16 - 4 - 72, digitsEnd = 800 - 4 - 40 - 4 - 16 - 4;
  // The space runs from 664 to 732, which is 68 pixels. The rest is halved as an integer: a text
  // 57 wide would leave 11, so it would start 5 pixels in, at 669.
  int32_t x = trackEnd + 4 + (digitsEnd - (trackEnd + 4) - width) / 2;
  const int32_t y = (20 - height) / 2;
  int32_t worst = 0;
  for (auto& image : images) {
    raster::TSysBitmap* g = image->GetSysBitmap(true, false, false);
    for (int32_t gy = 0; gy < g->Height(); ++gy) {
      for (int32_t gx = 0; gx < g->Width(); ++gx) {
        const uint8_t* p = g->ScanLines8(gy) + gx * 4;
        const uint8_t* q = v.Bar->Bitmap->ScanLines8(y + gy) + (x + gx) * 4;
        // Where both pixels are fully transparent their colour bytes do not show, so a difference
        // there is not counted.
        if (p[3] == 0 && q[3] == 0) continue;
        for (int32_t k = 0; k < 4; ++k) worst = std::max(worst, std::abs(p[k] - q[k]));
      }
    }
    // Glyphs follow one another with no gap, by their own bitmap width and not by the 6 pixels of
    // DigitSize.
    x += g->Width();
  }
  EXPECT_EQ(worst, 0);
}

TEST(VideoNavBar, AnEmptyFolderReadsFromTheRoot) {
  TVideoBar v(kVideoSkin, 800, 1, u"");
  ASSERT_TRUE(v.Loaded);
  // With no folder the name is asked for as it stands in the skin, with no separator put before
  // it.
  EXPECT_EQ(v.Pictures.Asked.front(), u"back.png");
  v.Buttons(60000);
  EXPECT_FALSE(v.Bar->Disabled);
}

TEST(VideoNavBar, MalformedSkinsAreRefused) {
  // Key is the text LoadError has to contain, so a skin's maker learns which entry is wrong. The
  // cases are a zero or absent height, zero sizes, a digit of 30 in a bar of 20, a bar above the
  // size limit (8192 is accepted above) and a negative space.
  const struct {
    const char* From;
    const char* To;
    const char16_t* Key;
  } cases[] = {
      {"BarSize=400,20", "BarSize=400,0", u"[Pixel positions] BarSize"},
      {"BarSize=400,20", "BarSize=400", u"[Pixel positions] BarSize"},
      {"BtnSize=16,16", "BtnSize=0,16", u"[Pixel positions] BtnSize"},
      {"DigitSize=6,10", "DigitSize=0,0", u"[Pixel positions] DigitSize"},
      {"DigitSize=6,10", "DigitSize=6,30", u"[Pixel positions] DigitSize"},
      {"BarSize=400,20", "BarSize=400,9000", u"[Pixel positions] BarSize"},
      {"LeftSpace=4", "LeftSpace=-4", u"[Pixel positions] LeftSpace"},
  };
  for (const auto& c : cases) {
    std::string skin = kVideoSkin;
    skin.replace(skin.find(c.From), strlen(c.From), c.To);
    TVideoBar v(skin);
    EXPECT_FALSE(v.Loaded) << c.To;
    EXPECT_NE(v.Bar->LoadError.find(c.Key), UString::npos) << c.To;
    EXPECT_TRUE(v.Bar->Disabled);
  }
  // A digit that renders with no height.
  std::string skin = kVideoSkin;
  skin.replace(skin.find("DigitSize=6,10"), 14, "DigitSize=6,1");
  // The size is positive as written, but at scale 0.5 a digit 1 high comes to half a pixel. Such a
  // refusal depends on the scale and can only be found after it is set.
  TVideoBar v(skin, 800, 0.5);
  EXPECT_TRUE(v.Bar->Refused());
  EXPECT_NE(v.Bar->LoadError.find(u"[Pixel positions] DigitSize"), UString::npos);
}

TEST(VideoNavBar, APanelDropsARefusedVideoSkinAndLogsOnce) {
  std::string skin = kVideoSkin;
  skin.replace(skin.find("DigitSize=6,10"), 14, "DigitSize=6,0");
  const std::string file = testing::TempDir() + "nav_video_refusal.ini";
  std::ofstream(file, std::ios::binary) << skin;
  // Has to exist before LoadSkin to collect the line it logs.
  nav_test::TLogLines log;
  core::TRef<scene::TFileAccessor> accessor = scene::CreateRealFileAccessor();
  core::TRef<TNavPanel> panel = core::New<TNavPanel>();
  panel->Accessor = accessor.Get();
  panel->SetLayout(10, {0, 100}, {0, 100}, {0, 0, 1280, 720});
  panel->LoadSkin(UString(file.begin(), file.end()), 60000, 1, true, true);
  EXPECT_FALSE(panel->Bar);
  // The bar is dropped but the panel still knows that the skin asked for the video style.
  EXPECT_TRUE(panel->VideoStyle);
  ASSERT_EQ(log.Lines.size(), 1u);
  EXPECT_NE(log.Lines[0].find(u"[Pixel positions] DigitSize"), UString::npos);
}

TEST(VideoNavBar, TheFactoryMakesVideoBarsForVideoOnly) {
  // The factory knows the video bar only once it is registered, so this comes before the first
  // CreateNavBar. The name is matched by case: "Video" gets the ordinary bar, as does an empty
  // name.
  RegisterVideoNavBar();
  EXPECT_NE(dynamic_cast<TVideoNavBar*>(CreateNavBar(u"video").Get()), nullptr);
  EXPECT_NE(dynamic_cast<TNavBar*>(CreateNavBar(u"Video").Get()), nullptr);
  EXPECT_NE(dynamic_cast<TNavBar*>(CreateNavBar(u"").Get()), nullptr);
}

TEST(VideoNavBar, ExitButtonInTheUpperHalfOnly) {
  TVideoBar v;
  bool upper = false;
  // Set before Buttons, so that the layout made there already includes the exit image. The flag is
  // held by reference and can be flipped between events.
  v.Bar->IsUpperHalf = [&upper]() { return upper; };
  int32_t exits = 0;
  v.Bar->OnExitImageChanged = [&exits](TCustomNavBar*, const core::TRect&) { ++exits; };
  v.Buttons(60000);
  ASSERT_TRUE(v.Bar->ExitBitmap);
  EXPECT_EQ(exits, 1);
  // The exit image is as wide as the bar is high, 20 at scale 1.
  EXPECT_EQ(v.Bar->ExitBitmap->Width(), 20);
  upper = true;
  // In the bar, the point 10, 10 would be on the play button, which spans 4 to 20. Getting -2 and
  // not -1 shows that the half decides before the position does.
  v.Bar->MouseEvent(1, 0x10, 10, 10, nmDown);
  EXPECT_EQ(v.Clicks, std::vector<int32_t>{-2});
  v.Bar->MouseEvent(1, 0, 10, 10, nmUp);
  upper = false;
  v.Bar->MouseEvent(1, 0x10, 4 + 16 + 8, 10, nmDown);  // the first custom button
  v.Bar->MouseEvent(1, 0, 4 + 16 + 8, 10, nmUp);
  EXPECT_EQ(v.Clicks, (std::vector<int32_t>{-2, 0}));
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

// A video skin on disk (the pictures of the bar tests' fixture copied beside it).
struct TVideoPanel {
  // Real files are needed here, because the panel reads the skin and its pictures through the file
  // accessor and not from the in-memory pictures used above.
  std::string Folder = testing::TempDir() + "nav_video_panel/";
  core::TRef<scene::TFileAccessor> Accessor = scene::CreateRealFileAccessor();
  core::TRef<TNavPanel> Panel = core::New<TNavPanel>();
  std::vector<core::TRect> Bars, Exits;
  explicit TVideoPanel(bool ExitAllowed) {
    text::InstallWinVectorizer();
    std::filesystem::create_directories(Folder);
    const std::string fixture = ::test_support::FixtureDir("nav_skin");
    for (const char* name : {"cells.png", "bgs.png", "buttons.png"})
      std::filesystem::copy_file(fixture + name, Folder + name, std::filesystem::copy_options::overwrite_existing);
    std::ofstream(Folder + "video.ini", std::ios::binary) << R"([Common]
VideoStyle=1
flnm_back=cells.png
[Pixel positions]
BarSize=600,24
BtnSize=10,24
DigitSize=5,10
TrackHeight=4
VolumeControlLength=30
LeftSpace=2
RightSpace=2
[Trackbar]
flnm_Line=bgs.png
flnm_Polzun=cells.png
[Buttons]
flnm_Normal=buttons.png
flnm_Hover=buttons.png
flnm_Click=buttons.png
)";
    // Buttons, accessor, layout and callbacks are all set before LoadSkin, because the tests look
    // at the reported rectangles straight after it. Setting a callback later would miss them.
    Panel->CustomButtons->Add(u"forward");
    Panel->Accessor = Accessor.Get();
    Panel->SetLayout(10, {0, 0}, {0, 0}, {0, 0, 1280, 720});
    Panel->OnNavImage = [this](raster::TImage*, const core::TRect& R, int32_t&) { Bars.push_back(R); };
    Panel->OnExitImage = [this](raster::TImage*, const core::TRect& R, int32_t&) { Exits.push_back(R); };
    Panel->LoadSkin(UString(Folder.begin(), Folder.end()) + u"video.ini", 60000, 1, true, ExitAllowed);
  }
};

TEST(VideoNavPanel, TheVideoScaleSizesTheBarAtTheBottomCentreAndTheExitAtTheTopRight) {
  TVideoPanel v(true);
  ASSERT_TRUE(v.Panel->Bar);
  auto* bar = dynamic_cast<TVideoNavBar*>(v.Panel->Bar.Get());
  ASSERT_NE(bar, nullptr);
  ASSERT_FALSE(bar->Disabled);
  EXPECT_FLOAT_EQ(bar->Scale, 3);  // 720 x 10 % / 24
  ASSERT_FALSE(v.Bars.empty());
  EXPECT_EQ(v.Bars.back(), (core::TRect{0, 720 - 72, 1280, 720}));
  ASSERT_FALSE(v.Exits.empty());
  // A square of the bar's height, 24 x 3 = 72, in the top right corner; its middle is 36 pixels
  // from both edges.
  EXPECT_EQ(v.Exits.back(), (core::TRect{1280 - 72, 0, 1280, 72}));
  // The exit image in the upper half: exit.
  EXPECT_EQ(v.Panel->PanelMouseDown(1, 0, 1280 - 36, 36).Kind, project::akExit);
  // Each press is let go before the next one. At scale 3 the left space is 6 and a button is 30
  // wide, so the middles of the two buttons are at 6 + 15 and 6 + 30 + 15.
  v.Panel->PanelMouseUp(1, 0, 1280 - 36, 36);
  // The play/pause button: pause.
  EXPECT_EQ(v.Panel->PanelMouseDown(1, 0, 6 + 15, 720 - 36).Kind, project::akPause);
  v.Panel->PanelMouseUp(1, 0, 6 + 15, 720 - 36);
  // The custom button: the next slide.
  EXPECT_EQ(v.Panel->PanelMouseDown(1, 0, 6 + 30 + 15, 720 - 36).Kind, project::akNextSlide);
}

TEST(VideoNavPanel, WithoutTheExitEveryPointGoesToTheBar) {
  TVideoPanel v(false);
  ASSERT_TRUE(v.Panel->Bar);
  EXPECT_FALSE(v.Panel->Bar->ExitBitmap);
  EXPECT_FALSE(v.Panel->Bar->IsUpperHalf);
  EXPECT_TRUE(v.Exits.empty());
  // The same point that exits when the exit is allowed. Here it goes to the bar, lies above it and
  // does nothing.
  EXPECT_EQ(v.Panel->PanelMouseDown(1, 0, 1280 - 36, 36).Kind, project::akNone);
  EXPECT_FALSE(v.Panel->InUpperHalf);
}

}  // namespace
}  // namespace engine

namespace engine {
namespace {

TEST(VideoNavPanel, AThumbDraggedIntoTheUpperHalfSeeksWhereItWasLetGo) {
  TVideoPanel v(true);
  auto* bar = dynamic_cast<TVideoNavBar*>(v.Panel->Bar.Get());
  ASSERT_TRUE(bar);
  ASSERT_FALSE(bar->Disabled);
  std::vector<double> times;
  // Replaces the handler on the panel's bar, so the requests are recorded here.
  bar->RequestTime = [&times](TCustomNavBar*, double T) { times.push_back(T); };
  const int32_t low = 720 - 36, high = 300;  // the bar's row; a point above the middle
  v.Panel->PanelMouseDown(1, 0x10, bar->ThumbCentre(), low);
  // The first move sets the reference time at x 700. The next move and the release keep that x and
  // only cross the middle at 360, so a drag that stays with the bar must ask for the same time
  // again.
  v.Panel->PanelMouseMove(0, 0x10, 700, low);
  v.Panel->PanelMouseMove(0, 0x10, 700, high);
  v.Panel->PanelMouseUp(1, 0, 700, high);
  ASSERT_FALSE(times.empty());
  EXPECT_NEAR(times.back(), times.front(), 1e-9);  // not the start of the show
  // 700 is past the middle of the track, so the time is over half of 60000.
  EXPECT_GT(times.back(), 30000);
  EXPECT_FALSE(bar->Dragging);
  // A press on the exit image let go in the lower half clicks nothing there.
  EXPECT_EQ(v.Panel->PanelMouseDown(1, 0, 1280 - 36, 36).Kind, project::akExit);
  EXPECT_NE(v.Panel->PanelMouseUp(1, 0, 6 + 15, low).Kind, project::akPause);
  // Without a press the halves switch as the pointer moves.
  v.Panel->PanelMouseMove(0, 0, 640, high);
  EXPECT_TRUE(v.Panel->InUpperHalf);
  v.Panel->PanelMouseMove(0, 0, 640, low);
  EXPECT_FALSE(v.Panel->InUpperHalf);
}

}  // namespace
}  // namespace engine
