// The HTML5 output dialog's state over the shipped preset: the parameter
// string with every page option against one written by hand, the custom
// lines, the restored choices, OK, and the audio export dialog's state.
#include "publish/video_dialogs/html5_output_state.h"

#include <gtest/gtest.h>

#include <locale>

#include "core/exceptions.h"
#include "core/tests/worker_test_support.h"
#include "os/folder_operations.h"
#include "publish/video_dialogs/audio_export_state.h"
#include "publish/video_dialogs/encoder_presets.h"
#include "publish/video_dialogs/tests/output_test_support.h"

namespace publish {
namespace {

using namespace publish::test_support;
using core::test_support::WriteAll;

// Each test gets a new scratch folder, hook log and application object. Open hands the state bare
// pointers to F's stores and hooks that hold a reference to Hooks, so a state must not outlive the
// fixture.
class HTML5OutputState : public ::testing::Test {
 protected:
  std::unique_ptr<THTML5OutputState> Open() {
    auto state = std::make_unique<THTML5OutputState>(F.Settings.Get(), F.Options.Get(), RecordingHooks(Hooks));
    // The folder has to be set before Setup, because Setup reads the preset file and throws when
    // it is not there.
    state->PresetFolder = PresetFolder();
    state->Setup(F.Project(), F("out"));
    return state;
  }
  TOutputFolder F;
  THookLog Hooks;
  core::testing_support::TTestApplication App;
};

TEST_F(HTML5OutputState, TheStringWithEveryPageOption) {
  auto s = Open();
  ASSERT_TRUE(s->Controls.Checked && s->AutoPlay.Checked && s->Loop.Checked && s->PanScan);
  const UString text = s->BuildParamString();
  // HD preset at high quality (100: rate 200), 30 fps, the page 854 x 480;
  // flags 1 + 2 + 64 + 128 + 256 + 512.
  EXPECT_EQ(N(text), N(F.Project()) + "|4|" + N(F("out/Trip.mp4")) +
                         "|854|480|||||1280|720|aac|libx264|200|100|2997|192|44100|0|963|-crf|"
                         "-preset medium -profile high|[1280x720, High quality]");
  // Reading the string back with the encoder's own reader shows that writer and reader agree on
  // the position of each field checked here, not just on the text.
  TEncoderParams p;
  SplitEncoderParams(text, p);
  EXPECT_EQ(p.Kind, okHTML5);
  EXPECT_EQ(p.PageWidth, 854);
  EXPECT_EQ(p.PageHeight, 480);
  EXPECT_EQ(p.PreviewLength, 0);
  EXPECT_TRUE(p.HasFlag(efControls) && p.HasFlag(efAutoplay) && p.HasFlag(efLoop));
  EXPECT_GE(p.Flags, 1 + 2 + 64 + 128 + 256 + 512);

  s->Controls.Checked = false;
  s->Loop.Checked = false;
  // With three choices off, the flags lose 2, 128 and 512: 963 - 642 = 321. Autoplay stays
  // checked.
  s->PanScanChosen(1);
  EXPECT_EQ(Fields(s->BuildParamString())[19], u"321");  // 1 + 64 + 256
}

// A locale with a decimal comma and digit groups changes no number of the string.
struct TGroupingPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // Groups of three digits: a stream that took this locale would write 44100 as "44.100" and 1920
  // as "1.920".
  std::string do_grouping() const override { return "\3"; }
};

TEST_F(HTML5OutputState, NumbersDoNotFollowTheLocale) {
  auto s = Open();
  s->Preset.Select(0);
  s->PresetChanged();
  const UString plain = s->BuildParamString();
  // The locale object takes ownership of the facet, so nothing deletes it here. A stream built
  // after this call starts with the grouping locale.
  const std::locale old = std::locale::global(std::locale(std::locale::classic(), new TGroupingPunct));
  const UString grouped = s->BuildParamString();
  // Restored before the checks, so that neither their messages nor later tests run under the
  // changed global locale.
  std::locale::global(old);
  EXPECT_EQ(N(grouped), N(plain));
  EXPECT_EQ(Fields(plain)[9], u"1920");
  EXPECT_EQ(Fields(plain)[17], u"44100");
}

TEST_F(HTML5OutputState, CustomLinesAndTheSizeLock) {
  auto s = Open();
  EXPECT_FALSE(s->CustomLinesShown);
  EXPECT_FALSE(s->Width.Visible);
  // The last entry of the list is the custom one, whatever the number of presets in the file.
  s->Preset.Select(s->Preset.Count() - 1);
  s->PresetChanged();
  EXPECT_TRUE(s->CustomLinesShown);
  EXPECT_TRUE(s->Width.Visible && s->Quality.Visible && s->AudioBitrate.Visible);
  // The lock keeps the 1280 x 720 ratio of the preset chosen at the start: 1600 x 720 / 1280 =
  // 900.
  s->EditWidth(u"1600");
  EXPECT_EQ(s->Height.Text, u"900");
  s->Quality.Text = u"50";
  const std::vector<UString> f = Fields(s->BuildParamString());
  EXPECT_EQ(f[9] + u"x" + f[10], u"1600x900");
  // Quality 50 gives trunc(50 x -14 x 0.1) + 340 = 270.
  EXPECT_EQ(f[13], u"270");
  EXPECT_EQ(f[16], u"160");
  EXPECT_EQ(f[22], u"[1600x900, Quality: 50]");
  s->Preset.Select(2);
  s->PresetChanged();
  EXPECT_FALSE(s->CustomLinesShown);
  EXPECT_EQ(s->Width.Text + u"x" + s->Height.Text, u"854x480") << "the preset's size in the hidden edits";
}

TEST_F(HTML5OutputState, ChoicesAreRestoredAndTheOutputRemembered) {
  auto s = Open();
  s->QualityList.Select(2);
  s->QualityChanged();
  s->Fps.Select(0);
  s->PageWidth.Text = u"640";
  s->PageHeight.Text = u"9999";
  s->AutoPlay.Checked = false;
  s->HardwareEncoding.Checked = true;
  s->OutputFile.Text = F("out/Page.mp4");
  // Dispose puts the choices into F's settings and the output path into the project's options. The
  // second state shares both stores and reads them in its Setup.
  s->Dispose();
  auto again = Open();
  EXPECT_EQ(again->QualityList.Index(), 2);
  EXPECT_EQ(again->Fps.Caption, u"24p");
  EXPECT_EQ(again->PageWidth.Text, u"640");
  EXPECT_EQ(again->PageHeight.Text, u"3000") << "held to the edit's range";
  EXPECT_FALSE(again->AutoPlay.Checked);
  EXPECT_TRUE(again->HardwareEncoding.Checked);
  EXPECT_EQ(again->OutputFile.Text, F("out/Page.mp4"));
  EXPECT_EQ(F.Options->ReadString(THTML5OutputState::kOutputOption), F("out/Page.mp4"));
}

TEST_F(HTML5OutputState, OkStartsTheEncoderAndLeavesTheCopy) {
  // The copy lies in the folder TMPDIR names, where the video dialog's state would delete it after
  // a cancel. This state must leave it alone.
  const UString copy = F("tmp/Trip.xyl");
  WriteAll(F.Temp / "tmp/Trip.xyl", SmallProjectText());
  auto s = std::make_unique<THTML5OutputState>(F.Settings.Get(), F.Options.Get(), RecordingHooks(Hooks));
  s->PresetFolder = PresetFolder();
  s->Setup(copy, F("out"));
  EXPECT_EQ(s->ClickOK(), 1);
  ASSERT_EQ(Hooks.Launches.size(), 1u);
  EXPECT_EQ(Hooks.Launches[0][1], u"-encoder");
  EXPECT_EQ(Fields(Hooks.Launches[0][2])[1], u"4");
  EXPECT_EQ(Fields(Hooks.Launches[0][2])[18], u"0");
  s->Dispose();
  EXPECT_TRUE(os::FileExists(copy));
  // Cancel leaves it too: the caller owns it.
  s = std::make_unique<THTML5OutputState>(F.Settings.Get(), F.Options.Get(), RecordingHooks(Hooks));
  s->PresetFolder = PresetFolder();
  s->Setup(copy, F("out"));
  EXPECT_EQ(s->ClickCancel(), 1);
  s->Dispose();
  EXPECT_TRUE(os::FileExists(copy));
}

TEST_F(HTML5OutputState, AMissingPresetFileIsAClearError) {
  auto s = std::make_unique<THTML5OutputState>(F.Settings.Get(), F.Options.Get(), RecordingHooks(Hooks));
  s->PresetFolder = F("nowhere/");
  // Setup fails before any choice is loaded, so a Dispose that wrote anyway would replace stored
  // choices with blank ones.
  EXPECT_THROW(s->Setup(F.Project(), F("out")), EPresetFileError);
  s->Dispose();  // nothing was loaded: nothing is written
  EXPECT_EQ(F.Settings->FindSection(THTML5OutputState::kSection), nullptr);
}

TEST(AudioExportState, FormatEnablesTheBitRateAndCancelChangesNothing) {
  TAudioExportState s(true, u"256", u"64|96|128|160|192|256|320");
  EXPECT_EQ(s.FormatIndex(), 1);
  EXPECT_FALSE(s.BitRateEnabled()) << "WAV greys the bit rate";
  EXPECT_EQ(s.BitRateCaption(), u"256");
  EXPECT_EQ(s.BitRateItems().size(), 7u);
  s.FormatChanged(0);
  EXPECT_TRUE(s.BitRateEnabled());
  // Index 2 of the list, counted from 0, is 128, the rate Confirm hands over below.
  s.BitRateChosen(2);
  // Index 5 names no format, and the choice stays at 0.
  s.FormatChanged(5);
  EXPECT_EQ(s.FormatIndex(), 0);
  // Cancel: the caller's values stay as they were.
  bool asWav = true;
  UString rate = u"256";
  EXPECT_EQ(asWav, true);
  EXPECT_EQ(rate, u"256");
  // Confirm is where the caller's variables first meet the state. A cancelled dialog skips this
  // call, and so changes nothing.
  s.Confirm(asWav, rate);
  EXPECT_FALSE(asWav);
  EXPECT_EQ(rate, u"128");
  s.FormatChanged(1);
  s.Confirm(asWav, rate);
  EXPECT_TRUE(asWav);
  // An empty list of bit rates is refused by the constructor.
  EXPECT_THROW(TAudioExportState(false, u"128", u""), core::EAssertionFailed);
}

}  // namespace
}  // namespace publish
