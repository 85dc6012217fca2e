#include "engine/music_source.h"

#include <cmath>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "project/model/object_tree.h"
#include "project/model/slide_order.h"

namespace engine {

std::atomic<bool> AllowRandomMusic{false};

namespace {

effects::TXylSource* RequiredXylSource(effects::TXylSource* Source) {
  XYL_ASSERT(Source, "krXylMusicSource2: no show source");
  return Source;
}

enum : uint32_t { damageMissingSlide = 1, damageCommentLength = 2 };

// The capacity after Capacity when the array is full: 1, 8, then doubling.
size_t NextCapacity(size_t Capacity) { return Capacity == 0 ? 1 : Capacity == 1 ? 8 : Capacity * 2; }

bool HasOwnComment(const ini::TIniList* Slide) {
  const ini::TIniObject* Music = FindMusicChild(Slide);
  if (!Music) return false;
  for (const ini::TIniList* Child : ini::ObjectsOf(Music))
    if (project::IsObjectType(static_cast<const ini::TIniObject*>(Child), u"TSoundComment") &&
        !ini::GetValue(ini::FindValue(Child, u"FileName")).empty())
      return true;
  return false;
}

}  // namespace

namespace {

// The object's name is "Music" in any case. An ASCII name (nearly all) is
// compared by its bytes; only another one is decoded for the text compare.
bool IsNamedMusic(const ini::TIniObject* Object) {
  const core::TByteString& Name = Object->GetNameBytes();
  const uint8_t* Bytes = Name.Data();
  bool Ascii = true;
  for (int32_t I = 0; I < Name.Length() && Ascii; ++I) Ascii = Bytes[I] < 0x80;
  if (!Ascii) return core::SameText(Object->GetName(), u"Music");
  static constexpr char kMusic[] = "music";
  if (Name.Length() != 5) return false;
  for (int32_t I = 0; I < 5; ++I) {
    const uint8_t C = Bytes[I];
    if ((C >= 'A' && C <= 'Z' ? C + 32 : C) != uint8_t(kMusic[I])) return false;
  }
  return true;
}

}  // namespace

const ini::TIniObject* FindMusicChild(const ini::TIniList* List) {
  if (!List) return nullptr;
  const ini::TIniObject* Typed = nullptr;
  for (const ini::TIniList* Child : ini::ObjectsOf(List)) {
    const auto* Object = static_cast<const ini::TIniObject*>(Child);
    if (IsNamedMusic(Object)) return Object;
    if (!Typed && project::IsObjectType(Object, u"Music")) Typed = Object;
  }
  return Typed;
}

// --- TPlayList ------------------------------------------------------------------------

int32_t TPlayList::Add(TPlayListItem Item) {
  if (size_t(Count_) == Items_.size()) Items_.resize(NextCapacity(Items_.size()));
  End = std::max(End, Item.Start + Item.Duration);
  Items_[size_t(Count_)] = std::move(Item);
  return Count_++;
}

int32_t TPlayList::AddFile(core::UString Name, double Duration) {
  return Add({std::move(Name), End, 0, Duration});
}

void TPlayList::GetItem(int32_t Index, TPlayListItem& Item) const {
  XYL_ASSERT(Index >= 0, "krXylMusicSource2: a negative play-list index");
  if (Count_ == 0) {
    Item = TPlayListItem();
    return;
  }
  Item = Items_[size_t(Index % Count_)];
  Item.Start += double(Index / Count_) * End;
}

// --- TXylMusicSource ---------------------------------------------------------------

TXylMusicSource::TXylMusicSource(effects::TXylSource* Source)
    : Source(RequiredXylSource(Source)),
      Document(Source->GetProject()),
      SlideInfos_(core::TRef<core::TList>::Adopt(core::Create<core::TList>())),
      PlayList_(core::TRef<TPlayList>::Adopt(core::Create<TPlayList>(false))) {
  const ini::TIniObject* Music = FindMusicChild(Document->FindSection(u"Main"));
  if (Music && ini::GetBool(ini::FindValue(Music, u"music_disable"), false)) return;
  Enabled = true;
  NoRandom = !(AllowRandomMusic.load() && !Document->ReadBool(u"main", u"opt_disablemusicrandom", false));
  core::TRef<TMusicOptionsReader> Reader = core::New<TMusicOptionsReader>(Document);
  Reader->ReadTracks(Music, {}, NoRandom);
  // The soundtrack's description (long for a long soundtrack) is handed on,
  // not copied: the reader's next read starts it anew.
  if (Reader->SoundtrackLength > 0) PlayList_->AddFile(std::move(Reader->Soundtrack), Reader->SoundtrackLength);
  Repeat = Reader->Repeat;
  PlayList_->Repeat = Repeat;
  SyncMode = Document->ReadBool(u"main", u"opt_syncmode", false);
  CommentLimited = !Document->ReadBool(u"main", u"opt_fullyplaysound", false);
  BuildSlideInfos(*Reader);
}

void TXylMusicSource::LogOnce(uint32_t Kind, const core::UString& Line) {
  if (Logged_ & Kind) return;
  Logged_ |= Kind;
  core::GetLog()->Add(u"TXylMusicSource: " + Line);
}

void TXylMusicSource::BuildSlideInfos(TMusicOptionsReader& Reader) {
  // The show's count is the project's claim: only slides the document can
  // hold get an info.
  const int32_t Count = std::min(Source->GetSlideCount(), project::DocumentSlideCount(Document));
  // For every slide, the next slide (1-based, Count + 1: none) that holds its
  // own comment: one walk from the end instead of a search per slide.
  std::vector<int32_t> NextCommented(size_t(Count) + 2, Count + 1);
  std::vector<const ini::TIniSection*> Sections(size_t(Count) + 1, nullptr);
  for (int32_t S = 1; S <= Count; ++S) Sections[size_t(S)] = project::GetSlideSectionAt(Document, S - 1);
  if (!CommentLimited)
    for (int32_t S = Count - 1; S >= 1; --S)
      NextCommented[size_t(S)] =
          HasOwnComment(Sections[size_t(S) + 1]) ? S + 1 : NextCommented[size_t(S) + 1];

  std::vector<TClipSound> Clips;
  for (int32_t S = 1; S <= Count; ++S) {
    TSlideMusicInfo* Info = core::Create<TSlideMusicInfo>();
    SlideInfos_->Add(Info);
    Source->GetSlideTimes(S - 1, Info->Times);
    Info->NextSlide = S < Count ? S : 0;
    const ini::TIniSection* Slide = Sections[size_t(S)];
    if (!Slide) {
      ++MissingSlides;
      LogOnce(damageMissingSlide, u"Slide not Found; such slides get no sound comment");
      continue;
    }
    const ini::TIniObject* Music = FindMusicChild(Slide);
    CollectClipSounds(Clips, Document, Source, Slide);
    if (!Music && Clips.empty()) continue;
    // The comment may sound until the slide before the next one that has its
    // own comment (the show's last slide when none follows), or only during
    // its own slide.
    scene::TSlideTiming Span = Info->Times;
    if (!CommentLimited) Source->GetSlideTimes(NextCommented[size_t(S)] - 2, Span);
    const double Allowance = std::nearbyint(Span.NextStart - Info->Times.Start);
    Reader.CommentAllowance = int32_t(std::clamp(Allowance, 0.0, double(INT32_MAX)));
    Reader.ReadTracks(Music, Clips, NoRandom);
    if (Reader.CommentLength < 0) {
      LogOnce(damageCommentLength, u"Incorrect music time; the comment is left out");
      continue;
    }
    if (Reader.CommentLength > 0 && !Reader.Comment.empty()) {
      Info->Comment = std::move(Reader.Comment);  // the reader's next read starts it anew
      Info->CommentFileStart = 0;
      Info->CommentDuration = Reader.CommentLength;
    }
  }
}

void TXylMusicSource::Dispose() {
  PlayList_.Reset();
  if (SlideInfos_) SlideInfos_->FreeItems();
  SlideInfos_.Reset();
  core::TRefObject::Dispose();
}

}  // namespace engine
