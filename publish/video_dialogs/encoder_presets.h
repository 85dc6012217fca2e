// The shared rules of the video and HTML5 output dialogs: the preset files
// that give each output kind its lists, codecs and defaults ("encoder-hd.ini",
// "encoder-avi.ini", "encoder-mobile.ini", "encoder-html5.ini" in the
// program's data folder), and the computations that turn the dialogs'
// choices into fields of the encoder parameter string (encoder_params.h):
// frame size, time base, rate number, output names, and the hardware trial.
//
// Units: sizes in pixels, bit rates in kbit/s, qualities 0..100, frame rates
// in frames per second. Rounding to an integer takes halves to the even
// neighbour. Number texts never depend on the locale.
//
// Threads: the GUI thread; the functions without a document are pure.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/exceptions.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"

namespace publish {

using core::UString;

// A preset file that is missing, unreadable or has no "main" section.
using core::TCommonException;
XYL_DECLARE_EXCEPTION(EPresetFileError, TCommonException);

// The preset file FileName (a name in the program's data folder, or a path).
// Raises EPresetFileError naming the file when it cannot be read or lacks
// its "main" section: the dialogs cannot offer anything without it.
core::TRef<ini::TIniFile> LoadPresetFile(const UString& FileName);

// "Intel_", "NVidia_" or "AMD_" for the adapter kinds 0, 1, 2 of
// render3d::GetGpuVendorKind; when the rendering layer names no maker, the
// vendor ids of the display devices under /sys/class/drm (the first known
// one); empty for any other adapter.
UString GetHwEncoderPrefix();
// The prefix of a PCI vendor id (0x8086, 0x10DE, 0x1002), empty for others.
UString HwEncoderPrefixOfVendor(uint32_t VendorId);
// The prefix of the first card under DrmFolder ("card0/device/vendor" ...)
// whose vendor file names a known maker; empty when none does.
UString HwEncoderPrefixFromDrm(const std::string& DrmFolder);

// The text between the last "(" and the ")" after it (the whole caption when
// it has none), cut at its first letter x: "Full HD (1920x1080)" gives "1920"
// and "1080". The last pair is taken, so a localised name that holds
// parentheses of its own does not hide the size.
void SplitPresetSize(const UString& Caption, UString& WidthText, UString& HeightText);
// Decimal integers; a text that is not one gives 1920 for the width and 1080
// for the height.
void ParseFrameSize(const UString& WidthText, const UString& HeightText, int32_t& Width, int32_t& Height);
// 24 -> 1001 / 24000, 30 -> 100 / 2997, 60 -> 100 / 5994, any other -> 100 /
// fps x 100. The frame rate is Rate / Numerator.
void FpsToTimeBase(int32_t Fps, int32_t& Numerator, int32_t& Rate);
// The frame rate of a frame-rate caption ("25p", "120p"): the decimal digits
// before the "p" (all of them: "120p" is 120); 30 when there are none, more
// than three, or they read 0.
int32_t FrameRateOfCaption(const UString& Caption);

// Index 0, 1, other: "QualityVidHigh", "QualityVidMedium", "QualityVidLow"
// of "main" (defaults 100, 71, 43), held to 0..100.
int32_t PresetVideoQuality(const ini::TIniFile* Presets, int32_t Index);
// Index 0, 1, other: "QualityAudHigh", "QualityAudMedium", "QualityAudLow"
// (defaults 256, 192, 128), held to 8..640.
int32_t PresetAudioBitrate(const ini::TIniFile* Presets, int32_t Index);
// Index 2: "MotionBlurFreqHigh" / "MotionBlurDecayHigh" (30), any other the
// "Norm" keys (10); held to the motion edits' ranges 2..40 and 5..100.
int32_t PresetMotionBlurFrames(const ini::TIniFile* Presets, int32_t Index);
int32_t PresetMotionBlurFade(const ini::TIniFile* Presets, int32_t Index);

// The AVI bit rate (kbit/s) of a quality at a frame size and rate.
int32_t AviBitrate(int32_t Quality, int32_t Width, int32_t Height, int32_t Fps);
// AVI: AviBitrate. Otherwise adds the flag 64 to Flags and answers the
// constant-rate factor times ten between Prefix + "QualityRange" of "main"
// (lo, hi; default 34, 20) at quality 0 and 100: trunc(q x (hi - lo) x 0.1) +
// lo x 10. Quality is held to 0..100 first.
int32_t RateFromQuality(const ini::TIniFile* Presets, bool Avi, const UString& Prefix, int32_t Quality,
                        int32_t Width, int32_t Height, int32_t Fps, int32_t& Flags);

// A preset's "main" texts with their defaults: "Ext" ("mp4"), "CodecV",
// "CodecA", "VidCmdLine", Prefix + "QualityPrefix" ("-crf").
UString PresetText(const ini::TIniFile* Presets, const UString& Key, const UString& Default);
UString PresetExtension(const ini::TIniFile* Presets);
UString PresetQualityOption(const ini::TIniFile* Presets, const UString& Prefix);
// The comma-separated items of a "main" key ("FPS", "AudRate", "SampleRate"),
// trimmed, empty items dropped.
std::vector<UString> PresetList(const ini::TIniFile* Presets, const UString& Key);
// One frame-size preset of "main": its block name and its "Sz".
struct TPresetSize {
  UString Name, Size;
};
// The object blocks of type "Preset" in "main", in document order.
std::vector<TPresetSize> PresetSizes(const ini::TIniFile* Presets);
// The preset list's items: the localised "Preset_" + name (section
// "VideoOutput") + " (" + Sz + ")", or Sz alone when that text is empty;
// then the localised "Custom".
std::vector<UString> PresetCaptions(const ini::TIniFile* Presets);

// The save-file dialog's filter for the output: the localised
// "OpenDialogVideo" (section "Messages") + " (*.ext)|*.ext|" + the "All
// Files" entry.
UString OutputFileFilter(const ini::TIniFile* Presets);

// The sample projects' folder, which outputs must not be written into.
bool IsInSampleProjectFolder(const UString& Path);
// Accepted when Path's folder exists and it does not lie in the sample
// projects' folder; Path's extension then becomes the preset's "Ext".
bool CheckOutputName(const ini::TIniFile* Presets, UString& Path);
// The proposed output file: OutputFolder + the project's name (when the
// folder exists and is no sample folder), else the project path (unless the
// project lies directly in the temporary folder), else the user's Videos
// folder + the name; then "." + Ext (Trim: ".converted." + Ext), and while
// that exists " (2)", " (3)" ... before the extension.
UString DefaultOutputName(const UString& OutputFolder, const UString& ProjectFile, const ini::TIniFile* Presets,
                          bool Trim);

// A path the parameter string can carry: its fields are joined by "|" and
// its lists by "?" with no escape, so a path holding either would shift the
// fields the encoder reads.
bool IsParamSafePath(const UString& Path);
// Text for a free-text field (the description): "|" becomes "/".
UString ParamSafeText(const UString& Text);

// The values a trial start of the video encoder is made with: the fields of
// the parameter string as the encoder reads them.
struct TEncoderTrialArgs {
  UString ProjectFile, OutputFile, VideoCodec, AudioCodec, VideoOptions, QualityOption;
  int32_t Width = 0, Height = 0, RateNumber = 0, TimeBaseNum = 1, TimeBaseDen = 30;
  int32_t AudioBitRate = 256, SampleRate = 44100, PreviewLength = 0;
  // Bits 6 down to 0 of the flags.
  bool QualityMode = false, Lossless = false, MotionBlur = false, OptionB = false, OptionA = false,
       Fill = false, ColorCorrection = false;
  // Where the project opener finds the button skins; empty: the render
  // monitor's own (the program folder's "All/Buttons/").
  UString ButtonsFolder;
};
// A trial start: the encoder prepares itself and opens its codecs and output
// as for a real start, starts no encoding thread, and answers whether that
// succeeded; everything it made is released before it returns.
using TEncoderTrial = std::function<bool(const TEncoderTrialArgs& Args)>;
// Installs the trial the dialogs run (empty: the built-in one, encoder_trial.h);
// answers the one replaced.
TEncoderTrial SetEncoderTrial(TEncoderTrial Trial);
// The installed trial, else OpenEncoderTrial.
bool RunEncoderTrial(const TEncoderTrialArgs& Args);

}  // namespace publish
