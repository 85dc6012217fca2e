// A project's sound as one PCM stream: TXylAudioParser reads a project
// document into timed tracks (the soundtrack laid out over the show, each
// slide's own sounds from the slide's start), BuildProjectSound gives them to
// the track mixer, and TXylAudioSource reads the mix as 16-bit stereo PCM.
//
// The parser leaves the music options to the music options reader: a track's
// "file name" is the reader's composite description, which the mixer opens
// like a file.
//
// A music file of the soundtrack that is missing or MIDI (".mid", ".rmi",
// ".kar", any case) cannot sound: it is logged as a warning and left silent,
// and the rest of the soundtrack and the slides' sounds play.
//
// Units: ms of show time; positions and sizes of the source in bytes.
// Threads: the caller's; nothing is shared.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/string_list.h"
#include "core/types.h"
#include "publish/audio/audio_source.h"
#include "publish/audio/track_mixer.h"

namespace ini {
class TIniFile;
}

namespace publish {

struct TXylAudioTrack {
  core::UString FileName;  // a path or a composite description
  int32_t Start = 0;       // ms from the show's start
  int32_t Length = 0;      // ms
};

// The soundtrack before it is laid out over the show.
class TCustomPlayList {
 public:
  void Add(const TXylAudioTrack& Track) { Items.push_back(Track); }
  void Clear() { Items.clear(); }
  std::vector<TXylAudioTrack> Items;
  bool Repeat = false;
};

// The most copies of a repeated soundtrack laid out over a show (a
// 1-second soundtrack fills 18 hours), and the most description text they
// may hold together; past either the lay-out stops (logged).
inline constexpr int64_t kMaxSoundtrackCopies = 65536;
inline constexpr int64_t kMaxSoundtrackTextBytes = int64_t(64) << 20;

class TXylAudioParser {
 public:
  // Project is borrowed; nil is ignored. Reads the show length from
  // "Times": "opt_synchpos" + "opt_slidescount".
  void SetProject(ini::TIniFile* Project);
  // Fills Items (once per SetProject). Project must not be nil (assertion).
  void Parse(ini::TIniFile* Project);

  int32_t Count() const { return int32_t(Items_.size()); }
  // Index outside 0 .. Count - 1 fails an assertion.
  const TXylAudioTrack& Item(int32_t Index) const;
  void Clear() { Items_.clear(); }
  void AddTrack(const core::UString& FileName, int32_t Start, int32_t Length);
  // The show length (the end of the last slide), ms.
  int32_t Duration() const { return Duration_; }
  int32_t SlideCount() const { return SlideCount_; }
  // Music files that were missing or MIDI (each logged once).
  const std::vector<core::UString>& SkippedFiles() const { return Skipped_; }

  // The sync position of slide Index (0 for 0): the end of slide Index.
  static int32_t GetSyncPosition(int32_t Index, const ini::TIniFile* Project);

 private:
  void CheckMusicFiles(ini::TIniFile* Project);
  void ReadSoundtrack(ini::TIniFile* Project, TCustomPlayList& PlayList);
  void LayOut(const TCustomPlayList& PlayList);
  void AddSlideSounds(ini::TIniFile* Project);

  std::vector<TXylAudioTrack> Items_;
  ini::TIniFile* Project_ = nullptr;
  int32_t Duration_ = 0, SlideCount_ = 0;
  bool Dirty_ = false;
  std::vector<core::UString> Skipped_;
};

// The mixer over Project's tracks at SampleRate; nil when there is none.
// Project must not be nil (assertion).
std::unique_ptr<TReelcraftSound> BuildProjectSound(ini::TIniFile* Project, int32_t SampleRate);

class TXylAudioSource : public TAudioSource {
 public:
  // Takes Sound over (not nil: assertion) and starts it.
  explicit TXylAudioSource(std::unique_ptr<TReelcraftSound> Sound);

  // Called after each read with the position after it and the size; setting
  // Cancel makes the read answer -1 (the position stays).
  std::function<void(TXylAudioSource* Sender, int64_t Position, int64_t Total, bool& Cancel)> OnProgress;
  TReelcraftSound* Sound() const { return Sound_.get(); }

 protected:
  int32_t ReadData(void* Buffer, int32_t Count) override;

 private:
  std::unique_ptr<TReelcraftSound> Sound_;
};

// The source of Project's sound at SampleRate; nil when it has none.
core::TRef<TXylAudioSource> CreateProjectAudioSource(ini::TIniFile* Project, int32_t SampleRate);

}  // namespace publish
