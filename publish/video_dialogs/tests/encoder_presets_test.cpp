// The presets' computations against values worked out by hand (time bases,
// bit rates, rate numbers, preset sizes, frame-rate captions), the output
// names proposed and accepted, the adapter prefix from display-device vendor
// files, and the shipped and broken preset files.
#include "publish/video_dialogs/encoder_presets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/string_utils.h"
#include "core/tests/test_support.h"
#include "core/utf8.h"
#include "os/special_folders.h"
#include "tests/support/test_paths.h"

namespace publish {
namespace {

using core::test_support::TTempFolder;
using core::test_support::WriteAll;

UString U(const std::string& S) { return core::UTF8ToUTF16(S); }
std::string N(const UString& S) { return core::UTF16ToUTF8(S); }

// Resolves against the source tree, so the tests that use it read the real data files there rather
// than a copy in a temporary folder.
UString DataFile(const std::string& Name) { return U(test_support::SourceDir() + "/data/" + Name); }

// Parses preset text held in memory, so a test needs no file on disk. A parse failure is recorded
// without stopping the test, and the document is still returned. Callers hand on the raw pointer
// from Get(), so the returned reference has to live as long as that pointer is used.
core::TRef<ini::TIniFile> Doc(const std::string& Text) {
  auto doc = core::New<ini::TIniFile>();
  EXPECT_TRUE(doc->LoadFromBytes(core::TByteString::FromString(Text)));
  return doc;
}

// Sets an environment variable for a scope.
class TEnv {
 public:
  // The old value is copied into a string before setenv runs, because the pointer from getenv may
  // not survive the change. Had_ tells a variable that was unset from one that was set but empty.
  // Only the Name pointer is kept, so it must outlive the object; string literals do.
  TEnv(const char* Name, const std::string& Value) : Name_(Name) {
    if (const char* old = std::getenv(Name)) Old_ = old, Had_ = true;
    ::setenv(Name, Value.c_str(), 1);
  }
  ~TEnv() { Had_ ? (void)::setenv(Name_, Old_.c_str(), 1) : (void)::unsetenv(Name_); }

 private:
  const char* Name_;
  std::string Old_;
  bool Had_ = false;
};

TEST(EncoderPresets, TimeBasesOfFrameRates) {
  struct {
    int32_t Fps, Num, Rate;
  } cases[] = {{24, 1001, 24000}, {25, 100, 2500}, {30, 100, 2997}, {60, 100, 5994}, {50, 100, 5000},
               {120, 100, 12000}, {12, 100, 1200}};
  // The frame rate is rate / num. 24 gives 24000 / 1001, about 23.976, and 30 gives 2997 / 100 =
  // 29.97, while rates such as 25 or 12 are simply multiplied by 100 over 100.
  for (const auto& c : cases) {
    int32_t num = 0, rate = 0;
    FpsToTimeBase(c.Fps, num, rate);
    EXPECT_EQ(num, c.Num) << c.Fps;
    EXPECT_EQ(rate, c.Rate) << c.Fps;
  }
}

TEST(EncoderPresets, FrameRateCaptionsReadAllTheirDigits) {
  // "120p" once read as 12: only two characters were taken.
  struct {
    const char16_t* Caption;
    int32_t Fps;
  } cases[] = {{u"120p", 120}, {u"25p", 25}, {u"24p", 24}, {u"60p", 60}, {u"5p", 5},
               {u"p", 30},     {u"", 30},    {u"x25p", 30}, {u"99999999999p", 30}, {u"0p", 30}};
  // Digits count only at the start of the caption. No leading digit, a zero, or a number too large
  // for 32 bits all fall back to 30.
  for (const auto& c : cases) EXPECT_EQ(FrameRateOfCaption(c.Caption), c.Fps) << N(c.Caption);
  int32_t num = 0, rate = 0;
  FpsToTimeBase(FrameRateOfCaption(u"120p"), num, rate);
  EXPECT_EQ(rate / num, 120);
}

TEST(EncoderPresets, AviBitratesAndRateNumbers) {
  // 1920 x 12000 x 1080 x 30 / 23592960 = 31640.625.
  EXPECT_EQ(AviBitrate(100, 1920, 1080, 30), 31641);
  // q 0: factor 2000; q 49: 2000 + 4000 x 49 / 50 = 5920; q 50: 6000.
  EXPECT_EQ(AviBitrate(0, 1920, 1080, 30), 5273);    // 5273.4375
  // 1280 x 720 x 25 / 23592960 = 0.9765625, times the factor 5920.
  EXPECT_EQ(AviBitrate(49, 1280, 720, 25), 5781);    // 5781.25
  EXPECT_EQ(AviBitrate(50, 1280, 720, 25), 5859);    // 5859.375
  // The factor is 2000 + 4000 x 1 / 50 = 2080, and 2080 x 1.171875 = 2437.5. This case and the
  // next are exact halves: one goes up to 2438 and the other down to 812, which rounding halves
  // upward would not give.
  EXPECT_EQ(AviBitrate(1, 1280, 720, 30), 2438);     // 2437.5: halves go to even
  EXPECT_EQ(AviBitrate(1, 640, 480, 30), 812);       // 812.5

  const auto none = Doc("[main]\r\n");
  struct {
    int32_t Quality, Rate;
  } cases[] = {// trunc goes toward zero: 71 x -14 x 0.1 = -99.4 gives -99
               {0, 340}, {50, 270}, {100, 200}, {71, 241}, {43, 280}, {-5, 340}, {150, 200}};
  // Without a range in the file, quality 0..100 runs from 340 down to 200, so 43 gives 340 - 60 =
  // 280. Qualities outside 0..100 are held to the ends. The flags start at 2 to show that bit 64
  // is added without losing what was there.
  for (const auto& c : cases) {
    int32_t flags = 2;
    EXPECT_EQ(RateFromQuality(none.Get(), false, u"", c.Quality, 1920, 1080, 30, flags), c.Rate) << c.Quality;
    EXPECT_EQ(flags, 2 | 64);
  }
  int32_t flags = 0;
  EXPECT_EQ(RateFromQuality(none.Get(), true, u"", 100, 1920, 1080, 30, flags), 31641);
  EXPECT_EQ(flags, 0) << "AVI rates are bit rates";

  // Range entries are in whole units and results in tenths: 36,22 runs from 360 to 220, and
  // quality 50 in 30,18 gives 300 - 60 = 240. A prefix without its own entry does not borrow the
  // plain QualityRange, since AMD_ gives 270 and not 240.
  const auto nv = Doc("[main]\r\nNVidia_QualityRange=36,22\r\nQualityRange=30,18\r\n");
  EXPECT_EQ(RateFromQuality(nv.Get(), false, u"NVidia_", 100, 1, 1, 30, flags), 220);
  EXPECT_EQ(RateFromQuality(nv.Get(), false, u"", 50, 1, 1, 30, flags), 240);
  EXPECT_EQ(RateFromQuality(nv.Get(), false, u"AMD_", 50, 1, 1, 30, flags), 270) << "missing: the default range";
}

TEST(EncoderPresets, PresetSizesOfCaptions) {
  struct {
    const char16_t *Caption, *W, *H;
  } cases[] = {
      {u"Full HD (1920x1080)", u"1920", u"1080"},
      {u"1280x720", u"1280", u"720"},
      {u"Kino (Breitbild) (2048x858)", u"2048", u"858"},  // a name with parentheses of its own
      {u"odd (1920x)", u"1920", u""},
      {u"(x)", u"", u""},
      {u"broken (640x480", u"640", u"480"},
  };
  for (const auto& c : cases) {
    UString w, h;
    SplitPresetSize(c.Caption, w, h);
    EXPECT_EQ(w, c.W) << N(c.Caption);
    EXPECT_EQ(h, c.H) << N(c.Caption);
  }
  int32_t w = 0, h = 0;
  // Text that is not a number falls back to 1920 x 1080.
  ParseFrameSize(u"abc", u"", w, h);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  ParseFrameSize(u"640", u"360", w, h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 360);
}

TEST(EncoderPresets, PresetChoicesWithTheirDefaults) {
  const auto empty = Doc("[main]\r\n");
  const auto file = Doc(
      "[main]\r\nQualityVidHigh=90\r\nQualityVidLow=400\r\nQualityAudMedium=160\r\nMotionBlurFreqHigh=25\r\n"
      "MotionBlurDecayNorm=-3\r\n");
  // For video and audio, index 0 is the high choice, 1 the medium and 2 the low. An index outside
  // that range, such as 7 or -1, is treated as low.
  EXPECT_EQ(PresetVideoQuality(empty.Get(), 0), 100);
  EXPECT_EQ(PresetVideoQuality(empty.Get(), 1), 71);
  EXPECT_EQ(PresetVideoQuality(empty.Get(), 2), 43);
  EXPECT_EQ(PresetVideoQuality(empty.Get(), 7), 43);
  EXPECT_EQ(PresetVideoQuality(file.Get(), 0), 90);
  EXPECT_EQ(PresetVideoQuality(file.Get(), 2), 100) << "held to 0..100";
  EXPECT_EQ(PresetAudioBitrate(empty.Get(), 0), 256);
  EXPECT_EQ(PresetAudioBitrate(empty.Get(), 1), 192);
  EXPECT_EQ(PresetAudioBitrate(empty.Get(), -1), 128);
  EXPECT_EQ(PresetAudioBitrate(file.Get(), 1), 160);
  // Motion blur counts the other way: index 2 reads the High key and index 0 the Norm key.
  EXPECT_EQ(PresetMotionBlurFrames(empty.Get(), 2), 30);
  EXPECT_EQ(PresetMotionBlurFrames(empty.Get(), 1), 10);
  EXPECT_EQ(PresetMotionBlurFrames(file.Get(), 2), 25);
  EXPECT_EQ(PresetMotionBlurFade(empty.Get(), 2), 30);
  EXPECT_EQ(PresetMotionBlurFade(file.Get(), 0), 5) << "held to the decay edit's range";
}

TEST(EncoderPresets, PresetListsAndCaptions) {
  const auto doc = Doc(
      "[main]\r\nFPS= 24, 25 ,,30\r\nExt=.mkv\r\nobject Wide (cinema):Preset\r\nSz=2048x858\r\nend\r\n"
      "object Other:Thing\r\nSz=1x1\r\nend\r\nobject Small:Preset\r\nSz=640x360\r\nend\r\n");
  // Blanks around the items are trimmed and the empty item between the two commas is dropped.
  EXPECT_EQ(PresetList(doc.Get(), u"FPS"), (std::vector<UString>{u"24", u"25", u"30"}));
  EXPECT_TRUE(PresetList(doc.Get(), u"AudRate").empty());
  EXPECT_EQ(PresetExtension(doc.Get()), u"mkv");
  EXPECT_EQ(PresetExtension(Doc("[main]\r\n").Get()), u"mp4");
  EXPECT_EQ(PresetQualityOption(doc.Get(), u"NVidia_"), u"-crf");
  const std::vector<UString> captions = PresetCaptions(doc.Get());
  // Only objects of type Preset are listed, so Other is left out, and Custom is added at the end.
  // The count is asserted because the lines below index into the list.
  ASSERT_EQ(captions.size(), 3u);
  EXPECT_EQ(captions[0], u"Wide (cinema) (2048x858)");
  EXPECT_EQ(captions[1], u"Small (640x360)");
  EXPECT_EQ(captions[2], u"Custom");
  UString w, h;
  // A caption built from a name with parentheses must still split back into its size.
  SplitPresetSize(captions[0], w, h);
  EXPECT_EQ(w + u"x" + h, u"2048x858");
}

TEST(EncoderPresets, ShippedPresetFiles) {
  for (const char* name : {"encoder-hd.ini", "encoder-avi.ini", "encoder-mobile.ini", "encoder-html5.ini"}) {
    SCOPED_TRACE(name);
    const auto doc = LoadPresetFile(DataFile(name));
    EXPECT_GE(PresetSizes(doc.Get()).size(), 3u);
    EXPECT_FALSE(PresetList(doc.Get(), u"FPS").empty());
    EXPECT_FALSE(PresetList(doc.Get(), u"AudRate").empty());
    EXPECT_FALSE(PresetList(doc.Get(), u"SampleRate").empty());
    EXPECT_FALSE(PresetText(doc.Get(), u"CodecV", {}).empty());
    EXPECT_FALSE(PresetText(doc.Get(), u"CodecA", {}).empty());
    for (const TPresetSize& preset : PresetSizes(doc.Get())) {
      UString pw, ph;
      SplitPresetSize(preset.Size, pw, ph);
      // The default of 0 makes an empty or unreadable side fail here as well.
      EXPECT_GT(core::StrToIntDef(pw, 0), 0) << N(preset.Name);
      EXPECT_GT(core::StrToIntDef(ph, 0), 0) << N(preset.Name);
    }
  }
  const auto hd = LoadPresetFile(DataFile("encoder-hd.ini"));
  EXPECT_EQ(PresetText(hd.Get(), u"CodecV", {}), u"libx264");
  EXPECT_EQ(PresetText(hd.Get(), u"CodecA", {}), u"aac");
  EXPECT_EQ(PresetText(hd.Get(), u"NVidia_CodecV", {}), u"h264_nvenc");
  EXPECT_EQ(PresetExtension(hd.Get()), u"mp4");
}

TEST(EncoderPresets, MissingAndBrokenPresetFilesAreClearErrors) {
  TTempFolder temp;
  WriteAll(temp / "nomain.ini", "[Defaults]\r\nSz=1x1\r\n");
  // The length is given explicitly because the text begins with a NUL byte, which would otherwise
  // end the string at once and leave an empty file.
  WriteAll(temp / "garbage.ini", std::string("\x00\xff\xfe garbage \x01\x02", 15));
  for (const std::string& name : {std::string("missing.ini"), std::string("nomain.ini"), std::string("garbage.ini")}) {
    try {
      LoadPresetFile(temp(name));
      // Reached only when nothing was thrown. The message of the expected error must also name the
      // file, so that a user can tell which one is at fault.
      ADD_FAILURE() << name << " was loaded";
    } catch (const EPresetFileError& e) {
      EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
    }
  }
}

TEST(EncoderPresets, OutputNamesAcceptedAndProposed) {
  TTempFolder temp;
  std::filesystem::create_directories(temp / "out");
  std::filesystem::create_directories(temp / "Main/All/Examples/Sample Project");
  const auto hd = Doc("[main]\r\nExt=mp4\r\n");
  UString path = temp("out/clip.avi");
  // The path is passed by reference and corrected in place: .avi becomes the preset's own
  // extension.
  EXPECT_TRUE(CheckOutputName(hd.Get(), path));
  EXPECT_EQ(path, temp("out/clip.mp4"));
  UString missing = temp("nowhere/clip.mp4");
  EXPECT_FALSE(CheckOutputName(hd.Get(), missing));
  UString sample = temp("Main/All/Examples/Sample Project/x.mp4");
  EXPECT_FALSE(CheckOutputName(hd.Get(), sample)) << "a sample project's folder is refused";
  UString empty;
  EXPECT_FALSE(CheckOutputName(hd.Get(), empty));

  const UString project = temp("projects/Trip.xyl");
  WriteAll(temp / "out/Trip.mp4", "x");
  WriteAll(temp / "out/Trip (2).mp4", "x");
  // Numbering starts at 2 and takes the first free name; Trip.mp4 and Trip (2).mp4 exist, so 3 is
  // next.
  EXPECT_EQ(DefaultOutputName(temp("out"), project, hd.Get(), false), temp("out/Trip (3).mp4"));
  EXPECT_EQ(DefaultOutputName(temp("out/"), project, hd.Get(), true), temp("out/Trip.converted.mp4"));
  WriteAll(temp / "out/Trip.converted.mp4", "x");
  // The number goes after the .converted suffix. The unconverted names already in the folder do
  // not affect it.
  EXPECT_EQ(DefaultOutputName(temp("out"), project, hd.Get(), true), temp("out/Trip.converted (2).mp4"));
  // A sample or missing folder: beside the project.
  EXPECT_EQ(DefaultOutputName(temp("Main/All/Examples/Sample Project"), project, hd.Get(), false),
            temp("projects/Trip.mp4"));
  EXPECT_EQ(DefaultOutputName(temp("gone"), project, hd.Get(), false), temp("projects/Trip.mp4"));
  // A project directly in the temporary folder: the user's Videos folder.
  std::filesystem::create_directories(temp / "tmp");
  std::filesystem::create_directories(temp / "videos");
  // These variables apply to the whole process. Being declared after temp, they are restored
  // before the temporary folder goes away. XDG_CONFIG_HOME points to a folder that is never
  // created, which keeps the user's own configuration out of the result.
  TEnv tmp("TMPDIR", temp / "tmp");
  TEnv videos("XDG_VIDEOS_DIR", temp / "videos");
  TEnv config("XDG_CONFIG_HOME", temp / "config");
  EXPECT_EQ(DefaultOutputName(u"", temp("tmp/Trip.xyl"), hd.Get(), false), temp("videos/Trip.mp4"));
}

TEST(EncoderPresets, AdapterPrefixes) {
  EXPECT_EQ(HwEncoderPrefixOfVendor(0x8086), u"Intel_");
  EXPECT_EQ(HwEncoderPrefixOfVendor(0x10DE), u"NVidia_");
  EXPECT_EQ(HwEncoderPrefixOfVendor(0x1002), u"AMD_");
  EXPECT_EQ(HwEncoderPrefixOfVendor(0x1234), u"");
  TTempFolder drm;
  // An empty directory and a missing one both mean no adapter, not an error.
  EXPECT_EQ(HwEncoderPrefixFromDrm(drm.Path()), u"");
  EXPECT_EQ(HwEncoderPrefixFromDrm(drm / "missing"), u"");
  std::filesystem::create_directories(drm / "card0/device");
  // A connector entry, not a card. It carries the Intel number, so a scan that took it for a card
  // could answer Intel_ instead of the expected NVidia_.
  std::filesystem::create_directories(drm / "card0-HDMI-A-1/device");
  std::filesystem::create_directories(drm / "card1/device");
  WriteAll(drm / "card0/device/vendor", "0x1af4\n");  // a virtual display: no encoder
  WriteAll(drm / "card0-HDMI-A-1/device/vendor", "0x8086\n");
  WriteAll(drm / "card1/device/vendor", "0x10de\n");
  // card0 has a vendor without a prefix, and the search has to go on to card1 rather than stop
  // there. The vendor text is read with its 0x, lower-case digits and line end.
  EXPECT_EQ(HwEncoderPrefixFromDrm(drm.Path()), u"NVidia_");
}

TEST(EncoderPresets, ParameterSafePaths) {
  // Blanks and parentheses are allowed, which matters because the proposed names contain them, as
  // in Trip (2).mp4. ParamSafeText replaces the bar with a slash instead of refusing the text.
  EXPECT_TRUE(IsParamSafePath(u"/home/u/My Trip (2).mp4"));
  EXPECT_FALSE(IsParamSafePath(u"/home/u/a|b.mp4"));
  EXPECT_FALSE(IsParamSafePath(u"/home/u/what?.mp4"));
  EXPECT_EQ(ParamSafeText(u"[a|b]"), u"[a/b]");
}

}  // namespace
}  // namespace publish
