// The headless state of the output dialogs' controls: what an edit, a check
// box and a list with a caption hold and whether they are shown and enabled,
// the size lock between a width and a height edit, and the hooks through
// which a dialog asks the user, shows an error and starts the encoder
// process. The drawn dialogs bind their controls to these fields; tests drive
// the fields directly.
//
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/types.h"
#include "ini/ini_document.h"

namespace publish {

using core::UString;

struct TEditField {
  UString Text;
  bool Visible = true, Enabled = true;
};

struct TCheckField {
  bool Checked = false;
  bool Visible = true, Enabled = true;
};

// A drop-down list: the caption is the shown text (an item, or any text for
// the read-only edits with a list); its index is the caption's position.
struct TListField {
  std::vector<UString> Items;
  UString Caption;
  bool Visible = true, Enabled = true;

  // The caption's position in Items; -1 when it is none of them.
  int32_t Index() const;
  // The caption becomes item I; nothing when I is out of range.
  void Select(int32_t I);
  // Whether the last item is shown.
  bool LastChosen() const { return !Items.empty() && Index() == int32_t(Items.size()) - 1; }
  int32_t Count() const { return int32_t(Items.size()); }
};

// I when it indexes a list of Count items, else Fallback when that does,
// else 0.
int32_t ValidListIndex(int32_t I, int32_t Fallback, int32_t Count);
// A number edit's text held to its range: an integer text is clamped to
// Lo..Hi, any other text is kept (the reader's fallback applies later).
UString ClampedNumberText(const UString& Text, int32_t Lo, int32_t Hi);
// A number edit's value: Default when the text is no integer, then clamped.
int32_t NumberOf(const UString& Text, int32_t Default, int32_t Lo, int32_t Hi);

// The aspect lock of a width and a height edit. Writing one edit from the
// other happens under the re-entry flag, so that the change event the write
// raises does not write back.
class TSizeLock {
 public:
  double Aspect = 16.0 / 9.0;
  bool Reentry = false;

  // Both texts written under the re-entry flag; Notify (the edits' change
  // event) runs while it is set.
  void Write(TEditField& Width, TEditField& Height, const UString& WidthText, const UString& HeightText,
             const std::function<void()>& Notify = {});
  // The other edit follows an edited one when Locked and not re-entered:
  // height = width / aspect, width = height x aspect, rounded with halves
  // to even; unparsable numbers count as 1920 and 1080.
  void WidthEdited(TEditField& Width, TEditField& Height, bool Locked, const std::function<void()>& Notify);
  void HeightEdited(TEditField& Width, TEditField& Height, bool Locked, const std::function<void()>& Notify);
  // Aspect := width / height (unchanged while the height is not above 0).
  void SetFrom(const UString& WidthText, const UString& HeightText);
};

// How a dialog reaches the user and the system. Unset hooks: the hardware
// prefix is GetHwEncoderPrefix, the replace question is declined (nothing is
// overwritten without an answer), errors go to the log, the launch is
// os::RunProcess without waiting, the program is os::ExeName.
struct TOutputDialogHooks {
  std::function<UString()> HardwarePrefix;
  // Text of the question; true for "Yes".
  std::function<bool(const UString& Text)> ConfirmReplace;
  std::function<void(const UString& Text)> ShowError;
  // The argument vector {program, "-encoder", parameter string}; true when started.
  std::function<bool(const std::vector<UString>& Argv)> Launch;
  UString ProgramFile;
  // The video-times dialog on a clip's block (the Trim dialog's Crop);
  // unset: the block is left as it is.
  std::function<void(ini::TIniObject* Video)> ShowVideoTimes;
};

// The hooks' answers with their defaults.
UString HookHardwarePrefix(const TOutputDialogHooks& Hooks);
bool HookConfirmReplace(const TOutputDialogHooks& Hooks, const UString& FileName);
void HookShowError(const TOutputDialogHooks& Hooks, const UString& Text);
// Starts {program, "-encoder", Params} without waiting.
bool HookLaunchEncoder(const TOutputDialogHooks& Hooks, const UString& Params);
// The paths of a job, checked for what the parameter string cannot carry; a
// refused one is shown through ShowError. False when a path is empty or
// refused.
bool CheckJobPaths(const TOutputDialogHooks& Hooks, const UString& ProjectFile, const UString& OutputFile);

// Settings of one dialog kind: a section of the settings document (borrowed,
// nil reads every default and writes nothing).
struct TSettingsSection {
  ini::TIniFile* Document = nullptr;
  UString Section;

  int32_t Integer(const UString& Key, int32_t Default) const;
  UString Text(const UString& Key, const UString& Default) const;
  bool Bool(const UString& Key, bool Default) const;
  void WriteInteger(const UString& Key, int32_t Value) const;
  void WriteText(const UString& Key, const UString& Value) const;
  void WriteBool(const UString& Key, bool Value) const;
};

// The "PanScanYes" / "PanScanNo" caption of a pan-and-scan choice.
UString PanScanCaption(bool On);
// The localised text of section "VideoOutput" (Default when untranslated).
UString VideoOutputText(const UString& Key, const UString& Default);

// The frame size and fill of an output dialog: the width and height edits
// with their aspect lock and its check box, and the pan-and-scan choice, with
// the handlers the video and HTML5 dialogs give them alike. A public base of
// those dialogs' states, so that the controls are the state's own fields.
class TFrameSizeChoice {
 public:
  TEditField Width, Height;
  TCheckField SizeLock;
  // Fill the frame (true) or show the whole picture; its menu caption.
  bool PanScan = true;
  UString PanScanText;

  // The width or height edit was typed into (sets the text, raises the
  // change event as the drawn edit does: the other edit follows when locked).
  void EditWidth(const UString& Text);
  void EditHeight(const UString& Text);
  // The lock check box was clicked: it toggles and takes the edits' aspect.
  void SizeLockClicked();
  // The pan-and-scan menu: item 0 fills, 1 shows whole; others are ignored.
  void PanScanChosen(int32_t Item);
  double Aspect() const { return Lock_.Aspect; }

  // The width and height texts of the chosen size: the edits' when Custom,
  // else those of the preset caption ("W x H" or "name (WxH)").
  void ChosenSizeTexts(bool Custom, const UString& PresetCaption, UString& WidthText, UString& HeightText) const;

 protected:
  // A preset was chosen: its size into the edits, and its aspect to the lock
  // when the lock is on.
  void TakePresetSize(const UString& PresetCaption);
  // The last choices of the settings ("PanScan", "SizeLock", "Width",
  // "Height"), else the preset file's defaults ("PanScan", "SizeLock" of
  // section Defaults, the size DefaultWidth x DefaultHeight); the size texts
  // are held to WidthLo .. Hi and HeightLo .. Hi. The aspect is left to the
  // caller (the preset's or the custom size).
  void LoadFrameSize(const TSettingsSection& Settings, const ini::TIniFile* Presets, const UString& Defaults,
                     const UString& DefaultWidth, const UString& DefaultHeight, int32_t WidthLo, int32_t HeightLo,
                     int32_t Hi);

  TSizeLock Lock_;
};

// Deletes ProjectFile when it is a file lying directly in the temporary
// folder (the copy a dialog was given for its export).
void DeleteTemporaryProject(const UString& ProjectFile);

}  // namespace publish
