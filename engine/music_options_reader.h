// The music options reader: folds the sound objects of a project's INI tree
// into composite sound descriptions (media/composite_decoder.h), so that the
// whole soundtrack, or one slide's sound comment with the audio of the
// slide's video clips, plays as a single sound.
//
//   "Music"         the show's (in "Main") or a slide's sound; holds tracks,
//                   one "TMusicOptions" and, on slides, a "TSoundComment"
//   "TMusicTrack"   "IsMute", "IsRandom"; holds items and nested tracks
//   "TMusicItem"    "FileName", "StartTime" (ms into the file), "Duration",
//                   "CrossMode" (0 cross-fade, 1 pause, else neither),
//                   "Cross", "Pause", "FadeIn", "FadeOut", "Volume" (percent),
//                   "VolumeParams", "GUID"
//   "TMusicOptions" "IsRepeat", "IsMute", "MuteVolume"
//   "TSoundComment" "FileName", "StartTime", "Duration", "Pause", "FadeIn",
//                   "FadeOut", "Volume", "VolumeParams"
//
// Tracks play in parallel from 0; the items of a track one after another,
// except that an item whose GUID a slide's "LinkedAudio" names starts with
// that slide and cuts the items before it. Every time is whole ms.
//
// Damaged projects fail soft: a negative "Duration" leaves its item (or the
// comment's file) out, each kind logged once per reader; a negative
// "Volume" is silence (an item of volume 0 or less is left out); "opt_slidescount"
// sizes nothing beyond the "Slide" sections present; random tracks of any
// length draw each key once.
//
// Threads: a reader belongs to the thread that made it, and reads the
// document while nobody changes it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/ref_object.h"
#include "core/string_list.h"
#include "core/types.h"
#include "ini/ini_document.h"
#include "media/composite_decoder.h"

namespace effects {
class TXylSource;
}

namespace engine {

// One sound of a slide's video clip, placed in the slide.
struct TClipSound {
  core::UString Name;        // file name (library macros expanded; "LoadFromDisk:" prefix)
  int32_t Begin = 0;         // ms from the slide's start
  int32_t FilePosition = 0;  // ms into the file
  int32_t Duration = 0;      // ms
  float Volume = 1.0f;       // 1 = unchanged
};

// Each receives a converter of the soundtrack (the audio export).
using TSoundtrackReceiver = std::function<void(std::unique_ptr<media::TWavConverter> Converter)>;

class TMusicOptionsReader : public core::TRefObject {
 public:
  // Reads the slide starts and the linked items of Document (borrowed; nil:
  // no slides, nothing linked).
  explicit TMusicOptionsReader(const ini::TIniFile* Document);

  // Builds the comment (from the music object's "TSoundComment", if any, and
  // the clip sounds) and the soundtrack (from its tracks). Music may be nil.
  // With NoRandom random tracks keep their order. Receivers, when given, each
  // get a converter of the soundtrack.
  void ReadTracks(const ini::TIniList* Music, const std::vector<TClipSound>& Clips, bool NoRandom,
                  const std::vector<TSoundtrackReceiver>* Receivers = nullptr);

  // Results of the last ReadTracks.
  core::UString Soundtrack;      // a description; empty without a sound
  int32_t SoundtrackLength = 0;  // ms
  bool Repeat = false;
  int32_t MuteVolume = 100;   // 0..100
  core::UString Comment;      // a description; empty without a comment
  int32_t CommentLength = 0;  // ms
  core::TRef<core::TStringList> FileNames;

  // Set before ReadTracks by the music source: ms a comment may last (0:
  // unlimited).
  int32_t CommentAllowance = 0;

  // Read at construction.
  int32_t SlideCount() const { return int32_t(SlideStarts_.size()); }
  int32_t SlideStart(int32_t Index) const { return SlideStarts_[size_t(Index)]; }
  // Random keys drawn so far (for tests).
  size_t KeyCount() const { return Keys_.size(); }

 private:
  struct TEntry {
    const ini::TIniObject* Object = nullptr;  // nil: a separator
    bool Marker = false;                      // a track's start (first pass)
  };
  void Collect(const ini::TIniList* List, std::vector<TEntry>& Entries, const ini::TIniObject*& CommentObject,
               int32_t Depth);
  void Randomise(std::vector<TEntry>& Entries, bool NoRandom);
  int32_t LinkedStart(const ini::TIniObject* Item) const;
  int32_t PlaceTrack(const std::vector<const ini::TIniObject*>& Track, media::TCompositeParams& Params);
  void BuildComment(const ini::TIniObject* CommentObject, const std::vector<TClipSound>& Clips);
  int32_t NextKey();
  void LogOnce(int32_t Kind, const core::UString& Text);

  std::vector<int32_t> SlideStarts_;                   // at least one
  std::unordered_map<core::UString, int32_t> Linked_;  // upper-cased GUID -> slide index
  std::vector<int32_t> Keys_;                          // 0 = not drawn yet; grows
  int32_t KeyCounter_ = 0;
  std::mt19937 Random_;
  uint32_t Logged_ = 0;  // kinds of damage already logged
};

// The sounds of the video clips of a slide (the section "Slide<n>") of
// Document: clips that are not muted, whose speed is 1 and whose file is no
// ".gif". Source (may be nil) gives the length of the transition after the
// slide, which its own clips may sound into.
void CollectClipSounds(std::vector<TClipSound>& Records, const ini::TIniFile* Document,
                       effects::TXylSource* Source, const ini::TIniList* SlideObject);

// Turns an old media path (absolute, a library macro, or relative to the
// project's folder) into the form a project holds now. Context is the
// caller's and not used here.
using TMediaPathConverter = std::function<core::UString(const core::UString& Path,
                                                        const core::UString& ProjectFolder, void* Context)>;
core::UString ConvertOldMediaPath(const core::UString& Path, const core::UString& ProjectFolder,
                                  void* Context);

// Builds the "Music" objects of a project written before they existed from
// its old keys ("opt_music_count", "opt_music<i>", "opt_lengthlist<i>",
// "opt_rndmusic", "opt_repeatmusic"; per slide "MusicCount", "SubMusic<j>",
// "SubMusicLength<j>", "Sound", "SoundLength<n>"). Objects already present
// are kept. Durations below 1 ms are measured from the files.
void ConvertOldMusicOptions(ini::TIniFile* Document, const core::UString& ProjectFolder, void* Context);

// Whether an old project's sound name can play: not empty, not "@", and not
// a MIDI kind (".mid", ".kar", ".rmi").
bool IsPlayableOldSound(const core::UString& Name);

}  // namespace engine
