/*
 * Turns a project's "Times" entries and music options into a list of timed tracks, loads that list
 * into the mixer and hands the mix out as PCM. SetProject must run before Parse, since it reads
 * the show length and sets the flag without which Parse returns at once. Parse lists the
 * soundtrack copies first and the slide sounds after them, and BuildProjectSound makes one mixer
 * channel per track. The audio source then owns that mixer, starts it in its constructor and mixes
 * on demand as it is read.
 */
#include "publish/audio/project_audio_source.h"

#include <algorithm>
#include <string>

#include "core/case_folding.h"
#include "core/exceptions.h"
#include "core/log.h"
#include "engine/music_options_reader.h"
#include "engine/music_source.h"
#include "ini/ini_document.h"
#include "os/folder_operations.h"
#include "project/object_files_scanner.h"
#include "scene/library_macros.h"

namespace publish {

namespace {

core::UString Decimal(int32_t Value) {
  // The text holds ASCII digits and perhaps a minus sign, so widening it character by character
  // gives valid UTF-16.
  const std::string Text = std::to_string(Value);
  return core::UString(Text.begin(), Text.end());
}

// Looks at the end of the name alone, so a composite name must be cut at its '|' before it comes
// here.
bool IsMidiName(const core::UString& Name) {
  const core::UString Lower = core::UnicodeLowerCase(Name);
  for (const char16_t* Ext : {u".mid", u".rmi", u".kar"})
    if (Lower.ends_with(Ext)) return true;
  return false;
}

}  // namespace

// --- TXylAudioParser ----------------------------------------------------------

int32_t TXylAudioParser::GetSyncPosition(int32_t Index, const ini::TIniFile* Project) {
  // Index 0 stands for the show's start and has no entry of its own; index 3 reads
  // "opt_synchpos3". A missing entry reads as 0.
  if (Index <= 0 || !Project) return 0;
  return Project->ReadInteger(u"Times", u"opt_synchpos" + Decimal(Index), 0);
}

void TXylAudioParser::SetProject(ini::TIniFile* Project) {
  if (!Project) return;
  Project_ = Project;
  Dirty_ = true;
  Duration_ = 0;
  Skipped_.clear();
  SlideCount_ = Project->ReadInteger(u"Times", u"opt_slidescount", 0);
  if (SlideCount_ > 0) Duration_ = GetSyncPosition(SlideCount_, Project);
}

const TXylAudioTrack& TXylAudioParser::Item(int32_t Index) const {
  XYL_ASSERT(Index >= 0 && Index < Count(), "TXylAudioParser: track index out of range");
  return Items_[size_t(Index)];
}

void TXylAudioParser::AddTrack(const core::UString& FileName, int32_t Start, int32_t Length) {
  Items_.push_back({FileName, Start, Length});
}

void TXylAudioParser::Parse(ini::TIniFile* Project) {
  if (!Dirty_) return;
  // Cleared before the early return below, so a further call keeps the list as it is until
  // SetProject is called again.
  Dirty_ = false;
  XYL_ASSERT(Project != nullptr, "TXylAudioParser: no project");
  Items_.clear();
  // Without a show length nothing is laid out, not even the slides' sounds, and BuildProjectSound
  // then answers null.
  if (Duration_ < 1) return;
  // A file that cannot sound stays silent in the mix (the mixer's decoder
  // leaves it out); it costs neither the rest of the soundtrack nor the
  // slides' sounds.
  CheckMusicFiles(Project);
  TCustomPlayList PlayList;
  ReadSoundtrack(Project, PlayList);
  LayOut(PlayList);
  AddSlideSounds(Project);
}

// Only warns and fills Skipped_; the track list is built without looking at the result.
void TXylAudioParser::CheckMusicFiles(ini::TIniFile* Project) {
  ini::TIniSection* Main = Project->GetOrAddSection(u"Main");
  project::TObjectFilesScanner Scanner(Project->FindSection(u"Tracks"), nullptr);
  for (core::UString Name : Scanner.CollectFiles(Main)) {
    // Drops everything from the first '|' on. Without one, find gives npos and substr keeps the
    // whole name.
    Name = Name.substr(0, Name.find(u'|'));
    // An empty name counts as missing. Macros are expanded for the file check alone; the log and
    // Skipped_ keep the name as the project spells it.
    const bool Missing = Name.empty() || !os::FileExists(scene::ExpandLibraryMacros(Name));
    if (!Missing && !IsMidiName(Name)) continue;
    if (std::find(Skipped_.begin(), Skipped_.end(), Name) != Skipped_.end()) continue;
    Skipped_.push_back(Name);
    core::GetLog()->Add(u"Warning: the music file \"" + Name + (Missing ? u"\" is missing" : u"\" is MIDI") +
                        u" and is left out of the exported sound");
  }
}

void TXylAudioParser::ReadSoundtrack(ini::TIniFile* Project, TCustomPlayList& PlayList) {
  PlayList.Clear();
  ini::TIniSection* Main = Project->GetOrAddSection(u"Main");
  const ini::TIniObject* Music = engine::FindMusicChild(Main);
  if (!Music) return;
  core::TRef<engine::TMusicOptionsReader> Reader = core::New<engine::TMusicOptionsReader>(Project);
  Reader->ReadTracks(Music, {}, true);
  if (Reader->SoundtrackLength <= 0 || Reader->Soundtrack.empty()) return;
  // The whole soundtrack becomes one entry, so Repeat starts it again from its beginning, not from
  // its last file.
  PlayList.Add({Reader->Soundtrack, 0, Reader->SoundtrackLength});
  PlayList.Repeat = Reader->Repeat;
}

// Lays the list end to end from 0 and cuts the last copy at the show's end. A repeated soundtrack
// of 40000 ms in a show of 100000 ms gives copies at 0, 40000 and 80000, the last 20000 long;
// without Repeat only the first is added.
void TXylAudioParser::LayOut(const TCustomPlayList& PlayList) {
  if (PlayList.Items.empty()) return;
  int64_t Position = 0;
  const int64_t End = Duration_;
  // A project's own numbers decide how often a soundtrack repeats: one
  // millisecond over a show of weeks would be billions of copies.
  int64_t Copies = 0, TextBytes = 0;
  for (size_t I = 0;;) {
    const TXylAudioTrack& Track = PlayList.Items[I];
    // A track without length would not move Position forward.
    if (Track.Length <= 0) return;
    // Each copy stores its own description text, so a long description can reach the text limit
    // well before the copy limit.
    TextBytes += int64_t(Track.FileName.size() * sizeof(char16_t));
    // Checked before the copy is added: copy 65536 is still laid out, the next one ends the loop.
    // Count() is the number of soundtrack copies here because the slide sounds are added later.
    if (++Copies > kMaxSoundtrackCopies || TextBytes > kMaxSoundtrackTextBytes) {
      core::GetLog()->Add(u"Warning: the soundtrack repeats too often; it stops after " + Decimal(Count()) +
                          u" copies");
      return;
    }
    // Position never passes End, which came from an int32_t, so both casts below keep their
    // values.
    const int64_t Length = std::min<int64_t>(Track.Length, End - Position);
    AddTrack(Track.FileName, int32_t(Position), int32_t(Length));
    Position += Length;
    // A rest of 1 or 2 ms stays silent instead of getting another copy.
    bool Last = End - Position < 3;
    if (++I == PlayList.Items.size()) {
      I = 0;
      if (!PlayList.Repeat) Last = true;
    }
    if (Last) return;
  }
}

void TXylAudioParser::AddSlideSounds(ini::TIniFile* Project) {
  core::TRef<engine::TMusicOptionsReader> Reader = core::New<engine::TMusicOptionsReader>(Project);
  std::vector<engine::TClipSound> Clips;
  // Slides are numbered from 1 without gaps; the first missing section ends the search, whatever
  // SlideCount_ says.
  for (int32_t I = 1;; ++I) {
    ini::TIniSection* Slide = Project->FindSection(u"Slide" + Decimal(I));
    if (!Slide) break;
    Clips.clear();
    engine::CollectClipSounds(Clips, Project, nullptr, Slide);
    const ini::TIniObject* Music = engine::FindMusicChild(Slide);
    if (!Music && Clips.empty()) continue;
    Reader->CommentAllowance = 0;
    // Music is null here for a slide that has clip sounds alone.
    Reader->ReadTracks(Music, Clips, true);
    if (Reader->CommentLength > 0 && !Reader->Comment.empty())
      AddTrack(Reader->Comment, GetSyncPosition(I - 1, Project), Reader->CommentLength);
  }
}

// --- the mixer and its source -------------------------------------------------

std::unique_ptr<TReelcraftSound> BuildProjectSound(ini::TIniFile* Project, int32_t SampleRate) {
  XYL_ASSERT(Project != nullptr, "BuildProjectSound: no project");
  TXylAudioParser Parser;
  Parser.SetProject(Project);
  Parser.Parse(Project);
  if (Parser.Count() == 0) return nullptr;
  auto Sound = std::make_unique<TReelcraftSound>(Parser.Duration(), SampleRate);
  for (int32_t I = 0; I < Parser.Count(); ++I) {
    const TXylAudioTrack& Track = Parser.Item(I);
    Sound->AddChannel(Track.FileName, Track.Start, 0, Track.Length, 0, 0);
  }
  return Sound;
}

namespace {

TAudioFormat SoundFormat(const TReelcraftSound* Sound) {
  XYL_ASSERT(Sound != nullptr, "TXylAudioSource: no sound");
  const media::TWaveFormatEx& Out = Sound->OutputFormat();
  // The format is built from a stereo template that takes just the rate and the bits from the
  // mixer, so another channel count would make the sizes wrong.
  XYL_ASSERT(Out.Channels == 2, "Nonstereo sound not supported yet");
  TAudioFormat Format = Pcm16Stereo(Sound->GetSampleRate());
  Format.Bits = Out.BitsPerSample;
  return Format;
}

}  // namespace

// The base class is initialised before Sound_, so the parameter still owns the mixer while format
// and duration are read from it.
TXylAudioSource::TXylAudioSource(std::unique_ptr<TReelcraftSound> Sound)
    : TAudioSource(SoundFormat(Sound.get()), double(Sound->Duration())), Sound_(std::move(Sound)) {
  Sound_->Start();
}

int32_t TXylAudioSource::ReadData(void* Buffer, int32_t Count) {
  // Cuts the request to what is left of the source, so the mixer is not run past the end.
  Count = int32_t(std::min<int64_t>(Count, Size() - Position()));
  if (Count <= 0) return 0;
  Sound_->Mix(Buffer, Count);
  if (OnProgress) {
    bool Cancel = false;
    // Position() does not include this block yet, hence the added Count. The block is already in
    // Buffer when Cancel is looked at.
    OnProgress(this, Position() + Count, Size(), Cancel);
    if (Cancel) return -1;
  }
  return Count;
}

core::TRef<TXylAudioSource> CreateProjectAudioSource(ini::TIniFile* Project, int32_t SampleRate) {
  std::unique_ptr<TReelcraftSound> Sound = BuildProjectSound(Project, SampleRate);
  if (!Sound) return nullptr;
  return core::New<TXylAudioSource>(std::move(Sound));
}

}  // namespace publish
