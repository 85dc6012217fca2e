// The convert-video prompt: whether videos that play badly go to the outside
// converter, and where their converted copies go. TAskConvertVideoState is
// the prompt's logic without its controls: the drawn form
// (TAskConvertVideoFrame, convert_video_frame.h) shows its fields and hands
// it the clicks and keys; headless callers drive it through a runner.
//
// GUI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/types.h"
#include "ini/option_stores.h"

namespace ini {
class TIniList;
class TIniObject;
}  // namespace ini
namespace project {
class TXylProject;
}
namespace gui {
class TFormServices;
}

namespace publish {

using core::UString;

// The program setting: 1 converts without asking, 2 never, others ask.
inline constexpr char16_t kAskVideoConvert[] = u":Main:sav_askvideoconvert2:2";
// The project's choice of a folder of its own, and that folder.
inline constexpr char16_t kVideoConvertUserFolder[] = u"::opt_videoconvert_userfolder:0";
inline constexpr char16_t kVideoConvertFolder[] = u"::opt_videoconvertfolder:";

class TAskConvertVideoState {
 public:
  enum : int32_t { mrNone = -1, mrCancel = 0, mrOk = 1 };
  static constexpr int32_t kEscape = 27;

  // Project is the option store (borrowed, may be nil); ProjectFile the
  // current project's file (its folder is offered when the file exists).
  // The lists are copied.
  TAskConvertVideoState(ini::TOptionsStore* Project, const UString& ProjectFile, std::vector<UString> ToConvert,
                        std::vector<UString> Converted);

  void Setup();
  // A click on either radio button, with the state of "near".
  void FolderChoiceChanged(bool Near);
  // The folder dialog confirmed Folder.
  void FolderChosen(const UString& Folder);
  // Queues the files to convert with their targets and ends confirmed.
  void Confirm();
  void Decline();
  // A key of the form: Escape ends without confirming.
  void KeyPressed(int32_t Key);

  // What the form shows (text keys of section "FormConvertVideo").
  UString MessageKey = u"LabelReplace";
  UString ConfirmKey = u"BtnReplace";
  bool NearChecked = true;
  bool FolderEnabled = false;
  UString FolderText;
  // The result.
  bool Confirmed = false;
  int32_t ModalResult = mrNone;
  // The targets Confirm gave the files to convert (empty: not queued).
  std::vector<UString> Targets;

 private:
  UString ProjectFolder() const;
  UString LastFolder(const std::vector<UString>& Files) const;

  ini::TOptionsStore* Project_;
  UString ProjectFile_;
  std::vector<UString> ToConvert_, Converted_;
};

// Runs a prompt until its ModalResult is set, in place of the drawn form:
// for callers without a display and for tests. Nil (the start): the form.
using TConvertPromptRunner = void (*)(TAskConvertVideoState& State);
TConvertPromptRunner SetConvertPromptRunner(TConvertPromptRunner Runner);

// Sets up a prompt on the lists, runs it and answers its confirmed flag. With
// a runner installed the runner gets the prompt's state; else a dialog form
// (kConvertFormWidth x kConvertFormHeight, scaled) with a
// TAskConvertVideoFrame runs modally for Owner (borrowed, may be nil) and is
// freed afterwards. The form needs the window system: in a process without
// form controllers (no display) CreateForm fails its assertion
// (EAssertionFailed), so such processes install a runner.
bool AskConvertVideoFiles(gui::TFormServices* Owner, project::TXylProject* Project,
                          const std::vector<UString>& ToConvert, const std::vector<UString>& Converted);

// The decision for one "Video" object of a slide (Slide: the slide's list):
// by the program setting (unless Force) the file is queued, the prompt asked,
// the object marked as waiting for its conversion and, when a converted copy
// is known, switched to it. Owner: the form the prompt is modal for
// (borrowed, may be nil). True when a file reference was replaced.
bool AskConvertVideoObject(ini::TIniList* Slide, ini::TIniObject* Object, gui::TFormServices* Owner,
                           project::TXylProject* Project, bool Force);

}  // namespace publish
