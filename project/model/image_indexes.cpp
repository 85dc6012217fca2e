#include "project/model/image_indexes.h"

#include <algorithm>
#include <string>

#include "core/string_utils.h"
#include "project/model/video_clips.h"

namespace project {

namespace {

const core::UString kImageIndex = u"ImageIndex";
const core::UString kImageName = u"ImageName";
const core::UString kFileName = u"FileName";
const core::UString kClipGUID = u"ClipGUID";

bool IsType(const ini::TIniObject* O, std::u16string_view Type) { return IsObjectType(O, Type); }
bool IsKeyFrame(const ini::TIniObject* O) { return IsType(O, u"KeyPoint"); }
bool IsImage(const ini::TIniObject* O) { return IsType(O, u"Image"); }
bool IsVideo(const ini::TIniObject* O) { return IsType(O, u"Video"); }

// The wrappers of the lowest index, in walk order.
TIniObjectWrappers MainWrappers(const ini::TIniList* List, const ini::TIniList* Tracks) {
  TIniObjectWrappers all;
  int32_t lowest = kNoLowestImageIndex;
  CollectImageObjects(List, Tracks, all, lowest);
  std::erase_if(all, [&](const TIniObjectWrapper& W) { return W.ImageIndex != lowest; });
  return all;
}

}  // namespace

void CollectImageObjects(const ini::TIniList* List, const ini::TIniList* Tracks, TIniObjectWrappers& Objects,
                         int32_t& Lowest) {
  if (!List) return;
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if (IsKeyFrame(o)) continue;
    const int32_t index = ini::GetInteger(o->FindValue(kImageIndex), kNoImageIndex);
    if (index != kNoImageIndex && (IsImage(o) || IsVideo(o))) {
      TIniObjectWrapper w{o, nullptr, {}, index};
      if (IsVideo(o)) {
        const core::UString guid = o->ReadValueString(kClipGUID, u"");
        if (!guid.empty() && Tracks) w.Clip = FindVideoClipObject(Tracks, guid);
        w.FileName = (w.Clip ? w.Clip : o)->ReadValueString(kFileName, u"");
      } else {
        w.FileName = o->ReadValueString(kImageName, u"");
      }
      Objects.push_back(std::move(w));
      Lowest = std::min(Lowest, index);
    }
    CollectImageObjects(o, Tracks, Objects, Lowest);
  }
}

ini::TIniObject* FindMainObjects(const ini::TIniList* List, TMainObjectHandler Handler, int32_t Index) {
  TIniObjectWrappers all;
  int32_t lowest = kNoLowestImageIndex;
  CollectImageObjects(List, nullptr, all, lowest);
  if (Index < 0) Index = lowest;
  ini::TIniObject* last = nullptr;
  for (const TIniObjectWrapper& w : all) {
    if (w.ImageIndex != Index) continue;
    if (Handler) Handler(w.Object);
    last = w.Object;
  }
  return last;
}

int32_t GetLowestImageIndex(const ini::TIniList* List) {
  TIniObjectWrappers all;
  int32_t lowest = kNoLowestImageIndex;
  CollectImageObjects(List, nullptr, all, lowest);
  return lowest;
}

core::UString GetMainImageFileName(const ini::TIniList* List, const ini::TIniList* Tracks) {
  const TIniObjectWrappers main = MainWrappers(List, Tracks);
  return main.empty() ? core::UString() : main.back().FileName;
}

bool ReadMainVideoParams(const ini::TIniList* List, const ini::TIniList* Tracks, MainVideoParams& Params) {
  const TIniObjectWrappers main = MainWrappers(List, Tracks);
  const auto video = std::find_if(main.begin(), main.end(), [](const TIniObjectWrapper& W) { return IsVideo(W.Object); });
  if (video == main.end()) return false;
  const ini::TIniList* source = video->Clip ? video->Clip : video->Object;
  Params.FileName = video->FileName;
  Params.StartVideoTime = ini::GetInteger(source->FindValue(u"StartVideoTime"), 0);
  Params.StartXYLTime = ini::GetInteger(source->FindValue(u"StartXYLTime"), 0);
  Params.Duration = ini::GetInteger(source->FindValue(u"Duration"), 0);
  Params.Mute = ini::GetBool(source->FindValue(u"Mute"), false);
  Params.FPSMultiplier = ini::GetFloat(source->FindValue(u"FPSMultiplier"), 1);
  Params.FromClip = video->Clip != nullptr;
  return true;
}

void WriteMainVideoParams(const ini::TIniList* List, const ini::TIniList* Tracks, const MainVideoParams& Params) {
  for (const TIniObjectWrapper& w : MainWrappers(List, Tracks)) {
    if (!IsVideo(w.Object)) continue;
    ini::TIniList* target = w.Clip ? w.Clip : w.Object;
    target->GetOrAddValue(kFileName)->SetValue(Params.FileName);
    target->GetOrAddValue(u"StartVideoTime")->SetInteger(Params.StartVideoTime);
    target->GetOrAddValue(u"StartXYLTime")->SetInteger(Params.StartXYLTime);
    target->GetOrAddValue(u"Duration")->SetInteger(Params.Duration);
    target->GetOrAddValue(u"Mute")->SetBool(Params.Mute);
    target->GetOrAddValue(u"FPSMultiplier")->SetFloat(Params.FPSMultiplier);
  }
}

namespace {

bool WalkIndexed(void* Receiver, const ini::TIniList* List, TIndexedObjectHandler& Handler) {
  for (ini::TIniObject* o = List->GetFirstObject(); o; o = List->GetNextObject(o)) {
    if ((IsImage(o) || IsVideo(o)) && !ini::GetValueBytes(o->FindValue(kImageIndex)).IsEmpty()) {
      bool stop = false;
      Handler(Receiver, o, stop);
      if (stop) return false;
    }
    if (!WalkIndexed(Receiver, o, Handler)) return false;
  }
  return true;
}

}  // namespace

void ForEachIndexedObject(void* Receiver, const ini::TIniList* List, TIndexedObjectHandler Handler) {
  if (List && Handler) WalkIndexed(Receiver, List, Handler);
}

// --- Renumbering -----------------------------------------------------------------------

namespace {

std::string DecimalKey(int32_t Index) { return std::to_string(Index); }
std::string PairKey(int32_t Index, const std::string& FileName) { return DecimalKey(Index) + "|" + FileName; }

void EnterFirstImageIndex(core::TIntHashList& Hash, const std::string& Key, int32_t Index) {
  const int32_t first = Hash.SwapValue(Key, Index, -1);
  if (first >= 0) Hash.SetValue(Key, first);
}

// The numbered objects with a file below Tree, every block at every depth.
void CollectNumbered(const ini::TIniList* Tree, TIniObjStoreX& Store) {
  if (!Tree) return;
  for (ini::TIniObject* o = Tree->GetFirstObject(); o; o = Tree->GetNextObject(o)) {
    const core::TByteString* file = nullptr;
    if (IsVideo(o)) file = &ini::GetValueBytes(o->FindValue(kFileName));
    else if (IsImage(o)) file = &ini::GetValueBytes(o->FindValue(kImageName));
    const int32_t index = ini::GetInteger(o->FindValue(kImageIndex), 0);
    if (file && !file->IsEmpty() && index > 0) Store.Add(o, std::string(file->View()), index);
    CollectNumbered(o, Store);
  }
}

}  // namespace

bool TIniObjStoreX::Add(ini::TIniObject* Object, const std::string& FileName, int32_t ImageIndex) {
  if (!MakeStoreRoom(Entries, Capacity)) return false;
  const int32_t i = Count();
  EnterFirstImageIndex(ByPair, PairKey(ImageIndex, FileName), i);
  EnterFirstImageIndex(ByIndex, DecimalKey(ImageIndex), i);
  EnterFirstImageIndex(ByFile, FileName, i);
  Entries.push_back({Object, FileName, ImageIndex});
  return true;
}

bool TIniObjStoreX::HasPair(int32_t ImageIndex, const std::string& FileName) const {
  return ByPair.GetValue(PairKey(ImageIndex, FileName), -1) >= 0;
}

bool TIniObjStoreX::HasIndex(int32_t ImageIndex) const { return ByIndex.GetValue(DecimalKey(ImageIndex), -1) >= 0; }

const TIniObjStoreEntry* TIniObjStoreX::FirstOfFile(const std::string& FileName) const {
  const int32_t i = ByFile.GetValue(FileName, -1);
  return i >= 0 && i < Count() ? &Entries[size_t(i)] : nullptr;
}

void MergeImageIndexes(ini::TIniList* Incoming, const ini::TIniList* Existing) {
  TIniObjStoreX incoming, existing;
  CollectNumbered(Incoming, incoming);
  CollectNumbered(Existing, existing);
  int32_t highest = 0;
  for (const TIniObjStoreEntry& e : existing.Entries) highest = std::max(highest, e.ImageIndex);
  for (const TIniObjStoreEntry& x : incoming.Entries) {
    int32_t index = x.ImageIndex;
    if (existing.HasPair(index, x.FileName)) continue;
    if (const TIniObjStoreEntry* same = existing.FirstOfFile(x.FileName)) {
      // A file the slide numbers already keeps its number.
      index = same->ImageIndex;
    } else if (existing.HasIndex(index)) {
      // A new number above all in use; at the top of the range there is
      // none, and the object keeps its own.
      if (highest < kNoLowestImageIndex) index = ++highest;
    }
    highest = std::max(highest, index);
    if (index != x.ImageIndex) x.Object->GetOrAddValue(kImageIndex)->SetInteger(index);
    existing.Add(x.Object, x.FileName, index);
  }
}

}  // namespace project
