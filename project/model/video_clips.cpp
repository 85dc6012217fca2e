#include "project/model/video_clips.h"

#include <charconv>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/hashing.h"
#include "core/log.h"  // IntToUString
#include "project/model/slide_order.h"

namespace project {

namespace {

const core::UString kVideoClipGUID = u"ClipGUID";
const core::UString kClipCaption = u"ClipCaption";
const core::UString kGUID = u"GUID";
const core::UString kMaster = u"Master";
const core::UString kMasterID = u"MasterID";
const core::UString kStartSlideIdx = u"StartSlideIdx";
const core::UString kMute = u"Mute";
const core::UString kFPSMultiplier = u"FPSMultiplier";
const core::UString kClipFileName = u"FileName";
const core::UString kWaitForConvert = u"WaitForConvert";
const core::UString kTracks = u"Tracks";

bool IsClipType(const ini::TIniObject* O, std::u16string_view Type) { return IsObjectType(O, Type); }
bool IsClipKeyFrame(const ini::TIniObject* O) { return IsClipType(O, u"KeyPoint"); }
bool IsClipVideo(const ini::TIniObject* O) { return IsClipType(O, u"Video"); }
bool IsVideoClip(const ini::TIniObject* O) { return IsClipType(O, u"VideoClip"); }

// The value bytes of a key, empty when it is missing.
std::string_view ValueOf(const ini::TIniList* O, const core::UString& Key) {
  return ini::GetValueBytes(O->FindValue(Key)).View();
}
int32_t IntegerOf(const ini::TIniList* O, const core::UString& Key, int32_t Default) {
  return ini::GetInteger(O->FindValue(Key), Default);
}

// Calls Visit(object) for every block below List, depth first; Visit answers
// false to end the walk, which then answers false too. Keyframe blocks and
// what they hold are passed over unless IntoKeyFrames.
template <class F>
bool WalkObjects(const ini::TIniList* List, bool IntoKeyFrames, F& Visit) {
  if (!List) return true;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (!IntoKeyFrames && IsClipKeyFrame(o)) continue;
    if (!Visit(o) || !WalkObjects(o, IntoKeyFrames, Visit)) return false;
  }
  return true;
}

// What the walks below a list tell apart by a block's type.
enum class TBlockKind : uint8_t { Video, KeyFrame, Other };

// Types are plain ASCII as a rule: then their length and an ASCII folding
// compare decide (ASCII folds only to ASCII, one letter for one), and only a
// type with other bytes takes the folding compares of IsObjectType.
TBlockKind KindOf(const ini::TIniObject* O) {
  const core::TByteString& type = O->GetValueBytes();
  const int32_t length = type.Length();
  const uint8_t* bytes = type.Data();
  const std::string_view folded = length == 5 ? "video" : length == 8 ? "keypoint" : "";
  bool same = !folded.empty();
  for (int32_t i = 0; i < length; ++i) {
    const uint8_t b = bytes[i];
    if (b >= 0x80) return IsClipVideo(O) ? TBlockKind::Video : IsClipKeyFrame(O) ? TBlockKind::KeyFrame : TBlockKind::Other;
    if (same) same = uint8_t(b >= 'A' && b <= 'Z' ? b + 32 : b) == uint8_t(folded[size_t(i)]);
  }
  if (!same) return TBlockKind::Other;
  return length == 5 ? TBlockKind::Video : TBlockKind::KeyFrame;
}

// Every "Video" object below List (keyframe blocks aside), to the end; the
// walk of the clip store, so each block's type is read once.
// The list's own index of its objects is walked in place (by position, as
// the next-object step goes): the walk passes every block of every slide.
template <class F>
void ForEachVideo(const ini::TIniList* List, F&& Visit) {
  const std::vector<ini::TIniList*>& objects = ini::ObjectsOf(List);
  for (size_t i = 0; i < objects.size(); ++i) {
    ini::TIniObject* o = static_cast<ini::TIniObject*>(objects[i]);
    const TBlockKind kind = KindOf(o);
    if (kind == TBlockKind::KeyFrame) continue;
    if (kind == TBlockKind::Video) Visit(o);
    ForEachVideo(o, Visit);
  }
}

// The clips of a "Tracks" list by their "ClipGUID" without case: the first
// clip of each GUID, as FindVideoClipObject answers, found in constant time
// so that walks over many videos stay linear.
class TClipIndex {
 public:
  explicit TClipIndex(const ini::TIniList* Tracks) : Tracks_(Tracks) {
    if (!Tracks) return;
    for (ini::TIniObject* o = Tracks->GetFirstObject(); o; o = Tracks->GetNextObject(o))
      if (IsVideoClip(o)) Clips_.emplace(core::FoldCase(o->ReadValueString(kVideoClipGUID, u"")), o);
  }
  // The clip of Guid, or nil; nil for an empty Guid.
  ini::TIniObject* Find(const core::UString& Guid) const {
    if (Guid.empty() || Clips_.empty()) return nullptr;
    const auto it = Clips_.find(core::FoldCase(Guid));
    if (it == Clips_.end()) return nullptr;
    // Folding keeps the length as a rule; where it does not, the plain
    // search decides.
    if (core::SameText(it->second->ReadValueString(kVideoClipGUID, u""), Guid)) return it->second;
    return FindVideoClipObject(Tracks_, Guid);
  }

 private:
  const ini::TIniList* Tracks_;
  std::unordered_map<core::UString, ini::TIniObject*> Clips_;  // emplace keeps the first
};

// The keys of a video that the stores read, in one pass over its items
// instead of a lookup each; the last item of a name stands, as the list's
// lookups find it. The values are the items' own (borrowed).
struct TVideoKeys {
  const core::TByteString* Guid = &kNoBytes;
  const core::TByteString* ClipGuid = &kNoBytes;
  const ini::TIniItem* Master = nullptr;
  static const core::TByteString kNoBytes;
};
const core::TByteString TVideoKeys::kNoBytes;

// Whether Item is named Name: its cached hash (case-insensitive, as the
// lookups use it) against Hash first, then the bytes as a file nearly always
// spells them (Exact), and only then the folding compare.
template <size_t N>
bool IsKeyNamed(const ini::TIniItem* Item, uint32_t Hash, const char (&Exact)[N], const core::UString& Name) {
  if (Item->NameHash() != Hash) return false;
  const core::TByteString& name = Item->GetNameBytes();
  // A length known here lets the compiler compare the bytes in place.
  if (name.Length() == int32_t(N - 1) && std::memcmp(name.Data(), Exact, N - 1) == 0) return true;
  return IsIniName(name, Name);
}

TVideoKeys ReadVideoKeys(const ini::TIniObject* O) {
  static const uint32_t kGuidHash = core::HashTextNoCase(kGUID);
  static const uint32_t kClipGuidHash = core::HashTextNoCase(kVideoClipGUID);
  static const uint32_t kMasterHash = core::HashTextNoCase(kMaster);
  TVideoKeys keys;
  for (const ini::TIniItem* item : O->Items()) {
    if (item->Kind() != ini::TIniKind::Item) continue;
    if (IsKeyNamed(item, kGuidHash, "GUID", kGUID)) keys.Guid = &item->GetValueBytes();
    if (IsKeyNamed(item, kClipGuidHash, "ClipGUID", kVideoClipGUID)) keys.ClipGuid = &item->GetValueBytes();
    if (IsKeyNamed(item, kMasterHash, "Master", kMaster)) keys.Master = item;
  }
  return keys;
}

}  // namespace

// --- Questions and edits -------------------------------------------------------------

ini::TIniObject* FindVideoClipByCaption(const ini::TIniList* Tracks, const core::UString& Caption) {
  if (!Tracks) return nullptr;
  for (ini::TIniObject* o = Tracks->GetFirstObject(); o; o = Tracks->GetNextObject(o))
    if (IsVideoClip(o) && core::SameText(o->ReadValueString(kClipCaption, u""), Caption)) return o;
  return nullptr;
}

bool GetVideoClipAt(const ini::TIniList* Tracks, int32_t Index, core::UString& Caption, core::UString& ClipGUID) {
  Caption.clear();
  ClipGUID.clear();
  if (!Tracks || Index < 0) return false;
  for (ini::TIniObject* o = Tracks->GetFirstObject(); o; o = Tracks->GetNextObject(o)) {
    if (!IsVideoClip(o)) continue;
    if (Index-- == 0) {
      Caption = o->ReadValueString(kClipCaption, u"");
      ClipGUID = o->ReadValueString(kVideoClipGUID, u"");
      return true;
    }
  }
  return false;
}

bool ContainsVideoObject(const ini::TIniList* List, const core::UString* Guid) {
  auto visit = [&](ini::TIniObject* O) {
    return !(IsClipVideo(O) && (!Guid || core::SameText(O->ReadValueString(kVideoClipGUID, u""), *Guid)));
  };
  return !WalkObjects(List, false, visit);
}

ini::TIniObject* FindFirstVideoObject(const ini::TIniList* List) {
  ini::TIniObject* found = nullptr;
  auto visit = [&](ini::TIniObject* O) {
    if (IsClipVideo(O)) found = O;
    return found == nullptr;
  };
  WalkObjects(List, true, visit);
  return found;
}

void MuteVideoObjects(ini::TIniList* List) {
  ForEachVideo(List, [](ini::TIniObject* O) { O->GetOrAddValue(kMute)->SetInteger(1); });
}

bool HasAudibleVideo(const ini::TIniList* List) {
  auto visit = [](ini::TIniObject* O) {
    return !(IsClipVideo(O) && IntegerOf(O, kMute, 0) == 0 && ini::GetFloat(O->FindValue(kFPSMultiplier), 1) == 1);
  };
  return !WalkObjects(List, true, visit);
}

bool HasAudibleVideos(const ini::TIniFile* Document) {
  for (int32_t p = 0; ini::TIniSection* slide = GetSlideSectionAt(Document, p); ++p)
    if (HasAudibleVideo(slide)) return true;
  return false;
}

bool HasAudibleMusic(const ini::TIniFile* Document) {
  // Read-only on purpose: a question must not add keys (or a "Main") that the
  // next save would write.
  const ini::TIniObject* music = FindMusicObject(ini::FindSection(Document, u"Main"));
  if (!music) return false;
  for (ini::TIniObject* track = music->GetFirstObject(); track; track = music->GetNextObject(track)) {
    if (!IsClipType(track, u"TMusicTrack") || IntegerOf(track, u"IsMute", 0) != 0) continue;
    for (ini::TIniObject* item = track->GetFirstObject(); item; item = track->GetNextObject(item))
      if (IsClipType(item, u"TMusicItem") && IntegerOf(item, u"Volume", 100) > 0) return true;
  }
  return false;
}

double GetVideoSyncPosition(const ini::TIniFile* Document, const core::UString* Guid) {
  if (!ini::FindSection(Document, u"Main")) return -1;
  const ini::TIniSection* times = Document->FindSection(u"Times");
  if (!times) return -1;
  // The count is clamped to the sections present, so a huge one costs nothing.
  const int32_t count = DocumentSlideCount(Document);
  for (int32_t i = 0; i < count; ++i) {
    if (!ContainsVideoObject(GetSlideSectionAt(Document, i), Guid)) continue;
    if (i == 0) return 0;
    return ini::GetFloat(times->FindValue(u"opt_synchpos" + core::IntToUString(i)), 0);
  }
  return -1;
}

void CopyLinkedVideoClips(const ini::TIniList* List, const ini::TIniList* Tracks, ini::TIniList* Target) {
  CopyLinkedVideoClips(std::vector<const ini::TIniList*>{List}, Tracks, Target);
}

void CopyLinkedVideoClips(const std::vector<const ini::TIniList*>& Lists, const ini::TIniList* Tracks,
                          ini::TIniList* Target) {
  XYL_ASSERT(Target, "krXylUtils: CopyLinkedVideoClips without a target list");
  const TClipIndex clips(Tracks);
  // The folded GUIDs the target holds, its own clips and those copied here.
  std::unordered_set<core::UString> held;
  for (ini::TIniObject* o = Target->GetFirstObject(); o; o = Target->GetNextObject(o))
    if (IsVideoClip(o)) held.insert(core::FoldCase(o->ReadValueString(kVideoClipGUID, u"")));
  for (const ini::TIniList* list : Lists)
    ForEachVideo(list, [&](ini::TIniObject* O) {
      const core::UString guid = O->ReadValueString(kVideoClipGUID, u"");
      ini::TIniObject* clip = clips.Find(guid);
      if (!clip) return;
      core::UString key = core::FoldCase(clip->ReadValueString(kVideoClipGUID, u""));
      if (!held.insert(std::move(key)).second) return;
      core::TRef<ini::TIniItem> copy = clip->Clone();
      if (Target->Add(copy.Get()) >= 0) copy.Detach();  // the list took the reference
    });
}

void MarkVideosWaitForConvert(ini::TIniList* Tracks, ini::TIniList* List, const std::vector<core::UString>& Guids) {
  if (Guids.empty()) return;
  std::unordered_set<core::UString> wanted;
  for (const core::UString& g : Guids) wanted.insert(core::FoldCase(g));
  const TClipIndex clips(Tracks);
  ForEachVideo(List, [&](ini::TIniObject* O) {
    ini::TIniObject* clip = clips.Find(O->ReadValueString(kVideoClipGUID, u""));
    ini::TIniList* target = clip ? clip : O;
    const core::UString key = target->ReadValueString(clip ? kVideoClipGUID : kGUID, u"");
    if (wanted.count(core::FoldCase(key))) target->GetOrAddValue(kWaitForConvert)->SetInteger(1);
  });
}

TReplaceVideoResult ReplaceVideoFile(ini::TIniList* Tracks, ini::TIniList* List, const core::UString& OldName,
                                     const core::UString& NewName, bool Force) {
  TReplaceVideoResult result;
  const TClipIndex clips(Tracks);
  const core::UString oldBase = ExtractFileNameNoExt(OldName);
  ForEachVideo(List, [&](ini::TIniObject* O) {
    ini::TIniObject* clip = clips.Find(O->ReadValueString(kVideoClipGUID, u""));
    ini::TIniObject* target = clip ? clip : O;
    ini::TIniItem* file = target->FindValue(kClipFileName);
    if (!file || file->GetValue() != OldName) return;
    if (!Force && IntegerOf(target, kWaitForConvert, 0) != 1) return;
    file->SetValue(NewName);
    target->GetOrAddValue(kWaitForConvert)->SetInteger(0);
    if (target->GetName() == oldBase) target->SetName(ExtractFileNameNoExt(NewName));
    result.Changed = true;
    if (clip) result.ClipChanged = true;
  });
  return result;
}

// --- The clip store ------------------------------------------------------------------

ini::TIniList* TDocumentSectionGetter::GetSection(const core::UString& Name) {
  return ini::FindSection(Document_, Name);
}

int32_t NextStoreCapacity(int32_t Capacity) {
  constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
  if (Capacity <= 0) return 128;
  if (Capacity == kMax) return 0;
  return Capacity > kMax / 2 ? kMax : Capacity * 2;
}

// --- The GUID index of the object store ---------------------------------------------

uint32_t TGuidEntryIndex::HashOf(std::string_view Text) {
  // The library's string hash reads eight bytes a step and mixes them well
  // in the low bits, which pick the slot.
  const uint64_t h = std::hash<std::string_view>{}(Text);
  return uint32_t(h ^ (h >> 32));
}

size_t TGuidEntryIndex::SlotOf(std::string_view Text, uint32_t Hash) const {
  const size_t mask = Slots_.size() - 1;
  // At most half full: an empty slot ends every probe.
  for (size_t i = Hash & mask;; i = (i + 1) & mask) {
    const TSlot& slot = Slots_[i];
    if (slot.Key < 0 || (slot.Hash == Hash && Keys_[size_t(slot.Key)].Text == Text)) return i;
  }
}

void TGuidEntryIndex::Place(size_t K) const {
  TSlot& slot = Slots_[SlotOf(Keys_[K].Text, Keys_[K].Hash)];
  if (slot.Key < 0) slot = {Keys_[K].Hash, int32_t(K)};
}

void TGuidEntryIndex::Settle() const {
  if (Settled_ == Keys_.size()) return;
  // Room for every text entered, as if all differed: the table is sized once
  // however many came since the last lookup.
  if (Keys_.size() * 2 > Slots_.size()) {
    size_t size = 64;
    while (size < Keys_.size() * 2) size *= 2;
    Slots_.assign(size, TSlot());
    Settled_ = 0;
  }
  // In entering order, so that the first entry of a text is the one kept.
  for (; Settled_ < Keys_.size(); ++Settled_) Place(Settled_);
}

int32_t TGuidEntryIndex::Find(std::string_view Guid) const {
  Settle();
  if (Slots_.empty()) return -1;
  const TSlot& slot = Slots_[SlotOf(Guid, HashOf(Guid))];
  return slot.Key < 0 ? -1 : Keys_[size_t(slot.Key)].Entry;
}

void TGuidEntryIndex::EnterFirst(std::string_view Guid, int32_t Entry) {
  // Slots number their texts in 32 bits; a store never holds more entries.
  if (Keys_.size() >= size_t(std::numeric_limits<int32_t>::max())) return;
  Keys_.push_back({Guid, HashOf(Guid), Entry});
}

void TGuidEntryIndex::Clear() {
  std::vector<TKey>().swap(Keys_);
  std::vector<TSlot>().swap(Slots_);
  Settled_ = 0;
}

// --- The stores ----------------------------------------------------------------------

namespace {

// Enters Key under Index unless the hash holds it already (the first stays).
void EnterFirstClipIndex(core::TIntHashList& Hash, std::string_view Key, int32_t Index) {
  // One hash of the key when it is new, the common case.
  const int32_t first = Hash.SwapValue(Key, Index, -1);
  if (first >= 0) Hash.SetValue(Key, first);
}

void ResetObjects(TObjectStore& Objects) {
  Objects.Entries.clear();
  Objects.Entries.shrink_to_fit();
  Objects.Capacity = 0;
  Objects.Hash.Clear();
}

// The last answer of the clip hash, kept for the next video of the same
// "ClipGUID": the videos of one clip tend to stand together, on a slide and
// from one slide to the next. The text is borrowed from the video asked for.
struct TLastClip {
  std::string_view Guid;
  int32_t Entry = -2;  // -2: nothing asked yet
};

void CollectVideos(ini::TIniList* Slide, int32_t SlideIndex, TClipStore& Clips, TObjectStore& Objects,
                   TLastClip& Last) {
  ForEachVideo(Slide, [&](ini::TIniObject* O) {
    const TVideoKeys keys = ReadVideoKeys(O);
    const std::string_view clipGuid = keys.ClipGuid->View();
    if (Last.Entry == -2 || clipGuid != Last.Guid) {
      Last.Entry = Clips.Hash.GetValue(clipGuid, -1);
      Last.Guid = clipGuid;
    }
    if (Last.Entry >= 0 && Last.Entry < Clips.Count()) {
      TClipStoreEntry& entry = Clips.Entries[size_t(Last.Entry)];
      // The video's own bytes are shared, not copied.
      if (entry.MasterVideoGUID.IsEmpty() && ini::GetInteger(keys.Master, 0) == 1) entry.MasterVideoGUID = *keys.Guid;
      if (entry.FirstVideoGUID.IsEmpty()) entry.FirstVideoGUID = *keys.Guid;
    }
    if (!MakeStoreRoom(Objects.Entries, Objects.Capacity)) return;
    // Entered at once, while the GUID's bytes are still in the cache.
    Objects.Hash.EnterFirst(keys.Guid->View(), Objects.Count());
    Objects.Entries.push_back({O, SlideIndex});
  });
}

}  // namespace

const TObjectStoreEntry* TObjectStore::Find(std::string_view Guid) const {
  const int32_t i = Hash.Find(Guid);
  return i >= 0 && i < Count() ? &Entries[size_t(i)] : nullptr;
}

void CollectVideoClips(TSectionGetter& Getter, TClipStore& Store) {
  Store.Entries.clear();
  Store.Entries.shrink_to_fit();
  Store.Capacity = 0;
  Store.Hash.Clear();
  const ini::TIniList* tracks = Getter.GetSection(kTracks);
  if (!tracks) return;
  for (ini::TIniObject* o = tracks->GetFirstObject(); o; o = tracks->GetNextObject(o)) {
    if (!IsVideoClip(o)) continue;
    if (!MakeStoreRoom(Store.Entries, Store.Capacity)) return;
    EnterFirstClipIndex(Store.Hash, ValueOf(o, kVideoClipGUID), Store.Count());
    Store.Entries.push_back({o, {}, {}});
  }
}

void CollectVideoObjects(ini::TIniList* Slide, int32_t Number, TClipStore& Clips, TObjectStore& Objects) {
  TLastClip last;
  CollectVideos(Slide, Number - 1, Clips, Objects, last);
}

void CollectSlideVideoObjects(TSectionGetter& Getter, TClipStore& Clips, TObjectStore& Objects) {
  ResetObjects(Objects);
  if (Clips.Count() == 0) return;
  // Nothing changes the slides while they are collected: the last clip
  // answer stays good from one slide to the next.
  TLastClip last;
  // One name text, its number rewritten for each slide.
  core::UString name = u"Slide";
  for (int32_t n = 1; n < std::numeric_limits<int32_t>::max(); ++n) {
    name.resize(5);
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    for (const char* d = digits; d < end; ++d) name += char16_t(*d);
    ini::TIniList* slide = Getter.GetSection(name);
    if (!slide) break;
    CollectVideos(slide, n - 1, Clips, Objects, last);
  }
}

namespace {

// Writes SlideIndex as the clip's "StartSlideIdx" (added when missing); true
// when the integer it held (missing or malformed: 0) was another. Text that
// already reads as the new value stays as it is.
bool WriteStartSlide(ini::TIniObject* Clip, int32_t SlideIndex) {
  ini::TIniItem* item = Clip->GetOrAddValue(kStartSlideIdx);
  const bool changed = ini::GetInteger(item, 0) != SlideIndex;
  char digits[16];
  const char* end = std::to_chars(digits, digits + sizeof digits, SlideIndex).ptr;
  if (item->GetValueBytes().View() != std::string_view(digits, size_t(end - digits))) item->SetInteger(SlideIndex);
  return changed;
}

}  // namespace

bool SyncVideoClips(TSectionGetter& Getter) {
  TClipStore clips;
  TObjectStore objects;
  CollectVideoClips(Getter, clips);
  CollectSlideVideoObjects(Getter, clips, objects);
  bool changed = false;
  for (const TClipStoreEntry& entry : clips.Entries) {
    XYL_ASSERT(entry.Clip, "krXylUtils: a clip entry without its clip");
    ini::TIniObject* clip = entry.Clip;
    const TObjectStoreEntry* master = nullptr;
    if (!entry.MasterVideoGUID.IsEmpty()) {
      clip->GetOrAddValue(kMasterID)->SetValueBytes(entry.MasterVideoGUID);
      master = objects.Find(entry.MasterVideoGUID.View());
      changed = true;
    } else {
      master = objects.Find(ValueOf(clip, kMasterID));
      if (master && ValueOf(master->Video, kVideoClipGUID) != ValueOf(clip, kVideoClipGUID)) master = nullptr;
      if (!master && !entry.FirstVideoGUID.IsEmpty()) {
        clip->GetOrAddValue(kMasterID)->SetValueBytes(entry.FirstVideoGUID);
        master = objects.Find(entry.FirstVideoGUID.View());
        changed = true;
      }
    }
    if (master && WriteStartSlide(clip, master->SlideIndex)) changed = true;
  }
  return changed;
}

namespace {

// Above this many, the blocks to delete go by rebuilding the list.
constexpr size_t kSingleDeletes = 32;

// Deletes the Doomed children of List (in document order), keeping the order
// of the rest. One removal renumbers, and walks the name chain past, every
// child after it, so a few go one by one from the back and many at once by
// taking the survivors out and putting them back: linear in the list, however
// many clips a file makes the purge drop.
void DeleteChildren(ini::TIniList* List, const std::vector<ini::TIniObject*>& Doomed) {
  if (Doomed.size() <= kSingleDeletes) {
    for (auto it = Doomed.rbegin(); it != Doomed.rend(); ++it) (*it)->Free();  // the list's reference
    return;
  }
  const std::unordered_set<const ini::TIniItem*> doomed(Doomed.begin(), Doomed.end());
  std::vector<core::TRef<ini::TIniItem>> kept;
  kept.reserve(size_t(List->Count()));
  for (ini::TIniItem* item : List->Items())
    if (!doomed.count(item)) kept.emplace_back(item);
  List->Clear();  // releases the doomed; the kept live on through their handles
  for (core::TRef<ini::TIniItem>& item : kept)
    if (List->Add(item.Get()) >= 0) item.Detach();  // the list took the reference
}

}  // namespace

bool PurgeVideoClips(TSectionGetter& Getter) {
  TClipStore clips;
  TObjectStore objects;
  CollectVideoClips(Getter, clips);
  CollectSlideVideoObjects(Getter, clips, objects);
  std::vector<ini::TIniObject*> doomed;
  for (const TClipStoreEntry& entry : clips.Entries) {
    ini::TIniObject* clip = entry.Clip;
    const std::string_view clipGuid = ValueOf(clip, kVideoClipGUID);
    const TObjectStoreEntry* master = objects.Find(ValueOf(clip, kMasterID));
    if (master && !clipGuid.empty() && ValueOf(master->Video, kVideoClipGUID) == clipGuid) continue;
    doomed.push_back(clip);
  }
  if (doomed.empty()) return false;
  DeleteChildren(doomed.front()->Parent(), doomed);
  return true;
}

}  // namespace project
