// The project the editor has open: one INI document wrapped as an options
// store, with the objects that give it structure (slides, undo, the
// project's transition store, the resource cache), its file name and
// resources folder, the lock file that marks it open in one editor, the
// computed "virt" options, and the process-wide change notifications.
//
// Option descriptors with an empty section address "Main". Computed options
// live in the pseudo-section "virt" and never reach the document.
//
// Notification kinds sent on the project event list (the sender is the
// project): 0 active project switched (parameter: the previous one), 1 undo
// change, 2 current slide, 3 slide selection (the slide), 4 timeline cursor,
// 5 main-window change.
//
// The lock file "<project>.lock" exists only while an editor holds it under
// an exclusive advisory lock; its liveness is the lock, not the name. It is
// unlinked while still held, so no other process can find the name free
// and take a file that is about to go.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "ini/option_stores.h"
#include "ini/xyl_undo_abstract.h"
#include "os/events.h"
#include "project/convert/project_limits.h"
#include "project/program_services.h"
#include "project/project_effect_manager.h"
#include "project/slides.h"

namespace project {

// kMaxProjectSlides, what a project may hold, is in project_limits.h.

// The notification kinds.
enum : int32_t {
  kProjectActivated = 0,
  kProjectChanged = 1,
  kCurrentSlideChanged = 2,
  kSlideSelectionChanged = 3,
  kTimelineCursorChanged = 4,
  kMainWindowChanged = 5
};

class TXylProject : public ini::TIniOptionsStore {
 public:
  TXylProject();

  void DoWriteValue(const UString& Section, const UString& Key, const TByteString& Value) override;
  void DoReadValue(TByteString& Value, const UString& Section, const UString& Key) override;

  ini::TIniFile* GetDocument() const { return IniFile; }

  // Fills this new project (no slides yet) from Document, which the opener
  // has read and converted to the current format; Document is copied, not
  // kept (on a refusal it is left as it was). OpenedFrom is the file it was read from (empty for a document
  // that comes from no file); file references are repaired against its
  // folder, else against that of the stored "Main"/"ProjectFilePath".
  // The project takes the stored path as its file name, the program's
  // current project folder follows it, the slides take their sections and
  // the durations of "Times", the header names the running version and the
  // shared video clips are brought in step and purged.
  // False, with the load-error hook told and the project left as it was,
  // for a document without a true "Main"/"globalversion", whose
  // "opt_slidescount" is negative, above its section count or above 100000,
  // or that holds more than 400000 sections (so a damaged file never
  // becomes an empty project that the next save would write over it, and a
  // hostile one costs no minutes). A slide without its section gets an
  // empty one (logged).
  // With TakeContent the document's items move into the project instead
  // (Document is left empty): an opener's converted document needs no copy.
  bool LoadFromIni(ini::TIniFile* Document, const UString& OpenedFrom = UString(), bool TakeContent = false);
  TSlides* GetSlides() const { return Slides_.Get(); }
  TXYLPrjEffectManager* GetEffectManager() const { return EffectManager_.Get(); }
  TXYLResourceManager* GetResourceManager() const { return ResourceManager_.Get(); }
  ini::TAbstractXylUndo* GetUndo() const { return Undo_.Get(); }

  // Milliseconds.
  int32_t GetDefaultDuration();
  int32_t GetDefaultFullDuration();
  int32_t GetDefaultTransitionTime();
  bool HasCheckedTransitions();
  // False when the stored screen size equals the pair; else the pair takes it.
  bool UpdateScreenSize(int32_t& Width, int32_t& Height);
  // Items Prefix + 1 .. Prefix + count of "Main"; the caller owns the list.
  core::TRef<core::TStringList> ReadStringList(const UString& ItemPrefix, const UString& CountKey);
  void WriteStringList(const UString& ItemPrefix, const UString& CountKey, core::TStringList* List);
  int32_t IndexOfStoredValue(const UString& Descriptor, const std::vector<UString>& Texts,
                             int32_t HighestIndex, bool IgnoreCase, int32_t Default);
  int32_t GetTotalDuration() { return Slides_->GetTotalDuration(); }

  // The first "Music" block of "Main", appended when missing.
  // Every slide but the first moves later by the larger of Ms and the show's
  // length, plus 2000 ms; false with fewer than two slides.
  bool ShiftAllSlides(int32_t Ms);
  // The last slide ends at Ms (not before its start + 100 ms); false
  // without slides or for 0.
  bool SetShowEnd(int32_t Ms);
  ini::TIniObject* GetMusicObject();
  // "Tracks" (added when missing); with RecordUndo the next snapshot stores it.
  ini::TIniSection* GetTracksSection(bool RecordUndo);
  // "Tracks", or "slide<n>" (any case) for slide n's root block; else nil.
  ini::TIniList* ResolveContainer(const UString& Name);

  const UString& GetFileName() const { return FileName_; }
  void SetFileName(const UString& Name);
  // Save-as that keeps the project's own resources with it: the old
  // resources folder is copied (no link followed) and the resource cache
  // told, unless the copy fails or would land inside the old folder.
  void ChangeFileName(const UString& Name);
  // "<file>.resources" beside a saved project, else one temporary folder
  // kept until the project gets a name. A saved project's folder is not made.
  UString GetResourcesFolder();
  UString GetKnownResourcesFolder(bool Compute);

  // The process-wide path macro table and resource folder chain for this
  // project: the library, the user's folders and the resources folder.
  void InstallPathMacros();
  // Copies the files the transitions of the project's store refer to into
  // the user's transition library ("%effects%\<effect>\", where a file of
  // that name is missing) and points the references there; references under
  // "%store%", to missing files and to files whose name the library holds
  // with other bytes stay. An effect whose name is not one
  // plain path element is left alone. Called when transitions are added.
  void ImportTransitionResources();
  // The identifying keys of "Main", in their order.
  void WriteFileHeader();
  // A new, empty project: header, option defaults, button lists, shadows,
  // no file name and the transitions "default" (and "dissolve" with
  // Dissolve) checked. Keys written earlier stay.
  void SetDefaults(bool Dissolve);
  // Each named transition is taken from the library or the user's store
  // when the project lacks it, and checked; names found nowhere are
  // skipped. The default transition time becomes the library's (or the
  // user store's) default.
  void EnsureEffects(const std::vector<UString>& Names);

  // Takes the lock file of the project at ProjectPath ("<name>.lock", or the
  // whole path + ".lock" when the project's own extension is ".lock"); false
  // when another process holds it, when it cannot be made or opened (a
  // read-only folder, a symbolic link under its name: never followed nor
  // removed) and for an empty path. Closes an earlier one first.
  bool OpenLockFile(const UString& ProjectPath);
  // Unlinks and releases a held lock file; a lock someone else holds is never touched.
  void CloseLockFile();
  bool HoldsLockFile() const { return LockFd_ >= 0; }
  const UString& GetLockFileName() const { return LockFileName_; }

  // Installs Undo (the project takes the handle's reference; nil allowed)
  // and answers the previous one, now the caller's; nil, with nothing
  // changed, when Undo is installed already.
  core::TRef<ini::TAbstractXylUndo> SetUndo(core::TRef<ini::TAbstractXylUndo> Undo);
  // The installed undo's change report.
  void UndoChanged(ini::TAbstractXylUndo* Undo, bool Changed);
  // Fires Kind on the project event list, unless notifications are held.
  void Notify(int32_t Kind, core::TRefObject* Param);

  bool RestoringUndo = false;
  bool NotificationsHeld = false;
  bool ConvertedOnOpen = false;
  UString ProjectGuid;
  int32_t ChangeCount = 0;
  std::function<void(TXylProject*, bool Changed)> OnChange;
  std::function<void(TXylProject*, int32_t SlideIndex)> OnSlideSelected;

 protected:
  void Dispose() override;

 private:
  void WriteVirtual(const UString& Key, const TByteString& Value);
  TByteString ReadVirtual(const UString& Key);
  TByteString CompleteAspectRatio(const TByteString& Stored);

  core::TRef<ini::TIniFile> Document_;
  core::TRef<TSlides> Slides_;
  core::TRef<TXYLPrjEffectManager> EffectManager_;
  core::TRef<TXYLResourceManager> ResourceManager_;
  core::TRef<ini::TAbstractXylUndo> Undo_;
  UString ResourcesFolder_;
  int LockFd_ = -1;
  UString LockFileName_;
  UString FileName_;
};

// The process-wide project event list (subscribe by kind). Made on first use.
os::TEvents* ProjectEvents();

// The base of the editor's project listeners: leaves every subscription
// when disposed.
class TProjectHandler : public os::TEventHandler {
 public:
  std::function<void(core::TRefObject* Sender, int32_t Kind, void* Param)> OnEvent;
  void HandleEvent(core::TRefObject* Sender, int32_t Tag, void* Param) override;

 protected:
  void Dispose() override;
};

TXylProject* GetActiveProject();
// Stores Project as the active one, then sends kind 0 on it with the
// previous one; answers the previous one. The unit owns neither.
TXylProject* SetActiveProject(TXylProject* Project);

// "custom_dialog<n>" or "dialog_<n>_" for the show's dialog Index (n = Index + 1).
UString GetDialogSectionName(int32_t Index, bool Custom);
// Removes the keys whose names begin with "$" (with Recursive in nested
// blocks at every depth).
void RemoveDollarKeys(ini::TIniList* List, bool Recursive);
// Removes the "undoid" and "$" keys at every depth. Nil is ignored.
void RemoveUndoIds(ini::TIniList* List);

}  // namespace project
