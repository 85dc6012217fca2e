/*
 * Fills the HTML5 dialog's fields from a preset file and the saved settings, and turns them into
 * the parameter string that starts the encoder process. Setup comes first: it loads the presets
 * and fills the lists in which LoadState then selects, a saved value winning over the preset
 * file's default. BuildParamString reads the frame size, quality and audio edits for a custom
 * choice and otherwise goes back to the preset. ClickOK checks the paths, builds the string and
 * launches; Dispose writes the fields back for the next LoadState.
 */
#include "publish/video_dialogs/html5_output_state.h"

#include <algorithm>

#include "core/log.h"
#include "core/string_utils.h"
#include "os/folder_operations.h"
#include "publish/video_dialogs/encoder_presets.h"
#include "publish/video_dialogs/output_params.h"

namespace publish {
namespace {

// The preset file's section of starting values, which apply where the settings hold none.
constexpr char16_t kDefaults[] = u"Defaults";
// The ranges of the size edits and the quality slider.
constexpr int32_t kSizeLo = 100, kSizeHi = 3000, kQualityHi = 100;

}  // namespace

// Settings may be null: reads then give their defaults and writes are dropped.
THTML5OutputState::THTML5OutputState(ini::TIniFile* Settings, ini::TOptionsStore* Options,
                                     TOutputDialogHooks Hooks)
    : Options_(Options), Hooks_(std::move(Hooks)) {
  Settings_.Document = Settings;
  Settings_.Section = kSection;
}

void THTML5OutputState::Setup(const UString& ProjectFile, const UString& OutputFolder) {
  ProjectFile_ = ProjectFile;
  OutputFolder_ = OutputFolder;
  // When this raises, SetUp_ is still false, so a later Dispose does not overwrite the saved
  // choices with empty fields.
  Presets_ = LoadPresetFile(PresetFolder.empty() ? UString(kPresetFile) : PresetFolder + kPresetFile);
  const ini::TIniFile* p = Presets_.Get();
  Preset.Items = PresetCaptions(p);
  QualityList.Items = {VideoOutputText(u"QualityHigh", u"High quality"),
                       VideoOutputText(u"QualityMedium", u"Medium quality"),
                       VideoOutputText(u"QualityLow", u"Low quality")};
  // This list is appended to, so a second Setup would double it without the clear; the others are
  // assigned whole.
  Fps.Items.clear();
  for (const UString& rate : PresetList(p, u"FPS")) Fps.Items.push_back(rate + u"p");
  AudioBitrate.Items = PresetList(p, u"AudRate");
  SampleRate.Items = PresetList(p, u"SampleRate");
  SetUp_ = true;
  // Must follow the lists: LoadState checks saved indices against their counts and takes captions
  // from them.
  LoadState();
}

void THTML5OutputState::LoadState() {
  const ini::TIniFile* p = Presets_.Get();
  UString output = Options_ ? Options_->ReadString(kOutputOption) : UString();
  // An accepted name comes back with the preset's extension; a refused one, for example in a
  // folder that is gone, gives way to a proposed name.
  if (!CheckOutputName(p, output)) output = DefaultOutputName(OutputFolder_, ProjectFile_, p, false);
  OutputFile.Text = output;

  UString dWidth, dHeight, dPageWidth, dPageHeight;
  SplitPresetSize(p->ReadString(kDefaults, u"Sz", {}), dWidth, dHeight);
  SplitPresetSize(p->ReadString(kDefaults, u"HTMLSz", {}), dPageWidth, dPageHeight);
  // Gets the same "p" as the list items so that the search below can match it. A missing key gives
  // a bare "p", which matches nothing and selects the first rate.
  const UString dFps = p->ReadString(kDefaults, u"FPS", {}) + u"p";
  const int32_t dPreset = p->ReadInteger(kDefaults, u"SzPres", 0);
  const int32_t dQuality = p->ReadInteger(kDefaults, u"QualityCombo", 0);

  const TSettingsSection& s = Settings_;
  // A saved index can come from a longer list: 9 saved, default 2 and 6 items select item 2.
  Preset.Select(ValidListIndex(s.Integer(u"PresetIdx", dPreset), dPreset, Preset.Count()));
  QualityList.Select(ValidListIndex(s.Integer(u"QualityIdx", dQuality), dQuality, QualityList.Count()));
  const auto fpsAt = std::find(Fps.Items.begin(), Fps.Items.end(), dFps);
  const int32_t dFpsIndex = fpsAt == Fps.Items.end() ? 0 : int32_t(fpsAt - Fps.Items.begin());
  Fps.Select(ValidListIndex(s.Integer(u"FPSIdx", dFpsIndex), dFpsIndex, Fps.Count()));
  HardwareEncoding.Checked = s.Bool(u"HWAcc", false);
  LoadFrameSize(s, p, kDefaults, dWidth, dHeight, kSizeLo, kSizeLo, kSizeHi);
  PageWidth.Text = ClampedNumberText(s.Text(u"HTMLWidth", dPageWidth), kSizeLo, kSizeHi);
  PageHeight.Text = ClampedNumberText(s.Text(u"HTMLHeight", dPageHeight), kSizeLo, kSizeHi);
  Controls.Checked = s.Bool(u"HTMLControls", p->ReadBool(kDefaults, u"Controls", true));
  AutoPlay.Checked = s.Bool(u"HTMLAutoPlay", p->ReadBool(kDefaults, u"AutoPlay", true));
  Loop.Checked = s.Bool(u"HTMLLoop", p->ReadBool(kDefaults, u"Loop", true));
  Quality.Text =
      ClampedNumberText(s.Text(u"Quality", p->ReadString(kDefaults, u"Quality", {})), 0, kQualityHi);
  // Kept as text, not as an index, so a value that is not among the list's items survives.
  AudioBitrate.Caption = s.Text(u"AudRate", p->ReadString(kDefaults, u"AudRate", {}));
  SampleRate.Caption = s.Text(u"SampleRate", p->ReadString(kDefaults, u"SampleRate", {}));

  const bool custom = Custom();
  UString w, h;
  ChosenSizeTexts(custom, Preset.Caption, w, h);
  ShowCustomLines(custom);
  // The lock's ratio comes from the size in force, the preset's or the edits'. SetFrom would read
  // an unusable height as 1080, so the ratio is taken only from a height above zero.
  if (core::StrToIntDef(h, 0) > 0) Lock_.SetFrom(w, h);
}

void THTML5OutputState::ShowCustomLines(bool Custom) {
  CustomLinesShown = Custom;
  Width.Visible = Height.Visible = SizeLock.Visible = Quality.Visible = Custom;
  AudioBitrate.Visible = SampleRate.Visible = Custom;
}

void THTML5OutputState::PresetChanged() {
  const bool custom = Custom();
  ShowCustomLines(custom);
  // A switch to custom leaves the edits alone, so they still hold the last preset's size as a
  // starting point.
  if (!custom) TakePresetSize(Preset.Caption);
}

// Copies the level's numbers into the custom edits. A caption outside the list has index -1, which
// reads as the low level.
void THTML5OutputState::QualityChanged() {
  const int32_t i = QualityList.Index();
  Quality.Text = core::IntToUString(PresetVideoQuality(Presets_.Get(), i));
  AudioBitrate.Caption = core::IntToUString(PresetAudioBitrate(Presets_.Get(), i));
}

// The order matters: the rate number depends on the frame size, the frame rate and the hardware
// prefix, and computing it also adds to Flags. The hardware trial comes last because it works on
// the filled job.
UString THTML5OutputState::BuildParamString() {
  const ini::TIniFile* p = Presets_.Get();
  const bool custom = Custom();
  TOutputJob job;
  job.Kind = okHTML5;
  job.ProjectFile = ProjectFile_;
  job.OutputFile = OutputFile.Text;
  job.PageWidth = core::IntToUString(NumberOf(PageWidth.Text, 854, kSizeLo, kSizeHi));
  job.PageHeight = core::IntToUString(NumberOf(PageHeight.Text, 480, kSizeLo, kSizeHi));
  UString w, h;
  ChosenSizeTexts(custom, Preset.Caption, w, h);
  ParseFrameSize(w, h, job.Width, job.Height);
  // ParseFrameSize replaces only texts that are not integers; a typed "0" or a negative number
  // gets through it and is raised to 2 here.
  job.Width = std::clamp(job.Width, 2, 99999);
  job.Height = std::clamp(job.Height, 2, 99999);
  const int32_t fps = FrameRateOfCaption(Fps.Caption);
  // "30p" gives 30, and that gives 100 / 2997, which is 29.97 frames per second.
  FpsToTimeBase(fps, job.TimeBaseNum, job.TimeBaseDen);
  if (p->ReadBool(u"main", u"CorrRGB", true)) job.Flags |= efColorCorrection;
  if (PanScan) job.Flags |= efFillFrame;
  if (Controls.Checked) job.Flags |= efControls;
  if (AutoPlay.Checked) job.Flags |= efAutoplay;
  if (Loop.Checked) job.Flags |= efLoop;
  // The hardware is asked for only when the box is ticked. An empty prefix reads the plain
  // "CodecV" key, "Intel_" reads "Intel_CodecV".
  job.Prefix = HardwareEncoding.Checked ? UsablePrefix(p, HookHardwarePrefix(Hooks_)) : UString();
  job.VideoCodec = PresetText(p, job.Prefix + u"CodecV", {});
  job.AudioCodec = PresetText(p, u"CodecA", {});
  job.QualityOption = PresetQualityOption(p, job.Prefix);
  job.VideoOptions = PresetText(p, u"VidCmdLine", {});
  const int32_t quality = custom ? NumberOf(Quality.Text, 50, 0, kQualityHi)
                                 : PresetVideoQuality(p, QualityList.Index());
  // With the default range 34 to 20, quality 50 gives trunc(50 x -14 x 0.1) + 340 = 270, a factor
  // of 27.0.
  job.RateNumber = RateFromQuality(p, false, job.Prefix, quality, job.Width, job.Height, fps, job.Flags);
  if (custom) {
    job.AudioBitRateText = AudioBitrate.Caption;
    job.SampleRateText = SampleRate.Caption;
    job.QualityText = VideoOutputText(u"Quality", u"Quality") + u": " + core::IntToUString(quality);
  } else {
    // The audio edits are hidden for a preset and may hold older custom values, so both audio
    // numbers come from the preset file.
    job.AudioBitRateText = core::IntToUString(PresetAudioBitrate(p, QualityList.Index()));
    job.SampleRateText = p->ReadString(kDefaults, u"SampleRate", {});
    job.QualityText = QualityList.Caption;
  }
  job.PreviewLength = 0;
  // The quality range is looked up by prefix, so another prefix needs its own rate number. The
  // function refers to locals of this method and must not be kept beyond the call.
  RunHardwareTrial(p, job, [&](const UString& Prefix) {
    return RateFromQuality(p, false, Prefix, quality, job.Width, job.Height, fps, job.Flags);
  });
  return JoinOutputJob(job);
}

UString THTML5OutputState::SaveDialogFilter() const { return OutputFileFilter(Presets_.Get()); }

int32_t THTML5OutputState::ClickOK() {
  // Has to precede BuildParamString, whose fields are joined without an escape.
  if (!CheckJobPaths(Hooks_, ProjectFile_, OutputFile.Text)) return 0;
  // Without a ConfirmReplace hook the answer is no, so an existing file stops the start.
  if (os::FileExists(OutputFile.Text) && !HookConfirmReplace(Hooks_, OutputFile.Text)) return 0;
  // Disabled before the launch so that a second click cannot start another encoder; only a failed
  // launch enables it again.
  OkEnabled = false;
  if (!HookLaunchEncoder(Hooks_, BuildParamString())) {
    OkEnabled = true;
    return 0;
  }
  Started_ = true;
  return 1;
}

void THTML5OutputState::Dispose() {
  // Before a completed Setup the fields are empty and would wipe the saved choices.
  if (Disposed_ || !SetUp_) return;
  Disposed_ = true;
  const TSettingsSection& s = Settings_;
  s.WriteBool(u"SizeLock", SizeLock.Checked);
  // An index of -1, for a caption outside its list, is stored as it is; ValidListIndex replaces it
  // at the next load.
  s.WriteInteger(u"PresetIdx", Preset.Index());
  s.WriteInteger(u"QualityIdx", QualityList.Index());
  s.WriteInteger(u"FPSIdx", Fps.Index());
  // Edits are stored as typed; the limits are applied when they are loaded and when the string is
  // built.
  s.WriteText(u"Width", Width.Text);
  s.WriteText(u"Height", Height.Text);
  s.WriteText(u"HTMLWidth", PageWidth.Text);
  s.WriteText(u"HTMLHeight", PageHeight.Text);
  s.WriteText(u"Quality", Quality.Text);
  s.WriteText(u"AudRate", AudioBitrate.Caption);
  s.WriteText(u"SampleRate", SampleRate.Caption);
  s.WriteBool(u"PanScan", PanScan);
  s.WriteBool(u"HTMLControls", Controls.Checked);
  s.WriteBool(u"HTMLAutoPlay", AutoPlay.Checked);
  s.WriteBool(u"HTMLLoop", Loop.Checked);
  s.WriteBool(u"HWAcc", HardwareEncoding.Checked);
  if (Options_) Options_->WriteString(kOutputOption, OutputFile.Text);
}

}  // namespace publish
