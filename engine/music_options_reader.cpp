#include "engine/music_options_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <string_view>

#include "core/case_folding.h"
#include "core/hashing.h"
#include "core/log.h"
#include "core/string_utils.h"
#include "effects/show_source.h"
#include "media/media_headers.h"
#include "os/path_strings.h"
#include "project/model/object_tree.h"
#include "scene/library_macros.h"

namespace engine {

namespace {

// Kinds of damage logged once per reader.
enum : int32_t { damageItemDuration = 1, damageCommentDuration = 2, damageDeepTracks = 4 };
// Deeper track nesting than this is not walked (the loader caps nesting too).
constexpr int32_t kMaxTrackDepth = 64;

// The key Name (ASCII) of List, or nil; found from its bytes without making
// a text of the name (the reader asks a dozen keys of every item).
template <size_t N>
const ini::TIniItem* Key(const ini::TIniList* List, const char16_t (&Name)[N]) {
  if (!List) return nullptr;
  uint8_t Bytes[N];
  for (size_t I = 0; I + 1 < N; ++I) Bytes[I] = uint8_t(Name[I]);
  return List->FindItemBytes(Bytes, int32_t(N - 1), ini::TIniItemClass::Value);
}
// The folded hash of each ASCII name, as the document's items cache theirs.
template <size_t N>
std::array<uint32_t, N> NameHashes(const std::array<std::string_view, N>& Names) {
  std::array<uint32_t, N> Hashes{};
  for (size_t K = 0; K < N; ++K) {
    const auto* Bytes = reinterpret_cast<const uint8_t*>(Names[K].data());
    const int32_t Length = int32_t(Names[K].size());
    Hashes[K] = core::HashBytesNoCase(Bytes, Length, 0, Length);
  }
  return Hashes;
}
// Found[K] := Key(List, Names[K]) for every name at once; Hashes are
// NameHashes(Names). A list of a few items (nearly every object) is walked
// once from its end: an item whose cached hash is a wanted name's is compared
// as the document compares, so any spelling the document's lookup finds is
// found, and the last of equal names answers. A longer list is asked name by
// name.
template <size_t N>
void Keys(const ini::TIniList* List, const std::array<std::string_view, N>& Names,
          const std::array<uint32_t, N>& Hashes, const ini::TIniItem* (&Found)[N]) {
  for (const ini::TIniItem*& F : Found) F = nullptr;
  if (!List) return;
  const std::vector<ini::TIniItem*>& Items = List->Items();
  constexpr size_t kWalkedItems = 16;
  if (Items.size() > kWalkedItems) {
    for (size_t K = 0; K < N; ++K)
      Found[K] = List->FindItemBytes(reinterpret_cast<const uint8_t*>(Names[K].data()),
                                     int32_t(Names[K].size()), ini::TIniItemClass::Value);
    return;
  }
  size_t Left = N;
  for (auto It = Items.rbegin(); It != Items.rend() && Left > 0; ++It) {
    const ini::TIniItem* Item = *It;
    if (Item->GetNameBytes().IsEmpty()) continue;
    const uint32_t Hash = Item->NameHash();
    int IsValue = -1;  // asked once, when a name matches
    for (size_t K = 0; K < N; ++K) {
      if (Found[K] || Hashes[K] != Hash) continue;
      if (IsValue < 0) IsValue = Item->IsValue() ? 1 : 0;
      if (IsValue == 0) break;
      if (!ini::SameNameBytes(Item->GetNameBytes(), reinterpret_cast<const uint8_t*>(Names[K].data()),
                              int32_t(Names[K].size())))
        continue;
      Found[K] = Item;
      --Left;
    }
  }
}
template <size_t N>
int32_t Int(const ini::TIniList* List, const char16_t (&Name)[N], int32_t Default) {
  return ini::GetInteger(Key(List, Name), Default);
}
template <size_t N>
bool Bool(const ini::TIniList* List, const char16_t (&Name)[N], bool Default) {
  return ini::GetBool(Key(List, Name), Default);
}
template <size_t N>
core::UString Text(const ini::TIniList* List, const char16_t (&Name)[N]) {
  return ini::GetValue(Key(List, Name));
}
bool IsType(const ini::TIniItem* Item, const char16_t* Type) {
  return Item && Item->Kind() == ini::TIniKind::Object &&
         project::IsObjectType(static_cast<const ini::TIniObject*>(Item), Type);
}
int32_t ClampInt(int64_t V) { return int32_t(std::clamp<int64_t>(V, INT32_MIN, INT32_MAX)); }
int32_t RoundInt(double V) {
  if (std::isnan(V)) return 0;
  return int32_t(std::clamp(std::nearbyint(V), double(INT32_MIN), double(INT32_MAX)));
}

// A "Volume" percent as the envelope's per mille. Below 0 is silence: the
// envelope text cannot hold a negative volume, and read back without it the
// item would sound at full volume.
int32_t PercentToPerMille(int32_t Percent) { return ClampInt(int64_t(std::max(Percent, 0)) * 10); }

// The prefix of the slide start keys, made once: it is looked up for every
// slide, and a text this long is no short string.
const core::UString& SyncKey() {
  static const core::UString* const Key = new core::UString(u"opt_synchpos");  // never torn down
  return *Key;
}

// The fade and volume envelope of an item of Duration ms (volume per mille).
void AddFadeEnvelope(media::TCompositeItem* Item, int32_t FadeIn, int32_t FadeOut, int32_t Volume,
                     int32_t Duration) {
  if (FadeIn <= 0 && FadeOut <= 0 && Volume == 1000) return;
  media::TVolumeParams* Envelope = Item->AddEnvelope();
  Envelope->Points.reserve(4);  // at most four points: one allocation
  if (FadeIn > 0) {
    Envelope->AddPoint(0, 0);
    Envelope->AddPoint(FadeIn, Volume);
  }
  if (FadeOut > 0) {
    Envelope->AddPoint(ClampInt(int64_t(Duration) - FadeOut), Volume);
    Envelope->AddPoint(Duration, 0);
  }
  if (Volume != 1000 && Envelope->GetPointCount() == 0) {
    Envelope->AddPoint(0, Volume);
    Envelope->AddPoint(Duration, Volume);
  }
}

// "error" in any case: the name a failed recording leaves. Only ASCII
// letters lower-case to these, so an ASCII fold answers as the Unicode one.
bool IsErrorMark(const core::UString& File) {
  static constexpr char16_t kMark[] = u"error";
  if (File.size() != 5) return false;
  for (size_t I = 0; I < 5; ++I)
    if ((File[I] < 0x80 ? char16_t(File[I] | 0x20) : File[I]) != kMark[I]) return false;
  return true;
}

core::UString UpperGuid(const core::UString& Guid) { return core::UnicodeUpperCase(core::TrimSpaces(Guid)); }

}  // namespace

TMusicOptionsReader::TMusicOptionsReader(const ini::TIniFile* Document)
    : FileNames(core::TRef<core::TStringList>::Adopt(core::Create<core::TStringList>())),
      Random_(std::random_device{}()) {
  SlideStarts_.push_back(0);
  if (!Document) return;
  // The count is the project's claim; only sections that exist size anything.
  const int32_t Count = project::DocumentSlideCount(Document);
  const ini::TIniSection* Times = Document->FindSection(u"Times");
  int32_t Running = 0;
  for (int32_t I = 1; I < Count; ++I) {
    const int32_t Sync = Times ? ini::GetInteger(Times->FindValueIndexed(SyncKey(), I), 0) : 0;
    Running = std::max(Running, Sync);
    SlideStarts_.push_back(Running);
  }
  for (int32_t I = 0; I < Count; ++I) {
    // By the section name's bytes: no text is made for each slide.
    char Name[32] = "Slide";
    const char* NameEnd = std::to_chars(Name + 5, Name + sizeof Name, I + 1).ptr;
    const ini::TIniSection* Slide =
        Document->FindSectionBytes(reinterpret_cast<const uint8_t*>(Name), int32_t(NameEnd - Name));
    const core::UString Links = Text(Slide, u"LinkedAudio");
    // A run of "{...}" GUIDs; text outside braces is skipped.
    for (size_t At = Links.find(u'{'); At != core::UString::npos; At = Links.find(u'{', At + 1)) {
      const size_t End = Links.find(u'}', At);
      if (End == core::UString::npos) break;
      Linked_.emplace(UpperGuid(Links.substr(At, End - At + 1)), I);
      At = End;
    }
  }
}

void TMusicOptionsReader::LogOnce(int32_t Kind, const core::UString& Line) {
  if (Logged_ & uint32_t(Kind)) return;
  Logged_ |= uint32_t(Kind);
  core::GetLog()->Add(u"TMusicOptionsReader: " + Line);
}

int32_t TMusicOptionsReader::NextKey() {
  const size_t Index = size_t(KeyCounter_++);
  if (Index >= Keys_.size())
    Keys_.resize(std::max<size_t>(Index + 1, std::max<size_t>(256, Keys_.size() * 2)), 0);
  if (Keys_[Index] == 0) Keys_[Index] = std::uniform_int_distribution<int32_t>(1, 16776960)(Random_);
  return Keys_[Index];
}

void TMusicOptionsReader::Collect(const ini::TIniList* List, std::vector<TEntry>& Entries,
                                  const ini::TIniObject*& CommentObject, int32_t Depth) {
  if (!List) return;
  if (Depth > kMaxTrackDepth) {
    LogOnce(damageDeepTracks, u"tracks nested too deep are left out");
    return;
  }
  for (const ini::TIniList* Child : ini::ObjectsOf(List)) {
    const auto* Object = static_cast<const ini::TIniObject*>(Child);
    if (IsType(Object, u"TMusicTrack")) {
      if (Bool(Object, u"IsMute", false)) continue;
      Entries.push_back({Object, true});
      Collect(Object, Entries, CommentObject, Depth + 1);
    } else if (IsType(Object, u"TMusicItem")) {
      Entries.push_back({Object, false});
    } else if (IsType(Object, u"TMusicOptions")) {
      Repeat = Bool(Object, u"IsRepeat", false);
      MuteVolume = Bool(Object, u"IsMute", false) ? std::clamp(Int(Object, u"MuteVolume", 100), 0, 100) : 100;
    } else if (IsType(Object, u"TSoundComment")) {
      CommentObject = Object;
    }
  }
}

void TMusicOptionsReader::Randomise(std::vector<TEntry>& Entries, bool NoRandom) {
  for (size_t M = 0; M < Entries.size(); ++M) {
    if (!Entries[M].Marker || NoRandom || !Bool(Entries[M].Object, u"IsRandom", false)) continue;
    size_t End = M + 1;
    while (End < Entries.size() && !Entries[End].Marker) ++End;
    std::vector<std::pair<int32_t, const ini::TIniObject*>> Keyed;
    for (size_t I = M + 1; I < End; ++I) Keyed.emplace_back(NextKey(), Entries[I].Object);
    std::stable_sort(Keyed.begin(), Keyed.end(),
                     [](const auto& A, const auto& B) { return A.first < B.first; });
    for (size_t I = M + 1; I < End; ++I) Entries[I].Object = Keyed[I - M - 1].second;
  }
  // Markers become separators; runs collapse to one, none at the end.
  std::vector<TEntry> Out;
  for (const TEntry& E : Entries) {
    if (E.Marker) {
      if (!Out.empty() && !Out.back().Object) continue;
      Out.push_back({nullptr, false});
    } else {
      Out.push_back(E);
    }
  }
  if (!Out.empty() && !Out.back().Object) Out.pop_back();
  Entries.swap(Out);
}

int32_t TMusicOptionsReader::LinkedStart(const ini::TIniObject* Item) const {
  const core::UString Guid = Text(Item, u"GUID");
  if (Guid.empty()) return -1;
  const auto Found = Linked_.find(UpperGuid(Guid));
  if (Found == Linked_.end() || Found->second < 0 || Found->second >= SlideCount()) return -1;
  const int32_t Start = SlideStarts_[size_t(Found->second)];
  switch (Int(Item, u"CrossMode", 0)) {
    case 0:
      return std::max(0, ClampInt(int64_t(Start) - std::max(Int(Item, u"Cross", 0), 0)));
    case 1:
      return ClampInt(int64_t(Start) + std::max(Int(Item, u"Pause", 0), 0));
    default:
      return Start;
  }
}

int32_t TMusicOptionsReader::PlaceTrack(const std::vector<const ini::TIniObject*>& Track,
                                        media::TCompositeParams& Params) {
  const size_t N = Track.size();
  std::vector<int32_t> Starts(N), Limits(N, INT32_MAX);
  for (size_t K = 0; K < N; ++K) Starts[K] = LinkedStart(Track[K]);
  // An item is cut where a later linked item begins: the smallest such start,
  // found in one walk from the end.
  int32_t Later = INT32_MAX;
  for (size_t K = N; K-- > 0;) {
    Limits[K] = Later;
    if (Starts[K] >= 0) Later = std::min(Later, Starts[K]);
  }
  int64_t P = 0, TrackEnd = 0;
  for (size_t K = 0; K < N; ++K) {
    const ini::TIniObject* Item = Track[K];
    // An item's keys are found in one walk.
    static constexpr std::array<std::string_view, 10> kKeys{"Duration", "CrossMode",   "Cross",  "Pause",
                                                            "FileName", "StartTime",   "Volume", "FadeIn",
                                                            "FadeOut",  "VolumeParams"};
    enum {
      keyDuration,
      keyMode,
      keyCross,
      keyPause,
      keyFile,
      keyStart,
      keyVolume,
      keyFadeIn,
      keyFadeOut,
      keyParams
    };
    static const std::array<uint32_t, kKeys.size()> kHashes = NameHashes(kKeys);
    const ini::TIniItem* Found[kKeys.size()];
    Keys(Item, kKeys, kHashes, Found);
    int32_t Duration = ini::GetInteger(Found[keyDuration], 0);
    if (Duration < 0) {
      LogOnce(damageItemDuration, u"music items with a negative duration are left out");
      continue;
    }
    const bool Linked = Starts[K] >= 0;
    const int32_t Mode = Linked ? -1 : ini::GetInteger(Found[keyMode], 0);
    const int32_t Cross = std::max(ini::GetInteger(Found[keyCross], 0), 0);
    const int32_t Pause = std::max(ini::GetInteger(Found[keyPause], 0), 0);
    if (Linked) P = Starts[K];
    const int64_t Begin = Mode == 0 ? P - Cross : Mode == 1 ? P + Pause : P;
    if (Begin + Duration > Limits[K]) Duration = ClampInt(std::max<int64_t>(Limits[K] - Begin, 0));
    if (Mode == 1 && Pause > 0) P += Pause;
    const core::UString File = ini::GetValue(Found[keyFile]);
    media::TCompositeItem* Placed = Params.AddItem(File, ClampInt(P));
    Placed->BeginTime = std::max(ini::GetInteger(Found[keyStart], 0), 0);
    Placed->Duration = Duration;
    const int32_t Volume = PercentToPerMille(ini::GetInteger(Found[keyVolume], 100));
    AddFadeEnvelope(Placed, ini::GetInteger(Found[keyFadeIn], 0), ini::GetInteger(Found[keyFadeOut], 0),
                    Volume, Duration);
    if (Mode == 0 && Cross > 0) {
      media::TVolumeParams* In = Placed->AddEnvelope();
      In->AddPoint(0, 0);
      In->AddPoint(Cross, 1000);
      if (TrackEnd != 0) {
        P = std::max<int64_t>(P - Cross, 0);
        Placed->TimeLine = ClampInt(P);
      }
    }
    if (K + 1 < N && Starts[K + 1] < 0 && Int(Track[K + 1], u"CrossMode", 0) == 0) {
      const int32_t NextCross = Int(Track[K + 1], u"Cross", 0);
      if (NextCross > 0) {
        media::TVolumeParams* Out = Placed->AddEnvelope();
        Out->AddPoint(ClampInt(int64_t(Duration) - NextCross), 1000);
        Out->AddPoint(Duration, 0);
      }
    }
    Placed->ParseVolumeText(ini::GetValue(Found[keyParams]), Placed->BeginTime);
    P += Duration;
    TrackEnd = P;
    if (Volume == 0) Params.RemoveItem(Placed);
    FileNames->Add(File);
  }
  return ClampInt(TrackEnd);
}

void TMusicOptionsReader::BuildComment(const ini::TIniObject* CommentObject,
                                       const std::vector<TClipSound>& Clips) {
  media::TCompositeParams Params;
  int64_t Length = 0;
  if (CommentObject) {
    // Every slide may have its comment: its keys are found in one walk.
    static constexpr std::array<std::string_view, 8> kKeys{"FileName", "Pause",   "Duration", "StartTime",
                                                           "FadeIn",   "FadeOut", "Volume",   "VolumeParams"};
    enum { keyFile, keyPause, keyDuration, keyStart, keyFadeIn, keyFadeOut, keyVolume, keyVolumeParams };
    static const std::array<uint32_t, kKeys.size()> kHashes = NameHashes(kKeys);
    const ini::TIniItem* Found[kKeys.size()];
    Keys(CommentObject, kKeys, kHashes, Found);
    core::UString File = ini::GetValue(Found[keyFile]);
    if (IsErrorMark(File)) File.clear();
    const int32_t Pause = std::max(ini::GetInteger(Found[keyPause], 0), 0);
    const int32_t Duration = ini::GetInteger(Found[keyDuration], 0);
    if (Duration < 0) {
      LogOnce(damageCommentDuration, u"sound comments with a negative duration are left out");
    } else if (!File.empty()) {
      int64_t Span = int64_t(Pause) + Duration;
      if (CommentAllowance > 0 && CommentAllowance < Span) Span = CommentAllowance;
      Length = Span;
      // The file sounds from the pause to the span's end; its fades are
      // measured on what is heard.
      const int32_t Heard = ClampInt(std::max<int64_t>(Span - Pause, 0));
      media::TCompositeItem* Item = Params.AddItem(std::move(File), Pause);
      Item->BeginTime = std::max(ini::GetInteger(Found[keyStart], 0), 0);
      Item->Duration = Heard;
      AddFadeEnvelope(Item, ini::GetInteger(Found[keyFadeIn], 0), ini::GetInteger(Found[keyFadeOut], 0),
                      PercentToPerMille(ini::GetInteger(Found[keyVolume], 100)), Heard);
      Item->ParseVolumeText(ini::GetValue(Found[keyVolumeParams]), Item->BeginTime);
      if (Heard == 0) Params.RemoveItem(Item);
    }
  }
  for (const TClipSound& Clip : Clips) {
    if (Clip.Duration <= 0 || Clip.Name.empty()) continue;
    media::TCompositeItem* Item = Params.AddItem(Clip.Name, std::max(Clip.Begin, 0));
    Item->BeginTime = std::max(Clip.FilePosition, 0);
    Item->Duration = Clip.Duration;
    if (Clip.Volume != 1.0f) {
      const int32_t V = RoundInt(double(Clip.Volume) * 1000);
      media::TVolumeParams* Envelope = Item->AddEnvelope();
      Envelope->AddPoint(0, V);
      Envelope->AddPoint(Clip.Duration, V);
    }
    Length = std::max<int64_t>(Length, int64_t(Item->TimeLine) + Clip.Duration);
  }
  CommentLength = ClampInt(Length);
  Params.Duration = CommentLength;
  Comment = Params.Items.empty() || CommentLength <= 0 ? core::UString() : Params.SaveToString();
  if (Comment.empty()) CommentLength = 0;
}

void TMusicOptionsReader::ReadTracks(const ini::TIniList* Music, const std::vector<TClipSound>& Clips,
                                     bool NoRandom, const std::vector<TSoundtrackReceiver>* Receivers) {
  KeyCounter_ = 0;
  FileNames->Clear();
  Comment.clear();
  CommentLength = 0;
  Soundtrack.clear();
  SoundtrackLength = 0;
  Repeat = false;
  MuteVolume = 100;

  std::vector<TEntry> Entries;
  const ini::TIniObject* CommentObject = nullptr;
  Collect(Music, Entries, CommentObject, 0);
  BuildComment(CommentObject, Clips);
  Randomise(Entries, NoRandom);

  media::TCompositeParams Params;
  std::vector<const ini::TIniObject*> Track;
  int32_t Longest = 0;
  for (size_t I = 0; I <= Entries.size(); ++I) {
    if (I < Entries.size() && Entries[I].Object) {
      Track.push_back(Entries[I].Object);
      continue;
    }
    Longest = std::max(Longest, PlaceTrack(Track, Params));
    Track.clear();
  }
  if (!Params.Items.empty() && Longest > 0) {
    Params.Duration = Longest;
    Soundtrack = Params.SaveToString();
    SoundtrackLength = Soundtrack.empty() ? 0 : Longest;
  }
  if (Receivers && !Soundtrack.empty())
    for (const TSoundtrackReceiver& Receive : *Receivers)
      if (Receive) Receive(media::MakeCompositeConverter(nullptr, Soundtrack));
}

// --- Clip sounds ----------------------------------------------------------------------

namespace {

struct TClipWalk {
  const ini::TIniFile* Document;
  effects::TXylSource* Source;  // may be nil
  int32_t Slide;                // the slide's number; 0: none (no window end)
  std::vector<TClipSound>* Out;
  std::vector<core::UString> SeenClips;  // upper-cased GUIDs of track clips
  // The window's begin and what its end is asked from are found at the first
  // clip (Prepare): most slides have none, and each is a lookup in the
  // document. The end is asked only for a slide with a clip of its own (the
  // transition's length is not a cheap question).
  bool Prepared = false;
  const ini::TIniSection* Tracks = nullptr;
  const ini::TIniSection* Times = nullptr;
  int64_t WindowBegin = 0;
  int64_t WindowEnd = -1;
  void Prepare() {
    if (Prepared) return;
    Prepared = true;
    static constexpr uint8_t kTracks[] = {'T', 'r', 'a', 'c', 'k', 's'}, kTimes[] = {'T', 'i', 'm', 'e', 's'};
    Tracks = Document->FindSectionBytes(kTracks, int32_t(sizeof kTracks));
    if (Slide < 1) return;
    Times = Document->FindSectionBytes(kTimes, int32_t(sizeof kTimes));
    WindowBegin =
        Slide == 1 ? 0 : ini::GetInteger(Times ? Times->FindValueIndexed(SyncKey(), Slide - 1) : nullptr, 0);
  }
  int64_t End() {
    if (WindowEnd < 0) {
      WindowEnd = 0;
      if (Slide >= 1) {
        const int64_t NextStart =
            ini::GetInteger(Times ? Times->FindValueIndexed(SyncKey(), Slide) : nullptr, INT32_MAX);
        WindowEnd = NextStart + RoundInt(Source ? Source->GetSlideTransitionTime(Slide) : 0);
      }
    }
    return WindowEnd;
  }
};

void CollectVideo(const ini::TIniObject* Video, TClipWalk& Walk) {
  Walk.Prepare();
  const core::UString ClipGuid = Text(Video, u"ClipGUID");
  const ini::TIniObject* Clip =
      ClipGuid.empty() ? nullptr : project::FindVideoClipObject(Walk.Tracks, ClipGuid);
  const ini::TIniList* Values = Clip ? static_cast<const ini::TIniList*>(Clip) : Video;
  if (Bool(Values, u"Mute", false) || ini::GetFloat(ini::FindValue(Values, u"FPSMultiplier"), 1) != 1) return;
  const int32_t ClipTime = RoundInt(ini::GetFloat(ini::FindValue(Values, u"StartXYLTime"), 0));
  if (Clip) {
    const core::UString Key = UpperGuid(ClipGuid);
    if (Walk.WindowBegin > ClipTime) return;
    if (std::find(Walk.SeenClips.begin(), Walk.SeenClips.end(), Key) != Walk.SeenClips.end()) return;
    Walk.SeenClips.push_back(Key);
  }
  core::UString Name = scene::ExpandLibraryMacros(Text(Values, u"FileName"));
  if (Name.empty() || core::UnicodeLowerCase(os::ExtractFileExt(Name)) == u".gif") return;
  TClipSound Sound;
  // A shared clip's time is the show's; the comment is placed in the slide.
  Sound.Begin = Clip ? ClampInt(std::max<int64_t>(ClipTime - Walk.WindowBegin, 0)) : ClipTime;
  Sound.FilePosition = RoundInt(ini::GetFloat(ini::FindValue(Values, u"StartVideoTime"), 0));
  Sound.Duration = RoundInt(ini::GetFloat(ini::FindValue(Values, u"Duration"), 0));
  if (!Clip)
    Sound.Duration = ClampInt(std::min<int64_t>(Sound.Duration, Walk.End() - Walk.WindowBegin - Sound.Begin));
  if (Sound.Duration <= 0) return;
  if (Bool(Values, u"LoadFromDisk", false)) Name = u"LoadFromDisk:" + Name;
  Sound.Name = Name;
  Walk.Out->push_back(std::move(Sound));
}

void WalkVideos(const ini::TIniList* List, TClipWalk& Walk, int32_t Depth) {
  if (!List || Depth > kMaxTrackDepth) return;
  for (const ini::TIniList* Child : ini::ObjectsOf(List)) {
    const auto* Object = static_cast<const ini::TIniObject*>(Child);
    if (project::IsObjectType(Object, u"Video")) CollectVideo(Object, Walk);
    WalkVideos(Object, Walk, Depth + 1);
  }
}

}  // namespace

namespace {

// The number after the first five characters of a slide's name ("Slide12":
// 12), 0 without one. A name of ASCII digits there (every slide's) is read
// from its bytes; any other goes through the text.
int32_t SlideNumber(const ini::TIniList* Slide) {
  const core::TByteString& Bytes = Slide->GetNameBytes();
  const int32_t Length = Bytes.Length();
  bool Ascii = Length > 5 && Length <= 5 + 9;
  for (int32_t I = 0; I < 5 && Ascii; ++I) Ascii = Bytes.Data()[I] < 0x80;
  int32_t Number = 0;
  for (int32_t I = 5; I < Length && Ascii; ++I) {
    const uint8_t C = Bytes.Data()[I];
    Ascii = C >= '0' && C <= '9';
    Number = Number * 10 + (C - '0');
  }
  if (Ascii) return Number;
  const core::UString Name = Slide->GetName();
  return Name.size() > 5 ? core::StrToIntDef(std::u16string_view(Name).substr(5), 0) : 0;
}

}  // namespace

void CollectClipSounds(std::vector<TClipSound>& Records, const ini::TIniFile* Document,
                       effects::TXylSource* Source, const ini::TIniList* SlideObject) {
  Records.clear();
  if (!Document || !SlideObject) return;
  TClipWalk Walk{Document, Source, std::max(SlideNumber(SlideObject), 0), &Records, {}};
  WalkVideos(SlideObject, Walk, 0);
}

// --- Old projects ----------------------------------------------------------------------

bool IsPlayableOldSound(const core::UString& Name) {
  if (Name.empty() || Name == u"@") return false;
  const core::UString Ext = core::UnicodeLowerCase(os::ExtractFileExt(Name));
  return Ext != u".mid" && Ext != u".kar" && Ext != u".rmi";
}

core::UString ConvertOldMediaPath(const core::UString& Path, const core::UString& ProjectFolder, void*) {
  if (Path.empty() || ProjectFolder.empty()) return Path;
  const char16_t First = Path[0];
  // Absolute paths, drive paths, library macros and container members stay.
  if (First == u'/' || First == u'\\' || First == u'%' || First == u'<' ||
      (Path.size() > 1 && Path[1] == u':'))
    return Path;
  return os::JoinPath(ProjectFolder, Path);
}

namespace {

bool HasMusicObject(const ini::TIniList* List) {
  if (!List) return false;
  for (const ini::TIniItem* Child : List->Items())
    if (Child->Kind() == ini::TIniKind::Object &&
        (core::SameText(Child->GetName(), u"Music") ||
         project::IsObjectType(static_cast<const ini::TIniObject*>(Child), u"Music")))
      return true;
  return false;
}

int32_t DurationOrMeasured(int32_t Stored, const core::UString& File) {
  return Stored >= 1 ? Stored : media::GetMediaFileDuration(File);
}

void AddItem(ini::TIniList* Track, int32_t Index, const core::UString& File, int32_t Duration) {
  ini::TIniObject* Item = ini::TIniObject::Create(Track, u"Item" + core::IntToUString(Index), u"TMusicItem");
  Item->WriteValueString(u"FileName", File);
  Item->GetOrAddValue(u"StartTime")->SetInteger(0);
  Item->GetOrAddValue(u"Duration")->SetInteger(Duration);
}

void AddOptions(ini::TIniList* Music, bool Repeat) {
  ini::TIniObject* Options = ini::TIniObject::Create(Music, u"MusicOptions", u"TMusicOptions");
  Options->GetOrAddValue(u"IsRepeat")->SetBool(Repeat);
}

}  // namespace

void ConvertOldMusicOptions(ini::TIniFile* Document, const core::UString& ProjectFolder, void* Context) {
  if (!Document) return;
  ini::TIniSection* Main = Document->FindSection(u"Main");
  if (Main && !HasMusicObject(Main)) {
    ini::TIniObject* Music = ini::TIniObject::Create(Main, u"Music", u"Music");
    const int32_t Count = Int(Main, u"opt_music_count", 0);
    if (Count > 0) {
      ini::TIniObject* Track = ini::TIniObject::Create(Music, u"Track1", u"TMusicTrack");
      Track->GetOrAddValue(u"IsRandom")->SetBool(Bool(Main, u"opt_rndmusic", false));
      // Only keys that exist are visited: a huge count costs nothing more.
      for (int32_t I = 1; I <= Count && I <= Main->Count(); ++I) {
        const core::UString File = ConvertOldMediaPath(ini::GetValue(Main->FindValueIndexed(u"opt_music", I)),
                                                       ProjectFolder, Context);
        if (!IsPlayableOldSound(File)) continue;
        AddItem(Track, I, File,
                DurationOrMeasured(ini::GetInteger(Main->FindValueIndexed(u"opt_lengthlist", I), 0), File));
      }
    }
    AddOptions(Music, Bool(Main, u"opt_repeatmusic", false));
  }
  // Projects before revision 26 keep the slide count in "Main" (the
  // conversion moves it to "Times" later on), newer ones in "Times".
  const ini::TIniItem* Count = ini::FindValue(Document->FindSection(u"Times"), u"opt_slidescount");
  if (!Count) Count = ini::FindValue(Main, u"opt_slidescount");
  const int32_t Slides = ini::GetInteger(Count, 0);
  for (int32_t I = 1; I <= Slides; ++I) {
    ini::TIniSection* Slide = Document->FindSection(u"Slide" + core::IntToUString(I));
    if (!Slide) break;
    if (HasMusicObject(Slide)) continue;
    const int32_t M = Int(Slide, u"MusicCount", 0);
    core::UString Sound = Text(Slide, u"Sound");
    if (core::UnicodeLowerCase(Sound) == u"error" || Sound == u"@") Sound.clear();
    Sound = ConvertOldMediaPath(Sound, ProjectFolder, Context);
    const bool SoundPlays = IsPlayableOldSound(Sound);
    if (M <= 0 && !SoundPlays) continue;
    ini::TIniObject* Music = ini::TIniObject::Create(Slide, u"Music", u"Music");
    if (M > 0) {
      ini::TIniObject* Track = ini::TIniObject::Create(Music, u"Track1", u"TMusicTrack");
      Track->GetOrAddValue(u"IsRandom")->SetBool(false);
      for (int32_t J = 1; J <= M && J <= Slide->Count(); ++J) {
        const core::UString File = ConvertOldMediaPath(ini::GetValue(Slide->FindValueIndexed(u"SubMusic", J)),
                                                       ProjectFolder, Context);
        if (!IsPlayableOldSound(File)) continue;
        AddItem(Track, J, File,
                DurationOrMeasured(ini::GetInteger(Slide->FindValueIndexed(u"SubMusicLength", J), 0), File));
      }
    }
    if (SoundPlays) {
      ini::TIniObject* Comment = ini::TIniObject::Create(Music, u"SoundComment", u"TSoundComment");
      Comment->WriteValueString(u"FileName", Sound);
      Comment->GetOrAddValue(u"StartTime")->SetInteger(0);
      Comment->GetOrAddValue(u"Duration")
          ->SetInteger(
              DurationOrMeasured(ini::GetInteger(Slide->FindValueIndexed(u"SoundLength", I), 0), Sound));
    }
    AddOptions(Music, false);
  }
}

}  // namespace engine
