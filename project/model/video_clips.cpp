#include "project/model/video_clips.h"

#include <charconv>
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

const core::UString kClipGUID = u"ClipGUID";
const core::UString kClipCaption = u"ClipCaption";
const core::UString kGUID = u"GUID";
const core::UString kMaster = u"Master";
const core::UString kMasterID = u"MasterID";
const core::UString kStartSlideIdx = u"StartSlideIdx";
const core::UString kMute = u"Mute";
const core::UString kFPSMultiplier = u"FPSMultiplier";
const core::UString kFileName = u"FileName";
const core::UString kWaitForConvert = u"WaitForConvert";
const core::UString kTracks = u"Tracks";

bool IsType(const ini::TIniObject* O, std::u16string_view Type) { return IsObjectType(O, Type); }
bool IsKeyFrame(const ini::TIniObject* O) { return IsType(O, u"KeyPoint"); }
bool IsVideo(const ini::TIniObject* O) { return IsType(O, u"Video"); }
bool IsVideoClip(const ini::TIniObject* O) { return IsType(O, u"VideoClip"); }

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
    if (!IntoKeyFrames && IsKeyFrame(o)) continue;
    if (!Visit(o) || !WalkObjects(o, IntoKeyFrames, Visit)) return false;
  }
  return true;
}

// Every "Video" object below List (keyframe blocks aside), to the end; the
// walk of the clip store, so each block's type is tested once or twice.
// The list's own index of its objects is walked in place (by position, as
// the next-object step goes): the walk passes every block of every slide.
template <class F>
void ForEachVideo(const ini::TIniList* List, F&& Visit) {
  const std::vector<ini::TIniList*>& objects = ini::ObjectsOf(List);
  for (size_t i = 0; i < objects.size(); ++i) {
    ini::TIniObject* o = static_cast<ini::TIniObject*>(objects[i]);
    if (IsVideo(o)) Visit(o);
    else if (IsKeyFrame(o)) continue;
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
      if (IsVideoClip(o)) Clips_.emplace(core::FoldCase(o->ReadValueString(kClipGUID, u"")), o);
  }
  // The clip of Guid, or nil; nil for an empty Guid.
  ini::TIniObject* Find(const core::UString& Guid) const {
    if (Guid.empty() || Clips_.empty()) return nullptr;
    const auto it = Clips_.find(core::FoldCase(Guid));
    if (it == Clips_.end()) return nullptr;
    // Folding keeps the length as a rule; where it does not, the plain
    // search decides.
    if (core::SameText(it->second->ReadValueString(kClipGUID, u""), Guid)) return it->second;
    return FindVideoClipObject(Tracks_, Guid);
  }

 private:
  const ini::TIniList* Tracks_;
  std::unordered_map<core::UString, ini::TIniObject*> Clips_;  // emplace keeps the first
};

// The keys of a video that the stores read, in one pass over its items
// instead of a lookup each; the last item of a name stands, as the list's
// lookups find it.
struct TVideoKeys {
  std::string_view Guid, ClipGuid;
  const ini::TIniItem* Master = nullptr;
};

TVideoKeys ReadVideoKeys(const ini::TIniObject* O) {
  // The items' cached name hashes (case-insensitive, as their lookups use
  // them) pass over the other keys without reading their names.
  static const uint32_t kGuidHash = core::HashTextNoCase(kGUID);
  static const uint32_t kClipGuidHash = core::HashTextNoCase(kClipGUID);
  static const uint32_t kMasterHash = core::HashTextNoCase(kMaster);
  TVideoKeys keys;
  for (const ini::TIniItem* item : O->Items()) {
    if (item->Kind() != ini::TIniKind::Item) continue;
    const uint32_t hash = item->NameHash();
    if (hash == kGuidHash && IsIniName(item->GetNameBytes(), kGUID)) keys.Guid = item->GetValueBytes().View();
    if (hash == kClipGuidHash && IsIniName(item->GetNameBytes(), kClipGUID))
      keys.ClipGuid = item->GetValueBytes().View();
    if (hash == kMasterHash && IsIniName(item->GetNameBytes(), kMaster)) keys.Master = item;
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
      ClipGUID = o->ReadValueString(kClipGUID, u"");
      return true;
    }
  }
  return false;
}

bool ContainsVideoObject(const ini::TIniList* List, const core::UString* Guid) {
  auto visit = [&](ini::TIniObject* O) {
    return !(IsVideo(O) && (!Guid || core::SameText(O->ReadValueString(kClipGUID, u""), *Guid)));
  };
  return !WalkObjects(List, false, visit);
}

ini::TIniObject* FindFirstVideoObject(const ini::TIniList* List) {
  ini::TIniObject* found = nullptr;
  auto visit = [&](ini::TIniObject* O) {
    if (IsVideo(O)) found = O;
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
    return !(IsVideo(O) && IntegerOf(O, kMute, 0) == 0 && ini::GetFloat(O->FindValue(kFPSMultiplier), 1) == 1);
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
    if (!IsType(track, u"TMusicTrack") || IntegerOf(track, u"IsMute", 0) != 0) continue;
    for (ini::TIniObject* item = track->GetFirstObject(); item; item = track->GetNextObject(item))
      if (IsType(item, u"TMusicItem") && IntegerOf(item, u"Volume", 100) > 0) return true;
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
    if (IsVideoClip(o)) held.insert(core::FoldCase(o->ReadValueString(kClipGUID, u"")));
  for (const ini::TIniList* list : Lists)
    ForEachVideo(list, [&](ini::TIniObject* O) {
      const core::UString guid = O->ReadValueString(kClipGUID, u"");
      ini::TIniObject* clip = clips.Find(guid);
      if (!clip) return;
      core::UString key = core::FoldCase(clip->ReadValueString(kClipGUID, u""));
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
    ini::TIniObject* clip = clips.Find(O->ReadValueString(kClipGUID, u""));
    ini::TIniList* target = clip ? clip : O;
    const core::UString key = target->ReadValueString(clip ? kClipGUID : kGUID, u"");
    if (wanted.count(core::FoldCase(key))) target->GetOrAddValue(kWaitForConvert)->SetInteger(1);
  });
}

TReplaceVideoResult ReplaceVideoFile(ini::TIniList* Tracks, ini::TIniList* List, const core::UString& OldName,
                                     const core::UString& NewName, bool Force) {
  TReplaceVideoResult result;
  const TClipIndex clips(Tracks);
  const core::UString oldBase = ExtractFileNameNoExt(OldName);
  ForEachVideo(List, [&](ini::TIniObject* O) {
    ini::TIniObject* clip = clips.Find(O->ReadValueString(kClipGUID, u""));
    ini::TIniObject* target = clip ? clip : O;
    ini::TIniItem* file = target->FindValue(kFileName);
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

namespace {

// Enters Key under Index unless the hash holds it already (the first stays).
void EnterFirst(core::TIntHashList& Hash, std::string_view Key, int32_t Index) {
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

}  // namespace

const TObjectStoreEntry* TObjectStore::Find(std::string_view Guid) const {
  const int32_t i = Hash.GetValue(Guid, -1);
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
    EnterFirst(Store.Hash, ValueOf(o, kClipGUID), Store.Count());
    Store.Entries.push_back({o, {}, {}});
  }
}

void CollectVideoObjects(ini::TIniList* Slide, int32_t Number, TClipStore& Clips, TObjectStore& Objects) {
  const int32_t slideIndex = Number - 1;
  // The videos of one clip tend to stand together: the last answer of the
  // clip hash is kept for the next video of the same "ClipGUID".
  std::string lastClipGuid;
  int32_t lastClip = -2;
  ForEachVideo(Slide, [&](ini::TIniObject* O) {
    const TVideoKeys keys = ReadVideoKeys(O);
    if (lastClip == -2 || keys.ClipGuid != lastClipGuid) {
      lastClip = Clips.Hash.GetValue(keys.ClipGuid, -1);
      lastClipGuid.assign(keys.ClipGuid);
    }
    const int32_t clip = lastClip;
    if (clip >= 0 && clip < Clips.Count()) {
      TClipStoreEntry& entry = Clips.Entries[size_t(clip)];
      if (entry.MasterVideoGUID.IsEmpty() && ini::GetInteger(keys.Master, 0) == 1)
        entry.MasterVideoGUID = core::TByteString::FromString(keys.Guid);
      if (entry.FirstVideoGUID.IsEmpty()) entry.FirstVideoGUID = core::TByteString::FromString(keys.Guid);
    }
    if (!MakeStoreRoom(Objects.Entries, Objects.Capacity)) return;
    // Entered at once, while the GUID's bytes are still in the cache.
    EnterFirst(Objects.Hash, keys.Guid, Objects.Count());
    Objects.Entries.push_back({O, slideIndex});
  });
}

void CollectSlideVideoObjects(TSectionGetter& Getter, TClipStore& Clips, TObjectStore& Objects) {
  ResetObjects(Objects);
  if (Clips.Count() == 0) return;
  // One name text, its number rewritten for each slide.
  core::UString name = u"Slide";
  for (int32_t n = 1; n < std::numeric_limits<int32_t>::max(); ++n) {
    name.resize(5);
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    for (const char* d = digits; d < end; ++d) name += char16_t(*d);
    ini::TIniList* slide = Getter.GetSection(name);
    if (!slide) break;
    CollectVideoObjects(slide, n, Clips, Objects);
  }
}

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
      if (master && ValueOf(master->Video, kClipGUID) != ValueOf(clip, kClipGUID)) master = nullptr;
      if (!master && !entry.FirstVideoGUID.IsEmpty()) {
        clip->GetOrAddValue(kMasterID)->SetValueBytes(entry.FirstVideoGUID);
        master = objects.Find(entry.FirstVideoGUID.View());
        changed = true;
      }
    }
    if (!master) continue;
    if (IntegerOf(clip, kStartSlideIdx, 0) != master->SlideIndex) changed = true;
    clip->GetOrAddValue(kStartSlideIdx)->SetInteger(master->SlideIndex);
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
    const std::string_view clipGuid = ValueOf(clip, kClipGUID);
    const TObjectStoreEntry* master = objects.Find(ValueOf(clip, kMasterID));
    if (master && !clipGuid.empty() && ValueOf(master->Video, kClipGUID) == clipGuid) continue;
    doomed.push_back(clip);
  }
  if (doomed.empty()) return false;
  DeleteChildren(doomed.front()->Parent(), doomed);
  return true;
}

}  // namespace project
