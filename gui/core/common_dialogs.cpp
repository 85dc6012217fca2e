#include "gui/core/common_dialogs.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "core/application.h"
#include "gui/core/form_services.h"
#include "gui/core/frame_controls.h"
#include "platform/window/sdl_backend.h"
#include "platform/window/window_manager_hints.h"
#include "platform/window/window_system.h"

namespace gui {

namespace {

// Option bit -> file dialog option (0: none on that road).
constexpr uint32_t kOptionTable[21] = {
    0,                                  // read-only
    render3d::kFosOverwritePrompt,      // overwrite prompt
    0,                                  // hide read-only
    render3d::kFosNoChangeDir,          // no change of the current directory
    0,                                  // show help
    render3d::kFosNoValidate,           // no validation
    render3d::kFosAllowMultiSelect,     // multiple selection
    render3d::kFosStrictFileTypes,      // extension different
    render3d::kFosPathMustExist,        // path must exist
    render3d::kFosFileMustExist,        // file must exist
    render3d::kFosCreatePrompt,         // create prompt
    render3d::kFosShareAware,           // share aware
    render3d::kFosNoReadOnlyReturn,     // no read-only return
    render3d::kFosNoTestFileCreate,     // no test file create
    0,                                  // no network button
    0,                                  // no long names
    render3d::kFosNoDereferenceLinks,   // no dereference of links
    0,                                  // include notify
    0,                                  // enable sizing
    render3d::kFosDontAddToRecent,      // do not add to recent
    render3d::kFosForceShowHidden,      // force showing hidden files
};

// The folder part of a path with its trailing separator; empty without one.
core::UString FolderPart(const core::UString& Path) {
  const size_t at = Path.find_last_of(u"/\\");
  return at == core::UString::npos ? core::UString() : Path.substr(0, at + 1);
}

core::UString LastElement(const core::UString& Path) {
  const size_t at = Path.find_last_of(u"/\\");
  return at == core::UString::npos ? Path : Path.substr(at + 1);
}

// The caller's loop while a dialog runs.
void RunLoopOnce() {
  if (core::TApplication* app = core::Application.load()) app->ProcessMessages();
}

// Keeps the current folder across a dialog.
class TCurrentFolderKeeper {
 public:
  TCurrentFolderKeeper() {
    if (char* cwd = ::getcwd(nullptr, 0)) {
      Folder_ = cwd;
      std::free(cwd);
    }
  }
  ~TCurrentFolderKeeper() {
    if (!Folder_.empty() && ::chdir(Folder_.c_str()) != 0) {
      // The folder is gone: nothing to go back to.
    }
  }
  TCurrentFolderKeeper(const TCurrentFolderKeeper&) = delete;
  TCurrentFolderKeeper& operator=(const TCurrentFolderKeeper&) = delete;

 private:
  std::string Folder_;
};

// Disables the owner window for the dialog's run.
class TOwnerDisabler {
 public:
  explicit TOwnerDisabler(uintptr_t Window) : Window_(Window) {
    if (Window_) WasDisabled_ = platform::EnableWindow(platform::TWindowHandle(Window_), false);
  }
  ~TOwnerDisabler() {
    if (Window_ && !WasDisabled_) platform::EnableWindow(platform::TWindowHandle(Window_), true);
  }
  TOwnerDisabler(const TOwnerDisabler&) = delete;
  TOwnerDisabler& operator=(const TOwnerDisabler&) = delete;

 private:
  uintptr_t Window_;
  bool WasDisabled_ = false;
};

TFrameFormOpenDialog* CreateWinOpenDialog(TFormServices* S) {
  return core::Create<TWinOpenDialog>(S, S ? S->RootControl : nullptr);
}
TFrameFormSaveDialog* CreateWinSaveDialog(TFormServices* S) {
  return core::Create<TWinSaveDialog>(S, S ? S->RootControl : nullptr);
}
TFrameFormFolderDialog* CreateWinFolderDialog(TFormServices* S) {
  return core::Create<TWinFolderDialog>(S, S ? S->RootControl : nullptr);
}

}  // namespace

uint32_t FileDialogOptionsOf(uint32_t Options) {
  uint32_t result = 0;
  for (uint32_t bit = 0; bit < 21; ++bit)
    if (Options & (1u << bit)) result |= kOptionTable[bit];
  return result;
}

std::vector<render3d::TFileTypeSpec> ParseFilterText(const core::UString& Filter) {
  std::vector<core::UString> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = Filter.find(u'|', start);
    parts.push_back(Filter.substr(start, end == core::UString::npos ? core::UString::npos : end - start));
    if (end == core::UString::npos) break;
    start = end + 1;
  }
  std::vector<render3d::TFileTypeSpec> types;
  for (size_t i = 0; i < parts.size(); i += 2)
    types.push_back({parts[i], i + 1 < parts.size() ? parts[i + 1] : core::UString()});
  return types;
}

int32_t GetShellItemPath(const render3d::TShellItem* Item, core::UString& Path) {
  if (!Item) return kResultPointer;
  if (!Item->Path.empty()) {
    Path = Item->Path;
    return kResultOk;
  }
  // Not in the file system: what the chooser calls it stands in for a path.
  if (Item->DisplayName.empty()) return kResultFail;
  Path = Item->DisplayName;
  return kResultOk;
}

int32_t AddShellItemPaths(core::IStringList* List, const std::vector<render3d::TShellItem>* Items) {
  if (!List || !Items) return kResultPointer;
  for (const render3d::TShellItem& item : *Items) {
    core::UString path;
    if (GetShellItemPath(&item, path) >= 0) List->Add(path);
  }
  return kResultOk;
}

bool GetFileDialogResults(bool Multiple, render3d::TFileDialog* Dialog, core::IStringList* List) {
  if (!List) return false;
  List->Clear();
  if (!Dialog || Dialog->Items().empty()) return false;
  if (Multiple) {
    auto* open = dynamic_cast<render3d::TFileOpenDialog*>(Dialog);
    return open && AddShellItemPaths(List, &open->Items()) >= 0;
  }
  core::UString path;
  if (GetShellItemPath(&Dialog->Items().front(), path) < 0) return false;
  List->Add(path);
  return true;
}

// --- TSaveDialog / TOpenDialog ---------------------------------------------------

TSaveDialog::TSaveDialog() : Files(core::Create<core::TStringList>()) {}

void TSaveDialog::Dispose() {
  core::FreeAndNilObj(Files);
  TCommonDialog::Dispose();
}

core::TRef<render3d::TFileDialog> TSaveDialog::MakeDialog() {
  core::TRef<render3d::TFileSaveDialog> dialog;
  render3d::CreateFileSaveDialog(dialog);
  return core::TRef<render3d::TFileDialog>(dialog.Get());
}

core::TRef<render3d::TFileDialog> TOpenDialog::MakeDialog() {
  core::TRef<render3d::TFileOpenDialog> dialog;
  render3d::CreateFileOpenDialog(dialog);
  return core::TRef<render3d::TFileDialog>(dialog.Get());
}

uint32_t TOpenDialog::ExtraOptions() {
  return (FolderMode ? render3d::kFosPickFolders : 0) | (Preview ? render3d::kFosForcePreviewPaneOn : 0);
}

bool TSaveDialog::Execute() {
  const TCurrentFolderKeeper folder;
  Files->Clear();
  core::TRef<render3d::TFileDialog> dialog = MakeDialog();
  if (!dialog) return false;
  if (!Filter.empty()) {
    dialog->SetFileTypes(ParseFilterText(Filter));
    dialog->SetFileTypeIndex(uint32_t(std::max(FilterIndex, 0)));
  }
  dialog->SetOptions(FileDialogOptionsOf(Options) | ExtraOptions());
  const core::UString start = InitialDir.empty() ? FolderPart(FileName) : InitialDir;
  if (!start.empty()) dialog->SetFolder(start);
  if (!DefaultExt.empty()) dialog->SetDefaultExtension(DefaultExt);
  if (!FileName.empty()) dialog->SetFileName(LastElement(FileName));
  bool shown;
  {
    const TOwnerDisabler disabled(OwnerWindow);
    shown = dialog->Show(OwnerWindow ? platform::X11WindowOf(platform::TWindowHandle(OwnerWindow)) : 0,
                         &RunLoopOnce);
  }
  if (OwnerWindow) platform::ActivateSystemWindow(platform::TWindowHandle(OwnerWindow));
  if (!shown) return false;
  core::TRef<core::TStringList> chosen = core::New<core::TStringList>();
  if (!GetFileDialogResults(Options & ofAllowMultiSelect, dialog.Get(), chosen.Get())) return false;
  Files->Clear();
  for (int32_t i = 0; i < chosen->GetCount(); ++i) Files->Add(chosen->GetString(i));
  if (Files->GetCount() > 0) FileName = Files->GetString(0);
  return true;
}

// --- the drawn-form dialogs -------------------------------------------------------

uintptr_t TFrameFormDialog::OwnerWindowOf(TFrameControl* AAnchor) const {
  TFormServices* services = FormServices ? FormServices : FormServicesOf(AAnchor);
  auto* drawn = dynamic_cast<TDrawFormServices*>(services);
  return drawn && drawn->Form ? drawn->Form->Controller()->GetHandle() : 0;
}

TFrameFormOpenDialog::TFrameFormOpenDialog(TFormServices* Services, TFrameControl* AAnchor)
    : TFrameFormDialog(Services, AAnchor), Files(core::Create<core::TStringList>()) {}

void TFrameFormOpenDialog::Dispose() {
  core::FreeAndNilObj(Files);
  TFrameFormDialog::Dispose();
}

bool TWinOpenDialog::Execute(TFrameControl* AAnchor) {
  core::TRef<TOpenDialog> d = core::New<TOpenDialog>();
  d->OwnerWindow = OwnerWindowOf(AAnchor);
  d->Options = ofNoChangeDir | ofEnableSizing | ((Options & 1) ? uint32_t(ofAllowMultiSelect) : 0u);
  d->FileName = FileName;
  d->InitialDir = InitialDir;
  d->Filter = Filter;
  d->FilterIndex = FilterIndex;
  if (!d->Execute()) return false;
  Files->Clear();
  for (int32_t i = 0; i < d->Files->GetCount(); ++i) Files->Add(d->Files->GetString(i));
  return true;
}

bool TWinSaveDialog::Execute(TFrameControl* AAnchor) {
  core::TRef<TSaveDialog> d = core::New<TSaveDialog>();
  d->OwnerWindow = OwnerWindowOf(AAnchor);
  d->Options = (Options & 1) ? uint32_t(ofOverwritePrompt) : 0u;
  d->FileName = FileName;
  d->InitialDir = InitialDir;
  d->Filter = Filter;
  d->FilterIndex = FilterIndex;
  d->DefaultExt = DefaultExt;
  if (!d->Execute()) return false;
  FileName = d->FileName;
  return true;
}

bool TWinFolderDialog::Execute(TFrameControl* AAnchor) {
  core::TRef<TOpenDialog> d = core::New<TOpenDialog>();
  d->OwnerWindow = OwnerWindowOf(AAnchor);
  d->Options = 0;
  d->FolderMode = 1;
  d->InitialDir = Folder;
  if (!d->Execute()) return false;
  Folder = d->FileName;
  return true;
}

TCreateOpenDialogFunc& CreateOpenDialogHook() {
  static TCreateOpenDialogFunc hook = &CreateWinOpenDialog;
  return hook;
}
TCreateSaveDialogFunc& CreateSaveDialogHook() {
  static TCreateSaveDialogFunc hook = &CreateWinSaveDialog;
  return hook;
}
TCreateFolderDialogFunc& CreateFolderDialogHook() {
  static TCreateFolderDialogFunc hook = &CreateWinFolderDialog;
  return hook;
}

bool ExecuteOpenFileDialog(TFrameFormOpenDialog* Dialog) {
  Dialog->Files->Clear();
  if (Dialog->Execute(Dialog->Anchor) && Dialog->Files->GetCount() > 0) {
    Dialog->FileName = Dialog->Files->GetString(0);
    return true;
  }
  Dialog->FileName.clear();
  return false;
}

bool ExecuteDialog(TFrameFormDialog* Dialog) { return Dialog->Execute(Dialog->Anchor); }
bool ExecuteFileDialog(TFrameFormSaveDialog* Dialog) { return ExecuteDialog(Dialog); }
bool ExecuteFolderDialog(TFrameFormFolderDialog* Dialog) { return ExecuteDialog(Dialog); }

}  // namespace gui
