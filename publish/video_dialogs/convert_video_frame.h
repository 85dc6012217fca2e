// The drawn convert-video prompt: the message, the choice between "next to
// the source" and a folder of the user's, the folder's edit box with its
// browse button, and the confirm and decline buttons. The form shows and
// feeds a TAskConvertVideoState, which holds the prompt's logic; this class
// only moves its fields into the controls and the user's clicks, keys and
// typed folder into it.
//
// Layout: the form is kConvertFormWidth x kConvertFormHeight, the controls at
// the places below, every length scaled by the form's style set. Texts come
// from the translation hook, section "FormConvertVideo".
//
// Ownership: a form component, owned by its parent control. The folder
// dialog is made on the first browse and released in Dispose.
// Threads: the GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/types.h"
#include "gui/controls/edit_box.h"
#include "gui/controls/multiline_text.h"
#include "gui/controls/std_controls.h"
#include "gui/core/common_dialogs.h"
#include "gui/core/form_services.h"
#include "publish/video_dialogs/convert_video_prompt.h"

namespace publish {

inline constexpr char16_t kConvertVideoSection[] = u"FormConvertVideo";
// The form's client size before scaling, pixels.
inline constexpr int32_t kConvertFormWidth = 327, kConvertFormHeight = 202;

class TAskConvertVideoFrame : public gui::TFormComponent {
 public:
  // The controls' names (FindControlByName).
  static constexpr char16_t kMessageName[] = u"LabelReplace";
  static constexpr char16_t kNearName[] = u"RadBtnNear";
  static constexpr char16_t kBrowseChoiceName[] = u"RadBtnBrowse";
  static constexpr char16_t kFolderName[] = u"EditFolder";
  static constexpr char16_t kBrowseName[] = u"BtnBrowse";
  static constexpr char16_t kConfirmName[] = u"BtnReplace";
  static constexpr char16_t kDeclineName[] = u"BtnDecline";

  // Project: the option store and the current project (borrowed, may be
  // nil). The lists are copied into the prompt's state.
  TAskConvertVideoFrame(gui::TFrameControl* ParentControl, bool FillParent, project::TXylProject* Project,
                        const std::vector<UString>& ToConvert, const std::vector<UString>& Converted);

  // Makes the controls at their places and shows the state as it was made.
  void CreateControls() override;
  // The texts and states for the lists given (the state's Setup), shown.
  void Setup();
  // The choice between next-to-the-source (Near) and the user's folder.
  void FolderChoiceChanged(bool Near);
  void SetLabelText(const UString& Text);
  // The browse button runs the folder dialog; the radio buttons change the
  // choice; confirm queues and ends the modal run with 1, decline ends it
  // with 1 unconfirmed; Escape anywhere in the form ends it with 0. The
  // first ending counts: later clicks and keys of the same run are ignored.
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

  bool Confirmed() const { return State_.Confirmed; }
  const TAskConvertVideoState& State() const { return State_; }

  controls::TFrameMultiline* Message() const { return Message_; }
  controls::TFrameRadioButton* NearButton() const { return Near_; }
  controls::TFrameRadioButton* BrowseChoiceButton() const { return BrowseChoice_; }
  controls::TFrameEdit* FolderEdit() const { return Folder_; }
  controls::TFrameButton* BrowseButton() const { return Browse_; }
  controls::TFrameButton* ConfirmButton() const { return Confirm_; }
  controls::TFrameButton* DeclineButton() const { return Decline_; }

 protected:
  void Dispose() override;

 private:
  // Copies the state's texts, choice and enabled flags into the controls.
  void ShowState();
  void RunFolderDialog();
  // Ends the modal run with the state's result once the state has one.
  void EndWhenDone();
  core::TRect Scaled(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom);

  TAskConvertVideoState State_;
  controls::TFrameMultiline* Message_ = nullptr;  // children of this control
  controls::TFrameRadioButton* Near_ = nullptr;
  controls::TFrameRadioButton* BrowseChoice_ = nullptr;
  controls::TFrameEdit* Folder_ = nullptr;
  controls::TFrameButton* Browse_ = nullptr;
  controls::TFrameButton* Confirm_ = nullptr;
  controls::TFrameButton* Decline_ = nullptr;
  core::TRef<gui::TFrameFormFolderDialog> FolderDialog_;
  gui::TFrameControl* KeyRoot_ = nullptr;  // the root control whose unhandled keys reach HandleEvent
  bool Showing_ = false;                   // ShowState is moving values into the controls
  bool Ended_ = false;                     // the modal run was ended
};

}  // namespace publish
