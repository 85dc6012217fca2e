// The music loader: a thread that opens and closes sound channels for the
// music player, so that opening a file (finding it, starting its decoder,
// filling its buffers) never holds up the player, and starting an opened
// sound is instant.
//
//   TXylChannel        the player's record of one sound between two show times
//   TChannelOperator   the channels whose start was decided this step; the
//                      player starts them together (PlayAll)
//   TChannelContainer  carries one channel (with its own reference) in an
//                      event between the two threads
//   TMusicLoader       event 1 opens a channel and answers with event 2 on the
//                      player's list; event 3 releases one (its sound and
//                      decoder go on the loader's thread)
//
// Names: a file name or a composite description; "LoadFromDisk:" before a
// name opens the rest from disk rather than through the show's files.
//
// Decoder libraries: a show may name WMA and OGG decoder libraries among its
// files ("opt_wmapath", "opt_oggpath"). They are never extracted nor loaded:
// a show is outside data, and loading code it carries would run it. Those
// formats decode through FFmpeg; PrepareDecoders reads the keys, logs once
// that they are ignored, and keeps both paths empty.
//
// Threads: a channel's flags are the player thread's; its sound is made and
// released on the loader thread. The operator outlives its channels.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/list.h"
#include "core/ref_object.h"
#include "core/threads.h"
#include "core/types.h"
#include "engine/xyl_threads.h"
#include "ini/ini_document.h"
#include "media/music_player.h"
#include "media/thread_event_list.h"
#include "scene/file_accessor.h"

namespace engine {

inline constexpr char16_t kLoadFromDiskPrefix[] = u"LoadFromDisk:";

// Events between the player and the loader.
enum : uint32_t { evOpenChannel = 1, evChannelOpened = 2, evReleaseChannel = 3 };

class TChannelOperator;

class TXylChannel : public core::TRefObject {
 public:
  // Operator: the player's queue (borrowed; outlives the channel).
  explicit TXylChannel(TChannelOperator* Operator) : Operator(Operator) {}

  // When loaded and not playing: queued for the next PlayAll.
  void Play();
  // When playing: a queued channel only leaves the queue; a started one
  // stops with a 10 ms fade.
  void Stop();

  TChannelOperator* const Operator;
  core::TRef<media::TChannel> Sound;  // nil until opened (or when it failed)
  bool Halted = false;
  // -1: the play item let it go. Written by the player, read by the loader
  // while it opens.
  std::atomic<int32_t> OwnerId{0};
  bool Loaded = false;
  bool Playing = false;
  core::UString Name;
  int64_t FilePosition = 0;  // ms into the sound
  double Start = 0;          // show time, ms
  double End = 0;            // show time, ms

 protected:
  void Dispose() override;
};

// The queued channels (no references held). The player thread queues and
// starts them; a channel freed on the loader thread takes itself off, so the
// queue is guarded by its own lock.
class TChannelOperator : public core::TList {
 public:
  void Queue(TXylChannel* Channel);
  // Whether Channel was queued (it is not any more).
  bool Unqueue(TXylChannel* Channel);
  int32_t QueuedCount();
  // Starts every queued channel that has a sound (10 ms fade), then empties
  // the queue. Once per player step.
  void PlayAll();

 private:
  std::mutex Lock_;
};

class TChannelContainer : public core::TRefObject {
 public:
  explicit TChannelContainer(TXylChannel* Channel) : Channel(Channel) {}
  core::TRef<TXylChannel> Channel;  // its own reference

 protected:
  void Dispose() override {
    Channel.Reset();
    core::TRefObject::Dispose();
  }
};

class TMusicLoader : public TXylThread {
 public:
  // Accessor must be given (asserted). Device may be nil (every channel is
  // returned without a sound); when given, its open-file and close-file
  // callbacks are set to this loader's. PlayerEvents receives event 2 with
  // a new container for every open request.
  TMusicLoader(scene::TFileAccessor* Accessor, media::TMusicPlayer* Device,
               media::TThreadEventList* PlayerEvents);

  // Posts event 1 or 3 for Channel (a new container holds a reference).
  // After RequestRelease the player no longer uses the channel: its sound
  // goes on the loader thread, even while an answer still holds the channel.
  // A channel whose owner let it go (OwnerId -1) while it opened loses its
  // sound there too, before the answer is posted.
  void RequestOpen(TXylChannel* Channel);
  void RequestRelease(TXylChannel* Channel);

  // The device's open-file callback: "LoadFromDisk:" + name from disk, any
  // other name through the accessor. Nil when it does not open.
  core::TRef<core::TStream> OpenSoundStream(const core::UString& Name);

  media::TMusicPlayer* Device() const { return Device_.Get(); }
  // Created for callers that share the loader; not used by its own code.
  core::TSafeCriticalSection* Lock() const { return Lock_; }

 protected:
  void HandleEvent(core::TRefObject* Sender, uint32_t Id, core::TRefObject* Data) override;
  // Delivers the pending requests; the thread then rests until the next one
  // (or the end).
  void Step() override;
  uint32_t RestAfterStep() override;
  void Dispose() override;

 private:
  void OpenChannel(TXylChannel* Channel);

  core::TRef<scene::TFileAccessor> Accessor_;
  core::TRef<media::TMusicPlayer> Device_;
  core::TRef<media::TThreadEventList> PlayerEvents_;
  core::TSafeCriticalSection* Lock_ = nullptr;
};

// Reads the decoder-library keys of a show once per process (see above).
// Accessor and Document may be nil. Nothing is written or loaded.
void PrepareDecoders(scene::TFileAccessor* Accessor, const ini::TIniFile* Document);
// The prepared library paths: always empty (the show's libraries are
// ignored). For the tests.
core::UString PreparedWmaPath();
core::UString PreparedOggPath();
// Whether a show named a library that was ignored (logged once).
bool DecoderLibrariesIgnored();

}  // namespace engine
