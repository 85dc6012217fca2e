/*
 * Keeps the values of a video output dialog's controls and turns them into the parameter string
 * that starts an encoder. Setup chooses the dialog kind, loads its preset file, fills the lists
 * and then loads the saved choices; it has to run before the change handlers and clicks, which
 * read what it sets. The handlers keep the list controls, the number edits and their visibility in
 * step. ClickOK and ClickPreview check the paths, build the string and launch through the hooks.
 * Dispose writes the choices back and deletes the project copy unless ClickOK has handed it to an
 * encoder.
 */
#include "publish/video_dialogs/video_output_state.h"

#include <algorithm>
#include <exception>

#include "core/byte_string.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "graphics/codecs/frame_source.h"
#include "ini/localisation.h"
#include "media/ffmpeg_video.h"
#include "media/stream_wrapper.h"
#include "os/file_copier.h"
#include "os/folder_listing.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "os/special_folders.h"
#include "publish/video_dialogs/encoder_presets.h"
#include "publish/video_dialogs/output_params.h"

namespace publish {
namespace {

// HD and Trim share one preset file but keep separate settings sections, so their choices do not
// mix. A null last field means that the output name is neither read from the options nor stored
// there. VideoOutputKindInfo hands out pointers into this table, so it must keep static lifetime.
constexpr TVideoOutputKindInfo kKinds[] = {
    {vkHD, u"HDFormCaption", u"encoder-hd.ini", u"EncoderOptions_HD", u"::opt_vidmp4fn:"},
    {vkAVI, u"AVIFormCaption", u"encoder-avi.ini", u"EncoderOptions_Avi", u"::opt_vidavifn:"},
    {vkMobile, u"MobileFormCaption", u"encoder-mobile.ini", u"EncoderOptions_Mobile", u"::opt_vidmobilefn:"},
    {vkTrim, u"TrimFormCaption", u"encoder-hd.ini", u"EncoderOptions_Trim", nullptr},
};

constexpr char16_t kOutputDefaults[] = u"Defaults";

// The ranges of the number edits.
constexpr int32_t kPreviewLo = 1, kPreviewHi = 99;
// The two lower bounds hold for the loaded size edits only. BuildParamString clamps a job to
// 2..99999 instead, so a clip of 160x120 is still rendered at its own size.
constexpr int32_t kWidthLo = 320, kHeightLo = 240, kOutputSizeHi = 99999;
constexpr int32_t kOutputQualityHi = 150;
constexpr int32_t kBitrateLo = 100, kBitrateHi = 99999;
constexpr int32_t kFreqLo = 2, kFreqHi = 40, kDecayLo = 5, kDecayHi = 100;

UString DefaultText(const ini::TIniFile* Presets, const UString& Key, const UString& Default = {}) {
  return Presets->ReadString(kOutputDefaults, Key, Default);
}

// The first "Video" block below List, depth first; nil for none.
ini::TIniObject* FirstVideoBlock(const ini::TIniList* List) {
  if (!List) return nullptr;
  for (ini::TIniItem* item : List->Items()) {
    if (item->Kind() != ini::TIniKind::Object) continue;
    // The kind check above is what makes this cast valid; other items are skipped.
    auto* block = static_cast<ini::TIniObject*>(item);
    // The block is tested before its children, so an outer video wins over one nested in it.
    if (item->ValueIs(u"Video", false)) return block;
    if (ini::TIniObject* inner = FirstVideoBlock(block)) return inner;
  }
  return nullptr;
}

}  // namespace

// Builds the line "name | Duration: ... | Size: ..." for a clip. Any failure, thrown or returned,
// gives an empty text, so callers need no error handling of their own.
UString TrimSourceInfo(const UString& Clip) {
  // The stream outlives the video that reads it (released after it).
  core::TRef<core::TStream> input;
  auto video = core::New<media::TFFMpegVideo>();
  os::TFileParams file;
  try {
    input = media::StreamWrapper::Open(Clip);
    // The order matters: the stream is tested before the video gets a pointer to it, and the size
    // used below is valid only once GetFileInfo has succeeded.
    if (!input || !video->Open(input.Get(), Clip) || !os::GetFileInfo(Clip, file)) return {};
  } catch (const std::exception&) {
    // An unreadable clip only leaves the line empty.
    return {};
  }
  constexpr char16_t kGap[] = u"   |   ";
  UString text = os::ExtractLastPathElement(Clip);
  text += kGap;
  text += ini::GetTranslation(u"FileInfoFormEx", u"14", u"Duration");
  text += u": ";
  // The duration comes in microseconds and is formatted from milliseconds: 90000000 becomes 90000,
  // a minute and a half.
  text += os::FormatDurationMs(video->FileDuration() / 1000);
  text += kGap;
  text += ini::GetTranslation(u"FileInfoFormEx", u"5", u"Size");
  text += u": ";
  text += ini::FormatByteSize(file.Size);
  return text;
}

// Returns null for a kind that is not in the table; Setup asserts on that.
const TVideoOutputKindInfo* VideoOutputKindInfo(int32_t Kind) {
  for (const TVideoOutputKindInfo& info : kKinds)
    if (info.Kind == Kind) return &info;
  return nullptr;
}

// Works from its arguments alone. Custom decides between the free edits and the simple lists,
// which are never shown together. Trim hides frame rate and motion blur in both modes. For
// example, custom HD with normal compression in quality mode shows the mode list, the lossless box
// and the quality edit, but no bitrate edit.
TVideoVisibility VideoVisibility(bool Custom, bool LowComp, bool BitrateMode, bool Trim, bool HD,
                                 bool MotionBlurChecked) {
  TVideoVisibility v;
  v.CustomSize = Custom;
  v.CustomFps = Custom && !Trim;
  v.MotionBlurCheck = Custom && !Trim;
  v.MotionEdits = Custom && !Trim && MotionBlurChecked;
  v.QualityList = !Custom;
  v.FpsList = !Custom && !Trim;
  v.MotionBlurList = !Custom && !Trim;
  // No combination shows this list, yet its selection is still loaded and saved as LowCompIdx.
  v.CodecList = false;
  // Low compression has no rate to choose, so the mode list, the lossless box and both rate edits
  // disappear together.
  const bool rates = Custom && !LowComp;
  v.ModeList = rates;
  v.Lossless = rates && HD;
  v.BitrateEdit = rates && BitrateMode;
  v.QualityEdit = rates && !BitrateMode;
  return v;
}

TVideoOutputState::TVideoOutputState(ini::TIniFile* Settings, ini::TOptionsStore* Options,
                                     TOutputDialogHooks Hooks)
    : Options_(Options), Hooks_(std::move(Hooks)) {
  Settings_.Document = Settings;
}

// The order of the steps is fixed: the lists are filled from the preset file, and LoadState checks
// saved indexes against the counts of those lists and reads from the section chosen here.
void TVideoOutputState::Setup(const UString& ProjectFile, const UString& OutputFolder, int32_t Kind) {
  Info_ = VideoOutputKindInfo(Kind);
  XYL_ASSERT(Info_ != nullptr, "XylEncoderOptionsFrame: not an output kind of this dialog");
  ProjectFile_ = ProjectFile;
  OutputFolder_ = OutputFolder;
  Kind_ = Kind;
  // The folder and the file name are joined as they stand, so a PresetFolder that is set must end
  // with a path separator.
  Presets_ = LoadPresetFile(PresetFolder.empty() ? UString(Info_->PresetFile) : PresetFolder + Info_->PresetFile);
  Settings_.Section = Info_->Section;
  FillLists();
  LoadState();
}

void TVideoOutputState::FillLists() {
  const ini::TIniFile* p = Presets_.Get();
  Preset.Items = PresetCaptions(p);
  QualityList.Items = {VideoOutputText(u"QualityHigh", u"High quality"),
                       VideoOutputText(u"QualityMedium", u"Medium quality"),
                       VideoOutputText(u"QualityLow", u"Low quality")};
  // Cleared first because the loop appends; a second Setup would otherwise double the rates.
  Fps.Items.clear();
  // The suffix is part of the caption: a rate of 30 is listed as "30p". LoadState adds the same
  // suffix to the default rate before it searches this list.
  for (const UString& rate : PresetList(p, u"FPS")) Fps.Items.push_back(rate + u"p");
  CustomFps.Items = Fps.Items;
  Codec.Items = {VideoOutputText(u"NormalCodec", u"Normal codec"),
                 VideoOutputText(u"LowCompressionCodec", u"Low compression")};
  MotionBlurList.Items = {VideoOutputText(u"NoBlur", u"No motion blur"),
                          VideoOutputText(u"NormalBlur", u"Normal motion blur"),
                          VideoOutputText(u"HighBlur", u"Strong motion blur")};
  Mode.Items = {VideoOutputText(u"Quality", u"Quality"), ini::GetLngStringNoAmp(u"Common", u"Bitrate", u"Bitrate")};
  AudioBitrate.Items = PresetList(p, u"AudRate");
  SampleRate.Items = PresetList(p, u"SampleRate");
  PreviewShown = Kind_ != vkTrim;
  CropShown = Kind_ == vkTrim;
  HardwareEncoding.Visible = Kind_ != vkAVI;
}

// Each value is taken from the user's settings first and from the preset file's defaults second.
// The lists must be filled already. Visibility and enabling come last, since they depend on the
// loaded values.
void TVideoOutputState::LoadState() {
  const ini::TIniFile* p = Presets_.Get();
  const bool trim = Kind_ == vkTrim;
  // 1. The output file.
  UString output = Info_->OutputOption && Options_ ? Options_->ReadString(Info_->OutputOption) : UString();
  // A remembered name is kept only if it passes the check for this preset file; otherwise a name
  // is made from the output folder and the project. Trim has no remembered name and starts from an
  // empty text.
  if (!CheckOutputName(p, output)) output = DefaultOutputName(OutputFolder_, ProjectFile_, p, trim);
  OutputFile.Text = output;

  // 2. The preset file's defaults.
  UString dWidth, dHeight;
  SplitPresetSize(DefaultText(p, u"Sz"), dWidth, dHeight);
  const UString dFps = DefaultText(p, u"FPS") + u"p";
  const int32_t dPreset = p->ReadInteger(kOutputDefaults, u"SzPres", 0);
  const int32_t dQuality = p->ReadInteger(kOutputDefaults, u"QualityCombo", 0);
  const int32_t dLowComp = p->ReadInteger(kOutputDefaults, u"LowCompCombo", 0);
  const int32_t dBlur = p->ReadInteger(kOutputDefaults, u"MotionBlurCombo", 0);
  const int32_t dMode = p->ReadInteger(kOutputDefaults, u"Mode", 0);

  // 3. The user's last choices, with those defaults. Indexes outside their
  // lists and numbers outside their edits' ranges (a hand-edited or older
  // settings file) are brought back into them.
  const TSettingsSection& s = Settings_;
  PreviewLength.Text = ClampedNumberText(s.Text(u"PreviewLen", DefaultText(p, u"Preview", u"10")), kPreviewLo,
                                         kPreviewHi);
  Preset.Select(ValidListIndex(s.Integer(u"PresetIdx", dPreset), dPreset, Preset.Count()));
  QualityList.Select(ValidListIndex(s.Integer(u"QualityIdx", dQuality), dQuality, QualityList.Count()));
  const auto fpsAt = std::find(Fps.Items.begin(), Fps.Items.end(), dFps);
  // A default rate missing from the list falls back to the first entry. With 24p, 25p and 30p
  // listed, a default of 30 gives index 2.
  const int32_t dFpsIndex = fpsAt == Fps.Items.end() ? 0 : int32_t(fpsAt - Fps.Items.begin());
  Fps.Select(ValidListIndex(s.Integer(u"FPSIdx", dFpsIndex), dFpsIndex, Fps.Count()));
  Codec.Select(ValidListIndex(s.Integer(u"LowCompIdx", dLowComp), dLowComp, Codec.Count()));
  MotionBlurList.Select(ValidListIndex(s.Integer(u"MotionBlurIdx", dBlur), dBlur, MotionBlurList.Count()));
  MotionBlur.Checked = s.Bool(u"MotionBlur", p->ReadBool(kOutputDefaults, u"MotionBlur", false));
  HardwareEncoding.Checked = s.Bool(u"HWAcc", false);
  LoadFrameSize(s, p, kOutputDefaults, dWidth, dHeight, kWidthLo, kHeightLo, kOutputSizeHi);
  CustomFps.Select(ValidListIndex(s.Integer(u"FPSCustIdx", dFpsIndex), dFpsIndex, CustomFps.Count()));
  Mode.Select(ValidListIndex(s.Integer(u"ModeIdx", dMode), dMode, Mode.Count()));
  Quality.Text = ClampedNumberText(s.Text(u"Quality", DefaultText(p, u"Quality")), 0, kOutputQualityHi);
  Bitrate.Text = ClampedNumberText(s.Text(u"VidRate", DefaultText(p, u"Vidrate")), kBitrateLo, kBitrateHi);
  Lossless.Checked = s.Bool(u"LossLess", p->ReadBool(kOutputDefaults, u"LossLess", false));
  // A missing entry counts as 10, and zero or a negative number is raised to 1. The edit's own
  // range then applies, so with nothing saved a 0 in the preset file ends up as 2 for the
  // frequency and 5 for the decay.
  const int32_t freq = std::max(1, p->ReadInteger(u"main", u"MotionBlurFreqNorm", 10));
  const int32_t decay = std::max(1, p->ReadInteger(u"main", u"MotionBlurDecayNorm", 10));
  MotionFreq.Text = ClampedNumberText(s.Text(u"MotionBlurFreq", core::IntToUString(freq)), kFreqLo, kFreqHi);
  MotionDecay.Text =
      ClampedNumberText(s.Text(u"MotionBlurDecay", core::IntToUString(decay)), kDecayLo, kDecayHi);
  // Both audio values are taken over as captions, without a check against their lists.
  AudioBitrate.Caption = s.Text(u"AudRate", DefaultText(p, u"AudRate"));
  SampleRate.Caption = s.Text(u"SampleRate", DefaultText(p, u"SampleRate"));

  // Trim replaces the preset and size loaded above with those of the clip. The other kinds keep
  // them and only give the size lock its starting proportions.
  if (trim) {
    LoadTrimClip();
  } else {
    UString w, h;
    ChosenSizeTexts(Custom(), Preset.Caption, w, h);
    Lock_.SetFrom(w, h);
  }
  // Has to follow LoadTrimClip, which may select another preset and so change which controls
  // apply.
  ApplyVisibility();
  LosslessChecked();
}

// Takes size and frame rate from the first video on the project's first slide. Every early return
// leaves the values that LoadState has already set. If only the video parameters cannot be read,
// the source line is still filled, but size and rate stay as they were.
void TVideoOutputState::LoadTrimClip() {
  auto project = core::New<ini::TIniFile>();
  if (!os::FileExists(ProjectFile_) || !project->LoadFromFile(ProjectFile_)) return;
  // The block belongs to the project object, so it may be used only while that lives. A missing
  // section is fine, as the search accepts null.
  const ini::TIniObject* block = FirstVideoBlock(project->FindSection(u"Slide1"));
  UString clip = block ? block->ReadValueString(u"FileName", {}) : UString();
  if (clip.empty()) return;
  // A name that does not begin with a path separator is taken as relative to the project's folder.
  if (!os::IsPathSeparator(clip[0])) clip = os::ExtractParentPath(ProjectFile_, true) + clip;
  SourceInfo = TrimSourceInfo(clip);
  const codecs::TVideoParams video = codecs::GetVideoFileParams(clip);
  if (video.Width < 1 || video.Height < 1) return;
  // The frame rate is FrameRateNum / FrameRateDen; one frame lasts the inverse.
  ClipTimeBaseNum = video.FrameRateDen;
  ClipRate = video.FrameRateNum;
  const UString size = core::IntToUString(video.Width) + u"x" + core::IntToUString(video.Height);
  // The last entry is the fallback when no preset has the clip's size, which is why the loop stops
  // one short of it.
  int32_t chosen = Preset.Count() - 1;
  for (int32_t i = 0; i + 1 < Preset.Count(); ++i) {
    UString w, h;
    SplitPresetSize(Preset.Items[size_t(i)], w, h);
    // Only an exact match counts: a clip of 1920x1088 does not select a 1920x1080 preset.
    if (w + u"x" + h == size) {
      chosen = i;
      break;
    }
  }
  Preset.Select(chosen);
  Lock_.Write(Width, Height, core::IntToUString(video.Width), core::IntToUString(video.Height));
  // Converted to double first, since integer division would turn 1920 / 1080 into 1. The height is
  // at least 1 after the check above.
  Lock_.Aspect = double(video.Width) / double(video.Height);
}

// Must be called again whenever the preset, codec, mode or motion-blur check changes. Hiding a
// control does not reset it, so BuildParamString tests the modes itself and does not rely on a
// hidden control being off.
void TVideoOutputState::ApplyVisibility() {
  const bool trim = Kind_ == vkTrim;
  const TVideoVisibility v =
      VideoVisibility(Custom(), LowCompression(), BitrateMode(), trim, Kind_ == vkHD, MotionBlur.Checked);
  Width.Visible = Height.Visible = SizeLock.Visible = v.CustomSize;
  // The audio lists follow the custom choice alone, so they also show for Trim and for low
  // compression.
  AudioBitrate.Visible = SampleRate.Visible = v.CustomSize;
  CustomFps.Visible = v.CustomFps;
  MotionBlur.Visible = v.MotionBlurCheck;
  MotionFreq.Visible = MotionDecay.Visible = v.MotionEdits;
  QualityList.Visible = v.QualityList;
  Fps.Visible = v.FpsList;
  MotionBlurList.Visible = v.MotionBlurList;
  Codec.Visible = v.CodecList;
  Mode.Visible = v.ModeList;
  Lossless.Visible = v.Lossless;
  Bitrate.Visible = v.BitrateEdit;
  Quality.Visible = v.QualityEdit;
}

// With the custom entry chosen, the size edits are left as they are.
void TVideoOutputState::PresetChanged() {
  ApplyVisibility();
  if (!Custom()) TakePresetSize(Preset.Caption);
}

// Copies the numbers behind the chosen quality into the custom edits, so a later switch to custom
// starts from them. In preset mode BuildParamString works from the list index and does not read
// these edits.
void TVideoOutputState::QualityChanged() {
  const int32_t i = QualityList.Index();
  Quality.Text = core::IntToUString(PresetVideoQuality(Presets_.Get(), i));
  AudioBitrate.Caption = core::IntToUString(PresetAudioBitrate(Presets_.Get(), i));
}

// Index 0 means no blur, so any later entry ticks the check box. The visibility update must come
// after that, because the two motion edits depend on the tick.
void TVideoOutputState::MotionBlurListChanged() {
  const int32_t i = MotionBlurList.Index();
  MotionFreq.Text = core::IntToUString(PresetMotionBlurFrames(Presets_.Get(), i));
  MotionDecay.Text = core::IntToUString(PresetMotionBlurFade(Presets_.Get(), i));
  MotionBlur.Checked = i > 0;
  ApplyVisibility();
}

void TVideoOutputState::LosslessChecked() {
  const bool enabled = !Lossless.Checked;
  Bitrate.Enabled = Quality.Enabled = Mode.Enabled = enabled;
}

// Low compression changes the extension, so "film.mp4" is written as "film.mkv". The path checks
// and the replace question use this name, while the name saved by Dispose stays as typed.
UString TVideoOutputState::JobOutputFile() const {
  return LowCompression() ? os::ChangeFileExt(OutputFile.Text, u"mkv") : OutputFile.Text;
}

int32_t TVideoOutputState::FrameRate() const {
  return FrameRateOfCaption(Custom() ? CustomFps.Caption : Fps.Caption);
}

// Loads the project, changes two values and saves it in place. A failure is only logged, and the
// job goes on without the new blur values.
void TVideoOutputState::WriteMotionBlur(int32_t Frames, int32_t Fade) {
  auto project = core::New<ini::TIniFile>();
  if (!os::FileExists(ProjectFile_) || !project->LoadFromFile(ProjectFile_)) {
    core::GetLog()->Add(u"Motion blur not written: the project cannot be read: " + ProjectFile_);
    return;
  }
  project->WriteInteger(u"Main", u"opt_motion_blur_frames", Frames);
  project->WriteInteger(u"Main", u"opt_motion_blur_fade", Fade);
  if (!project->SaveToFile(ProjectFile_)) core::GetLog()->Add(u"Motion blur not written: " + ProjectFile_);
}

// Collects the controls into a job and joins it into one string. This is more than a query:
// outside Trim it may also write motion blur into the project file, so it must finish before the
// encoder starts. Both callers ensure this by passing its result to the launch.
UString TVideoOutputState::BuildParamString(bool Preview) {
  const ini::TIniFile* p = Presets_.Get();
  const bool custom = Custom(), lowcomp = LowCompression(), bitrateMode = BitrateMode();
  const bool avi = Kind_ == vkAVI, trim = Kind_ == vkTrim;
  TOutputJob job;
  job.Kind = Kind_;
  job.ProjectFile = ProjectFile_;
  job.OutputFile = Preview ? PreviewOutputFile(p, lowcomp) : JobOutputFile();
  UString w, h;
  ChosenSizeTexts(custom, Preset.Caption, w, h);
  ParseFrameSize(w, h, job.Width, job.Height);
  job.Width = std::clamp(job.Width, 2, kOutputSizeHi);
  job.Height = std::clamp(job.Height, 2, kOutputSizeHi);
  const int32_t fps = FrameRate();
  // The clip's rate is kept as an exact fraction: 30000/1001 frames per second gives a time base
  // of 1001/30000. The whole number in fps could not express that.
  if (trim && ClipTimeBaseNum > 0 && ClipRate > 0) {
    job.TimeBaseNum = ClipTimeBaseNum;
    job.TimeBaseDen = ClipRate;
  } else {
    FpsToTimeBase(fps, job.TimeBaseNum, job.TimeBaseDen);
  }
  if (p->ReadBool(u"main", u"CorrRGB", true)) job.Flags |= efColorCorrection;
  if (PanScan) job.Flags |= efFillFrame;
  // Repeats the conditions under which the lossless box is shown, because a box that was ticked
  // and then hidden keeps its tick.
  if (Kind_ == vkHD && custom && !lowcomp && Lossless.Checked) job.Flags |= efLossless;
  // The low-compression codec is a software one: no hardware prefix for it,
  // nor for AVI, whose dialog offers none.
  const bool hardware = HardwareEncoding.Checked && !avi && !lowcomp;
  job.Prefix = hardware ? UsablePrefix(p, HookHardwarePrefix(Hooks_)) : UString();
  // The prefix is part of the key, so an empty one reads the plain CodecV entry.
  job.VideoCodec = lowcomp ? UString(u"huffyuv") : PresetText(p, job.Prefix + u"CodecV", {});
  job.AudioCodec = PresetText(p, u"CodecA", {});
  job.QualityOption = PresetQualityOption(p, job.Prefix);
  // The preset's options are the normal codec's; the low-compression codec
  // takes none of them.
  job.VideoOptions = lowcomp ? UString() : PresetText(p, u"VidCmdLine", {});
  UString rateText;
  // Whether the rate number comes from a quality (and so depends on the prefix).
  const bool fromQuality = !custom || (!lowcomp && !bitrateMode);
  int32_t quality = 0;
  if (!custom) {
    quality = PresetVideoQuality(p, QualityList.Index());
  } else if (lowcomp) {
    job.RateNumber = 0;
  } else if (bitrateMode) {
    job.RateNumber = NumberOf(Bitrate.Text, 1300, kBitrateLo, kBitrateHi);
    rateText = core::IntToUString(job.RateNumber);
  } else {
    quality = NumberOf(Quality.Text, 50, 0, kOutputQualityHi);
    rateText = core::IntToUString(quality);
  }
  // Comes after the branches because it needs the quality, and after the size, prefix and flags,
  // which also enter the result.
  if (fromQuality) job.RateNumber = RateFromQuality(p, avi, job.Prefix, quality, job.Width, job.Height, fps, job.Flags);
  if (custom) {
    job.AudioBitRateText = AudioBitrate.Caption;
    job.SampleRateText = SampleRate.Caption;
  } else {
    job.AudioBitRateText = core::IntToUString(PresetAudioBitrate(p, QualityList.Index()));
    // A preset uses the file's default sample rate, even if the user has picked another one in
    // custom mode.
    job.SampleRateText = DefaultText(p, u"SampleRate");
  }
  job.PreviewLength = Preview ? NumberOf(PreviewLength.Text, 10, kPreviewLo, kPreviewHi) : 0;
  // A preset shows its caption, custom shows mode and number, such as "Quality: 50", and custom
  // low compression leaves the text empty.
  if (!custom)
    job.QualityText = QualityList.Caption;
  else if (!lowcomp)
    job.QualityText = Mode.Caption + u": " + rateText;
  // The callback gives the rate for another prefix, as the same quality can mean a different
  // number there; a fixed rate is returned unchanged. It captures locals by reference, so it must
  // not be kept after this call.
  RunHardwareTrial(p, job, [&](const UString& Prefix) {
    return fromQuality ? RateFromQuality(p, avi, Prefix, quality, job.Width, job.Height, fps, job.Flags)
                       : job.RateNumber;
  });
  // Motion blur reaches the encoder through the project file. The Trim
  // dialog hides its motion-blur controls, so it writes none.
  if (!trim) {
    if (!custom && MotionBlurList.Index() > 0)
      WriteMotionBlur(PresetMotionBlurFrames(p, MotionBlurList.Index()),
                      PresetMotionBlurFade(p, MotionBlurList.Index()));
    else if (custom && MotionBlur.Checked)
      WriteMotionBlur(NumberOf(MotionFreq.Text, 10, kFreqLo, kFreqHi),
                      NumberOf(MotionDecay.Text, 10, kDecayLo, kDecayHi));
  }
  return JoinOutputJob(job);
}

// Returns 1 once the encoder is launched and 0 if a path check, the user or the launch stops it.
// The string is built last, so a refused replacement leaves the project file unchanged.
int32_t TVideoOutputState::ClickOK() {
  const UString output = JobOutputFile();
  if (!CheckJobPaths(Hooks_, ProjectFile_, output)) return 0;
  if (os::FileExists(output) && !HookConfirmReplace(Hooks_, output)) return 0;
  // Stays off after a successful launch; only a failed one turns it on again.
  OkEnabled = false;
  if (!HookLaunchEncoder(Hooks_, BuildParamString(false))) {
    // Not reported by the dialog (the launch logs it); the copy stays for a
    // second try.
    OkEnabled = true;
    return 0;
  }
  Started_ = true;
  return 1;
}

// Lets the hook edit the video block inside the loaded project and then saves the whole project.
// Returns false for other kinds, for a project without a video and when loading or saving fails.
bool TVideoOutputState::ClickCrop() {
  if (Kind_ != vkTrim) return false;
  auto project = core::New<ini::TIniFile>();
  if (!os::FileExists(ProjectFile_) || !project->LoadFromFile(ProjectFile_)) return false;
  ini::TIniObject* video = FirstVideoBlock(project->FindSection(u"Slide1"));
  if (!video) return false;
  if (Hooks_.ShowVideoTimes) Hooks_.ShowVideoTimes(video);
  // The clip's (maybe shortened) length is the one slide's length.
  project->WriteInteger(u"Times", u"opt_synchpos1", ini::GetInteger(ini::FindValue(video, u"Duration"), 0));
  return project->SaveToFile(ProjectFile_);
}

UString TVideoOutputState::SaveDialogFilter() const { return OutputFileFilter(Presets_.Get()); }

// The real output path is checked as well, although the preview is not written there, and so no
// replace question is needed. Started_ is left alone: after a preview the dialog still owns the
// project copy.
bool TVideoOutputState::ClickPreview() {
  if (!CheckJobPaths(Hooks_, ProjectFile_, JobOutputFile())) return false;
  // The preview goes into the temporary folder: the string carries its name.
  if (!CheckJobPaths(Hooks_, ProjectFile_, os::GetTempFolder(true))) return false;
  return HookLaunchEncoder(Hooks_, BuildParamString(true));
}

// Does its work once, and nothing at all if Setup never set a kind. The keys must match those in
// LoadState, or a choice is lost between sessions.
void TVideoOutputState::Dispose() {
  if (Disposed_ || !Info_) return;
  Disposed_ = true;
  const TSettingsSection& s = Settings_;
  s.WriteBool(u"SizeLock", SizeLock.Checked);
  // Lists are saved by position. If the preset file changes in between, LoadState brings a
  // position beyond the end back into the list.
  s.WriteInteger(u"PresetIdx", Preset.Index());
  s.WriteInteger(u"QualityIdx", QualityList.Index());
  s.WriteInteger(u"LowCompIdx", Codec.Index());
  s.WriteInteger(u"MotionBlurIdx", MotionBlurList.Index());
  s.WriteInteger(u"FPSIdx", Fps.Index());
  s.WriteInteger(u"ModeIdx", Mode.Index());
  s.WriteInteger(u"FPSCustIdx", CustomFps.Index());
  // Number texts are stored as typed, even when out of range; they are clamped on the next load.
  s.WriteText(u"Width", Width.Text);
  s.WriteText(u"Height", Height.Text);
  s.WriteText(u"Quality", Quality.Text);
  s.WriteText(u"VidRate", Bitrate.Text);
  s.WriteText(u"AudRate", AudioBitrate.Caption);
  s.WriteText(u"SampleRate", SampleRate.Caption);
  s.WriteBool(u"PanScan", PanScan);
  s.WriteText(u"PreviewLen", PreviewLength.Text);
  s.WriteBool(u"LossLess", Lossless.Checked);
  s.WriteBool(u"HWAcc", HardwareEncoding.Checked);
  s.WriteBool(u"MotionBlur", MotionBlur.Checked);
  s.WriteText(u"MotionBlurFreq", MotionFreq.Text);
  s.WriteText(u"MotionBlurDecay", MotionDecay.Text);
  if (Info_->OutputOption && Options_) Options_->WriteString(Info_->OutputOption, OutputFile.Text);
  // A started encoder owns the copy from now on.
  if (!Started_) DeleteTemporaryProject(ProjectFile_);
}

}  // namespace publish
