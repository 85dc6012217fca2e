/*
 * Keeps a soundtrack as tracks of items that carry absolute start times in memory, while the INI
 * text stores each start only as an offset from an anchor. The anchor is the linked slide's time,
 * or for an unlinked item the end of the item before it. LoadFromIni resolves offsets through
 * PlaceItems, and SaveToIni derives them again from the starts. The base list asks a callback
 * which slide an item's GUID belongs to; TTrackListAuto answers it from its GUID map and slide
 * times, so those must be filled before a load for links to be found.
 */
#include "project/soundtrack_model.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/exceptions.h"
#include "core/log.h"
#include "ini/ini_bytes.h"
#include "core/utf8.h"
#include "ini/ini_document.h"
#include "project/guid_index.h"
#include "project/model/object_tree.h"

namespace project {

namespace {

// Sums of stored times are taken in 64 bits and brought back into the 32-bit
// fields: a project's values can be anything.
int32_t ClampToInt32(int64_t Value) {
  // The sum has to be 64-bit before it arrives here: 2147483647 + 1000 then stays at 2147483647
  // instead of wrapping to a negative time.
  return int32_t(std::clamp<int64_t>(Value, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

int32_t IntegerKey(const ini::TIniList* Block, const char16_t* Name, int32_t Default) {
  return ini::GetInteger(Block->FindValue(Name), Default);
}

void WriteInteger(ini::TIniList* Block, const char16_t* Name, int32_t Value) {
  Block->GetOrAddValue(Name)->SetInteger(Value);
}

// Names and file names are one line of the project's text each: one that
// holds a line break is not written (see ini::HoldsLineBreak).
void WriteText(ini::TIniList* Block, const char16_t* Name, const UString& Text) {
  // Returning before GetOrAddValue leaves the block as it was: a refused text neither creates the
  // key nor replaces a value already there.
  if (ini::HoldsLineBreak(Text)) {
    core::GetLog()->Add(UString(u"Soundtrack \"") + Name + u"\" not changed: it holds a line break: " + Text);
    return;
  }
  Block->GetOrAddValue(Name)->SetValue(Text);
}

// The kind is tested first because the cast to TIniObject holds only for an Object item.
bool IsBlockOf(const ini::TIniItem* Item, std::u16string_view Type) {
  return Item->Kind() == ini::TIniKind::Object && IsObjectType(static_cast<const ini::TIniObject*>(Item), Type);
}

// The placement values of an item that starts Delta after its anchor.
void SetRelative(TTrackFile& Item, int64_t Delta) {
  // Inverse of StartAfterAnchor: a Delta of -1000 gives CrossMode 0 with Cross 1000, a Delta of 0
  // gives CrossMode 1 with Pause 0. The field of the other mode keeps its old value, which does no
  // harm since only the one CrossMode selects is read.
  if (Delta < 0) {
    Item.CrossMode = 0;
    Item.Cross = ClampToInt32(-Delta);
  } else {
    Item.CrossMode = 1;
    Item.Pause = ClampToInt32(Delta);
  }
}

// CrossMode 1 puts the item Pause after the anchor; any other value lets it overlap by Cross, but
// not begin before 0. With anchor 1000 and Cross 1500 the start is 0, not -500.
int32_t StartAfterAnchor(const TTrackFile& Item, int64_t Anchor) {
  if (Item.CrossMode == 1) return ClampToInt32(Anchor + Item.Pause);
  return ClampToInt32(std::max<int64_t>(0, Anchor - Item.Cross));
}

int32_t EndOf(const TTrackFile& Item) { return ClampToInt32(int64_t(Item.Start) + Item.Duration); }

// Start is not read, since the text holds only the offset; PlaceItems works it out and also
// settles SlideIndex, which stays -1 until then. The defaults must match the values WriteItem
// leaves out, such as Volume 100.
TTrackFile ReadItem(const ini::TIniList* Block) {
  TTrackFile Item;
  Item.GUID = ini::GetValue(Block->FindValue(u"GUID"));
  Item.FileName = ini::GetValue(Block->FindValue(u"FileName"));
  Item.CrossMode = IntegerKey(Block, u"CrossMode", 0);
  Item.Cross = IntegerKey(Block, u"Cross", 0);
  Item.Pause = IntegerKey(Block, u"Pause", 0);
  Item.Duration = IntegerKey(Block, u"Duration", 0);
  Item.StartTime = IntegerKey(Block, u"StartTime", 0);
  Item.FadeIn = IntegerKey(Block, u"FadeIn", 0);
  Item.FadeOut = IntegerKey(Block, u"FadeOut", 0);
  Item.Volume = IntegerKey(Block, u"Volume", 100);
  Item.VolumeParams = ini::GetValue(Block->FindValue(u"VolumeParams"));
  Item.SlideIndex = -1;
  return Item;
}

// The offset comes from Start and Anchor alone; the item's own CrossMode, Cross and Pause are
// ignored. With Anchor 5000, a Start of 5200 writes CrossMode 1 and Pause 200, while 4700 writes
// only Cross 300, because a missing CrossMode reads back as 0. A Start equal to the anchor writes
// none of the three.
void WriteItem(ini::TIniList* Track, int32_t Number, const TTrackFile& Item, int64_t Anchor) {
  ini::TIniObject* Block = ini::TIniObject::Create(Track, u"Item" + core::IntToUString(Number), u"TMusicItem");
  WriteText(Block, u"GUID", Item.GUID);
  WriteText(Block, u"FileName", Item.FileName);
  const int64_t Delta = int64_t(Item.Start) - Anchor;
  if (Delta > 0) {
    WriteInteger(Block, u"CrossMode", 1);
    WriteInteger(Block, u"Pause", ClampToInt32(Delta));
  } else if (Delta < 0) {
    WriteInteger(Block, u"Cross", ClampToInt32(-Delta));
  }
  if (Item.Duration != 0) WriteInteger(Block, u"Duration", Item.Duration);
  if (Item.StartTime != 0) WriteInteger(Block, u"StartTime", Item.StartTime);
  if (Item.FadeIn != 0) WriteInteger(Block, u"FadeIn", Item.FadeIn);
  if (Item.FadeOut != 0) WriteInteger(Block, u"FadeOut", Item.FadeOut);
  if (Item.Volume != 100) WriteInteger(Block, u"Volume", Item.Volume);
  if (!Item.VolumeParams.empty()) WriteText(Block, u"VolumeParams", Item.VolumeParams);
}

// The end of the item before Index in the track, 0 for the first.
int64_t PreviousEnd(const TTrackFileList* Track, int32_t Index) {
  return Index > 0 ? EndOf(Track->Items[size_t(Index - 1)]) : 0;
}

// Null is tested before the count, so callers can pass on a track pointer they have not checked.
bool ValidItem(const TTrackFileList* Track, int32_t Index) { return Track && Index >= 0 && Index < Track->Count(); }

}  // namespace

// --- TTrackFileList ---------------------------------------------------------

int32_t TTrackFileList::AddItem() {
  // Growing the vector can move every item, so references into Items taken before this call must
  // not be used after it.
  Items.emplace_back();
  return Count() - 1;
}

// Index may equal Count(), which appends. As with AddItem, earlier references into Items end here.
bool TTrackFileList::InsertItem(int32_t Index) {
  if (Index < 0 || Index > Count()) return false;
  Items.insert(Items.begin() + Index, TTrackFile());
  return true;
}

void TTrackFileList::DeleteItem(int32_t Index) {
  if (Index < 0 || Index >= Count()) return;
  Items.erase(Items.begin() + Index);
}

// True means the order changed, so item indices and references the caller holds may now name other
// items. AddLinkedItem relies on this to know when it must look its item up again.
bool TTrackFileList::SortByStart() {
  const auto Earlier = [](const TTrackFile& A, const TTrackFile& B) { return A.Start < B.Start; };
  if (std::is_sorted(Items.begin(), Items.end(), Earlier)) return false;
  // Stable: items that start together keep their order (a track read from a
  // file may hold any number of items, so no quadratic exchange sort).
  std::stable_sort(Items.begin(), Items.end(), Earlier);
  return true;
}

// Copies the track's own properties only; the items, EndTime and LinkedCount of this track stay as
// they are.
void TTrackFileList::AssignProps(const TTrackFileList* Track) {
  IsComments = Track->IsComments;
  TrackGuid = Track->TrackGuid;
  FileName = Track->FileName;
  IsMute = Track->IsMute;
  Locked = Track->Locked;
}

// --- TTrackList -------------------------------------------------------------

TTrackList::TTrackList(TLinkCallback Callback) : LinkCallback(Callback) {
  // PlaceItems calls the callback without testing it, so an unset one is caught here.
  XYL_ASSERT(bool(LinkCallback), "a soundtrack needs a link callback");
}

// The tracks are freed while the list still holds their pointers; the base class is disposed of
// afterwards.
void TTrackList::Dispose() {
  ClearTracks();
  TList::Dispose();
}

TTrackFileList* TTrackList::GetTrack(int32_t Index) const { return static_cast<TTrackFileList*>(GetItem(Index)); }

// Index is clamped, so one past the end appends. If the list refuses the track, it is freed before
// the throw, as nothing else owns it yet; callers therefore never receive null.
TTrackFileList* TTrackList::InsertTrack(int32_t Index) {
  TTrackFileList* Track = core::Create<TTrackFileList>();
  if (!Insert(std::clamp(Index, 0, Count()), Track)) {
    Track->Free();
    throw core::TCommonException("Too many soundtrack tracks");
  }
  return Track;
}

void TTrackList::ClearTracks() { FreeItems(); }

// The pointer is fetched first, because after Delete the index names the next track. Later tracks
// move down by one, which is why loops that delete tracks run from the last to the first.
void TTrackList::DeleteTrack(int32_t Index) {
  TTrackFileList* Track = GetTrack(Index);
  Delete(Index);
  core::Free(Track);
}

// The result tells whether the track existed already: with Create set, a new one is handed out in
// Track but the return value is still false. Creating it at index 0 moves all other tracks up by
// one.
bool TTrackList::GetCommentsTrack(TTrackFileList*& Track, bool Create) {
  for (int32_t I = 0; I < Count(); ++I) {
    Track = GetTrack(I);
    if (Track->IsComments) return true;
  }
  Track = nullptr;
  if (Create) {
    Track = InsertTrack(0);
    Track->IsComments = true;
  }
  return false;
}

// Turning the flag on clears it everywhere first, so that one track at most is the comments track.
void TTrackList::SetCommentsTrack(TTrackFileList* Track, bool On) {
  if (!Track || Track->IsComments == On) return;
  if (On) {
    for (int32_t I = 0; I < Count(); ++I) GetTrack(I)->IsComments = false;
  }
  Track->IsComments = On;
}

// Walks the items in stored order, each unlinked one anchored at the end of the one before, so
// sorting must wait until afterwards. From EndTime 0, an item with CrossMode 1, Pause 500 and
// Duration 3000 runs from 500 to 3500, and a following one with Cross 1000 starts at 2500. A
// linked item moves the anchor to its slide's time, and unlinked items behind it follow from
// there.
void TTrackList::PlaceItems(TTrackFileList* Track, int32_t From) {
  int64_t Position = Track->EndTime;
  for (int32_t I = std::max(From, 0); I < Track->Count(); ++I) {
    TTrackFile& Item = Track->Items[size_t(I)];
    int32_t Slide = -1;
    int32_t SlideTime = 0;
    if (LinkCallback(Item.GUID, Slide, SlideTime)) {
      Position = SlideTime;
      Item.SlideIndex = Slide;
    } else {
      Item.SlideIndex = -1;
    }
    Item.Start = StartAfterAnchor(Item, Position);
    Position = EndOf(Item);
    // EndTime follows the last placed item, so a later call for appended items carries on from
    // this point.
    Track->EndTime = int32_t(Position);
    if (Item.SlideIndex >= 0) ++Track->LinkedCount;
  }
}

// EndTime is zeroed because PlaceItems takes it as the first anchor. Starts are computed from the
// stored offsets, so a Start edited without its Cross or Pause is overwritten. True means the
// items changed order.
bool TTrackList::UpdateTrack(TTrackFileList* Track) {
  Track->EndTime = 0;
  PlaceItems(Track, 0);
  return Track->SortByStart();
}

// False reports that something was missing or not understood, not that nothing was loaded: reading
// goes on past unknown blocks. A null Block without Append still leaves the soundtrack emptied.
bool TTrackList::LoadFromIni(const ini::TIniList* Block, bool Append) {
  if (!Append) {
    ClearTracks();
    TotalLength = 0;
    MuteVolume = 100;
    IsRepeat = false;
    HasLinkedItems = false;
  }
  if (!Block) return false;
  // GUIDs are identities: an item repeating one already held would let two
  // items claim one slide link, so the later one gets a GUID of its own.
  std::unordered_set<UString> Guids;
  // Collects the GUIDs held before an append; without Append there are no tracks left and the set
  // starts empty.
  for (int32_t T = 0; T < Count(); ++T) {
    for (const TTrackFile& Item : GetTrack(T)->Items) Guids.insert(Item.GUID);
  }
  bool Result = true;
  bool CommentsRead = false;
  int32_t TrackNumber = 0;
  for (const ini::TIniItem* Child : Block->Items()) {
    if (!Child->IsList()) continue;
    if (IsBlockOf(Child, u"TMusicTrack")) {
      const auto* TrackBlock = static_cast<const ini::TIniList*>(Child);
      // Tracks are matched by position: when appending, the first track block adds its items to
      // track 0 and replaces that track's properties, and blocks beyond the held tracks create new
      // ones.
      TTrackFileList* Track = TrackNumber < Count() ? GetTrack(TrackNumber) : InsertTrack(Count());
      ++TrackNumber;
      Track->IsComments = Child->GetName() == u"Comments";
      if (Track->IsComments) {
        // Only the first comments track read keeps the flag.
        if (CommentsRead) Track->IsComments = false;
        CommentsRead = true;
      }
      Track->FileName = ini::GetValue(TrackBlock->FindValue(u"FileName"));
      Track->IsMute = ini::GetBool(TrackBlock->FindValue(u"IsMute"), false);
      Track->Locked = ini::GetBool(TrackBlock->FindValue(u"Locked"), false);
      const int32_t FirstNew = Track->Count();
      for (const ini::TIniItem* ItemChild : TrackBlock->Items()) {
        if (!ItemChild->IsList()) continue;
        if (!IsBlockOf(ItemChild, u"TMusicItem")) {
          Result = false;
          continue;
        }
        TTrackFile Item = ReadItem(static_cast<const ini::TIniList*>(ItemChild));
        // An item without a file name is still added; it only makes the result false.
        if (Item.FileName.empty()) Result = false;
        // Items without a GUID are not compared with one another. A repeated GUID is replaced
        // before PlaceItems runs, so the callback is asked about the new GUID and the first holder
        // keeps the slide link.
        if (!Item.GUID.empty() && !Guids.insert(Item.GUID).second) {
          core::GetLog()->Add(u"Soundtrack: a second item with the GUID " + Item.GUID + u" gets a new one");
          Item.GUID = NewGUIDText();
          Guids.insert(Item.GUID);
        }
        Track->Items.push_back(std::move(Item));
      }
      // Only the new items are placed, continuing from the track's EndTime, and before the sort,
      // because each offset counts from the item preceding it in the file.
      PlaceItems(Track, FirstNew);
      Track->SortByStart();
      if (Track->LinkedCount > 0) HasLinkedItems = true;
      TotalLength = std::max(TotalLength, Track->EndTime);
    } else if (IsBlockOf(Child, u"TMusicOptions")) {
      // An appended block must not change the repeat and mute settings already held.
      if (Append) {
        Result = false;
        continue;
      }
      const auto* Options = static_cast<const ini::TIniList*>(Child);
      IsRepeat = IntegerKey(Options, u"IsRepeat", 0) > 0;
      // MuteVolume counts only while IsMute is set: IsMute 0 with MuteVolume 30 gives 100.
      MuteVolume = IntegerKey(Options, u"IsMute", 0) != 0 ? IntegerKey(Options, u"MuteVolume", 100) : 100;
    } else {
      Result = false;
    }
  }
  return Result;
}

// Replaces the whole content of Block. Filter drops items but not tracks, so a track with no
// accepted item is still written and the others keep their positions for a later append.
void TTrackList::SaveToIni(ini::TIniList* Block, TTrackItemFilter Filter) {
  Block->Clear();
  if (IsRepeat || MuteVolume != 100) {
    ini::TIniObject* Options = ini::TIniObject::Create(Block, u"Options", u"TMusicOptions");
    if (IsRepeat) WriteInteger(Options, u"IsRepeat", 1);
    if (MuteVolume != 100) {
      WriteInteger(Options, u"IsMute", 1);
      WriteInteger(Options, u"MuteVolume", MuteVolume);
    }
  }
  for (int32_t T = 0; T < Count(); ++T) {
    TTrackFileList* Track = GetTrack(T);
    // The name "Comments" is the only mark of the comments track in the text; LoadFromIni
    // recognises it by that.
    ini::TIniObject* TrackBlock = ini::TIniObject::Create(
        Block, Track->IsComments ? UString(u"Comments") : u"Track" + core::IntToUString(T), u"TMusicTrack");
    if (!Track->FileName.empty()) WriteText(TrackBlock, u"FileName", Track->FileName);
    if (Track->IsMute) WriteInteger(TrackBlock, u"IsMute", 1);
    if (Track->Locked) WriteInteger(TrackBlock, u"Locked", 1);
    // The anchor is the end of the last item written, not of the last one visited. If an item from
    // 0 to 3000 is filtered out, an unlinked one starting at 3000 is written with Pause 3000 and
    // still loads at 3000.
    int64_t Anchor = 0;
    int32_t Written = 0;
    for (int32_t I = 0; I < Track->Count(); ++I) {
      if (Filter && !Filter(Track, I)) continue;
      const TTrackFile& Item = Track->Items[size_t(I)];
      int32_t Slide = -1;
      int32_t SlideTime = 0;
      // A linked item is stored relative to its slide's time, the same anchor PlaceItems will use,
      // so it moves along when the slide's time changes. If the callback no longer knows the GUID,
      // the previous end serves instead.
      if (Item.SlideIndex >= 0 && LinkCallback(Item.GUID, Slide, SlideTime)) {
        XYL_ASSERT(Slide == Item.SlideIndex, "a linked item names another slide than its link");
        Anchor = SlideTime;
      }
      // Numbering by Written keeps the names Item0, Item1 and so on free of gaps when the filter
      // skips items.
      WriteItem(TrackBlock, Written++, Item, Anchor);
      Anchor = EndOf(Item);
    }
  }
}

// An empty GUID matches nothing, since several items may lack one. Both indices are left untouched
// on failure.
bool TTrackList::FindItem(const UString& Guid, int32_t& TrackIndex, int32_t& ItemIndex) const {
  if (Guid.empty()) return false;
  for (int32_t T = 0; T < Count(); ++T) {
    const TTrackFileList* Track = GetTrack(T);
    for (int32_t I = 0; I < Track->Count(); ++I) {
      if (Track->Items[size_t(I)].GUID == Guid) {
        TrackIndex = T;
        ItemIndex = I;
        return true;
      }
    }
  }
  return false;
}

bool TTrackList::GetItemSpan(const UString& Guid, int32_t& Start, int32_t& End) const {
  int32_t T = 0;
  int32_t I = 0;
  if (!FindItem(Guid, T, I)) return false;
  const TTrackFile& Item = GetTrack(T)->Items[size_t(I)];
  Start = Item.Start;
  End = EndOf(Item);
  return true;
}

UString TTrackList::GetItemGuid(int32_t TrackIndex, int32_t ItemIndex) const {
  const TTrackFileList* Track = GetTrack(TrackIndex);
  return ValidItem(Track, ItemIndex) ? Track->Items[size_t(ItemIndex)].GUID : UString();
}

// Guid names the source on entry and the copy on return. The new track goes right after the
// source's. The slide link and the Cross and Pause offsets are not copied; the copy keeps its
// place through Start.
bool TTrackList::DuplicateItemToNewTrack(UString& Guid) {
  int32_t T = 0;
  int32_t I = 0;
  if (!FindItem(Guid, T, I)) return false;
  const TTrackFile Source = GetTrack(T)->Items[size_t(I)];
  TTrackFileList* Track = InsertTrack(T + 1);
  Track->TrackGuid = NewGUIDText();
  TTrackFile& Copy = Track->Items[size_t(Track->AddItem())];
  Copy.GUID = NewGUIDText();
  Copy.FileName = Source.FileName;
  Copy.Start = Source.Start;
  Copy.Duration = Source.Duration;
  Copy.StartTime = Source.StartTime;
  Copy.FadeIn = Source.FadeIn;
  Copy.FadeOut = Source.FadeOut;
  Copy.Volume = Source.Volume;
  Copy.VolumeParams = Source.VolumeParams;
  Guid = Copy.GUID;
  return true;
}

// With Relative, Time is a position on the soundtrack's time line; without it, an offset into the
// item. For Start 10000, Duration 8000, StartTime 500 and a relative Time of 13000, Cut is 3000:
// the first part lasts 3000, the second starts at 13000 with StartTime 3500 and Duration 5000.
// Guid returns the second part.
bool TTrackList::SplitItem(UString& Guid, int32_t Time, bool Relative) {
  int32_t T = 0;
  int32_t I = 0;
  if (!FindItem(Guid, T, I)) return false;
  TTrackFileList* Track = GetTrack(T);
  // A copy, not a reference, because InsertItem below can move the items.
  const TTrackFile Source = Track->Items[size_t(I)];
  const int64_t Cut = Relative ? int64_t(Time) - Source.Start : Time;
  // A cut at either edge is refused, as it would leave one part without length.
  if (Cut <= 0 || Cut >= Source.Duration || !Track->InsertItem(I + 1)) return false;
  TTrackFile& Second = Track->Items[size_t(I + 1)];
  Second = Source;
  Second.GUID = NewGUIDText();
  // The slide link stays with the first part, which keeps the old GUID.
  Second.SlideIndex = -1;
  Second.Start = ClampToInt32(Source.Start + Cut);
  Second.StartTime = ClampToInt32(Source.StartTime + Cut);
  Second.Duration = int32_t(Source.Duration - Cut);
  // The fade-in belongs to the first part and the fade-out to the second, so the sound does not
  // dip at the cut.
  Second.FadeIn = 0;
  TTrackFile& First = Track->Items[size_t(I)];
  First.Duration = int32_t(Cut);
  First.FadeOut = 0;
  Guid = Second.GUID;
  return true;
}

void TTrackList::InsertTrackWithFile(UString& Guid, int32_t TrackIndex, const TTrackFileDesc& File) {
  TTrackFileList* Track = InsertTrack(TrackIndex);
  Track->TrackGuid = NewGUIDText();
  TTrackFile& Item = Track->Items[size_t(Track->AddItem())];
  Item.GUID = NewGUIDText();
  Item.Volume = 100;
  Item.FileName = File.FileName;
  Item.Start = File.Start;
  Item.Duration = File.Duration;
  Item.StartTime = File.StartTime;
  Guid = Item.GUID;
}

// Mode 2 removes nothing, mode 1 only the empty tracks at the end, any other mode every empty
// track. For tracks holding 2, 0, 3, 0 and 0 items, mode 1 removes two and mode 0 three.
int32_t TTrackList::DeleteEmptyTracks(int32_t Mode) {
  int32_t Removed = 0;
  for (int32_t T = Count() - 1; T >= 0 && Mode != 2; --T) {
    if (GetTrack(T)->Count() > 0) {
      if (Mode == 1) break;
      continue;
    }
    DeleteTrack(T);
    ++Removed;
  }
  return Removed;
}

// --- TTrackListAuto ---------------------------------------------------------

TTrackListAuto::TTrackListAuto() : TTrackList(TLinkCallback::Of<&TTrackListAuto::FindSlideOfItem>(this)) {}

// Added slides start at time 0 without links. Shrinking leaves the dropped slides' GUIDs in
// GuidMap, and FindSlideOfItem rejects them by the count.
void TTrackListAuto::SetSlideCount(int32_t Count) {
  Count = std::max(Count, 0);
  if (Count == SlideCount) return;
  SlideCount = Count;
  SlideTimes.resize(size_t(Count), 0);
  SlideLinks.resize(size_t(Count));
}

// The array also sets the slide count, so the link texts are resized with it; slides that remain
// keep theirs.
void TTrackListAuto::SetSlideTimes(const int32_t* Times, int32_t Count) {
  Count = std::max(Count, 0);
  SlideTimes.assign(Times, Times + Count);
  SlideCount = Count;
  SlideLinks.resize(size_t(Count));
}

// An empty text is refused and leaves the slide's former links in place.
bool TTrackListAuto::SetSlideLinks(int32_t Slide, const UString& Text) {
  if (Text.empty() || Slide < 0 || Slide >= SlideCount) return false;
  AddBraceGroups(GuidMap, Slide, Text);
  SlideLinks[size_t(Slide)] = Text;
  return true;
}

// The link callback of the base list. Slide and Time are written only when a link is found.
bool TTrackListAuto::FindSlideOfItem(const UString& Guid, int32_t& Slide, int32_t& Time) {
  if (Guid.empty()) return false;
  const int32_t Found = GuidMap.GetValueText(Guid, -1);
  if (Found < 0 || Found >= SlideCount) return false;
  Slide = Found;
  Time = SlideTimes[size_t(Found)];
  return true;
}

bool TTrackListAuto::FindFirstSlideItem(TSlideItemPosition& Position, int32_t Slide) {
  Position = TSlideItemPosition();
  return FindNextSlideItem(Position, Slide);
}

// Position is the last hit and the search resumes behind it: after a hit at item 2, item 3 is
// tested next. Item goes back to -1 for each new track because the loop increments before testing.
bool TTrackListAuto::FindNextSlideItem(TSlideItemPosition& Position, int32_t Slide) {
  for (; Position.Track < Count(); ++Position.Track, Position.Item = -1) {
    const TTrackFileList* Track = GetTrack(Position.Track);
    while (++Position.Item < Track->Count()) {
      if (Track->Items[size_t(Position.Item)].SlideIndex == Slide) return true;
    }
  }
  return false;
}

// The GUID map and the slide's link text hold the same link and must change together. Slide must
// be in range, as it is used as an index unchecked.
void TTrackListAuto::AddLink(const UString& Guid, int32_t Slide) {
  GuidMap.SetValueText(Guid, Slide);
  SlideLinks[size_t(Slide)] += Guid;
  LinksChanged = true;
}

// Undoes AddLink: only this GUID is cut out of the text, the slide's other links keep their order.
void TTrackListAuto::RemoveLink(const UString& Guid, int32_t Slide) {
  XYL_ASSERT(Slide >= 0 && Slide < SlideCount, "a soundtrack link names a slide past the slide count");
  UString& Links = SlideLinks[size_t(Slide)];
  const size_t Pos = Links.find(Guid);
  XYL_ASSERT(Pos != UString::npos, "a slide's link text lacks the item it links");
  Links.erase(Pos, Guid.size());
  GuidMap.Remove(core::UTF16ToUTF8(Guid));
  LinksChanged = true;
}

// Item's offsets are taken relative to the slide and its Start is ignored. Item must not be an
// element of Track's own Items, since AddItem can move them before the copy is made.
int32_t TTrackListAuto::AddLinkedItem(TTrackFileList* Track, int32_t Slide, const TTrackFile& Item, bool NewGuid,
                                      bool Sort) {
  XYL_ASSERT(Slide >= 0 && Slide < SlideCount, "a linked item for a slide past the slide count");
  const int32_t Index = Track->AddItem();
  TTrackFile& Copy = Track->Items[size_t(Index)];
  Copy = Item;
  Copy.SlideIndex = Slide;
  if (NewGuid) Copy.GUID = NewGUIDText();
  AddLink(Copy.GUID, Slide);
  const int32_t SlideTime = SlideTimes[size_t(Slide)];
  Copy.Start = StartAfterAnchor(Copy, SlideTime);
  // The start may have been cut off at 0, so the offset is taken anew: slide time 1000 with Cross
  // 2000 starts at 0, and Cross becomes 1000.
  SetRelative(Copy, int64_t(Copy.Start) - SlideTime);
  // Sorting moves items, after which Copy may refer to another one; the GUID kept here finds the
  // new index.
  const UString Guid = Copy.GUID;
  if (Sort && Track->SortByStart()) {
    for (int32_t I = 0; I < Track->Count(); ++I) {
      if (Track->Items[size_t(I)].GUID == Guid) return I;
    }
  }
  return Index;
}

// Returns the slide whose link text changed, or -1. The GUID is renewed even when -1 comes back
// for an item without a matching link. The old GUID is copied first, as RemoveLink needs it after
// the item has been overwritten.
int32_t TTrackListAuto::RenewItemGuid(TTrackFileList* Track, int32_t ItemIndex) {
  if (!ValidItem(Track, ItemIndex)) return -1;
  TTrackFile& Item = Track->Items[size_t(ItemIndex)];
  const UString Old = Item.GUID;
  Item.GUID = NewGUIDText();
  const int32_t Slide = Old.empty() ? -1 : GuidMap.GetValueText(Old, -1);
  if (Item.SlideIndex < 0 || Slide != Item.SlideIndex) return -1;
  RemoveLink(Old, Slide);
  AddLink(Item.GUID, Slide);
  return Slide;
}

// Slide -1 unlinks, and a number past the end means the last slide. The item keeps its Start; only
// the offset is expressed against the new anchor. At Start 12000, unlinking behind an item ending
// at 11000 gives Pause 1000, and linking to a slide at 12500 gives Cross 500.
bool TTrackListAuto::SetItemSlide(TTrackFileList* Track, int32_t ItemIndex, int32_t Slide) {
  if (!ValidItem(Track, ItemIndex)) return false;
  Slide = std::clamp(Slide, -1, SlideCount - 1);
  TTrackFile& Item = Track->Items[size_t(ItemIndex)];
  bool Changed = false;
  if (Item.SlideIndex >= 0 && !Item.GUID.empty()) {
    const int32_t Linked = GuidMap.GetValueText(Item.GUID, -1);
    if (Linked >= 0) {
      RemoveLink(Item.GUID, Linked);
      Item.SlideIndex = -1;
      SetRelative(Item, int64_t(Item.Start) - PreviousEnd(Track, ItemIndex));
      Changed = true;
    }
  }
  // The step above has reset SlideIndex, so linking to the same slide again removes and re-adds
  // the link and reports a change.
  if (Slide >= 0 && Slide != Item.SlideIndex) {
    AddLink(Item.GUID, Slide);
    Item.SlideIndex = Slide;
    SetRelative(Item, int64_t(Item.Start) - SlideTimes[size_t(Slide)]);
    Changed = true;
  }
  return Changed;
}

namespace {

// Deletes or unlinks the items of Track that Unlink selects; the count.
template <class Select>
int32_t UnlinkItems(TTrackFileList* Track, bool Delete, Select&& Unlink) {
  int32_t Count = 0;
  // Runs backwards so that a deletion does not shift items still to be visited.
  for (int32_t I = Track->Count() - 1; I >= 0; --I) {
    TTrackFile& Item = Track->Items[size_t(I)];
    if (Item.SlideIndex < 0 || !Unlink(Item.SlideIndex)) continue;
    if (Delete) {
      Track->DeleteItem(I);
    } else {
      Item.SlideIndex = -1;
    }
    ++Count;
  }
  return Count;
}

}  // namespace

int32_t TTrackListAuto::UnlinkAllItems(bool Delete) {
  int32_t Count = 0;
  // The local Count hides the method, hence this->. Going from the last track down keeps the
  // remaining indices valid after DeleteTrack.
  for (int32_t T = this->Count() - 1; T >= 0; --T) {
    TTrackFileList* Track = GetTrack(T);
    if (Track->LinkedCount <= 0) continue;
    Count += UnlinkItems(Track, Delete, [](int32_t) { return true; });
    if (Track->Count() == 0) DeleteTrack(T);
  }
  return Count;
}

int32_t TTrackListAuto::UnlinkSlides(const int32_t* Slides, int32_t Count, bool Delete, bool DropEmptyTracks) {
  // One flag per slide makes the test for each item constant in time, and a slide listed twice has
  // no further effect.
  std::vector<bool> Marked(size_t(SlideCount), false);
  for (int32_t I = 0; I < Count; ++I) {
    XYL_ASSERT(Slides[I] >= 0 && Slides[I] < SlideCount, "unlinking a slide past the slide count");
    Marked[size_t(Slides[I])] = true;
  }
  // An item may still carry an index beyond a slide count that has since shrunk; the bound keeps
  // it from reading past Marked.
  const auto IsMarked = [&](int32_t Slide) { return Slide < SlideCount && Marked[size_t(Slide)]; };
  int32_t Unlinked = 0;
  for (int32_t T = this->Count() - 1; T >= 0; --T) {
    TTrackFileList* Track = GetTrack(T);
    if (Track->LinkedCount <= 0) continue;
    Unlinked += UnlinkItems(Track, Delete, IsMarked);
    if (DropEmptyTracks && Track->Count() == 0) DeleteTrack(T);
  }
  return Unlinked;
}

// --- Free functions ---------------------------------------------------------

bool ItemIntersects(const TTrackFile& Item, double From, double To) {
  // Both ends are inclusive: an item from 1000 to 1500 intersects a range that begins at 1500.
  // Adding as double avoids 32-bit overflow.
  return To >= Item.Start && From <= double(Item.Start) + Item.Duration;
}

// Returns the new GUIDs joined in document order; MakePastedSlide stores that text as the slide's
// linked audio, so the pasted items link to the new slide. A null Block gives an empty text.
UString RenewMusicItemGuids(ini::TIniList* Block) {
  UString Guids;
  if (!Block) return Guids;
  // Depth first in document order, without recursion: a block may nest as
  // deep as the file says.
  std::vector<std::pair<ini::TIniList*, int32_t>> Stack{{Block, 0}};
  while (!Stack.empty()) {
    auto& [List, Next] = Stack.back();
    if (Next >= List->Count()) {
      Stack.pop_back();
      continue;
    }
    // Next is advanced before anything is pushed: emplace_back below can move the stack, after
    // which List and Next are no longer valid references.
    ini::TIniItem* Child = List->Item(Next++);
    if (!Child->IsList()) continue;
    auto* ChildList = static_cast<ini::TIniList*>(Child);
    if (IsBlockOf(Child, u"TMusicItem")) {
      const UString Guid = NewGUIDText();
      WriteText(ChildList, u"GUID", Guid);
      Guids += Guid;
    }
    Stack.emplace_back(ChildList, 0);
  }
  return Guids;
}

}  // namespace project
