// The music source: what the music player schedules for one show. The whole
// soundtrack becomes one composite sound on a play list; every slide gets a
// TSlideMusicInfo with its times and its sound comment (the comment file and
// the audio of the slide's video clips, again one composite sound).
//
// Times are ms: a play list's on its own time line, a slide's on the show's.
// There is one slide info per slide of the show, up to the slides the
// document can hold ("opt_slidescount" cut to its section count).
// Damaged projects fail soft: a slide that the order names but the document
// lacks gets no comment, and a comment of negative length is left out; each
// is logged once per source and the rest plays.
//
// Threads: built on the thread that owns the project document; afterwards
// read-only, so any thread may read it.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/types.h"
#include "effects/show_source.h"
#include "engine/music_options_reader.h"
#include "scene/slide_timing.h"

namespace engine {

struct TPlayListItem {
  core::UString Name;    // a file name or a composite description
  double Start = 0;      // ms on the list's time line
  double FileStart = 0;  // ms into the sound
  double Duration = 0;   // ms
};

class TPlayList : public core::TRefObject {
 public:
  explicit TPlayList(bool Repeat) : Repeat(Repeat) {}

  // Appends the item (a copy, or the caller's moved in); End grows to the
  // item's end. The index.
  int32_t Add(TPlayListItem Item);
  // Appends {Name, End, 0, Duration}.
  int32_t AddFile(core::UString Name, double Duration);
  // Item Index (not negative: asserted) taken modulo the count, its start
  // moved on by End for every wrap; an empty item for an empty list.
  void GetItem(int32_t Index, TPlayListItem& Item) const;
  void Clear() { Count_ = 0; }

  int32_t Count() const { return Count_; }
  // The array's capacity: 1, 8, then doubling.
  int32_t Capacity() const { return int32_t(Items_.size()); }
  double End = 0;
  bool Repeat;

 private:
  std::vector<TPlayListItem> Items_;  // Count_ in use
  int32_t Count_ = 0;
};

class TSlideMusicInfo : public core::TRefObject {
 public:
  scene::TSlideTiming Times;
  int32_t NextSlide = 0;  // index of the following slide; 0 for the last
  core::UString Comment;  // a description; empty without a comment
  double CommentFileStart = 0;
  double CommentDuration = 0;  // ms, never negative
};

// When set, a show may shuffle its random tracks (off: they keep their order).
extern std::atomic<bool> AllowRandomMusic;

class TXylMusicSource : public core::TRefObject {
 public:
  // Source must be given (asserted); borrowed, it outlives the music source.
  explicit TXylMusicSource(effects::TXylSource* Source);

  int32_t SlideCount() const { return SlideInfos_->Count(); }
  TSlideMusicInfo* SlideInfo(int32_t I) const {
    return static_cast<TSlideMusicInfo*>(SlideInfos_->GetItem(I));
  }
  double ShowDuration() const { return Source->ShowLength; }
  TPlayList* PlayList() const { return PlayList_.Get(); }

  effects::TXylSource* const Source;
  ini::TIniFile* const Document;
  bool Enabled = false;
  bool SyncMode = false;
  bool Repeat = false;
  bool CommentLimited = true;
  bool NoRandom = true;
  // Slides the order named that the document lacks (logged once).
  int32_t MissingSlides = 0;

 protected:
  void Dispose() override;

 private:
  void BuildSlideInfos(TMusicOptionsReader& Reader);
  int32_t CommentAllowance(int32_t Slide);
  void LogOnce(uint32_t Kind, const core::UString& Line);

  core::TRef<core::TList> SlideInfos_;  // owns its TSlideMusicInfo
  core::TRef<TPlayList> PlayList_;
  uint32_t Logged_ = 0;
};

// The first child block of List named, or else typed, "Music" (without
// case), or nil.
const ini::TIniObject* FindMusicChild(const ini::TIniList* List);

}  // namespace engine
