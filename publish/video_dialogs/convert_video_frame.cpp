/*
 * Builds the convert-video prompt's controls and keeps them in step with State_, which makes the
 * decisions. An event reaches HandleEvent and is handed to a State_ method; then ShowState copies
 * the changed fields back into the controls or, once a ModalResult is set, EndWhenDone closes the
 * modal run. The folder dialog and typed text work on pointers that CreateControls fills, so it
 * has to run first. Showing_ mutes change events the form causes itself, and Ended_ lets one
 * ending through.
 */
#include "publish/video_dialogs/convert_video_frame.h"

#include "ini/localisation.h"
#include "project/xyl_project.h"

namespace publish {

namespace {

constexpr uint16_t kKeyEscape = 27;

UString Text(const UString& Key) { return ini::Translate(kConvertVideoSection, Key); }

}  // namespace

// Project serves twice: as the option store the state reads and writes, and as the source of the
// project file name. Without a project the name is empty and no project folder is offered.
TAskConvertVideoFrame::TAskConvertVideoFrame(gui::TFrameControl* ParentControl, bool FillParent,
                                             project::TXylProject* Project, const std::vector<UString>& ToConvert,
                                             const std::vector<UString>& Converted)
    : TFormComponent(ParentControl, FillParent),
      State_(Project, Project ? Project->GetFileName() : UString(), ToConvert, Converted) {}

core::TRect TAskConvertVideoFrame::Scaled(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) {
  return {ScaleX(Left), ScaleY(Top), ScaleX(Right), ScaleY(Bottom)};
}

void TAskConvertVideoFrame::CreateControls() {
  Message_ = core::Create<controls::TFrameMultiline>(CreateChildFrame());
  Message_->SetName(kMessageName);
  Message_->SetWordWrap(true);
  Message_->SetBoundsRect(Scaled(16, 11, 313, 54));

  Near_ = core::Create<controls::TFrameRadioButton>(CreateChildFrame());
  Near_->SetName(kNearName);
  Near_->SetCaptionText(Text(u"RadBtnNear"));
  Near_->SetBoundsRect(Scaled(16, 56, 232, 73));

  BrowseChoice_ = core::Create<controls::TFrameRadioButton>(CreateChildFrame());
  BrowseChoice_->SetName(kBrowseChoiceName);
  BrowseChoice_->SetCaptionText(Text(u"RadBtnBrowse"));
  BrowseChoice_->SetBoundsRect(Scaled(16, 79, 232, 96));

  Folder_ = controls::CreateFrameEdit(CreateChildFrame());
  Folder_->SetName(kFolderName);
  Folder_->SetAutoHeight(false);  // the form's grid gives the box its height
  Folder_->SetBoundsRect(Scaled(16, 101, 266, 122));

  Browse_ = core::Create<controls::TFrameButton>(CreateChildFrame());
  Browse_->SetName(kBrowseName);
  Browse_->SetCaptionText(u"...");
  Browse_->SetBoundsRect(Scaled(272, 100, 310, 125));

  // Confirm and decline are both 125 units wide (52 to 177 and 185 to 310), and the edge at 310
  // lines up with the browse button's. Confirm gets its caption in ShowState, because the text
  // depends on the state.
  Confirm_ = core::Create<controls::TFrameButton>(CreateChildFrame());
  Confirm_->SetName(kConfirmName);
  Confirm_->SetDefault(true);
  Confirm_->SetBoundsRect(Scaled(52, 137, 177, 162));

  Decline_ = core::Create<controls::TFrameButton>(CreateChildFrame());
  Decline_->SetName(kDeclineName);
  Decline_->SetCaptionText(Text(u"BtnDecline"));
  Decline_->SetCancel(true);
  Decline_->SetBoundsRect(Scaled(185, 137, 310, 162));

  for (gui::TFrameControl* control : {static_cast<gui::TFrameControl*>(Near_), static_cast<gui::TFrameControl*>(Browse_),
                                      static_cast<gui::TFrameControl*>(Confirm_),
                                      static_cast<gui::TFrameControl*>(Decline_)})
    control->GetEvents()->Add(gui::ceClick, this);
  BrowseChoice_->GetEvents()->Add(gui::ceClick, this);
  // The choice follows the near button's state, whether a click, a key or
  // the focus moved it.
  Near_->GetEvents()->Add(gui::ceChanged, this);
  // Subscribed after the buttons' helper, so Escape reaches this prompt
  // before the helper clicks the decline button.
  KeyRoot_ = GetRootControl();
  if (KeyRoot_ && KeyRoot_ != this) KeyRoot_->GetEvents()->Add(gui::ceUnhandledKeyboardEvent, this);
  if (FormServices) FormServices->SetCaption(Text(u"Caption"));
  ShowState();
}

// Before CreateControls this does nothing. State changes made by then are not lost, since
// CreateControls ends by showing the state.
void TAskConvertVideoFrame::ShowState() {
  if (!Message_) return;
  // Setting Near_ below can raise ceChanged, which would call FolderChoiceChanged and write the
  // project's option although the user chose nothing. HandleEvent ignores that event while this
  // flag is up.
  Showing_ = true;
  SetLabelText(Text(State_.MessageKey));
  Confirm_->SetCaptionText(Text(State_.ConfirmKey));
  Near_->SetChecked(State_.NearChecked);
  BrowseChoice_->SetChecked(!State_.NearChecked);
  Folder_->SetText(State_.FolderText);
  Folder_->SetEnabled(State_.FolderEnabled);
  Browse_->SetEnabled(State_.FolderEnabled);
  Showing_ = false;
}

void TAskConvertVideoFrame::Setup() {
  State_.Setup();
  ShowState();
}

void TAskConvertVideoFrame::FolderChoiceChanged(bool Near) {
  State_.FolderChoiceChanged(Near);
  ShowState();
}

void TAskConvertVideoFrame::SetLabelText(const UString& Text) {
  if (Message_) Message_->SetText(Text);
}

void TAskConvertVideoFrame::RunFolderDialog() {
  // The dialog is kept for later browses. When no hook is installed, none is made and the button
  // has no effect.
  if (!FolderDialog_) {
    gui::TCreateFolderDialogFunc make = gui::CreateFolderDialogHook();
    if (make) FolderDialog_ = core::TRef<gui::TFrameFormFolderDialog>::Adopt(make(FormServices));
  }
  if (!FolderDialog_) return;
  FolderDialog_->Folder = Folder_->GetText();
  // A cancelled dialog leaves State_ and the edit box alone, typed text included.
  if (!gui::ExecuteFolderDialog(FolderDialog_.Get())) return;
  State_.FolderChosen(FolderDialog_->Folder);
  ShowState();
}

void TAskConvertVideoFrame::EndWhenDone() {
  // mrNone means the state has not decided yet. Ended_ is raised before EndModal, so an event
  // arriving while the form closes cannot end it again.
  if (Ended_ || State_.ModalResult == TAskConvertVideoState::mrNone) return;
  Ended_ = true;
  if (FormServices) FormServices->EndModal(uint8_t(State_.ModalResult));
}

void TAskConvertVideoFrame::HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) {
  // Testing KeyRoot_ itself keeps a null sender from matching once Dispose has cleared the
  // pointer.
  if (Tag == gui::ceUnhandledKeyboardEvent && Sender == KeyRoot_ && KeyRoot_) {
    const auto* key = static_cast<gui::TKeyboardData*>(Param);
    if (!Ended_ && key && key->Kind == 1 && key->Key == kKeyEscape) {
      State_.KeyPressed(TAskConvertVideoState::kEscape);
      EndWhenDone();
    }
    return;
  }
  if (Tag == gui::ceChanged && Sender == Near_ && Near_) {
    if (!Showing_ && !Ended_) FolderChoiceChanged(Near_->Checked);
    return;
  }
  if (Tag == gui::ceClick && Sender && !Ended_) {
    if (Sender == Browse_) {
      RunFolderDialog();
    } else if (Sender == Confirm_) {
      // What the user typed is the folder of the choice.
      if (!State_.NearChecked) State_.FolderText = Folder_->GetText();
      State_.Confirm();
      EndWhenDone();
    } else if (Sender == Decline_) {
      State_.Decline();
      EndWhenDone();
    }
    // The radio buttons' clicks change the near button, handled above.
    if (Sender == Browse_ || Sender == Confirm_ || Sender == Decline_ || Sender == Near_ || Sender == BrowseChoice_)
      return;
  }
  TFormComponent::HandleEvent(Sender, Tag, Param);
}

// The control pointers are cleared before the base class is disposed; with Message_ null, a late
// ShowState or SetLabelText returns without touching a control.
void TAskConvertVideoFrame::Dispose() {
  FolderDialog_.Reset();
  KeyRoot_ = nullptr;
  Message_ = nullptr;
  Near_ = BrowseChoice_ = nullptr;
  Folder_ = nullptr;
  Browse_ = Confirm_ = Decline_ = nullptr;
  TFormComponent::Dispose();
}

}  // namespace publish
