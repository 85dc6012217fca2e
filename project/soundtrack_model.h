// The soundtrack of a project in memory: music tracks of audio items placed on
// the show's time axis, the soundtrack options and the links between items and
// slides. Built from the project's "Music" block and written back into it:
//
//   object Options:TMusicOptions      only with repeat on or a mute volume
//     IsRepeat=1  IsMute=1  MuteVolume=30
//   object Comments:TMusicTrack       the comments track ("Track<n>" others,
//     FileName=  IsMute=1  Locked=1     n its 0-based place in the list)
//     object Item0:TMusicItem
//       GUID=  FileName=  CrossMode=1  Pause=  Cross=  Duration=  StartTime=
//       FadeIn=  FadeOut=  Volume=  VolumeParams=
//
// An item is placed against an anchor: its slide's start when it is linked to
// a slide, else the end of the item before it in the track (0 for the first).
// "CrossMode" 1 starts it "Pause" after the anchor; otherwise it starts
// "Cross" before it, never before 0. `Start` is therefore not stored: it is
// found again on every read.
//
// Times are whole milliseconds, volumes percentages. Slide indexes are
// 0-based. Soundtrack blocks come from project files: a block of a foreign
// kind, an item without a file or duplicate GUIDs are read as far as they go
// (LoadFromIni answers false) and never break the model. Broken preconditions
// of the callers (a slide index past the slide count, a link text without the
// GUID being taken out of it) raise core::EAssertionFailed.
//
// Threads: the GUI thread, like the project document it mirrors.
#pragma once

#include <cstdint>
#include <vector>

#include "core/hash_list.h"
#include "core/list.h"
#include "core/method.h"
#include "core/ref_object.h"
#include "core/types.h"

namespace ini {
class TIniList;
}

namespace project {

using core::UString;

// One audio item, copied by value. A new record (AddItem) is all zero but for
// SlideIndex -1; readers give "Volume" its default of 100.
struct TTrackFile {
  UString GUID;          // 38-character braced form; what slide links name
  UString FileName;      // project path form
  int32_t Start = 0;     // on the show's time axis; computed, not stored
  int32_t Duration = 0;
  int32_t StartTime = 0;  // position inside the file where the item begins
  int32_t FadeIn = 0;
  int32_t FadeOut = 0;
  int32_t Volume = 0;     // percent
  UString VolumeParams;   // the volume envelope text; empty for none
  int32_t SlideIndex = -1;  // linked slide, -1 for none; run-time only
  int32_t CrossMode = 0;    // 0: overlaps its anchor by Cross; 1: Pause after it
  int32_t Cross = 0;
  int32_t Pause = 0;
};

// One track of the soundtrack.
class TTrackFileList : public core::TRefObject {
 public:
  std::vector<TTrackFile> Items;
  bool IsComments = false;
  UString TrackGuid;  // identity of tracks made by the editors; not stored
  UString FileName;   // the track's own file name, written back when set
  bool IsMute = false;
  bool Locked = false;
  int32_t EndTime = 0;      // end of the last placed item
  int32_t LinkedCount = 0;  // items found linked while placing (only counts up)

  int32_t Count() const { return int32_t(Items.size()); }
  // A new empty item at the end; its index.
  int32_t AddItem();
  // An empty item at Index (0 .. Count); false outside that range.
  bool InsertItem(int32_t Index);
  // Ignored out of range.
  void DeleteItem(int32_t Index);
  // Sorts by Start only when some item starts before the one before it; true
  // when it sorted. Items of equal Start keep their order.
  bool SortByStart();
  void AssignProps(const TTrackFileList* Track);
};

// Answers true with the slide and its start time (ms) when Guid names an item
// linked to an existing slide.
using TLinkCallback = core::TKeptMethod<bool(const UString& Guid, int32_t& Slide, int32_t& Time)>;
// Selects the items SaveToIni writes; without a filter every item is written.
using TTrackItemFilter = core::TKeptMethod<bool(TTrackFileList* Track, int32_t Item)>;

// A file placed by InsertTrackWithFile.
struct TTrackFileDesc {
  UString FileName;
  int32_t Start = 0;
  int32_t Duration = 0;
  int32_t StartTime = 0;
};

// The whole soundtrack: the tracks in display order, owned (freed when the
// list is cleared or disposed).
class TTrackList : public core::TList {
 public:
  // Every list has a link callback; it must outlive the list.
  explicit TTrackList(TLinkCallback LinkCallback);

  TLinkCallback LinkCallback;
  int32_t TotalLength = 0;   // after a read: the largest EndTime of the tracks read
  int32_t MuteVolume = 100;  // percent the music is lowered to while muted; 100: no lowering
  bool IsRepeat = false;
  bool HasLinkedItems = false;

  // Nil out of range.
  TTrackFileList* GetTrack(int32_t Index) const;
  // A new empty track at Index clamped to 0 .. Count (borrowed).
  TTrackFileList* InsertTrack(int32_t Index);
  // Frees every track.
  void ClearTracks();
  // True with Track set to the first comments track; without one and with
  // Create, a new comments track at position 0 (false, Track set); else nil.
  bool GetCommentsTrack(TTrackFileList*& Track, bool Create);
  // On: Track becomes the only comments track. Off: only its own flag goes.
  void SetCommentsTrack(TTrackFileList* Track, bool On);

  // Reads the soundtrack block (see the file comment). False when it held
  // something it could not take; what could be read is kept.
  bool LoadFromIni(const ini::TIniList* Block, bool Append);
  // Replaces the children of Block with the soundtrack.
  void SaveToIni(ini::TIniList* Block, TTrackItemFilter Filter = nullptr);
  // Places every item of the track again from 0 and sorts it; true when the
  // order changed.
  bool UpdateTrack(TTrackFileList* Track);

  // The first item whose GUID is exactly Guid; false for an empty Guid.
  bool FindItem(const UString& Guid, int32_t& TrackIndex, int32_t& ItemIndex) const;
  bool GetItemSpan(const UString& Guid, int32_t& Start, int32_t& End) const;
  // Empty when either index is out of range.
  UString GetItemGuid(int32_t TrackIndex, int32_t ItemIndex) const;
  // A copy of the item, with a new GUID (answered in Guid) and no link, on a
  // new track right after the item's own.
  bool DuplicateItemToNewTrack(UString& Guid);
  // Cuts the item at Time (from its start, or on the show's axis with
  // Relative); the second part gets a new GUID, answered in Guid. False, and
  // nothing changed, for a cut at or outside the item's ends.
  bool SplitItem(UString& Guid, int32_t Time, bool Relative);
  // A new track at TrackIndex (clamped) holding one new item of the file;
  // its GUID is answered in Guid.
  void InsertTrackWithFile(UString& Guid, int32_t TrackIndex, const TTrackFileDesc& File);
  // Mode 0: frees every track without items; 1: only those from the end back
  // to the last track with items; 2: nothing. The number freed.
  int32_t DeleteEmptyTracks(int32_t Mode);

 protected:
  void Dispose() override;

  // Places the items of Track from index From on, continuing at its EndTime.
  void PlaceItems(TTrackFileList* Track, int32_t From);
  void DeleteTrack(int32_t Index);
};

// The iteration state of FindFirstSlideItem / FindNextSlideItem.
struct TSlideItemPosition {
  int32_t Item = -1;
  int32_t Track = 0;
};

// The soundtrack together with the slides' side of the links: which items
// each slide names in its "LinkedAudio" value.
class TTrackListAuto : public TTrackList {
 public:
  TTrackListAuto();

  core::TIntHashList GuidMap;          // item GUID -> slide index
  std::vector<int32_t> SlideTimes;     // start of each slide (ms)
  std::vector<UString> SlideLinks;     // per slide: the braced GUIDs it links, run together
  int32_t SlideCount = 0;
  bool LinksChanged = false;

  void SetSlideCount(int32_t Count);
  void SetSlideTimes(const int32_t* Times, int32_t Count);
  // Enters every braced GUID at the start of Text (up to the first part that
  // does not begin with "{") for Slide; the slide's link text becomes Text.
  // False for an empty Text.
  bool SetSlideLinks(int32_t Slide, const UString& Text);
  // The link callback: false for an empty or unknown Guid or a slide index
  // not below SlideCount.
  bool FindSlideOfItem(const UString& Guid, int32_t& Slide, int32_t& Time);
  // The items linked to Slide, tracks in order and items in order. Start
  // with a default TSlideItemPosition.
  bool FindFirstSlideItem(TSlideItemPosition& Position, int32_t Slide);
  bool FindNextSlideItem(TSlideItemPosition& Position, int32_t Slide);
  // Appends a copy of Item to Track linked to Slide (a new GUID with
  // NewGuid); its index, found again by GUID when Sort reordered the track.
  int32_t AddLinkedItem(TTrackFileList* Track, int32_t Slide, const TTrackFile& Item, bool NewGuid, bool Sort);
  // A new GUID for the item, moved in the links too; its slide or -1.
  int32_t RenewItemGuid(TTrackFileList* Track, int32_t ItemIndex);
  // Links the item to Slide (clamped to -1 .. SlideCount - 1), unlinking it
  // first; true when anything changed.
  bool SetItemSlide(TTrackFileList* Track, int32_t ItemIndex, int32_t Slide);
  // Deletes (Delete) or unlinks every linked item; tracks left empty go. The
  // links themselves are the project's to clear. The count.
  int32_t UnlinkAllItems(bool Delete);
  // The same for the items linked to the given slides; empty tracks go only
  // with DropEmptyTracks.
  int32_t UnlinkSlides(const int32_t* Slides, int32_t Count, bool Delete, bool DropEmptyTracks);

 private:
  // Takes Guid out of the map and out of its slide's link text.
  void RemoveLink(const UString& Guid, int32_t Slide);
  void AddLink(const UString& Guid, int32_t Slide);
};

// True when [From, To] meets the item's span.
bool ItemIntersects(const TTrackFile& Item, double From, double To);
// Gives every "TMusicItem" block below Block (any depth, type without case) a
// new "GUID"; the new GUIDs joined in the order met.
UString RenewMusicItemGuids(ini::TIniList* Block);

}  // namespace project
