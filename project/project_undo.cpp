/*
 * Keeps the undo history of a project by storing and restoring sections of its document. Edits
 * only leave marks on slides, on Modified or on extra section names; SaveState brings durations
 * and document up to date, hands the marked sections to the history and clears the marks. Undo,
 * Redo and RestoreState move the history, after which AfterRestore rebuilds the slides and their
 * times from the document. Rebind closes both paths, leaving each slide on the document's section
 * for its place.
 */
#include "project/project_undo.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hook_registry.h"
#include "core/log.h"
#include "ini/ini_document.h"
#include "ini/ini_undo.h"
#include "project/guid_index.h"
#include "project/program_services.h"
#include "project/project_effect_manager.h"
#include "project/object_edits.h"
#include "project/project_load_save.h"
#include "project/slides.h"
#include "project/xyl_project.h"

namespace project {

namespace {

// The project-wide edits bring the clips in step by default.
std::atomic<TSyncVideoClipsHook> SyncClipsHook{&SyncProjectVideoClips};

// Names count from 1 while slide indexes count from 0, so callers pass index + 1.
UString SlideSectionName(int64_t Number) { return u"Slide" + core::IntToUString(Number); }

// Without program services this and TimelineMode answer false, so durations are then adjusted as
// in plain editing.
bool BulkChange() {
  TProgramServices* Program = GetProgramServices();
  return Program && Program->IsBulkChange();
}

bool TimelineMode() {
  TProgramServices* Program = GetProgramServices();
  return Program && Program->IsTimelineMode();
}

}  // namespace

int32_t GetDocumentSlideCount(const ini::TIniFile* Document) {
  return Document ? Document->ReadInteger(u"Times", u"opt_slidescount", 0) : 0;
}

XYL_DECLARE_HOOK(g_SyncVideoClipsHook, "project::SetSyncVideoClipsHook");
TSyncVideoClipsHook SetSyncVideoClipsHook(TSyncVideoClipsHook Hook) {
  // A nil hook is not marked as installed but is stored all the same; SaveState then skips the
  // syncing of the clips.
  if (Hook) g_SyncVideoClipsHook.MarkInstalled();
  return SyncClipsHook.exchange(Hook);
}

TXylUndo::TXylUndo(TXylProject* Project) : Project_(Project) {
  core::TRef<ini::TIniUndo> History = ini::TIniUndo::CreateForDocument(false);
  History->Document = Project->GetDocument();
  SetHistory(History.Detach());
}

// Folding makes "Tracks" and "tracks" one entry, so a section is not handed to the history twice.
// SaveState looks it up by the folded name.
void TXylUndo::AddKey(const UString& Name) { ExtraSections_.insert(core::FoldCase(Name)); }

void TXylUndo::MarkChanged(int32_t SlideIndex) {
  // A negative index, or one for which GetItem answers nil, marks nothing.
  if (TSlide* Slide = SlideIndex >= 0 ? Project_->GetSlides()->GetItem(SlideIndex) : nullptr)
    Slide->ChangedSinceSnapshot = true;
}

void TXylUndo::MarkAllChanged() {
  for (int32_t I = 0; I < Project_->GetSlides()->GetCount(); ++I) MarkChanged(I);
}

void TXylUndo::KeepFullDurations() {
  // A slide that keeps its full duration (its own plus the next slide's
  // transition) gives back or takes what that transition gained or lost.
  TSlides* Slides = Project_->GetSlides();
  const bool Suspended = BulkChange();
  const bool Timeline = TimelineMode();
  const int32_t Count = Slides->GetCount();
  // Each slide's transition once, all in one call: asking the effect store
  // is the costly part, and its props went with the last snapshot.
  std::vector<int32_t> Transitions(size_t(Count), 0);
  Project_->GetEffectManager()->GetSlideEffectTimes(Transitions);
  // The added 0 stands for the slide after the last one, so index I + 1 is valid for every slide.
  // It must follow the call above, which works on one entry per slide.
  Transitions.push_back(0);
  for (int32_t I = 0; I < Count; ++I) {
    TSlide* Slide = Slides->GetItem(I);
    TSlide* Next = I + 1 < Count ? Slides->GetItem(I + 1) : nullptr;
    const int32_t NextTransition = Transitions[size_t(I) + 1];
    const int32_t Own = Transitions[size_t(I)];
    // The slide's own key last: reading it costs most, and mostly the full
    // duration stands.
    if (!Suspended && Slide->GetDuration() == Slide->LastDuration &&
        Slide->LastFullDuration != int64_t(NextTransition) + Slide->GetDuration() &&
        Slide->GetKeepFullDuration()) {
      // Next is visited after this slide, so its Last values still come from the previous snapshot
      // and show whether its transition has changed.
      const bool TimelineMoved = Timeline && Next && NextTransition != Next->LastTransition && Next->LastDuration != 0;
      if (!TimelineMoved) {
        // In the example 7000 - 3000 gives 4000. The slide never gets shorter than its own
        // transition: with a next transition of 6000 and an own one of 1500 it becomes 1500, not
        // 1000.
        Slide->SetDuration(int32_t(std::max<int64_t>(Own, int64_t(Slide->LastFullDuration) - NextTransition)));
        MarkChanged(I);
      }
    }
    // Recorded for every slide, also during a bulk change; otherwise the next snapshot would make
    // up for changes that were meant to stand. The sum is built in 64 bits and capped, so it
    // cannot overflow.
    Slide->LastDuration = Slide->GetDuration();
    Slide->LastFullDuration = int32_t(std::min<int64_t>(int64_t(Slide->GetDuration()) + NextTransition, INT32_MAX));
    Slide->LastTransition = Own;
  }
}

void TXylUndo::WriteBack() {
  ini::TIniFile* Document = Project_->GetDocument();
  TSlides* Slides = Project_->GetSlides();
  // Before the first Rebind the slides are not yet tied to the document's sections, so there is no
  // order to carry over.
  if (SectionsBound_) {
    std::vector<ini::TIniSection*> Sections;
    for (int32_t I = 0; I < Slides->GetCount(); ++I) {
      TSlide* Slide = Slides->GetItem(I);
      XYL_ASSERT(Slide->GetSection(), "a slide without its section at an undo snapshot");
      // Puts back the id noted at the last Rebind. A section the slide still owns has not been
      // part of the document, so it gets an empty id.
      SetSectionUndoId(Slide->GetSection(), Slide->GetOwnsSection() ? core::TByteString() : Slide->UndoId);
      Sections.push_back(Slide->GetSection());
    }
    // The count read here is still the one from before the edits; WriteTimes below replaces it, so
    // this has to run first.
    ini::ArrangeNumberedSections(Document, u"Slide", 1, GetDocumentSlideCount(Document), Sections);
  }
  for (int32_t I = 0; I < Slides->GetCount(); ++I) {
    TSlide* Slide = Slides->GetItem(I);
    if (!Slide->GetOwnsSection()) continue;
    // Copies the content only: the slide goes on holding its own section until Rebind moves it to
    // the document's.
    Document->GetOrAddSection(SlideSectionName(int64_t(I) + 1))->Assign(Slide->GetSection());
  }
  ini::TIniSection* Times = Document->GetOrAddSection(u"Times");
  // WriteTimes may rebuild the section and lose its id, so the id is kept aside and set again
  // afterwards.
  const core::TByteString TimesId = GetSectionUndoId(Times);
  TimesWritten_ = WriteTimes(Times, Project_, true);
  SetSectionUndoId(Times, TimesId);
}

void TXylUndo::Rebind() {
  ini::TIniFile* Document = Project_->GetDocument();
  TSlides* Slides = Project_->GetSlides();
  const int32_t Count = GetDocumentSlideCount(Document);
  // With fewer slides in the document all are dropped and made anew; otherwise the present ones
  // are reused and the rest appended. From 5 slides to 3, three new ones are made; from 5 to 7,
  // five stay and two are added.
  if (Count < Slides->GetCount()) Slides->Clear(true, false);
  for (int32_t K = 1; K <= Count; ++K) {
    TSlide* Slide = K - 1 < Slides->GetCount() ? Slides->GetItem(K - 1) : Slides->AddNew(false);
    ini::TIniSection* Section = Document->FindSection(SlideSectionName(K));
    XYL_ASSERT(Section, "a slide section missing from the document at an undo rebind");
    Slide->SetSection(Section);
    // Kept on the slide so that WriteBack can set it again at the next snapshot.
    Slide->UndoId = GetSectionUndoId(Section);
  }
  SectionsBound_ = true;
}

void TXylUndo::ClearMarks() {
  TSlides* Slides = Project_->GetSlides();
  for (int32_t I = 0; I < Slides->GetCount(); ++I) Slides->GetItem(I)->ChangedSinceSnapshot = false;
  Modified = false;
  ExtraSections_.clear();
}

void TXylUndo::SaveState() {
  ini::TIniFile* Document = Project_->GetDocument();
  // A sync that changed the clips adds "Tracks" to this same snapshot, so it has to run before the
  // extra sections are gathered.
  if (const TSyncVideoClipsHook Sync = SyncClipsHook.load(); Sync && Sync(Project_)) AddKey(u"Tracks");
  // Durations come first, because WriteBack derives the "Times" positions from them.
  KeepFullDurations();
  WriteBack();
  // Copied because ClearMarks resets Modified before the change handler is told.
  const bool MainChanged = Modified;
  std::vector<ini::TIniSection*> Changed;
  TSlides* Slides = Project_->GetSlides();
  for (int32_t I = 0; I < Slides->GetCount(); ++I) {
    if (!Slides->GetItem(I)->ChangedSinceSnapshot) continue;
    ini::TIniSection* Section = Document->FindSection(SlideSectionName(int64_t(I) + 1));
    XYL_ASSERT(Section, "a changed slide's section missing from the document");
    Changed.push_back(Section);
  }
  if (MainChanged) {
    if (ini::TIniSection* Main = Document->FindSection(u"Main")) Changed.push_back(Main);
  }
  for (const UString& Name : ExtraSections_) {
    // A name without a section in the document is passed over, unlike a marked slide, whose
    // section must exist.
    if (ini::TIniSection* Section = Document->FindSection(Name)) Changed.push_back(Section);
  }
  // "Times" holds every slide's start: stored again only when one moved
  // (or the document's copy is no longer the one stored).
  if (ini::TIniSection* Times = Document->FindSection(u"Times");
      Times && (TimesWritten_ || !History()->HoldsAsStored(Times)))
    Changed.push_back(Times);
  ClearMarks();
  History()->SaveState(&Changed);
  // Reads the sections' ids again after the history has stored them and moves slides that owned a
  // section onto the document's copy.
  Rebind();
  CallChangeHandler(MainChanged);
}

void TXylUndo::AfterRestore() {
  Project_->RestoringUndo = true;
  // Effects held for the state just left must not be used for the restored one, so they go before
  // the slides are rebound.
  Project_->GetEffectManager()->Clear();
  Rebind();
  const ini::TIniSection* Times = Project_->GetDocument()->FindSection(u"Times");
  XYL_ASSERT(Times, "a restored project without its Times section");
  // ReadTimes sets durations only on slides that exist, so Rebind must have matched their number
  // first. ClearMarks comes after it, so that no mark set on the way counts as a new edit.
  ReadTimes(Times, Project_, true);
  ClearMarks();
  CallChangeHandler(true);
  if (OnStateChanged) OnStateChanged(this, GetPosition());
  Project_->RestoringUndo = false;
}

void TXylUndo::RestoreState(int32_t Index) {
  if (!History()->IsValidState(Index)) return;
  ini::TIniFile* Document = Project_->GetDocument();
  // Gathers the sections of slides marked since the last snapshot for GoToState; a new slide
  // without a section under its number is left out. Undo and Redo pass no such list.
  std::vector<ini::TIniSection*> Excluded;
  TSlides* Slides = Project_->GetSlides();
  for (int32_t I = 0; I < Slides->GetCount(); ++I) {
    if (!Slides->GetItem(I)->ChangedSinceSnapshot) continue;
    if (ini::TIniSection* Section = Document->FindSection(SlideSectionName(int64_t(I) + 1))) Excluded.push_back(Section);
  }
  History()->GoToState(Index, &Excluded);
  AfterRestore();
}

bool TXylUndo::Undo() {
  // When the history cannot step, the project is left untouched: no rebuild and no call of the
  // change handler.
  if (!History()->Step(false)) return false;
  AfterRestore();
  return true;
}

bool TXylUndo::Redo() {
  if (!History()->Step(true)) return false;
  AfterRestore();
  return true;
}

}  // namespace project
