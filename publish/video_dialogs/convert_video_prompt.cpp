/*
 * Decides what happens to a video that may need conversion, and carries the decision out.
 * AskConvertVideoObject looks for a converted copy, applies the program setting or asks through
 * AskConvertVideoFiles, then marks the object and switches it to the copy if there is one. The
 * question itself lives in TAskConvertVideoState: the constructor reads the project's options,
 * Setup picks the texts, and Confirm, Decline or KeyPressed sets the ModalResult. Setup must
 * follow construction before the state is shown or run.
 */
#include "publish/video_dialogs/convert_video_prompt.h"

#include "gui/core/form_services.h"
#include "ini/ini_document.h"
#include "os/folder_operations.h"
#include "os/path_strings.h"
#include "project/model/object_tree.h"
#include "project/model/video_clips.h"
#include "project/program_services.h"
#include "project/xyl_project.h"
#include "publish/video_dialogs/convert_monitor.h"
#include "publish/video_dialogs/convert_utils.h"
#include "publish/video_dialogs/convert_video_frame.h"

namespace publish {

namespace {

TConvertPromptRunner PromptRunner = nullptr;

// Without services or a settings store the answer is 2, so AskConvertVideoObject leaves the object
// alone unless forced.
int32_t AskSetting() {
  project::TProgramServices* services = project::GetProgramServices();
  ini::TOptionsStore* settings = services ? services->GetSettings() : nullptr;
  return settings ? settings->ReadInteger(kAskVideoConvert) : 2;
}

UString FolderOf(const UString& File) { return os::ExtractParentPath(File, true); }

UString NameNoExt(const UString& Path) { return os::ChangeFileExt(os::ExtractLastPathElement(Path), u""); }

bool SameNoCase(const UString& A, const UString& B) { return os::SameFileName(A, B); }

}  // namespace

TAskConvertVideoState::TAskConvertVideoState(ini::TOptionsStore* Project, const UString& ProjectFile,
                                             std::vector<UString> ToConvert, std::vector<UString> Converted)
    : Project_(Project), ProjectFile_(ProjectFile), ToConvert_(std::move(ToConvert)),
      Converted_(std::move(Converted)) {
  // The stored folder comes first, then the folder of an existing project file, then "/", so
  // FolderText starts out non-empty.
  const UString chosen = Project_ ? Project_->ReadString(kVideoConvertFolder) : UString();
  if (!chosen.empty())
    FolderText = chosen;
  else if (!ProjectFolder().empty())
    FolderText = ProjectFolder();
  else
    FolderText = u"/";
  NearChecked = !(Project_ && Project_->ReadBool(kVideoConvertUserFolder));
}

UString TAskConvertVideoState::ProjectFolder() const {
  return !ProjectFile_.empty() && os::FileExists(ProjectFile_) ? FolderOf(ProjectFile_) : UString();
}

UString TAskConvertVideoState::LastFolder(const std::vector<UString>& Files) const {
  return Files.empty() ? UString() : FolderOf(Files.back());
}

// Files still to convert take precedence: with both lists filled, the prompt asks about
// converting. For converted files alone, the replace button's text and the disabled folder box
// stay as the field defaults set them.
void TAskConvertVideoState::Setup() {
  if (!ToConvert_.empty()) {
    MessageKey = ToConvert_.size() == 1 ? u"LabelConvert" : u"LabelConvertPl";
    ConfirmKey = u"BtnConfirm";
    FolderEnabled = !NearChecked;
    if (NearChecked) FolderText = LastFolder(ToConvert_);
  } else if (!Converted_.empty()) {
    if (Converted_.size() >= 2) MessageKey = u"LabelReplacePl";
    if (NearChecked) FolderText = LastFolder(Converted_);
  }
}

void TAskConvertVideoState::FolderChoiceChanged(bool Near) {
  NearChecked = Near;
  FolderEnabled = !Near;
  if (Project_) Project_->WriteBool(kVideoConvertUserFolder, !Near);
  if (Near) {
    if (!ToConvert_.empty()) FolderText = LastFolder(ToConvert_);
    return;
  }
  // With neither a stored folder nor an existing project file the text stays as it was; the "/"
  // fallback belongs to the constructor.
  const UString chosen = Project_ ? Project_->ReadString(kVideoConvertFolder) : UString();
  if (!chosen.empty())
    FolderText = chosen;
  else if (!ProjectFolder().empty())
    FolderText = ProjectFolder();
}

void TAskConvertVideoState::FolderChosen(const UString& Folder) {
  if (!Folder.empty()) FolderText = Folder;
}

void TAskConvertVideoState::Confirm() {
  if (!ToConvert_.empty()) {
    // One slot for each source, because QueueConversionTasks treats lists of unequal length as an
    // internal error.
    Targets.assign(ToConvert_.size(), UString());
    for (size_t i = 0; i < ToConvert_.size(); ++i) {
      // Next to the source, each file in its own folder; else all in the
      // folder of the edit.
      const UString folder = NearChecked ? FolderOf(ToConvert_[i]) : FolderText;
      Targets[i] = CheckFolderWritable(folder) +
                   os::ChangeFileExt(os::ExtractLastPathElement(ToConvert_[i]), u".converted.avi");
    }
    QueueConversionTasks(ToConvert_, Targets, false);
  }
  Confirmed = true;
  ModalResult = mrOk;
}

// Ends with the same mrOk as Confirm, so a caller has to read Confirmed to tell the two apart.
void TAskConvertVideoState::Decline() { ModalResult = mrOk; }

void TAskConvertVideoState::KeyPressed(int32_t Key) {
  if (Key == kEscape) ModalResult = mrCancel;
}

TConvertPromptRunner SetConvertPromptRunner(TConvertPromptRunner Runner) {
  return std::exchange(PromptRunner, Runner);
}

bool AskConvertVideoFiles(gui::TFormServices* Owner, project::TXylProject* Project,
                          const std::vector<UString>& ToConvert, const std::vector<UString>& Converted) {
  // The runner gets a state that lives on this stack frame, so it must finish the prompt before it
  // returns and keep no reference to it.
  if (PromptRunner) {
    TAskConvertVideoState state(Project, Project ? Project->GetFileName() : UString(), ToConvert, Converted);
    state.Setup();
    PromptRunner(state);
    return state.Confirmed;
  }
  core::TRef<gui::TFormServices> form = gui::CreateForm(3, false);
  if (!form || !form->RootControl) return false;
  auto* frame = gui::CreateComponent<TAskConvertVideoFrame>(form->RootControl, true, true, true, Project, ToConvert,
                                                            Converted);
  // Held through the run: a form that closes by freeing itself takes its tree.
  const core::TRef<TAskConvertVideoFrame> keep(frame);
  frame->Setup();
  form->SetClientSize(frame->ScaleX(kConvertFormWidth), frame->ScaleY(kConvertFormHeight));
  form->CenterInRect(gui::GetFormBoundsRect(Owner));
  form->ShowModal(Owner);
  return frame->Confirmed();
}

bool AskConvertVideoObject(ini::TIniList* Slide, ini::TIniObject* Object, gui::TFormServices* Owner,
                           project::TXylProject* Project, bool Force) {
  if (!Project || !Slide || !Object || !project::IsObjectType(Object, u"Video")) return false;
  ini::TIniSection* tracks = Project->GetTracksSection(false);
  if (!tracks) return false;
  const int32_t setting = AskSetting();
  if (!Force && setting == 2) return false;
  const UString file = Object->ReadValueString(u"FileName", u"");
  ini::TIniObject* root = project::GetOrAddRootObject(Slide);
  std::vector<UString> toConvert, converted;
  UString convertedName;
  // The file lands in exactly one list. An already converted file leaves toConvert empty, and
  // StartVideoConversion below then has nothing to queue.
  if (GetConvertMonitor()->FindConverted(file, convertedName))
    converted.push_back(file);
  else
    toConvert.push_back(file);
  if (Force || setting == 1) StartVideoConversion(toConvert);
  // Forced and automatic runs skip the prompt. When the user is asked, the state's Confirm has
  // queued the file already, which is why nothing is queued after this line.
  if (!(Force || setting == 1 || AskConvertVideoFiles(Owner, Project, toConvert, converted))) return false;
  project::MarkVideosWaitForConvert(tracks, root, {Object->ReadValueString(u"GUID", u"")});
  // A file that was only just queued has no copy to switch to, so the answer is false although the
  // object has been marked.
  if (converted.empty()) return false;
  const project::TReplaceVideoResult replaced = project::ReplaceVideoFile(tracks, root, file, convertedName, false);
  if (!replaced.Changed) return false;
  // A name that merely follows the file name moves on with it: for "clip.mov" replaced by
  // "clip.converted.avi", an object called "clip" becomes "clip.converted", as just the last
  // extension is dropped. A differing name is kept, and the same goes for SlideID below.
  if (SameNoCase(Object->GetName(), NameNoExt(file))) Object->SetName(NameNoExt(convertedName));
  if (SameNoCase(Slide->ReadValueString(u"SlideID", u""), NameNoExt(file)))
    Slide->WriteValueString(u"SlideID", NameNoExt(convertedName));
  if (replaced.ClipChanged) Project->Notify(project::kProjectChanged, nullptr);
  return true;
}

}  // namespace publish
