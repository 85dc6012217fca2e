// The project's undo: snapshots of the project document after each editing
// step, of the sections that changed only (each named by its "undoid").
// Before a snapshot the slide list is written back into the document (new
// slides' sections, the slide order as the section numbers, the slide
// timing) and the keep-full-duration rule is applied; after undo or redo the
// slide list is bound again to the restored sections.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <set>

#include "core/ref_object.h"
#include "core/types.h"
#include "ini/xyl_undo_abstract.h"

namespace ini {
class TIniFile;
}

namespace project {

using core::UString;

class TXylProject;

// "Times"/"opt_slidescount" of Document (0 when missing).
int32_t GetDocumentSlideCount(const ini::TIniFile* Document);

// Brings the project's shared video clips in line with its slides' video
// objects; true when that changed anything (the snapshot then stores
// "Tracks"). SyncProjectVideoClips (object_edits.h) unless another is set;
// nil changes nothing.
using TSyncVideoClipsHook = bool (*)(TXylProject* Project);
TSyncVideoClipsHook SetSyncVideoClipsHook(TSyncVideoClipsHook Hook);

class TXylUndo : public ini::TAbstractXylUndo {
 public:
  // A history of its own in a temporary file, bound to Project's document
  // (Project is borrowed and outlives the undo). The first SaveState makes
  // state 0.
  explicit TXylUndo(TXylProject* Project);

  // After undo, redo or a jump: the undo and the history position.
  std::function<void(TXylUndo* Undo, int32_t Position)> OnStateChanged;

  TXylProject* GetProject() const { return Project_; }
  bool SectionsBound() const { return SectionsBound_; }

  void SaveState() override;
  void RestoreState(int32_t Index) override;
  bool Undo() override;
  bool Redo() override;
  // Stores the section Name (case-folded) with the next snapshot too.
  void AddKey(const UString& Name) override;
  void MarkChanged(int32_t SlideIndex) override;
  void MarkAllChanged() override;

 private:
  void KeepFullDurations();
  void WriteBack();
  void Rebind();
  void ClearMarks();
  void AfterRestore();

  TXylProject* Project_;
  std::set<UString> ExtraSections_;
  bool SectionsBound_ = false;
  bool TimesWritten_ = true;  // the last WriteBack changed "Times"
};

}  // namespace project
