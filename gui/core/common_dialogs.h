// Common dialogs: the open, save and folder dialogs of the drawn-form world
// (TFrameForm*Dialog, made through process-wide factory hooks) and the
// dialog objects under them (TOpenDialog, TSaveDialog), which run the
// system's file dialog objects (render3d/shell_routines.h: the desktop's
// file chooser as a child process).
//
// While a dialog runs, its owner window is disabled and the application's
// loop goes on (windows repaint, timers tick); the call returns when the
// user has chosen or cancelled. Without a file chooser on the system every
// Execute answers false (the absence is logged once).
//
// Filter texts alternate captions and patterns, every part separated by "|"
// ("Pictures|*.jpg;*.png|All files|*.*"); filter indexes count from 1.
// Paths are the system's, of any length; Files and FileName hold them after
// a confirmed dialog.
// Threads: the GUI thread.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "render3d/shell_routines.h"

namespace gui {

class TFormServices;
class TFrameControl;

// Dialog option bits.
enum : uint32_t {
  ofReadOnly = 1u << 0,
  ofOverwritePrompt = 1u << 1,
  ofHideReadOnly = 1u << 2,
  ofNoChangeDir = 1u << 3,
  ofShowHelp = 1u << 4,
  ofNoValidate = 1u << 5,
  ofAllowMultiSelect = 1u << 6,
  ofExtensionDifferent = 1u << 7,
  ofPathMustExist = 1u << 8,
  ofFileMustExist = 1u << 9,
  ofCreatePrompt = 1u << 10,
  ofShareAware = 1u << 11,
  ofNoReadOnlyReturn = 1u << 12,
  ofNoTestFileCreate = 1u << 13,
  ofNoNetworkButton = 1u << 14,
  ofNoLongNames = 1u << 15,
  ofNoDereferenceLinks = 1u << 16,
  ofEnableIncludeNotify = 1u << 17,
  ofEnableSizing = 1u << 18,
  ofDontAddToRecent = 1u << 19,
  ofForceShowHidden = 1u << 20,
};

// The file dialog options of a set of option bits (bits with no such option are dropped).
uint32_t FileDialogOptionsOf(uint32_t Options);
// The file types of a filter text: consecutive parts form (caption,
// pattern) pairs; an odd last part is a type without pattern.
std::vector<render3d::TFileTypeSpec> ParseFilterText(const core::UString& Filter);
// Result codes of the item operations below (negative: failure).
constexpr int32_t kResultOk = 0;
constexpr int32_t kResultFail = int32_t(0x80004005u);
constexpr int32_t kResultPointer = int32_t(0x80004003u);  // no item or no list given

// Path := the item's file-system path, or its display name when it has no
// path (an item outside the file system); kResultFail (Path left as it was)
// when it has neither.
int32_t GetShellItemPath(const render3d::TShellItem* Item, core::UString& Path);
// Adds the path of every item that has one (as GetShellItemPath gives it) to
// List, in order; items without one are skipped. kResultOk, or kResultPointer
// for a nil List or Items.
int32_t AddShellItemPaths(core::IStringList* List, const std::vector<render3d::TShellItem>* Items);
// List := the chosen paths of a shown dialog (emptied first): with Multiple
// every item of an open dialog, else the first item. False when the dialog
// was cancelled (no item), is nil, is no open dialog for Multiple, or its one
// item has no path; List keeps what was added before a failure.
bool GetFileDialogResults(bool Multiple, render3d::TFileDialog* Dialog, core::IStringList* List);

class TCommonDialog : public core::TRefObject {
 public:
  // The owner window (a window of the window layer); 0: the application's hidden window.
  uintptr_t OwnerWindow = 0;
  virtual bool Execute() = 0;
};

class TSaveDialog : public TCommonDialog {
 public:
  TSaveDialog();
  uint32_t Options = ofHideReadOnly | ofEnableSizing;
  core::UString InitialDir;
  core::UString FileName;  // in: the proposed name or path; out: the chosen path
  core::UString DefaultExt;
  int32_t FilterIndex = 1;
  core::UString Filter;
  core::TStringList* Files = nullptr;  // owned; out: every chosen path

  // True when the user confirmed; FileName and Files then hold the choice.
  bool Execute() override;

 protected:
  void Dispose() override;
  // The dialog object of this kind; nil when the system has none.
  virtual core::TRef<render3d::TFileDialog> MakeDialog();
  // Options of the kind beyond the translated bits.
  virtual uint32_t ExtraOptions() { return 0; }
};

class TOpenDialog : public TSaveDialog {
 public:
  uint8_t Preview = 0;     // a picture preview (the chooser has none)
  uint8_t FolderMode = 0;  // choose a folder

 protected:
  core::TRef<render3d::TFileDialog> MakeDialog() override;
  uint32_t ExtraOptions() override;
};

// --- the drawn-form dialogs -------------------------------------------------------

// The form that asks is FormServices (the dialog's Form) and Anchor its
// owner control (the dialog's Owner); neither is owned.
class TFrameFormDialog : public core::TRefObject {
 public:
  TFrameFormDialog(TFormServices* Services, TFrameControl* Anchor) : FormServices(Services), Anchor(Anchor) {}
  TFormServices* FormServices;  // borrowed: of the requesting form; may be nil
  TFrameControl* Anchor;        // borrowed: its form is used when FormServices is nil
  virtual bool Execute(TFrameControl* Anchor) = 0;

 protected:
  // The native window of the requesting form; 0 when it has none.
  uintptr_t OwnerWindowOf(TFrameControl* Anchor) const;
};

class TFrameFormOpenDialog : public TFrameFormDialog {
 public:
  TFrameFormOpenDialog(TFormServices* Services, TFrameControl* Anchor);
  core::TStringList* Files = nullptr;  // owned
  uint32_t Options = 0;                // bit 0: multiple selection
  core::UString FileName, InitialDir, Filter;
  int32_t FilterIndex = 1;

 protected:
  void Dispose() override;
};

class TFrameFormSaveDialog : public TFrameFormDialog {
 public:
  using TFrameFormDialog::TFrameFormDialog;
  core::UString FileName;
  uint32_t Options = 0;  // bit 0: ask before overwriting
  core::UString Filter;
  int32_t FilterIndex = 1;
  core::UString InitialDir, DefaultExt;
};

class TFrameFormFolderDialog : public TFrameFormDialog {
 public:
  using TFrameFormDialog::TFrameFormDialog;
  core::UString Folder;
};

// The system's versions over TOpenDialog and TSaveDialog.
class TWinOpenDialog : public TFrameFormOpenDialog {
 public:
  using TFrameFormOpenDialog::TFrameFormOpenDialog;
  bool Execute(TFrameControl* Anchor) override;
};
class TWinSaveDialog : public TFrameFormSaveDialog {
 public:
  using TFrameFormSaveDialog::TFrameFormSaveDialog;
  bool Execute(TFrameControl* Anchor) override;
};
class TWinFolderDialog : public TFrameFormFolderDialog {
 public:
  using TFrameFormFolderDialog::TFrameFormFolderDialog;
  bool Execute(TFrameControl* Anchor) override;
};

// The factory hooks: a new dialog (one reference for the caller) whose
// FormServices is Services and whose Anchor is its root control. At start
// they make the TWin* dialogs.
using TCreateOpenDialogFunc = TFrameFormOpenDialog* (*)(TFormServices* Services);
using TCreateSaveDialogFunc = TFrameFormSaveDialog* (*)(TFormServices* Services);
using TCreateFolderDialogFunc = TFrameFormFolderDialog* (*)(TFormServices* Services);
TCreateOpenDialogFunc& CreateOpenDialogHook();
TCreateSaveDialogFunc& CreateSaveDialogHook();
TCreateFolderDialogFunc& CreateFolderDialogHook();

// Empties Files and runs the dialog: true when confirmed with at least one
// file (FileName := the first), else false with FileName empty.
bool ExecuteOpenFileDialog(TFrameFormOpenDialog* Dialog);
// Runs the dialog object's Execute with its stored owner (Anchor); its answer.
bool ExecuteDialog(TFrameFormDialog* Dialog);
// Runs a save dialog; its answer.
bool ExecuteFileDialog(TFrameFormSaveDialog* Dialog);
bool ExecuteFolderDialog(TFrameFormFolderDialog* Dialog);

}  // namespace gui
