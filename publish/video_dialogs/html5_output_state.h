// The state behind the HTML5 output dialog (THTML5OptionsFrame): a video and
// the HTML page that plays it, output kind 4. Same preset mechanism and
// parameter string as the video output dialog (video_output_state.h), plus
// the page size and the three page options; no preview, codec, mode,
// loss-less or motion-blur choices.
//
// Threads: the GUI thread. The settings document and the option store are
// borrowed.
#pragma once

#include <cstdint>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "publish/video_dialogs/output_fields.h"

namespace publish {

class THTML5OutputState : public TFrameSizeChoice {
 public:
  static constexpr char16_t kOutputOption[] = u"::opt_vidhtml5fn:";
  static constexpr char16_t kSection[] = u"EncoderOptions_HTML5";
  static constexpr char16_t kPresetFile[] = u"encoder-html5.ini";

  THTML5OutputState(ini::TIniFile* Settings, ini::TOptionsStore* Options, TOutputDialogHooks Hooks = {});

  // Stores the values, loads the preset file (EPresetFileError) and the state.
  void Setup(const UString& ProjectFile, const UString& OutputFolder);
  void LoadState();
  // Kind 4; preview length 0; the page options as flags 128, 256, 512.
  UString BuildParamString();
  // Lines 7 to 10 (the video and audio groups) follow the custom choice.
  void ShowCustomLines(bool Custom);

  void PresetChanged();
  void QualityChanged();
  // The size edits, the lock and the pan-and-scan menu: TFrameSizeChoice.
  // 1 when the encoder was started (the modal loop ends), else 0.
  int32_t ClickOK();
  int32_t ClickCancel() { return 1; }
  UString SaveDialogFilter() const;
  // Saves the choices and the output file. The project copy is left to the
  // caller. Once.
  void Dispose();

  bool Custom() const { return Preset.LastChosen(); }

  // Where the preset file is read (with a trailing separator); empty: the
  // program's data folder.
  UString PresetFolder;

  TEditField OutputFile, PageWidth, PageHeight, Quality;
  TListField Preset, QualityList, Fps, AudioBitrate, SampleRate;
  TCheckField HardwareEncoding, Controls, AutoPlay, Loop;
  bool CustomLinesShown = false, OkEnabled = true;

  bool Started() const { return Started_; }
  const ini::TIniFile* Presets() const { return Presets_.Get(); }

 private:
  TSettingsSection Settings_;
  ini::TOptionsStore* Options_;
  TOutputDialogHooks Hooks_;
  core::TRef<ini::TIniFile> Presets_;
  UString ProjectFile_, OutputFolder_;
  bool Started_ = false, Disposed_ = false, SetUp_ = false;
};

}  // namespace publish
