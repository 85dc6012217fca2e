// The slides' side of the soundtrack links: each slide's "LinkedAudio" key
// names the GUIDs of the soundtrack items that start with it.

#include <algorithm>

#include "core/exceptions.h"
#include "ini/ini_document.h"
#include "ini/xyl_undo_abstract.h"
#include "project/model/object_tree.h"
#include "project/slides.h"
#include "project/soundtrack_model.h"
#include "project/xyl_project.h"

namespace project {

namespace {

// Does nothing without a project or an undo object, so callers need not test for either.
void MarkSlideForUndo(TXylProject* Project, int32_t Index) {
  if (Project && Project->GetUndo()) Project->GetUndo()->MarkChanged(Index);
}

// Project must not be null here; callers test it first. This flags the project as modified, while
// changed slides are reported one by one through MarkSlideForUndo.
void SaveSoundtrack(TXylProject* Project, TTrackListAuto* List) {
  List->SaveToIni(Project->GetMusicObject());
  if (Project->GetUndo()) Project->GetUndo()->SetModified();
}

// The first item of Track linked to Slide, -1 for none.
int32_t LinkedItemOf(const TTrackFileList* Track, int32_t Slide) {
  for (int32_t I = 0; I < Track->Count(); ++I) {
    if (Track->Items[size_t(I)].SlideIndex == Slide) return I;
  }
  return -1;
}

}  // namespace

// Joins slide start times, the slides' link keys and the stored soundtrack into a new list. It is
// a working copy: edits reach the project only through ApplyLinkedAudio or SaveSoundtrack. Without
// a document no soundtrack is loaded, but times and links are still set.
core::TRef<TTrackListAuto> TSlides::BuildLinkedAudioList() {
  auto List = core::New<TTrackListAuto>();
  const int32_t Count = GetCount();
  std::vector<int32_t> Starts(size_t(Count), 0);
  for (int32_t I = 0; I < Count; ++I) Starts[size_t(I)] = GetStartTimeAt(I);
  List->SetSlideTimes(Starts.data(), Count);
  for (int32_t I = 0; I < Count; ++I) List->SetSlideLinks(I, Slide(I)->GetLinkedAudio());
  // Found, never made: building the list is a read (a soundtrack block made
  // here would change the saved text behind the undo's back).
  if (Project_ && Project_->GetDocument()) {
    List->LoadFromIni(FindMusicObject(Project_->GetDocument()->FindSection(u"Main")), false);
  }
  return List;
}

void TSlides::ApplyLinkedAudio(TTrackListAuto* List) {
  // SlideLinks is read by slide index below, so a list built before slides were added or deleted
  // must not be applied.
  XYL_ASSERT(List && List->SlideCount == GetCount(), "a soundtrack list of another slide count");
  for (int32_t I = 0; I < GetCount(); ++I) {
    const UString& Key = List->SlideLinks[size_t(I)];
    // Slides whose key is already right are skipped, so they are not marked as changed for the
    // undo.
    if (Slide(I)->GetLinkedAudio() == Key) continue;
    Slide(I)->SetLinkedAudio(Key);
    MarkSlideForUndo(Project_, I);
  }
  if (Project_) SaveSoundtrack(Project_, List);
}

// Looks in the comments track only and takes the first item linked to the slide. On false the
// output arguments are left as they were.
bool TSlides::FindLinkedAudio(int32_t Index, UString& File, int32_t& Duration, UString& Guid) {
  XYL_ASSERT(Index >= 0 && Index < GetCount(), "linked audio of a slide past the slide count");
  core::TRef<TTrackListAuto> List = BuildLinkedAudioList();
  TTrackFileList* Track = nullptr;
  if (!List->GetCommentsTrack(Track, false)) return false;
  const int32_t Item = LinkedItemOf(Track, Index);
  if (Item < 0) return false;
  const TTrackFile& Found = Track->Items[size_t(Item)];
  File = Found.FileName;
  Duration = Found.Duration;
  Guid = Found.GUID;
  return true;
}

bool TSlides::FindLinkedAudio(int32_t Index, UString& File, int32_t& Duration) {
  UString Guid;
  return FindLinkedAudio(Index, File, Duration, Guid);
}

// Four cases: a linked item with an empty File is deleted, with a File it is changed in place;
// without an item, a File adds one and an empty File does nothing.
bool TSlides::SetLinkedAudio(int32_t Index, const UString& File, int32_t Duration, bool ResetPlacement,
                             bool MarkUndo) {
  XYL_ASSERT(Index >= 0 && Index < GetCount(), "linked audio set for a slide past the slide count");
  core::TRef<TTrackListAuto> List = BuildLinkedAudioList();
  TTrackFileList* Track = nullptr;
  const bool HasTrack = List->GetCommentsTrack(Track, false);
  const int32_t Item = HasTrack ? LinkedItemOf(Track, Index) : -1;
  bool Changed = false;
  bool Linked = false;
  if (Item >= 0) {
    if (File.empty()) {
      Track->DeleteItem(Item);
      Changed = true;
    } else {
      TTrackFile& Old = Track->Items[size_t(Item)];
      // Resetting drops every placement setting by starting from a new item. Only GUID and slide
      // are carried over, the volume becomes 100 and the start is the slide's own start time.
      if (ResetPlacement) {
        TTrackFile Fresh;
        Fresh.Volume = 100;
        Fresh.GUID = Old.GUID;
        Fresh.SlideIndex = Old.SlideIndex;
        Fresh.Start = List->SlideTimes[size_t(Index)];
        Old = Fresh;
      }
      Old.FileName = File;
      Old.Duration = Duration;
      List->RenewItemGuid(Track, Item);
      // Sorting comes last because it may move items, after which Item and Old could mean a
      // different one.
      if (ResetPlacement) Track->SortByStart();
      Linked = true;
    }
  } else if (!File.empty()) {
    if (!HasTrack) List->GetCommentsTrack(Track, true);
    TTrackFile Fresh;
    Fresh.FileName = File;
    Fresh.Duration = Duration;
    Fresh.Volume = 100;
    Fresh.GUID = NewGUIDText();
    // The GUID was made just above, so the item is added without asking for another, unlike a
    // paste of an item whose GUID is already held.
    List->AddLinkedItem(Track, Index, Fresh, false, true);
    Changed = true;
    Linked = true;
  }
  if (Linked) {
    // Copied after the item work above, so the slide's key takes what the list now holds for it.
    Slide(Index)->SetLinkedAudio(List->SlideLinks[size_t(Index)]);
    // MarkUndo governs only the slide's mark; saving the soundtrack below still flags the project
    // as modified.
    if (MarkUndo) MarkSlideForUndo(Project_, Index);
  }
  if ((!File.empty() || Changed) && Project_) SaveSoundtrack(Project_, List.Get());
  return Changed;
}

bool TSlides::RemoveLinkedAudio(const std::vector<int32_t>& Indexes, bool ClearKeys, bool DeleteItems,
                                bool RemoveEmptyTracks) {
  std::vector<int32_t> Linked;
  for (int32_t I : Indexes) {
    // Indexes out of range and slides without a key are dropped quietly, so a raw selection may be
    // passed; if none remain, the list is not even built.
    if (I >= 0 && I < GetCount() && !Slide(I)->GetLinkedAudio().empty()) Linked.push_back(I);
  }
  if (Linked.empty()) return false;
  core::TRef<TTrackListAuto> List = BuildLinkedAudioList();
  const int32_t Affected = List->UnlinkSlides(Linked.data(), int32_t(Linked.size()), DeleteItems, RemoveEmptyTracks);
  if (Affected == 0) return false;
  // Without ClearKeys the slides keep their keys and are not marked; only the soundtrack is saved.
  if (ClearKeys) {
    for (int32_t I : Linked) {
      Slide(I)->SetLinkedAudio(UString());
      MarkSlideForUndo(Project_, I);
    }
  }
  if (Project_) SaveSoundtrack(Project_, List.Get());
  return true;
}

bool TSlides::RemoveLinkedAudioOfSelected() {
  std::vector<int32_t> Selected;
  GetSelectedIndexes(Selected);
  // Clears the slides' keys but keeps the items and any emptied tracks in the soundtrack.
  return RemoveLinkedAudio(Selected, true, false, false);
}

bool TSlides::PasteLinkedAudio(TTrackListAuto* Source, const std::vector<int32_t>& Indexes, bool RemoveEmptyTracks) {
  if (!Source) return false;
  core::TRef<TTrackListAuto> List = BuildLinkedAudioList();
  std::vector<int32_t> Selected;
  GetSelectedIndexes(Selected);
  bool Copied = false;
  // Source slides and selected slides are paired in order and the surplus is ignored: Indexes 2,
  // 5, 7 with slides 0 and 3 selected copy 2 to 0 and 5 to 3.
  const size_t Pairs = std::min(Indexes.size(), Selected.size());
  for (size_t I = 0; I < Pairs; ++I) {
    for (int32_t T = 0; T < Source->Count(); ++T) {
      const TTrackFileList* From = Source->GetTrack(T);
      for (const TTrackFile& Item : From->Items) {
        // Items keep their track number, so missing tracks are added first: an item on track 2
        // pasted into a one-track soundtrack makes two more.
        if (Item.SlideIndex != Indexes[I]) continue;
        while (List->Count() <= T) List->InsertTrack(List->Count());
        // The item keeps its GUID unless the soundtrack holds it already (a
        // paste within one project): one GUID must name one item.
        int32_t HeldTrack = 0;
        int32_t HeldItem = 0;
        const bool Held = List->FindItem(Item.GUID, HeldTrack, HeldItem);
        List->AddLinkedItem(List->GetTrack(T), Selected[I], Item, Held, false);
        Copied = true;
      }
    }
  }
  bool Changed = Copied;
  if (Copied) {
    // Pasted items follow their new slides, so the order by start time has to be restored in the
    // tracks.
    for (int32_t T = 0; T < List->Count(); ++T) List->GetTrack(T)->SortByStart();
  }
  // Runs after the paste, so tracks added above only to reach a higher number are removed again if
  // still empty. It can also count as a change when nothing was copied.
  if (RemoveEmptyTracks && List->DeleteEmptyTracks(0) > 0) Changed = true;
  // Writes slide keys and soundtrack together; if nothing changed, the working list is simply
  // dropped.
  if (Changed) ApplyLinkedAudio(List.Get());
  return Changed;
}

}  // namespace project
