// The state behind the video output dialog (TXylEncoderOptionsFrame): one
// form for the HD, AVI, mobile and Trim outputs. It loads its lists and
// defaults from the kind's preset file, the user's last choices from the
// kind's settings section and the last output file from the project's
// options; applies the dialog's change and visibility rules; builds the
// encoder parameter string (with the hardware trial); starts the "-encoder"
// process for the output or a preview; and saves the choices when disposed.
//
// Threads: the GUI thread. Ownership: the settings document and the project
// option store are borrowed and must outlive the state.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "publish/video_dialogs/output_fields.h"

namespace publish {

enum TVideoOutputKind : int32_t { vkHD = 0, vkAVI = 1, vkMobile = 2, vkTrim = 6 };

struct TVideoOutputKindInfo {
  int32_t Kind;
  const char16_t* CaptionKey;
  const char16_t* PresetFile;
  const char16_t* Section;       // of the settings document
  const char16_t* OutputOption;  // project option of the last output file; nil for Trim
};
// The row of a kind; nil for a kind this dialog does not serve.
const TVideoOutputKindInfo* VideoOutputKindInfo(int32_t Kind);

// Which of the kind-dependent controls are shown.
struct TVideoVisibility {
  bool CustomSize = false;      // video and audio group titles, width, height, lock, audio bitrate, sample rate
  bool CustomFps = false;       // custom frame rate and its label
  bool MotionBlurCheck = false;
  bool MotionEdits = false;     // frequency and decay edits with their labels and unit
  bool QualityList = false;
  bool FpsList = false;
  bool MotionBlurList = false;
  bool CodecList = false;
  bool ModeList = false;
  bool Lossless = false;
  bool BitrateEdit = false;
  bool QualityEdit = false;
  bool operator==(const TVideoVisibility&) const = default;
};
TVideoVisibility VideoVisibility(bool Custom, bool LowComp, bool BitrateMode, bool Trim, bool HD,
                                 bool MotionBlurChecked);

// The Trim dialog's source line: the clip's file name, "   |   ", the
// translated duration caption, ": ", its duration, "   |   ", the size
// caption, ": ", its size; empty when the clip does not open.
UString TrimSourceInfo(const UString& Clip);

class TVideoOutputState : public TFrameSizeChoice {
 public:
  // Settings: the program settings document ("Settings.ini"); Options: the
  // project's option store. Either may be nil.
  TVideoOutputState(ini::TIniFile* Settings, ini::TOptionsStore* Options, TOutputDialogHooks Hooks = {});

  // Stores the values, loads the kind's preset file (EPresetFileError when
  // it is missing or has no "main" section, EArgumentError for a kind the
  // dialog does not serve), fills the lists, loads the state and applies the
  // visibility and enabling rules.
  void Setup(const UString& ProjectFile, const UString& OutputFolder, int32_t Kind);
  void LoadState();
  // The parameter string of the current choices; a preview writes a new
  // file in the temporary folder and carries its length.
  UString BuildParamString(bool Preview);

  // Change events: the field was changed (the caption or text is set).
  void PresetChanged();
  void CodecChanged() { ApplyVisibility(); }
  void ModeChanged() { ApplyVisibility(); }
  void QualityChanged();
  void FpsChanged() { CustomFps.Caption = Fps.Caption; }
  void CustomFpsChanged() { Fps.Caption = CustomFps.Caption; }
  void MotionBlurListChanged();
  void MotionBlurChecked() { ApplyVisibility(); }
  void LosslessChecked();
  // The size edits, the lock and the pan-and-scan menu: TFrameSizeChoice.
  // 1 when the modal loop ends (the encoder was started), 0 when the dialog
  // stays open (the replace question declined, a refused path, no launch).
  int32_t ClickOK();
  // Starts a preview encoder; the dialog stays open. True when started;
  // false (error hook) also when the temporary folder the preview goes into
  // has a name the string cannot carry.
  bool ClickPreview();
  int32_t ClickCancel() { return 1; }
  // Trim: the video-times dialog (Hooks.ShowVideoTimes) on the clip's block
  // of the project file, then the clip's "Duration" as the slide's end
  // ("Times" "opt_synchpos1"); the file is saved. False when there is no
  // clip or the file cannot be read or saved.
  bool ClickCrop();
  // The save-file dialog's filter; its default extension is the preset's.
  UString SaveDialogFilter() const;

  // Saves the choices and the output file; deletes the temporary project
  // copy when no encoder was started for it. Once.
  void Dispose();

  // The output file the job writes: the edit's name, but Matroska for the
  // low-compression codec, which MP4 cannot hold.
  UString JobOutputFile() const;
  bool Custom() const { return Preset.LastChosen(); }
  bool LowCompression() const { return Custom() && Codec.LastChosen(); }
  bool BitrateMode() const { return Mode.LastChosen(); }

  // Where the preset files are read (with a trailing separator); empty: the
  // program's data folder.
  UString PresetFolder;

  // Controls (the size ones: TFrameSizeChoice).
  TEditField OutputFile, PreviewLength, Quality, Bitrate, MotionFreq, MotionDecay;
  TListField Preset, QualityList, Fps, Codec, MotionBlurList, CustomFps, Mode, AudioBitrate, SampleRate;
  TCheckField Lossless, MotionBlur, HardwareEncoding;
  bool OkEnabled = true, PreviewShown = true, CropShown = false;
  // Trim: the clip's name, duration and size, when it opens ("" otherwise).
  UString SourceInfo;
  // Trim: the clip's frame-rate fraction (time-base numerator and rate).
  int32_t ClipTimeBaseNum = 0, ClipRate = 0;

  int32_t Kind() const { return Kind_; }
  bool Started() const { return Started_; }
  const ini::TIniFile* Presets() const { return Presets_.Get(); }
  const UString& ProjectFile() const { return ProjectFile_; }
  const UString& SectionName() const { return Settings_.Section; }
  const TOutputDialogHooks& Hooks() const { return Hooks_; }

 private:
  void FillLists();
  void LoadTrimClip();
  void ApplyVisibility();
  void WriteMotionBlur(int32_t Frames, int32_t Fade);
  int32_t FrameRate() const;

  TSettingsSection Settings_;
  ini::TOptionsStore* Options_;
  TOutputDialogHooks Hooks_;
  const TVideoOutputKindInfo* Info_ = nullptr;
  core::TRef<ini::TIniFile> Presets_;
  UString ProjectFile_, OutputFolder_;
  int32_t Kind_ = vkHD;
  bool Started_ = false, Disposed_ = false;
};

}  // namespace publish
